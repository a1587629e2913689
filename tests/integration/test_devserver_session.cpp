// The reference server's web side, login, presence and directory download, driven over
// real sockets by the client's own connection, builders and parse.
#include "DevServerHarness.h"

#include "settings/CSettingsServerCopy.h"
#include "support/EventWait.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace devtest;
using COM_SOCKET::Framing;

namespace {

// Sends one GET to the loopback web port and blocks in WaitUntil until the reply reports it has
// finished, then returns the whole body. The status is written only when a pointer is given;
// toInt() yields 0 when the reply carries no HTTP status attribute. The reply is released with
// deleteLater, not deleted at once.
QByteArray HttpGet(quint16 port, const QString& path, int* status = nullptr)
{
    QNetworkAccessManager nam;
    QNetworkReply* reply =
        nam.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path))));
    WaitUntil([&] { return reply->isFinished(); });
    if (status)
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

// Returns the value of the first name="value" pair in the text, or an empty string when there is
// none, so a missing attribute and an empty one look the same. The leading \b stops a short name
// from matching the tail of a longer one: "KEY" does not match inside USERKEY, PKEY or
// AUTOLOGINKEY. The name goes into the pattern unescaped, so it must hold no regex metacharacters.
QString AttrOf(const QString& xml, const QString& name)
{
    const QRegularExpression re(QStringLiteral("\\b%1=\"([^\"]*)\"").arg(name));
    return re.match(xml).captured(1);
}

// Each test of this fixture gets its own freshly started server with the default company and
// configuration. The ASSERT in SetUp ends the test before its body runs when Start fails.
class DevServer : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()); }
    SServer server;
};

} // namespace

// Checks the server description document that clients fetch over HTTP before connecting, and that
// any other path gives 404.
TEST_F(DevServer, ServerDescriptionCarriesPageKeyPortsAndSwitches)
{
    int status = 0;
    const QByteArray xml =
        HttpGet(server->WebPort(), QStringLiteral("/winapp/127.0.0.1/messenger/server.xml"), &status);
    EXPECT_EQ(status, 200);
    const QByteArray pageKey = "<pagekey>" + QByteArray(SRV::kDefaultPageKey) + "</pagekey>";
    // indexOf returns -1 when the text is absent, so > 0 covers both conditions at once.
    EXPECT_GT(xml.indexOf(pageKey), 0) << xml.constData(); // present, and not at the very start
    EXPECT_TRUE(xml.contains(
        QStringLiteral("<serverinfo ip=\"127.0.0.1\" port=\"%1\"/>").arg(server->Port()).toUtf8()));
    // The TLS port is announced as an attribute of the ssl element, whatever that element's own
    // value is.
    EXPECT_TRUE(xml.contains(QStringLiteral("<ssl port=\"%1\">0</ssl>").arg(server->TlsPort()).toUtf8()));
    // With the default framing this is 1; the DecimalHeader test below expects 0, so this switch
    // follows the configured framing.
    EXPECT_TRUE(xml.contains("<newver>1</newver>"));
    EXPECT_TRUE(xml.contains("<zip>1</zip>"));
    // Switches come from the company file, attributes included.
    EXPECT_TRUE(xml.contains("<memo mx=\"400\" my=\"400\">1</memo>"));
    EXPECT_TRUE(xml.contains("<voicechat>1</voicechat>"));
    // The soft-phones' server: this server's own registrar.
    ASSERT_NE(server->SipPort(), 0);
    EXPECT_TRUE(
        xml.contains(QStringLiteral("<sip port=\"%1\" video=\"1\">1</sip>").arg(server->SipPort()).toUtf8()));

    // The status variable is reused; the 404 shows that unknown paths get no fallback page.
    HttpGet(server->WebPort(), QStringLiteral("/no/such/page"), &status);
    EXPECT_EQ(status, 404);
}

// Starts its own server because it needs a non-default config. The host segment of the path is
// "localhost" here, so the description is served for any host name in that position.
TEST(DevServerWeb, DecimalFramingAndOwnPageKeyAreAnnounced)
{
    SRV::SServerConfig config = TestConfig(Framing::DecimalHeader);
    config.pageKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");
    SServer server;
    // The explicit pageKey replaces SRV::kDefaultPageKey in the announced document.
    ASSERT_TRUE(server.Start(SampleCompany(), config));
    const QByteArray xml =
        HttpGet(server->WebPort(), QStringLiteral("/winapp/localhost/messenger/server.xml"));
    EXPECT_TRUE(xml.contains("<newver>0</newver>"));
    EXPECT_TRUE(xml.contains("<pagekey>00112233445566778899AABBCCDDEEFF</pagekey>"));
}

// Starts a second server whose config points photoDir at the sample photo folder. The fixture's
// own server plays no part in the checks.
TEST_F(DevServer, PhotosAreFilesOrAShortBody)
{
    SRV::SServerConfig config = TestConfig();
    config.photoDir = QStringLiteral(ORB_DATA_DIR "/company/photos");
    SServer withPhotos;
    ASSERT_TRUE(withPhotos.Start(SampleCompany(), config));
    const QString path = QStringLiteral("/eapproval/photo_mobiletalk.php?userkey=%1&width=100&height=100");
    const QByteArray photo = HttpGet(withPhotos->WebPort(), path.arg(QStringLiteral("U001")));
    // On failure the first 16 bytes are printed in hex, so a wrong body can be recognized without
    // dumping binary data.
    EXPECT_TRUE(photo.startsWith("\x89PNG")) << photo.left(16).toHex().constData();
    // A user with no photo file and a userkey that tries to climb out of the photo folder both get
    // only a short body of at most 9 bytes, not a file.
    EXPECT_LE(HttpGet(withPhotos->WebPort(), path.arg(QStringLiteral("U002"))).size(), 9);
    EXPECT_LE(HttpGet(withPhotos->WebPort(), path.arg(QStringLiteral("../../etc/passwd"))).size(), 9);
}

