/*
 * Turns a parsed message's record into short "NAME=value" texts that test tables compare.
 * RecordFields visits the record variant and calls the Of overload for the held type. Most
 * overloads chain fields in a fixed order through CFields, which drops empty values, so a zero,
 * false or empty field leaves no text. Records with repeated parts write one free-form text per
 * part instead, and the texts' order follows the Add calls.
 */
#pragma once

// A received message's record as "NAME=value" texts (empty fields left out), so that
// tables of messages can say what each one carried in one column.
#include "protocol/SParsedMessage.h"

#include <QStringList>

namespace RecordText {

// Chainable builder: each Add returns the builder itself, and Take hands back the texts gathered
// so far in call order.
class CFields
{
public:
    // Every other overload ends here, so this is the one place an empty value is skipped; a
    // non-empty value becomes name=value.
    CFields& Add(const char* name, const QString& value)
    {
        if (!value.isEmpty())
            m_fields << QString::fromLatin1(name) + u'=' + value;
        return *this;
    }
    // Zero counts as absent: Add("rows", 0) adds nothing, while Add("rows", 3) adds "rows=3".
    CFields& Add(const char* name, int value)
    {
        return Add(name, value ? QString::number(value) : QString());
    }
    // True is written as 1 and false is left out, so a flag only shows when set.
    CFields& Add(const char* name, bool value) { return Add(name, value ? QStringLiteral("1") : QString()); }
    // Values are joined with commas, so {"K1","K2"} under "userKeys" gives "userKeys=K1,K2"; an
    // empty list joins to an empty string and is skipped.
    CFields& Add(const char* name, const QStringList& values) { return Add(name, values.join(u',')); }
    // Moves the list out instead of copying it, so Take is the last call on a builder.
    QStringList Take() { return std::move(m_fields); }

private:
    QStringList m_fields;
};

using namespace COM_TXT;

// A message whose record holds nothing gives an empty list.
inline QStringList Of(const std::monostate&)
{
    return {};
}
inline QStringList Of(const SLoginResult& r)
{
    return CFields().Add("RESULT", r.RESULT).Add("USERKEY", r.USERKEY).Add("USERNAME", r.USERNAME).Take();
}
inline QStringList Of(const SDeviceQuestion& r)
{
    return CFields().Add("fields", r.fields).Take();
}
// STATUS and count come from the nested presence, so they appear flat beside RESULT.
inline QStringList Of(const SReloginResult& r)
{
    return CFields()
        .Add("RESULT", r.RESULT)
        .Add("STATUS", r.presence.STATUS)
        .Add("count", r.presence.count)
        .Take();
}
// Rows are reduced to their number: a part with CUR 1, TOTAL 2 and three rows gives CUR=1,
// TOTAL=2, rows=3.
inline QStringList Of(const SUserListPart& r)
{
    return CFields().Add("CUR", r.CUR).Add("TOTAL", r.TOTAL).Add("rows", int(r.rows.size())).Take();
}
inline QStringList Of(const SPresenceChange& r)
{
    return CFields().Add("USERKEY", r.USERKEY).Add("state", r.state).Add("LOGINTYPE", r.LOGINTYPE).Take();
}
inline QStringList Of(const SPasswordResult& r)
{
    return CFields().Add("RESULT", r.RESULT).Take();
}
inline QStringList Of(const SWebLoginKey& r)
{
    return CFields()
        .Add("KEY", r.KEY)
        .Add("KIND", r.KIND)
        .Add("PARAMETER", r.PARAMETER)
        .Add("PARAMETER2", r.PARAMETER2)
        .Take();
}
// The record's contents are not read; the fixed text "close" alone marks its kind.
inline QStringList Of(const SCloseOrder&)
{
    return {QStringLiteral("close")};
}
inline QStringList Of(const SNicknameChange& r)
{
    return CFields().Add("USERKEY", r.USERKEY).Add("NAME", r.NAME).Take();
}
inline QStringList Of(const SFolderCreated& r)
{
    return CFields().Add("NAME", r.NAME).Add("FOLDERKEY", r.FOLDERKEY).Add("PFOLDERKEY", r.PFOLDERKEY).Take();
}
inline QStringList Of(const SFolderUsersAdded& r)
{
    return CFields().Add("RESULT", r.RESULT).Add("FOLDERKEY", r.FOLDERKEY).Add("userKeys", r.userKeys).Take();
}
inline QStringList Of(const SPushAlwaysResult& r)
{
    return CFields().Add("RESULT", r.RESULT).Add("ENABLE", r.ENABLE).Take();
}
inline QStringList Of(const SStatusList& r)
{
    return CFields().Add("STATUS", r.STATUS).Add("count", r.count).Take();
}
// One text per change, in the order of the changes list, starting with user or group by the
// change's flag, then MODE and KEY separated by spaces; no changes gives an empty list.
inline QStringList Of(const SCompanyChanges& r)
{
    QStringList out;
    for (const SCompanyChange& c : r.changes)
        out << (c.user ? QStringLiteral("user ") : QStringLiteral("group ")) + c.MODE + u' ' + c.KEY;
    return out;
}
inline QStringList Of(const SMemoRecord& r)
{
    CFields fields;
    fields.Add("USERKEY", r.USERKEY)
        .Add("SENDTIME", r.SENDTIME)
        .Add("INDEX", r.INDEX)
        .Add("MEMO", r.MEMO)
        .Add("TYPE", r.TYPE)
        .Add("CHECK", r.CHECK)
        .Add("TODO", r.TODO)
        .Add("new", r.isNew);
    // Each attachment adds its own FILE text of FILEKEY/SIZE/name after new and before CC; it
    // never drops out, since the slashes keep it non-empty.
    for (const SMemoAttachment& file : r.attachments)
        fields.Add("FILE", file.FILEKEY + u'/' + file.SIZE + u'/' + file.name);
    return fields.Add("CC", r.ccKeys).Take();
}
inline QStringList Of(const SDocNotices& r)
{
    QStringList out;
    // Unlike CFields, this always writes all five parts and keeps their positions: a notice with
    // only KIND set still ends in four bars.
    for (const SDocNotice& d : r.notices)
        out << QStringLiteral("DOC %1|%2|%3|%4|%5").arg(d.KIND).arg(d.NEW, d.SENDER, d.URL, d.title);
    return out;
}
inline QStringList Of(const SSipSignal& r)
{
    return CFields()
        .Add("op", r.operation)
        .Add("FROM_USERKEY", r.FROM_USERKEY)
        .Add("TO_USERKEY", r.TO_USERKEY)
        .Add("SIPKEY", r.SIPKEY)
        .Add("VIDEO", r.VIDEO)
        .Add("RESULT", r.RESULT)
        .Take();
}
inline QStringList Of(const SRoomCreated& r)
{
    return CFields().Add("ROOMKEY", r.ROOMKEY).Add("TYPE", r.TYPE).Add("RESULT", r.RESULT).Take();
}
inline QStringList Of(const SRoomInvited& r)
{
    return CFields().Add("ROOMKEY", r.ROOMKEY).Add("WHOS", r.WHOS).Take();
}
// The room's own fields come first through CFields, then one text per member with
// WHO/NAME/USERTYPE, shown even when those parts are empty.
inline QStringList Of(const SRoomMembers& r)
{
    CFields fields;
    fields.Add("ROOMKEY", r.ROOMKEY).Add("TYPE", r.TYPE).Add("liveGuest", r.liveGuest);
    QStringList out = fields.Take();
    for (const SRoomMember& m : r.members)
        out << QStringLiteral("member ") + m.WHO + u'/' + m.NAME + u'/' + m.USERTYPE;
    return out;
}
inline QStringList Of(const SChatMessage& r)
{
    return CFields()
        .Add("ROOMKEY", r.ROOMKEY)
        .Add("USERKEY", r.USERKEY)
        .Add("READ", r.READ)
        .Add("text", r.text)
        .Add("NUMBER", r.NUMBER)
        .Add("TIME", r.TIME)
        .Add("FONT", r.FONT)
        .Add("FORMAT", r.FORMAT)
        .Add("FONTSIZE", r.FONTSIZE)
        .Take();
}
inline QStringList Of(const STypingNotice& r)
{
    return CFields()
        .Add("ROOMKEY", r.ROOMKEY)
        .Add("USERKEY", r.USERKEY)
        .Add("STATUS", r.STATUS)
        .Add("USERNAME", r.USERNAME)
        .Take();
}
inline QStringList Of(const SRoomLeft& r)
{
    return CFields().Add("ROOMKEY", r.ROOMKEY).Add("USERKEY", r.USERKEY).Add("TIME", r.TIME).Take();
}
// After the update field, each row shows as "leaved KEY" or "room KEY" depending on its leaved
// flag.
inline QStringList Of(const SRoomList& r)
{
    QStringList out = CFields().Add("update", r.update).Take();
    for (const SRoomRow& row : r.rows)
        out << (row.leaved ? QStringLiteral("leaved ") : QStringLiteral("room ")) + row.ROOMKEY;
    return out;
}
inline QStringList Of(const STalkPage& r)
{
    return CFields()
        .Add("ROOMKEY", r.ROOMKEY)
        .Add("TALKCOUNT", r.TALKCOUNT)
        .Add("ascending", r.ascending)
        .Add("noTalkData", r.noTalkData)
        .Add("rows", int(r.rows.size()))
        .Take();
}
inline QStringList Of(const SReadMark& r)
{
    return CFields()
        .Add("all", r.all)
        .Add("ROOMKEY", r.ROOMKEY)
        .Add("USERKEY", r.USERKEY)
        .Add("MESSAGE_NUMBER", r.MESSAGE_NUMBER)
        .Add("TIMESTAMP", r.TIMESTAMP)
        .Take();
}
inline QStringList Of(const SRemoteSupport& r)
{
    return CFields()
        .Add("myKey", r.myKey)
        .Add("otherKey", r.otherKey)
        .Add("roomKey", r.roomKey)
        .Add("port", r.port)
        .Add("ip", r.ip)
        .Add("result", r.result)
        .Take();
}
inline QStringList Of(const SRoomRenamed& r)
{
    return CFields().Add("RESULT", r.RESULT).Add("ROOMKEY", r.ROOMKEY).Add("NAME", r.NAME).Take();
}

inline QStringList Of(const SFileItem& r)
{
    return CFields()
        .Add("received", r.received)
        .Add("NAME", r.NAME)
        .Add("SIZE", r.SIZE)
        .Add("FILEKEY", r.FILEKEY)
        .Add("SENDER", r.SENDER)
        .Add("RECVER", r.RECVER)
        .Add("ROOMKEY", r.ROOMKEY)
        .Add("PATH", r.PATH)
        .Add("IP", r.IP)
        .Add("PORT", r.PORT)
        .Add("TIME", r.TIME)
        .Add("NUMBER", r.NUMBER)
        .Add("THUMBNAIL", r.THUMBNAIL)
        .Take();
}
inline QStringList Of(const SFileWant& r)
{
    return CFields()
        .Add("FILEKEY", r.FILEKEY)
        .Add("NUMBER", r.NUMBER)
        .Add("ROOMKEY", r.ROOMKEY)
        .Add("RESULT", r.RESULT)
        .Take();
}

inline QStringList Of(const SGuestAdded& r)
{
    return CFields().Add("KEY", r.KEY).Take();
}
// All guests go into one comma-joined entry: guests A with key k1 and B with key k2 give
// "guests=A/k1,B/k2"; no guests gives nothing.
inline QStringList Of(const SGuestList& r)
{
    QStringList guests;
    for (const SGuestEntry& g : r.guests)
        guests << g.NAME + u'/' + g.KEY;
    return CFields().Add("guests", guests).Take();
}
inline QStringList Of(const SGuestRoomTaken& r)
{
    return CFields()
        .Add("ROOMKEY", r.ROOMKEY)
        .Add("GUESTKEY", r.GUESTKEY)
        .Add("GUESTNAME", r.GUESTNAME)
        .Add("RESULT", r.RESULT)
        .Take();
}
inline QStringList Of(const SGuestRoomOpened& r)
{
    return CFields().Add("ROOMKEY", r.ROOMKEY).Add("USERKEY", r.USERKEY).Add("USERNAME", r.USERNAME).Take();
}

} // namespace RecordText

// std::visit calls the Of overload for whichever alternative the record holds; every alternative
// needs an overload above, or this does not compile.
inline QStringList RecordFields(const COM_TXT::SParsedMessage& message)
{
    return std::visit([](const auto& record) { return RecordText::Of(record); }, message.record);
}
