/*
 * Sends and receives the pictures and pen strokes that a room's members share as frames on the
 * main connection. Receive parses each frame, checks it against the room's member list, then
 * either emits a stroke signal or writes picture pieces into one QSaveFile per room, committing it
 * on the end piece so the room's file changes only once the picture is whole. Every outgoing frame
 * joins one ordered outbox that Flush drains through the sender until the sender would block.
 * Writable resumes the drain, and ConnectionLost empties both the outbox and any pictures still
 * arriving.
 */
#include "CRoomPictures.h"

#include "CReceivedFiles.h"
#include "net/CImageFrames.h"
#include "resources/DiagLog.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QSaveFile>

using COM_SOCKET::CImageFrames;

CRoomPictures::CRoomPictures(QObject* parent) : QObject(parent)
{
    // Registering the stroke type lets strokeArrived carry it over queued signal connections.
    qRegisterMetaType<SPictureStroke>();
}

CRoomPictures::~CRoomPictures() = default;

QString CRoomPictures::CaptureFolder() const
{
    // A folder set through SetCaptureFolder wins over the documents-folder default.
    if (!m_strFolder.isEmpty())
        return QDir::cleanPath(m_strFolder);
    return QDir::cleanPath(CReceivedFiles::DocumentsFolder() +
                           QStringLiteral("/Messenger/Received File/Capture"));
}

QString CRoomPictures::PictureFileName(const QString& roomKey)
{
    // Room keys come from the server and reach us inside frames anyone in the room
    // writes: only a plain name may reach the file system, and two keys that clean up
    // alike must not share a picture.
    constexpr qsizetype kMaxPlainChars = 64;
    // Only ASCII letters, digits, '_' and '-' survive. For example, "room1" comes back unchanged,
    // while "ab/c" keeps only "abc" and so takes the hash path.
    QString kept;
    for (const QChar c : roomKey) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' ||
            u == u'-')
            kept.append(c);
    }
    // The key is returned as it is only when nothing was removed and it fits in 64 characters. An
    // empty key always goes to the hash path and is named "room_" plus the hash.
    if (!kept.isEmpty() && kept.size() == roomKey.size() && kept.size() <= kMaxPlainChars)
        return kept;
    const QByteArray hash = QCryptographicHash::hash(roomKey.toUtf8(), QCryptographicHash::Sha256).toHex();
    // Cutting the kept part to 64 bounds the name at 64 + 1 + 16 = 81 characters before ".jpg".
    // The hash of the whole key keeps "ab/c" ("abc_…") apart from a room that is really named
    // "abc".
    kept.truncate(kMaxPlainChars);
    return (kept.isEmpty() ? QStringLiteral("room") : kept) + u'_' + QString::fromLatin1(hash.left(16));
}

QString CRoomPictures::PicturePath(const QString& roomKey) const
{
    return QDir(CaptureFolder()).filePath(PictureFileName(roomKey) + QStringLiteral(".jpg"));
}

// ---- receiving ----

bool CRoomPictures::Accepted(const QString& what, const QString& roomKey, const QString& userKey) const
{
    // Keys and sizes only: what the frames carry stays out of the log.
    const QString own = OwnKey();
    // A frame with no sender, or in the user's own name, is dropped before the member list is even
    // asked for.
    if (userKey.isEmpty() || userKey == own) {
        DiagLog(QStringLiteral("%1 frame in the user's own name for room %2 dropped").arg(what, roomKey));
        return false;
    }
    // With no member source set, every room counts as unknown and every frame is dropped.
    const std::optional<QStringList> members = m_members ? m_members(roomKey) : std::nullopt;
    if (!members) {
        DiagLog(QStringLiteral("%1 frame for unknown room %2 from %3 dropped").arg(what, roomKey, userKey));
        return false;
    }
    if (!members->contains(userKey)) {
        DiagLog(
            QStringLiteral("%1 frame from %2, not a member of room %3, dropped").arg(what, userKey, roomKey));
        return false;
    }
    return true;
}

