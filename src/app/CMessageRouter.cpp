/*
 * Applies each parsed server record to the shared application data: session values, settings, the
 * directory, the talk list and open room windows. Apply dispatches on the record's type to one On
 * overload; record types without an overload reach the empty template. Most handlers only copy
 * fields. The directory handler also tracks a multi-part download across calls in member counters
 * (last part, parts, rows, state) that persist between messages until a new part 0 resets them.
 * The room-members handler edits the record in place so later steps see the filtered list.
 */
#include "CMessageRouter.h"

#include "CMainData.h"

#include "chat/CHistoryPageReader.h"
#include "protocol/ProtocolNumbers.h"
#include "resources/DiagLog.h"

#include <QDateTime>

using namespace COM_TXT;

void CMessageRouter::Apply(SParsedMessage& message)
{
    // Rooms list their members without the signed-in user.
    m_data.m_talkList.SetOwnKey(m_data.m_session.OwnKey());
    // std::visit picks the On overload that matches the record's type. The own key is set on the
    // talk list first so every room record below already sees it.
    std::visit([this, job = message.job](auto& record) { On(job, record); }, message.record);
}

// ---- USER ----

void CMessageRouter::On(EJob, SLoginResult& login)
{
    SSessionValues& session = m_data.m_session;
    session.strLoginResult = login.RESULT;
    // Only a RESULT of "1" copies the user's details. The menus, domains and support flags further
    // down are applied whatever the result.
    if (login.RESULT == u"1") {
        TreeCtrlItem& me = session.myInfo;
        me.KEY = login.USERKEY;
        me.NAME = login.USERNAME;
        me.NICKNAME = login.NICKNAME;
        me.LOCALPHONE = login.LOCALPHONE;
        session.strLoginId = login.ID;
        session.strDomain = login.DOMAIN;
        me.MOBILEPHONE = login.MOBILEPHONE;
        me.SEX = login.SEX;
        session.strMySip = login.MYSIP;
        session.strMySipPass = login.MYSIPPASS;
        // Voice talk is on only when the login brought both a SIP id and a SIP password.
        session.bVoiceTalk = !session.strMySip.isEmpty() && !session.strMySipPass.isEmpty();
        session.strRunResource = login.RUNRESOURCE;
        session.nDecide = login.DECIDE;
        session.nCirculation = login.CIRCULATION;
        session.nMail = login.MAIL;
        session.nMemo = login.MEMO;
        session.nReport = login.REPORT;
        session.nTodo = login.TODO;
        session.nBoard = login.BOARD;
        session.nNotFile = login.NOTFILE;
        session.nSetPassword = login.SETPASSWORD;
        session.nAutoLogin = login.AUTOLOGIN;
        session.strAutoLoginKey = login.AUTOLOGINKEY;
        session.strLoginMode = login.MODE;
        // Any value other than "1" turns the stored setting off. A "1" leaves the stored setting
        // as it was rather than forcing it on.
        if (login.PUSHALWAYS != u"1")
            m_data.m_setting.m_bPushAlways = false;
        m_data.m_directory.SetOwnKey(me.KEY);
    }
    // Switched-off menus are only ever added here, each once. A later login message never removes
    // one.
    if (login.hasMenu)
        for (const QString& menu : login.menusOff)
            if (!session.menusOff.contains(menu))
                session.menusOff << menu;
    if (login.hasDomains) {
        // A count of 0 leaves bMultiDomain as it was. It is never reset to false here.
        if (login.domainCount >= 1)
            session.bMultiDomain = true;
        // The list is rebuilt on each message that carries domains. The two fixed entries (the
        // second tagged FAVORITE) always come before the server's domains, so repeats do not pile
        // up entries.
        session.domains.clear();
        session.domains.append({QString(), QStringLiteral("전체,total"), QString()});
        session.domains.append({QString(), QStringLiteral("즐겨,total"), QStringLiteral("FAVORITE")});
        session.domains += login.domains;
    }
    if (login.hasSupport) {
        session.bSupportActivedRoom = login.SUPPORT.contains(QStringLiteral("ACTIVEDROOM"));
        session.bSupportRoomName = login.SUPPORT.contains(QStringLiteral("ROOMNAME"));
    }
}

