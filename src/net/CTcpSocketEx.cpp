#include "CTcpSocketEx.h"

#include "MessageLog.h"
#include "resources/DiagLog.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QSslConfiguration>

namespace COM_SOCKET {

namespace {

QString NameText(const QSslCertificate& certificate, bool issuer)
{
    // One "CN=..., O=..." line from the fields the certificate carries.
    static const QSslCertificate::SubjectInfo kFields[] = {
        QSslCertificate::CommonName,
        QSslCertificate::Organization,
        QSslCertificate::OrganizationalUnitName,
        QSslCertificate::LocalityName,
        QSslCertificate::StateOrProvinceName,
        QSslCertificate::CountryName,
    };
    static const char* const kShort[] = {"CN", "O", "OU", "L", "ST", "C"};
    QStringList parts;
    for (size_t i = 0; i < std::size(kFields); ++i) {
        const QStringList values =
            issuer ? certificate.issuerInfo(kFields[i]) : certificate.subjectInfo(kFields[i]);
        for (const QString& value : values)
            parts << QStringLiteral("%1=%2").arg(QLatin1String(kShort[i]), value);
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

CTcpSocketEx::CTcpSocketEx(CTrustedCertificates& trusted, bool useSsl, QObject* parent)
    : QObject(parent), m_trusted(trusted), m_bUseSsl(useSsl), m_pSocket(new QSslSocket(this))
{
    qRegisterMetaType<COM_SOCKET::SCertificateInfo>();
    connect(m_pSocket, &QAbstractSocket::connected, this, &CTcpSocketEx::OnConnected);
    connect(m_pSocket, &QAbstractSocket::disconnected, this, &CTcpSocketEx::OnDisconnected);
    connect(m_pSocket, &QAbstractSocket::errorOccurred, this, &CTcpSocketEx::OnError);
    connect(m_pSocket, &QIODevice::readyRead, this, &CTcpSocketEx::OnReadyRead);
    connect(m_pSocket, &QIODevice::bytesWritten, this, &CTcpSocketEx::OnBytesWritten);
    connect(m_pSocket, &QSslSocket::encryptedBytesWritten, this, &CTcpSocketEx::OnBytesWritten);
    connect(m_pSocket, &QSslSocket::encrypted, this, &CTcpSocketEx::OnEncrypted);
    connect(m_pSocket, &QSslSocket::sslErrors, this, &CTcpSocketEx::OnSslErrors);
}

CTcpSocketEx::~CTcpSocketEx()
{
    Close();
    // The owner may destroy us from inside a notification that the socket itself is
    // still delivering; the socket goes once that has unwound.
    m_pSocket->setParent(nullptr);
    m_pSocket->deleteLater();
}

void CTcpSocketEx::Post(void (CTcpSocketEx::*signal)())
{
    // Posted like a window message: the owner may delete this object in its slot.
    QMetaObject::invokeMethod(
        this,
        [this, signal] {
            if (!m_bClosedByProgram)
                (this->*signal)();
        },
        Qt::QueuedConnection);
}

void CTcpSocketEx::SetSslState(ESslState state)
{
    if (state == m_sslState)
        return;
    DiagDetail(QStringLiteral("Layer Status: m_pSslLayer changed state from %1 to %2")
                   .arg(int(m_sslState))
                   .arg(int(state)));
    m_sslState = state;
}

void CTcpSocketEx::ReportSslFailure(int reason)
{
    static const QHash<int, QString> kTexts = {
        {kSslUnknown, QStringLiteral("Unknown error in SSL layer")},
        {kSslNoConnection, QStringLiteral("Could not establish SSL connection")},
        {kSslNotLoaded, QStringLiteral("Failed to load OpenSSL DLLs")},
        {kSslInitFailed, QStringLiteral("Failed to initialize SSL")},
        {kSslNotVerified, QStringLiteral("Could not verify SSL certificate")},
    };
    SetSslState(ESslState::Failed);
    if (kTexts.contains(reason))
        DiagLog(kTexts.value(reason));
}

int CTcpSocketEx::ConnectTo(const QString& host, quint16 port, PayloadMode mode)
{
    if (host.trimmed().isEmpty() || port == 0 || m_pSocket->state() != QAbstractSocket::UnconnectedState)
        return -1;
    m_mode = mode;
    m_pDecoder = std::make_unique<CFrameDecoder>(m_framing, m_mode, m_frameKey, m_limits);
    m_pDecoder->SetLendRawFrames(m_bLendFrames);
    m_bConnected = m_bLost = m_bClosedByProgram = m_bBlocked = false;

    if (m_bUseSsl && !QSslSocket::supportsSsl()) {
        ReportSslFailure(kSslNotLoaded);
        DiagLog(QStringLiteral("Error: Could not connect to server."));
        m_bLost = true;
        Post(&CTcpSocketEx::connectFailed);
        return 0;
    }

    // A dotted address needs no lookup; QAbstractSocket resolves any other name
    // asynchronously before connecting.
    const QHostAddress literal(host);
    if (!m_bUseSsl) {
        if (!literal.isNull())
            m_pSocket->connectToHost(literal, port);
        else
            m_pSocket->connectToHost(host, port);
        return 0;
    }

    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    if (!m_extraCa.isEmpty())
        config.addCaCertificates(m_extraCa);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::SecureProtocols); // the library's current minimum (TLS 1.2)
    m_pSocket->setSslConfiguration(config);
    // Verification errors pause the handshake instead of failing it, so the owner can
    // be asked and answer later; the answer resumes or closes the connection.
    m_pSocket->setPauseMode(QAbstractSocket::PauseOnSslErrors);
    SetSslState(ESslState::Started);
    m_pSocket->connectToHostEncrypted(host, port, m_strPeerName.isEmpty() ? host : m_strPeerName);
    return 0;
}

bool CTcpSocketEx::IsConnected() const
{
    return m_pSocket->state() == QAbstractSocket::ConnectedState && !m_bLost && !m_bClosedByProgram;
}

void CTcpSocketEx::Close()
{
    if (m_bClosedByProgram)
        return;
    m_bClosedByProgram = true;
    m_heldFrames.clear();
    m_pSocket->disconnect(this);
    // What was sent last (a LOGOUT) goes out before the socket closes.
    if (m_pSocket->state() == QAbstractSocket::ConnectedState)
        m_pSocket->flush();
    m_pSocket->abort();
}

void CTcpSocketEx::Lost()
{
    if (m_bLost || m_bClosedByProgram)
        return;
    m_bLost = true;
    m_heldFrames.clear();
    m_pSocket->abort(); // re-enters OnDisconnected, which finds m_bLost set
    Post(&CTcpSocketEx::closed);
}

void CTcpSocketEx::OnConnected()
{
    m_bConnected = true;
    DiagLog(QStringLiteral("Status: Connected to server."));
    if (m_bUseSsl)
        SetSslState(ESslState::Handshaking);
    Post(&CTcpSocketEx::connected);
}

void CTcpSocketEx::SetPinnedCertificate(const QSslCertificate& certificate)
{
    m_bPinned = true;
    m_pinnedSha256 = certificate.isNull() ? QByteArray() : certificate.digest(QCryptographicHash::Sha256);
}

bool CTcpSocketEx::IsPinnedPeer() const
{
    const QSslCertificate peer = m_pSocket->peerCertificate();
    return !peer.isNull() && !m_pinnedSha256.isEmpty() &&
           peer.digest(QCryptographicHash::Sha256) == m_pinnedSha256;
}

void CTcpSocketEx::OnEncrypted()
{
    // Verification may pass with a certificate other than the pinned one.
    if (m_bPinned && !IsPinnedPeer()) {
        ReportSslFailure(kSslNotVerified);
        Lost();
        return;
    }
    SetSslState(ESslState::Established);
    // The server waits for this before anything else in the session.
    const int sent = SendText(m_strStartFrame);
    const QList<QByteArray> held = std::exchange(m_heldFrames, {});
    if (sent > 0)
        for (const QByteArray& frame : held)
            m_pSocket->write(frame);
    DiagLog(QStringLiteral("SSL connection established"));
    Post(&CTcpSocketEx::secureReady);
}

void CTcpSocketEx::OnSslErrors(const QList<QSslError>& errors)
{
    const QSslCertificate certificate = m_pSocket->peerCertificate();
    if (certificate.isNull()) {
        ReportSslFailure(kSslNotVerified);
        Lost();
        return;
    }
    if (m_bPinned) {
        if (!IsPinnedPeer()) {
            ReportSslFailure(kSslNotVerified);
            Lost();
            return;
        }
        m_pSocket->ignoreSslErrors(errors);
        m_pSocket->resume();
        return;
    }
    const QByteArray sha1 = certificate.digest(QCryptographicHash::Sha1);
    if (m_trusted.Contains(sha1)) {
        m_pSocket->ignoreSslErrors(errors);
        m_pSocket->resume();
        return;
    }
    SCertificateInfo info;
    info.subject = NameText(certificate, false);
    info.issuer = NameText(certificate, true);
    info.validFrom = certificate.effectiveDate();
    info.validTo = certificate.expiryDate();
    info.sha1 = sha1;
    for (const QSslError& error : errors)
        info.errors << error.errorString();
    info.questionId = ++m_nQuestionId;
    m_pendingErrors = errors;
    m_pendingSha1 = sha1;
    SetSslState(ESslState::WaitingAnswer);
    QMetaObject::invokeMethod(
        this,
        [this, info] {
            if (!m_bClosedByProgram && !m_bLost)
                emit certificateQuestion(info);
        },
        Qt::QueuedConnection);
}

void CTcpSocketEx::AnswerCertificate(int questionId, bool accept)
{
    if (questionId != m_nQuestionId || m_sslState != ESslState::WaitingAnswer || m_bLost ||
        m_bClosedByProgram)
        return;
    if (!accept) {
        ReportSslFailure(kSslNotVerified);
        Lost();
        return;
    }
    m_trusted.Add(m_pendingSha1);
    SetSslState(ESslState::Handshaking);
    m_pSocket->ignoreSslErrors(m_pendingErrors);
    m_pSocket->resume();
}

void CTcpSocketEx::OnReadyRead()
{
    // Everything buffered is handled now: no further readyRead comes for bytes
    // already read from the system. It is read in pieces into a buffer kept from read
    // to read, so a large read costs neither fresh pages nor memory held for long.
    // Lent frames point into that buffer: each piece's frames are handed over before
    // the next piece is read into it.
    constexpr qint64 kReadPiece = 1 << 20;
    std::vector<std::optional<SData>> frames;
    bool good = true;
    bool any = false;
    const QPointer<CTcpSocketEx> self(this);
    const auto handOver = [&]() -> bool {
        for (std::optional<SData>& entry : frames) {
            if (entry)
                m_queue.push_back(std::move(*entry));
            emit itemsQueued();
            if (!self || m_bClosedByProgram || m_bLost)
                return false;
        }
        frames.clear();
        if (m_bLendFrames) {
            // What the owner left in the queue gets bytes of its own (a lent array is
            // never "detached": it has no block of its own).
            for (SData& entry : m_queue)
                if (!entry.binary.isEmpty() && !entry.binary.isDetached())
                    entry.binary = QByteArray(entry.binary.constData(), entry.binary.size());
        }
        return true;
    };
    while (good) {
        const qint64 want = qMin(m_pSocket->bytesAvailable(), kReadPiece);
        if (want <= 0)
            break;
        m_readBuffer.resize(want);
        const qint64 got = m_pSocket->read(m_readBuffer.data(), want);
        if (got <= 0)
            break;
        any = true;
        if (m_pDecoder)
            good = m_pDecoder->Feed(
                QByteArrayView(m_readBuffer.constData(), got),
                [&frames](std::optional<SData>&& entry) { frames.push_back(std::move(entry)); });
        if (m_bLendFrames && !handOver())
            return;
    }
    if (!any) {
        DiagLog(QStringLiteral("Receive not Data"));
        return;
    }
    if (!handOver())
        return;
    if (!good)
        Lost(); // a length over the limit or a broken header: the stream cannot be resynchronised
}

void CTcpSocketEx::OnBytesWritten()
{
    if (!m_bBlocked || Backlog() > m_nSendHighWater / 2)
        return;
    m_bBlocked = false;
    DiagDetail(QStringLiteral("OnSend"));
    emit writable();
}

void CTcpSocketEx::OnDisconnected()
{
    if (m_bConnected)
        Lost();
}

void CTcpSocketEx::OnError(QAbstractSocket::SocketError error)
{
    if (m_bLost || m_bClosedByProgram)
        return;
    if (!m_bConnected) {
        DiagLog(QStringLiteral("Error: Could not connect to server."));
        m_bLost = true;
        m_pSocket->abort();
        Post(&CTcpSocketEx::connectFailed);
        return;
    }
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError:
        Lost();
        break;
    case QAbstractSocket::SslHandshakeFailedError:
        ReportSslFailure(kSslNoConnection);
        Lost();
        break;
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        DiagLog(QStringLiteral("CAsyncSslSocketLayer::OnReceive : %1").arg(int(error)));
        ReportSslFailure(kSslUnknown);
        Lost();
        break;
    default:
        DiagLog(QStringLiteral("Fatal error! Network subsystem failed!"));
        Lost();
        break;
    }
}

qint64 CTcpSocketEx::Backlog() const
{
    qint64 held = 0;
    for (const QByteArray& frame : m_heldFrames)
        held += frame.size();
    return held + m_pSocket->bytesToWrite() + (m_bUseSsl ? m_pSocket->encryptedBytesToWrite() : 0);
}

int CTcpSocketEx::Write(const QByteArray& frame)
{
    // Until "START........" has gone out, frames wait behind it. Qt keeps whatever the
    // system does not take at once and writes it, in order, before any later frame.
    if (m_bUseSsl && m_sslState != ESslState::Established) {
        m_heldFrames.append(frame);
        return int(frame.size());
    }
    return int(m_pSocket->write(frame));
}

int CTcpSocketEx::SendText(const QString& message)
{
    if (DiagDetailsOn())
        DiagDetail(QStringLiteral("[SEND]____>") + MaskSecrets(message.left(500)));
    const std::optional<QByteArray> frame = CFrameCodec::EncodeText(message, m_framing, m_frameKey);
    int result = -1;
    if (frame && IsConnected())
        result = Write(*frame);
    if (result < 1 && m_framing == Framing::LengthPrefixed)
        DiagLog(QStringLiteral("SocketSendError : %1").arg(result));
    return result;
}

int CTcpSocketEx::SendRaw(QByteArrayView bytes)
{
    const std::optional<QByteArray> frame = CFrameCodec::EncodeRaw(bytes, m_framing);
    const int length = int(bytes.size()) + (m_framing == Framing::LengthPrefixed ? 4 : 6);
    if (!IsConnected()) {
        DebugOut(QStringLiteral("WriteData.SockErrer:%1 , Len:%2").arg(int(m_pSocket->error())).arg(length));
        return kConnectionLost;
    }
    if (!frame) {
        DebugOut(QStringLiteral("FailSendDataCount:%1").arg(length));
        return kWouldBlock;
    }
    if (Backlog() > m_nSendHighWater) {
        m_bBlocked = true;
        return kWouldBlock;
    }
    return Write(*frame);
}

SData CTcpSocketEx::TakeFirst()
{
    if (m_queue.empty())
        return {};
    SData entry = std::move(m_queue.front());
    m_queue.pop_front();
    return entry;
}

} // namespace COM_SOCKET
