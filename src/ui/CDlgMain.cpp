/*
 * Builds and runs the main pane, with or without a live session. The top row holds the status
 * button, name, editable nickname, counts and working times; below it are a connection line, a
 * search box, tabs for the organization tree, an optional favorites tree and the talk list, and a
 * groupware bar. CMainCommands does the work behind the menu entries; offline, it works against a
 * CXmlWork the pane owns. Directory changes reach the pane through m_observers, which is set as
 * the directory's observer. Talk-list changes start a debounced save and an unread recount. Each
 * tab keeps its own search text in m_tabSearch, indexed in step with m_tabKinds.
 */
#include "CDlgMain.h"

#include "CBmpMenuButton.h"
#include "CConnectionLine.h"
#include "CDimVeil.h"
#include "CDlgFavSet.h"
#include "CDlgFolderCreate.h"
#include "CDlgUserInfo.h"
#include "CGroupwareBar.h"
#include "CImageButton.h"
#include "CSimpleTreeCtrl.h"
#include "CTalkListView.h"
#include "MenuEntries.h"
#include "app/CDebouncedSave.h"
#include "app/CMainData.h"
#include "app/CSessionController.h"
#include "directory/CPhotoCache.h"
#include "protocol/CXmlWork.h"
#include "resources/DiagLog.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace DLG_UI {

namespace {

constexpr int kMaxNickname = 100;

} // namespace

