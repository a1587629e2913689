#include "CSession.h"

#include "SServerConfig.h"
#include "SrvLog.h"
#include "ZipWriter.h"

#include "net/MessageLog.h"

#include <algorithm>
#include <cstring>

#include <QSslSocket>
#include <QtEndian>

namespace SRV {

namespace {

constexpr const char* kStartFrame = "START........";
// What a file-transfer connection sends first under TLS.
constexpr const char* kFileStartFrame = "FILESTART....";
// Bytes the socket may hold that the session has not taken yet.
constexpr qint64 kSignedInReadBuffer = 256 * 1024;

QByteArray LengthPrefixed(const QByteArray& payload)
{
    QByteArray frame;
    frame.reserve(payload.size() + 4);
    const auto n = quint32(payload.size());
    frame.append(char(n & 0xff))
        .append(char((n >> 8) & 0xff))
        .append(char((n >> 16) & 0xff))
        .append(char(n >> 24));
    frame.append(payload);
    return frame;
}

} // namespace

CSession::CSession(QTcpSocket* socket, bool tls, const SServerConfig& config, quint64 id, QObject* parent)
    : QObject(parent), m_pSocket(socket), m_bTls(tls), m_config(config), m_nId(id),
      m_peer(socket->peerAddress())
{
    socket->setParent(this);
    COM_SOCKET::SCodecLimits limits;
    limits.maxFrameBytes = config.maxFrameBytes;
    limits.maxInflatedBytes = config.maxFrameBytes;
    m_pDecoder = std::make_unique<COM_SOCKET::CFrameDecoder>(config.framing, COM_SOCKET::PayloadMode::Message,
                                                             config.frameKey, limits);
    connect(socket, &QTcpSocket::readyRead, this, &CSession::OnReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &CSession::OnDisconnected);
    connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError)
            Log(2, QStringLiteral("session %1: socket error %2").arg(m_nId).arg(int(error)));
        if (m_pSocket && m_pSocket->state() == QAbstractSocket::UnconnectedState)
            OnDisconnected();
    });

    // What the socket takes from the network ahead of us is bounded too: once its
    // buffer is full it stops reading and the sender waits. Enough to keep a busy
    // client moving, and two of the largest frames allowed before sign-in.
    socket->setReadBufferSize(qMax(kSignedInReadBuffer, 2 * (qint64(config.maxFrameBytesBeforeSignIn) + 6)));

    m_signInTimer.setSingleShot(true);
    connect(&m_signInTimer, &QTimer::timeout, this, [this] {
        if (m_bFileStream)
            Log(1, QStringLiteral("%1: file stream silent for %2 ms, closing")
                       .arg(Who())
                       .arg(m_config.fileIdleMs));
        else if (m_bWaitingVisitor)
            Log(1, QStringLiteral("%1: visitor not taken within %2 ms, closing")
                       .arg(Who())
                       .arg(m_config.guestWaitMs));
        else
            Log(1, QStringLiteral("%1: not signed in within %2 ms, closing")
                       .arg(Who())
                       .arg(m_config.signInTimeoutMs));
        Abort();
    });
    if (m_config.signInTimeoutMs > 0)
        m_signInTimer.start(m_config.signInTimeoutMs);
    m_closeTimer.setSingleShot(true);
    connect(&m_closeTimer, &QTimer::timeout, this, [this] {
        Log(1, QStringLiteral("%1: last answer not taken within %2 ms, dropped (%3 bytes freed)")
                   .arg(Who())
                   .arg(m_config.closeGraceMs)
                   .arg(QueuedBytes()));
        Abort();
    });
}

CSession::~CSession() = default;

bool CSession::IsOpen() const
{
    return m_pSocket && m_pSocket->state() == QAbstractSocket::ConnectedState;
}

QString CSession::Who() const
{
    return QStringLiteral("session %1 (%2) from %3")
        .arg(m_nId)
        .arg(userKey.isEmpty() ? QStringLiteral("-") : userKey, m_peer.toString());
}

qint64 CSession::QueuedBytes() const
{
    if (!m_pSocket)
        return 0;
    qint64 queued = m_pSocket->bytesToWrite();
    if (const auto* tls = qobject_cast<const QSslSocket*>(m_pSocket.data()))
        queued += tls->encryptedBytesToWrite();
    return queued;
}

void CSession::MarkSignedIn()
{
    m_bSignedIn = true;
    if (m_pSocket)
        m_pSocket->setReadBufferSize(kSignedInReadBuffer);
    m_signInTimer.stop();
}

void CSession::MarkVisitor(int waitMs)
{
    MarkSignedIn();
    if (waitMs > 0) {
        m_bWaitingVisitor = true;
        m_signInTimer.start(waitMs);
    }
}

