// Fetching server.xml over real HTTP and HTTPS on 127.0.0.1: which answers count, the
// size limit, the https retry with real certificate checks, time limits and the host
// texts that never reach the network.
#include "app/CServerDiscovery.h"

#include "support/EventWait.h"
#include "support/LogCapture.h"
#include "support/TestHttpServer.h"
#include "support/TestPki.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

const QString kKey = QString::fromLatin1(SDiscoveryConfig::kDefaultPageKey);
const QByteArray kPath = "/winapp/127.0.0.1/messenger/server.xml";

QByteArray Doc(const QByteArray& elements)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<server>\r\n<pagekey>" + kKey.toLatin1() +
           "</pagekey>\r\n" + elements + "\r\n</server>\r\n";
}

// HTTPS on 127.0.0.1 with the test certificate: answers each request with the raw
// response set for its path. A plain HTTP request to it fails the handshake.
class TlsHttpServer
{
public:
    TlsHttpServer()
    {
        m_server.setSslConfiguration(Pki().ServerConfiguration(QStringLiteral("loopback")));
        m_server.setHandshakeTimeout(2000);
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket* peer = m_server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(peer, &QIODevice::readyRead, [this, peer, buffer] {
                    buffer->append(peer->readAll());
                    if (!buffer->contains("\r\n\r\n"))
                        return;
                    const QByteArray path = buffer->left(buffer->indexOf("\r\n")).split(' ').value(1);
                    ++m_nRequests;
                    peer->write(m_answers.value(path, "HTTP/1.1 404 X\r\nContent-Length: 0\r\n\r\n"));
                    peer->disconnectFromHost();
                });
                QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
            }
        });
    }
    QString HostPort() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }
    void SetAnswer(const QByteArray& path, const QByteArray& raw) { m_answers[path] = raw; }
    int Requests() const { return m_nRequests; }

    static QByteArray Ok(const QByteArray& body)
    {
        return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }

private:
    QSslServer m_server;
    QHash<QByteArray, QByteArray> m_answers;
    int m_nRequests = 0;
};

class ServerDiscovery : public ::testing::Test
{
protected:
    CServerInfo m_info;
    CServerDiscovery m_discovery{m_info, SDiscoveryConfig{}};

    void SetUp() override
    {
        m_discovery.SetUseSystemProxy(false);
        m_discovery.SetTimeoutMs(3000);
    }

    // Fetches and waits for the outcome; nullopt when none came within the bound.
    std::optional<bool> Fetch(const QString& host, int boundMs = 15000)
    {
        QSignalSpy done(&m_discovery, &CServerDiscovery::finished);
        m_discovery.Fetch(host);
        if (!WaitUntil([&] { return !done.isEmpty(); }, boundMs))
            return std::nullopt;
        DrainEvents();
        EXPECT_EQ(done.size(), 1) << "one outcome per fetch";
        return done.first().at(0).toBool();
    }

    bool NeedTls()
    {
        if (!QSslSocket::supportsSsl())
            return false;
        EXPECT_TRUE(Pki().Ok()) << "openssl could not make the test certificates";
        return Pki().Ok();
    }
};