// The frame kind is chosen by its prefix; a frame with any other prefix returns false without
// being logged.
bool CRoomPictures::Receive(QByteArrayView frame)
{
    if (frame.startsWith("<JPG>")) {
        const std::optional<CImageFrames::SImageFrame> image = CImageFrames::ParseImage(frame);
        if (!image) {
            DiagLog(QStringLiteral("picture frame of %1 bytes does not read, dropped").arg(frame.size()));
            return false;
        }
        DiagDetail(QStringLiteral(" mSize : %1  mNum %2,").arg(image->data.size()).arg(image->piece) +
                   image->userKey);
        if (!Accepted(QStringLiteral("picture"), image->roomKey, image->userKey))
            return false;
        return ReceivePiece(image->roomKey, image->userKey, image->piece, image->data);
    }
    if (frame.startsWith("<GRA>")) {
        std::optional<CImageFrames::SDrawingFrame> drawing = CImageFrames::ParseDrawing(frame);
        if (!drawing) {
            DiagLog(QStringLiteral("drawing frame of %1 bytes does not read, dropped").arg(frame.size()));
            return false;
        }
        if (!Accepted(QStringLiteral("drawing"), drawing->roomKey, drawing->userKey))
            return false;
        // A clear frame carries no points and only raises strokesCleared.
        if (drawing->kind == CImageFrames::kClear) {
            emit strokesCleared(drawing->roomKey, drawing->userKey);
            return true;
        }
        SPictureStroke stroke;
        stroke.pen1 = drawing->pen1;
        stroke.pen2 = drawing->pen2;
        stroke.points = std::move(drawing->points);
        emit strokeArrived(drawing->roomKey, drawing->userKey, stroke);
        return true;
    }
    return false;
}

bool CRoomPictures::ReceivePiece(const QString& roomKey, const QString& senderKey, int piece,
                                 QByteArrayView data)
{
    // Piece 0 always starts over. Even a rejected first piece has already dropped the picture that
    // was arriving.
    if (piece == 0) {
        // A new picture replaces one still arriving: that one will not be finished.
        Drop(roomKey);
        if (data.size() > m_nMaxBytes) {
            DiagLog(
                QStringLiteral("picture for room %1 over %2 bytes, dropped").arg(roomKey).arg(m_nMaxBytes));
            return false;
        }
        const QString folder = CaptureFolder();
        if (!QDir().mkpath(folder)) {
            DiagLog(QStringLiteral("capture folder %1 cannot be made").arg(folder));
            return false;
        }
        SIncoming incoming;
        incoming.senderKey = senderKey;
        // The QSaveFile writes to a temporary file beside the picture path, so the room's previous
        // picture stays readable until commit.
        incoming.file = std::make_unique<QSaveFile>(PicturePath(roomKey));
        if (!incoming.file->open(QIODevice::WriteOnly) ||
            incoming.file->write(data.data(), data.size()) != data.size()) {
            DiagLog(QStringLiteral("picture for room %1 cannot be written: %2")
                        .arg(roomKey, incoming.file->errorString()));
            return false;
        }
        incoming.bytes = data.size();
        m_incoming[roomKey] = std::move(incoming);
        emit pictureStarted(roomKey, senderKey);
        return true;
    }

    const auto it = m_incoming.find(roomKey);
    // A piece from a member other than the one who sent piece 0 is ignored, so two senders cannot
    // interleave into one file.
    if (it == m_incoming.end() || it->second.senderKey != senderKey) {
        // Its first piece never came (or was dropped): there is nothing to add it to.
        DiagDetail(QStringLiteral("picture piece %1 for room %2 from %3 with no picture open, ignored")
                       .arg(piece)
                       .arg(roomKey, senderKey));
        return false;
    }
    SIncoming& incoming = it->second;
    // The entry is erased before commit, so it is gone whether or not the commit works. The local
    // pointer keeps the file alive for fileName() in the signal.
    if (piece == CImageFrames::kEndPiece) {
        const std::unique_ptr<QSaveFile> file = std::move(incoming.file);
        m_incoming.erase(it);
        if (!file->commit()) {
            DiagLog(QStringLiteral("picture for room %1 cannot be written: %2")
                        .arg(roomKey, file->errorString()));
            return false;
        }
        emit pictureArrived(roomKey, file->fileName(), senderKey);
        return true;
    }
    // Comparing against the room left avoids overflowing bytes + size. For example, with a 20 MiB
    // cap and 19 MiB already received, a 2 MiB piece exceeds the 1 MiB left and drops the whole
    // picture.
    if (data.size() > m_nMaxBytes - incoming.bytes) {
        DiagLog(QStringLiteral("picture for room %1 over %2 bytes, dropped").arg(roomKey).arg(m_nMaxBytes));
        Drop(roomKey);
        return false;
    }
    if (incoming.file->write(data.data(), data.size()) != data.size()) {
        DiagLog(QStringLiteral("picture for room %1 cannot be written: %2")
                    .arg(roomKey, incoming.file->errorString()));
        Drop(roomKey);
        return false;
    }
    incoming.bytes += data.size();
    return true;
}

