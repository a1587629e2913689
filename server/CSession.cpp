#include "CSession.h"

#include "SServerConfig.h"
#include "SrvLog.h"
#include "ZipWriter.h"

#include <QSslSocket>

namespace SRV {

namespace {

constexpr const char* kStartFrame = "START........";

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
}

CSession::~CSession() = default;

bool CSession::IsOpen() const
{
    return m_pSocket && m_pSocket->state() == QAbstractSocket::ConnectedState;
}

void CSession::OnReadyRead()
{
    if (!m_pSocket)
        return;
    const QByteArray bytes = m_pSocket->readAll();
    if (m_bFrozen) {
        Log(1, QStringLiteral("session %1 is frozen: %2 bytes dropped").arg(m_nId).arg(bytes.size()));
        return;
    }
    if (m_pDecoder->IsBroken())
        return;
    // Qt does not signal again for bytes already buffered: every complete frame in
    // what arrived is handled now.
    const bool ok = m_pDecoder->Feed(bytes, [this](std::optional<COM_SOCKET::SData>&& entry) {
        if (!entry) {
            Log(1, QStringLiteral("session %1: frame too short, ignored").arg(m_nId));
            return;
        }
        if (!entry->binary.isEmpty() && entry->strText.isEmpty()) {
            Log(1, QStringLiteral("session %1: binary frame on the message connection ignored").arg(m_nId));
            return;
        }
        if (m_bTls && !m_bStartSeen) {
            m_bStartSeen = true;
            if (entry->strText == QLatin1String(kStartFrame))
                return;
            Log(1, QStringLiteral("session %1: TLS session did not begin with START").arg(m_nId));
        }
        emit messageReceived(this, entry->strText);
    });
    if (!ok)
        Refuse(m_pDecoder->Error());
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
    if (!m_pSocket || m_bFrozen || !IsOpen())
        return;
    Log(3, QStringLiteral("session %1 [SEND] %2").arg(m_nId).arg(xml.left(2000)));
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
    m_pSocket->write(*frame);
}

void CSession::CloseAfterWrite()
{
    if (m_pSocket)
        m_pSocket->disconnectFromHost();
}

void CSession::Abort()
{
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
    emit closed(this);
}

} // namespace SRV
