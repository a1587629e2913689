/*
 * Turns choices in the main window's tree and menus into server requests and local changes to the
 * directory and settings. Feature switches from the server description and the session decide
 * which menu entries exist, and ApplyGreying then disables some of them for the chosen user.
 * Execute routes a command id: view commands change settings, chat, favorites, mail and SMS
 * commands build requests through m_work and Send, and other feature commands go to the m_feature
 * callback. Web pages need a round trip: a web auto-login request is sent and remembered per kind,
 * and WebLoginAnswered pairs each answer with the oldest remembered request to build the address
 * for m_openUrl or a key taker.
 */
#include "CMainCommands.h"

#include "CGroupwareLinks.h"
#include "CMainData.h"
#include "protocol/CXmlWork.h"
#include "resources/DiagLog.h"

namespace MainCommand {

// Formats 1 to 3 map to Format1..Format1+2 and formats 4 to 8 to Format1+4..Format1+8, so
// Format1+3 is skipped; format 4 gives Format1+4. Out of range gives 0.
int FormatCommand(int format)
{
    if (format < 1 || format > 8)
        return 0;
    return format <= 3 ? Format1 + format - 1 : Format1 + format;
}

// Inverse of FormatCommand by search; 0 means the command is not a format choice, which Execute
// relies on.
int FormatOf(int command)
{
    for (int format = 1; format <= 8; ++format)
        if (FormatCommand(format) == command)
            return format;
    return 0;
}

} // namespace MainCommand

namespace {

// The two web-login kinds whose answer is paired with stored recipient keys rather than with a
// queued page request.
constexpr int kWebLoginMailWrite = CGroupwareLinks::kMailWrite;
constexpr int kWebLoginSms = CGroupwareLinks::kSms;

// Matches on key and on the user/department kind, so a user and a department that share a key are
// not treated as duplicates.
bool HasChild(const TreeCtrlItem& parent, const TreeCtrlItem& like)
{
    for (const TreeCtrlItem* child : parent.children)
        if (child->KEY == like.KEY && child->isUser == like.isUser)
            return true;
    return false;
}

} // namespace

CMainCommands::CMainCommands(CMainData& data, COM_TXT::CXmlWork& work, Sender send)
    : m_data(data), m_work(work), m_send(std::move(send))
{}

// ---------------------------------------------------------------- switches

bool CMainCommands::MemoEnabled() const
{
    // Each switch is on when the server flag is nonzero; some also need a second server or session
    // value to allow it.
    return m_data.m_server.m_nMemo != 0;
}

bool CMainCommands::MailEnabled() const
{
    // Mail also needs m_nMailNotMailUserMenu to be zero.
    return m_data.m_server.m_nMail != 0 && m_data.m_server.m_nMailNotMailUserMenu == 0;
}

bool CMainCommands::SmsEnabled() const
{
    return m_data.m_server.m_nSms != 0;
}

bool CMainCommands::FileEnabled() const
{
    // File transfer can also be turned off per session through nNotFile.
    return m_data.m_server.m_nFileTrans != 0 && m_data.m_session.nNotFile == 0;
}

bool CMainCommands::RemoteEnabled() const
{
    return m_data.m_server.m_nRemoteControl != 0;
}

bool CMainCommands::VoiceEnabled() const
{
    // Voice needs both the server flag and the session's bVoiceTalk.
    return m_data.m_server.m_nVoiceChat != 0 && m_data.m_session.bVoiceTalk;
}

bool CMainCommands::VideoEnabled() const
{
    return m_data.m_server.m_nVideoChat != 0;
}

bool CMainCommands::UserSearchEnabled() const
{
    return m_data.m_server.m_nUserSearch != 0;
}

// ---------------------------------------------------------------- selection

QStringList CMainCommands::CollectKeys(const QList<TreeCtrlItem*>& selection, bool skipOwn) const
{
    // Keys are returned in first-seen order with duplicates and empty keys dropped, and the own
    // key left out when skipOwn is set. Null entries are skipped, users are taken directly, and a
    // department is expanded into the members of every department the directory holds under its
    // key.
    QStringList keys;
    const QString& own = m_data.m_session.OwnKey();
    const auto take = [&](const TreeCtrlItem& user) {
        if (user.KEY.isEmpty() || (skipOwn && user.KEY == own) || keys.contains(user.KEY))
            return;
        keys << user.KEY;
    };
    for (const TreeCtrlItem* node : selection) {
        if (!node)
            continue;
        if (node->isUser) {
            take(*node);
            continue;
        }
        QList<TreeCtrlItem*> departments;
        m_data.m_directory.CollectDepartments(node->KEY, departments);
        // When the directory has no department under that key, the node's own members are walked
        // instead.
        if (departments.isEmpty())
            departments << const_cast<TreeCtrlItem*>(node); // a node outside the lists
        for (const TreeCtrlItem* department : std::as_const(departments)) {
            QList<TreeCtrlItem*> members;
            CDirectory::CollectMembers(*department, members);
            for (const TreeCtrlItem* member : std::as_const(members))
                take(*member);
        }
    }
    return keys;
}

