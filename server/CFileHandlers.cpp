// Files sent in chat rooms: the offer over the messenger connection, then the file
// itself over a connection of its own, chunk by chunk, in both directions.
//
// Wire choices (the client is built against them; the frames themselves are built and
// read by CFileStreamFrames, the client's own code):
// - A file key is 16 characters [0-9A-F], random. The sender's key (MFILERES) uploads;
//   every other member gets a download key of his own in his offer (MFILEREQ) or in
//   the MFILEWANT answer, so the key tells who is asking.
// - A stream is also accepted only from an address where that user is signed in now.
// - Upload "<MDQ>" chunks are answered "<MDS>" + key + offset length + the new stored
//   size. A chunk may start at any offset up to the size stored: the file is cut back
//   there and written on (the uploader resumes from the last chunk it saw answered).
//   Once complete, a file is no longer written; a repeated chunk is only answered.
// - The other members hear of a file as soon as it is taken (MFILEREQ), not when it is
//   all here: a download runs while the upload arrives. A request beyond what is stored
//   waits until the upload has stored that piece; a stream holds a few such requests,
//   in the order asked. Once the sender has stopped sending an unfinished file for
//   kUploadWaitMs (past the client's resume attempts), downloads of it end with -1.
// - A download request is answered "<MDQ>" + key + at most 61,440 bytes; a data frame
//   never carries 1 to 5 bytes unless that is all that is left of the file (the piece
//   before the end is shortened instead), and the end is "<MDQ>" + key alone (21 bytes).
// - "<MDE>" + key + "-1": unknown, expired or someone else's file. "<MDE>" + key + "00":
//   a frame that does not read or does not fit the file (offset past what is stored,
//   too much data); the stream is closed and the client resumes through MFILEWANT.
// - A stream keeps its file open between frames. The size an upload has stored goes to
//   SQLite every few megabytes or every second, at completion and when the last stream
//   writing it closes; never more than is on disk.
#include "CMessengerServer.h"

#include "SrvLog.h"

#include "net/CFileStreamFrames.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>