void CMessageRouter::On(EJob, SDeviceQuestion& question)
{
    m_data.m_session.deviceQuestion = question.fields;
}

void CMessageRouter::On(EJob, SReloginResult& relogin)
{
    m_data.m_directory.ApplyStatusList(relogin.presence.STATUS, relogin.presence.count);
}

void CMessageRouter::On(EJob, SUserListPart& part)
{
    // An empty CUR is read as "0", so a part without a number starts a new download.
    const QString cur = part.CUR.isEmpty() ? QStringLiteral("0") : part.CUR;
    const QString total = part.TOTAL.isEmpty() ? QStringLiteral("0") : part.TOTAL;
    CDirectory& directory = m_data.m_directory;
    const int number = ProtocolNumber(cur);
    // The flag is cleared for every part, so DirectoryPartIgnored describes only the part applied
    // last.
    m_bUserListPartIgnored = false;
    // Part 0 starts a download: user data is cleared, the favourites root is made again and every
    // counter is reset.
    if (cur == u"0") {
        directory.RemoveUserData();
        directory.CreateFavoritesRoot(m_data.Text(QStringLiteral("FAVORITES")));
        m_nLastUserListPart = -1;
        m_nUserListParts = 0;
        m_nUserListRows = 0;
        // Parts are about equal: room for all of them at once, within reason.
        constexpr qsizetype kMaxReserved = 1000000;
        // Example: part 0 brings 500 rows and TOTAL is "9", so 500 × 10 = 5000 rows are reserved
        // unless maxRows is smaller. A TOTAL above 1000 counts as 1000, so the product never
        // passes 500 × 1001 before the 1000000 cap.
        directory.Reserve(qMin(
            qsizetype(m_limits.maxRows),
            qMin(kMaxReserved, qsizetype(part.rows.size()) * (qBound(0, ProtocolNumber(total), 1000) + 1))));
    } else if (m_eDirectory != EDirectory::Loading && m_nUserListParts > 0) {
        // A download already given up or finished takes no more parts until a new
        // one starts with part 0.
        part.rows.clear();
        // The rows are cleared so that nothing of the ignored part stays in the record.
        m_bUserListPartIgnored = true;
        DiagLog(QStringLiteral("directory part %1 of %2 after the download ended; ignored").arg(cur, total));
        return;
    }
    // The part is counted before the limit checks, so the part that reaches maxParts is still
    // taken in.
    ++m_nUserListParts;
    // Rows beyond the limit are not taken in at all: the limit bounds memory, not
    // only the number of requests.
    const qint64 room = qMax<qint64>(0, m_limits.maxRows - m_nUserListRows);
    const bool overRows = qint64(part.rows.size()) > room;
    if (overRows)
        part.rows.resize(size_t(room));
    m_nUserListRows += qint64(part.rows.size());
    directory.AddRows(part.rows);
    DiagLog(QStringLiteral("directory part %1 of %2 loaded (%3 rows)").arg(cur, total).arg(part.rows.size()));
    part.rows.clear();
    // Only a part whose text equals TOTAL completes the download. Every other part stays Loading
    // and goes through the checks below.
    m_eDirectory = cur == total ? EDirectory::Complete : EDirectory::Loading;
    if (m_eDirectory == EDirectory::Loading) {
        // A download that runs past its total or repeats a part would be asked for
        // again and again; one that never ends would fill the memory.
        if (number > ProtocolNumber(total) || (cur != u"0" && number <= m_nLastUserListPart)) {
            DiagLog(
                QStringLiteral("directory part %1 of %2 does not progress; download ends").arg(cur, total));
            m_eDirectory = EDirectory::Stopped;
        } else if (overRows) {
            DiagLog(QStringLiteral("directory reached %1 rows in part %2 of %3; download ends")
                        .arg(m_nUserListRows)
                        .arg(cur, total));
            m_eDirectory = EDirectory::Stopped;
        } else if (m_nUserListParts >= m_limits.maxParts) {
            DiagLog(QStringLiteral("directory reached %1 parts at part %2 of %3; download ends")
                        .arg(m_nUserListParts)
                        .arg(cur, total));
            m_eDirectory = EDirectory::Stopped;
        }
    } else if (overRows) {
        // The last part, but cut short: the chart is not whole.
        DiagLog(QStringLiteral("directory reached %1 rows in its last part; rows beyond are left out")
                    .arg(m_nUserListRows));
        m_eDirectory = EDirectory::Stopped;
    }
    // The part number is stored only after the checks, so the next part is compared with this one.
    m_nLastUserListPart = number;
    // Rebuild runs once per download, when it completes or stops. Parts that arrive later are
    // ignored until a new part 0, so no second rebuild follows.
    if (m_eDirectory != EDirectory::Loading)
        directory.Rebuild(); // the chart is as complete as it gets: link it once
}

