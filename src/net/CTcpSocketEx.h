#pragma once

#include "CFrameCodec.h"
#include "CTrustedCertificates.h"
#include "SData.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslError>
#include <QSslSocket>

#include <deque>

namespace COM_SOCKET {

// What the owner is shown when a server certificate could not be verified.
struct SCertificateInfo
{
    QString subject;
    QString issuer;
    QDateTime validFrom;
    QDateTime validTo;
    QByteArray sha1;    // 20 bytes
    QStringList errors; // why verification failed, in the TLS library's words
    int questionId = 0;
};

// The framed connection to the messenger server (and to file and guest sessions).
//
// It plays the roles of the asynchronous socket (CAsyncSocketEx) and its TLS layer
// (CAsyncSslSocketLayer) on a QSslSocket: every notification arrives on the thread
// that owns the object, from its event loop. Frames are cut by CFrameDecoder; every
// complete frame is queued and announced by itemsQueued() synchronously, so an owner
// that drains the queue in its slot does so before the next frame is queued.
//
// TLS is implicit from the first byte on the TLS port. The certificate is verified
// against the system trust store (plus any extra CA certificates given) and the host
// name. When that fails, a certificate whose fingerprint is in the trusted list is
// accepted at once; otherwise the owner is asked through certificateQuestion() and
// the handshake waits for AnswerCertificate(). Once the session is up, "START........"
// is the first frame sent in it, then secureReady() follows.
class CTcpSocketEx : public QObject
{
    Q_OBJECT
public:
    // TLS layer states, as numbered in the layer's status log line.
    enum class ESslState
    {
        None = 0,
        Started = 1, // waiting for the TCP connection
        Handshaking = 2,
        WaitingAnswer = 3,
        Established = 4,
        Failed = 5,
    };
    // TLS failure reasons, as numbered in the log.
    enum ESslFailure
    {
        kSslUnknown = 0,
        kSslNoConnection = 1,
        kSslNotLoaded = 2,
        kSslInitFailed = 4,
        kSslNotVerified = 8,
    };

    // SendRaw's answers besides the frame length.
    static constexpr int kWouldBlock = -1;
    static constexpr int kConnectionLost = -2;

    CTcpSocketEx(CTrustedCertificates& trusted, bool useSsl, QObject* parent = nullptr);
    ~CTcpSocketEx() override;

    // Set by the creator before connecting.
    void SetFraming(Framing framing) { m_framing = framing; }
    Framing GetFraming() const { return m_framing; }
    void SetFrameKey(const QByteArray& key) { m_frameKey = key; }
    void SetLimits(const SCodecLimits& limits) { m_limits = limits; }
    // CA certificates trusted beside the system's (a company CA, a test CA).
    void SetExtraCaCertificates(const QList<QSslCertificate>& certificates) { m_extraCa = certificates; }
    // The name the server certificate must carry when it differs from the host
    // connected to. File downloads connect to the address named in an offer, often a
    // bare IP: they verify against the main connection's host name, and they share
    // its trusted list, so a certificate accepted once covers them too.
    void SetPeerVerifyName(const QString& name) { m_strPeerName = name; }
    // The first frame sent inside a TLS session; file sessions announce themselves with
    // "FILESTART....".
    void SetStartFrame(const QString& text) { m_strStartFrame = text; }
    // Accepts exactly this server certificate and no other, whatever verification says,
    // and asks nobody: a connection that must reach the server the user already
    // accepted (a file download to a bare address). A null certificate refuses all.
    void SetPinnedCertificate(const QSslCertificate& certificate);
    // SendRaw answers kWouldBlock while more than this many bytes wait to be written.
    void SetSendHighWater(qint64 bytes) { m_nSendHighWater = bytes; }
    // Stored for the session controller; the connection does not use it.
    void SetReloginMode(int mode) { m_nReloginMode = mode; }
    int ReloginMode() const { return m_nReloginMode; }

    bool UsesSsl() const { return m_bUseSsl; }
    ESslState SslState() const { return m_sslState; }