// Exercises the settings copy endpoint with the client's CSettingsServerCopy. It needs a signed-in
// session first, because the web key comes from that session.
TEST_F(DevServer, SettingsCopyRoundTripsThroughTheClientsOwnTransfer)
{
    // The client proves who it is with a fresh web-login key for each transfer.
    CTestClient arvid;
    ASSERT_TRUE(arvid.Connect(server->Port()));
    ASSERT_TRUE(arvid.Login(QStringLiteral("arvid"), QStringLiteral("orbelinarvid")));
    QNetworkAccessManager nam;
    CSettingsServerCopy copy(&nam);
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server->WebPort());
    // The spy is created before Upload so a signal emitted during the call is not missed. Each
    // takeFirst below removes the consumed emission, so every later check sees only the answer to
    // its own request.
    QSignalSpy uploaded(&copy, &CSettingsServerCopy::uploadFinished);
    copy.Upload(QStringLiteral("http"), host, QStringLiteral("arvid"), arvid.WebKey(),
                QByteArray("SEALED-SETTINGS-0123"));
    ASSERT_TRUE(uploaded.wait(5000));
    EXPECT_TRUE(uploaded.takeFirst().at(0).toBool());

    QSignalSpy downloaded(&copy, &CSettingsServerCopy::downloaded);
    copy.Download(QStringLiteral("http"), host, QStringLiteral("arvid"), arvid.WebKey());
    ASSERT_TRUE(downloaded.wait(5000));
    // The downloaded bytes must equal the uploaded ones exactly; the server stores the blob as
    // given.
    EXPECT_EQ(downloaded.takeFirst().at(0).toByteArray(), QByteArray("SEALED-SETTINGS-0123"));

    // Only his own ID, and nothing that could leave the table.
    for (const char* id : {"nobody", "../arvid", "brana"}) {
        copy.Upload(QStringLiteral("http"), host, QString::fromLatin1(id), arvid.WebKey(), QByteArray("x"));
        ASSERT_TRUE(uploaded.wait(5000));
        EXPECT_FALSE(uploaded.takeFirst().at(0).toBool()) << id;
    }
    QSignalSpy failed(&copy, &CSettingsServerCopy::downloadFailed);
    // Reading another user's copy is refused with downloadFailed, not with an empty download.
    copy.Download(QStringLiteral("http"), host, QStringLiteral("brana"), arvid.WebKey());
    ASSERT_TRUE(failed.wait(5000));
}

// Each case uses a fresh connection, so failures in one case cannot count against the next.
// Passwords and IDs are compared case-sensitively, and empty values are refused.
TEST_F(DevServer, LoginAnswersByIdAndPassword)
{
    struct Case
    {
        const char* id;
        const char* password;
        bool ok;
    };
    const Case cases[] = {
        {"arvid", "orbelinarvid", true},
        {"arvid", "orbelinArvid", false},
        {"arvid", "", false},
        {"nobody", "orbelinnobody", false},
        {"", "", false},
        {"ARVID", "orbelinarvid", false},
    };
    for (const Case& c : cases) {
        CTestClient client;
        ASSERT_TRUE(client.Connect(server->Port()));
        EXPECT_EQ(client.Login(QString::fromLatin1(c.id), QString::fromLatin1(c.password)), c.ok) << c.id;
        if (c.ok) {
            // Only the single accepted case signs in, and it must yield user key U001.
            EXPECT_EQ(client.Key(), QStringLiteral("U001"));
        } else {
            EXPECT_NE(client.data.m_session.strLoginResult, QStringLiteral("1"));
            EXPECT_TRUE(client.Key().isEmpty());
            // Still connected, still refused anything but a login.
            ServerLog log;
            client.Send(client.work.MakeUserList(QString()));
            EXPECT_TRUE(
                WaitUntil([&] { return !log.Matching(QStringLiteral("refused: not signed in")).isEmpty(); }));
            EXPECT_TRUE(client.WaitFor(QStringLiteral("<USERLIST"), 0).isEmpty());
        }
    }
}

