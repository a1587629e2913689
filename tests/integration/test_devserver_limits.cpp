// The reference server's bounds against a hostile or broken client: queues, rates,
// sign-in time and frame size, connections per address, password guessing, RELOGIN
// and web-login keys. Real sockets on 127.0.0.1; the server's clock is the test's.
#include "DevServerHarness.h"
#include "SessionClient.h"

#include "support/EventWait.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtEndian>
#include <gtest/gtest.h>

#include <memory>

using namespace devtest;

namespace {

// The test clock's starting value. Tests only move it forward by known amounts, so results depend
// on those steps, not on this value.
constexpr qint64 kStart = 1700000000000;

// Value of the first attribute named `name`, or empty when absent. The word boundary keeps KEY
// from matching inside ROOMKEY.
QString AttrOf(const QString& xml, const QString& name)
{
    const QRegularExpression re(QStringLiteral("\\b%1=\"([^\"]*)\"").arg(name));
    return re.match(xml).captured(1);
}

// Builds one frame: a 4-byte little-endian length followed by the payload, which Drain reads back
// the same way. Example: a 5-byte payload gets the header bytes 05 00 00 00.
QByteArray LengthFrame(const QByteArray& payload)
{
    QByteArray frame(4, '\0');
    qToLittleEndian<quint32>(quint32(payload.size()), frame.data());
    return frame + payload;
}

// A config whose clock stands still until the test moves it.
struct SClockedConfig
{
    // Shared so that the test and every copy of the config's clock read and move the same counter.
    std::shared_ptr<qint64> now = std::make_shared<qint64>(kStart);
    // Runs during member initialisation. `now` is declared first, so it is already set when this
    // lambda captures it.
    SRV::SServerConfig config = [this] {
        SRV::SServerConfig c = TestConfig();
        // Captures a copy of the shared pointer, not `this`, so the clock stays valid after the
        // config is copied into the server.
        c.clock = [now = now] { return *now; };
        return c;
    }();
};

// A connection that speaks frames by hand, from a chosen local address, and reads
// only when asked (or never).
class RawClient
{
public:
    explicit RawClient(quint16 port, const QString& from = QStringLiteral("127.0.0.1"), qint64 readBuffer = 0)
    {
        m_socket.setReadBufferSize(readBuffer);
        m_socket.bind(QHostAddress(from));
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        // The wait ends once connecting has finished either way. Failure is not reported here;
        // IsOpen tells.
        WaitUntil([&] {
            return m_socket.state() != QAbstractSocket::ConnectingState &&
                   m_socket.state() != QAbstractSocket::HostLookupState;
        });
    }
    bool IsOpen() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    bool WaitClosed(int boundMs = 5000)
    {
        return WaitUntil([&] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, boundMs);
    }
    void Send(const QString& xml) { m_socket.write(LengthFrame(xml.toUtf8())); }
    // Writes bytes as given, for frames whose header and body do not agree.
    void SendRaw(const QByteArray& bytes) { m_socket.write(bytes); }
    // The first frame holding `needle`; empty when none comes within the bound.
    QString WaitFor(const QString& needle, int boundMs = 5000)
    {
        // Frames that do not match stay buffered. The matching one is removed, so the same needle
        // asked again finds the next such frame.
        QString found;
        WaitUntil(
            [&] {
                Drain();
                for (qsizetype i = 0; i < m_frames.size(); ++i)
                    if (m_frames[i].contains(needle)) {
                        found = m_frames.takeAt(i);
                        return true;
                    }
                return false;
            },
            boundMs);
        return found;
    }
    QTcpSocket& Socket() { return m_socket; }

private:
    // Reassembles frames from the byte stream. A frame whose body has not fully arrived stays in
    // m_buffer for the next call. Example: 10 bytes buffered with an 8-byte length need 4 + 8 =
    // 12, so the loop stops.
    void Drain()
    {
        m_buffer += m_socket.readAll();
        while (m_buffer.size() >= 4) {
            const quint32 n = qFromLittleEndian<quint32>(m_buffer.constData());
            if (m_buffer.size() < qsizetype(4 + n))
                break;
            m_frames << QString::fromUtf8(m_buffer.mid(4, n));
            m_buffer.remove(0, 4 + n);
        }
    }
    QTcpSocket m_socket;
    QByteArray m_buffer;
    QStringList m_frames;
};

// A single builder kept for requests that do not depend on a signed-in session.
COM_TXT::CXmlWork& Work()
{
    static CMainData data;
    static COM_TXT::CXmlWork work{&data};
    return work;
}

QString LoginXml(const QString& id, const QString& password)
{
    return Work().MakeLogin(id, password, QStringLiteral("127.0.0.1"), QString(), QString());
}

// Built from fresh data that holds only the given user key, so the request claims that user
// without ever having had his session.
QString ReloginXml(const QString& userKey)
{
    CMainData data;
    data.m_session.myInfo.KEY = userKey;
    COM_TXT::CXmlWork work{&data};
    return work.MakeRelogin();
}

// Sends a GET when `orbExe` is empty, otherwise a POST of `postBody` with the ORB_EXE header.
// Blocks until the reply finishes and returns 0 when the reply carries no HTTP status.
int HttpStatus(quint16 port, const QString& path, const QByteArray& postBody = {},
               const QByteArray& orbExe = {})
{
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    QNetworkReply* reply = nullptr;
    if (orbExe.isEmpty()) {
        reply = nam.get(request);
    } else {
        request.setRawHeader("Content-Type", "Content-Type: application/octet-stream");
        request.setRawHeader("ORB_EXE", orbExe);
        reply = nam.post(request, postBody);
    }
    WaitUntil([&] { return reply->isFinished(); });
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

} // namespace

// ---------------------------------------------------------------- queues and rates

TEST(DevServerLimits, FlooderIsHeldToItsRateAndTheRoomStaysServed)
{
    // One rate setting under test. A zero in `frames` or `bytes` leaves that kind of limit off, as
    // the two cases show.
    struct Case
    {
        const char* name;
        int frames;    // frames per window
        qint64 bytes;  // bytes per window
        int textChars; // size of each message
        int sent;
        int delivered; // counting the room's creation as the first frame of the window
    };
    // Bytes case: each message is over 30,000 characters, so three fit in 100,000 bytes and a
    // fourth would pass it; m0 to m2 arrive. Frames case: the room's creation uses one of five
    // frames, leaving four messages, m0 to m3.
    const Case cases[] = {
        {"bytes: three 30,000-character messages fit 100,000 bytes", 0, 100000, 30000, 8, 3},
        {"frames: five frames, the room's creation one of them", 5, 0, 10, 8, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SClockedConfig clocked;
        clocked.config.rateFrames = k.frames;
        clocked.config.rateBytes = k.bytes;
        clocked.config.rateWindowMs = 10000;
        SServer server;
        ASSERT_TRUE(server.Start(SampleCompany(), clocked.config));
        CTestClient flooder, member;
        ASSERT_TRUE(SignIn(flooder, server->Port(), QStringLiteral("arvid")));
        ASSERT_TRUE(SignIn(member, server->Port(), QStringLiteral("brana")));
        *clocked.now += 10000; // a fresh window: only what follows counts
        const QString room = NewRoom(flooder, QStringLiteral("U002"), 1);
        ASSERT_FALSE(room.isEmpty());

        ServerLog log;
        for (int i = 0; i < k.sent; ++i)
            flooder.Send(
                flooder.work.MakeMsg(room, QStringLiteral("m%1:").arg(i) + QString(k.textChars, u'x')));
        // The last message allowed arrives and the next one never does, so exactly `delivered`
        // messages pass.
        ASSERT_FALSE(member.WaitFor(QStringLiteral("m%1:").arg(k.delivered - 1)).isEmpty());
        EXPECT_TRUE(member.NothingLike(QStringLiteral("m%1:").arg(k.delivered)));
        // Several frames are dropped, yet the limit is logged once.
        EXPECT_EQ(log.Matching(QStringLiteral("over the rate limit")).size(), 1);
        EXPECT_FALSE(flooder.IsClosed()); // dropped frames, not a dropped connection

        // The next window lets him speak again.
        *clocked.now += 10000;
        flooder.Send(flooder.work.MakeMsg(room, QStringLiteral("later")));
        EXPECT_FALSE(member.WaitFor(QStringLiteral("later")).isEmpty());
    }
}

TEST(DevServerLimits, BusySenderIsReadToTheEndThroughTheBoundedReadBuffer)
{
    // Far more than the socket may hold unread at once, within the rate: every
    // message arrives, in order (reading resumes each time the buffer is emptied).
    SRV::SServerConfig config = TestConfig();
    // Both limits at 0: no rate applies, so any loss would come from reading, not from the rate.
    config.rateFrames = 0;
    config.rateBytes = 0;
    SServer server;
    ASSERT_TRUE(server.Start(SampleCompany(), config));
    CTestClient sender, member;
    ASSERT_TRUE(SignIn(sender, server->Port(), QStringLiteral("arvid")));
    ASSERT_TRUE(SignIn(member, server->Port(), QStringLiteral("brana")));
    const QString room = NewRoom(sender, QStringLiteral("U002"), 1);
    ASSERT_FALSE(room.isEmpty());
    constexpr int kMessages = 40; // 40 x 30,000 bytes: 1.2 MB
    for (int i = 0; i < kMessages; ++i)
        sender.Send(sender.work.MakeMsg(room, QStringLiteral("b%1:").arg(i) + QString(30000, u'b')));
    // The first five characters hold the message's number before the colon, e.g. "b7:bb" gives
    // "b7". Each must match its sending order.
    for (int i = 0; i < kMessages; ++i)
        ASSERT_EQ(OpText(member.WaitFor(QStringLiteral("<MSG"))).left(5).section(QLatin1Char(':'), 0, 0),
                  QStringLiteral("b%1").arg(i));
}

TEST(DevServerLimits, NonReaderIsDroppedWithItsQueueAndCatchesUpFromHistory)
{
    SClockedConfig clocked;
    // 256 × 1024 = 262,144 bytes, the figure the log line below reports.
    clocked.config.maxQueuedBytes = 256 * 1024;
    SServer server;
    ASSERT_TRUE(server.Start(SampleCompany(), clocked.config));
    CTestClient sender, reader;
    ASSERT_TRUE(SignIn(sender, server->Port(), QStringLiteral("arvid")));
    ASSERT_TRUE(SignIn(reader, server->Port(), QStringLiteral("brana")));
    // The room holds U002 and U003, so messages go both to the reader and to the connection that
    // stops reading.
    const QString room = NewRoom(sender, QStringLiteral("U002|U003"), 2);
    ASSERT_FALSE(room.isEmpty());

    // corin signs in and then never reads again: a 4 KiB buffer on his side, full soon.
    RawClient stalled(server->Port(), QStringLiteral("127.0.0.1"), 4096);
    stalled.Send(LoginXml(QStringLiteral("corin"), QStringLiteral("orbelincorin")));
    ASSERT_EQ(AttrOf(stalled.WaitFor(QStringLiteral("<LOGIN")), QStringLiteral("RESULT")),
              QStringLiteral("1"));
    // The time before the flood, which he later uses to ask what he missed.
    const qint64 before = *clocked.now;

    ServerLog log;
    constexpr int kMessages = 200;
    const QString text(40000, u'y');
    for (int i = 0; i < kMessages; ++i) {
        *clocked.now += 10;
        ASSERT_TRUE(
            server->Messenger().Says(room, QStringLiteral("U001"), QStringLiteral("n%1:").arg(i) + text));
        // The reader is served after every message, so one stalled member does not hold up the
        // room.
        ASSERT_FALSE(reader.WaitFor(QStringLiteral("n%1:").arg(i)).isEmpty()) << i; // served all along
        // The peak stays within the limit: the stalled connection is dropped before its queue
        // could grow past it.
        ASSERT_LE(server->Messenger().PeakQueuedBytes(), 256 * 1024) << i;
    }
    EXPECT_EQ(log.Matching(QStringLiteral("over the limit of 262144; disconnecting")).size(), 1);
    // His connection and his backlog are gone (he does not read, so he cannot tell).
    EXPECT_TRUE(WaitUntil([&] { return server->Messenger().SessionCount() == 2; }));
    EXPECT_TRUE(server->Messenger().PresenceOf(QStringLiteral("U003")).status == 0);
    EXPECT_LT(server->Messenger().QueuedBytes(), 64 * 1024);
    EXPECT_EQ(
        Control(*server.server, {QStringLiteral("TOKEN ") + server->ControlToken(), QStringLiteral("QUEUED")})
            .section(QLatin1Char(' '), 3, 3),
        QStringLiteral("2"));

    // Back again, he asks what changed since the last message he had, then for the
    // messages after it, as the client does for an open room.
    CTestClient back;
    ASSERT_TRUE(SignIn(back, server->Port(), QStringLiteral("corin")));
    // Asks for rooms changed since `before`. MSGCOUNT must count all 200 messages he missed.
    back.Send(back.work.MakeRoomList(QString(), QString::number(before), QStringLiteral("UPDATE")));
    const QString list = back.WaitFor(QStringLiteral("<ROOMLIST"));
    EXPECT_EQ(AttrOf(list, QStringLiteral("MSGCOUNT")), QString::number(kMessages));
    back.Send(back.work.MakeGetTalk(room, 0, QString::number(before), kMessages, QStringLiteral("ASC")));
    // The 20 s bound allows for a reply carrying 200 × 40,000 characters, about eight million.
    const QString talk = back.WaitFor(QStringLiteral("<GETTALK"), 20000);
    EXPECT_EQ(AttrOf(talk, QStringLiteral("TALKCOUNT")), QString::number(kMessages));
    EXPECT_TRUE(talk.contains(QStringLiteral(">n0:yyy")));
    EXPECT_TRUE(talk.contains(QStringLiteral(">n%1:yyy").arg(kMessages - 1)));
}

TEST(DevServerLimits, ConnectionThatDoesNotTakeItsLastAnswerIsDroppedAfterTheGrace)
{
    SRV::SServerConfig config = TestConfig();
    // After a close is ordered, the connection has 100 ms to take its last answer.
    config.closeGraceMs = 100;
    SServer server;
    ASSERT_TRUE(server.Start(SampleCompany(), config));
    RawClient stalled(server->Port(), QStringLiteral("127.0.0.1"), 4096);
    stalled.Send(LoginXml(QStringLiteral("arvid"), QStringLiteral("orbelinarvid")));
    ASSERT_EQ(AttrOf(stalled.WaitFor(QStringLiteral("<LOGIN")), QStringLiteral("RESULT")),
              QStringLiteral("1"));
    // Fill everything between the server and him until the server itself holds bytes.
    const QString big =
        QStringLiteral("<XML><VER>1</VER><ALARM><DOC>%1</DOC></ALARM></XML>").arg(QString(512 * 1024, u'z'));
    // Pushes 512 KiB alerts until the server itself holds unsent bytes, at most 64 times. The
    // event turns let the server hand over whatever the network accepts first.
    for (int i = 0; i < 64 && server->Messenger().QueuedBytes() == 0; ++i) {
        server->Messenger().Push(big, QStringLiteral("U001"));
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents(); // the server hands what it can to the network
    }
    ASSERT_GT(server->Messenger().QueuedBytes(), 0);

    // Signing in elsewhere tells him to close; he never takes it.
    ServerLog log;
    CTestClient elsewhere;
    // A second sign-in as the same user orders the old connection closed. The close answer stays
    // queued behind the unread data, and after the grace the connection and its queue are dropped.
    ASSERT_TRUE(SignIn(elsewhere, server->Port(), QStringLiteral("arvid")));
    EXPECT_TRUE(WaitUntil([&] { return !log.Matching(QStringLiteral("last answer not taken")).isEmpty(); }));
    EXPECT_TRUE(WaitUntil([&] { return server->Messenger().SessionCount() == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return server->Messenger().QueuedBytes() == 0; }));
}

// ---------------------------------------------------------------- before sign-in

TEST(DevServerLimits, ConnectionThatNeverSignsInIsClosed)
{
    SRV::SServerConfig config = TestConfig();
    // A connection must sign in within 300 ms of opening.
    config.signInTimeoutMs = 300;
    SServer server;
    ASSERT_TRUE(server.Start(SampleCompany(), config));
    CTestClient member;
    ASSERT_TRUE(SignIn(member, server->Port(), QStringLiteral("arvid")));
    ServerLog log;
    RawClient idle(server->Port());
    ASSERT_TRUE(idle.IsOpen());
    EXPECT_TRUE(idle.WaitClosed());
    EXPECT_EQ(log.Matching(QStringLiteral("not signed in within 300 ms")).size(), 1);
    // Signed in, nobody is timed out.
    EXPECT_TRUE(member.NothingLike(QStringLiteral("@none@")));
    EXPECT_FALSE(member.IsClosed());
}

TEST(DevServerLimits, FramesBeforeSignInAreSmall)
{
    SRV::SServerConfig config = TestConfig();
    config.maxFrameBytesBeforeSignIn = 1000;
    SServer server;
    ASSERT_TRUE(server.Start(SampleCompany(), config));
    // A LOGIN for nobody padded to exactly `size` bytes: answered when accepted.
    const auto loginOf = [](int size) {
        const QString head = QStringLiteral("<XML><VER>1</VER><USER><LOGIN ID=\"nobody\" PASS=\"x\" PAD=\"");
        const QString tail = QStringLiteral("\"/></USER></XML>");
        const QByteArray xml = (head + QString(size - head.size() - tail.size(), u'p') + tail).toUtf8();
        EXPECT_EQ(xml.size(), size);
        return LengthFrame(xml);
    };
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool answered;
    };
    // 999 and 1000 bytes are answered: RESULT 0 for an unknown user, connection left open. 1001 is
    // closed, and so are bare headers announcing more than 1000, before any body comes: the header
    // alone decides.
    const Case cases[] = {
        {"below the limit", loginOf(999), true},
        {"at the limit", loginOf(1000), true},
        {"above the limit", loginOf(1001), false},
        {"only the header of a larger frame", LengthFrame(QByteArray(1001, 'a')).left(4), false},
        {"a 1 MiB header, nothing after it", QByteArray("\x00\x00\x10\x00", 4), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RawClient raw(server->Port());
        raw.SendRaw(k.bytes);
        if (k.answered) {
            EXPECT_EQ(AttrOf(raw.WaitFor(QStringLiteral("<LOGIN")), QStringLiteral("RESULT")),
                      QStringLiteral("0"));
            EXPECT_TRUE(raw.IsOpen());
        } else {
            EXPECT_TRUE(raw.WaitClosed());
            // A zero bound only checks what has already arrived: no sign-in answer came before the
            // close.
            EXPECT_TRUE(raw.WaitFor(QStringLiteral("<LOGIN"), 0).isEmpty());
        }
    }
    // Signed in, the usual limit holds: a message of 3,000 characters goes through.
    CTestClient a, b;
    ASSERT_TRUE(SignIn(a, server->Port(), QStringLiteral("arvid")));
    ASSERT_TRUE(SignIn(b, server->Port(), QStringLiteral("brana")));
    const QString room = NewRoom(a, QStringLiteral("U002"), 1);
    // 3,000 characters is over the 1000-byte pre-sign-in limit, so it passing shows the limit ends
    // at sign-in.
    a.Send(a.work.MakeMsg(room, QStringLiteral("long:") + QString(3000, u'l')));
    EXPECT_FALSE(b.WaitFor(QStringLiteral("long:")).isEmpty());
}

TEST(DevServerLimits, ConnectionsPerAddressAreCapped)
{
    SRV::SServerConfig config = TestConfig();
    config.maxConnectionsPerAddress = 3;
    SServer server;
    ASSERT_TRUE(server.Start(SampleCompany(), config));
    const QHostAddress local(QStringLiteral("127.0.0.1"));
    std::vector<std::unique_ptr<RawClient>> open;
    for (int i = 0; i < 3; ++i) {
        open.push_back(std::make_unique<RawClient>(server->Port()));
        // Each connection is counted by the server before the next one opens, so the fourth is
        // certainly over the cap.
        ASSERT_TRUE(WaitUntil([&] { return server->Messenger().ConnectionsFrom(local) == i + 1; })) << i;
    }
    ServerLog log;
    RawClient fourth(server->Port());
    EXPECT_TRUE(fourth.WaitClosed());
    EXPECT_EQ(log.Matching(QStringLiteral("connection from 127.0.0.1 refused: 3 connections")).size(), 1);
    // Refusing the fourth leaves the three earlier connections working.
    for (const auto& c : open) {
        c->Send(LoginXml(QStringLiteral("nobody"), QStringLiteral("x")));
        EXPECT_FALSE(c->WaitFor(QStringLiteral("<LOGIN")).isEmpty()); // the three are still served
    }
    // Another address has its own count; a closed connection frees its place.
    RawClient other(server->Port(), QStringLiteral("127.0.0.2"));
    other.Send(LoginXml(QStringLiteral("nobody"), QStringLiteral("x")));
    EXPECT_FALSE(other.WaitFor(QStringLiteral("<LOGIN")).isEmpty());
    // Aborting one connection must lower the count to two, leaving room for exactly one more.
    open.front()->Socket().abort();
    ASSERT_TRUE(WaitUntil([&] { return server->Messenger().ConnectionsFrom(local) == 2; }));
    RawClient again(server->Port());
    again.Send(LoginXml(QStringLiteral("nobody"), QStringLiteral("x")));
    EXPECT_FALSE(again.WaitFor(QStringLiteral("<LOGIN")).isEmpty());
}

// ---------------------------------------------------------------- password guessing

TEST(DevServerLimits, GuessingIsSlowedThenLockedAndTheLockRunsOut)
{
    SClockedConfig clocked;
    clocked.config.loginDelayAfter = 2;
    clocked.config.loginDelayMs = 20;
    clocked.config.loginLockAfter = 4;
    clocked.config.loginLockMs = 60000;
    SServer server;
    ASSERT_TRUE(server.Start(SampleCompany(), clocked.config));
    // Each try on a connection of its own: the count is per account and address.
    const auto attempt = [&](const QString& id, const QString& password, const QString& from) {
        RawClient raw(server->Port(), from);
        raw.Send(LoginXml(id, password));
        return AttrOf(raw.WaitFor(QStringLiteral("<LOGIN")), QStringLiteral("RESULT"));
    };
    const QString home = QStringLiteral("127.0.0.1");
    const QString away = QStringLiteral("127.0.0.2");
    const QString faraway = QStringLiteral("127.0.0.3");
    ServerLog log;
    EXPECT_EQ(attempt(QStringLiteral("arvid"), QStringLiteral("guess1"), home), QStringLiteral("0"));
    EXPECT_TRUE(log.Matching(QStringLiteral("held back")).isEmpty()); // one failure: at once
    // The second failure is held back 20 ms, matching loginDelayAfter = 2. The fourth locks both
    // the account (U001) and the address, matching loginLockAfter = 4.
    EXPECT_EQ(attempt(QStringLiteral("arvid"), QStringLiteral("guess2"), home), QStringLiteral("0"));
    EXPECT_EQ(log.Matching(QStringLiteral("held back 20 ms")).size(), 1);
    EXPECT_EQ(attempt(QStringLiteral("arvid"), QStringLiteral("guess3"), home), QStringLiteral("0"));
    EXPECT_TRUE(log.Matching(QStringLiteral("locked")).isEmpty());
    EXPECT_EQ(attempt(QStringLiteral("arvid"), QStringLiteral("guess4"), home), QStringLiteral("0"));
    EXPECT_EQ(log.Matching(QStringLiteral("account U001 locked for 60000 ms after 4")).size(), 1);
    EXPECT_EQ(log.Matching(QStringLiteral("address 127.0.0.1 locked for 60000 ms after 4")).size(), 1);

    // Locked: the right password is refused, for the account from anywhere and for
    // anyone from the address; others elsewhere are not touched.
    struct Case
    {
        const char* id;
        const QString& from;
        const char* result;
    };
    const Case locked[] = {
        {"arvid", home, "0"}, {"arvid", away, "0"}, {"brana", home, "0"}, {"brana", away, "1"}};
    for (const Case& k : locked)
        EXPECT_EQ(attempt(QString::fromLatin1(k.id), QStringLiteral("orbelin") + QLatin1String(k.id), k.from),
                  QString::fromLatin1(k.result))
            << k.id << " from " << k.from.toStdString();
    // Three of the four tries hit a lock. The count is a lower bound, since earlier lock lines
    // match too.
    EXPECT_GE(log.Matching(QStringLiteral("locked for")).size(), 3);

    // One millisecond before its end the lock holds; at its end it is gone.
    *clocked.now += 60000 - 1;
    // At 59,999 ms the account lock still refuses the right password, even from an address never
    // used before.
    EXPECT_EQ(attempt(QStringLiteral("arvid"), QStringLiteral("orbelinarvid"), faraway), QStringLiteral("0"));
    *clocked.now += 1;
    // At exactly 60,000 ms both locks are over, so the account succeeds from the once-locked
    // address.
    EXPECT_EQ(attempt(QStringLiteral("arvid"), QStringLiteral("orbelinarvid"), home), QStringLiteral("1"));
}

TEST(DevServerLimits, HeldSignInAnswerDoesNotStopTheServer)
{
    SClockedConfig clocked;
    // The first failure is already held for an hour, so the guesser's answer cannot come during
    // the test.
    clocked.config.loginDelayAfter = 1;
    clocked.config.loginDelayMs = 60 * 60 * 1000; // longer than the test
    SServer server;
    ASSERT_TRUE(server.Start(SampleCompany(), clocked.config));
    CTestClient member;
    ASSERT_TRUE(SignIn(member, server->Port(), QStringLiteral("brana")));
    ServerLog log;
    RawClient guesser(server->Port(), QStringLiteral("127.0.0.2"));
    guesser.Send(LoginXml(QStringLiteral("arvid"), QStringLiteral("wrong")));
    ASSERT_TRUE(WaitUntil([&] { return !log.Matching(QStringLiteral("held back")).isEmpty(); }));
    EXPECT_TRUE(member.NothingLike(QStringLiteral("@none@"))); // answered meanwhile
    // The held answer has not been sent, and the guesser's connection is kept open rather than
    // closed.
    EXPECT_TRUE(guesser.WaitFor(QStringLiteral("<LOGIN"), 0).isEmpty());
    EXPECT_TRUE(guesser.IsOpen());
}

// ---------------------------------------------------------------- RELOGIN

TEST(DevServerLimits, ReloginOnlyAfterADropFromTheSameAddressWithinTheWindow)
{
    struct Case
    {
        const char* name;
        bool victimOnline;
        const char* from;
        qint64 afterMs; // time since the drop
        const char* result;
    };
    // The window is 5000 ms, inclusive. At 5001 ms the claim is refused; from another address it
    // is refused at once; and it is refused while the real user is still online.
    const Case cases[] = {
        {"victim online, same address", true, "127.0.0.1", 0, "0"},
        {"dropped, same address, at once", false, "127.0.0.1", 0, "1"},
        {"dropped, same address, at the window's end", false, "127.0.0.1", 5000, "1"},
        {"dropped, same address, after the window", false, "127.0.0.1", 5001, "0"},
        {"dropped, another address", false, "127.0.0.2", 0, "0"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SClockedConfig clocked;
        clocked.config.reloginWindowMs = 5000;
        SServer server;
        ASSERT_TRUE(server.Start(SampleCompany(), clocked.config));
        CTestClient victim, witness;
        ASSERT_TRUE(SignIn(victim, server->Port(), QStringLiteral("brana")));
        ASSERT_TRUE(SignIn(witness, server->Port(), QStringLiteral("arvid")));
        if (!k.victimOnline) {
            // Aborting the socket drops U002 without a sign-off.
            victim.m_socket->Socket()->abort();
            // Waiting for the witness to see U002 go offline makes sure the drop is recorded
            // before the clock moves.
            ASSERT_FALSE(witness.WaitFor(QStringLiteral("USERKEY=\"U002\" LOGIN=\"0\"")).isEmpty());
        }
        *clocked.now += k.afterMs;
        ServerLog log;
        RawClient claimant(server->Port(), QString::fromLatin1(k.from));
        claimant.Send(ReloginXml(QStringLiteral("U002")));
        EXPECT_EQ(AttrOf(claimant.WaitFor(QStringLiteral("<RELOGIN")), QStringLiteral("RESULT")),
                  QString::fromLatin1(k.result));
        // What is sent to the victim reaches his own session only, or nobody.
        const QString notice = QStringLiteral("<XML><VER>1</VER><ALARM><DOC>x</DOC></ALARM></XML>");
        if (QLatin1String(k.result) == u"0") {
            EXPECT_EQ(log.Matching(QStringLiteral("relogin of \"U002\"")).size(), 1);
            // Refused: an online victim keeps his session and gets the notice (1); a dropped
            // victim has no session (0).
            EXPECT_EQ(server->Messenger().Push(notice, QStringLiteral("U002")), k.victimOnline ? 1 : 0);
        } else {
            // Accepted: the claimant's connection now is U002's session, so the notice reaches it.
            EXPECT_EQ(server->Messenger().Push(notice, QStringLiteral("U002")), 1);
            EXPECT_FALSE(claimant.WaitFor(QStringLiteral("<DOC>x</DOC>")).isEmpty());
        }
        // An online victim is not closed or told to close by a refused claim, and stays present.
        if (k.victimOnline) {
            EXPECT_FALSE(victim.IsClosed());
            EXPECT_TRUE(victim.NothingLike(QStringLiteral("<CLOSE")));
            EXPECT_EQ(server->Messenger().PresenceOf(QStringLiteral("U002")).status, 1);
        }
    }
}

TEST(DevServerLimits, RefusedReloginFallsBackToTheSilentLoginOfTheRealClient)
{
    // A window of 0 ms: every relogin comes too late (the test clock moves on every
    // reading), so the client must sign in again with its password, without a dialog.
    using State = SessionClient::State;
    SRV::SServerConfig config = TestConfig();
    config.reloginWindowMs = 0;
    SServer server;
    ASSERT_TRUE(server.Start(SampleCompany(), config));
    SessionClient client;
    client.Login(server, QStringLiteral("arvid"), QStringLiteral("orbelinarvid"));
    ASSERT_TRUE(client.WaitState(State::Online));
    // Cleared so the state check below sees only the states after the drop.
    client.seen->Clear();
    ServerLog log;
    // Exactly one session of U001 is dropped.
    ASSERT_EQ(server->Messenger().Drop(QStringLiteral("U001")), 1);
    ASSERT_TRUE(client.seen->WaitEntered(State::SilentLogin));
    // After the refused relogin the client goes through a silent sign-in back to online, and no
    // sign-in pane is shown.
    ASSERT_TRUE(client.WaitState(State::Online));
    EXPECT_GE(log.Matching(QStringLiteral("relogin of \"U001\"")).size(), 1u);
    EXPECT_FALSE(client.ui.calls.contains("login-pane"));
    EXPECT_EQ(server->Messenger().PresenceOf(QStringLiteral("U001")).status, 1);
}

// ---------------------------------------------------------------- web-login keys

TEST(DevServerLimits, SettingsCopyOnlyWithTheOwnersFreshKey)
{
    SClockedConfig clocked;
    clocked.config.webLoginKeyMs = 60000;
    SServer server;
    ASSERT_TRUE(server.Start(SampleCompany(), clocked.config));
    CTestClient brana, arvid;
    ASSERT_TRUE(SignIn(brana, server->Port(), QStringLiteral("brana")));
    ASSERT_TRUE(SignIn(arvid, server->Port(), QStringLiteral("arvid")));
    const quint16 web = server->WebPort();
    // A null key sends no key parameter at all, while an empty key sends "?key=", so the two
    // refusals differ.
    const auto save = [&](const QString& key, const QByteArray& body) {
        return HttpStatus(web,
                          QStringLiteral("/cgi-bin/messsetsave.php") +
                              (key.isNull() ? QString() : QStringLiteral("?key=") + key),
                          body, "brana.xml");
    };
    const auto read = [&](const QString& key) {
        return HttpStatus(web, QStringLiteral("/settingfiles/brana.xml") +
                                   (key.isNull() ? QString() : QStringLiteral("?key=") + key));
    };
    // A fresh key of the owner's stores "HERS". Every later save is refused, so the store must
    // still hold it at the end.
    ASSERT_EQ(save(brana.WebKey(), "HERS"), 200);

    const QString used = brana.WebKey();
    ASSERT_EQ(read(used), 200);
    // Two keys issued at the same instant. After 60,000 ms one is still good; 1 ms later the
    // other, at 60,001 ms, has lapsed.
    const QString lapsed = brana.WebKey();
    const QString atTheEdge = brana.WebKey();
    *clocked.now += 60000;
    EXPECT_EQ(read(atTheEdge), 200); // exactly its lifetime: still good
    *clocked.now += 1;
    struct Case
    {
        const char* name;
        QString key;
    };
    const Case refused[] = {
        {"no key", QString()},
        {"empty key", QStringLiteral("")},
        {"made-up key", QStringLiteral("00112233445566778899aabbccddeeff")},
        {"another user's key", arvid.WebKey()},
        {"a used key", used},
        {"a lapsed key", lapsed},
    };
    for (const Case& k : refused) {
        ServerLog log;
        EXPECT_EQ(read(k.key), 403) << k.name;
        EXPECT_EQ(save(k.key, "OVERWRITTEN"), 403) << k.name;
        // A refused read and a refused save are each logged, making two lines per key.
        EXPECT_EQ(log.Matching(QStringLiteral("settings copy of \"brana\"")).size(), 2) << k.name;
    }
    EXPECT_EQ(server->Store().Settings(QStringLiteral("brana")), std::optional<QByteArray>("HERS"));
}

TEST(DevServerLimits, WebLoginKeysServeOnceLapseAndDoNotPileUp)
{
    SClockedConfig clocked;
    clocked.config.webLoginKeyMs = 1000;
    clocked.config.maxWebLoginKeysPerUser = 3;
    SServer server;
    ASSERT_TRUE(server.Start(SampleCompany(), clocked.config));
    CTestClient arvid;
    ASSERT_TRUE(SignIn(arvid, server->Port(), QStringLiteral("arvid")));
    const quint16 web = server->WebPort();
    const auto take = [&](const QString& key) {
        return HttpStatus(web, QStringLiteral("/webautologin?key=") + key);
    };

    const QString once = arvid.WebKey();
    // A key serves once; the second use of the same key is refused.
    EXPECT_EQ(take(once), 200);
    EXPECT_EQ(take(once), 403);

    const QString edge = arvid.WebKey();
    const QString late = arvid.WebKey();
    *clocked.now += 1000;
    EXPECT_EQ(take(edge), 200);
    *clocked.now += 1;
    EXPECT_EQ(take(late), 403);

    // Asking again and again keeps three keys; the oldest goes first.
    const QString first = arvid.WebKey();
    *clocked.now += 1;
    QStringList later;
    // Four keys issued 1 ms apart with a cap of three: the oldest is dropped, three remain, and
    // each of those still serves.
    for (int i = 0; i < 3; ++i) {
        later << arvid.WebKey();
        *clocked.now += 1;
    }
    EXPECT_EQ(server->Messenger().WebLoginKeyCount(), 3);
    EXPECT_EQ(take(first), 403);
    for (const QString& key : later)
        EXPECT_EQ(take(key), 200);
    // Lapsed keys are swept when the next is issued.
    arvid.WebKey();
    *clocked.now += 5000;
    arvid.WebKey();
    EXPECT_EQ(server->Messenger().WebLoginKeyCount(), 1);
}