void CMessageRouter::On(EJob, SPresenceChange& change)
{
    m_data.m_directory.UpdateStatus(change.USERKEY, ProtocolNumber(change.state), change.LOGINTYPE);
}

void CMessageRouter::On(EJob, SNicknameChange& change)
{
    SSessionValues& session = m_data.m_session;
    // An empty USERKEY never counts as the user's own, even when the own key is empty too.
    if (!change.USERKEY.isEmpty() && change.USERKEY == session.OwnKey())
        session.myInfo.NICKNAME = change.NAME;
    m_data.m_directory.UpdateNickname(change.USERKEY, change.NAME);
}

void CMessageRouter::On(EJob, SFolderCreated& folder)
{
    m_data.m_directory.CreateFolder(folder.NAME, folder.FOLDERKEY, folder.PFOLDERKEY);
}

void CMessageRouter::On(EJob, SFolderUsersAdded& added)
{
    // Users are added to the folder only when RESULT is "1".
    if (added.RESULT == u"1")
        m_data.m_directory.AddUsersToFolder(added.FOLDERKEY, added.userKeys);
}

void CMessageRouter::On(EJob, SPushAlwaysResult& result)
{
    // Any ENABLE value that reads as a number other than 0 turns the setting on.
    if (result.RESULT == u"1")
        m_data.m_setting.m_bPushAlways = ProtocolNumber(result.ENABLE) != 0;
}

// ---- ALARM ----

void CMessageRouter::On(EJob job, SStatusList& list)
{
    // The same record type carries two lists: the timecard job's list and the presence list of
    // every other job.
    if (job == EJob::Timecard)
        m_data.m_directory.ApplyTimecardList(list.STATUS, list.count);
    else
        m_data.m_directory.ApplyStatusList(list.STATUS, list.count);
}

void CMessageRouter::On(EJob, SCompanyChanges& changes)
{
    CDirectory& directory = m_data.m_directory;
    for (const SCompanyChange& change : std::as_const(changes.changes)) {
        // Group changes are applied by MODE. A MODE other than ADD, MOD or DEL is ignored for
        // groups and users alike.
        if (!change.user) {
            if (change.MODE == u"ADD")
                directory.AddCompanyGroup(change.NAME, change.KEY, change.PKEY, change.HEADER);
            else if (change.MODE == u"MOD")
                directory.ModifyCompanyGroup(change.KEY, change.NAME, change.HEADER); // PKEY is not applied
            else if (change.MODE == u"DEL")
                directory.DeleteCompanyGroup(change.KEY);
            continue;
        }
        if (change.MODE == u"ADD") {
            // The new user node is built from every field the change carries, and ownership passes
            // to the directory.
            auto node = std::make_unique<TreeCtrlItem>(change.NAME);
            node->KEY = change.KEY;
            node->PKEY = change.PKEY;
            node->LONGNAME = change.LONGNAME;
            node->SHORTNAME = change.SHORTNAME;
            node->NICKNAME = change.NICKNAME;
            node->GANANAME = change.GANANAME;
            node->SetLoginType(change.LOGINTYPE);
            node->STATUS = change.STATUS;
            node->EMAIL = change.EMAIL;
            node->LONGPOSITION = change.LONGPOSITION;
            node->POSITION = change.POSITION;
            node->MOBILEPHONE = change.MOBILEPHONE;
            node->PHONE = change.PHONE;
            node->LOCALPHONE = change.LOCALPHONE;
            node->SEX = change.SEX;
            node->DUTY_NAME = change.DUTY_NAME;
            node->BASEGROUP = change.BASEGROUP;
            node->PHOTOTIME = change.PHOTOTIME;
            directory.AddCompanyUser(std::move(node));
        } else if (change.MODE == u"MOD") {
            // A modification carries fewer fields than an addition. Nickname, phones, position
            // long name, duty and photo time keep their old values.
            CDirectory::SUserChange modified;
            modified.KEY = change.KEY;
            modified.PKEY = change.PKEY;
            modified.NAME = change.NAME;
            modified.EMAIL = change.EMAIL;
            modified.LOCALPHONE = change.LOCALPHONE;
            modified.POSITION = change.POSITION;
            modified.SEX = change.SEX;
            modified.BASEGROUP = change.BASEGROUP;
            modified.LONGNAME = change.LONGNAME;
            modified.SHORTNAME = change.SHORTNAME;
            directory.ModifyCompanyUser(modified);
        } else if (change.MODE == u"DEL") {
            directory.DeleteCompanyUser(change.KEY);
        }
    }
}