// Compares the full login answer with a fixed document, so any change to attribute order, names or
// values shows up here.
TEST_F(DevServer, LoginAnswerMatchesTheGoldenDocument)
{
    CTestClient client;
    ASSERT_TRUE(client.Connect(server->Port()));
    client.Send(client.work.MakeLogin(QStringLiteral("arvid"), QStringLiteral("orbelinarvid"),
                                      QStringLiteral("127.0.0.1"), QString(), QString()));
    QString answer = OneLine(client.WaitFor(QStringLiteral("<LOGIN")));
    // The auto-login key changes with each login, so it is checked for length 32 and then replaced
    // by @KEY@ before the comparison.
    const QString key = AttrOf(answer, QStringLiteral("AUTOLOGINKEY"));
    EXPECT_EQ(key.size(), 32);
    answer.replace(key, QStringLiteral("@KEY@"));
    const QString golden = QStringLiteral(
        "<XML><VER>20150915</VER><USER>"
        "<LOGIN RESULT=\"1\" USERKEY=\"U001\" USERNAME=\"Arvid Kesselring\" NICKNAME=\"\" LOCALPHONE=\"301\" "
        "ID=\"arvid\" DOMAIN=\"orbelin.test\" MOBILEPHONE=\"+1 555 0201\" SEX=\"1\" MYSIP=\"1001\" "
        "MYSIPPASS=\"sip-arvid\" "
        "RUNRESOURCE=\"0\" DECIDE=\"0\" CIRCULATION=\"0\" MAIL=\"0\" MEMO=\"0\" REPORT=\"0\" TODO=\"0\" "
        "BOARD=\"0\" NOTFILE=\"0\" SETPASSWORD=\"0\" AUTOLOGIN=\"0\" AUTOLOGINKEY=\"@KEY@\" MODE=\"\" "
        "PUSHALWAYS=\"0\"/><SUPPORT>ACTIVEDROOM,ROOMNAME</SUPPORT></USER></XML>");
    EXPECT_EQ(answer, golden);

    // A failed login: a result other than "1" and nothing else.
    CTestClient wrong;
    ASSERT_TRUE(wrong.Connect(server->Port()));
    wrong.Send(wrong.work.MakeLogin(QStringLiteral("arvid"), QStringLiteral("guess"), QString(), QString(),
                                    QString()));
    EXPECT_EQ(OneLine(wrong.WaitFor(QStringLiteral("<LOGIN"))),
              QStringLiteral("<XML><VER>20150915</VER><USER><LOGIN RESULT=\"0\"/></USER></XML>"));
}

// Shows that a second login with the auto-login key taken from the first session, and no password,
// takes over that user's presence.
TEST_F(DevServer, AutoLoginKeyReplacesThePasswordAndTheEarlierSessionIsClosed)
{
    CTestClient first;
    ASSERT_TRUE(first.Connect(server->Port()));
    ASSERT_TRUE(first.Login(QStringLiteral("brana"), QStringLiteral("orbelinbrana")));
    const QString autoKey = first.data.m_session.strAutoLoginKey;

    CTestClient second;
    ASSERT_TRUE(second.Connect(server->Port()));
    // A key other than the one issued is refused. The connection stays usable, so the next Login
    // on the same socket can still succeed.
    EXPECT_FALSE(
        second.Login(QStringLiteral("brana"), QString(), QStringLiteral("00000000000000000000000000000000")));
    EXPECT_TRUE(second.Login(QStringLiteral("brana"), QString(), autoKey));

    // The earlier session is told with a CLOSE message whose job number is checked exactly, and
    // then its socket is closed by the server.
    const QString close = first.WaitFor(QStringLiteral("<CLOSE"));
    ASSERT_FALSE(close.isEmpty());
    EXPECT_EQ(first.receiver.Job(close), 132);
    EXPECT_TRUE(WaitUntil([&] { return first.IsClosed(); }));
    // Still online: the new session took over without a sign-out in between.
    EXPECT_EQ(server->Messenger().PresenceOf(QStringLiteral("U002")).status, 1);
}

// Every attempt uses the same connection. The server closes it once the number of failures reaches
// maxFailedLogins from its config.
TEST_F(DevServer, RepeatedWrongPasswordsCloseTheConnection)
{
    CTestClient client;
    ASSERT_TRUE(client.Connect(server->Port()));
    for (int i = 0; i < server->Config().maxFailedLogins; ++i)
        EXPECT_FALSE(client.Login(QStringLiteral("corin"), QStringLiteral("wrong")));
    EXPECT_TRUE(WaitUntil([&] { return client.IsClosed(); }));
}

