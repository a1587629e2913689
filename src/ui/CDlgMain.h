#pragma once

#include "CConnectionLine.h"
#include "CDlgFavSet.h"
#include "CDlgUserInfo.h"
#include "app/CMainCommands.h"
#include "app/CUnreadCounters.h"
#include "directory/CDirectoryObserverList.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

class CDebouncedSave;
class CMainData;
class CPhotoCache;
class CSessionController;
class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;
class QToolButton;

namespace COM_TXT {
class CXmlWork;
}

namespace COM_CONTROL {
class CBmpMenuButton;
}

namespace DLG_UI {

class CGroupwareBar;
class CSimpleTreeCtrl;
class CTalkListView;

// The main pane shown while logged in: the own-info area (status, name, nickname),
// the search box and the tabs with the organization chart, the favorites (when the
// server gives them a tab) and the talk list. It turns what the user does in the
// trees into the directory commands.
class CDlgMain : public QWidget
{
    Q_OBJECT
public:
    enum ETab
    {
        kTabOrganization,
        kTabFavorites,
        kTabTalkList,
    };

    // session: where commands are sent (null: nowhere, for a pane shown offline).
    CDlgMain(CMainData& data, CSessionController* session, QWidget* parent = nullptr);
    // The tree's expansion and the talk list are kept for the next run when the pane goes.
    ~CDlgMain() override;
    // Presence or the own record changed: the own-info area follows.
    void Refresh();
    // The directory was (re)loaded: the trees are shown anew as well.
    void Rebuild();
    // The search box changed: the visible tab is filtered with its trimmed text.
    void Search();
    // The trees' expanded departments to tree_n.conf, at the end of the session.
    void SaveExpand();
    // Scheme and host of the groupware web server (photos, mail and SMS pages).
    void SetWebBase(const QString& base);

    CMainCommands& Commands() { return *m_pCommands; }
    // The colleagues' photos as this pane keeps them.
    CPhotoCache* Photos() const { return m_pPhotos; }
    COM_CONTROL::CBmpMenuButton* StatusButton() const { return m_pStatus; }
    CSimpleTreeCtrl* OrganizationTree() const { return m_pTree; }
    QLineEdit* SearchBox() const { return m_pSearch; }
    QLineEdit* NicknameEdit() const { return m_pNickname; }
    // "online / everyone" of the own-info area.
    QLabel* CountLabel() const { return m_pCount; }
    // Today's start and end of work ("hh:mm"; empty: not recorded) under the counts.
    void SetWorkingTimes(const QString& start, const QString& end);
    QLabel* WorkingTimesLabel() const { return m_pWorkingTimes; }
    QTabWidget* Tabs() const { return m_pTabs; }
    // The wash over the tabs while the connection is down.
    QWidget* DimVeil() const { return m_pVeil; }
    // The line under the own-info area that says the connection is down; hidden while
    // it is up.
    CConnectionLine* ConnectionLine() const { return m_pConnection; }
    // Shows the connection as the session has it: while it is being made again the
    // line says so (and when the next try is), the own status shows signed out and the
    // colleagues' presence is dimmed, since nobody's is known now.
    void ShowConnection();
    // Null without a favorites tab.
    CSimpleTreeCtrl* FavoritesTree() const { return m_pFavorites; }
    // The tab of a kind (-1 when the pane has none).
    int TabIndex(ETab tab) const;
    CTalkListView* TalkList() const { return m_pTalkList; }
    CGroupwareBar* GroupwareBar() const { return m_pGroupware; }
    CDlgUserInfo* UserInfoDialog() const { return m_pUserInfo; }
    CDlgFavSet* FavoritesEditor() const { return m_pFavSet; }
    // The messages waiting in all rooms, as the talk-list tab shows it.
    int UnreadTotal() const { return m_nUnreadTotal; }