CDlgMain::CDlgMain(CMainData& data, CSessionController* session, QWidget* parent)
    : QWidget(parent), m_data(data), m_pSession(session)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 242));
    setPalette(palette);

    // Without a session, the pane owns a CXmlWork, so CMainCommands always has one to work on.
    if (!session)
        m_pOfflineWork = std::make_unique<COM_TXT::CXmlWork>(&data);
    COM_TXT::CXmlWork& work = session ? session->Work() : *m_pOfflineWork;
    // The send callback captures only the session pointer, not this. Offline, every request
    // returns -2 instead of reaching a server.
    m_pCommands = std::make_unique<CMainCommands>(
        data, work, [session](const QString& request) { return session ? session->Send(request) : -2; });
    m_pCommands->SetUrlOpener([](const QUrl& url) { QDesktopServices::openUrl(url); });
    // Memo, remote support, talk and file sending come with their own windows, which
    // the main window opens.
    m_pCommands->SetFeatureEntry(
        [this](int command, const QStringList& keys) { emit featureRequested(command, keys); });
    if (session)
        connect(session, &CSessionController::webLoginKey, this, [this](const COM_TXT::SWebLoginKey& key) {
            // The server's answer to a web login is passed straight on to the commands, which
            // asked for it.
            m_pCommands->WebLoginAnswered(key.KIND, key.KEY);
        });

    // tree_n.conf and the photos sit next to the settings file, in the user's Messenger folder.
    const QString settingsFile = data.m_setting.Config().filePath;
    // An empty settings path falls back to the default folder. For example, settings at
    // /home/u/Messenger/a.conf give the folder /home/u/Messenger, and photos go under
    // /home/u/Messenger/one.
    const QString folder =
        settingsFile.isEmpty() ? CMainData::DefaultMessengerDir() : QFileInfo(settingsFile).absolutePath();
    m_pPhotos = new CPhotoCache(folder + QStringLiteral("/one"), this);
    // Rooms show their members' photos: asked for in the background the first time,
    // drawn from the kept file once it is there.
    data.m_talkList.SetPhotoPath([photos = m_pPhotos](const TreeCtrlItem& user) {
        // Photo() is called only for its effect of asking for the photo. The path from FileFor is
        // returned either way, and the destructor replaces this lambda because the cache dies with
        // the pane.
        photos->Photo(user.KEY, user.PHOTOTIME);
        return photos->FileFor(user.KEY, user.PHOTOTIME);
    });

    auto* layout = new QVBoxLayout(this);
    // The own-info area: status button, name, nickname, counts.
    auto* own = new QHBoxLayout;
    m_pStatus = new COM_CONTROL::CBmpMenuButton(data, this);
    // A stored status of 0 is shown as 1 at startup. Later, ShowConnection shows 0 while
    // reconnecting or offline.
    m_pStatus->ShowCode(data.m_session.nMyStatus == 0 ? 1 : data.m_session.nMyStatus);
    own->addWidget(m_pStatus);
    auto* texts = new QVBoxLayout;
    m_pName = new QLabel(this);
    m_pName->setTextFormat(Qt::PlainText);
    m_pName->setStyleSheet(QStringLiteral("font-size: 15pt; font-weight: bold;"));
    m_pNickname = new QLineEdit(this);
    m_pNickname->setObjectName(QStringLiteral("nickname"));
    // The nickname is capped at 100 characters.
    m_pNickname->setMaxLength(kMaxNickname);
    // Framed, with a hint while empty: it is a field the user can type in, not a label.
    m_pNickname->setFrame(true);
    m_pNickname->setPlaceholderText(data.Text(QStringLiteral("MAIN_NICKNAME")));
    m_pNickname->setToolTip(data.Text(QStringLiteral("USERINFO_TALKNAME")));
    m_pCount = new QLabel(this);
    m_pCount->setObjectName(QStringLiteral("count"));
    texts->addWidget(m_pName);
    texts->addWidget(m_pNickname);
    texts->addWidget(m_pCount);
    m_pWorkingTimes = new QLabel(this);
    m_pWorkingTimes->setObjectName(QStringLiteral("workingTimes"));
    m_pWorkingTimes->hide();
    texts->addWidget(m_pWorkingTimes);
    own->addLayout(texts, 1);
    // The program's own menu: everything the tray menu offers, tray or no tray.
    m_pMenuButton = new QToolButton(this);
    m_pMenuButton->setObjectName(QStringLiteral("menuButton"));
    m_pMenuButton->setIcon(QIcon::fromTheme(QStringLiteral("open-menu-symbolic"),
                                            QIcon::fromTheme(QStringLiteral("application-menu"))));
    // When neither theme icon exists, a text glyph stands in so the button is not blank.
    if (m_pMenuButton->icon().isNull())
        m_pMenuButton->setText(QStringLiteral("\u2630"));
    m_pMenuButton->setToolTip(data.Text(QStringLiteral("MENU")));
    m_pMenuButton->setAccessibleName(data.Text(QStringLiteral("MENU")));
    m_pMenuButton->setAutoRaise(true);
    m_pMenuButton->setPopupMode(QToolButton::InstantPopup);
    m_pPaneMenu = new QMenu(this);
    m_pPaneMenu->setObjectName(QStringLiteral("paneMenu"));
    // The menu is cleared and filled anew each time it opens, so it always reflects m_menuSource's
    // current entries.
    connect(m_pPaneMenu, &QMenu::aboutToShow, this, &CDlgMain::PaneMenu);
    m_pMenuButton->setMenu(m_pPaneMenu);
    own->addWidget(m_pMenuButton, 0, Qt::AlignTop);
    layout->addLayout(own);
    // The nickname goes to the server when the user leaves the field.
    connect(m_pNickname, &QLineEdit::editingFinished, this,
            [this] { m_pCommands->SendNickname(m_pNickname->text().trimmed()); });

    m_pConnection = new CConnectionLine(this);
    layout->addWidget(m_pConnection);
    // An offline pane never updates its connection line or veil.
    if (m_pSession)
        connect(m_pSession, &CSessionController::stateChanged, this, &CDlgMain::ShowConnection);

    // The search box: the visible tab shows only what matches.
    m_pSearch = new QLineEdit(this);
    m_pSearch->setObjectName(QStringLiteral("search"));
    m_pSearch->setPlaceholderText(data.Text(QStringLiteral("MAIN_SEARCH")));
    m_pSearch->setClearButtonEnabled(true);
    // Escape and Down in the box are handled in eventFilter.
    m_pSearch->installEventFilter(this);
    layout->addWidget(m_pSearch);

    const QString expandFile = folder + QStringLiteral("/tree_n.conf");
    // When the server turns on a favorites tab, the first tree shows only the organization side
    // and the favorites get their own tree. Otherwise one tree shows everything.
    const bool favoritesTab = data.m_server.m_nFavTab != 0;
    m_pTabs = new QTabWidget(this);
    m_pTabs->setObjectName(QStringLiteral("mainTabs"));
    m_pTree = new CSimpleTreeCtrl(
        data, favoritesTab ? CDirectoryTreeModel::ESide::Organization : CDirectoryTreeModel::ESide::All,
        expandFile, this);
    m_pTree->setObjectName(QStringLiteral("organizationTree"));
    m_observers.Add(m_pTree->TreeModel());
    m_pTabs->addTab(m_pTree, data.Text(QStringLiteral("MAIN_TAB_ORI")));
    m_tabKinds << kTabOrganization;
    // Tabs are added in the same order as m_tabKinds, so tab index i is m_tabKinds[i]. With
    // favorites, that is 0 organization, 1 favorites, 2 talk list; without, 0 organization, 1 talk
    // list.
    ConnectTree(m_pTree);
    if (favoritesTab) {
        m_pFavorites = new CSimpleTreeCtrl(data, CDirectoryTreeModel::ESide::Favorites, expandFile, this);
        m_pFavorites->setObjectName(QStringLiteral("favoritesTree"));
        m_observers.Add(m_pFavorites->TreeModel());
        m_pTabs->addTab(m_pFavorites, data.Text(QStringLiteral("FAVORITES")));
        m_tabKinds << kTabFavorites;
        ConnectTree(m_pFavorites);
    }
    m_pTalkList = new CTalkListView(data, this);
    m_pTalkList->setObjectName(QStringLiteral("talkList"));
    m_pTalkList->SetRoomNameSupported(data.m_session.bSupportRoomName);
    m_pTabs->addTab(m_pTalkList, data.Text(QStringLiteral("MAIN_TAB_TALKLIST")));
    connect(m_pTalkList, &CTalkListView::openRequested, this, [this](const QString& roomKey) {
        const CListTalkBox::ITEM* item = m_data.m_talkList.Find(roomKey);
        // A room missing from the list opens with a liveGuest of 0.
        m_data.m_roomWindows.FindOrCreate(roomKey, 1, true, item ? item->liveGuest : 0, true);
    });
    connect(m_pTalkList, &CTalkListView::renameRequested, this, &CDlgMain::OpenRoomNameDialog);
    connect(m_pPhotos, &CPhotoCache::photoReady, this, [this] {
        // A newly arrived photo drops the delegate's cached images, so the repaint picks up the
        // file.
        m_pTalkList->TalkDelegate()->ForgetPhotos();
        m_pTalkList->viewport()->update();
    });
    connect(m_pTalkList, &CTalkListView::markAllReadRequested, this,
            [this](const QString& roomKey) { m_pCommands->MarkRoomRead(roomKey); });
    connect(m_pTalkList, &CTalkListView::leaveRequested, this,
            [this](const QString& roomKey) { m_pCommands->LeaveRoom(roomKey); });
    // The tab and the window's title count what is waiting; recounted once per burst
    // of changes.
    m_unreadTimer.setSingleShot(true);
    m_unreadTimer.setInterval(0);
    connect(&m_unreadTimer, &QTimer::timeout, this, &CDlgMain::UpdateUnread);
    // Every change of an entry comes through the list's modified call (below); a rebuild
    // or a clear only resets the rows.
    connect(m_pTalkList->TalkModel(), &QAbstractItemModel::modelReset, &m_unreadTimer,
            qOverload<>(&QTimer::start));
    m_tabKinds << kTabTalkList;
    // One empty search text per tab, so m_tabSearch lines up with m_tabKinds.
    for (int i = 0; i < m_tabKinds.size(); ++i)
        m_tabSearch << QString();
    layout->addWidget(m_pTabs, 1);
    // The veil is a child of the tab widget and covers the tabs while reconnecting (see
    // ShowConnection).
    m_pVeil = new CDimVeil(m_pTabs);
    // The groupware's categories with their unread items, and its tools.
    m_pGroupware = new CGroupwareBar(data, m_pSession ? m_pSession->Counters() : m_offlineCounters, this);
    m_pGroupware->setObjectName(QStringLiteral("groupwareBar"));
    connect(m_pGroupware, &CGroupwareBar::pageRequested, this,
            [this](int kind) { m_pCommands->OpenGroupwarePage(kind); });
    connect(m_pGroupware, &CGroupwareBar::commandRequested, this, &CDlgMain::appCommand);
    layout->addWidget(m_pGroupware);

    connect(m_pTabs, &QTabWidget::currentChanged, this, &CDlgMain::OnTabChanged);
    connect(m_pSearch, &QLineEdit::textChanged, this, [this] { Search(); });
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(0);
    connect(&m_refreshTimer, &QTimer::timeout, this, &CDlgMain::Refresh);
    m_observers.Add(&m_countObserver);
    data.m_directory.SetObserver(&m_observers);

    // Offline, the delay comes from default STimings.
    const int saveDelay = session ? session->Timings().stateSaveDelayMs : STimings().stateSaveDelayMs;
    m_pTalkListSave = new CDebouncedSave(
        saveDelay, [this] { m_data.SaveTalkList(); }, this);
    // Also rooms the filter hides: they count as unread all the same.
    data.m_talkList.SetOnModified(this, [this, save = m_pTalkListSave] {
        save->Changed();
        m_unreadTimer.start();
    });
    m_pExpandSave = new CDebouncedSave(
        saveDelay, [this] { SaveExpand(); }, this);
    // Expansion changes in either tree feed one debounced save, because SaveExpand writes a single
    // file.
    connect(m_pTree, &CSimpleTreeCtrl::expansionChanged, m_pExpandSave, &CDebouncedSave::Changed);
    if (m_pFavorites)
        connect(m_pFavorites, &CSimpleTreeCtrl::expansionChanged, m_pExpandSave, &CDebouncedSave::Changed);
    // Fills the labels and the unread count once, before any change arrives.
    Refresh();
    UpdateUnread();
}

