// TLS on the framed connection against a real QSslServer on 127.0.0.1, with a test CA
// and server certificates made by the openssl command line for this run.
#include "net/CTcpSocketEx.h"

#include "support/EventWait.h"
#include "support/LogCapture.h"
#include "support/TestPki.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSslKey>
#include <QSslServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace COM_SOCKET;

namespace {

// The server end: TLS on every connection, everything received kept.
class TlsServer
{
public:
    // Serves TLS with the test certificate named by leaf; every accepted peer bumps the count, the
    // newest one is kept for Peer(), and bytes from all peers go into one buffer.
    explicit TlsServer(const QString& leaf)
    {
        m_server.setSslConfiguration(Pki().ServerConfiguration(leaf));
        // Port 0 lets the system pick a free loopback port, which Port() reads back for the
        // client.
        m_server.listen(QHostAddress::LocalHost, 0);
        // QSslServer queues a connection only once its handshake is done; the loop drains every
        // queued peer because one signal can stand for several.
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket* peer = m_server.nextPendingConnection()) {
                ++m_nConnections;
                // Only the latest peer is kept, so tests that write back through Peer() use a
                // single connection.
                m_pPeer = peer;
                // All peers append to the same buffer in arrival order, so Received() is compared
                // as one byte stream.
                QObject::connect(peer, &QIODevice::readyRead,
                                 [this, peer] { m_received += peer->readAll(); });
            }
        });
    }
    quint16 Port() const { return m_server.serverPort(); }
    const QByteArray& Received() const { return m_received; }
    int Connections() const { return m_nConnections; }
    QTcpSocket* Peer() const { return m_pPeer; }

private:
    QSslServer m_server;
    QTcpSocket* m_pPeer = nullptr;
    QByteArray m_received;
    int m_nConnections = 0;
};

// Builds a frame as the socket must send it: a 4-byte little-endian length, then the payload. For
// "<XML>early</XML>", 16 bytes, the prefix is 10 00 00 00 in hex.
QByteArray LpFrame(const QByteArray& payload)
{
    QByteArray frame(4, '\0');
    const quint32 n = quint32(payload.size());
    frame[0] = char(n & 0xFF);
    frame[1] = char((n >> 8) & 0xFF);
    frame[2] = char((n >> 16) & 0xFF);
    frame[3] = char((n >> 24) & 0xFF);
    return frame + payload;
}

// One connection attempt with an owner that answers certificate questions as told.
struct Attempt
{
    // Declared before the spies, so it is destroyed after them and no spy outlives the object it
    // watches.
    std::unique_ptr<CTcpSocketEx> socket;
    std::unique_ptr<QSignalSpy> up, secure, question, closed, failed;
    // Every certificateQuestion payload in arrival order, whether or not it was answered.
    QList<SCertificateInfo> questions;

    // answer -1 leaves questions open so a test can look at the waiting state; host defaults to
    // the loopback address the server listens on.
    Attempt(CTrustedCertificates& trusted, quint16 port, bool trustTestCa,
            int answer /*-1 none, 0 no, 1 yes*/, const QString& host = QStringLiteral("127.0.0.1"))
        : socket(std::make_unique<CTcpSocketEx>(trusted, true))
    {
        // Without the test CA only the system store is consulted, which cannot verify the test
        // chain, so a question follows.
        if (trustTestCa)
            socket->SetExtraCaCertificates(Pki().Ca());
        // Spies and the answering slot are all set up before ConnectTo so no early signal is
        // missed.
        up = std::make_unique<QSignalSpy>(socket.get(), &CTcpSocketEx::connected);
        secure = std::make_unique<QSignalSpy>(socket.get(), &CTcpSocketEx::secureReady);
        question = std::make_unique<QSignalSpy>(socket.get(), &CTcpSocketEx::certificateQuestion);
        closed = std::make_unique<QSignalSpy>(socket.get(), &CTcpSocketEx::closed);
        failed = std::make_unique<QSignalSpy>(socket.get(), &CTcpSocketEx::connectFailed);
        // Answers with the question's own questionId; the socket matches answers by that id, as
        // HostNameIsPartOfTheVerification checks.
        QObject::connect(socket.get(), &CTcpSocketEx::certificateQuestion,
                         [this, answer](const SCertificateInfo& info) {
                             questions << info;
                             if (answer >= 0)
                                 socket->AnswerCertificate(info.questionId, answer == 1);
                         });
        socket->ConnectTo(host, port, PayloadMode::Message);
    }
    // True once the session is secure, closed or failed; a timeout gives WaitUntil's false, which
    // callers assert on.
    bool Settled()
    {
        return WaitUntil([this] { return !secure->isEmpty() || !closed->isEmpty() || !failed->isEmpty(); });
    }
};

