// Remote support through the reference server: the request, its answer and the start
// go between the two members of a one-to-one room and only from the one whose turn it
// is; each request gets a relay that pairs two connections and passes bytes both ways.
#include "CRemoteRelay.h"
#include "DevServerHarness.h"

#include "support/EventWait.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <memory>

using namespace devtest;

namespace {

// Drives the server's remote-support exchange with raw clients, and the relay classes directly.
// Chat wraps a request in the chat envelope and Attr reads an attribute back. The fixture signs in
// three clients, and Ask has arvid ask brana and records the room key and relay port, which Result
// and Start then put into answers and starts. SEnd is one socket connection to a relay that
// collects what it reads and notes a refusal or close. The RemoteRelay tests open relays through
// CRemoteRelays without the server and check pairing, address filtering, dropping of unpaired ends
// and the relay caps.
QString Chat(const QString& inner)
{
    return QStringLiteral("<XML><VER>20150915</VER><CHAT>%1</CHAT></XML>").arg(inner);
}

QString Attr(const QString& xml, const char* name)
{
    // \b keeps a name from matching inside a longer one, so looking up KEY does not hit the end of
    // MYKEY; a missing attribute gives an empty string.
    const QRegularExpression attribute(QStringLiteral("\\b%1=\"([^\"]*)\"").arg(QLatin1String(name)));
    return attribute.match(xml).captured(1);
}

// A connection to a relay; what it reads is collected.
struct SEnd
{
    QTcpSocket socket;
    QByteArray got;
    bool refused = false;
    bool closed = false;

    // Each call connects new handlers to the same socket, so an SEnd should be connected once, and
    // TurnedAway counts as that one call.
    bool Connect(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { got += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::errorOccurred, [this](QAbstractSocket::SocketError error) {
            refused = refused || error == QAbstractSocket::ConnectionRefusedError;
        });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closed = true; });
        socket.connectToHost(QHostAddress::LocalHost, port);
        // True only if the socket is connected and was neither refused nor closed within five
        // seconds.
        return WaitUntil(
                   [&] { return socket.state() == QAbstractSocket::ConnectedState || refused || closed; },
                   5000) &&
               !refused && !closed;
    }
    // Refused by the kernel, or taken and closed at once by the relay.
    bool TurnedAway(quint16 port)
    {
        // The result is ignored: a relay may accept and then close at once, which Connect reports
        // as failure but which still counts as turned away here.
        Connect(port);
        return WaitUntil([&] { return refused || closed; }, 5000);
    }
};

SRV::SRelayLimits Limits(int unpairedMs = 60000)
{
    SRV::SRelayLimits limits;
    // Unpaired ends are dropped after this many milliseconds; the one-minute default outlasts each
    // test, while 50 lets one test see the drop.
    limits.unpairedMs = unpairedMs;
    return limits;
}

class DevServerRemote : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start(SampleCompany(), TestConfig()));
        const char* const ids[] = {"arvid", "brana", "corin"};
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(SignIn(c[i], server->Port(), QString::fromLatin1(ids[i])));
    }
    // arvid (U001) asks brana (U002); both are told. Returns arvid's REMOTE.
    QString Ask()
    {
        c[0].Send(Chat(QStringLiteral("<REMOTE MYKEY=\"U001\" OTHERKEY=\"U002\"/>")));
        const QString his = c[0].WaitFor(QStringLiteral("<REMOTE "));
        const QString hers = c[1].WaitFor(QStringLiteral("<REMOTE "));
        // Both sides must get the same REMOTE line, and Ask then reads the room key and port from
        // it.
        EXPECT_EQ(OneLine(his), OneLine(hers));
        room = Attr(his, "ROOMKEY");
        port = Attr(his, "PORT").toUShort();
        return his;
    }
    QString Result(const char* my, const char* other, const char* result)
    {
        // Each arg fills the lowest placeholder left: room takes %1, port %2, and the last call
        // fills %3 to %5.
        return Chat(
            QStringLiteral("<REMOTERESULT ROOMKEY=\"%1\" IP=\"\" PORT=\"%2\" MYKEY=\"%3\" OTHERKEY=\"%4\" "
                           "RESULT=\"%5\"/>")
                .arg(room)
                .arg(port)
                .arg(QLatin1String(my), QLatin1String(other), QLatin1String(result)));
    }
    QString Start(const char* my, const char* other)
    {
        return Chat(QStringLiteral("<REMOTESTART ROOMKEY=\"%1\" MYKEY=\"%2\" OTHERKEY=\"%3\"/>")
                        .arg(room, QLatin1String(my), QLatin1String(other)));
    }

    SServer server;
    CTestClient c[3];
    QString room;
    quint16 port = 0;
};

} // namespace