    // Starts connecting: a dotted IPv4 address directly, any other name after an
    // asynchronous lookup. Returns 0 when started, -1 when host or port are unusable.
    int ConnectTo(const QString& host, quint16 port, PayloadMode mode);
    bool IsConnected() const;
    // Closes without telling the owner; pending data is dropped.
    void Close();

    // One XML message as one frame. Returns the frame's length when it was handed to
    // the socket, -1 when not connected or the message cannot be framed.
    int SendText(const QString& message);
    // One block of bytes as one frame. Returns the frame's length, kWouldBlock while
    // the send backlog is above the high-water mark (writable() tells when to try
    // again), kConnectionLost when the connection is gone.
    int SendRaw(QByteArrayView bytes);

    // The received-frame queue, oldest first.
    int GetCount() const { return int(m_queue.size()); }
    SData TakeFirst();
    // Raw mode, for an owner that handles every frame it takes inside its itemsQueued()
    // slot and keeps none of its bytes: frames are handed over without copying them out
    // of the read buffer. An entry taken that way is valid only until the slot returns;
    // entries left in the queue are copied before the buffer is read into again. Set
    // before ConnectTo.
    void SetLendFrames(bool lend) { m_bLendFrames = lend; }

    // The owner's answer to certificateQuestion(): accept adds the fingerprint to the
    // trusted list and lets the handshake finish; refuse closes the connection.
    void AnswerCertificate(int questionId, bool accept);

    // The underlying socket, for tests and diagnostics.
    QSslSocket* Socket() const { return m_pSocket; }

signals:
    void connected();     // the TCP connection is up
    void connectFailed(); // lookup or connect failed; the socket is already closed
    void itemsQueued();   // a frame was read (its entry, if any, is queued); synchronous
    void closed();        // the connection was lost or refused
    void secureReady();   // the TLS session is established
    void certificateQuestion(const COM_SOCKET::SCertificateInfo& info);
    void writable(); // a send backlog has been written out

private:
    void OnConnected();
    void OnEncrypted();
    void OnSslErrors(const QList<QSslError>& errors);
    void OnReadyRead();
    void OnBytesWritten();
    void OnDisconnected();
    void OnError(QAbstractSocket::SocketError error);

    void SetSslState(ESslState state);
    void ReportSslFailure(int reason);
    void Lost(); // close and tell the owner once
    bool IsPinnedPeer() const;
    void Post(void (CTcpSocketEx::*signal)());
    qint64 Backlog() const;
    int Write(const QByteArray& frame);

    CTrustedCertificates& m_trusted;
    bool m_bUseSsl;
    QSslSocket* m_pSocket = nullptr;
    Framing m_framing = Framing::LengthPrefixed;
    PayloadMode m_mode = PayloadMode::Message;
    QByteArray m_frameKey = CFrameCodec::kDefaultFrameKey;
    SCodecLimits m_limits;
    QList<QSslCertificate> m_extraCa;
    QString m_strPeerName;
    QString m_strStartFrame = QStringLiteral("START........");
    bool m_bPinned = false;
    QByteArray m_pinnedSha256; // empty: pinned to nothing
    qint64 m_nSendHighWater = 4 * 1024 * 1024;
    int m_nReloginMode = 0;

    std::unique_ptr<CFrameDecoder> m_pDecoder;
    QByteArray m_readBuffer; // what the last read took, kept for the next
    bool m_bLendFrames = false;
    std::deque<SData> m_queue;
    ESslState m_sslState = ESslState::None;
    bool m_bConnected = false;      // the TCP connection came up
    bool m_bLost = false;           // the owner has been told (or the program closed)
    bool m_bBlocked = false;        // SendRaw refused a frame; writable() is owed
    QList<QByteArray> m_heldFrames; // frames sent before "START........" went out
    QList<QSslError> m_pendingErrors;
    QByteArray m_pendingSha1;
    bool m_bClosedByProgram = false; // no notification follows our own Close()
    int m_nQuestionId = 0;
};

} // namespace COM_SOCKET

Q_DECLARE_METATYPE(COM_SOCKET::SCertificateInfo)
