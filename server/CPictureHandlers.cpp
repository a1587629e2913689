// Pictures and drawings shared in chat rooms: binary frames on the messenger connection
// that the server passes on, byte for byte, to the room's other members.
//
// - The frame's header (read by CImageFrames, the client's own code) must name the
//   connection's own user and a room he is a member of; anything else is dropped.
// - A picture is counted per sending connection from its first piece (0) to its end
//   (-1). Past the cap, and for pieces with no picture open, frames are dropped until the
//   next first piece: the receivers are left with a picture that never ends, which
//   their next picture replaces.
// - What waits for a receiving connection is bounded as for every answer.
#include "CMessengerServer.h"

#include "SrvLog.h"

#include "net/CImageFrames.h"

namespace SRV {

using COM_SOCKET::CImageFrames;

void CMessengerServer::OnRoomFrame(CSession* s, const QByteArray& payload)
{
    const bool picture = payload.startsWith("<JPG>");
    const QLatin1String kind(picture ? "picture" : "drawing");
    bool read = false;
    QString roomKey;
    QString userKey;
    int piece = 0;
    qint64 bytes = 0;
    if (picture) {
        if (const std::optional<CImageFrames::SImageFrame> frame = CImageFrames::ParseImage(payload)) {
            read = true;
            roomKey = frame->roomKey;
            userKey = frame->userKey;
            piece = frame->piece;
            bytes = frame->data.size();
        }
    } else if (const std::optional<CImageFrames::SDrawingFrame> frame = CImageFrames::ParseDrawing(payload)) {
        read = true;
        roomKey = frame->roomKey;
        userKey = frame->userKey;
    }
    // Keys and sizes only: what the frames carry stays out of the log.
    if (!read) {
        Log(1, QStringLiteral("session %1 (%2): %3 frame of %4 bytes does not read, dropped")
                   .arg(s->Id())
                   .arg(s->userKey, kind)
                   .arg(payload.size()));
        return;
    }
    if (userKey != s->userKey) {
        Log(1, QStringLiteral("session %1 (%2): %3 frame in the name of \"%4\" dropped")
                   .arg(s->Id())
                   .arg(s->userKey, kind, userKey));
        return;
    }
    if (!m_store.IsMember(roomKey, s->userKey)) {
        Log(1, QStringLiteral("session %1 (%2): %3 frame for room \"%4\", not a member, dropped")
                   .arg(s->Id())
                   .arg(s->userKey, kind, roomKey));
        return;
    }
    if (picture && !CountPicturePiece(s, roomKey, piece, bytes))
        return;
    Log(2, QStringLiteral("session %1 (%2): %3 frame of %4 bytes for room %5")
               .arg(s->Id())
               .arg(s->userKey, kind)
               .arg(payload.size())
               .arg(roomKey));
    for (const QString& member : m_store.Members(roomKey)) {
        if (member == s->userKey)
            continue;
        const QList<CSession*> sessions = SessionsOf(member);
        for (CSession* session : sessions)
            session->Relay(payload);
    }
}

bool CMessengerServer::CountPicturePiece(CSession* s, const QString& roomKey, int piece, qint64 bytes)
{
    if (piece == 0) {
        s->pictureRoom = roomKey;
        s->pictureBytes = 0;
    } else if (s->pictureBytes < 0 || s->pictureRoom != roomKey) {
        Log(1,
            QStringLiteral("session %1 (%2): picture piece %3 for room \"%4\" with no picture open, dropped")
                .arg(s->Id())
                .arg(s->userKey)
                .arg(piece)
                .arg(roomKey));
        return false;
    }
    if (piece == CImageFrames::kEndPiece) {
        s->pictureBytes = -1;
        return true;
    }
    if (bytes > m_config.maxPictureBytes - s->pictureBytes) {
        Log(1, QStringLiteral(
                   "session %1 (%2): picture for room \"%3\" over %4 bytes, dropped until the next one")
                   .arg(s->Id())
                   .arg(s->userKey, roomKey)
                   .arg(m_config.maxPictureBytes));
        s->pictureBytes = -1;
        return false;
    }
    s->pictureBytes += bytes;
    return true;
}

} // namespace SRV