class TlsSocket : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QSslSocket::supportsSsl())
            GTEST_SKIP() << "no TLS backend";
        ASSERT_TRUE(Pki().Ok()) << "openssl could not make the test certificates";
    }
};

// Also checks frames both ways once the session is up: three frames out in order, one frame in
// through itemsQueued.
TEST_F(TlsSocket, VerifiedCertificateCompletesWithoutAQuestionAndStartComesFirst)
{
    TlsServer server(QStringLiteral("loopback"));
    CTrustedCertificates trusted;
    LogCapture log;
    // With -1 a question would stay unanswered, so reaching secureReady shows none was needed.
    Attempt attempt(trusted, server.Port(), true, -1);
    // Sent before the session is up: it must wait behind the start frame.
    ASSERT_TRUE(WaitUntil([&] { return !attempt.up->isEmpty(); }));
    // A positive result means the text was taken for later sending, not refused.
    EXPECT_GT(attempt.socket->SendText(QStringLiteral("<XML>early</XML>")), 0);
    ASSERT_TRUE(attempt.Settled());
    ASSERT_EQ(attempt.secure->size(), 1);
    EXPECT_TRUE(attempt.questions.isEmpty());
    EXPECT_EQ(trusted.Count(), 0);
    EXPECT_TRUE(log.Has(QStringLiteral("[MESS]SSL connection established")));
    EXPECT_TRUE(log.Has(QStringLiteral("[MESS]Status: Connected to server.")));

    attempt.socket->SendText(QStringLiteral("<XML>after</XML>"));
    const QByteArray expected =
        LpFrame("START........") + LpFrame("<XML>early</XML>") + LpFrame("<XML>after</XML>");
    // Waits for enough bytes, then compares exactly, so any reordering or extra frame fails.
    ASSERT_TRUE(WaitUntil([&] { return server.Received().size() >= expected.size(); }));
    EXPECT_EQ(server.Received(), expected);

    // And frames come back through the session.
    QStringList taken;
    // Drains the queue fully each time, as one signal may cover several frames.
    QObject::connect(attempt.socket.get(), &CTcpSocketEx::itemsQueued, [&] {
        while (attempt.socket->GetCount() > 0)
            taken << attempt.socket->TakeFirst().strText;
    });
    server.Peer()->write(LpFrame("<XML>back</XML>"));
    ASSERT_TRUE(WaitUntil([&] { return !taken.isEmpty(); }));
    EXPECT_EQ(taken.first(), QStringLiteral("<XML>back</XML>"));
}

TEST_F(TlsSocket, UntrustedCertificateIsAskedOncePerRun)
{
    TlsServer server(QStringLiteral("loopback"));
    CTrustedCertificates trusted;

    // The system store does not know the test CA: the owner is asked, accepts.
    Attempt first(trusted, server.Port(), false, 1);
    ASSERT_TRUE(first.Settled());
    ASSERT_EQ(first.questions.size(), 1);
    const SCertificateInfo& info = first.questions.first();
    const QSslCertificate leaf = Pki().Certificate(QStringLiteral("loopback"));
    EXPECT_EQ(info.sha1, leaf.digest(QCryptographicHash::Sha1));
    EXPECT_EQ(info.sha1.size(), 20);
    EXPECT_EQ(info.subject, QStringLiteral("CN=loopback, O=Orbelin Test"));
    EXPECT_EQ(info.issuer, QStringLiteral("CN=Orbelin Test CA, O=Orbelin Test"));
    EXPECT_EQ(info.validTo, leaf.expiryDate());
    // At least one verification error travels with the question.
    EXPECT_FALSE(info.errors.isEmpty());
    EXPECT_EQ(first.secure->size(), 1);
    // Accepting adds the certificate to trusted, which later sockets of the run share.
    EXPECT_EQ(trusted.Count(), 1);
    ASSERT_TRUE(WaitUntil([&] { return server.Received() == LpFrame("START........"); }));

    // A reconnect in the same run is not asked again.
    Attempt second(trusted, server.Port(), false, 0);
    // The second attempt would refuse (answer 0), so reaching secureReady proves it was never
    // asked.
    ASSERT_TRUE(second.Settled());
    EXPECT_TRUE(second.questions.isEmpty());
    EXPECT_EQ(second.secure->size(), 1);
    EXPECT_EQ(trusted.Count(), 1);
}