CDlgMain::~CDlgMain()
{
    // The tree's expansion and the talk list are kept for the next run when the pane goes.
    delete m_pFavSet;
    // Removed first, because the callback captures this and the save object.
    m_data.m_talkList.ClearOnModified(this);
    // Pending debounced saves are cancelled and then run directly, so each is written once, now,
    // rather than by a timer later.
    m_pTalkListSave->Cancel();
    m_pExpandSave->Cancel();
    SaveExpand();
    m_data.SaveTalkList();
    // The observer list is a member and goes with the pane, so the directory must stop calling it.
    m_data.m_directory.SetObserver(nullptr);
    // The photo cache goes with the pane.
    m_data.m_talkList.SetPhotoPath([](const TreeCtrlItem&) { return QString(); });
}

void CDlgMain::ShowConnection()
{
    // Offline counts as not down, so the veil stays hidden and the status shows 0.
    const bool down = m_pSession && m_pSession->IsReconnecting();
    m_pConnection->Show(CConnectionLine::TextFor(m_data, m_pSession));
    m_pStatus->ShowCode(down ? 0 : m_pSession ? m_pSession->OwnStatus() : 0);
    if (down) {
        // Resized each time, since the tabs may have changed size since the last outage.
        m_pVeil->setGeometry(m_pTabs->rect());
        m_pVeil->raise();
    }
    m_pVeil->setVisible(down);
}