void CMessageRouter::On(EJob, SDocNotices& docs)
{
    SSessionValues& session = m_data.m_session;
    for (const SDocNotice& notice : std::as_const(docs.notices)) {
        // Notices wait in one of two queues, chosen by whether the title is empty.
        QList<SDocNotice>& waiting = notice.title.isEmpty() ? session.untitledNotices : session.titledNotices;
        // Nobody may be taking them yet; a flood must not grow without end.
        if (waiting.size() >= SSessionValues::kMaxWaitingNotices)
            waiting.removeFirst();
        waiting.append(notice);
    }
}

// ---- CHAT ----

void CMessageRouter::On(EJob, SRoomMembers& room)
{
    // Colleagues the directory no longer has are left out; names it knows fill in
    // the ones the server left empty. Visitors come as the server names them.
    const CDirectory& directory = m_data.m_directory;
    QList<SRoomMember> members;
    for (SRoomMember& member : room.members) {
        const TreeCtrlItem* user = directory.FindUser(member.WHO);
        // A visitor stays even when the directory does not know him. A colleague the directory
        // lacks is dropped.
        if (!member.IsVisitor() && !user)
            continue;
        // A name the server sent is kept. The directory fills only empty names.
        if (member.NAME.isEmpty() && user)
            member.NAME = user->NAME;
        members.append(std::move(member));
    }
    // The record's list is replaced, so whatever handles the message next sees the filtered
    // members.
    room.members = std::move(members);
}

void CMessageRouter::On(EJob, STypingNotice& typing)
{
    // Typing is shown only in a room whose window is open.
    if (IRoomWindow* window = m_data.m_roomWindows.Find(typing.ROOMKEY))
        window->ShowTyping(typing.USERKEY, typing.STATUS, typing.USERNAME);
}

void CMessageRouter::On(EJob, SRoomLeft& left)
{
    CListTalkBox& talkList = m_data.m_talkList;
    IRoomWindow* window = m_data.m_roomWindows.Find(left.ROOMKEY);
    const QString ownKey = m_data.m_session.OwnKey();
    // An empty USERKEY never matches the user's own key. When the user left, the room leaves the
    // talk list even if no window is open; when someone else left, only an open window hears of
    // it.
    if (!left.USERKEY.isEmpty() && left.USERKEY == ownKey) {
        talkList.Remove(left.ROOMKEY);
        if (window)
            window->CloseRoom();
    } else if (window) {
        // The notice is stamped with our own clock, not the message's TIME.
        // A visitor is named as he came.
        const TreeCtrlItem* user = m_data.m_directory.FindUser(left.USERKEY);
        // A key unknown to both the directory and the guest list gives an empty name, so the
        // notice is just the text.
        const QString name = user ? user->NAME : talkList.Guests().value(left.USERKEY).name;
        const QString notice = name + m_data.Text(QStringLiteral("CHAT_ROOMOUT"));
        window->MemberLeft(left.USERKEY, notice, QDateTime::currentMSecsSinceEpoch());
    }
}

