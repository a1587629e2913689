#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The records of category CHAT.
namespace COM_TXT {

// CHAT/ROOMCREATE: the room the user asked for (new, or the one these people share).
struct SRoomCreated
{
    QString ROOMKEY;
    QString TYPE;
    QString RESULT; // "1" made (or found); anything else refused
};

// CHAT/ROOMINVITE.
struct SRoomInvited
{
    QString ROOMKEY;
    QString WHOS;
};

// One member of a room as CHAT/ROOMONE lists it.
struct SRoomMember
{
    QString WHO;
    QString NAME;
    QString USERTYPE; // "GUEST" or "LIVE" for a visitor, else a colleague

    bool IsVisitor() const { return USERTYPE == u"GUEST" || USERTYPE == u"LIVE"; }
    bool operator==(const SRoomMember&) const = default;
};

// CHAT/ROOMONE: a room's members.
struct SRoomMembers
{
    QString ROOMKEY;
    QString TYPE;
    bool liveGuest = false; // GUESTCHAT or LIVECHAT is "1"
    QList<SRoomMember> members;
};

// CHAT/MSG: one message.
struct SChatMessage
{
    QString ROOMKEY;
    QString USERKEY; // the sender
    QString READ;    // the members who are still to read it, "|"-separated
    QString text;
    QString NUMBER; // echoed back as it came (MSGRESULT)
    QString TIME;   // milliseconds since 1970, decimal
    QString FONT;   // "face|size|RGB(r,g,b)"
    QString FORMAT;
    QString FONTSIZE;
};

// CHAT/TYPING.
struct STypingNotice
{
    QString ROOMKEY;
    QString USERKEY;
    QString STATUS; // "1" typing, else stopped
    QString USERNAME;
};

// CHAT/ROOMOUT: a member left a room.
struct SRoomLeft
{
    QString ROOMKEY;
    QString USERKEY;
    QString TIME;
};

// One row of CHAT/ROOMLIST: a ROOM, or a LEAVED room.
struct SRoomRow
{
    bool leaved = false;
    QString ROOMKEY, USERS, LAST_MESSAGE_NUMBER, LASTTIME, MSG, IREAD, LIVECHAT, GUESTCHAT, STATUSTIME, NAME,
        USERKEY, UNREAD, ALIAS, MSGCOUNT;
};

// CHAT/ROOMLIST: the rooms of the user (MODE UPDATE: only what open rooms missed).
struct SRoomList
{
    bool update = false;
    QList<SRoomRow> rows;
};

// One row of a history page (CHAT/GETTALK).
struct STalkRow
{
    enum class EKind
    {
        RoomIn,   // ROOMIN: a member came in
        RoomOut,  // ROOMOUT: a member left
        FileSend, // FILESEND: a file the signed-in user sent
        FileRev,  // FILEREV: a file received
        Talk,     // TALK: a message
    };
    EKind kind = EKind::Talk;
    QString userKey; // USERKEY, REVUSERKEY (FILESEND) or SENDUSERKEY (FILEREV)
    QString TIME;
    QString NUMBER;
    QString text;
    // TALK rows.
    QString READED;
    QStringList unreaded; // UNREADED's "|"-separated keys
    QString FONT;
    // File rows.
    QString FILENAME;
    QString fileSize; // SIZE (FILESEND) or FILESIZE (FILEREV)
    QString FILEKEY;
    QString IP;
    int PORT = 0;
    QString THUMBNAIL;
};

// CHAT/GETTALK: a page of a room's history.
struct STalkPage
{
    QString ROOMKEY;
    int TALKCOUNT = 0;
    bool ascending = true; // SORT ASC: rows go to the end; else to the top
    bool noTalkData = false;
    QList<STalkRow> rows;
};

// CHAT/MSGREAD and CHAT/ALLREAD: a member read one message, or everything.
struct SReadMark
{
    bool all = false;
    QString ROOMKEY;
    QString USERKEY;
    QString MESSAGE_NUMBER;
    QString TIMESTAMP;
};

// CHAT/REMOTE, REMOTERESULT, REMOTESTART: a remote-support request, answer or start.
struct SRemoteSupport
{
    QString myKey;
    QString otherKey;
    QString roomKey;
    QString port;
    QString ip;
    QString result;
};

// CHAT/ROOMNAME: the answer to a rename.
struct SRoomRenamed
{
    QString RESULT;
    QString ROOMKEY;
    QString NAME;
};

} // namespace COM_TXT
