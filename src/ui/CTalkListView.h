#pragma once

#include "CTalkListDelegate.h"
#include "CTalkListModel.h"

#include <QListView>
#include <QMenu>

#include <memory>

class CMainData;

namespace DLG_UI {

// The talk-list tab of the main pane: the user's rooms, newest activity first, 40
// pixels a row, with their menu. It shows the application's talk list through its own
// CTalkListModel and reports what the user asks for; the main pane carries it out.
//
// Placing it in the main pane:
//   auto* talk = new CTalkListView(data, tabs);
//   tabs->addTab(talk, data.Text(QStringLiteral("MAIN_TAB_TALKLIST")));
//   talk->SetRoomNameSupported(data.m_session.bSupportRoomName); // again after every login
// and, while the talk-list tab is the current one, hand it the search box's trimmed
// text with SetFilter. The signals map to:
//   openRequested      -> m_roomWindows.FindOrCreate(key, 1, true, entry->liveGuest, true),
//                         shown and restored
//   renameRequested    -> the folder dialog titled "MAINMENU_NAMECHANGE" with the alias,
//                         then CXmlWork::MakeRoomName; the answer renames the entry
//   markAllReadRequested -> CXmlWork::MakeAllRead, SetRead(entry, 1) and the tab's unread
//                         marker refreshed (AnyUnread)
//   leaveRequested     -> CXmlWork::MakeRoomOut with the own key, without asking
class CTalkListView : public QListView
{
    Q_OBJECT
public:
    // The menu's commands, as the main pane's accelerators know them.
    enum ECommand
    {
        kRename = 32908,
        kMarkAllRead = 32899,
        kLeave = 32900,
    };

    explicit CTalkListView(CMainData& data, QWidget* parent = nullptr);

    CTalkListModel* TalkModel() const { return m_pModel; }
    CTalkListDelegate* TalkDelegate() const { return m_pDelegate; }

    // Rooms can be renamed only while the server announced ROOMNAME.
    void SetRoomNameSupported(bool supported) { m_bRoomName = supported; }
    bool RoomNameSupported() const { return m_bRoomName; }

    // The room of the selected row (empty: none).
    QString CurrentRoomKey() const;
    // Selects the room's row when it is shown.
    bool SelectRoom(const QString& roomKey);

    // The menu of a room's row, as the right button opens it; its actions emit the
    // signals below for that room. The caller owns it.
    std::unique_ptr<QMenu> CreateContextMenu(const QString& roomKey, QWidget* parent = nullptr);

public slots:
    // Shows only the rooms whose member names contain the text (case-sensitive); empty
    // shows every room. The selected room stays selected while it is shown.
    void SetFilter(const QString& text);

signals:
    void openRequested(const QString& roomKey);
    void renameRequested(const QString& roomKey);
    void markAllReadRequested(const QString& roomKey);
    void leaveRequested(const QString& roomKey);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CMainData& m_data;
    CTalkListModel* m_pModel;
    CTalkListDelegate* m_pDelegate;
    bool m_bRoomName = false;
    // The selected room across a reset of the rows (filter, rebuild).
    QString m_strKeptKey;
};

} // namespace DLG_UI