void CSession::MarkTaken()
{
    m_bWaitingVisitor = false;
    m_signInTimer.stop();
}

void CSession::HoldFor(int ms, std::function<void()> then)
{
    m_bHeld = true;
    // A timer, never a wait: the other connections are served meanwhile. The
    // session owns the timer, so a connection that goes away takes it along.
    QTimer::singleShot(qMax(0, ms), this, [this, then = std::move(then)] {
        m_bHeld = false;
        then();
        OnReadyRead();
    });
}

void CSession::OnReadyRead()
{
    if (!m_pSocket)
        return;
    if (m_bFrozen) {
        const QByteArray bytes = m_pSocket->readAll();
        Log(1, QStringLiteral("session %1 is frozen: %2 bytes dropped").arg(m_nId).arg(bytes.size()));
        return;
    }
    if (m_pDecoder->IsBroken())
        return;
    const bool decimal = m_config.framing == COM_SOCKET::Framing::DecimalHeader;
    const qint64 headerSize = decimal ? 6 : 4;
    const qint64 frameCap = qint64(m_config.maxFrameBytesBeforeSignIn) + headerSize;
    while (!m_bSignedIn) {
        // Before sign-in the connection has not shown it is one of ours: it may hold
        // a few small frames, one read at a time, and nothing more. A file stream is
        // read one frame at a time too; the socket's read buffer bounds what waits.
        if (m_bHeld)
            return;
        const QByteArray head = m_pSocket->peek(headerSize);
        if (head.size() < headerSize)
            return;
        qint64 payload = 0;
        if (decimal) {
            bool ok = false;
            payload = head.left(5).toLongLong(&ok) - 1;
            if (!ok ||
                !std::all_of(head.begin(), head.begin() + 5, [](char c) { return c >= '0' && c <= '9'; }) ||
                payload < 0) {
                // The decoder says what is wrong with it and closes.
                Feed(m_pSocket->read(headerSize));
                return;
            }
        } else {
            payload = qint64(qFromLittleEndian<quint32>(head.constData()));
        }
        if (!m_bFileStream && m_nMessages == 0 && payload >= 5) {
            // The first frame after the connection (or after FILESTART under TLS)
            // says whether this is a file stream.
            // A small frame not all here yet is looked at again when it is; a large
            // one must show its marker with its header (a client writes both at once)
            // or it is refused below like any other.
            const QByteArray marker = m_pSocket->peek(headerSize + 5).mid(headerSize);
            if (marker == "<MDQ>" || marker == "<MDS>")
                BecomeFileStream();
        }
        // Looked at once the first frame has said what the connection is: an uploader
        // may send a few chunks before the first answer.
        if (!m_bFileStream && m_pSocket->bytesAvailable() > 4 * frameCap) {
            Refuse(QStringLiteral("%1 bytes sent before sign-in").arg(m_pSocket->bytesAvailable()));
            return;
        }
        const quint32 cap = m_bFileStream ? m_config.maxFileFrameBytes : m_config.maxFrameBytesBeforeSignIn;
        if (payload > qint64(cap)) {
            Refuse(QStringLiteral("frame of %1 bytes %2 is over the limit of %3")
                       .arg(payload)
                       .arg(m_bFileStream ? QStringLiteral("on a file stream")
                                          : QStringLiteral("before sign-in"))
                       .arg(cap));
            return;
        }
        if (m_pSocket->bytesAvailable() < headerSize + payload)
            return;
        m_frameBuffer.resize(headerSize + payload);
        if (m_pSocket->read(m_frameBuffer.data(), m_frameBuffer.size()) != m_frameBuffer.size())
            return;
        if (!Feed(m_frameBuffer))
            return;
        if (!m_pSocket || !IsOpen())
            return;
    }
    if (m_bHeld)
        return;
    Feed(m_pSocket->readAll());
}

bool CSession::Feed(QByteArrayView bytes)
{
    // Qt does not signal again for bytes already buffered: every complete frame in
    // what arrived is handled now.
    const bool ok = m_pDecoder->Feed(
        bytes, [this](std::optional<COM_SOCKET::SData>&& entry) { OnFrame(std::move(entry)); });
    if (!ok)
        Refuse(m_pDecoder->Error());
    return ok;
}