void CDlgMain::SetWebBase(const QString& base)
{
    m_pCommands->SetWebBase(base);
    m_pPhotos->SetBaseUrl(base);
}

void CDlgMain::ConnectTree(CSimpleTreeCtrl* tree)
{
    connect(tree, &CSimpleTreeCtrl::userDoubleClicked, this,
            [this](TreeCtrlItem* node) { m_pCommands->OpenOneToOne(*node); });
    // An open info card follows the click only when exactly one person is selected.
    connect(tree, &CSimpleTreeCtrl::nodeClicked, this, [this, tree](TreeCtrlItem*) {
        const QList<TreeCtrlItem*> selected = tree->SelectedNodes();
        if (m_pUserInfo && m_pUserInfo->isVisible() && selected.size() == 1 && selected.first()->isUser)
            ShowUserInfo(selected.first());
    });
    connect(tree, &CSimpleTreeCtrl::colleaguesDropped, this,
            [this](TreeCtrlItem* target, const QStringList& keys) { m_pCommands->DropOn(target, keys); });
    connect(tree, &CSimpleTreeCtrl::filesDropped, this,
            [this](TreeCtrlItem* target, const QStringList& paths) {
                // Files are passed on only when dropped on a person other than oneself, with at
                // least one path.
                if (target && target->isUser && !paths.isEmpty() && target->KEY != m_data.m_session.OwnKey())
                    emit filesForPeople({target->KEY}, paths);
            });
    connect(tree, &CSimpleTreeCtrl::contextMenuRequested, this,
            [this](TreeCtrlItem* node, const QPoint& pos) {
                QMenu* menu = ContextMenu(node);
                if (!menu)
                    return;
                // The menu deletes itself once closed. contextMenuShown lets the receiver see it
                // while it is open.
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(pos);
                emit contextMenuShown(menu);
            });
    tree->installEventFilter(this);
}

