// What the reference server refuses: keys that are not the connection's own, rooms the
// user is not in, broken frames and strangers on the control port.
#include "DevServerHarness.h"

#include "support/EventWait.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace devtest;

namespace {

// Sends forged and broken requests and checks what the server refuses from signed-in and unsigned
// connections. AttrOf reads an attribute, Doc builds a request envelope for a category, and
// LengthFrame writes the four-byte length header used on raw sockets. The fixture signs in arvid,
// brana and corin and opens a room between arvid and brana, so corin is the outsider. Each test
// then checks that nothing leaked, that a log line was written and that the server still serves.
// The control-port test drives presence, organization, notices, timecards, keep-alive, freezing
// and dropping through token-protected commands.
QString AttrOf(const QString& xml, const QString& name)
{
    const QRegularExpression re(QStringLiteral("\\b%1=\"([^\"]*)\"").arg(name));
    return re.match(xml).captured(1);
}

QString Doc(const char* category, const QString& inner)
{
    // %1 appears twice, so the category names both the opening and the closing tag; the VER value
    // is fixed.
    return QStringLiteral("<XML><VER>20150915</VER><%1>%2</%1></XML>").arg(QLatin1String(category), inner);
}

QByteArray LengthFrame(const QByteArray& payload)
{
    // The payload size goes into a 32-bit value and is written low byte first; a 3-byte payload
    // gets the header 03 00 00 00.
    const auto n = quint32(payload.size());
    QByteArray frame;
    frame.append(char(n & 0xff))
        .append(char((n >> 8) & 0xff))
        .append(char((n >> 16) & 0xff))
        .append(char(n >> 24));
    return frame + payload;
}

class DevServerSafety : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(a.Connect(server->Port()));
        ASSERT_TRUE(a.Login(QStringLiteral("arvid"), QStringLiteral("orbelinarvid")));
        ASSERT_TRUE(b.Connect(server->Port()));
        ASSERT_TRUE(b.Login(QStringLiteral("brana"), QStringLiteral("orbelinbrana")));
        ASSERT_TRUE(c.Connect(server->Port()));
        ASSERT_TRUE(c.Login(QStringLiteral("corin"), QStringLiteral("orbelincorin")));
        // Arvid opens a room with brana only; corin stays outside it for the membership tests.
        a.Send(a.work.MakeRoomCreate(QStringLiteral("t"), QStringLiteral("U002"), 1));
        room = AttrOf(a.WaitFor(QStringLiteral("<ROOMCREATE")), QStringLiteral("ROOMKEY"));
        ASSERT_FALSE(room.isEmpty());
    }

    // True when the server is still answering a signed-in client.
    bool StillServing() { return !a.NothingLike(QStringLiteral("@never@")) ? false : true; }

    SServer server;
    CTestClient a, b, c;
    QString room;
};

} // namespace