bool CMainCommands::Execute(int command, const QList<TreeCtrlItem*>& selection)
{
    using namespace MainCommand;
    // View commands come first because they act without a selection; everything after the second
    // switch needs at least one selected node.
    if (const int format = FormatOf(command))
        return SetDisplayFormat(format);
    switch (command) {
    case SortByTitle:
        return SetSortMode(1);
    case SortByName:
        return SetSortMode(2);
    case LoginStaff:
        ToggleOnlineView();
        return true;
    default:
        break;
    }
    if (selection.isEmpty())
        return false;
    switch (command) {
    case Talk:
    case GroupTalk:
        return StartChat(CollectKeys(selection, true));
    case Mail:
    case GroupMail:
        // The switch is checked before any keys are collected or a request is sent.
        return MailEnabled() && MailTo(CollectKeys(selection, true));
    case Sms:
    case GroupSms:
        return SmsEnabled() && SmsTo(CollectKeys(selection, true));
    case FavoritesAdd:
        return AddFavorites(selection);
    case FavoritesDelete:
        return DeleteFavorites(selection);
    case Whisper:
    case GroupWhisper:
    case Remote:
    case VoiceTalk:
    case FaceTalk:
    case SendFile:
    case UserSearch:
    case TodoSend:
    case TalkLog:
    case WhisperLog:
    case TodoLog: {
        const QStringList keys = CollectKeys(selection, true);
        // Only UserSearch goes ahead with no keys, for example when only the own entry was
        // selected.
        if (keys.isEmpty() && command != UserSearch)
            return false;
        if (m_feature)
            m_feature(command, keys);
        // Without a feature callback the command counts as not handled.
        return bool(m_feature);
    }
    default:
        return false; // dialogs (the pane opens them) and entries without an effect
    }
}

// ---------------------------------------------------------------- chat

bool CMainCommands::StartChat(const QStringList& keys)
{
    if (keys.isEmpty())
        return false;
    // A room that the window list already has for these people is reopened and asked for again
    // instead of creating a new one.
    const QString room = m_data.m_roomWindows.RoomWith(keys);
    if (!room.isEmpty()) {
        m_data.m_roomWindows.FindOrCreate(room, 1, true);
        return Send(m_work.MakeRoomOne(room)) > 0;
    }
    // The server answers with the room and its window opens then.
    return Send(m_work.MakeRoomCreate(QString(), keys.join(QLatin1Char('|')), int(keys.size()))) > 0;
}

bool CMainCommands::OpenOneToOne(const TreeCtrlItem& user)
{
    // Departments and the own entry cannot open a one-to-one chat.
    if (!user.isUser || user.KEY == m_data.m_session.OwnKey())
        return false;
    return StartChat({user.KEY});
}

// ---------------------------------------------------------------- talk-list rows

bool CMainCommands::RenameRoom(const QString& roomKey, const QString& name)
{
    const QString trimmed = name.trimmed();
    if (roomKey.isEmpty() || trimmed.isEmpty())
        return false;
    return Send(m_work.MakeRoomName(trimmed, roomKey)) > 0;
}

bool CMainCommands::MarkRoomRead(const QString& roomKey)
{
    if (roomKey.isEmpty())
        return false;
    // The send result is ignored: the row is marked read locally and the call reports success
    // whenever a key was given.
    Send(m_work.MakeAllRead(roomKey));
    if (CListTalkBox::ITEM* item = m_data.m_talkList.Find(roomKey))
        m_data.m_talkList.SetRead(item, 1);
    return true;
}

bool CMainCommands::LeaveRoom(const QString& roomKey)
{
    if (roomKey.isEmpty())
        return false;
    return Send(m_work.MakeRoomOut(roomKey, m_data.m_session.OwnKey())) > 0;
}

// ---------------------------------------------------------------- favorites and folders

