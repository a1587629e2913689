#pragma once

#include "net/CFrameCodec.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace SRV {

struct SServerConfig;

// One row of a directory download, fixed when the first part is asked for.
struct SListRow
{
    enum EKind
    {
        Dir,
        DirFav,
        Fav,
        Item,
        ItemFav
    };
    EKind kind = Dir;
    QString key;       // department, folder or user key
    QString parentKey; // PKEY as sent
    QString name;      // folder name (folders only)
};

// One client connection: frames in and out, and what the server knows about it.
class CSession : public QObject
{
    Q_OBJECT
public:
    CSession(QTcpSocket* socket, bool tls, const SServerConfig& config, quint64 id,
             QObject* parent = nullptr);
    ~CSession() override;

    quint64 Id() const { return m_nId; }
    bool IsTls() const { return m_bTls; }
    QHostAddress Peer() const { return m_peer; }
    bool IsOpen() const;

    // Sends one XML message as one frame; above the compression threshold and when
    // the client announced ZIP="1", as "<ZIP>" + an archive holding "s.txt".
    void SendText(const QString& xml);
    // Writes what is queued, then closes; a client that does not take it within the
    // grace time is dropped.
    void CloseAfterWrite();
    // The user has proved who he is: the sign-in timer stops and larger frames are read.
    void MarkSignedIn();
    // A visitor without an account joined the waiting list: read like a signed-in
    // connection, and closed when nobody takes him within `waitMs` (0: no limit).
    void MarkVisitor(int waitMs);
    // A staff member took the visitor: the waiting time no longer runs.
    void MarkTaken();
    bool IsSignedIn() const { return m_bSignedIn; }
    // Reads nothing for `ms`, then runs `then` and goes on reading what arrived.
    void HoldFor(int ms, std::function<void()> then);
    bool IsHeld() const { return m_bHeld; }
    // Bytes written by the server and not yet taken by the network; the most there
    // ever were.
    qint64 QueuedBytes() const;
    qint64 PeakQueuedBytes() const { return m_nPeakQueued; }
    // Drops the connection at once (the control interface's "drop").
    void Abort();
    // A frozen session neither reads nor writes: a hung server as the client sees it.
    void SetFrozen(bool frozen);
    bool IsFrozen() const { return m_bFrozen; }
    // A connection whose first frame is a file-stream chunk or request carries a file
    // and nothing else: its frames are raw bytes, handed over as fileFrame().
    bool IsFileStream() const { return m_bFileStream; }
    // One raw frame (file streams).
    void SendRaw(const QByteArray& payload);
    // One raw frame of head and `bytes` more that fill() writes in place (a file read
    // straight into the frame, with no copy between). False, with nothing sent, when
    // fill() fails.
    bool SendRaw(const QByteArray& head, qsizetype bytes, const std::function<bool(char* at)>& fill);
    // A picture or drawing frame another member sent, passed on as it came; bounded
    // like every answer by what may wait for this connection.
    void Relay(const QByteArray& payload);
    QHostAddress LocalAddress() const { return m_pSocket ? m_pSocket->localAddress() : QHostAddress(); }

    // Set once the user has proved who he is.
    QString userKey;
    QString loginId;
    bool zip = false;
    int failedLogins = 0;
    // A login waiting for the device-check answer.
    QString pendingUserKey;
    QString pendingMode;
    // The security-card entries asked for ("07:19"), empty when no card is asked.
    QString pendingCardKey;
    // The directory download in progress.
    std::vector<SListRow> listRows;
    std::vector<std::pair<int, int>> listParts; // [begin, end) into listRows
    int nextListPart = 0;
    // The picture this connection is sending, from its first piece to its end: the
    // room and the bytes so far (-1: none open, or dropped until the next first piece).
    QString pictureRoom;
    qint64 pictureBytes = -1;
    // Guest chat: the connection is a visitor's (userKey is then his visitor key), with
    // his name and, once a staff member took him, his one room.
    bool visitor = false;
    QString visitorName;
    QString visitorRoom;

signals:
    void messageReceived(SRV::CSession* session, const QString& text);
    void closed(SRV::CSession* session);
    void fileFrame(SRV::CSession* session, const QByteArray& payload);
    // A picture or drawing frame for the members of a room (signed-in connections only).
    void roomFrame(SRV::CSession* session, const QByteArray& payload);

private:
    void OnReadyRead();
    void OnDisconnected();
    void Refuse(const QString& why);
    // Hands bytes to the decoder; false once the connection has been refused.
    bool Feed(QByteArrayView bytes);
    void OnFrame(std::optional<COM_SOCKET::SData>&& entry);
    void BecomeFileStream();
    // True when a frame of `bytes` is within what the connection may send now.
    bool WithinRate(qint64 bytes);
    // False (and the connection is dropped soon) when a frame of `bytes` would take
    // what waits for this connection over the limit.
    bool RoomToQueue(qint64 bytes);
    QString Who() const;

    QPointer<QTcpSocket> m_pSocket;
    bool m_bTls;
    const SServerConfig& m_config;
    quint64 m_nId;
    QHostAddress m_peer;
    std::unique_ptr<COM_SOCKET::CFrameDecoder> m_pDecoder;
    // A file stream's frame is read into this buffer, kept from frame to frame; its
    // chunk is written out from there (the decoder lends it).
    QByteArray m_frameBuffer;
    bool m_bStartSeen = false;
    bool m_bFileStream = false;
    int m_nMessages = 0; // XML messages handed on
    bool m_bFrozen = false;
    bool m_bClosedSignalled = false;
    bool m_bSignedIn = false;
    bool m_bWaitingVisitor = false;
    bool m_bHeld = false;
    bool m_bOverflowed = false;
    qint64 m_nPeakQueued = 0;
    QTimer m_signInTimer;
    QTimer m_closeTimer;
    // The current rate window: its start and what arrived in it.
    qint64 m_nWindowStartMs = 0;
    int m_nWindowFrames = 0;
    qint64 m_nWindowBytes = 0;
    int m_nDropped = 0;
};

} // namespace SRV