int CDlgMain::TabIndex(ETab tab) const
{
    // Gives -1 for a kind with no tab, for example kTabFavorites when the favorites tab is off.
    return int(m_tabKinds.indexOf(tab));
}

CSimpleTreeCtrl* CDlgMain::VisibleTree() const
{
    if (m_pFavorites && m_pTabs->currentIndex() == TabIndex(kTabFavorites))
        return m_pFavorites;
    return m_pTree;
}

QList<TreeCtrlItem*> CDlgMain::Selection() const
{
    return VisibleTree()->SelectedNodes();
}

void CDlgMain::SaveExpand()
{
    // The favorites tree's departments are in the same directory list: one file.
    m_pTree->SaveExpand();
}

// Rebuilds both trees and then runs Refresh. The talk list is not rebuilt here.
void CDlgMain::Rebuild()
{
    m_pGroupware->Refresh();
    const int organization = TabIndex(kTabOrganization);
    const int favorites = TabIndex(kTabFavorites);
    const auto filterOf = [this](int tab) {
        // The current tab uses the box's live text; the other tabs use the text stored for them.
        return tab == m_pTabs->currentIndex() ? m_pSearch->text().trimmed() : m_tabSearch.value(tab);
    };
    m_pTree->Rebuild(filterOf(organization));
    if (m_pFavorites)
        m_pFavorites->Rebuild(filterOf(favorites));
    Refresh();
}

void CDlgMain::Search()
{
    const QString filter = m_pSearch->text().trimmed();
    const int tab = m_pTabs->currentIndex();
    if (filter == m_tabSearch.value(tab))
        return; // spaces around the text change nothing
    // Stored per tab, so switching back later restores the same filter.
    m_tabSearch[tab] = filter;
    switch (m_tabKinds.value(tab)) {
    case kTabOrganization:
        m_pTree->Rebuild(filter);
        break;
    case kTabFavorites:
        m_pFavorites->Rebuild(filter);
        break;
    case kTabTalkList:
        m_pTalkList->SetFilter(filter);
        break;
    }
}