TEST_F(DevServerSafety, KeysThatAreNotTheConnectionsOwnAreRefusedAndLogged)
{
    struct Case
    {
        const char* name;
        QString request;
        const char* leak; // what must not reach anyone
    };
    // Each case sends, as arvid, a request naming U002, and gives text that must reach no client
    // if the request was refused.
    const Case cases[] = {
        {"message as someone else",
         Doc("CHAT",
             QStringLiteral("<MSG ROOMKEY=\"%1\" USERKEY=\"U002\" FONT=\"\" FORMAT=\"\" FORMATSIZE=\"\">"
                            "spoofed</MSG>")
                 .arg(room)),
         "spoofed"},
        {"status for someone else", Doc("USER", QStringLiteral("<STATUS STATE=\"5\" USERKEY=\"U002\"/>")),
         "STATE=\"5\""},
        {"nickname for someone else",
         Doc("USER", QStringLiteral("<NICKNAME NAME=\"fake\" USERKEY=\"U002\"/>")), "fake"},
        {"typing as someone else",
         Doc("CHAT", QStringLiteral("<TYPING ROOMKEY=\"%1\" USERKEY=\"U002\" STATUS=\"1\"/>").arg(room)),
         "<TYPING"},
        {"read marks for someone else",
         Doc("CHAT", QStringLiteral("<ALLREAD ROOMKEY=\"%1\" USERKEY=\"U002\"/>").arg(room)), "<ALLREAD"},
        {"someone else leaves",
         Doc("CHAT", QStringLiteral("<ROOMOUT ROOMKEY=\"%1\" USERKEY=\"U002\"/>").arg(room)), "<ROOMOUT"},
        {"someone else's directory",
         Doc("USER", QStringLiteral("<USERLIST USERKEY=\"U002\" SORT=\"NAME\"/>")), "<USERLIST"},
    };
    for (const Case& k : cases) {
        ServerLog log;
        a.Send(k.request);
        // All three clients are checked, the sender included.
        for (CTestClient* who : {&a, &b, &c})
            EXPECT_TRUE(who->NothingLike(QString::fromLatin1(k.leak))) << k.name;
        EXPECT_FALSE(log.Matching(QStringLiteral("is not the connection's own key")).isEmpty()) << k.name;
    }
    // Brana's presence status is still 1 afterwards, so the forged STATE 5 was not applied.
    EXPECT_EQ(server->Messenger().PresenceOf(QStringLiteral("U002")).status, 1);
}

TEST_F(DevServerSafety, RoomsAreOnlyForTheirMembers)
{
    a.Send(a.work.MakeMsg(room, QStringLiteral("secret plan")));
    // Brana receiving the message first shows that the room works for its members.
    ASSERT_FALSE(b.WaitFor(QStringLiteral("secret plan")).isEmpty());
    ServerLog log;
    // Corin, who is not a member, sends each kind of room request: history, room info, a message,
    // an invite of himself, a room list and a rename.
    const QString requests[] = {
        c.work.MakeGetTalk(room, 0, QStringLiteral("0"), 20, QStringLiteral("DESC")),
        c.work.MakeRoomOne(room),
        c.work.MakeMsg(room, QStringLiteral("intruder")),
        c.work.MakeRoomInvite(room, {c.Key()}),
        c.work.MakeRoomList(room, QString(), QString()),
        c.work.MakeRoomName(QStringLiteral("taken"), room),
    };
    for (const QString& request : requests)
        c.Send(request);
    EXPECT_TRUE(c.NothingLike(QStringLiteral("secret plan")));
    EXPECT_TRUE(c.NothingLike(QStringLiteral("<ROOMONE")));
    EXPECT_TRUE(c.NothingLike(QStringLiteral("<ROOM ")));
    EXPECT_TRUE(a.NothingLike(QStringLiteral("intruder")));
    EXPECT_TRUE(a.NothingLike(QStringLiteral("<ROOMINVITE")));
    // The rename gets an answer, with RESULT 0.
    EXPECT_EQ(AttrOf(c.WaitFor(QStringLiteral("<ROOMNAME")), QStringLiteral("RESULT")), QStringLiteral("0"));
    // At least five of the six requests are logged as coming from a non-member.
    EXPECT_GE(log.Matching(QStringLiteral("not a member of room")).size(), 5);
}

