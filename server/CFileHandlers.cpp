// Files sent in chat rooms: the offer over the messenger connection, then the file
// itself over a connection of its own, chunk by chunk, in both directions.
//
// Wire choices (the client is built against them):
// - A file key is 16 characters [0-9A-F], random. The sender's key (MFILERES) uploads;
//   every other member gets a download key of his own in his offer (MFILEREQ) or in
//   the MFILEWANT answer, so the key tells who is asking.
// - A stream is also accepted only from an address where that user is signed in now.
// - Upload "<MDQ>" chunks are answered "<MDS>" + key + offset length + the new stored
//   size. A download request is answered "<MDQ>" + key + at most 61,440 bytes; a data
//   frame never carries 1 to 5 bytes unless that is all that is left of the file
//   (the piece before the end is shortened instead), and the end is "<MDQ>" + key
//   alone (21 bytes).
// - "<MDE>" + key + "-1": unknown, expired or someone else's file. "<MDE>" + key + "00":
//   a request that does not fit the file (wrong offset, too much data); the stream is
//   closed and the client resumes through MFILEWANT.
#include "CMessengerServer.h"

#include "SrvLog.h"

#include "net/CFileStreamFrames.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>

namespace SRV {

namespace {

constexpr int kMaxFileNameChars = 260;
// Thumbnails are small pictures as text; anything bigger is not one.
constexpr int kMaxThumbnailChars = 256 * 1024;
// The frame sizes are the client's own (one wire, one set of numbers).
constexpr qsizetype kChunkBytes = COM_SOCKET::CFileStreamFrames::kMaxChunkBytes;
constexpr qsizetype kKeyBytes = COM_SOCKET::CFileStreamFrames::kKeyFieldBytes;
// A download frame with 1 to 5 data bytes looks like the end to a client that takes
// 26 bytes and less as the end.
constexpr qint64 kSmallestTail = COM_SOCKET::CFileStreamFrames::kMinDownloadPieceBytes;
constexpr qint64 kMsPerDay = 24LL * 60 * 60 * 1000;

QString NewFileKey()
{
    return QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QChar(u'0')).toUpper();
}

// The key field of a stream frame: 16 bytes, zero-padded.
QByteArray KeyField(const QByteArray& key)
{
    QByteArray field = key.left(kKeyBytes);
    field.append(QByteArray(kKeyBytes - field.size(), '\0'));
    return field;
}

// Offset length (2 digits) and offset (that many digits) from `at` on; -1 when they
// are not there or not digits.
qint64 ReadOffset(const QByteArray& payload, qsizetype at, qsizetype* end)
{
    if (payload.size() < at + 2)
        return -1;
    const auto digits = [](QByteArrayView v) {
        return !v.isEmpty() && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const QByteArrayView lengthField = QByteArrayView(payload).sliced(at, 2);
    if (!digits(lengthField))
        return -1;
    const int length = lengthField.toInt();
    if (length < 1 || length > 19 || payload.size() < at + 2 + length)
        return -1;
    const QByteArrayView offsetField = QByteArrayView(payload).sliced(at + 2, length);
    bool ok = false;
    const qint64 offset = offsetField.toLongLong(&ok);
    if (!digits(offsetField) || !ok)
        return -1;
    *end = at + 2 + length;
    return offset;
}

QByteArray OffsetField(qint64 offset)
{
    const QByteArray digits = QByteArray::number(offset);
    return QByteArray::number(digits.size()).rightJustified(2, '0') + digits;
}

// The name as the receiver will save it: the last part of whatever path came along.
QString BaseName(const QString& name)
{
    const qsizetype cut = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return name.mid(cut + 1).left(kMaxFileNameChars);
}

} // namespace

QString CMessengerServer::ChatFilePath(const QString& fileKey) const
{
    // Keys are our own hex digits, never a name from a client.
    return QDir(m_strFileDir).filePath(QStringLiteral("chat/") + fileKey);
}

bool CMessengerServer::FileExpired(const SChatFile& file) const
{
    return Now() - file.timeMs > qint64(m_config.fileDays) * kMsPerDay;
}

void CMessengerServer::DeleteChatFile(const QString& fileKey)
{
    QFile::remove(ChatFilePath(fileKey));
    m_store.DeleteChatFile(fileKey);
}

int CMessengerServer::PurgeExpiredFiles()
{
    const QStringList keys = m_store.ChatFilesBefore(Now() - qint64(m_config.fileDays) * kMsPerDay);
    for (const QString& key : keys)
        DeleteChatFile(key);
    if (!keys.isEmpty())
        Log(2, QStringLiteral("%1 chat file(s) older than %2 days deleted")
                   .arg(keys.size())
                   .arg(m_config.fileDays));
    return int(keys.size());
}

bool CMessengerServer::SignedInFrom(const QString& userKey, const QHostAddress& peer) const
{
    for (auto it = m_byUser.constFind(userKey); it != m_byUser.cend() && it.key() == userKey; ++it)
        if (it.value()->Peer().isEqual(peer, QHostAddress::ConvertV4MappedToIPv4))
            return true;
    return false;
}

void CMessengerServer::HandleFileReq(CSession* s, SRequest& r)
{
    const QString roomKey = r.Attr("ROOMKEY");
    if (!MemberOrRefuse(s, r, roomKey))
        return;
    bool ok = false;
    const qint64 size = r.Attr("SIZE").trimmed().toLongLong(&ok);
    if (!ok || size < 0 || size > m_config.maxFileBytes) {
        Refuse(s, r,
               QStringLiteral("size \"%1\" is not a number from 0 to %2")
                   .arg(r.Attr("SIZE").left(32))
                   .arg(m_config.maxFileBytes));
        return;
    }
    const QString name = BaseName(r.Attr("NAME"));
    if (name.trimmed().isEmpty() || name == u"." || name == u"..") {
        Refuse(s, r, QStringLiteral("no file name"));
        return;
    }
    // The thumbnail follows the request as a THUMBNAIL element of its own.
    QString thumbnail;
    if (r.doc->FindElem(QStringLiteral("THUMBNAIL")))
        thumbnail = r.doc->GetData();
    if (thumbnail.size() > kMaxThumbnailChars)
        thumbnail.clear();

    PurgeExpiredFiles();
    if (m_strFileDir.isEmpty() || !QDir().mkpath(QDir(m_strFileDir).filePath(QStringLiteral("chat")))) {
        Log(0, QStringLiteral("no folder for chat files; offer of \"%1\" not taken").arg(name));
        return;
    }
    SChatFile file;
    file.fileKey = NewFileKey();
    file.roomKey = roomKey;
    file.sender = s->userKey; // whoever signed in on this connection, never a key from the request
    file.size = size;
    file.name = name;
    file.thumbnail = thumbnail;
    file.timeMs = Now();
    file.number = m_store.NextNumber(roomKey, file.timeMs);
    QFile data(ChatFilePath(file.fileKey));
    if (file.number == 0 || !data.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        !m_store.AddChatFile(file)) {
        Log(0, QStringLiteral("room %1: file offer could not be stored").arg(roomKey));
        data.remove();
        return;
    }
    data.close();

    QStringList others = m_store.Members(roomKey);
    others.removeAll(s->userKey);
    m_out.StartRequest(QStringLiteral("FILE"), QStringLiteral("MFILERES"));
    m_out.SetAttrib(QStringLiteral("NAME"), file.name);
    m_out.SetAttrib(QStringLiteral("SIZE"), QString::number(file.size));
    m_out.SetAttrib(QStringLiteral("FILEKEY"), file.fileKey);
    m_out.SetAttrib(QStringLiteral("SENDER"), file.sender);
    m_out.SetAttrib(QStringLiteral("RECVER"), others.join(QLatin1Char('|')));
    m_out.SetAttrib(QStringLiteral("ROOMKEY"), roomKey);
    // Where the file lives here is nobody's business; the key names it.
    m_out.SetAttrib(QStringLiteral("PATH"), QString());
    m_out.SetAttrib(QStringLiteral("TIME"), QString::number(file.timeMs));
    m_out.SetAttrib(QStringLiteral("NUMBER"), QString::number(file.number));
    s->SendText(m_out.GetDoc());
    Log(2, QStringLiteral("session %1 (%2): file %3 \"%4\" (%5 bytes) offered in room %6")
               .arg(s->Id())
               .arg(s->userKey, file.fileKey, file.name)
               .arg(file.size)
               .arg(roomKey));
    // An empty file has nothing to wait for.
    if (file.size == 0)
        OfferFile(file);
}

void CMessengerServer::OfferFile(const SChatFile& file)
{
    const QStringList members = m_store.Members(file.roomKey);
    QStringList others = members;
    others.removeAll(file.sender);
    for (const QString& member : std::as_const(others)) {
        const QString ticket = DownloadKeyFor(file.fileKey, member);
        if (ticket.isEmpty())
            continue;
        const QList<CSession*> sessions = m_byUser.values(member);
        for (CSession* session : sessions) {
            m_out.StartRequest(QStringLiteral("FILE"), QStringLiteral("MFILEREQ"));
            m_out.SetAttrib(QStringLiteral("NAME"), QString::fromLatin1(QUrl::toPercentEncoding(file.name)));
            m_out.SetAttrib(QStringLiteral("URLENCODE"), QStringLiteral("1"));
            m_out.SetAttrib(QStringLiteral("SIZE"), QString::number(file.size));
            m_out.SetAttrib(QStringLiteral("FILEKEY"), ticket);
            m_out.SetAttrib(QStringLiteral("SENDER"), file.sender);
            m_out.SetAttrib(QStringLiteral("RECVER"), others.join(QLatin1Char('|')));
            m_out.SetAttrib(QStringLiteral("ROOMKEY"), file.roomKey);
            // The address and port this connection reached, so the download takes the
            // same way in (and TLS when this one has it).
            QHostAddress local = session->LocalAddress();
            if (const QHostAddress v4(local.toIPv4Address());
                local.protocol() == QAbstractSocket::IPv6Protocol && !v4.isNull() &&
                local.toIPv4Address() != 0)
                local = v4;
            m_out.SetAttrib(QStringLiteral("IP"), local.toString());
            m_out.SetAttrib(QStringLiteral("PORT"), QString::number(session->IsTls() ? TlsPort() : Port()));
            m_out.SetAttrib(QStringLiteral("TIME"), QString::number(file.timeMs));
            m_out.SetAttrib(QStringLiteral("NUMBER"), QString::number(file.number));
            if (!file.thumbnail.isEmpty()) {
                m_out.IntoElem();
                m_out.AddElem(QStringLiteral("THUMBNAIL"), file.thumbnail);
                m_out.OutOfElem();
            }
            session->SendText(m_out.GetDoc());
        }
    }
}

QString CMessengerServer::DownloadKeyFor(const QString& fileKey, const QString& userKey)
{
    QString key = m_store.FileTicketOf(fileKey, userKey);
    if (key.isEmpty()) {
        key = NewFileKey();
        if (!m_store.AddFileTicket(key, fileKey, userKey)) {
            Log(0, QStringLiteral("file %1: no download key for %2").arg(fileKey, userKey));
            return {};
        }
    }
    return key;
}

void CMessengerServer::HandleFileFinish(CSession* s, SRequest& r)
{
    Log(2, QStringLiteral("session %1 (%2): transfer of file \"%3\" finished")
               .arg(s->Id())
               .arg(s->userKey, r.Attr("FILEKEY").left(64)));
}

void CMessengerServer::HandleFileWant(CSession* s, SRequest& r)
{
    const QString roomKey = r.Attr("ROOMKEY");
    if (!MemberOrRefuse(s, r, roomKey))
        return;
    bool ok = false;
    const qint64 number = r.Attr("NUMBER").trimmed().toLongLong(&ok);
    std::optional<SChatFile> file = ok ? m_store.ChatFileByNumber(roomKey, number) : std::nullopt;
    if (file && FileExpired(*file)) {
        DeleteChatFile(file->fileKey);
        file.reset();
    }
    QString key;
    if (file && file->sender == s->userKey) {
        key = file->fileKey; // the sender resumes his upload
    } else if (file && file->Complete()) {
        key = DownloadKeyFor(file->fileKey, s->userKey);
    }
    m_out.StartRequest(QStringLiteral("FILE"), QStringLiteral("MFILEWANT"));
    m_out.SetAttrib(QStringLiteral("FILEKEY"), key);
    m_out.SetAttrib(QStringLiteral("NUMBER"), r.Attr("NUMBER").left(32));
    m_out.SetAttrib(QStringLiteral("ROOMKEY"), roomKey);
    m_out.SetAttrib(QStringLiteral("RESULT"), key.isEmpty() ? QStringLiteral("0") : QStringLiteral("1"));
    s->SendText(m_out.GetDoc());
}

void CMessengerServer::EndFileStream(CSession* s, const QByteArray& key, const char* code, const QString& why)
{
    Log(1, QStringLiteral("file stream %1 from %2: %3; ended with code %4")
               .arg(s->Id())
               .arg(s->Peer().toString(), why, QLatin1String(code)));
    s->SendRaw(QByteArray("<MDE>") + KeyField(key) + code);
    s->CloseAfterWrite();
}

void CMessengerServer::OnFileFrame(CSession* s, const QByteArray& payload)
{
    if (!m_fileSessions.contains(s->Id())) {
        int& open = m_filePerAddress[s->Peer().toString()];
        if (m_config.maxFileConnectionsPerAddress > 0 && open >= m_config.maxFileConnectionsPerAddress) {
            Log(1,
                QStringLiteral("file stream %1 from %2 refused: %3 file streams from this address are open")
                    .arg(s->Id())
                    .arg(s->Peer().toString())
                    .arg(open));
            s->Abort();
            return;
        }
        ++open;
        m_fileSessions.insert(s->Id());
    }
    if (payload.startsWith("<MDQ>"))
        return FileUpload(s, payload);
    if (payload.startsWith("<MDS>"))
        return FileDownload(s, payload);
    Log(1, QStringLiteral("file stream %1: frame of %2 bytes is neither a chunk nor a request, ignored")
               .arg(s->Id())
               .arg(payload.size()));
}

void CMessengerServer::FileUpload(CSession* s, const QByteArray& payload)
{
    if (payload.size() < 5 + kKeyBytes + 3)
        return EndFileStream(s, {}, "00",
                             QStringLiteral("chunk of %1 bytes is too short").arg(payload.size()));
    QByteArray key = payload.mid(5, kKeyBytes);
    while (key.endsWith('\0'))
        key.chop(1);
    std::optional<SChatFile> file = m_store.ChatFile(QString::fromUtf8(key));
    // The same answer for a key nobody has and for a file that is not this peer's, so
    // a stranger learns nothing from it.
    if (!file || !SignedInFrom(file->sender, s->Peer()))
        return EndFileStream(s, key, "-1", QStringLiteral("upload to a file that is not the sender's"));
    if (FileExpired(*file)) {
        DeleteChatFile(file->fileKey);
        return EndFileStream(s, key, "-1", QStringLiteral("upload to an expired file"));
    }
    qsizetype dataAt = 0;
    const qint64 offset = ReadOffset(payload, 5 + kKeyBytes, &dataAt);
    const qsizetype length = payload.size() - dataAt;
    if (offset < 0 || offset != file->stored)
        return EndFileStream(s, key, "00",
                             QStringLiteral("chunk at offset %1, the file %2 holds %3 bytes")
                                 .arg(offset)
                                 .arg(file->fileKey)
                                 .arg(file->stored));
    if (length > kChunkBytes || length > file->size - file->stored)
        return EndFileStream(
            s, key, "00",
            QStringLiteral("chunk of %1 bytes does not fit file %2").arg(length).arg(file->fileKey));
    if (length > 0) {
        // Written where it belongs as it arrives; the file never sits in memory.
        QFile data(ChatFilePath(file->fileKey));
        if (!data.open(QIODevice::ReadWrite) || (data.size() != offset && !data.resize(offset)) ||
            !data.seek(offset) || data.write(payload.constData() + dataAt, length) != length || !data.flush())
            return EndFileStream(s, key, "00",
                                 QStringLiteral("file %1 could not be written").arg(file->fileKey));
        data.close();
        if (!m_store.SetChatFileStored(file->fileKey, offset + length))
            return EndFileStream(s, key, "00", QStringLiteral("file %1 not recorded").arg(file->fileKey));
    }
    const bool completes = length > 0 && offset + length == file->size;
    file->stored = offset + length;
    s->SendRaw(QByteArray("<MDS>") + KeyField(key) + OffsetField(file->stored));
    if (completes) {
        Log(2, QStringLiteral("file %1 (%2 bytes) received in room %3")
                   .arg(file->fileKey)
                   .arg(file->size)
                   .arg(file->roomKey));
        OfferFile(*file);
    }
}

void CMessengerServer::FileDownload(CSession* s, const QByteArray& payload)
{
    if (payload.size() < 5 + kKeyBytes + 3)
        return EndFileStream(s, {}, "00",
                             QStringLiteral("request of %1 bytes is too short").arg(payload.size()));
    const QByteArray key = payload.mid(5, kKeyBytes);
    const QString keyText = QString::fromUtf8(key);
    QString fileKey;
    QString user;
    if (const auto ticket = m_store.FileTicket(keyText)) {
        fileKey = ticket->first;
        user = ticket->second;
    } else if (const auto own = m_store.ChatFile(keyText)) {
        fileKey = own->fileKey;
        user = own->sender;
    }
    std::optional<SChatFile> file = fileKey.isEmpty() ? std::nullopt : m_store.ChatFile(fileKey);
    if (!file || !file->Complete() || !m_store.IsMember(file->roomKey, user) ||
        !SignedInFrom(user, s->Peer()))
        return EndFileStream(s, key, "-1", QStringLiteral("download of a file that is not the asker's"));
    if (FileExpired(*file)) {
        DeleteChatFile(file->fileKey);
        return EndFileStream(s, key, "-1", QStringLiteral("download of an expired file"));
    }
    qsizetype end = 0;
    const qint64 offset = ReadOffset(payload, 5 + kKeyBytes, &end);
    if (offset < 0 || offset > file->size || end != payload.size())
        return EndFileStream(s, key, "00",
                             QStringLiteral("request at offset %1 of file %2 (%3 bytes)")
                                 .arg(offset)
                                 .arg(file->fileKey)
                                 .arg(file->size));
    const QByteArray head = QByteArray("<MDQ>") + KeyField(key);
    qint64 piece = qMin<qint64>(kChunkBytes, file->size - offset);
    if (const qint64 rest = file->size - offset - piece; rest > 0 && rest < kSmallestTail)
        piece -= kSmallestTail - rest;
    if (piece == 0) {
        s->SendRaw(head); // 21 bytes: the end
        return;
    }
    QFile data(ChatFilePath(file->fileKey));
    QByteArray frame = head;
    frame.resize(head.size() + piece);
    if (!data.open(QIODevice::ReadOnly) || !data.seek(offset) ||
        data.read(frame.data() + head.size(), piece) != piece)
        return EndFileStream(s, key, "00", QStringLiteral("file %1 could not be read").arg(file->fileKey));
    s->SendRaw(frame);
}

} // namespace SRV