TEST_F(DevServerRemote, ARequestIsAnsweredStartedAndRelayedBetweenTheTwoOnly)
{
    const QString asked = Ask();
    EXPECT_EQ(Attr(asked, "MYKEY"), QStringLiteral("U001"));
    EXPECT_EQ(Attr(asked, "OTHERKEY"), QStringLiteral("U002"));
    EXPECT_TRUE(asked.contains(QStringLiteral("IP=\"\""))) << "the clients use the server's address";
    ASSERT_FALSE(room.isEmpty());
    ASSERT_NE(port, 0);
    // The room of the two, the one a chat between them uses.
    EXPECT_EQ(NewRoom(c[0], QStringLiteral("U002"), 1), room);
    EXPECT_TRUE(c[2].NothingLike(QStringLiteral("REMOTE")));

    // Brana accepts: Arvid hears it, and so does she (her go to share).
    c[1].Send(Result("U002", "U001", "1"));
    const QString accepted = c[0].WaitFor(QStringLiteral("<REMOTERESULT"));
    EXPECT_EQ(Attr(accepted, "RESULT"), QStringLiteral("1"));
    EXPECT_EQ(Attr(accepted, "MYKEY"), QStringLiteral("U002"));
    EXPECT_EQ(Attr(accepted, "OTHERKEY"), QStringLiteral("U001"));
    EXPECT_EQ(Attr(accepted, "PORT").toUShort(), port);
    // Unlike the refusal in the next test, an acceptance is sent back to brana too.
    EXPECT_FALSE(c[1].WaitFor(QStringLiteral("<REMOTERESULT")).isEmpty());

    // Her screen reaches the relay first; it waits for his viewer.
    SEnd sharer, viewer, third;
    // Bytes written before the viewer connects must be held by the relay and handed over once it
    // does.
    ASSERT_TRUE(sharer.Connect(port));
    ASSERT_TRUE(sharer.socket.write("RFB 003.008\n") > 0);
    c[1].Send(Start("U002", "U001"));
    const QString start = c[0].WaitFor(QStringLiteral("<REMOTESTART"));
    EXPECT_EQ(Attr(start, "ROOMKEY"), room);
    EXPECT_EQ(Attr(start, "MYKEY"), QStringLiteral("U002"));
    EXPECT_EQ(Attr(start, "OTHERKEY"), QStringLiteral("U001"));
    ASSERT_TRUE(viewer.Connect(port));
    EXPECT_TRUE(WaitUntil([&] { return viewer.got == "RFB 003.008\n"; }));
    // The reply differs from the greeting by one byte, so the sharer's check shows it received the
    // viewer's bytes, not a copy of its own.
    viewer.socket.write("RFB 003.008\n\x01");
    EXPECT_TRUE(WaitUntil([&] { return sharer.got == "RFB 003.008\n\x01"; }));
    // One pair per request.
    EXPECT_TRUE(third.TurnedAway(port));

    // A start comes once.
    c[1].Send(Start("U002", "U001"));
    EXPECT_TRUE(c[0].NothingLike(QStringLiteral("<REMOTESTART")));

    // When one end goes, so does the other.
    sharer.socket.disconnectFromHost();
    EXPECT_TRUE(WaitUntil([&] { return viewer.closed; }));
}

TEST_F(DevServerRemote, OnlyTheAskedMemberAnswersAndOnlyAfterAcceptingStarts)
{
    Ask();
    struct SCase
    {
        const char* what;
        int client;
        QString request;
    };
    const SCase refused[] = {
        {"a non-member answers", 2, Result("U003", "U001", "1")},
        {"a non-member answers in a member's name", 2, Result("U002", "U001", "1")},
        {"the asker answers his own request", 0, Result("U001", "U002", "1")},
        {"the asked answers for someone else", 1, Result("U002", "U003", "1")},
        {"an answer that is neither yes nor no", 1, Result("U002", "U001", "yes")},
        {"a start before the answer", 1, Start("U002", "U001")},
        {"a start by the asker", 0, Start("U001", "U002")},
        {"a request in another's name", 2,
         Chat(QStringLiteral("<REMOTE MYKEY=\"U001\" OTHERKEY=\"U002\"/>"))},
        {"a request to oneself", 2, Chat(QStringLiteral("<REMOTE MYKEY=\"U003\" OTHERKEY=\"U003\"/>"))},
    };
    ServerLog log;
    for (const SCase& c0 : refused) {
        c[c0.client].Send(c0.request);
        // Every client, asker and asked included, must see no REMOTE frame after each refused
        // request.
        for (CTestClient& client : c)
            EXPECT_TRUE(client.NothingLike(QStringLiteral("REMOTE"))) << c0.what;
    }
    // One refused log line per case, so each request was refused once.
    EXPECT_EQ(log.Matching(QStringLiteral("refused")).size(), qsizetype(std::size(refused)));

    // The real answer still works afterwards: a refusal goes to the asker only and
    // closes the relay.
    c[1].Send(Result("U002", "U001", "0"));
    EXPECT_EQ(Attr(c[0].WaitFor(QStringLiteral("<REMOTERESULT")), "RESULT"), QStringLiteral("0"));
    EXPECT_TRUE(c[1].NothingLike(QStringLiteral("<REMOTERESULT")));
    SEnd late;
    EXPECT_TRUE(late.TurnedAway(port));
    // And a request answered is answered: no second answer.
    c[1].Send(Result("U002", "U001", "1"));
    EXPECT_TRUE(c[0].NothingLike(QStringLiteral("<REMOTERESULT")));
}

