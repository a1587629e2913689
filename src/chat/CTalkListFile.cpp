/*
 * Turns the talk list into bytes and back, and moves those bytes to and from disk. Save runs
 * Collect and then Serialize, and writes the file atomically. Load reads the file within a size
 * limit and runs Parse. A damaged file or one of another version is renamed aside, and the status
 * time is cleared. A file for another login loads nothing. Otherwise the records are rebuilt into
 * the list. CReader keeps one sticky failure flag, so Parse can read a whole block of fields and
 * check Ok once afterwards.
 */
#include "CTalkListFile.h"

#include "CListTalkBox.h"
#include "IRoomWindow.h"
#include "protocol/ProtocolNumbers.h"
#include "resources/CPrivateFiles.h"
#include "resources/DiagLog.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace {

// Reads little-endian values from a byte array. After the first short read or bad marker, every
// later read returns 0 or an empty string.
class CReader
{
public:
    explicit CReader(const QByteArray& bytes) : m_p(bytes.constData()), m_n(bytes.size()) {}

    bool Ok() const { return m_bOk; }
    qsizetype Left() const { return m_n - m_at; }

    quint8 U8()
    {
        if (!Need(1))
            return 0;
        return quint8(m_p[m_at++]);
    }
    quint16 U16()
    {
        if (!Need(2))
            return 0;
        const quint16 v = qFromLittleEndian<quint16>(m_p + m_at);
        m_at += 2;
        return v;
    }
    quint32 U32()
    {
        if (!Need(4))
            return 0;
        const quint32 v = qFromLittleEndian<quint32>(m_p + m_at);
        m_at += 4;
        return v;
    }
    qint32 I32() { return qint32(U32()); }

    QString String()
    {
        // Each string must begin with the byte 0xFF and the 16-bit 0xFFFE. Otherwise the reader
        // fails.
        if (U8() != 0xFF || U16() != 0xFFFE)
            return Fail();
        quint64 length = U8();
        // The length escapes step by step: a byte 0xFF means 16 bits follow, and a 16-bit 0xFFFF
        // means 32 bits follow.
        if (length == 0xFF) {
            length = U16();
            if (length == 0xFFFF)
                length = U32();
            else if (length == 0xFFFE)
                return Fail(); // the marker of a string, not a length
        }
        // Bounded by what is left, so no length can make us allocate or read beyond the file.
        if (!m_bOk || length > quint64(Left()) / 2)
            return Fail();
        // Each unit takes two bytes, so a length of 10 needs 20 bytes left. The check above has
        // already ensured that.
        QString text(qsizetype(length), Qt::Uninitialized);
        for (qsizetype i = 0; i < qsizetype(length); ++i)
            text[i] = QChar(qFromLittleEndian<quint16>(m_p + m_at + 2 * i));
        m_at += qsizetype(length) * 2;
        return text;
    }

private:
    bool Need(qsizetype bytes)
    {
        // Once the flag is down it stays down, so nothing reads again after a failure.
        if (m_bOk && Left() >= bytes)
            return true;
        m_bOk = false;
        return false;
    }
    QString Fail()
    {
        m_bOk = false;
        return {};
    }

    const char* m_p;
    qsizetype m_n;
    qsizetype m_at = 0;
    bool m_bOk = true;
};

void PutI32(QByteArray& out, qint32 value)
{
    char bytes[4];
    qToLittleEndian<qint32>(value, bytes);
    out.append(bytes, 4);
}

void PutU16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian<quint16>(value, bytes);
    out.append(bytes, 2);
}

// Example: 300 units are written as FF FE FF FF 2C 01 and then 600 bytes. Five units are written
// as FF FE FF 05 and then 10 bytes.
void PutString(QByteArray& out, const QString& text)
{
    out.append(char(0xFF));
    PutU16(out, 0xFFFE);
    const qsizetype length = text.size();
    // The thresholds match CReader::String, so a length of exactly 0xFF or 0xFFFE moves to the
    // wider form and never collides with an escape value.
    if (length < 0xFF) {
        out.append(char(length));
    } else if (length < 0xFFFE) {
        out.append(char(0xFF));
        PutU16(out, quint16(length));
    } else {
        out.append(char(0xFF));
        PutU16(out, 0xFFFF);
        PutI32(out, qint32(length));
    }
    for (const QChar c : text)
        PutU16(out, c.unicode());
}