namespace SRV {

using Frames = COM_SOCKET::CFileStreamFrames;

namespace {

constexpr int kMaxFileNameChars = 260;
// Thumbnails are small pictures as text; anything bigger is not one.
constexpr int kMaxThumbnailChars = 256 * 1024;
// The frame sizes are the client's own (one wire, one set of numbers).
constexpr qsizetype kChunkBytes = Frames::kMaxChunkBytes;
// How often an upload's stored size is written to SQLite while it grows.
constexpr qint64 kRecordEveryBytes = 4 * 1024 * 1024;
constexpr qint64 kRecordEveryMs = 1000;
constexpr qint64 kMsPerDay = 24LL * 60 * 60 * 1000;
// How long a file's sender may be away before others stop waiting for the rest of it:
// longer than the client's resume attempts (22, three seconds apart).
constexpr qint64 kUploadWaitMs = 90 * 1000;
// Requests one download stream may have waiting for the upload (clients ask for some
// pieces ahead: 24 ours).
constexpr size_t kMaxWaitingRequests = 64;

QString NewFileKey()
{
    return QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QChar(u'0')).toUpper();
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
    // Streams on it find nothing from now on.
    for (auto& [id, stream] : m_fileStreams)
        if ((stream.upload && stream.key == fileKey) || (!stream.upload && stream.file.fileKey == fileKey))
            stream = SFileStream{};
    m_uploads.erase(fileKey);
    m_uploadLeftMs.remove(fileKey);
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
    // The others may start receiving while it arrives.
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
            const auto [ip, port] = DownloadAddress(session);
            m_out.SetAttrib(QStringLiteral("IP"), ip);
            m_out.SetAttrib(QStringLiteral("PORT"), port);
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

QPair<QString, QString> CMessengerServer::DownloadAddress(const CSession* session) const
{
    // The address and port this connection reached, so the download takes the same
    // way in (and TLS when this one has it).
    QHostAddress local = session->LocalAddress();
    if (const QHostAddress v4(local.toIPv4Address());
        local.protocol() == QAbstractSocket::IPv6Protocol && !v4.isNull() && local.toIPv4Address() != 0)
        local = v4;
    return {local.toString(), QString::number(session->IsTls() ? TlsPort() : Port())};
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
    } else if (file && UploadAlive(*file)) {
        key = DownloadKeyFor(file->fileKey, s->userKey);
    }
    m_out.StartRequest(QStringLiteral("FILE"), QStringLiteral("MFILEWANT"));
    m_out.SetAttrib(QStringLiteral("FILEKEY"), key);
    m_out.SetAttrib(QStringLiteral("NUMBER"), r.Attr("NUMBER").left(32));
    m_out.SetAttrib(QStringLiteral("ROOMKEY"), roomKey);
    m_out.SetAttrib(QStringLiteral("RESULT"), key.isEmpty() ? QStringLiteral("0") : QStringLiteral("1"));
    s->SendText(m_out.GetDoc());
}

void CMessengerServer::EndFileStream(CSession* s, const QString& key, int code, const QString& why)
{
    Log(1, QStringLiteral("file stream %1 from %2: %3; ended with code %4")
               .arg(s->Id())
               .arg(s->Peer().toString(), why)
               .arg(code));
    // Only a stranger's key can fail to fit the field; the field is zeros then.
    s->SendRaw(Frames::End(key, code).value_or(*Frames::End(QString(), code)));
    s->CloseAfterWrite();
}

void CMessengerServer::OnFileFrame(CSession* s, const QByteArray& payload)
{
    auto it = m_fileStreams.find(s->Id());
    if (it == m_fileStreams.end()) {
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
        it = m_fileStreams.emplace(s->Id(), SFileStream{}).first;
    }
    SFileStream& stream = it->second;
    // Read once for its form; a download request is read again against the keys issued.
    const Frames::SClientFrame frame = Frames::ParseClientFrame(payload);
    switch (frame.kind) {
    case Frames::EClientFrame::Upload:
        return FileUpload(s, stream, frame);
    case Frames::EClientFrame::Request:
        return FileDownload(s, stream, payload);
    case Frames::EClientFrame::Malformed:
        return EndFileStream(s, frame.fileKey, 0,
                             QStringLiteral("frame of %1 bytes does not read").arg(payload.size()));
    case Frames::EClientFrame::Unknown:
        break;
    }
    Log(1, QStringLiteral("file stream %1: frame of %2 bytes is neither a chunk nor a request, ignored")
               .arg(s->Id())
               .arg(payload.size()));
}

void CMessengerServer::LeaveFile(SFileStream& stream)
{
    if (stream.upload) {
        if (const auto it = m_uploads.find(stream.key); it != m_uploads.end() && --it->second.streams <= 0) {
            if (!RecordStored(it->second))
                Log(0, QStringLiteral("file %1: stored size not recorded").arg(it->first));
            if (!it->second.file.Complete())
                m_uploadLeftMs.insert(it->first, Now());
            m_uploads.erase(it);
        }
    }
    stream = SFileStream{};
}

bool CMessengerServer::RecordStored(SUploadFile& upload)
{
    if (upload.recorded != upload.file.stored) {
        if (!m_store.SetChatFileStored(upload.file.fileKey, upload.file.stored))
            return false;
        upload.recorded = upload.file.stored;
    }
    upload.recordedAtMs = Now();
    return true;
}

void CMessengerServer::FileUpload(CSession* s, SFileStream& stream, const Frames::SClientFrame& frame)
{
    const QString& key = frame.fileKey;
    auto it = m_uploads.find(key);
    std::optional<SChatFile> file =
        it != m_uploads.end() ? std::optional<SChatFile>(it->second.file) : m_store.ChatFile(key);
    // The same answer for a key nobody has and for a file that is not this peer's, so
    // a stranger learns nothing from it.
    if (!file || !SignedInFrom(file->sender, s->Peer()))
        return EndFileStream(s, key, -1, QStringLiteral("upload to a file that is not the sender's"));
    if (FileExpired(*file)) {
        DeleteChatFile(file->fileKey);
        return EndFileStream(s, key, -1, QStringLiteral("upload to an expired file"));
    }
    const qsizetype length = frame.data.size();
    // A chunk may start anywhere up to what is stored: the uploader resumes from the
    // last chunk it heard confirmed, and the confirmation may have been lost.
    if (frame.offset > quint64(file->stored))
        return EndFileStream(s, key, 0,
                             QStringLiteral("chunk at offset %1, the file %2 holds %3 bytes")
                                 .arg(frame.offset)
                                 .arg(file->fileKey)
                                 .arg(file->stored));
    const qint64 offset = qint64(frame.offset);
    if (length > file->size - offset)
        return EndFileStream(
            s, key, 0,
            QStringLiteral("chunk of %1 bytes does not fit file %2").arg(length).arg(file->fileKey));
    // A complete file is being read by others and stays as it is: a chunk sent again
    // because its answer was lost is only answered.
    if (file->Complete()) {
        s->SendRaw(Frames::GoAhead(key, quint64(file->stored)));
        return;
    }

    if (it == m_uploads.end()) {
        SUploadFile upload;
        upload.file = *file;
        upload.recorded = file->stored;
        upload.recordedAtMs = Now();
        upload.data = std::make_unique<QFile>(ChatFilePath(file->fileKey));
        // Unbuffered: what write() took is with the system, so the size recorded is on disk.
        if (!upload.data->open(QIODevice::ReadWrite | QIODevice::Unbuffered))
            return EndFileStream(s, key, 0, QStringLiteral("file %1 could not be opened").arg(file->fileKey));
        it = m_uploads.emplace(key, std::move(upload)).first;
    }
    SUploadFile& upload = it->second;
    if (!stream.upload || stream.key != key) {
        LeaveFile(stream);
        stream.upload = true;
        stream.key = key;
        stream.user = file->sender;
        ++upload.streams;
    }

    // Cut back to where this chunk starts (also whatever a crash left beyond the size
    // recorded); the record never names more than the disk holds.
    if (offset != upload.file.stored || upload.data->size() != offset) {
        upload.file.stored = offset;
        if (!upload.data->resize(offset) || (upload.recorded > offset && !RecordStored(upload)))
            return EndFileStream(s, key, 0,
                                 QStringLiteral("file %1 could not be cut back").arg(file->fileKey));
    }
    if (length > 0) {
        if ((upload.data->pos() != offset && !upload.data->seek(offset)) ||
            upload.data->write(frame.data.data(), length) != length)
            return EndFileStream(s, key, 0,
                                 QStringLiteral("file %1 could not be written").arg(file->fileKey));
        upload.file.stored = offset + length;
    }
    const bool completes = length > 0 && upload.file.Complete();
    if ((completes || upload.file.stored - upload.recorded >= kRecordEveryBytes ||
         Now() - upload.recordedAtMs >= kRecordEveryMs) &&
        !RecordStored(upload))
        return EndFileStream(s, key, 0, QStringLiteral("file %1 not recorded").arg(file->fileKey));
    s->SendRaw(Frames::GoAhead(key, quint64(upload.file.stored)));
    if (completes) {
        Log(2, QStringLiteral("file %1 (%2 bytes) received in room %3")
                   .arg(upload.file.fileKey)
                   .arg(upload.file.size)
                   .arg(upload.file.roomKey));
        m_uploadLeftMs.remove(upload.file.fileKey);
    }
    if (length > 0)
        ServeWaiting(upload.file.fileKey);
}

qint64 CMessengerServer::StoredNow(const SChatFile& file)
{
    if (file.Complete())
        return file.stored;
    if (const auto it = m_uploads.find(file.fileKey); it != m_uploads.end())
        return it->second.file.stored;
    const std::optional<SChatFile> recorded = m_store.ChatFile(file.fileKey);
    return recorded ? recorded->stored : 0;
}

bool CMessengerServer::UploadAlive(const SChatFile& file) const
{
    if (file.Complete() || m_uploads.count(file.fileKey) > 0)
        return true;
    const qint64 since = qMax(file.timeMs, m_uploadLeftMs.value(file.fileKey));
    return Now() - since < kUploadWaitMs;
}

bool CMessengerServer::SendPiece(CSession* s, SFileStream& stream, qint64 offset)
{
    SChatFile& file = stream.file;
    file.stored = StoredNow(file);
    const quint64 remaining = quint64(file.size - offset);
    if (remaining == 0) {
        if (!file.Complete())
            return false;
        s->SendRaw(Frames::DownloadEnd(stream.key));
        return true;
    }
    // Pieces of 1 to 5 bytes are avoided while there is a choice; a file with only
    // that much left sends it as it is.
    qsizetype piece = Frames::DownloadPieceBytes(remaining, kChunkBytes);
    if (piece == 0)
        piece = qsizetype(remaining);
    if (offset + piece > file.stored)
        return false;
    const auto fail = [&](const QString& why) {
        stream.waiting.clear();
        EndFileStream(s, stream.key, 0, why);
        return true;
    };
    if (!stream.reader) {
        stream.reader = std::make_unique<QFile>(ChatFilePath(file.fileKey));
        if (!stream.reader->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            stream.reader.reset();
            return fail(QStringLiteral("file %1 could not be opened").arg(file.fileKey));
        }
    }
    const std::optional<QByteArray> head = Frames::DownloadHead(stream.key);
    if (!head) {
        stream.waiting.clear();
        EndFileStream(s, stream.key, -1, QStringLiteral("a key that does not fit a frame"));
        return true;
    }
    // Read straight into the frame that goes out.
    QFile& reader = *stream.reader;
    if (!s->SendRaw(*head, piece, [&](char* at) {
            return (reader.pos() == offset || reader.seek(offset)) && reader.read(at, piece) == piece;
        }))
        return fail(QStringLiteral("file %1 could not be read").arg(file.fileKey));
    return true;
}

void CMessengerServer::ServeWaiting(const QString& fileKey)
{
    QList<quint64> readers;
    for (const auto& [id, stream] : m_fileStreams)
        if (!stream.upload && stream.file.fileKey == fileKey && !stream.waiting.empty())
            readers << id;
    // Looked up again each time: ending a stream may close its session.
    for (const quint64 id : std::as_const(readers)) {
        const auto stream = m_fileStreams.find(id);
        const auto session = m_sessions.find(id);
        if (stream == m_fileStreams.end() || session == m_sessions.end())
            continue;
        std::deque<qint64>& waiting = stream->second.waiting;
        while (!waiting.empty() && SendPiece(session->second, stream->second, waiting.front()))
            if (!waiting.empty())
                waiting.pop_front();
    }
}

void CMessengerServer::FileDownload(CSession* s, SFileStream& stream, const QByteArray& payload)
{
    // Of the readings a request allows, the one whose key was issued.
    const auto issued = [&](const QString& key) {
        return (!stream.upload && !stream.key.isEmpty() && key == stream.key) || m_store.FileTicket(key) ||
               m_store.ChatFile(key);
    };
    const Frames::SClientFrame frame = Frames::ParseClientFrame(payload, issued);
    if (frame.kind != Frames::EClientFrame::Request)
        return EndFileStream(s, Frames::ParseClientFrame(payload).fileKey, -1,
                             QStringLiteral("download with a key nobody was given"));
    if (stream.upload || stream.key != frame.fileKey) {
        LeaveFile(stream);
        QString fileKey;
        QString user;
        if (const auto ticket = m_store.FileTicket(frame.fileKey)) {
            fileKey = ticket->first;
            user = ticket->second;
        } else if (const auto own = m_store.ChatFile(frame.fileKey)) {
            fileKey = own->fileKey;
            user = own->sender;
        }
        std::optional<SChatFile> file = fileKey.isEmpty() ? std::nullopt : m_store.ChatFile(fileKey);
        if (file && !UploadAlive(*file))
            file.reset();
        if (!file)
            return EndFileStream(s, frame.fileKey, -1,
                                 QStringLiteral("download of a file not there, or no longer coming"));
        stream.key = frame.fileKey;
        stream.user = user;
        stream.file = *file;
    }
    const SChatFile& file = stream.file;
    if (!m_store.IsMember(file.roomKey, stream.user) || !SignedInFrom(stream.user, s->Peer()))
        return EndFileStream(s, frame.fileKey, -1,
                             QStringLiteral("download of a file that is not the asker's"));
    if (FileExpired(file)) {
        const QString fileKey = file.fileKey;
        DeleteChatFile(fileKey);
        return EndFileStream(s, frame.fileKey, -1, QStringLiteral("download of an expired file"));
    }
    if (frame.offset > quint64(file.size))
        return EndFileStream(s, frame.fileKey, 0,
                             QStringLiteral("request at offset %1 of file %2 (%3 bytes)")
                                 .arg(frame.offset)
                                 .arg(file.fileKey)
                                 .arg(file.size));
    const qint64 offset = qint64(frame.offset);
    // Answered in the order asked: behind a waiting request, this one waits too.
    if (!stream.waiting.empty() || !SendPiece(s, stream, offset)) {
        if (stream.waiting.size() >= kMaxWaitingRequests)
            return EndFileStream(s, frame.fileKey, 0,
                                 QStringLiteral("more than %1 requests waiting for file %2")
                                     .arg(kMaxWaitingRequests)
                                     .arg(file.fileKey));
        stream.waiting.push_back(offset);
    }
}

int CMessengerServer::DropFileStreams(const QString& userKey)
{
    QList<CSession*> dropped;
    for (const auto& [id, stream] : m_fileStreams)
        if (userKey.isEmpty() || stream.user == userKey)
            if (const auto session = m_sessions.find(id); session != m_sessions.end())
                dropped << session->second;
    // Each abort closes its session at once, which ends its stream here.
    for (CSession* session : std::as_const(dropped))
        session->Abort();
    if (!dropped.isEmpty())
        Log(1, QStringLiteral("%1 file stream(s) of %2 dropped")
                   .arg(dropped.size())
                   .arg(userKey.isEmpty() ? QStringLiteral("everybody") : userKey));
    return int(dropped.size());
}

} // namespace SRV