TEST_F(DevServerRemote, AColleagueWhoIsNotSignedInCannotBeAsked)
{
    ServerLog log;
    c[0].Send(Chat(QStringLiteral("<REMOTE MYKEY=\"U001\" OTHERKEY=\"U004\"/>")));
    // No REMOTE comes back to arvid, and the refusal is logged exactly once.
    EXPECT_TRUE(c[0].NothingLike(QStringLiteral("<REMOTE ")));
    EXPECT_EQ(log.Matching(QStringLiteral("not signed in")).size(), 1);
}

TEST(RemoteRelay, PairsTwoConnectionsAndTurnsAwayOthers)
{
    SRV::CRemoteRelays relays;
    relays.SetLimits(Limits());
    SRV::CRemoteRelay* relay =
        relays.Open(QStringLiteral("U1"), QHostAddress::LocalHost, {QHostAddress::LocalHost});
    ASSERT_TRUE(relay);
    const quint16 port = relay->Port();
    SEnd a, b, c;
    ASSERT_TRUE(a.Connect(port));
    // Bytes before the partner comes wait for it.
    a.socket.write("early");
    ASSERT_TRUE(b.Connect(port));
    EXPECT_TRUE(WaitUntil([&] { return b.got == "early"; }));
    // A third connection while the pair is open is refused or closed at once.
    EXPECT_TRUE(c.TurnedAway(port));

    // Much more than the relay holds goes through whole and in order.
    QByteArray big(3 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 7) % 251);
    b.socket.write(big);
    // Waits for at least the full size and then compares, so extra bytes also fail.
    EXPECT_TRUE(WaitUntil([&] { return a.got.size() >= big.size(); }, 20000));
    EXPECT_EQ(a.got, big);

    b.socket.disconnectFromHost();
    EXPECT_TRUE(WaitUntil([&] { return a.closed; }));
    EXPECT_TRUE(WaitUntil([&] { return relays.Count() == 0; }));
}

TEST(RemoteRelay, TakesOnlyTheGivenAddresses)
{
    SRV::CRemoteRelays relays;
    // Only an address other than loopback is allowed, so a connection from loopback must be turned
    // away.
    SRV::CRemoteRelay* relay = relays.Open(QStringLiteral("U1"), QHostAddress::LocalHost,
                                           {QHostAddress(QStringLiteral("192.0.2.7"))});
    ASSERT_TRUE(relay);
    SEnd stranger;
    EXPECT_TRUE(stranger.TurnedAway(relay->Port()));
}

TEST(RemoteRelay, AnEndWithoutAPartnerIsDroppedAndTheRelayWaitsOn)
{
    SRV::CRemoteRelays relays;
    relays.SetLimits(Limits(50));
    SRV::CRemoteRelay* relay =
        relays.Open(QStringLiteral("U1"), QHostAddress::LocalHost, {QHostAddress::LocalHost});
    ASSERT_TRUE(relay);
    const quint16 port = relay->Port();
    SEnd lonely;
    ASSERT_TRUE(lonely.Connect(port));
    EXPECT_TRUE(WaitUntil([&] { return lonely.closed; }));
    // A new pair still meets.
    SEnd a, b;
    ASSERT_TRUE(a.Connect(port));
    ASSERT_TRUE(b.Connect(port));
    a.socket.write("hi");
    EXPECT_TRUE(WaitUntil([&] { return b.got == "hi"; }));
}

TEST(RemoteRelay, RelaysAreCappedInAllAndPerUser)
{
    SRV::CRemoteRelays relays;
    SRV::SRelayLimits limits;
    // Trace: U1 opens two, a third for U1 fails on the per-user cap, U2 brings the total to 3, and
    // U3 then fails on the overall cap.
    limits.maxRelays = 3;
    limits.maxRelaysPerUser = 2;
    relays.SetLimits(limits);
    const QList<QHostAddress> local{QHostAddress::LocalHost};
    QString why;
    EXPECT_TRUE(relays.Open(QStringLiteral("U1"), QHostAddress::LocalHost, local));
    SRV::CRemoteRelay* second = relays.Open(QStringLiteral("U1"), QHostAddress::LocalHost, local);
    EXPECT_TRUE(second);
    EXPECT_FALSE(relays.Open(QStringLiteral("U1"), QHostAddress::LocalHost, local, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("of this user"))) << why.toStdString();
    EXPECT_TRUE(relays.Open(QStringLiteral("U2"), QHostAddress::LocalHost, local));
    EXPECT_FALSE(relays.Open(QStringLiteral("U3"), QHostAddress::LocalHost, local, &why));
    EXPECT_EQ(relays.Count(), 3);
    // A finished relay makes room.
    second->Finish();
    EXPECT_EQ(relays.Count(), 2);
    EXPECT_TRUE(relays.Open(QStringLiteral("U3"), QHostAddress::LocalHost, local));
}