// vesna's account requires a device check. The login is answered with a LOGINREQ question instead
// of a LOGIN result, and the reply to that question decides the result. The loop runs once with
// the right proof and once with a wrong one.
TEST_F(DevServer, DeviceCheckAsksAndComparesTheRegisteredProof)
{
    for (const bool right : {true, false}) {
        CTestClient client;
        ASSERT_TRUE(client.Connect(server->Port()));
        client.Send(client.work.MakeLogin(QStringLiteral("vesna"), QStringLiteral("orbelinvesna"), QString(),
                                          QString(), QString()));
        const QString question = client.WaitFor(QStringLiteral("<LOGINREQ"));
        const COM_TXT::SParsedMessage asked = client.receiver.Receive(question);
        ASSERT_EQ(asked.job, COM_TXT::EJob::DeviceCheck);
        // The second field asks for the device proof. The card test below gets the third field set
        // instead, and there the fourth field carries the asked entries.
        EXPECT_EQ(asked.As<COM_TXT::SDeviceQuestion>()->fields, (QStringList{"0", "1", "0", ""}));
        // The accepted answer lists both registered MAC addresses, each followed by a comma.
        // Sending only the first address is refused.
        const QString mac = right ? QStringLiteral("11:22:33:44:55:66,0a:1b:2c:3d:4e:5f,")
                                  : QStringLiteral("11:22:33:44:55:66,");
        client.Send(client.work.MakeLoginRes(QString(), mac, QString()));
        client.receiver.Receive(client.WaitFor(QStringLiteral("<LOGIN ")));
        EXPECT_EQ(client.data.m_session.strLoginResult, right ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

// Gives corin a 25-entry card and checks that each login asks for two distinct entries and accepts
// only the front two digits of the first entry and the back two digits of the second.
TEST(DevServerCard, AsksTwoEntriesPerLoginAndChecksTheirDigits)
{
    // Entry 1 first; every entry's front and back differ, so a mixed-up answer shows.
    const QStringList card = {"1357", "2468", "3141", "5926", "5358", "9793", "2384", "6264", "3383",
                              "2795", "0288", "4197", "1693", "9937", "5105", "8209", "7494", "4592",
                              "3078", "1640", "6286", "2089", "9862", "8034", "8253"};
    SRV::CCompany company = SampleCompany();
    for (SRV::SUser& user : company.users)
        if (user.id == u"corin") {
            user.checkCard = true;
            user.card = card;
        }
    SServer server;
    ASSERT_TRUE(server.Start(company));

    enum class Answer
    {
        Right,
        WrongFront,
        WrongBack,
        Swapped,      // back of the first entry, front of the second
        OtherEntries, // right digits of entries that were not asked
        Empty,
    };
    const std::pair<Answer, bool> cases[] = {
        {Answer::Right, true},    {Answer::WrongFront, false},   {Answer::WrongBack, false},
        {Answer::Swapped, false}, {Answer::OtherEntries, false}, {Answer::Empty, false},
        {Answer::Right, true},
    };
    // The asked key has the form "NN:NN", each number 01 to 25 with two digits, so it can be split
    // with left(2) and right(2).
    const QRegularExpression form(QStringLiteral("^(0[1-9]|1[0-9]|2[0-5]):(0[1-9]|1[0-9]|2[0-5])$"));
    QSet<QString> keys;
    for (const auto& [kind, accepted] : cases) {
        SCOPED_TRACE(int(kind));
        CTestClient client;
        ASSERT_TRUE(client.Connect(server->Port()));
        client.Send(client.work.MakeLogin(QStringLiteral("corin"), QStringLiteral("orbelincorin"), QString(),
                                          QString(), QString()));
        const COM_TXT::SParsedMessage asked =
            client.receiver.Receive(client.WaitFor(QStringLiteral("<LOGINREQ")));
        ASSERT_EQ(asked.job, COM_TXT::EJob::DeviceCheck);
        const QStringList fields = asked.As<COM_TXT::SDeviceQuestion>()->fields;
        ASSERT_EQ(fields.mid(0, 3), (QStringList{"0", "0", "1"}));
        const QString key = fields.value(3);
        ASSERT_TRUE(form.match(key).hasMatch()) << key.toStdString();
        const QString first = key.left(2), second = key.right(2);
        EXPECT_NE(first, second);
        keys.insert(key);
        // Entries are numbered from 1, so the index is one less. For example, the key "03:10"
        // takes "3141" and "2795", giving front "31", back "95" and the right answer
        // "03:31,10:95".
        const QString front = card[first.toInt() - 1].left(2), back = card[second.toInt() - 1].right(2);
        QString answer;
        switch (kind) {
        case Answer::Right:
            answer = first + ':' + front + ',' + second + ':' + back;
            break;
        case Answer::WrongFront:
            // The replacement digits always differ from the real ones: "00" unless the real front
            // already is "00", then "01".
            answer = first + ':' + (front == u"00" ? "01" : "00") + ',' + second + ':' + back;
            break;
        case Answer::WrongBack:
            answer = first + ':' + front + ',' + second + ':' + (back == u"00" ? "01" : "00");
            break;
        case Answer::Swapped:
            // Swapped sends the back digits of the first entry and the front digits of the second,
            // for example "03:41,10:27" for the key "03:10".
            answer = first + ':' + card[first.toInt() - 1].right(2) + ',' + second + ':' +
                     card[second.toInt() - 1].left(2);
            break;
        case Answer::OtherEntries: {
            // Picks the lowest entry number not asked: for the key "01:02" that is 3, so the first
            // pair becomes "03:31" while the second pair stays right.
            int other = 1;
            while (other == first.toInt() || other == second.toInt())
                ++other;
            // %02d keeps the two-digit form the server expects, so 3 becomes "03".
            answer = QString::asprintf("%02d:", other) + card[other - 1].left(2) + ',' + second + ':' + back;
            break;
        }
        // The answer stays an empty string, so the reply carries no card digits at all.
        case Answer::Empty:
            break;
        }
        // Only the third argument is filled in, since this question asked for card entries and not
        // for a device proof.
        client.Send(client.work.MakeLoginRes(QString(), QString(), answer));
        client.receiver.Receive(client.WaitFor(QStringLiteral("<LOGIN ")));
        EXPECT_EQ(client.data.m_session.strLoginResult, accepted ? QStringLiteral("1") : QStringLiteral("0"));
    }
    // The entries change from login to login.
    EXPECT_GT(keys.size(), 1);
}

// A card with only two entries, and a card of 25 entries whose last one holds a non-digit, must
// both make LoadXml fail. The error must name the user key, K1.
TEST(DevServerCard, CompanyFileRefusesABrokenCard)
{
    const char* cards[] = {"1234,5678", "1234,5678,9012,3456,7890,1234,5678,9012,3456,7890,1234,5678,9012,"
                                        "3456,7890,1234,5678,9012,3456,7890,1234,5678,9012,3456,789x"};
    for (const char* cardText : cards) {
        SCOPED_TRACE(cardText);
        const QByteArray xml = QByteArray(R"(<company domain="t.test" name="T"><users>)"
                                          R"(<user key="K1" id="ada" check="card" card=")") +
                               cardText + R"("/></users></company>)";
        SRV::CCompany company;
        QString error;
        EXPECT_FALSE(company.LoadXml(xml, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("K1"))) << error.toStdString();
    }
}

// Follows presence from sign-in through a status change, the LIVE list, a dropped connection,
// RELOGIN, a stranger's RELOGIN and LOGOUT. Each step is seen by the other client.
TEST_F(DevServer, PresenceReachesEveryoneElseAndComesBackWithRelogin)
{
    CTestClient a, b;
    ASSERT_TRUE(a.Connect(server->Port()));
    ASSERT_TRUE(a.Login(QStringLiteral("arvid"), QStringLiteral("orbelinarvid")));
    ASSERT_TRUE(b.Connect(server->Port()));
    ASSERT_TRUE(b.Login(QStringLiteral("brana"), QStringLiteral("orbelinbrana")));

    const QString on = a.WaitFor(QStringLiteral("<LOGONOFF"));
    const COM_TXT::SParsedMessage cameOn = a.receiver.Receive(on);
    EXPECT_EQ(cameOn.job, COM_TXT::EJob::LogOnOff);
    ASSERT_NE(cameOn.As<COM_TXT::SPresenceChange>(), nullptr);
    EXPECT_EQ(cameOn.As<COM_TXT::SPresenceChange>()->USERKEY, QStringLiteral("U002"));
    EXPECT_EQ(cameOn.As<COM_TXT::SPresenceChange>()->state, QStringLiteral("1"));
    // The user who just signed in gets no LOGONOFF about himself.
    EXPECT_TRUE(b.NothingLike(QStringLiteral("<LOGONOFF"))); // not told about himself

    b.Send(b.work.MakeStatus(3));
    const QString busy = a.WaitFor(QStringLiteral("<STATUS"));
    const COM_TXT::SParsedMessage busyNow = a.receiver.Receive(busy);
    EXPECT_EQ(busyNow.job, COM_TXT::EJob::Status);
    ASSERT_NE(busyNow.As<COM_TXT::SPresenceChange>(), nullptr);
    EXPECT_EQ(busyNow.As<COM_TXT::SPresenceChange>()->state, QStringLiteral("3"));
    EXPECT_TRUE(b.NothingLike(QStringLiteral("<STATUS")));

    // LIVE lists everyone online with state and login type.
    a.Send(a.work.MakeLive());
    const QString live = a.WaitFor(QStringLiteral("<LIVE"));
    EXPECT_EQ(AttrOf(live, QStringLiteral("COUNT")), QStringLiteral("2"));
    // Each STATUS entry has the form key:state:login type followed by "|". U002 shows state 3 from
    // the MakeStatus call above, and U001 shows state 1.
    EXPECT_TRUE(AttrOf(live, QStringLiteral("STATUS")).contains(QStringLiteral("U002:3:1|")));
    EXPECT_TRUE(AttrOf(live, QStringLiteral("STATUS")).contains(QStringLiteral("U001:1:1|")));

    // A lost connection is a sign-out for the others...
    const QString bKey = b.Key();
    // abort() drops the TCP connection without a LOGOUT, and the server still reports the user as
    // gone.
    b.m_socket->Socket()->abort();
    const QString off = a.WaitFor(QStringLiteral("<LOGONOFF"));
    EXPECT_EQ(AttrOf(off, QStringLiteral("USERKEY")), QStringLiteral("U002"));
    EXPECT_EQ(AttrOf(off, QStringLiteral("LOGIN")), QStringLiteral("0"));

    // ...until he comes back from the same address with RELOGIN and his status.
    CTestClient back;
    // The new client starts with the dropped session's user key preset, so the RELOGIN is sent for
    // that key without any password.
    back.data.m_session.myInfo.KEY = bKey;
    ASSERT_TRUE(back.Connect(server->Port()));
    back.Send(back.work.MakeRelogin());
    const QString relogin = back.WaitFor(QStringLiteral("<RELOGIN"));
    const COM_TXT::SParsedMessage taken = back.receiver.Receive(relogin);
    EXPECT_EQ(taken.job, COM_TXT::EJob::Relogin);
    ASSERT_NE(taken.As<COM_TXT::SReloginResult>(), nullptr);
    EXPECT_EQ(taken.As<COM_TXT::SReloginResult>()->RESULT, 1);
    EXPECT_EQ(AttrOf(relogin, QStringLiteral("COUNT")), QStringLiteral("2"));
    const QString again = a.WaitFor(QStringLiteral("<LOGONOFF"));
    // The other client is told of the return with LOGIN value 3, not the 1 of a normal sign-in.
    EXPECT_EQ(AttrOf(again, QStringLiteral("LOGIN")), QStringLiteral("3"));

    // Someone who was never here cannot claim a key.
    CTestClient stranger;
    // U003 never signed in on this server, so a RELOGIN for it is refused with RESULT 0, and the
    // connection stays unsigned.
    stranger.data.m_session.myInfo.KEY = QStringLiteral("U003");
    ASSERT_TRUE(stranger.Connect(server->Port()));
    stranger.Send(stranger.work.MakeRelogin());
    EXPECT_EQ(AttrOf(stranger.WaitFor(QStringLiteral("<RELOGIN")), QStringLiteral("RESULT")),
              QStringLiteral("0"));
    {
        ServerLog log;
        stranger.Send(stranger.work.MakeUserList(QString()));
        EXPECT_TRUE(
            WaitUntil([&] { return !log.Matching(QStringLiteral("refused: not signed in")).isEmpty(); }));
        EXPECT_TRUE(stranger.WaitFor(QStringLiteral("<USERLIST"), 0).isEmpty());
    }

    // LOGOUT signs out at once.
    back.Send(back.work.MakeLogout());
    EXPECT_EQ(AttrOf(a.WaitFor(QStringLiteral("<LOGONOFF")), QStringLiteral("LOGIN")), QStringLiteral("0"));
}

// Checks nickname broadcast, the password check and one-time web login keys on one signed-in pair
// of clients.
TEST_F(DevServer, NicknamePasswordCheckAndWebLoginKeys)
{
    CTestClient a, b;
    ASSERT_TRUE(a.Connect(server->Port()));
    ASSERT_TRUE(a.Login(QStringLiteral("arvid"), QStringLiteral("orbelinarvid")));
    ASSERT_TRUE(b.Connect(server->Port()));
    ASSERT_TRUE(b.Login(QStringLiteral("brana"), QStringLiteral("orbelinbrana")));

    // The nickname holds XML special characters; the server must store the original text, not an
    // escaped form.
    a.Send(a.work.MakeNickname(QStringLiteral("In <review> & \"busy\"")));
    // The sender also receives the NICKNAME message, not only the other user.
    for (CTestClient* c : {&a, &b}) {
        const QString nick = c->WaitFor(QStringLiteral("<NICKNAME"));
        EXPECT_EQ(c->receiver.Job(nick), 144);
    }
    EXPECT_EQ(server->Messenger().CurrentNickname(*server->Company().UserByKey(QStringLiteral("U001"))),
              QStringLiteral("In <review> & \"busy\""));

    a.Send(a.work.MakePassword(QStringLiteral("arvid"), QStringLiteral("orbelinarvid")));
    EXPECT_EQ(AttrOf(a.WaitFor(QStringLiteral("<PASSWORD")), QStringLiteral("RESULT")), QStringLiteral("1"));
    a.Send(a.work.MakePassword(QStringLiteral("arvid"), QStringLiteral("nope")));
    EXPECT_EQ(AttrOf(a.WaitFor(QStringLiteral("<PASSWORD")), QStringLiteral("RESULT")), QStringLiteral("0"));
    // Checking someone else's password is not a way to guess it.
    a.Send(a.work.MakePassword(QStringLiteral("brana"), QStringLiteral("orbelinbrana")));
    EXPECT_EQ(AttrOf(a.WaitFor(QStringLiteral("<PASSWORD")), QStringLiteral("RESULT")), QStringLiteral("0"));

    // Asks for a web login key of kind 14. The key then works on the web port's /webautologin
    // page, which answers with the user's ID.
    a.Send(a.work.MakeWebAutoLogin(14, QStringLiteral("p1"), QString()));
    const QString web = a.WaitFor(QStringLiteral("<WEBAUTOLOGIN"));
    const COM_TXT::SParsedMessage webKey = a.receiver.Receive(web);
    EXPECT_EQ(webKey.job, COM_TXT::EJob::WebLogin);
    ASSERT_NE(webKey.As<COM_TXT::SWebLoginKey>(), nullptr);
    EXPECT_EQ(webKey.As<COM_TXT::SWebLoginKey>()->KIND, 14);
    const QString key = webKey.As<COM_TXT::SWebLoginKey>()->KEY;
    int status = 0;
    EXPECT_EQ(HttpGet(server->WebPort(), QStringLiteral("/webautologin?key=") + key, &status),
              QByteArray("arvid"));
    HttpGet(server->WebPort(), QStringLiteral("/webautologin?key=") + key, &status);
    EXPECT_EQ(status, 403); // once only
}

// Each kind of web key opens only the page of that kind, and only once.
TEST_F(DevServer, GroupwarePagesOpenOnceWithAKeyOfTheirKind)
{
    CTestClient a;
    ASSERT_TRUE(a.Connect(server->Port()));
    ASSERT_TRUE(a.Login(QStringLiteral("arvid"), QStringLiteral("orbelinarvid")));
    // Asks the signed-in client for a new key of the given kind and returns its KEY attribute. It
    // is called once per page, so every page gets a fresh key.
    const auto keyOf = [&](int kind) {
        a.Send(a.work.MakeWebAutoLogin(kind, QString(), QString()));
        return AttrOf(a.WaitFor(QStringLiteral("<WEBAUTOLOGIN")), QStringLiteral("KEY"));
    };
    const struct
    {
        int kind;
        const char* page; // the key follows
        const char* title;
    } pages[] = {
        {2, "/cgi-bin/NEW/summary_arg.do?foo=login&key=", "Groupware"},
        {4, "/cgi-bin/NEW/summary_arg.do?foo=login&move=mail&key=", "Mail"},
        {5, "/cgi-bin/NEW/summary_arg.do?foo=login&move=approval&key=", "Approvals"},
        {7, "/cgi-bin/NEW/write.do?&act=write&key=", "Write a mail"},
        {8, "/?mod=key&main=memo&key=", "Memos"},
        {11, "/cgi-bin/NEW/summary_arg.do?foo=login&move=board&etc=B1&key=", "Board"},
        {16, "/cgi-bin/NEW/summary_arg.do?foo=login&move=stime&key=", "Arrival"},
    };
    for (const auto& row : pages) {
        SCOPED_TRACE(row.page);
        const QString page = QString::fromLatin1(row.page) + keyOf(row.kind);
        int status = 0;
        const QByteArray body = HttpGet(server->WebPort(), page, &status);
        EXPECT_EQ(status, 200);
        EXPECT_TRUE(body.contains("<h1>" + QByteArray(row.title) + "</h1>")) << body.constData();
        EXPECT_TRUE(body.contains("Arvid Kesselring"));
        HttpGet(server->WebPort(), page, &status);
        EXPECT_EQ(status, 403) << "a key opens one page once";
    }
    // A key of another kind, a made-up key, no key.
    int status = 0;
    // A mail key, kind 4, presented on the approval page, kind 5, is refused.
    HttpGet(server->WebPort(),
            QStringLiteral("/cgi-bin/NEW/summary_arg.do?foo=login&move=approval&key=") + keyOf(4), &status);
    EXPECT_EQ(status, 403);
    HttpGet(server->WebPort(),
            QStringLiteral("/cgi-bin/NEW/summary_arg.do?foo=login&move=mail&key=0123456789ABCDEF"), &status);
    EXPECT_EQ(status, 403);
    HttpGet(server->WebPort(), QStringLiteral("/cgi-bin/NEW/summary_arg.do?foo=login&move=mail"), &status);
    EXPECT_EQ(status, 403);
}

// With 300 rows a part, the rows of 50 departments and 2000 people come to 2050. Six full parts
// hold 1800 rows and the seventh holds the last 250, so the download has 7 parts.
TEST(DevServerDirectory, GeneratedCompanyArrivesInNumberedParts)
{
    SRV::SServerConfig config = TestConfig();
    config.userListPartRows = 300;
    SServer server;
    ASSERT_TRUE(server.Start(SRV::CCompany::Generate(2000, 1), config));
    CTestClient client;
    ASSERT_TRUE(client.Connect(server->Port()));
    ASSERT_TRUE(client.Login(QStringLiteral("user00007"), QStringLiteral("orbelinuser00007")));

    QStringList parts;
    // DownloadDirectory fills parts with the raw text of each USERLIST part and returns how many
    // there were.
    const int count = client.DownloadDirectory(&parts);
    // 50 departments and 2,000 people, 300 rows a part.
    ASSERT_EQ(count, 7);
    for (int i = 0; i < count; ++i) {
        // CUR counts from 0, and TOTAL is the index of the last part, 6, not the number of parts.
        EXPECT_EQ(AttrOf(parts[i], QStringLiteral("CUR")), QString::number(i));
        EXPECT_EQ(AttrOf(parts[i], QStringLiteral("TOTAL")), QStringLiteral("6"));
    }
    EXPECT_EQ(client.data.m_directory.Users().size(), 2000u);
    EXPECT_EQ(client.data.m_directory.Departments().size(), 51u); // with the favorites root
    // The login ID user00007 belongs to the key U000007. The signed-in user's own entry already
    // shows him online with login type 1.
    const TreeCtrlItem* me = client.data.m_directory.FindUser(QStringLiteral("U000007"));
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(me->STATUS, 1);
    EXPECT_EQ(me->pcLoginType, QStringLiteral("1"));

    // A new request after the last part starts over from part 0.
    client.Send(client.work.MakeUserList(QString()));
    EXPECT_EQ(AttrOf(client.WaitFor(QStringLiteral("<USERLIST")), QStringLiteral("CUR")),
              QStringLiteral("0"));
}

// Compares a whole single-part directory answer with a fixed document. With only one part, CUR and
// TOTAL are both 0. Only the signed-in user, bo, has LOGINTYPE and STATUS set to 1.
TEST(DevServerDirectory, UserListPartMatchesTheGoldenDocument)
{
    SServer server;
    ASSERT_TRUE(server.Start(TinyCompany()));
    CTestClient client;
    ASSERT_TRUE(client.Connect(server->Port()));
    ASSERT_TRUE(client.Login(QStringLiteral("bo"), QStringLiteral("orbelinbo")));
    client.Send(client.work.MakeUserList(QString()));
    const QString golden = QStringLiteral(
        "<XML><VER>20150915</VER><USER><USERLIST CUR=\"0\" TOTAL=\"0\">"
        "<DIR NAME=\"Office\" KEY=\"T1\" PKEY=\"0\" HEADER=\"K1\"/>"
        "<DIR NAME=\"Workshop\" KEY=\"T2\" PKEY=\"T1\" HEADER=\"\"/>"
        "<ITEM NAME=\"Ada Vorn\" LONGNAME=\"Ada Vorn (Office)\" NICKNAME=\"here\" KEY=\"K1\" PKEY=\"T1\" "
        "GANANAME=\"Vorn Ada\" LOGINTYPE=\"0\" STATUS=\"0\" EMAIL=\"ada@tiny.test\" LONGPOSITION=\"Office "
        "Lead\" "
        "POSITION=\"Lead\" MOBILEPHONE=\"12\" PHONE=\"11\" LOCALPHONE=\"13\" SEX=\"2\" DUTY_NAME=\"Grade 1\" "
        "BASEGROUP=\"Office\" PHOTOTIME=\"0\" SIP=\"\"/>"
        "<ITEM NAME=\"Bo Lerr\" LONGNAME=\"\" NICKNAME=\"\" KEY=\"K2\" PKEY=\"T2\" GANANAME=\"\" "
        "LOGINTYPE=\"1\" "
        "STATUS=\"1\" EMAIL=\"\" LONGPOSITION=\"\" POSITION=\"\" MOBILEPHONE=\"\" PHONE=\"\" LOCALPHONE=\"\" "
        "SEX=\"1\" DUTY_NAME=\"\" BASEGROUP=\"\" PHOTOTIME=\"0\" SIP=\"\"/>"
        "<ITEM NAME=\"Cy Marr\" LONGNAME=\"\" NICKNAME=\"\" KEY=\"K3\" PKEY=\"T2\" GANANAME=\"\" "
        "LOGINTYPE=\"0\" "
        "STATUS=\"0\" EMAIL=\"\" LONGPOSITION=\"\" POSITION=\"\" MOBILEPHONE=\"\" PHONE=\"\" LOCALPHONE=\"\" "
        "SEX=\"0\" DUTY_NAME=\"\" BASEGROUP=\"\" PHOTOTIME=\"0\" SIP=\"\"/>"
        "</USERLIST></USER></XML>");
    EXPECT_EQ(OneLine(client.WaitFor(QStringLiteral("<USERLIST"))), golden);
}

// Both framings, plain and with compression: login, a directory that needs several
// frames, and one message through a room.
class DevServerFraming : public ::testing::TestWithParam<std::tuple<Framing, bool>>
{};

// Runs sign-in, a multi-part directory download and one room message through every framing and
// compression combination given by the instantiation below.
TEST_P(DevServerFraming, LoginDirectoryAndMessage)
{
    const auto [framing, zip] = GetParam();
    SServer server;
    ASSERT_TRUE(server.Start(SRV::CCompany::Generate(2000, 1), TestConfig(framing)));
    // The second constructor argument is false here; the TLS tests set it to true.
    CTestClient a(framing, false, zip), b(framing, false, zip);
    ASSERT_TRUE(a.Connect(server->Port()));
    ASSERT_TRUE(b.Connect(server->Port()));
    ASSERT_TRUE(a.Login(QStringLiteral("user00001"), QStringLiteral("orbelinuser00001")));
    ASSERT_TRUE(b.Login(QStringLiteral("user00002"), QStringLiteral("orbelinuser00002")));

    const int parts = a.DownloadDirectory();
    ASSERT_GE(parts, 1);
    EXPECT_EQ(a.data.m_directory.Users().size(), 2000u);
    // Large answers are compressed exactly when the client announced it can read them.
    if (zip) {
        // When compression is on, each directory part arrives in a compressed frame, so there are
        // at least as many compressed frames as parts.
        EXPECT_GE(a.CompressedFrames(), parts);
    } else {
        EXPECT_EQ(a.CompressedFrames(), 0);
    }
    // The decimal header carries at most 99,999: an uncompressed directory must be cut finer.
    if (framing == Framing::DecimalHeader && !zip) {
        EXPECT_GT(parts, 4);
    }

    // Creates a room with the other client's key, U000002, and reads the room key from the answer
    // before sending into it.
    a.Send(a.work.MakeRoomCreate(QStringLiteral("t"), QStringLiteral("U000002"), 1));
    const QString room = AttrOf(a.WaitFor(QStringLiteral("<ROOMCREATE")), QStringLiteral("ROOMKEY"));
    ASSERT_FALSE(room.isEmpty());
    // The text mixes non-ASCII letters, a symbol and markup characters, so both framings and the
    // compression must carry it unchanged.
    a.Send(a.work.MakeMsg(room, QStringLiteral("héllo ✓ <b>")));
    const QString got = b.WaitFor(QStringLiteral("<MSG"));
    EXPECT_EQ(OpText(got), QStringLiteral("héllo ✓ <b>"));
    // The first message in a new room has NUMBER 1.
    EXPECT_EQ(AttrOf(got, QStringLiteral("NUMBER")), QStringLiteral("1"));
}

// Combine yields four runs: each of the two framings with compression off and on.
INSTANTIATE_TEST_SUITE_P(Framings, DevServerFraming,
                         ::testing::Combine(::testing::Values(Framing::LengthPrefixed,
                                                              Framing::DecimalHeader),
                                            ::testing::Bool()));

// Skipped when Qt has no TLS backend.
TEST(DevServerTls, TrustedCertificateAndStartFrame)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    SServer server;
    ASSERT_TRUE(server.Start());
    CTestClient client(Framing::LengthPrefixed, true);
    // The server's own certificate is passed as trusted, so the client asks no certificate
    // question.
    ASSERT_TRUE(client.Connect(server->TlsPort(), {server->Certificate()}));
    EXPECT_EQ(client.certificateQuestions, 0);
    // START........ went first and was taken silently; the login is the first message.
    ASSERT_TRUE(client.Login(QStringLiteral("arvid"), QStringLiteral("orbelinarvid")));
    // The sample company's directory fits in one part.
    EXPECT_EQ(client.DownloadDirectory(), 1);
    EXPECT_EQ(client.data.m_directory.Users().size(), 41u); // 40 people, one in two departments
}

// No certificate is passed this time, so the client raises exactly one certificate question.
// answerQuestions accepts it, and the login then succeeds over TLS with the decimal header.
TEST(DevServerTls, UnknownCertificateIsAskedAndAccepted)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    SRV::SServerConfig config = TestConfig(Framing::DecimalHeader);
    SServer server;
    ASSERT_TRUE(server.Start(SampleCompany(), config));
    CTestClient client(Framing::DecimalHeader, true);
    client.answerQuestions = true;
    ASSERT_TRUE(client.Connect(server->TlsPort()));
    EXPECT_EQ(client.certificateQuestions, 1);
    EXPECT_TRUE(client.Login(QStringLiteral("arvid"), QStringLiteral("orbelinarvid")));
}