void CMessageRouter::On(EJob, SRoomList& list)
{
    CListTalkBox& talkList = m_data.m_talkList;
    CRoomWindowRegistry& windows = m_data.m_roomWindows;
    for (const SRoomRow& row : std::as_const(list.rows)) {
        // In a full list, a room the user left is marked as left. In an update, it is removed and
        // its window closed, but only when the window is open.
        if (row.leaved) {
            if (!list.update) {
                talkList.ApplyLeaved(row.ROOMKEY);
            } else if (IRoomWindow* window = windows.Find(row.ROOMKEY)) {
                talkList.Remove(row.ROOMKEY);
                window->CloseRoom();
            }
            continue;
        }
        // Update rows do not touch the talk list. They only ask an open window to fetch the
        // messages it missed, up to MSGCOUNT.
        if (list.update) {
            if (IRoomWindow* window = windows.Find(row.ROOMKEY))
                window->FetchMissing(ProtocolNumber(row.MSGCOUNT));
            continue;
        }
        bool fresh = false;
        // fresh is set when ApplyRoom inserted a new entry rather than updating one. An open
        // window is linked to the entry either way.
        CListTalkBox::ITEM* entry = talkList.ApplyRoom(row, &fresh);
        if (IRoomWindow* window = windows.Find(row.ROOMKEY))
            IRoomWindow::Link(*entry, *window);
        if (fresh)
            DiagDetail(QStringLiteral("insert: ") + entry->strTimeText);
    }
    // The talk list is rebuilt once after all rows of a full list. Updates change no order.
    if (!list.update)
        talkList.Rebuild(m_data.m_setting.m_bFirstTalkListSort);
}

void CMessageRouter::On(EJob, STalkPage& page)
{
    IRoomWindow* window = m_data.m_roomWindows.Find(page.ROOMKEY);
    if (!window)
        return;
    // The page is read against the window's own reference time, and pages for rooms without a
    // window are dropped above.
    window->ReceiveHistory(CHistoryPageReader::Read(page, m_data.m_directory, m_data.m_session.OwnKey(),
                                                    m_data.m_lang, window->ReferenceTime()));
}

void CMessageRouter::On(EJob, SReadMark& mark)
{
    if (IRoomWindow* window = m_data.m_roomWindows.Find(mark.ROOMKEY)) {
        // An all-read mark carries a timestamp; any other mark names one message.
        if (mark.all)
            window->AllRead(mark.USERKEY, ProtocolNumber64(mark.TIMESTAMP));
        else
            window->MessageRead(mark.USERKEY, mark.MESSAGE_NUMBER);
    }
    // The talk list keeps only the signed-in user's read state: it changes when the
    // user read the room elsewhere (another device, another window).
    const QString ownKey = m_data.m_session.OwnKey();
    CListTalkBox::ITEM* entry = m_data.m_talkList.Find(mark.ROOMKEY);
    // The talk list's read flag moves from 0 to 1 only for the user's own mark. Other users' marks
    // change only the open window.
    if (entry && !ownKey.isEmpty() && mark.USERKEY == ownKey && entry->read == 0)
        m_data.m_talkList.SetRead(entry, 1);
}

QString CMessageRouter::ServerAddress(const QString& sessionHost)
{
    // Without the web port.
    return sessionHost.count(QLatin1Char(':')) == 1 ? sessionHost.section(QLatin1Char(':'), 0, 0)
                                                    : sessionHost;
}

void CMessageRouter::On(EJob job, SRemoteSupport& remote)
{
    CRoomWindowRegistry& windows = m_data.m_roomWindows;
    // Start and result go only to a window that is already open. A request, below, goes through
    // FindOrCreate instead.
    if (job == EJob::RemoteStart || job == EJob::RemoteResult) {
        if (IRoomWindow* window = windows.Find(remote.roomKey)) {
            if (job == EJob::RemoteStart)
                window->RemoteStart(remote);
            else
                window->RemoteResult(remote);
        }
        return;
    }
    // An empty relay address is filled with the session host without its port.
    if (remote.ip.isEmpty()) // the relay is the messenger server itself
        remote.ip = ServerAddress(m_data.m_session.strHost);
    if (IRoomWindow* window = windows.FindOrCreate(remote.roomKey, 0, true))
        window->RemoteRequest(remote);
}

void CMessageRouter::On(EJob, SRoomRenamed& renamed)
{
    // Only a RESULT of "1" renames the room. Changed lets the talk list show the new alias.
    if (renamed.RESULT != u"1")
        return;
    if (CListTalkBox::ITEM* entry = m_data.m_talkList.Find(renamed.ROOMKEY)) {
        entry->ALIAS = renamed.NAME;
        m_data.m_talkList.Changed(entry);
    }
}