void CRoomPictures::Drop(const QString& roomKey)
{
    // An uncommitted save file takes its temporary with it.
    m_incoming.erase(roomKey);
}

void CRoomPictures::ConnectionLost()
{
    m_outbox.clear();
    m_incoming.clear();
}

// ---- sending ----

bool CRoomPictures::SendJpeg(const QString& roomKey, const QByteArray& jpeg)
{
    const QString own = OwnKey();
    // When offline, without an own key, or for an empty picture, nothing is written and nothing is
    // queued.
    if (jpeg.isEmpty() || own.isEmpty() || !(m_online && m_online()))
        return false;
    std::optional<QList<QByteArray>> frames = CImageFrames::ImagePieces(roomKey, own, jpeg);
    if (!frames)
        return false;
    // The local copy is written before the frames are queued; a failure here is only logged.
    if (!WritePicture(roomKey, jpeg))
        DiagLog(QStringLiteral("own picture for room %1 not kept in the capture folder").arg(roomKey));
    return Queue(std::move(*frames));
}

bool CRoomPictures::WritePicture(const QString& roomKey, const QByteArray& jpeg) const
{
    if (!QDir().mkpath(CaptureFolder()))
        return false;
    QSaveFile file(PicturePath(roomKey));
    // Evaluation stops at the first step that fails; an unwritten or short write never reaches
    // commit, and the old file is kept.
    return file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size() && file.commit();
}

bool CRoomPictures::SendStroke(const QString& roomKey, quint32 pen1, quint16 pen2,
                               const QList<QPoint>& points)
{
    const QString own = OwnKey();
    if (own.isEmpty() || !(m_online && m_online()))
        return false;
    std::optional<QByteArray> frame = CImageFrames::Stroke(roomKey, own, pen1, pen2, points);
    return frame && Queue({std::move(*frame)});
}

bool CRoomPictures::SendClear(const QString& roomKey)
{
    const QString own = OwnKey();
    if (own.isEmpty() || !(m_online && m_online()))
        return false;
    std::optional<QByteArray> frame = CImageFrames::Clear(roomKey, own);
    return frame && Queue({std::move(*frame)});
}

bool CRoomPictures::Queue(QList<QByteArray> frames)
{
    // In order behind whatever is still waiting: a stroke never overtakes the picture
    // it was drawn on.
    for (QByteArray& frame : frames)
        m_outbox.push_back(std::move(frame));
    // Queuing itself cannot fail; a send that fails later shows only in the log.
    Flush();
    return true;
}

void CRoomPictures::Writable()
{
    Flush();
}

void CRoomPictures::Flush()
{
    // The flag stops a Flush started from inside the sender's own call, which would otherwise send
    // frames out of order.
    if (m_bFlushing || !m_send)
        return;
    m_bFlushing = true;
    while (!m_outbox.empty()) {
        const int sent = m_send(m_outbox.front());
        // The frame stays at the front and is the first one retried when Writable is called.
        if (sent == kWouldBlock)
            break; // Writable() goes on
        // Any other negative result means the connection is gone, so every frame still waiting is
        // dropped.
        if (sent < 0) {
            DiagLog(QStringLiteral("connection gone, %1 picture frames not sent").arg(m_outbox.size()));
            m_outbox.clear();
            break;
        }
        m_outbox.pop_front();
    }
    m_bFlushing = false;
}