bool CMainCommands::IsOnFavoritesSide(const TreeCtrlItem& node)
{
    // True when the node itself or any ancestor is the favorites root.
    for (const TreeCtrlItem* up = &node; up; up = up->parent)
        if (up->IsFavoritesRoot())
            return true;
    return false;
}

bool CMainCommands::IsUserFolder(const TreeCtrlItem& node)
{
    // A folder is a non-user node marked by folderFlag 1 or nodeType 2 that sits inside favorites;
    // the favorites root itself is not one.
    return !node.isUser && (node.folderFlag == 1 || node.nodeType == 2) && !node.IsFavoritesRoot() &&
           IsOnFavoritesSide(node);
}

bool CMainCommands::AddFavorites(const QList<TreeCtrlItem*>& selection)
{
    CDirectory& directory = m_data.m_directory;
    // The favorites root is the department with key "-1"; without it nothing can be added.
    TreeCtrlItem* root = directory.FindDepartment(QStringLiteral("-1"));
    if (!root)
        return false;
    bool any = false;
    for (TreeCtrlItem* node : selection) {
        // Only nodeType 0 nodes outside favorites are copied, and a node already directly under
        // the root is skipped.
        if (!node || node->nodeType != 0 || IsOnFavoritesSide(*node) || HasChild(*root, *node))
            continue;
        const QString target = node->isUser ? QStringLiteral("U") : QStringLiteral("G");
        Send(m_work.MakeFavorite(target, node->KEY, QStringLiteral("ADD")));
        // The request is sent and the local copy made at once, without waiting for an answer or
        // checking the send result; new copies always go directly under the root.
        directory.CopyNodeUnder(*node, *root);
        any = true;
    }
    return any;
}

bool CMainCommands::DeleteFavorites(const QList<TreeCtrlItem*>& selection)
{
    CDirectory& directory = m_data.m_directory;
    // A folder and a user inside it may both be selected: the folder goes first and
    // takes the user with it; nodes already gone are skipped.
    QList<TreeCtrlItem*> nodes;
    for (TreeCtrlItem* node : selection)
        if (node && !node->IsFavoritesRoot() && IsOnFavoritesSide(*node))
            nodes << node;
    // Departments and folders move ahead of users while the selection order is otherwise kept, so
    // a folder is removed before its users are looked at.
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const TreeCtrlItem* a, const TreeCtrlItem* b) { return !a->isUser && b->isUser; });
    bool any = false;
    for (TreeCtrlItem* node : std::as_const(nodes)) {
        if (!IsOnFavoritesSide(*node))
            continue; // went with its folder
        const TreeCtrlItem* parent = node->parent;
        // Three cases: a user folder is deleted whole, a user inside a user folder is removed from
        // that folder, and anything else is dropped from favorites as a user (U) or department
        // (G).
        if (IsUserFolder(*node)) {
            Send(m_work.MakeFolderDel(node->KEY));
        } else if (node->isUser && parent && IsUserFolder(*parent)) {
            // User lists are keys each followed by a comma, here a single one.
            Send(m_work.MakeUserDel(parent->KEY, node->KEY + QLatin1Char(','), QString()));
        } else {
            Send(m_work.MakeFavorite(node->isUser ? QStringLiteral("U") : QStringLiteral("G"), node->KEY,
                                     QStringLiteral("DEL")));
        }
        // The local tree is changed at once, whatever the send returned.
        directory.RemoveSubtree(node);
        any = true;
    }
    return any;
}

bool CMainCommands::CreateFolder(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return false;
    // RenameFolder sends this same request with the folder's key; here the key is empty.
    return Send(m_work.MakeFolderCreate(trimmed, QStringLiteral("0"), QString())) > 0;
}

bool CMainCommands::RenameFolder(const TreeCtrlItem& folder, const QString& name)
{
    const QString trimmed = name.trimmed();
    // A rename to the same name is not sent.
    if (trimmed.isEmpty() || !IsUserFolder(folder) || trimmed == folder.NAME)
        return false;
    return Send(m_work.MakeFolderCreate(trimmed, QStringLiteral("0"), folder.KEY)) > 0;
}