TEST_F(DevServerSafety, BrokenFramesCloseOnlyTheirOwnConnection)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool closes;
    };
    const Case cases[] = {
        {"length far above the limit", QByteArray("\xff\xff\xff\x7f", 4) + "junk", true},
        {"not XML", LengthFrame("this is not a document"), false},
        {"binary picture frame", LengthFrame(QByteArray("<JPG") + QByteArray(64, '\x01')), false},
        {"broken compressed frame", LengthFrame(QByteArray("<ZIP>") + QByteArray(40, 'z')), false},
        {"unknown category", LengthFrame("<XML><VER>1</VER><WHAT><EVER/></WHAT></XML>"), false},
        {"chat before login",
         LengthFrame(
             Doc("CHAT", QStringLiteral("<MSG ROOMKEY=\"%1\" USERKEY=\"U001\">x</MSG>").arg(room)).toUtf8()),
         false},
        {"a frame too short to be anything", LengthFrame("ab"), false},
        {"zero bytes and noise", QByteArray(3000, '\0'), false},
    };
    for (const Case& k : cases) {
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, server->Port());
        ASSERT_TRUE(WaitUntil([&] { return raw.state() == QAbstractSocket::ConnectedState; })) << k.name;
        // Each case uses a fresh connection, so a case that closes cannot affect the next.
        raw.write(k.bytes);
        // An honest request after it: answered only when the stream survived.
        raw.write(LengthFrame(
            a.work.MakeLogin(QStringLiteral("nobody"), QStringLiteral("x"), {}, {}, {}).toUtf8()));
        // Waits for data or a disconnect, then counts only data as an answer.
        const bool answered =
            WaitUntil(
                [&] { return raw.bytesAvailable() > 0 || raw.state() != QAbstractSocket::ConnectedState; }) &&
            raw.bytesAvailable() > 0;
        EXPECT_EQ(answered, !k.closes) << k.name;
        if (k.closes) {
            // A closing case must reach UnconnectedState, not just stop answering.
            EXPECT_TRUE(WaitUntil([&] { return raw.state() == QAbstractSocket::UnconnectedState; }))
                << k.name;
        }
        // Nothing of anyone else's leaked to the stranger.
        EXPECT_FALSE(raw.readAll().contains("U002")) << k.name;
        // The signed-in client is still served after each stranger.
        EXPECT_TRUE(StillServing()) << k.name;
    }
}

TEST(DevServerSafetyDecimal, BadDecimalHeaderClosesTheConnection)
{
    SServer server;
    // The server uses decimal length headers here; the three bad headers start with letters, are
    // all zeros, or are negative, and each must close the connection.
    ASSERT_TRUE(server.Start(SampleCompany(), TestConfig(COM_SOCKET::Framing::DecimalHeader)));
    for (const char* header : {"ABCDE1", "000000", "-0001"}) {
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, server->Port());
        ASSERT_TRUE(WaitUntil([&] { return raw.state() == QAbstractSocket::ConnectedState; }));
        raw.write(QByteArray(header) + "xxxxxxxxxxxxxxxx");
        EXPECT_TRUE(WaitUntil([&] { return raw.state() == QAbstractSocket::UnconnectedState; })) << header;
    }
    // A client using the same framing still signs in, so the bad headers closed only their own
    // connections.
    CTestClient ok(COM_SOCKET::Framing::DecimalHeader);
    ASSERT_TRUE(ok.Connect(server->Port()));
    EXPECT_TRUE(ok.Login(QStringLiteral("arvid"), QStringLiteral("orbelinarvid")));
}