// Refusing closes the session before it is secure, so the start frame never goes out and later
// sends return -1.
TEST_F(TlsSocket, RefusedCertificateClosesTheConnection)
{
    TlsServer server(QStringLiteral("loopback"));
    CTrustedCertificates trusted;
    LogCapture log;
    Attempt attempt(trusted, server.Port(), false, 0);
    ASSERT_TRUE(attempt.Settled());
    EXPECT_EQ(attempt.questions.size(), 1);
    EXPECT_EQ(attempt.closed->size(), 1);
    EXPECT_EQ(attempt.secure->size(), 0);
    EXPECT_EQ(trusted.Count(), 0);
    EXPECT_TRUE(log.Has(QStringLiteral("[MESS]Could not verify SSL certificate")));
    EXPECT_FALSE(server.Received().contains("START"));
    EXPECT_EQ(attempt.socket->SendText(QStringLiteral("<XML/>")), -1);
}

TEST_F(TlsSocket, HostNameIsPartOfTheVerification)
{
    // Signed by the trusted CA but for another name: still a question.
    TlsServer server(QStringLiteral("elsewhere"));
    CTrustedCertificates trusted;
    // -1 leaves the question open so the waiting state can be read.
    Attempt attempt(trusted, server.Port(), true, -1);
    ASSERT_TRUE(WaitUntil([&] { return !attempt.questions.isEmpty(); }));
    // The handshake is held while the question stays open.
    EXPECT_EQ(attempt.socket->SslState(), CTcpSocketEx::ESslState::WaitingAnswer);
    EXPECT_EQ(attempt.secure->size(), 0);
    // An answer to another question is not taken as this one's.
    attempt.socket->AnswerCertificate(attempt.questions.first().questionId + 1, true);
    // Lets any handling of the wrong answer run before checking that nothing changed.
    DrainEvents();
    EXPECT_EQ(attempt.secure->size(), 0);
    EXPECT_EQ(trusted.Count(), 0);

    // Told which name to expect (a download to an address from an offer), it verifies.
    CTrustedCertificates trusted2;
    // A separate trusted list, so nothing accepted earlier in the test can help this socket.
    CTcpSocketEx named(trusted2, true);
    named.SetExtraCaCertificates(Pki().Ca());
    // The name to check the certificate against, instead of the address connected to.
    named.SetPeerVerifyName(QStringLiteral("chat.elsewhere.example"));
    QSignalSpy secure(&named, &CTcpSocketEx::secureReady);
    QSignalSpy question(&named, &CTcpSocketEx::certificateQuestion);
    named.ConnectTo(QStringLiteral("127.0.0.1"), server.Port(), PayloadMode::Raw);
    ASSERT_TRUE(secure.wait(10000));
    EXPECT_EQ(question.size(), 0);
}

// A server that answers the TLS hello with plain text: TCP connects, the handshake fails, and the
// socket closes.
TEST_F(TlsSocket, PlainServerOnTheTlsPortEndsInAClose)
{
    QTcpServer plain;
    plain.listen(QHostAddress::LocalHost, 0);
    QTcpSocket* peer = nullptr;
    QObject::connect(&plain, &QTcpServer::newConnection, [&] {
        peer = plain.nextPendingConnection();
        // Not a TLS record, so the client's handshake cannot go on.
        peer->write("this is not a TLS server\r\n");
    });
    CTrustedCertificates trusted;
    LogCapture log;
    // Answer 1 would accept any question, so the close comes from the failed handshake, not a
    // refusal.
    Attempt attempt(trusted, plain.serverPort(), true, 1);
    ASSERT_TRUE(attempt.Settled());
    EXPECT_EQ(attempt.up->size(), 1);
    EXPECT_EQ(attempt.closed->size(), 1);
    EXPECT_EQ(attempt.secure->size(), 0);
    EXPECT_TRUE(log.Has(QStringLiteral("[MESS]Could not establish SSL connection")));
}

} // namespace
