// The handler of category CHAT: rooms made and joined, messages, read receipts,
// typing, members leaving, the talk list, history pages, remote support and room
// names.
#include "CXmlWork.h"

#include "ProtocolNumbers.h"

namespace COM_TXT {

// Steps into the category element and takes the tag of its first child as the operation. Each
// known operation becomes a job plus a payload built from that child's values. A category with no
// child, or an operation not listed below, returns a default-constructed SParsedMessage.
SParsedMessage CXmlWork::ParseChat()
{
    if (!IntoElem() || !FindElem())
        return {};
    const QString op = GetTagName();
    // Reads from whichever element is current when it is called, so a call made after
    // IntoElem/FindElem reads a member row rather than the operation element.
    const auto field = [this](const char* name) { return Field(QString::fromLatin1(name)); };

    if (op == u"ROOMCREATE")
        return {EJob::RoomCreate, {}, SRoomCreated{field("ROOMKEY"), field("TYPE"), field("RESULT")}};
    if (op == u"ROOMINVITE")
        return {EJob::RoomInvite, {}, SRoomInvited{field("ROOMKEY"), field("WHOS")}};
    if (op == u"ROOMONE") {
        SRoomMembers room;
        room.ROOMKEY = field("ROOMKEY");
        // Either flag equal to exactly "1" marks the room as a guest chat; "0", any other text or
        // an absent value leaves it false.
        room.liveGuest = field("GUESTCHAT") == u"1" || field("LIVECHAT") == u"1";
        room.TYPE = field("TYPE");
        // Every child element becomes a member, whatever its tag. OutOfElem runs only when
        // IntoElem succeeded, so the cursor returns to the ROOMONE level only in that case.
        if (IntoElem()) {
            while (FindElem())
                room.members.append({field("WHO"), field("NAME"), field("USERTYPE")});
            OutOfElem();
        }
        return {EJob::RoomOne, {}, std::move(room)};
    }
    if (op == u"MSG") {
        // NUMBER stays the server's text: it is echoed back in MSGRESULT as it came.
        SChatMessage message{field("ROOMKEY"), field("USERKEY"), field("READ"),
                             Text(),           field("NUMBER"),  field("TIME"),
                             field("FONT"),    field("FORMAT"),  field("FONTSIZE")};
        return {EJob::Msg, {}, std::move(message)};
    }
    if (op == u"TYPING")
        return {EJob::Typing,
                {},
                STypingNotice{field("ROOMKEY"), field("USERKEY"), field("STATUS"), field("USERNAME")}};
    if (op == u"ROOMOUT")
        return {EJob::RoomOut, {}, SRoomLeft{field("ROOMKEY"), field("USERKEY"), field("TIME")}};
    if (op == u"ROOMLIST") {
        SRoomList list = ParseRoomList();
        // An UPDATE-mode list is still parsed in full but carries EJob::None, so it is never
        // reported as a RoomList job.
        const EJob job = list.update ? EJob::None : EJob::RoomList;
        return {job, {}, std::move(list)};
    }
    if (op == u"GETTALK")
        return {EJob::GetTalk, {}, ParseGetTalk()};
    if (op == u"MSGREAD" || op == u"ALLREAD") {
        const bool all = op == u"ALLREAD";
        // ALLREAD fills only the timestamp and leaves the message number empty; MSGREAD does the
        // reverse. Only MSGREAD gets a job of its own, since ALLREAD maps to EJob::None.
        SReadMark mark{all, field("ROOMKEY"), field("USERKEY"), all ? QString() : field("MESSAGE_NUMBER"),
                       all ? field("TIMESTAMP") : QString()};
        return {all ? EJob::None : EJob::MsgRead, {}, std::move(mark)};
    }
    // All three operations share the three keys. REMOTESTART returns before PORT and IP are read,
    // REMOTERESULT adds RESULT, and plain REMOTE becomes RemoteRequest.
    if (op == u"REMOTE" || op == u"REMOTERESULT" || op == u"REMOTESTART") {
        SRemoteSupport remote;
        remote.myKey = field("MYKEY");
        remote.otherKey = field("OTHERKEY");
        remote.roomKey = field("ROOMKEY");
        if (op == u"REMOTESTART")
            return {EJob::RemoteStart, {}, std::move(remote)};
        remote.port = field("PORT");
        remote.ip = field("IP");
        if (op == u"REMOTERESULT") {
            remote.result = field("RESULT");
            return {EJob::RemoteResult, {}, std::move(remote)};
        }
        return {EJob::RemoteRequest, {}, std::move(remote)};
    }
    // A rename result is parsed but carries EJob::None.
    if (op == u"ROOMNAME")
        return {EJob::None, {}, SRoomRenamed{field("RESULT"), field("ROOMKEY"), field("NAME")}};
    return {};
}

// Reads MODE from the ROOMLIST element, then walks its children. LEAVED children keep only the key
// and status time, and are flagged as left. ROOM children take every listed value. Children with
// other tags add no row. A list without children returns no rows, but its update flag is still
// set.
SRoomList CXmlWork::ParseRoomList()
{
    const auto field = [this](const char* name) { return Field(QString::fromLatin1(name)); };
    SRoomList list;
    list.update = field("MODE") == u"UPDATE";
    if (!IntoElem())
        return list;
    while (FindElem()) {
        const QString tag = GetTagName();
        SRoomRow row;
        row.ROOMKEY = field("ROOMKEY");
        if (tag == u"LEAVED") {
            row.leaved = true;
            row.STATUSTIME = field("STATUSTIME");
        } else if (tag == u"ROOM") {
            row.USERS = field("USERS");
            row.LAST_MESSAGE_NUMBER = field("LAST_MESSAGE_NUMBER");
            row.LASTTIME = field("LASTTIME");
            row.MSG = field("MSG");
            row.IREAD = field("IREAD");
            row.LIVECHAT = field("LIVECHAT");
            row.GUESTCHAT = field("GUESTCHAT");
            row.STATUSTIME = field("STATUSTIME");
            row.NAME = field("NAME");
            row.USERKEY = field("USERKEY");
            row.UNREAD = field("UNREAD");
            row.ALIAS = field("ALIAS");
            row.MSGCOUNT = field("MSGCOUNT");
        } else {
            // Skips the append, so the partly filled row is dropped.
            continue;
        }
        list.rows.append(std::move(row));
    }
    // Brings the cursor back to the ROOMLIST level once every child has been read.
    OutOfElem();
    return list;
}

// If the element's text is exactly "NO TALK DATA", the function returns at once with noTalkData
// set and no rows. Otherwise each child becomes a row according to its tag, and children with
// unknown tags are dropped.
STalkPage CXmlWork::ParseGetTalk()
{
    const auto field = [this](const char* name) { return Field(QString::fromLatin1(name)); };
    STalkPage page;
    page.ROOMKEY = field("ROOMKEY");
    page.TALKCOUNT = ProtocolNumber(field("TALKCOUNT"));
    page.ascending = field("SORT") == u"ASC";
    if (Text() == u"NO TALK DATA") {
        page.noTalkData = true;
        return page;
    }
    if (!IntoElem())
        return page;
    while (FindElem()) {
        const QString tag = GetTagName();
        STalkRow row;
        row.TIME = field("TIME");
        row.NUMBER = field("NUMBER");
        // Saves the cursor, looks for a THUMBNAIL child inside the current row, then restores the
        // cursor. Without the restore, the next FindElem of the loop would continue inside the row
        // instead of moving to its next sibling. The result is empty when no THUMBNAIL is found.
        const auto thumbnail = [this] {
            const CMarkupPos at = SavePos();
            QString text;
            if (IntoElem() && FindElem(QStringLiteral("THUMBNAIL")))
                text = Text();
            RestorePos(at);
            return text;
        };
        if (tag == u"ROOMIN" || tag == u"ROOMOUT") {
            row.kind = tag == u"ROOMIN" ? STalkRow::EKind::RoomIn : STalkRow::EKind::RoomOut;
            row.userKey = field("USERKEY");
        } else if (tag == u"FILESEND") {
            row.kind = STalkRow::EKind::FileSend;
            row.FILENAME = field("FILENAME");
            row.fileSize = field("SIZE");
            row.FILEKEY = field("FILEKEY");
            // For FILESEND the row's user is the receiving key; for FILEREV it is the sending key.
            // Both go into the same userKey field.
            row.userKey = field("REVUSERKEY");
            row.THUMBNAIL = thumbnail();
        } else if (tag == u"FILEREV") {
            row.kind = STalkRow::EKind::FileRev;
            row.FILENAME = field("FILENAME");
            row.fileSize = field("FILESIZE");
            row.IP = field("IP");
            row.PORT = ProtocolNumber(field("PORT"));
            row.FILEKEY = field("FILEKEY");
            row.userKey = field("SENDUSERKEY");
            row.THUMBNAIL = thumbnail();
        } else if (tag == u"TALK") {
            row.kind = STalkRow::EKind::Talk;
            row.userKey = field("USERKEY");
            row.READED = field("READED");
            // Splitting drops empty pieces, so "A|B||" gives ["A","B"] and an empty value gives an
            // empty list.
            row.unreaded = field("UNREADED").split(QLatin1Char('|'), Qt::SkipEmptyParts);
            row.FONT = field("FONT");
            // The TALK element's own text is the message body.
            row.text = Text();
        } else {
            continue;
        }
        page.rows.append(std::move(row));
    }
    OutOfElem();
    return page;
}

} // namespace COM_TXT