void CDlgMain::OnTabChanged(int index)
{
    m_nCurrentTab = index;
    // The box shows the new tab's own text; that tab is already filtered by it.
    const QSignalBlocker block(m_pSearch);
    m_pSearch->setText(m_tabSearch.value(index));
}

void CDlgMain::Refresh()
{
    const SSessionValues& session = m_data.m_session;
    m_pName->setText(session.myInfo.NAME);
    // The field follows the server's value when that changes, and keeps what the user
    // typed otherwise (the server's answer comes a moment after the change is sent).
    if (session.myInfo.NICKNAME != m_strShownNickname && !m_pNickname->hasFocus()) {
        m_strShownNickname = session.myInfo.NICKNAME;
        m_pNickname->setText(m_strShownNickname);
    }
    QSet<QString> people;
    int online = 0;
    for (const auto& user : m_data.m_directory.Users()) {
        // Keys with the hidden mark are skipped. A person placed in two departments is counted
        // once. For example, A online in two departments and B offline gives online 1 and people
        // 2.
        if (user->KEY.contains(QLatin1String(CDirectory::kHiddenKeyMark)) || people.contains(user->KEY))
            continue;
        people.insert(user->KEY);
        online += user->IsOnline() ? 1 : 0;
    }
    // Says what it counts; without language texts the bare numbers.
    const auto counted = [&](const char* key, const QString& fallback) {
        const QString text = m_data.Text(QString::fromLatin1(key));
        // The language text is used only if it has a %2 slot. Otherwise the fallback gives "1 / 2"
        // for that example.
        return (text.contains(QLatin1String("%2")) ? text : fallback).arg(online).arg(people.size());
    };
    m_pCount->setText(counted("MAIN_COUNT", QStringLiteral("%1 / %2")));
    m_pCount->setToolTip(counted("MAIN_COUNT_TIP", QStringLiteral("%1 / %2")));
    // An open card follows the colleague's presence.
    if (m_pUserInfo && m_pUserInfo->isVisible() && !m_pUserInfo->Shown().key.isEmpty()) {
        QList<TreeCtrlItem*> placements;
        m_data.m_directory.CollectPlacements(m_pUserInfo->Shown().key, placements);
        // The card is refreshed from the person's first placement. If the person has no placement
        // left, the card keeps its old contents.
        if (!placements.isEmpty())
            m_pUserInfo->Show(m_pCommands->UserInfoOf(*placements.first()));
    }
}

void CDlgMain::UpdateUnread()
{
    const int total = m_data.m_talkList.UnreadTotal();
    QString text = m_data.Text(QStringLiteral("MAIN_TAB_TALKLIST"));
    if (total > 0)
        text += QStringLiteral(" (%1)").arg(CTalkListModel::UnreadText(total));
    const int tab = TabIndex(kTabTalkList);
    // The tab text and the signal change only when their values actually change, so a burst of
    // recounts causes no repaints or repeated emits.
    if (m_pTabs->tabText(tab) != text)
        m_pTabs->setTabText(tab, text);
    if (total != m_nUnreadTotal) {
        m_nUnreadTotal = total;
        emit unreadTotalChanged(total);
    }
}

bool CDlgMain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is masked out, so the keypad's Down arrow works like the main one.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (watched == m_pSearch && modifiers == Qt::NoModifier) {
        // An empty box lets Escape pass on to others.
        if (key->key() == Qt::Key_Escape && !m_pSearch->text().isEmpty()) {
            m_pSearch->clear();
            return true;
        }
        if (key->key() == Qt::Key_Down) {
            EnterResults();
            return true;
        }
    }
    if ((watched == m_pTree || (m_pFavorites && watched == m_pFavorites)) &&
        (modifiers & Qt::ControlModifier))
        return RunShortcut(*key) || QWidget::eventFilter(watched, event);
    return QWidget::eventFilter(watched, event);
}