bool CMainCommands::DropOn(TreeCtrlItem* target, const QStringList& keys)
{
    if (!target || keys.isEmpty())
        return false;
    if (IsUserFolder(*target)) {
        QString list;
        // Keys A and B give the list "A,B,".
        for (const QString& key : keys)
            list += key + QLatin1Char(',');
        return Send(m_work.MakeUserAdd(target->KEY, list, QString())) > 0;
    }
    // Users and nodes on the organization side are not drop targets.
    if (target->isUser || !IsOnFavoritesSide(*target))
        return false;
    // The favorites root or a department in favorites: the colleagues become favorites.
    QList<TreeCtrlItem*> users;
    // Keys the directory does not know are skipped.
    for (const QString& key : keys)
        if (TreeCtrlItem* user = m_data.m_directory.FindUser(key))
            users << user;
    // The organization placement is what gets copied.
    QList<TreeCtrlItem*> placements;
    for (TreeCtrlItem* user : std::as_const(users)) {
        QList<TreeCtrlItem*> all;
        m_data.m_directory.CollectPlacements(user->KEY, all);
        // Only the first nodeType 0 placement outside favorites is used per user; a user without
        // one adds nothing. AddFavorites then places the copies directly under the favorites root,
        // even when the drop target was a department inside favorites, and skips those already
        // there.
        for (TreeCtrlItem* placement : std::as_const(all))
            if (placement->nodeType == 0 && !IsOnFavoritesSide(*placement)) {
                placements << placement;
                break;
            }
    }
    return AddFavorites(placements);
}

// ---------------------------------------------------------------- view settings

bool CMainCommands::SaveAndReload()
{
    // Settings are saved before the whole user list is requested again so the reloaded tree
    // follows them.
    m_data.m_setting.Save();
    return ReloadDirectory();
}

bool CMainCommands::ReloadDirectory()
{
    return Send(m_work.MakeUserList(QString())) > 0;
}

bool CMainCommands::SetDisplayFormat(int format)
{
    // The display format is saved without a reload; an out-of-range or unchanged format is
    // refused.
    if (format < 1 || format > 8 || format == m_data.m_setting.m_nTreeItemView)
        return false;
    m_data.m_setting.m_nTreeItemView = format;
    m_data.m_setting.Save();
    return true;
}

bool CMainCommands::SetSortMode(int mode)
{
    // 1 sorts by title and 2 by name, as Execute maps SortByTitle and SortByName; an unchanged
    // mode sends nothing.
    if ((mode != 1 && mode != 2) || mode == m_data.m_setting.m_nTreeItemSort)
        return false;
    m_data.m_setting.m_nTreeItemSort = mode;
    return SaveAndReload();
}

void CMainCommands::ToggleOnlineView()
{
    // Any nonzero value becomes 0 and 0 becomes 1.
    m_data.m_setting.m_nOnlineView = m_data.m_setting.m_nOnlineView == 0 ? 1 : 0;
    SaveAndReload();
}

bool CMainCommands::SendNickname(const QString& nickname)
{
    if (nickname == m_data.m_session.myInfo.NICKNAME)
        return false;
    return Send(m_work.MakeNickname(nickname)) > 0;
}

// ---------------------------------------------------------------- web pages

bool CMainCommands::MailTo(const QStringList& keys)
{
    if (keys.isEmpty())
        return false;
    // The keys wait here for the server's answer; a second call before the answer replaces them.
    m_mailKeys = keys;
    return Send(m_work.MakeWebAutoLogin(kWebLoginMailWrite, QString(), QString())) > 0;
}

bool CMainCommands::SmsTo(const QStringList& keys)
{
    if (keys.isEmpty())
        return false;
    m_smsKeys = keys;
    return Send(m_work.MakeWebAutoLogin(kWebLoginSms, QString(), QString())) > 0;
}

QUrl CMainCommands::WebLoginUrl(int kind, const QString& key, const QStringList& userKeys) const
{
    // Only the mail-write and SMS kinds carry recipient keys in their address.
    if (kind != kWebLoginMailWrite && kind != kWebLoginSms)
        return {};
    return CGroupwareLinks::PageUrl(m_strWebBase, kind, key, false, QString(), userKeys);
}