// The smallest room record: 13 empty strings of four bytes and the count.
constexpr qsizetype kMinRecordBytes = 13 * 4 + 4;

} // namespace

CTalkListFile::EParse CTalkListFile::Parse(const QByteArray& bytes, SContents& out)
{
    // The result is reset first, so on any early return out holds only what was read up to that
    // point. For WrongVersion that is the version found in the file.
    out = SContents();
    if (bytes.isEmpty())
        return EParse::Empty;
    CReader in(bytes);
    out.version = in.I32();
    if (!in.Ok())
        return EParse::Corrupt;
    if (out.version != kVersion)
        return EParse::WrongVersion;
    out.domain = in.String();
    out.userId = in.String();
    out.statusTime = in.String();
    const qint32 count = in.I32();
    // Every record takes at least kMinRecordBytes (56), so with 560 bytes left a count above 10
    // cannot be true. Rejecting it here keeps reserve from allocating for a made-up count.
    if (!in.Ok() || count < 0 || count > in.Left() / kMinRecordBytes)
        return EParse::Corrupt;
    out.rooms.reserve(count);
    // The field order must match Serialize and Collect exactly. Adding a field needs both lists
    // changed and kVersion raised.
    for (qint32 i = 0; i < count && in.Ok(); ++i) {
        SRecord r;
        for (QString* field :
             {&r.GUESTCHAT, &r.LIVECHAT, &r.STATUSTIME, &r.IREAD, &r.LAST_MESSAGE_NUMBER, &r.LASTTIME, &r.MSG,
              &r.ROOMKEY, &r.ALIAS, &r.TYPE, &r.members, &r.USERKEY, &r.NAME})
            *field = in.String();
        r.unreadCount = in.I32();
        out.rooms.append(r);
    }
    return in.Ok() ? EParse::Ok : EParse::Corrupt;
}

QByteArray CTalkListFile::Serialize(const SContents& contents)
{
    QByteArray out;
    PutI32(out, contents.version);
    PutString(out, contents.domain);
    PutString(out, contents.userId);
    PutString(out, contents.statusTime);
    // The record count is written before the records, as Parse expects.
    PutI32(out, qint32(contents.rooms.size()));
    for (const SRecord& r : contents.rooms) {
        for (const QString* field :
             {&r.GUESTCHAT, &r.LIVECHAT, &r.STATUSTIME, &r.IREAD, &r.LAST_MESSAGE_NUMBER, &r.LASTTIME, &r.MSG,
              &r.ROOMKEY, &r.ALIAS, &r.TYPE, &r.members, &r.USERKEY, &r.NAME})
            PutString(out, *field);
        PutI32(out, r.unreadCount);
    }
    return out;
}

CTalkListFile::SContents CTalkListFile::Collect(const CListTalkBox& list, const QString& domain,
                                                const QString& userId)
{
    SContents contents;
    contents.version = kVersion;
    contents.domain = domain;
    contents.userId = userId;
    contents.statusTime = list.StatusTime();
    contents.rooms.reserve(list.Count());
    for (int i = 0; i < list.Count(); ++i) {
        const CListTalkBox::ITEM* item = list.At(i);
        SRecord r;
        const IRoomWindow* window = item->pWindow;
        // An open window has moved the display fields on since the server's list.
        r.GUESTCHAT = window ? QString::number(item->liveGuest) : item->GUESTCHAT;
        r.LIVECHAT = window ? QString::number(item->liveGuest) : item->LIVECHAT;
        r.STATUSTIME = item->STATUSTIME;
        r.IREAD = QString::number(item->read);
        r.LAST_MESSAGE_NUMBER = item->LAST_MESSAGE_NUMBER;
        r.LASTTIME = item->LASTTIME;
        r.MSG = item->MSG;
        r.ROOMKEY = item->ROOMKEY;
        r.ALIAS = item->ALIAS;
        r.TYPE = item->TYPE;
        r.members = (window ? window->MemberKeys() : item->memberKeys).join(QLatin1Char(','));
        r.USERKEY = item->USERKEY;
        r.NAME = item->NAME;
        r.unreadCount = item->unreadCount;
        contents.rooms.append(r);
    }
    return contents;
}