void CDlgMain::EnterResults()
{
    // In the talk list, the first row is selected only when nothing is selected yet.
    if (m_tabKinds.value(m_pTabs->currentIndex()) == kTabTalkList) {
        m_pTalkList->setFocus(Qt::TabFocusReason);
        if (!m_pTalkList->selectionModel()->hasSelection() && m_pTalkList->model()->rowCount() > 0)
            m_pTalkList->setCurrentIndex(m_pTalkList->model()->index(0, 0));
        return;
    }
    CSimpleTreeCtrl* tree = VisibleTree();
    tree->setFocus(Qt::TabFocusReason);
    if (tree->selectionModel()->hasSelection())
        return;
    // The first person found, so that Enter opens the chat; else the first row.
    QModelIndex first = tree->model()->index(0, 0);
    // Walks rows in display order with indexBelow. If no person is found, first stays on row 0.
    for (QModelIndex index = first; index.isValid(); index = tree->indexBelow(index)) {
        const TreeCtrlItem* node = tree->TreeModel()->Node(index);
        if (node && node->isUser) {
            first = index;
            break;
        }
    }
    if (first.isValid()) {
        tree->setCurrentIndex(first);
        tree->scrollTo(first);
    }
}

QList<SMenuEntry> CDlgMain::MenuOfSelection() const
{
    const QList<TreeCtrlItem*> selection = Selection();
    if (selection.isEmpty())
        return {};
    const TreeCtrlItem& node = *selection.first();
    // The menu comes from the first selected node only.
    return node.isUser ? m_pCommands->UserMenu(node) : m_pCommands->DepartmentMenu(node);
}