bool CMainCommands::OpenGroupwarePage(int kind, const QString& parameter)
{
    // Requests nobody answers do not pile up.
    constexpr int kMaxWaiting = 8;
    // With a mail address configured, mail opens directly with the session's login id and password
    // and no request goes to the server.
    if (kind == CGroupwareLinks::kMail && !m_data.m_server.m_strMailUrl.trimmed().isEmpty()) {
        const QUrl url = CGroupwareLinks::MailTemplateUrl(
            m_data.m_server.m_strMailUrl, m_data.m_session.strLoginId, m_data.m_session.strPassword);
        if (!url.isValid() || !m_openUrl)
            return false;
        m_openUrl(url); // carries the password: never logged
        return true;
    }
    // A kind with no page path and no key taker cannot be served.
    if (CGroupwareLinks::PagePath(kind, false).isEmpty() && !m_keyTakers.contains(kind))
        return false;
    QStringList& waiting = m_pagesAsked[kind];
    // Each kind keeps a queue of at most eight parameters; the oldest is dropped before sending,
    // even when the send then fails. With eight waiting, a ninth request leaves seven before the
    // append and eight after it.
    if (waiting.size() >= kMaxWaiting)
        waiting.removeFirst();
    if (Send(m_work.MakeWebAutoLogin(kind, parameter, QString())) <= 0)
        return false;
    // Queued only once the request went out, so every entry has a request behind it.
    waiting.append(parameter);
    return true;
}

bool CMainCommands::OpenNoticePage(int popupKind, const QString& reference)
{
    // Notice kinds 2 to 8 each open one groupware page; only memo and board notices pass the
    // notice's reference on.
    switch (popupKind) {
    case 2:
        return OpenGroupwarePage(CGroupwareLinks::kMail);
    case 3:
        return OpenGroupwarePage(CGroupwareLinks::kMemo, reference);
    case 4:
        return OpenGroupwarePage(CGroupwareLinks::kBoard, reference);
    case 5:
        return OpenGroupwarePage(CGroupwareLinks::kApproval);
    case 6:
        return OpenGroupwarePage(CGroupwareLinks::kReport);
    case 7:
        return OpenGroupwarePage(CGroupwareLinks::kTodo);
    case 8:
        return OpenGroupwarePage(CGroupwareLinks::kCircular);
    default:
        return false; // the calendar's notice only closes
    }
}

bool CMainCommands::WebLoginAnswered(int kind, const QString& key)
{
    // Mail-write and SMS answers are paired with the stored recipient keys first.
    QStringList* keys = kind == kWebLoginMailWrite ? &m_mailKeys
                        : kind == kWebLoginSms     ? &m_smsKeys
                                                   : nullptr;
    QUrl url;
    if (keys && !keys->isEmpty()) {
        // The stored keys are taken and emptied, so a later answer of the same kind falls through
        // to the page queue.
        url = WebLoginUrl(kind, key, std::exchange(*keys, QStringList()));
        if (kind == kWebLoginMailWrite)
            DebugDetail(QStringLiteral("MWORK_WEBMAIL  proc~~"));
    } else if (const auto page = m_pagesAsked.find(kind); page != m_pagesAsked.end() && !page->isEmpty()) {
        if (const auto taker = m_keyTakers.constFind(kind); taker != m_keyTakers.constEnd()) {
            // A key taker gets the raw key instead of an address, and its request leaves the
            // queue.
            page->removeFirst();
            (*taker)(key);
            return true;
        }
        // The address uses the oldest queued parameter, which is consumed here, and whether the
        // server's groupware setting is 1.
        url = CGroupwareLinks::PageUrl(m_strWebBase, kind, key, m_data.m_server.m_nGroupware == 1,
                                       page->takeFirst());
    } else {
        // An answer with nothing waiting for it is ignored.
        return false;
    }
    if (!url.isValid() || !m_openUrl)
        return false;
    m_openUrl(url); // the address carries a login key: never logged
    return true;
}

// ---------------------------------------------------------------- menus

SMenuEntry CMainCommands::Entry(int id, const QString& key, const QString& suffix, const QString& shortcut,
                                bool enabled) const
{
    SMenuEntry entry;
    entry.id = id;
    // The text is the translated key plus the suffix, such as "(&C)" for a mnemonic.
    entry.text = m_data.Text(key) + suffix;
    entry.shortcut = shortcut;
    entry.enabled = enabled;
    return entry;
}