bool CTalkListFile::Save(const QString& path, const CListTalkBox& list, const QString& domain,
                         const QString& userId)
{
    // An empty list writes nothing and returns false, so an existing file stays as it is.
    if (list.Count() == 0)
        return false;
    QString error;
    if (!CPrivateFiles::WriteFileAtomic(path, Serialize(Collect(list, domain, userId)), &error)) {
        DiagLog(QStringLiteral("talk list not saved: %1").arg(error));
        return false;
    }
    return true;
}

CTalkListFile::ELoad CTalkListFile::Load(const QString& path, CListTalkBox& list, const QString& domain,
                                         const QString& userId)
{
    QByteArray bytes;
    if (!QFileInfo::exists(path))
        return ELoad::Missing;
    // If the read fails and the file is within the limit, it counts as missing and is left
    // untouched. If it is over the limit, a single zero byte is fed to Parse, which fails on the
    // version and takes the damaged-file path.
    if (!CPrivateFiles::ReadFileLimited(path, kMaxFileBytes, bytes)) {
        // Too large to be ours is as good as damaged; unreadable is left alone.
        if (QFileInfo(path).size() <= kMaxFileBytes)
            return ELoad::Missing;
        bytes = QByteArray(1, '\0');
    }
    SContents contents;
    const EParse parsed = Parse(bytes, contents);
    if (parsed == EParse::Empty)
        return ELoad::Missing;
    if (parsed != EParse::Ok) {
        // A damaged file is treated like one of another version: not read, and the
        // server asked for the whole list. It is put aside rather than deleted, so
        // that what it held can still be looked at.
        const QString badPath = path + QStringLiteral(".bad");
        // Any earlier .bad file is removed first so the rename can take its name.
        QFile::remove(badPath);
        if (QFile::rename(path, badPath))
            DiagLog(QStringLiteral("talk list file of version %1 not read; kept as %2")
                        .arg(contents.version)
                        .arg(badPath));
        else
            DiagLog(QStringLiteral("talk list file of version %1 not read and could not be kept aside")
                        .arg(contents.version));
        list.SetStatusTime(QString());
        return ELoad::Discarded;
    }
    if (contents.domain != domain || contents.userId != userId) {
        // Another login's rooms are not ours, and neither is its status time: with it
        // the server would leave out every room that did not change since then.
        list.SetStatusTime(QString());
        return ELoad::OtherUser;
    }
    list.SetStatusTime(contents.statusTime);
    for (const SRecord& r : contents.rooms) {
        // A record without a room key is skipped. An empty last time is loaded as "1".
        if (r.ROOMKEY.isEmpty())
            continue;
        auto item = std::make_unique<CListTalkBox::ITEM>();
        item->GUESTCHAT = r.GUESTCHAT;
        item->LIVECHAT = r.LIVECHAT;
        item->STATUSTIME = r.STATUSTIME;
        item->IREAD = r.IREAD;
        item->LAST_MESSAGE_NUMBER = r.LAST_MESSAGE_NUMBER;
        item->SetLastTime(r.LASTTIME.isEmpty() ? QStringLiteral("1") : r.LASTTIME);
        item->MSG = r.MSG;
        item->ROOMKEY = r.ROOMKEY;
        item->ALIAS = r.ALIAS;
        item->TYPE = r.TYPE;
        item->USERKEY = r.USERKEY;
        item->NAME = r.NAME;
        list.FillMembers(*item, r.members.split(QLatin1Char(','), Qt::SkipEmptyParts));
        CListTalkBox::FillDisplay(*item, r.unreadCount);
        item->read = ProtocolNumber(r.IREAD);
        list.Append(std::move(item));
    }
    // Rebuild runs once, after every record is appended.
    list.Rebuild();
    return ELoad::Loaded;
}