    // The nodes commands act on: the selection of the tree of the visible tab.
    QList<TreeCtrlItem*> Selection() const;
    // Where the pane's own menu (the menu button in its header) takes its entries from.
    void SetMenuSource(std::function<QList<SMenuEntry>()> source) { m_menuSource = std::move(source); }
    QToolButton* MenuButton() const { return m_pMenuButton; }
    // The pane's own menu, filled as it would open now.
    QMenu* PaneMenu();
    // The context menu of a node (built fresh; the caller shows or runs it).
    QMenu* ContextMenu(TreeCtrlItem* node);
    // Runs a command of the pane on the current selection.
    void RunCommand(int command);
    // The user-folder dialog: a new folder, or a new name for folder.
    void OpenFolderDialog(TreeCtrlItem* folder);
    void ShowUserInfo(TreeCtrlItem* user);
    // The user's own record in the information popup, or the popup closed when it shows.
    void ToggleOwnInfo();
    // The room-name dialog of a talk-list row.
    void OpenRoomNameDialog(const QString& roomKey);
    void OpenFavoritesEditor();

signals:
    // The context menu was shown (tests follow it).
    void contextMenuShown(QMenu* menu);
    // An entry of the pane's own menu was chosen.
    void appCommand(int id);
    // The messages waiting in all rooms changed (the window's title shows them).
    void unreadTotalChanged(int total);
    // A command of a feature with a window of its own (memo, file sending, ...) for
    // these colleagues; the main window opens it.
    void featureRequested(int command, const QStringList& keys);
    // Files dropped on a colleague in a tree: they go to the room with him.
    void filesForPeople(const QStringList& keys, const QStringList& paths);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CSimpleTreeCtrl* VisibleTree() const;
    void ConnectTree(CSimpleTreeCtrl* tree);
    void OnTabChanged(int index);
    // The menu entries of the selection's first node, as its context menu shows them.
    QList<SMenuEntry> MenuOfSelection() const;
    // A key combination a tree's menu shows beside an entry runs that entry.
    bool RunShortcut(const QKeyEvent& event);
    // Down from the search box: into the visible tab, on its first result.
    void EnterResults();
    void UpdateUnread();

    CMainData& m_data;
    CSessionController* m_pSession;
    std::unique_ptr<COM_TXT::CXmlWork> m_pOfflineWork; // requests of a pane without a session
    std::unique_ptr<CMainCommands> m_pCommands;
    CPhotoCache* m_pPhotos;
    COM_CONTROL::CBmpMenuButton* m_pStatus;
    QLabel* m_pName;
    QLineEdit* m_pNickname;
    QString m_strShownNickname;
    QLabel* m_pCount;
    QLabel* m_pWorkingTimes;
    QToolButton* m_pMenuButton;
    QMenu* m_pPaneMenu;
    std::function<QList<SMenuEntry>()> m_menuSource;
    QLineEdit* m_pSearch;
    QTabWidget* m_pTabs;
    CConnectionLine* m_pConnection;
    QWidget* m_pVeil;
    QList<ETab> m_tabKinds;
    QList<QString> m_tabSearch; // each tab keeps its own search text
    int m_nCurrentTab = 0;
    QString m_strSearch;
    CSimpleTreeCtrl* m_pTree;
    CSimpleTreeCtrl* m_pFavorites = nullptr;
    CTalkListView* m_pTalkList;
    CUnreadCounters m_offlineCounters; // a pane without a session counts nothing
    CGroupwareBar* m_pGroupware;
    CDirectoryObserverList m_observers;
    // Any change of the directory refreshes the own-info area once the change is done.
    class CCountObserver : public IDirectoryObserver
    {
    public:
        explicit CCountObserver(QTimer& timer) : m_timer(timer) {}
        void reset() override { m_timer.start(); }
        void rowsInserted(TreeCtrlItem*, int, int) override { m_timer.start(); }
        void rowsRemoved(TreeCtrlItem*, int, int) override { m_timer.start(); }
        void nodeChanged(TreeCtrlItem*) override { m_timer.start(); }
        void ownNicknameChanged(const QString&) override { m_timer.start(); }

    private:
        QTimer& m_timer;
    };
    QTimer m_refreshTimer;
    CCountObserver m_countObserver{m_refreshTimer};
    QTimer m_unreadTimer;
    int m_nUnreadTotal = 0;
    QPointer<CDlgUserInfo> m_pUserInfo;
    QPointer<CDlgFavSet> m_pFavSet;
    // The talk list and the trees' state reach the disk a few seconds after they
    // change, not only when the pane goes: an abrupt end loses little.
    CDebouncedSave* m_pTalkListSave;
    CDebouncedSave* m_pExpandSave;
};

} // namespace DLG_UI