QList<SMenuEntry> CMainCommands::FormatMenu() const
{
    using namespace MainCommand;
    struct SFormat
    {
        int format;
        const char* key;
        bool nicknameOnly;
    };
    // Formats 1 and 3 include the nickname and are shown only while the nickname view is on.
    static const SFormat formats[] = {
        {1, "TREEVIEW_NAME_NICK", true},       {2, "TREEVIEW_NAME_TITLE", false},
        {3, "TREEVIEW_NAME_TITLE_NICK", true}, {4, "TREEVIEW_NAME_EXE_TITLE", false},
        {5, "TREEVIEW_NAME_EXE", false},       {6, "TREEVIEW_NAME", false},
        {7, "TREEVIEW_NAME_POS", false},       {8, "TREEVIEW_POS_TITLE", false},
    };
    QList<SMenuEntry> menu;
    for (const SFormat& f : formats) {
        if (f.nicknameOnly && !m_data.m_setting.m_bNickView)
            continue;
        SMenuEntry entry = Entry(FormatCommand(f.format), QString::fromLatin1(f.key));
        entry.checkable = true;
        // Only the entry of the current format is checked.
        entry.checked = f.format == m_data.m_setting.m_nTreeItemView;
        menu << entry;
    }
    menu << SMenuEntry::Separator();
    SMenuEntry online = Entry(LoginStaff, QStringLiteral("MAINMENU_LOGINSTAFF"));
    online.checkable = true;
    online.checked = m_data.m_setting.m_nOnlineView != 0;
    menu << online;
    return menu;
}

QList<SMenuEntry> CMainCommands::SortMenu() const
{
    using namespace MainCommand;
    SMenuEntry byTitle = Entry(SortByTitle, QStringLiteral("TREEVIEW_POS"));
    // The label for sorting by name depends on whether the server sent its own popup menu.
    SMenuEntry byName =
        Entry(SortByName, m_data.m_server.m_mainPopupMenu.isEmpty() ? QStringLiteral("TREEVIEW_NAME")
                                                                    : QStringLiteral("TREESORT_NAME"));
    byTitle.checkable = byName.checkable = true;
    byTitle.checked = m_data.m_setting.m_nTreeItemSort == 1;
    byName.checked = m_data.m_setting.m_nTreeItemSort == 2;
    return {byTitle, byName};
}

void CMainCommands::AppendFavoriteEntries(QList<SMenuEntry>& menu, const TreeCtrlItem& node) const
{
    using namespace MainCommand;
    const bool root = node.IsFavoritesRoot();
    // Adding and deleting are disabled on the favorites root; editing stays available.
    menu << Entry(FavoritesAdd, QStringLiteral("MAINMENU_FAVORITESADD"), {}, {}, !root)
         << Entry(FavoritesDelete, QStringLiteral("MAINMENU_FAVORITESDELETE"), {}, {}, !root)
         << Entry(FavoritesEdit, QStringLiteral("MAINMENU_FAVORITES_EDIT"));
}

QList<SMenuEntry> CMainCommands::ConfiguredMenu(const QStringList& names, bool department) const
{
    using namespace MainCommand;
    QList<SMenuEntry> menu;
    // Names come from the server in menu order; unknown names add nothing and "sp" adds a
    // separator. The department flag picks the group variants of talk and memo.
    for (const QString& name : names) {
        if (name == u"talk") {
            menu << (department ? Entry(GroupTalk, QStringLiteral("MAINMENU_GROUPTALK"),
                                        QStringLiteral("(&C)"), QStringLiteral("Ctrl+C"))
                                : Entry(Talk, QStringLiteral("MAINMENU_TALK"), QStringLiteral("(&C)"),
                                        QStringLiteral("Ctrl+C")));
        } else if (name == u"memo") {
            if (MemoEnabled())
                menu << (department ? Entry(GroupWhisper, QStringLiteral("MAINMENU_GROUPWHISPER"),
                                            QStringLiteral("(&W)"), QStringLiteral("Ctrl+W"))
                                    : Entry(Whisper, QStringLiteral("MAINMENU_WHISPER"),
                                            QStringLiteral("(&W)"), QStringLiteral("Ctrl+W")));
        } else if (name == u"todo") {
            menu << Entry(TodoSend, QStringLiteral("MAINMENU_TODOSEND"), QStringLiteral("(&T)"),
                          QStringLiteral("Ctrl+W"));
        } else if (name == u"changeviewform") {
            // Submenu headers carry id 0, which Execute treats as having no effect.
            SMenuEntry sub = Entry(0, QStringLiteral("MAINMENU_TREEVIEW"));
            sub.children = FormatMenu();
            menu << sub;
        } else if (name == u"changesortform") {
            SMenuEntry sub = Entry(0, QStringLiteral("MAINMENU_TREESORT"));
            sub.children = SortMenu();
            menu << sub;
        } else if (name == u"addfavorite") {
            menu << Entry(FavoritesAdd, QStringLiteral("MAINMENU_FAVORITESADD"));
        } else if (name == u"deletefavorite") {
            menu << Entry(FavoritesDelete, QStringLiteral("MAINMENU_FAVORITESDELETE"));
        } else if (name == u"editfavorite") {
            menu << Entry(FavoritesEdit, QStringLiteral("MAINMENU_FAVORITES_EDIT"));
        } else if (name == u"talkhistory") {
            menu << Entry(TalkLog, QStringLiteral("MAINMENU_TALKLOG"));
        } else if (name == u"memohistory") {
            menu << Entry(WhisperLog, QStringLiteral("MAINMENU_WHISPERLOG"));
        } else if (name == u"todohistory") {
            menu << Entry(TodoLog, QStringLiteral("MAINMENU_TODOLOG"));
        } else if (name == u"sp") {
            menu << SMenuEntry::Separator();
        }
    }
    return menu;
}