TEST_F(DevServerSafety, ControlPortWantsItsTokenAndDrivesTheServer)
{
    // A wrong token gets an empty reply, not an error line.
    EXPECT_EQ(Control(*server.server, {QStringLiteral("TOKEN 0123"), QStringLiteral("ONLINE")}), QString());
    const QString token = QStringLiteral("TOKEN ") + server->ControlToken();
    // ONLINE lists the keys of the signed-in users.
    EXPECT_EQ(Control(*server.server, {token, QStringLiteral("ONLINE")}),
              QStringLiteral("OK U001 U002 U003"));

    // Organization changes reach everyone and the next directory.
    EXPECT_EQ(Control(*server.server,
                      {token, QStringLiteral(
                                  "ORG <COMPANYGROUP MODE=\"ADD\" KEY=\"D900\" NAME=\"Labs\" PKEY=\"D100\" "
                                  "HEADER=\"\"/><COMPANYUSER MODE=\"ADD\" KEY=\"U900\" PKEY=\"D900\" "
                                  "NAME=\"Nova Quint\" SEX=\"2\"/>")}),
              QStringLiteral("OK 2"));
    // The ORG command sent a department and a user and got OK 2; brana has the change pushed to
    // her, and her next directory download contains both.
    EXPECT_FALSE(b.WaitFor(QStringLiteral("<COMPANYUSER")).isEmpty());
    ASSERT_EQ(b.DownloadDirectory(), 1);
    EXPECT_NE(b.data.m_directory.FindUser(QStringLiteral("U900")), nullptr);
    EXPECT_NE(b.data.m_directory.FindDepartment(QStringLiteral("D900")), nullptr);

    // NOTICE goes only to the user named and answers OK 1; arvid must get nothing.
    EXPECT_EQ(Control(*server.server, {token, QStringLiteral("NOTICE U002 3 Quarterly report is due")}),
              QStringLiteral("OK 1"));
    EXPECT_TRUE(OneLine(b.WaitFor(QStringLiteral("<DOC")))
                    .contains(QStringLiteral(">Quarterly report is due</DOC>")));
    EXPECT_TRUE(a.NothingLike(QStringLiteral("<DOC")));

    // The timecard set for U002 shows up in the STATUS attribute of arvid's next timecard answer,
    // with COUNT 1.
    EXPECT_EQ(Control(*server.server, {token, QStringLiteral("TIMECARD U002 1:0:1")}), QStringLiteral("OK"));
    a.Send(a.work.MakeTimecard());
    const QString timecard = a.WaitFor(QStringLiteral("<TIMECARD"));
    EXPECT_EQ(AttrOf(timecard, QStringLiteral("STATUS")), QStringLiteral("U002:1:0:1:|"));
    EXPECT_EQ(AttrOf(timecard, QStringLiteral("COUNT")), QStringLiteral("1"));

    // A server that stops answering the keep-alive: the answer never comes, others still do.
    EXPECT_EQ(Control(*server.server, {token, QStringLiteral("LIVE off")}), QStringLiteral("OK"));
    a.Send(a.work.MakeLive());
    a.Send(a.work.MakeTimecard());
    ASSERT_FALSE(a.WaitFor(QStringLiteral("<TIMECARD")).isEmpty());
    // Answers come in order: a LIVE answer would be here before the TIMECARD one.
    EXPECT_TRUE(a.WaitFor(QStringLiteral("<LIVE"), 0).isEmpty());
    EXPECT_EQ(Control(*server.server, {token, QStringLiteral("LIVE on")}), QStringLiteral("OK"));

    // A frozen connection hears nothing until thawed; a dropped one is gone.
    EXPECT_EQ(Control(*server.server, {token, QStringLiteral("FREEZE U003")}), QStringLiteral("OK 1"));
    {
        ServerLog log;
        c.Send(c.work.MakeTimecard());
        // Waiting on the log line shows the server took the request while the connection was
        // frozen.
        ASSERT_TRUE(WaitUntil([&] { return !log.Matching(QStringLiteral("frozen")).isEmpty(); }));
    }
    EXPECT_EQ(Control(*server.server, {token, QStringLiteral("THAW U003")}), QStringLiteral("OK 1"));
    c.Send(c.work.MakeTimecard());
    EXPECT_FALSE(c.WaitFor(QStringLiteral("<TIMECARD")).isEmpty());
    EXPECT_TRUE(c.NothingLike(QStringLiteral("<TIMECARD"))); // the frozen request was dropped, not held
    // DROP closes corin's connection, and arvid is told U003 went offline with LOGIN 0.
    EXPECT_EQ(Control(*server.server, {token, QStringLiteral("DROP U003")}), QStringLiteral("OK 1"));
    EXPECT_TRUE(WaitUntil([&] { return c.IsClosed(); }));
    EXPECT_EQ(AttrOf(a.WaitFor(QStringLiteral("USERKEY=\"U003\" LOGIN=\"0\"")), QStringLiteral("LOGIN")),
              QStringLiteral("0"));
    // An unknown command gets an error line rather than silence.
    EXPECT_EQ(Control(*server.server, {token, QStringLiteral("BOGUS")}),
              QStringLiteral("ERR unknown command"));
}