TEST_F(ServerDiscovery, AcceptsADescriptionWithThePageKeyAndReadsIt)
{
    TestHttpServer http;
    http.SetResponse(
        kPath,
        {200, Doc(R"(<serverinfo ip="10.0.0.5" port="7080"/><zip>1</zip><idletime time="9">1</idletime>)"),
         false});
    LogCapture log;

    // A typed scheme prefix is dropped, and the fetch still starts with plain http.
    EXPECT_EQ(Fetch(QStringLiteral("https://") + http.HostPort()), true);
    EXPECT_EQ(m_discovery.Host(), http.HostPort());
    ASSERT_EQ(http.Requests().size(), 1);
    EXPECT_EQ(http.Requests().first().method, "GET");
    EXPECT_EQ(http.Requests().first().path, kPath);
    EXPECT_TRUE(http.Requests().first().headers.value("cache-control").contains("no-cache"));
    EXPECT_EQ(m_info.m_strServerInfoIp, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(m_info.m_nServerInfoPort, 7080);
    EXPECT_EQ(m_info.m_nZip, 1);
    EXPECT_EQ(m_info.m_nIdleTime, 9);
    EXPECT_EQ(m_info.m_strSipIp, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(log.Has(QStringLiteral("ServerInfo::GetServerInfo")));
    EXPECT_TRUE(log.Has(QStringLiteral("ServerInfo::GetServerInfo_ END")));
}

TEST_F(ServerDiscovery, AnswersWithoutAProperPageKeyFailAndLeaveTheDefaults)
{
    const QByteArray elements = "<zip>1</zip><groupware>0</groupware>";
    const QByteArray element = "<pagekey>" + kKey.toLatin1() + "</pagekey>";
    struct Case
    {
        const char* what;
        int status;
        QByteArray body;
    };
    const Case cases[] = {
        {"no key", 200, "<server>" + elements + "</server>"},
        {"key at the very start", 200, element + "<server>" + elements + "</server>"},
        {"another key", 200,
         "<server><pagekey>00000000000000000000000000000000</pagekey>" + elements + "</server>"},
        {"error page", 404, "<html><body>not here</body></html>"},
        {"empty answer", 200, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestHttpServer http;
        http.SetResponse(kPath, {c.status, c.body, false});
        LogCapture log;
        m_info.m_nZip = 1; // left over from before: the fetch starts from the defaults
        EXPECT_EQ(Fetch(http.HostPort()), false);
        // The answer came: no second try over https.
        EXPECT_EQ(http.Requests().size(), 1);
        EXPECT_EQ(m_info.m_nZip, 0);
        EXPECT_EQ(m_info.m_nGroupware, 1);
        EXPECT_FALSE(log.Matching(QStringLiteral("[MESS]ServerInfo::GetServerInfo failed")).isEmpty());
    }
}

TEST_F(ServerDiscovery, AnswerIsCutAtTheSizeLimitBeforeParsing)
{
    const qsizetype limit = 20480; // at most 20,480 bytes are read
    const QByteArray head = Doc("<title>Before</title>").replace("\r\n</server>\r\n", "");
    struct Case
    {
        const char* what;
        QByteArray body;
        std::optional<bool> ok;
    };
    QByteArray keyAfterCut = "<server><pad>" + QByteArray(limit, 'x') + "</pad><pagekey>" + kKey.toLatin1() +
                             "</pagekey><title>After</title></server>";
    // The cut falls inside "</pad>": the zip element is never seen.
    QByteArray justOver =
        head + "<pad>" + QByteArray(limit - head.size() - 5 - 3, 'x') + "</pad><zip>1</zip></server>";
    QByteArray huge = head + "<pad>" + QByteArray(10 * 1024 * 1024, 'x') + "</pad><zip>1</zip></server>";
    const Case cases[] = {
        {"key after the cut", keyAfterCut, false},
        {"element after the cut", justOver, true},
        {"10 MB answer", huge, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestHttpServer http;
        http.SetResponse(kPath, {200, c.body, false});
        EXPECT_EQ(Fetch(http.HostPort()), c.ok);
        EXPECT_EQ(m_discovery.AnswerBytes(), limit);
        EXPECT_EQ(http.Requests().size(), 1);
        if (c.ok == true) {
            EXPECT_EQ(m_info.m_strTitle, QStringLiteral("Before"));
            EXPECT_EQ(m_info.m_nZip, 0);
        }
    }

    // Up to the limit nothing is lost; one byte more (a trailing line end) is cut off.
    const QByteArray exact =
        head + "<pad>" + QByteArray(limit - head.size() - 32, 'x') + "</pad><zip>1</zip></server>";
    ASSERT_EQ(exact.size(), limit);
    const std::pair<QByteArray, qsizetype> edges[] = {
        {QByteArray(exact).remove(head.size() + 5, 1), limit - 1}, // one "x" fewer
        {exact, limit},
        {exact + "\n", limit},
    };
    for (const auto& [body, taken] : edges) {
        SCOPED_TRACE(body.size());
        TestHttpServer http;
        http.SetResponse(kPath, {200, body, false});
        EXPECT_EQ(Fetch(http.HostPort()), true);
        EXPECT_EQ(m_discovery.AnswerBytes(), taken);
        EXPECT_EQ(m_info.m_nZip, 1);
    }
}

TEST_F(ServerDiscovery, ServerThatNeverAnswersFailsAfterTheTimeout)
{
    TestHttpServer http;
    http.SetResponse(kPath, {200, {}, true});
    m_discovery.SetTimeoutMs(150);
    QElapsedTimer clock;
    clock.start();
    LogCapture log;
    EXPECT_EQ(Fetch(http.HostPort(), 10000), false);
    EXPECT_GE(clock.elapsed(), 150);
    EXPECT_EQ(http.Requests().size(), 1);
    // Both attempts were made: http, then https to the same port.
    EXPECT_FALSE(log.Matching(QStringLiteral("[MESS]ServerInfo::GetServerInfo http://127.0.0.1")).isEmpty());
    EXPECT_FALSE(
        log.Matching(QStringLiteral("[MESS]ServerInfo::GetServerInfo failed: https://127.0.0.1")).isEmpty());
}

TEST_F(ServerDiscovery, HostTextsThatAreNotAHostAndPortNeverReachTheNetwork)
{
    TestHttpServer http;
    http.SetResponse(kPath, {200, Doc("<zip>1</zip>"), false});
    const QString hp = http.HostPort();
    const QString bad[] = {
        QString(),
        hp + QStringLiteral("/x"),
        QStringLiteral("user@") + hp,
        QStringLiteral("127.0.0.1 :") + hp.section(u':', 1),
        QStringLiteral("127.0.0.1\n:") + hp.section(u':', 1),
        QStringLiteral("http://") + hp + QStringLiteral("/winapp"),
        hp + QStringLiteral("#"),
        hp + QStringLiteral("?a=b"),
    };
    for (const QString& host : bad) {
        SCOPED_TRACE(host.toStdString());
        LogCapture log;
        QSignalSpy done(&m_discovery, &CServerDiscovery::finished);
        EXPECT_FALSE(m_discovery.Fetch(host));
        EXPECT_TRUE(done.isEmpty()) << "reported from the event loop";
        ASSERT_TRUE(WaitUntil([&] { return !done.isEmpty(); }, 5000));
        EXPECT_FALSE(done.first().at(0).toBool());
        EXPECT_FALSE(log.Matching(QStringLiteral("[MESS]ServerInfo::GetServerInfo refused")).isEmpty());
    }
    DrainEvents();
    EXPECT_TRUE(http.Requests().isEmpty());
}

TEST_F(ServerDiscovery, HostTextIsCleanedAndChecked)
{
    struct Case
    {
        const char* typed;
        bool ok;
        const char* cleaned;
    };
    const Case cases[] = {
        {"Chat.Acme.Example", true, "chat.acme.example"},
        {"https://chat.acme.example", true, "chat.acme.example"},
        {"HTTP://10.0.0.5:8080", true, "10.0.0.5:8080"},
        {"xhttp://gw-1.acme.example:1", true, "gw-1.acme.example:1"},
        {"localhost:65535", true, "localhost:65535"},
        {"", false, ""},
        {"chat acme", false, "chat acme"},
        {"chat:0", false, "chat:0"},
        {"chat:65536", false, "chat:65536"},
        {"chat:", false, "chat:"},
        {"chat:80:81", false, "chat:80:81"},
        {"chat:+80", false, "chat:+80"},
        {"-chat.acme", false, "-chat.acme"},
        {"chat..acme", false, "chat..acme"},
        {"chat.acme.", false, "chat.acme."},
        {"999.1.1.1", false, "999.1.1.1"},
        {"1.2.3", false, "1.2.3"},
        {"[::1]", false, "[::1]"},
        {"chat%2facme", false, "chat%2facme"},
        {"chat_acme", false, "chat_acme"},
        {"chat\tacme", false, "chat\tacme"},
    };
    for (const Case& c : cases) {
        QString cleaned;
        EXPECT_EQ(CServerDiscovery::CleanHost(QString::fromUtf8(c.typed), &cleaned), c.ok) << c.typed;
        EXPECT_EQ(cleaned, QString::fromUtf8(c.cleaned)) << c.typed;
    }
    EXPECT_EQ(CServerDiscovery::DescriptionUrl(QStringLiteral("chat.acme.example:8080"), false).toString(),
              QStringLiteral("http://chat.acme.example:8080/winapp/chat.acme.example/messenger/server.xml"));
    EXPECT_EQ(CServerDiscovery::DescriptionUrl(QStringLiteral("10.0.0.5"), true).toString(),
              QStringLiteral("https://10.0.0.5/winapp/10.0.0.5/messenger/server.xml"));
}

TEST_F(ServerDiscovery, FailedFetchKeepsTlsOnlyForTheHostThatHadIt)
{
    TestHttpServer http;
    http.SetResponse(kPath, {200, Doc(R"(<ssl port="7443">1</ssl><https>1</https><zip>1</zip>)"), false});
    ASSERT_EQ(Fetch(http.HostPort()), true);
    ASSERT_EQ(m_info.m_nSsl, 1);

    // The same host fails: TLS stays as it was, the rest goes back to the defaults.
    http.SetResponse(kPath, {500, "down", false});
    EXPECT_EQ(Fetch(http.HostPort()), false);
    EXPECT_EQ(m_info.m_nSsl, 1);
    EXPECT_EQ(m_info.m_nSslPort, 7443);
    EXPECT_EQ(m_info.m_nHttps, 1);
    EXPECT_EQ(m_info.m_nZip, 0);

    // Another host starts from the defaults.
    const QString other = QStringLiteral("localhost:%1").arg(http.Port());
    EXPECT_EQ(Fetch(other), false);
    EXPECT_EQ(m_info.m_nSsl, 0);
    EXPECT_EQ(m_info.m_nSslPort, 0);

    // A later success without TLS is what a failure falls back to.
    http.SetResponse(kPath, {200, Doc("<ssl>0</ssl>"), false});
    ASSERT_EQ(Fetch(http.HostPort()), true);
    http.SetResponse(kPath, {500, "down", false});
    EXPECT_EQ(Fetch(http.HostPort()), false);
    EXPECT_EQ(m_info.m_nSsl, 0);
}

TEST_F(ServerDiscovery, FallsBackToVerifiedHttpsWhenHttpFails)
{
    if (!NeedTls())
        GTEST_SKIP() << "no TLS";
    TlsHttpServer https;
    https.SetAnswer(kPath, TlsHttpServer::Ok(Doc("<zip>1</zip><title>Secure</title>")));
    m_discovery.SetExtraCaCertificates(Pki().Ca());
    LogCapture log;
    EXPECT_EQ(Fetch(https.HostPort()), true);
    EXPECT_EQ(https.Requests(), 1);
    EXPECT_EQ(m_info.m_strTitle, QStringLiteral("Secure"));
    EXPECT_EQ(m_info.m_nZip, 1);
    EXPECT_FALSE(log.Matching(QStringLiteral("[MESS]ServerInfo::GetServerInfo http://")).isEmpty());
}

TEST_F(ServerDiscovery, UntrustedCertificateFails)
{
    if (!NeedTls())
        GTEST_SKIP() << "no TLS";
    TlsHttpServer https;
    https.SetAnswer(kPath, TlsHttpServer::Ok(Doc("<zip>1</zip>")));
    EXPECT_EQ(Fetch(https.HostPort()), false);
    EXPECT_EQ(https.Requests(), 0);
    EXPECT_EQ(m_info.m_nZip, 0);
}

TEST_F(ServerDiscovery, RedirectFromHttpsDownToHttpIsRefused)
{
    if (!NeedTls())
        GTEST_SKIP() << "no TLS";
    TestHttpServer http;
    http.SetResponse(kPath, {200, Doc("<zip>1</zip>"), false});
    TlsHttpServer https;
    https.SetAnswer(kPath, "HTTP/1.1 301 Moved\r\nLocation: http://" + http.HostPort().toLatin1() + kPath +
                               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    m_discovery.SetExtraCaCertificates(Pki().Ca());
    EXPECT_EQ(Fetch(https.HostPort()), false);
    EXPECT_EQ(https.Requests(), 1);
    EXPECT_TRUE(http.Requests().isEmpty());
    EXPECT_EQ(m_info.m_nZip, 0);
}

TEST_F(ServerDiscovery, ANewFetchReplacesOneStillRunning)
{
    TestHttpServer silent;
    silent.SetResponse(kPath, {200, {}, true});
    TestHttpServer http;
    http.SetResponse(kPath, {200, Doc("<zip>1</zip>"), false});
    QSignalSpy done(&m_discovery, &CServerDiscovery::finished);
    m_discovery.Fetch(silent.HostPort());
    ASSERT_TRUE(WaitUntil([&] { return !silent.Requests().isEmpty(); }));
    m_discovery.Fetch(http.HostPort());
    ASSERT_TRUE(WaitUntil([&] { return !done.isEmpty(); }));
    DrainEvents();
    ASSERT_EQ(done.size(), 1);
    EXPECT_TRUE(done.first().at(0).toBool());
    EXPECT_EQ(m_info.m_nZip, 1);
    EXPECT_FALSE(m_discovery.IsRunning());
}

} // namespace