QList<SMenuEntry> CMainCommands::DefaultUserMenu(const TreeCtrlItem& user) const
{
    using namespace MainCommand;
    QList<SMenuEntry> menu;
    menu << Entry(Talk, QStringLiteral("MAINMENU_TALK"), QStringLiteral("(&C)"), QStringLiteral("Ctrl+C"));
    if (MemoEnabled())
        menu << Entry(Whisper, QStringLiteral("MAINMENU_WHISPER"), QStringLiteral("(&W)"),
                      QStringLiteral("Ctrl+W"));
    if (MailEnabled())
        menu << Entry(Mail, QStringLiteral("MAINMENU_MAIL"), QStringLiteral("(&M)"),
                      QStringLiteral("Ctrl+M"));
    if (FileEnabled())
        menu << Entry(SendFile, QStringLiteral("MAINMENU_FILE"), QStringLiteral("(&F)"),
                      QStringLiteral("Ctrl+F"));
    if (SmsEnabled())
        menu << Entry(Sms, QStringLiteral("MAINMENU_SMS"), QStringLiteral("(&S)"), QStringLiteral("Ctrl+S"));
    if (RemoteEnabled())
        menu << Entry(Remote, QStringLiteral("MAINMENU_REMOTE"));
    // Video is offered only when voice is.
    if (VoiceEnabled()) {
        menu << Entry(VoiceTalk, QStringLiteral("VOICETALK"));
        if (VideoEnabled())
            menu << Entry(FaceTalk, QStringLiteral("FACETALK"));
    }
    menu << SMenuEntry::Separator();
    SMenuEntry formats = Entry(0, QStringLiteral("MAINMENU_TREEVIEW"));
    formats.children = FormatMenu();
    menu << formats;
    SMenuEntry sort = Entry(0, QStringLiteral("MAINMENU_TREESORT"));
    sort.children = SortMenu();
    menu << sort;
    menu << SMenuEntry::Separator();
    AppendFavoriteEntries(menu, user);
    if (UserSearchEnabled())
        menu << SMenuEntry::Separator() << Entry(UserSearch, QStringLiteral("MAINMENU_USERSEARCH"));
    menu << SMenuEntry::Separator() << Entry(UserInfo, QStringLiteral("MAINMENU_USERINFO"));
    return menu;
}

void CMainCommands::ApplyGreying(QList<SMenuEntry>& menu, const TreeCtrlItem& user) const
{
    using namespace MainCommand;
    // Entries are only ever disabled here, never enabled, and only the top level of the menu is
    // checked, so submenu children keep their state.
    const bool self = user.KEY == m_data.m_session.OwnKey();
    const bool offline = user.STATUS == 0;
    const bool noPhone = user.SIP.isEmpty();
    const bool remoteRunning = m_remoteRunning && m_remoteRunning();
    for (SMenuEntry& entry : menu) {
        bool grey = false;
        switch (entry.id) {
        case Talk:
        case Mail:
        case Sms:
            grey = self;
            break;
        case Remote:
            grey = self || offline || remoteRunning;
            break;
        case VoiceTalk:
        case FaceTalk:
            grey = self || offline || noPhone;
            break;
        case FavoritesAdd:
            grey = offline;
            break;
        case SendFile:
            grey = offline;
            break;
        case Whisper:
            // Memos to an offline user are greyed only when the server's m_nMemoLoginEnable is 1.
            grey = offline && m_data.m_server.m_nMemoLoginEnable == 1;
            break;
        default:
            break;
        }
        if (grey)
            entry.enabled = false;
    }
}