void CSession::BecomeFileStream()
{
    m_bFileStream = true;
    COM_SOCKET::SCodecLimits limits;
    limits.maxFrameBytes = m_config.maxFileFrameBytes;
    limits.maxInflatedBytes = 0;
    // Frames are read one at a time here, so the old decoder holds nothing.
    m_pDecoder = std::make_unique<COM_SOCKET::CFrameDecoder>(m_config.framing, COM_SOCKET::PayloadMode::Raw,
                                                             m_config.frameKey, limits);
    // Every file frame is handled before Feed returns (a chunk goes straight to its
    // file), so the decoder may lend it out of the frame buffer.
    m_pDecoder->SetLendRawFrames(true);
    m_signInTimer.stop();
    if (m_config.fileIdleMs > 0)
        m_signInTimer.start(m_config.fileIdleMs);
    Log(2, QStringLiteral("session %1: file stream").arg(m_nId));
}

void CSession::OnFrame(std::optional<COM_SOCKET::SData>&& entry)
{
    if (!entry) {
        Log(1, QStringLiteral("session %1: frame too short, ignored").arg(m_nId));
        return;
    }
    if (m_bFileStream) {
        if (m_config.fileIdleMs > 0)
            m_signInTimer.start(m_config.fileIdleMs);
        emit fileFrame(this, entry->binary);
        return;
    }
    if (!entry->binary.isEmpty() && entry->strText.isEmpty()) {
        const bool picture = entry->binary.startsWith("<JPG>");
        if (!m_bSignedIn || !(picture || entry->binary.startsWith("<GRA>"))) {
            Log(1, QStringLiteral("session %1: binary frame on the message connection ignored").arg(m_nId));
            return;
        }
        // A picture is bounded as a whole (its size is capped from its first piece on);
        // drawings are small and frequent like messages and share their rate window.
        if (!picture && !WithinRate(entry->binary.size()))
            return;
        emit roomFrame(this, entry->binary);
        return;
    }
    if (m_bTls && !m_bStartSeen) {
        m_bStartSeen = true;
        if (entry->strText == QLatin1String(kStartFrame) || entry->strText == QLatin1String(kFileStartFrame))
            return;
        Log(1, QStringLiteral("session %1: TLS session did not begin with START").arg(m_nId));
    }
    if (m_bSignedIn && !WithinRate(QStringView(entry->strText).toUtf8().size()))
        return;
    ++m_nMessages;
    emit messageReceived(this, entry->strText);
}

bool CSession::WithinRate(qint64 bytes)
{
    const qint64 now = m_config.clock();
    if (m_config.rateWindowMs <= 0)
        return true;
    if (now - m_nWindowStartMs >= m_config.rateWindowMs || now < m_nWindowStartMs) {
        if (m_nDropped > 0)
            Log(1,
                QStringLiteral("%1: %2 frames over the rate limit were dropped").arg(Who()).arg(m_nDropped));
        m_nWindowStartMs = now;
        m_nWindowFrames = 0;
        m_nWindowBytes = 0;
        m_nDropped = 0;
    }
    const bool overFrames = m_config.rateFrames > 0 && m_nWindowFrames + 1 > m_config.rateFrames;
    const bool overBytes = m_config.rateBytes > 0 && m_nWindowBytes + bytes > m_config.rateBytes;
    if (overFrames || overBytes) {
        if (m_nDropped++ == 0)
            Log(1, QStringLiteral("%1: over the rate limit (%2 frames, %3 bytes in %4 ms), dropping what it "
                                  "sends until the window ends")
                       .arg(Who())
                       .arg(m_config.rateFrames)
                       .arg(m_config.rateBytes)
                       .arg(m_config.rateWindowMs));
        return false;
    }
    ++m_nWindowFrames;
    m_nWindowBytes += bytes;
    return true;
}

void CSession::Refuse(const QString& why)
{
    Log(1, QStringLiteral("session %1 from %2: broken stream (%3), closing")
               .arg(m_nId)
               .arg(m_peer.toString(), why));
    Abort();
}

void CSession::SendText(const QString& xml)
{
    if (!m_pSocket || m_bFrozen || m_bOverflowed || !IsOpen())
        return;
    // The login answer's AUTOLOGINKEY also opens the conversation archive: masked like
    // every other secret.
    if (LogLevel() >= 3)
        Log(3,
            QStringLiteral("session %1 [SEND] %2").arg(m_nId).arg(COM_SOCKET::MaskSecrets(xml).left(2000)));
    const QByteArray utf8 = xml.toUtf8();
    std::optional<QByteArray> frame;
    if (zip && utf8.size() > m_config.zipThresholdBytes) {
        const QByteArray payload = QByteArray("<ZIP>") + MakeZipArchive("s.txt", utf8);
        if (m_config.framing == COM_SOCKET::Framing::LengthPrefixed)
            frame = LengthPrefixed(payload);
        else
            frame = COM_SOCKET::CFrameCodec::EncodeRaw(payload, m_config.framing);
    }
    if (!frame) {
        if (m_config.framing == COM_SOCKET::Framing::LengthPrefixed)
            frame = LengthPrefixed(utf8); // no 100,000-byte buffer on our side
        else
            frame = COM_SOCKET::CFrameCodec::EncodeText(xml, m_config.framing, m_config.frameKey);
    }
    if (!frame) {
        Log(0, QStringLiteral("session %1: answer of %2 bytes does not fit the frame, not sent")
                   .arg(m_nId)
                   .arg(utf8.size()));
        return;
    }
    if (!RoomToQueue(frame->size()))
        return;
    m_pSocket->write(*frame);
    m_nPeakQueued = qMax(m_nPeakQueued, QueuedBytes());
}

