// The handler of category CHAT: rooms made and joined, messages, read receipts,
// typing, members leaving, the talk list, history pages, remote support and room
// names. The talk list and the open room windows are changed here directly; what
// opens windows is left in the result slots for the session controller.
#include "CXmlWork.h"

#include "app/CMainData.h"
#include "app/ProtocolNumbers.h"
#include "resources/DiagLog.h"

#include <QDateTime>
#include <QRegularExpression>

namespace COM_TXT {

namespace {

QString DisplayName(const CDirectory& directory, const QString& key)
{
    const TreeCtrlItem* user = directory.FindUser(key);
    return user ? user->NAME : QString();
}

} // namespace

int CXmlWork::ParseChat()
{
    if (!IntoElem() || !FindElem())
        return 0;
    const QString op = GetTagName();
    CDirectory& directory = m_pData->m_directory;
    CListTalkBox& talkList = m_pData->m_talkList;
    CRoomWindowRegistry& windows = m_pData->m_roomWindows;
    const QString ownKey = m_pData->m_session.OwnKey();
    talkList.SetOwnKey(ownKey);

    if (op == u"ROOMCREATE") {
        m_strResult[0] = Field(QStringLiteral("ROOMKEY"));
        m_listResult << Field(QStringLiteral("TYPE"));
        return 201;
    }
    if (op == u"ROOMINVITE") {
        m_strResult[0] = Field(QStringLiteral("ROOMKEY"));
        m_strResult[1] = Field(QStringLiteral("WHOS"));
        return 202;
    }
    if (op == u"ROOMONE") {
        m_strResult[0] = Field(QStringLiteral("ROOMKEY"));
        if (Field(QStringLiteral("GUESTCHAT")) == u"1" || Field(QStringLiteral("LIVECHAT")) == u"1")
            m_strResult[3] = QStringLiteral("1");
        m_strResult[2] = Field(QStringLiteral("TYPE"));
        if (IntoElem()) {
            while (FindElem()) {
                const QString who = Field(QStringLiteral("WHO"));
                QString name = Field(QStringLiteral("NAME"));
                const QString type = Field(QStringLiteral("USERTYPE"));
                const TreeCtrlItem* user = directory.FindUser(who);
                if (type != u"GUEST" && type != u"LIVE" && !user)
                    continue; // someone the directory no longer has
                if (name.isEmpty() && user)
                    name = user->NAME;
                m_listResult << who + QLatin1Char('|') + name + QLatin1Char('|') + type;
            }
            OutOfElem();
        }
        return 203;
    }
    if (op == u"MSG") {
        m_strResult[0] = Field(QStringLiteral("ROOMKEY"));
        m_strResult[1] = Field(QStringLiteral("USERKEY"));
        m_strResult[2] = Field(QStringLiteral("READ"));
        m_strResult[3] = Text();
        // NUMBER stays the server's text: it is echoed back in MSGRESULT as it came.
        for (const char* name : {"NUMBER", "TIME", "FONT", "FORMAT", "FONTSIZE"})
            m_listResult << Field(QString::fromLatin1(name));
        return 204;
    }
    if (op == u"TYPING") {
        if (IRoomWindow* window = windows.Find(Field(QStringLiteral("ROOMKEY"))))
            window->ShowTyping(Field(QStringLiteral("USERKEY")), Field(QStringLiteral("STATUS")),
                               Field(QStringLiteral("USERNAME")));
        return 205;
    }
    if (op == u"ROOMOUT")
        return ParseRoomOut();
    if (op == u"ROOMLIST")
        return ParseRoomList();
    if (op == u"GETTALK")
        return ParseGetTalk();
    if (op == u"MSGREAD" || op == u"ALLREAD") {
        m_strResult[0] = Field(QStringLiteral("ROOMKEY"));
        m_strResult[1] = Field(QStringLiteral("USERKEY"));
        IRoomWindow* window = windows.Find(m_strResult[0]);
        const bool all = op == u"ALLREAD";
        if (window) {
            if (all)
                window->AllRead(m_strResult[1], ProtocolNumber64(Field(QStringLiteral("TIMESTAMP"))));
            else
                window->MessageRead(m_strResult[1], Field(QStringLiteral("MESSAGE_NUMBER")));
        }
        // The talk list keeps only the signed-in user's read state: it changes when
        // the user read the room elsewhere (another device, another window).
        CListTalkBox::ITEM* entry = talkList.Find(m_strResult[0]);
        if (entry && !ownKey.isEmpty() && m_strResult[1] == ownKey && entry->read == 0)
            talkList.SetRead(entry, 1);
        return all ? 0 : 209;
    }
    if (op == u"REMOTE" || op == u"REMOTERESULT" || op == u"REMOTESTART") {
        SRemoteSupport remote;
        remote.myKey = Field(QStringLiteral("MYKEY"));
        remote.otherKey = Field(QStringLiteral("OTHERKEY"));
        remote.roomKey = Field(QStringLiteral("ROOMKEY"));
        if (op == u"REMOTESTART") {
            if (IRoomWindow* window = windows.Find(remote.roomKey))
                window->RemoteStart(remote);
            return 503;
        }
        remote.port = Field(QStringLiteral("PORT"));
        remote.ip = Field(QStringLiteral("IP"));
        if (op == u"REMOTERESULT") {
            remote.result = Field(QStringLiteral("RESULT"));
            if (IRoomWindow* window = windows.Find(remote.roomKey))
                window->RemoteResult(remote);
            return 502;
        }
        if (remote.ip.isEmpty()) {
            // The relay is the messenger server itself (without the web port).
            const QString host = m_pData->m_session.strHost;
            remote.ip = host.count(QLatin1Char(':')) == 1 ? host.section(QLatin1Char(':'), 0, 0) : host;
        }
        if (IRoomWindow* window = windows.FindOrCreate(remote.roomKey, 0, true))
            window->RemoteRequest(remote);
        return 501;
    }
    if (op == u"ROOMNAME") {
        const QString name = Field(QStringLiteral("NAME"));
        if (Field(QStringLiteral("RESULT")) == u"1") {
            if (CListTalkBox::ITEM* entry = talkList.Find(Field(QStringLiteral("ROOMKEY")))) {
                entry->ALIAS = name;
                entry->strAlias = name;
                talkList.Changed(entry);
            }
        }
        return 0;
    }
    return 0;
}

int CXmlWork::ParseRoomOut()
{
    CListTalkBox& talkList = m_pData->m_talkList;
    CRoomWindowRegistry& windows = m_pData->m_roomWindows;
    const QString roomKey = Field(QStringLiteral("ROOMKEY"));
    const QString userKey = Field(QStringLiteral("USERKEY"));
    m_strResult[0] = roomKey;
    m_strResult[1] = userKey;
    IRoomWindow* window = windows.Find(roomKey);
    const QString ownKey = m_pData->m_session.OwnKey();
    if (!userKey.isEmpty() && userKey == ownKey) {
        talkList.Remove(roomKey);
        if (window)
            window->CloseRoom();
    } else if (window) {
        (void)Field(QStringLiteral("TIME")); // the notice is stamped with our own clock
        const QString notice =
            DisplayName(m_pData->m_directory, userKey) + m_pData->Text(QStringLiteral("CHAT_ROOMOUT"));
        window->MemberLeft(userKey, notice, QDateTime::currentMSecsSinceEpoch());
    }
    return 206;
}

int CXmlWork::ParseRoomList()
{
    CListTalkBox& talkList = m_pData->m_talkList;
    CRoomWindowRegistry& windows = m_pData->m_roomWindows;
    const bool update = Field(QStringLiteral("MODE")) == u"UPDATE";
    if (IntoElem()) {
        while (FindElem()) {
            const QString tag = GetTagName();
            const QString roomKey = Field(QStringLiteral("ROOMKEY"));
            if (tag == u"LEAVED") {
                (void)Field(QStringLiteral("STATUSTIME"));
                IRoomWindow* window = windows.Find(roomKey);
                if (update) {
                    if (window) {
                        talkList.Remove(roomKey);
                        window->CloseRoom();
                    }
                } else {
                    talkList.ApplyLeaved(roomKey);
                }
                continue;
            }
            if (tag != u"ROOM")
                continue;
            if (update) {
                if (IRoomWindow* window = windows.Find(roomKey))
                    window->FetchMissing(ProtocolNumber(Field(QStringLiteral("MSGCOUNT"))));
                continue;
            }
            CListTalkBox::SRoomRow row;
            row.ROOMKEY = roomKey;
            row.USERS = Field(QStringLiteral("USERS"));
            row.LAST_MESSAGE_NUMBER = Field(QStringLiteral("LAST_MESSAGE_NUMBER"));
            row.LASTTIME = Field(QStringLiteral("LASTTIME"));
            row.MSG = Field(QStringLiteral("MSG"));
            row.IREAD = Field(QStringLiteral("IREAD"));
            row.LIVECHAT = Field(QStringLiteral("LIVECHAT"));
            row.GUESTCHAT = Field(QStringLiteral("GUESTCHAT"));
            row.STATUSTIME = Field(QStringLiteral("STATUSTIME"));
            row.NAME = Field(QStringLiteral("NAME"));
            row.USERKEY = Field(QStringLiteral("USERKEY"));
            row.UNREAD = Field(QStringLiteral("UNREAD"));
            row.ALIAS = Field(QStringLiteral("ALIAS"));
            bool fresh = false;
            CListTalkBox::ITEM* entry = talkList.ApplyRoom(row, &fresh);
            if (IRoomWindow* window = windows.Find(roomKey))
                IRoomWindow::Link(*entry, *window);
            if (fresh)
                DiagLog(QStringLiteral("insert: ") + entry->strTimeText);
        }
        OutOfElem();
    }
    if (update)
        return 0;
    talkList.Rebuild(m_pData->m_setting.m_bFirstTalkListSort);
    return 207;
}

int CXmlWork::ParseGetTalk()
{
    SHistoryPage page;
    page.roomKey = Field(QStringLiteral("ROOMKEY"));
    page.talkCount = ProtocolNumber(Field(QStringLiteral("TALKCOUNT")));
    page.ascending = Field(QStringLiteral("SORT")) == u"ASC";
    IRoomWindow* window = m_pData->m_roomWindows.Find(page.roomKey);
    if (!window)
        return 208;
    const CDirectory& directory = m_pData->m_directory;
    const QString ownKey = m_pData->m_session.OwnKey();
    if (Text() == u"NO TALK DATA") {
        page.noMoreData = true;
        window->ReceiveHistory(page);
        return 208;
    }
    const qint64 referenceTime = window->ReferenceTime();
    if (IntoElem()) {
        while (FindElem()) {
            const QString tag = GetTagName();
            SHistoryRow row;
            row.time = Field(QStringLiteral("TIME"));
            row.timeValue = ProtocolNumber64(row.time);
            row.number = Field(QStringLiteral("NUMBER"));
            row.numberValue = ProtocolNumber64(row.number);
            const auto thumbnail = [this] {
                const CMarkupPos at = SavePos();
                QString text;
                if (IntoElem() && FindElem(QStringLiteral("THUMBNAIL")))
                    text = Text();
                RestorePos(at);
                return text;
            };
            if (tag == u"ROOMIN" || tag == u"ROOMOUT") {
                const bool in = tag == u"ROOMIN";
                row.kind = in ? SHistoryRow::EKind::RoomIn : SHistoryRow::EKind::RoomOut;
                row.userKey = Field(QStringLiteral("USERKEY"));
                row.text = DisplayName(directory, row.userKey) +
                           m_pData->Text(in ? QStringLiteral("CHAT_ROOMIN") : QStringLiteral("CHAT_ROOMOUT"));
            } else if (tag == u"FILESEND") {
                row.kind = SHistoryRow::EKind::FileSend;
                row.fileName = Field(QStringLiteral("FILENAME"));
                row.fileSize = Field(QStringLiteral("SIZE"));
                row.fileKey = Field(QStringLiteral("FILEKEY"));
                row.userKey = Field(QStringLiteral("REVUSERKEY"));
                row.thumbnail = thumbnail();
            } else if (tag == u"FILEREV") {
                row.kind = SHistoryRow::EKind::FileRev;
                row.fileName = Field(QStringLiteral("FILENAME"));
                row.fileSize = Field(QStringLiteral("FILESIZE"));
                row.ip = Field(QStringLiteral("IP"));
                row.port = ProtocolNumber(Field(QStringLiteral("PORT")));
                row.fileKey = Field(QStringLiteral("FILEKEY"));
                row.userKey = Field(QStringLiteral("SENDUSERKEY"));
                row.thumbnail = thumbnail();
                if (row.timeValue == referenceTime)
                    continue; // already shown
            } else if (tag == u"TALK") {
                row.kind = SHistoryRow::EKind::Talk;
                row.userKey = Field(QStringLiteral("USERKEY"));
                if (!directory.FindUser(row.userKey))
                    continue; // a sender the directory does not know is not shown
                row.readed = Field(QStringLiteral("READED"));
                for (const QString& key :
                     Field(QStringLiteral("UNREADED")).split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
                    if (!ownKey.isEmpty() && key == ownKey)
                        row.unreadByMe = true;
                    else
                        row.unreadBy << key;
                }
                const SChatFont font = SChatFont::Parse(Field(QStringLiteral("FONT")));
                row.fontFace = font.face;
                row.fontSize = font.size;
                row.fontColour = font.colour;
                row.text = Text();
            } else {
                continue;
            }
            page.rows.append(row);
        }
        OutOfElem();
    }
    window->ReceiveHistory(page);
    return 208;
}

} // namespace COM_TXT