QList<SMenuEntry> CMainCommands::UserMenu(const TreeCtrlItem& user) const
{
    // A configured menu from the server replaces the built-in one; greying applies to both.
    QList<SMenuEntry> menu = m_data.m_server.m_mainPopupMenu.isEmpty()
                                 ? DefaultUserMenu(user)
                                 : ConfiguredMenu(m_data.m_server.m_mainPopupMenu, false);
    ApplyGreying(menu, user);
    return menu;
}

QList<SMenuEntry> CMainCommands::DepartmentMenu(const TreeCtrlItem& department) const
{
    using namespace MainCommand;
    QList<SMenuEntry> menu;
    // A configured group menu replaces the built-in department entries; the favorites root and
    // user-folder additions below follow either way.
    if (!m_data.m_server.m_mainPopupMenuGroup.isEmpty()) {
        menu = ConfiguredMenu(m_data.m_server.m_mainPopupMenuGroup, true);
    } else {
        menu << Entry(GroupTalk, QStringLiteral("MAINMENU_GROUPTALK"), QStringLiteral("(&C)"),
                      QStringLiteral("Ctrl+C"));
        if (MemoEnabled())
            menu << Entry(GroupWhisper, QStringLiteral("MAINMENU_GROUPWHISPER"), QStringLiteral("(&W)"),
                          QStringLiteral("Ctrl+W"));
        if (MailEnabled())
            menu << Entry(GroupMail, QStringLiteral("MAINMENU_GROUPMAIL"), QStringLiteral("(&M)"),
                          QStringLiteral("Ctrl+M"));
        // Group SMS also needs m_nMailNotMailUserMenu to be zero, which SmsEnabled alone does not
        // check.
        if (SmsEnabled() && m_data.m_server.m_nMailNotMailUserMenu == 0)
            menu << Entry(GroupSms, QStringLiteral("MAINMENU_GROUPSMS"), QStringLiteral("(&S)"));
        menu << SMenuEntry::Separator();
        AppendFavoriteEntries(menu, department);
        if (UserSearchEnabled())
            menu << SMenuEntry::Separator() << Entry(UserSearch, QStringLiteral("MAINMENU_USERSEARCH"));
    }
    if (department.IsFavoritesRoot()) {
        // On the favorites root add and delete are disabled wherever they came from, and creating
        // a folder is offered instead.
        for (SMenuEntry& entry : menu)
            if (entry.id == FavoritesAdd || entry.id == FavoritesDelete)
                entry.enabled = false;
        menu << Entry(AddFolder, QStringLiteral("MAINMENU_ADDFOLDER"));
    } else if (IsUserFolder(department)) {
        menu << Entry(FolderRename, QStringLiteral("MAINMENU_FOLDERNAMECHANGE"));
    }
    return menu;
}

// ---------------------------------------------------------------- user information

SUserInfoFields CMainCommands::UserInfoOf(const TreeCtrlItem& user) const
{
    SUserInfoFields info;
    info.name = user.NAME;
    info.key = user.KEY;
    info.status = user.STATUS;
    info.pcLoginType = user.pcLoginType;
    info.mobileLoginType = user.mobileLoginType;
    const TreeCtrlItem* photoOwner = &user;
    // A node without a photo time borrows the photo of the directory's indexed copy of the same
    // user.
    if (user.PHOTOTIME.isEmpty())
        if (const TreeCtrlItem* indexed = m_data.m_directory.FindUser(user.KEY))
            photoOwner = indexed;
    info.photoKey = photoOwner->KEY;
    info.photoTime = photoOwner->PHOTOTIME;
    // Name, key, status and login types are always filled; everything else needs the base
    // department to be found.
    if (user.BASEGROUP.isEmpty())
        return info;
    // The base department comes as a key from some servers and as its name from others.
    const TreeCtrlItem* department = m_data.m_directory.FindDepartment(user.BASEGROUP);
    for (auto it = m_data.m_directory.Departments().cbegin();
         !department && it != m_data.m_directory.Departments().cend(); ++it)
        if ((*it)->nodeType == 0 && (*it)->NAME == user.BASEGROUP)
            department = it->get();
    if (!department)
        return info;
    info.folder = department->NAME;
    info.position = user.POSITION;
    info.nickname = user.NICKNAME;
    // The e-mail address is shown only when the server has mail turned on.
    if (m_data.m_server.m_nMail != 0)
        info.email = user.EMAIL;
    info.mobile = user.MOBILEPHONE;
    info.phone = user.PHONE;
    info.extension = user.LOCALPHONE;
    return info;
}