bool CSession::RoomToQueue(qint64 bytes)
{
    const qint64 queued = QueuedBytes();
    if (m_config.maxQueuedBytes <= 0 || queued == 0 || queued + bytes <= m_config.maxQueuedBytes)
        return true;
    // A client this far behind is not reading: drop it rather than keep its
    // backlog. It finds what it missed in the history when it comes back.
    m_bOverflowed = true;
    Log(1, QStringLiteral("%1: %2 bytes waiting to be sent, over the limit of %3; disconnecting")
               .arg(Who())
               .arg(queued)
               .arg(m_config.maxQueuedBytes));
    // Not here: the caller may be walking the list of sessions this changes.
    QTimer::singleShot(0, this, &CSession::Abort);
    return false;
}

void CSession::Relay(const QByteArray& payload)
{
    if (!m_pSocket || m_bFrozen || m_bOverflowed || !IsOpen())
        return;
    const std::optional<QByteArray> frame =
        m_config.framing == COM_SOCKET::Framing::LengthPrefixed
            ? std::optional<QByteArray>(LengthPrefixed(payload))
            : COM_SOCKET::CFrameCodec::EncodeRaw(payload, m_config.framing);
    if (!frame || !RoomToQueue(frame->size()))
        return;
    m_pSocket->write(*frame);
    m_nPeakQueued = qMax(m_nPeakQueued, QueuedBytes());
}

void CSession::SendRaw(const QByteArray& payload)
{
    if (!m_pSocket || m_bFrozen || !IsOpen())
        return;
    const std::optional<QByteArray> frame =
        m_config.framing == COM_SOCKET::Framing::LengthPrefixed
            ? std::optional<QByteArray>(LengthPrefixed(payload))
            : COM_SOCKET::CFrameCodec::EncodeRaw(payload, m_config.framing);
    if (!frame) {
        Log(0, QStringLiteral("session %1: raw frame of %2 bytes does not fit, not sent")
                   .arg(m_nId)
                   .arg(payload.size()));
        return;
    }
    m_pSocket->write(*frame);
    m_nPeakQueued = qMax(m_nPeakQueued, QueuedBytes());
}

bool CSession::SendRaw(const QByteArray& head, qsizetype bytes, const std::function<bool(char* at)>& fill)
{
    if (m_config.framing != COM_SOCKET::Framing::LengthPrefixed) {
        QByteArray payload = head;
        payload.resize(head.size() + bytes);
        if (!fill(payload.data() + head.size()))
            return false;
        SendRaw(payload);
        return true;
    }
    constexpr qsizetype kPrefix = 4;
    QByteArray frame(kPrefix + head.size() + bytes, Qt::Uninitialized);
    const auto n = quint32(head.size() + bytes);
    frame[0] = char(n & 0xff);
    frame[1] = char((n >> 8) & 0xff);
    frame[2] = char((n >> 16) & 0xff);
    frame[3] = char(n >> 24);
    std::memcpy(frame.data() + kPrefix, head.constData(), size_t(head.size()));
    if (!fill(frame.data() + kPrefix + head.size()))
        return false;
    if (!m_pSocket || m_bFrozen || !IsOpen())
        return true;
    m_pSocket->write(frame);
    m_nPeakQueued = qMax(m_nPeakQueued, QueuedBytes());
    return true;
}

void CSession::CloseAfterWrite()
{
    if (!m_pSocket)
        return;
    m_pSocket->disconnectFromHost();
    if (m_config.closeGraceMs > 0 && !m_bClosedSignalled && !m_closeTimer.isActive())
        m_closeTimer.start(m_config.closeGraceMs);
}

void CSession::Abort()
{
    m_signInTimer.stop();
    m_closeTimer.stop();
    if (m_pSocket)
        m_pSocket->abort();
    OnDisconnected();
}

void CSession::SetFrozen(bool frozen)
{
    m_bFrozen = frozen;
}

void CSession::OnDisconnected()
{
    if (m_bClosedSignalled)
        return;
    m_bClosedSignalled = true;
    m_signInTimer.stop();
    m_closeTimer.stop();
    emit closed(this);
}

} // namespace SRV