bool CDlgMain::RunShortcut(const QKeyEvent& event)
{
    // Both sides are printed in PortableText, so an entry's shortcut is compared in the same form
    // as the pressed keys.
    const QString pressed = QKeySequence(event.keyCombination()).toString(QKeySequence::PortableText);
    for (const SMenuEntry& entry : MenuOfSelection()) {
        if (entry.separator || entry.shortcut.isEmpty() ||
            QKeySequence::fromString(entry.shortcut, QKeySequence::PortableText)
                    .toString(QKeySequence::PortableText) != pressed)
            continue;
        // A greyed entry's keys do nothing, as its menu entry does nothing.
        if (entry.enabled)
            RunCommand(entry.id);
        // A matching entry consumes the keys even when it is disabled.
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- commands

QMenu* CDlgMain::PaneMenu()
{
    m_pPaneMenu->clear();
    if (m_menuSource)
        FillMenu(m_pPaneMenu, m_menuSource(), [this](int id) { emit appCommand(id); });
    return m_pPaneMenu;
}

QMenu* CDlgMain::ContextMenu(TreeCtrlItem* node)
{
    // A null node gives no menu, and the caller then shows nothing.
    if (!node)
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("directoryMenu"));
    FillMenu(menu, node->isUser ? m_pCommands->UserMenu(*node) : m_pCommands->DepartmentMenu(*node),
             [this](int id) { RunCommand(id); });
    return menu;
}

void CDlgMain::RunCommand(int command)
{
    using namespace MainCommand;
    const QList<TreeCtrlItem*> selection = Selection();
    switch (command) {
    case FavoritesEdit:
        OpenFavoritesEditor();
        return;
    case AddFolder:
        OpenFolderDialog(nullptr);
        return;
    case FolderRename:
        if (selection.size() == 1 && CMainCommands::IsUserFolder(*selection.first()))
            OpenFolderDialog(selection.first());
        return;
    case UserInfo:
        if (!selection.isEmpty() && selection.first()->isUser)
            ShowUserInfo(selection.first());
        return;
    default:
        break;
    }
    // A nonzero FormatOf marks a display-format command. Rows are repainted only if the format
    // actually changed.
    if (FormatOf(command)) {
        if (m_pCommands->SetDisplayFormat(FormatOf(command))) {
            // Every row is texted anew in the new format.
            m_pTree->viewport()->update();
            if (m_pFavorites)
                m_pFavorites->viewport()->update();
        }
        return;
    }
    // Every other command runs on the selection of the visible tree.
    m_pCommands->Execute(command, selection);
}

void CDlgMain::OpenFolderDialog(TreeCtrlItem* folder)
{
    auto* dialog = new CDlgFolderCreate(m_data, folder ? folder->NAME : QString(), this);
    dialog->setObjectName(QStringLiteral("folderDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The key is copied now and looked up again on accept, rather than keeping the node pointer.
    // An empty key means create, not rename.
    const QString key = folder ? folder->KEY : QString();
    connect(dialog, &QDialog::accepted, this, [this, dialog, key] {
        if (key.isEmpty()) {
            m_pCommands->CreateFolder(dialog->Name());
            return;
        }
        // The folder may have gone while the dialog was open.
        if (const TreeCtrlItem* current = m_data.m_directory.FindDepartment(key))
            m_pCommands->RenameFolder(*current, dialog->Name());
    });
    dialog->open();
}

void CDlgMain::OpenRoomNameDialog(const QString& roomKey)
{
    const CListTalkBox::ITEM* item = m_data.m_talkList.Find(roomKey);
    // Nothing opens for a room not in the list.
    if (!item)
        return;
    // The folder dialog is reused for room names, starting from the room's current alias.
    auto* dialog = new CDlgFolderCreate(m_data, item->ALIAS, this);
    dialog->setObjectName(QStringLiteral("roomNameDialog"));
    dialog->setWindowTitle(m_data.Text(QStringLiteral("MAINMENU_NAMECHANGE")));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this,
            [this, dialog, roomKey] { m_pCommands->RenameRoom(roomKey, dialog->Name()); });
    dialog->open();
}

void CDlgMain::ShowUserInfo(TreeCtrlItem* user)
{
    if (!user || !user->isUser)
        return;
    // The card is created once and deletes itself when closed.
    if (!m_pUserInfo) {
        m_pUserInfo = new CDlgUserInfo(m_data, m_pPhotos, this);
        m_pUserInfo->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_pUserInfo, &CDlgUserInfo::chatRequested, this, [this](const QString& key) {
            // The chat is opened by key, looked up again when asked, since the colleague may have
            // left the directory.
            if (const TreeCtrlItem* colleague = m_data.m_directory.FindUser(key))
                m_pCommands->OpenOneToOne(*colleague);
        });
    }
    m_pUserInfo->Show(m_pCommands->UserInfoOf(*user));
    m_pUserInfo->show();
    m_pUserInfo->raise();
}

void CDlgMain::SetWorkingTimes(const QString& start, const QString& end)
{
    const QString dash = QStringLiteral("--:--");
    m_pWorkingTimes->setText(
        QStringLiteral("%1 ~ %2").arg(start.isEmpty() ? dash : start, end.isEmpty() ? dash : end));
    // For example, start "09:00" with no end shows "09:00 ~ --:--". When both are empty, the line
    // is hidden.
    m_pWorkingTimes->setVisible(!start.isEmpty() || !end.isEmpty());
}

void CDlgMain::ToggleOwnInfo()
{
    if (m_pUserInfo && m_pUserInfo->isVisible()) {
        m_pUserInfo->close();
        return;
    }
    // If one's own entry is not in the directory, ShowUserInfo receives null and shows nothing.
    ShowUserInfo(m_data.m_directory.FindUser(m_data.m_session.OwnKey()));
}

void CDlgMain::OpenFavoritesEditor()
{
    // Only one editor is kept; asking again brings the open one forward.
    if (m_pFavSet) {
        m_pFavSet->raise();
        return;
    }
    m_pFavSet = new CDlgFavSet(m_data, *m_pCommands, m_observers, this);
    m_pFavSet->setAttribute(Qt::WA_DeleteOnClose);
    m_pFavSet->open();
}

} // namespace DLG_UI
