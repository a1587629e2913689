// Punching the time card against the reference server: the client's own run through
// the groupware pages with a web-login key, the server's records of the day, and the
// web session those pages need.
#include "DevServerHarness.h"

#include "app/CTimeCard.h"
#include "support/EventWait.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace devtest;

namespace {

// What one run showed.
struct SShown
{
    // The messages shown, in order.
    QStringList answers;
    QList<QStringList> times; // {start, end} per signal
    // How many times the card reported it had finished.
    int finished = 0;
};

// A single {start, end} pair, as a run that reports its working times once shows them.
QList<QStringList> Times(const char* start, const char* end)
{
    return {QStringList{QString::fromLatin1(start), QString::fromLatin1(end)}};
}

// Local time in milliseconds for a day and time of a fixed month, as the server's clock reads it.
qint64 LocalMs(int day, int hour, int minute)
{
    return QDateTime(QDate(2024, 3, day), QTime(hour, minute)).toMSecsSinceEpoch();
}

class TimeCardDevServer : public ::testing::Test
{
protected:
    // Each test gets a server whose clock is driven by m_now.
    void SetUp() override { ASSERT_TRUE(server.Start(SampleCompany(), Config())); }

    // The server's clock stands where the test puts it (a millisecond on per reading).
    SRV::SServerConfig Config()
    {
        SRV::SServerConfig config = TestConfig();
        // Each reading adds one millisecond, so a clock set to 09:02 still reads 09:02 on every
        // call of a run.
        config.clock = [this] { return ++m_now; };
        return config;
    }

    QString WebBase() { return QStringLiteral("http://127.0.0.1:%1").arg(server->WebPort()); }

    // Asks the messenger for a web-login key of the given kind and takes it from the KEY attribute
    // of the reply. If the attribute is missing, the key comes back empty.
    static QString KeyOf(CTestClient& client, int kind)
    {
        client.Send(client.work.MakeWebAutoLogin(kind, QString(), QString()));
        static const QRegularExpression kKey(QStringLiteral("\\bKEY=\"([^\"]*)\""));
        return kKey.match(client.WaitFor(QStringLiteral("<WEBAUTOLOGIN"))).captured(1);
    }

    // One run of the client's time card with a fresh key of the kind (or the one given).
    SShown Punch(CTestClient& client, const QString& id, int kind, QString key = {})
    {
        // Without a given key, each run spends a fresh one, as the client itself would.
        if (key.isEmpty())
            key = KeyOf(client, kind);
        CTimeCard card;
        card.SetUseSystemProxy(false);
        SShown shown;
        QObject::connect(&card, &CTimeCard::answered,
                         [&shown](const QString& text) { shown.answers << text; });
        QObject::connect(&card, &CTimeCard::workingTimes, [&shown](const QString& start, const QString& end) {
            shown.times << QStringList{start, end};
        });
        QObject::connect(&card, &CTimeCard::finished, [&shown] { ++shown.finished; });
        // The card gets the web base, the kind, the key, the client's own key and the login ID.
        EXPECT_TRUE(card.Start({WebBase(), kind, key, client.Key(), id}));
        // The run is over once the card signals it has finished.
        EXPECT_TRUE(WaitUntil([&shown] { return shown.finished > 0; }));
        return shown;
    }

    // A GET with the manager's own cookies; the status into *status.
    QByteArray Get(QNetworkAccessManager& nam, const QString& path, int* status)
    {
        QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(WebBase() + path)));
        WaitUntil([&] { return reply->isFinished(); });
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The Set-Cookie header of the latest reply is kept, so a test can read the session cookie
        // it set.
        m_lastSetCookie = reply->rawHeader("Set-Cookie");
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        return body;
    }

    // The clock starts at 09:02 on day 4, the arrival time the tests expect.
    qint64 m_now = LocalMs(4, 9, 2);
    QByteArray m_lastSetCookie;
    SServer server;
};

// The page that records an arrival, called directly by tests that hold a web session.
const QString kRecordArrival =
    QStringLiteral("/groupware/?category=time&section=getTimeOK&check_type=2&t=1&mode=startTime");

} // namespace

TEST_F(TimeCardDevServer, ArrivalThenLeavingShowTheirMessagesAndTheWorkingDay)
{
    CTestClient arvid;
    ASSERT_TRUE(SignIn(arvid, server->Port(), QStringLiteral("arvid")));
    const QString id = QStringLiteral("arvid");

    // Kind 16 records an arrival with its message shown, and the day's start time.
    SShown shown = Punch(arvid, id, 16);
    EXPECT_EQ(shown.answers, QStringList{QStringLiteral("PUNCH_INCHECK")});
    EXPECT_EQ(shown.times, Times("09:02", ""));

    // Moving the clock to 18:05 makes the leaving that time.
    m_now = LocalMs(4, 18, 5);
    shown = Punch(arvid, id, 15);
    EXPECT_EQ(shown.answers, QStringList{QStringLiteral("PUNCH_OUTCHECK")});
    EXPECT_EQ(shown.times, Times("09:02", "18:05"));

    // Once left, neither comes again that day; both messages say so.
    for (int kind : {16, 15}) {
        SCOPED_TRACE(kind);
        shown = Punch(arvid, id, kind);
        EXPECT_EQ(shown.answers, QStringList{QStringLiteral("PUNCH_OUTCKECKALREADY")});
        EXPECT_EQ(shown.times, Times("09:02", "18:05"));
    }

    // A new day has a card of its own; arrival without confirmation shows no message.
    m_now = LocalMs(5, 8, 30);
    shown = Punch(arvid, id, 14);
    EXPECT_TRUE(shown.answers.isEmpty());
    EXPECT_EQ(shown.times, Times("08:30", ""));
    // The earlier day's record keeps its leaving time, stored as HHmm.
    EXPECT_EQ(server->Store().TimeCard(arvid.Key(), QStringLiteral("2024-03-04")).end,
              QStringLiteral("1805"));
}

TEST_F(TimeCardDevServer, LeavingWithoutArrivalAndASecondArrivalAreRefused)
{
    CTestClient brana;
    ASSERT_TRUE(SignIn(brana, server->Port(), QStringLiteral("brana")));
    const QString id = QStringLiteral("brana");

    // Leaving with no arrival is refused, with empty times.
    SShown shown = Punch(brana, id, 15);
    EXPECT_EQ(shown.answers, QStringList{QStringLiteral("PUNCH_INOUTEMPTY")});
    EXPECT_EQ(shown.times, Times("", ""));

    // Kind 14 records the arrival but shows no message.
    shown = Punch(brana, id, 14);
    EXPECT_TRUE(shown.answers.isEmpty());
    EXPECT_EQ(shown.times, Times("09:02", ""));

    m_now = LocalMs(4, 9, 40);
    // A second arrival is refused and the first time stands.
    shown = Punch(brana, id, 16);
    EXPECT_EQ(shown.answers, QStringList{QStringLiteral("PUNCH_INCKECKALREADY")});
    EXPECT_EQ(shown.times, Times("09:02", ""));
}

TEST_F(TimeCardDevServer, AUsedKeyShowsNothingAndRecordsNothing)
{
    ServerLog log;
    CTestClient arvid;
    ASSERT_TRUE(SignIn(arvid, server->Port(), QStringLiteral("arvid")));
    ASSERT_EQ(Punch(arvid, QStringLiteral("arvid"), 16).times, Times("09:02", ""));

    // The leaving key is spent on its page before the time card gets it.
    const QString key = KeyOf(arvid, 15);
    QNetworkAccessManager other;
    int status = 0;
    // Another manager opens the leaving page with the key, spending it.
    Get(other, QStringLiteral("/cgi-bin/NEW/summary_arg.do?foo=login&move=etime&key=") + key, &status);
    ASSERT_EQ(status, 200);

    m_now = LocalMs(4, 17, 0);
    // The spent key is given to the card explicitly instead of a fresh one.
    const SShown shown = Punch(arvid, QStringLiteral("arvid"), 15, key);
    EXPECT_EQ(shown.finished, 1);
    EXPECT_TRUE(shown.answers.isEmpty());
    // A spent key leaves the card with nothing to show, though it still finishes once.
    EXPECT_TRUE(shown.times.isEmpty());
    const SRV::STimeCard card = server->Store().TimeCard(arvid.Key(), QStringLiteral("2024-03-04"));
    EXPECT_EQ(card.start, QStringLiteral("0902"));
    EXPECT_EQ(card.end, QString());
    // The key itself is never written to the server log.
    EXPECT_TRUE(log.Matching(key).isEmpty());
}

TEST_F(TimeCardDevServer, TimeCardPagesNeedAWebSessionOfTheirOwnUser)
{
    ServerLog log;
    CTestClient arvid;
    ASSERT_TRUE(SignIn(arvid, server->Port(), QStringLiteral("arvid")));
    ASSERT_EQ(arvid.Key(), QStringLiteral("U001"));
    const QString login = QStringLiteral("/groupware/login.php?gw=2&move=stime");
    const QString times = QStringLiteral("/groupware/msgtime.php?cn=U00&id=arvid");
    int status = 0;

    // No session: not even a look at the times.
    QNetworkAccessManager none;
    // Without a session cookie, all three pages answer 401.
    for (const QString& page : {login, kRecordArrival, times}) {
        SCOPED_TRACE(page.toStdString());
        Get(none, page, &status);
        EXPECT_EQ(status, 401);
    }
    // A made-up session, and one signed in by a page that is not the time card's.
    QNetworkAccessManager madeUp;
    // A cookie of the right name with an invented value is refused.
    madeUp.cookieJar()->setCookiesFromUrl(
        {QNetworkCookie("ORBGWSESSION", "0123456789abcdef0123456789abcdef")}, QUrl(WebBase()));
    Get(madeUp, times, &status);
    EXPECT_EQ(status, 401);
    QNetworkAccessManager start;
    // A session opened by a web login without the time-card move is not valid for the time pages.
    Get(start, QStringLiteral("/cgi-bin/NEW/summary_arg.do?foo=login&key=") + KeyOf(arvid, 2), &status);
    ASSERT_EQ(status, 200);
    Get(start, times, &status);
    EXPECT_EQ(status, 401);

    QNetworkAccessManager nam;
    // Opening with move=stime and a kind-14 key gives a session the time pages accept.
    Get(nam, QStringLiteral("/cgi-bin/NEW/summary_arg.do?foo=login&move=stime&key=") + KeyOf(arvid, 14),
        &status);
    ASSERT_EQ(status, 200);
    // Only the name=value part of the cookie is kept, up to its first ';'.
    const QByteArray cookie = m_lastSetCookie.left(m_lastSetCookie.indexOf(';'));
    ASSERT_TRUE(cookie.startsWith("ORBGWSESSION=")) << m_lastSetCookie.constData();

    // Somebody else's times, by login ID or by the key's first characters.
    for (const char* other : {"/groupware/msgtime.php?cn=U00&id=brana",
                              "/groupware/msgtime.php?cn=U01&id=arvid", "/groupware/msgtime.php?id=arvid"}) {
        SCOPED_TRACE(other);
        Get(nam, QString::fromLatin1(other), &status);
        EXPECT_EQ(status, 403);
    }
    // Nothing is recorded yet for this day, so both times are empty.
    EXPECT_EQ(Get(nam, times, &status), "<XML><TIME><START></START><END></END></TIME></XML>");
    EXPECT_EQ(status, 200);
    Get(nam, login, &status);
    EXPECT_EQ(status, 200);
    // An unknown mode is a bad request.
    Get(nam, QStringLiteral("/groupware/?category=time&section=getTimeOK&check_type=2&t=1&mode=lunch"),
        &status);
    EXPECT_EQ(status, 400);
    // The first arrival is recorded at 09:02; the second is refused with -2.
    EXPECT_EQ(Get(nam, kRecordArrival, &status), "{result:1,0902}");
    EXPECT_EQ(Get(nam, kRecordArrival, &status), "{result:-2}");
    EXPECT_EQ(Get(nam, times, &status), "<XML><TIME><START>0902</START><END></END></TIME></XML>");

    // The session lapses half an hour after it was opened.
    m_now += 30 * 60 * 1000;
    // Half an hour later the session has lapsed.
    Get(nam, times, &status);
    EXPECT_EQ(status, 401);
    // The session value is never written to the server log.
    EXPECT_TRUE(log.Matching(QString::fromLatin1(cookie.mid(cookie.indexOf('=') + 1))).isEmpty());
}

TEST(TimeCardDevServerSessions, TheOldestSessionGivesWayToANewOne)
{
    SRV::SServerConfig config = TestConfig();
    // The server keeps at most two web sessions.
    config.maxWebSessions = 2;
    SServer server;
    ASSERT_TRUE(server.Start(SampleCompany(), config));
    CTestClient arvid;
    ASSERT_TRUE(SignIn(arvid, server->Port(), QStringLiteral("arvid")));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server->WebPort());
    const auto get = [&](QNetworkAccessManager& nam, const QString& path) {
        QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(base + path)));
        WaitUntil([&] { return reply->isFinished(); });
        // deleteLater defers deletion to the event loop, so the status can still be read after it.
        reply->deleteLater();
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    QNetworkAccessManager nams[3];
    // Each manager opens a session of its own with a fresh leaving key.
    for (QNetworkAccessManager& nam : nams) {
        arvid.Send(arvid.work.MakeWebAutoLogin(15, QString(), QString()));
        static const QRegularExpression kKey(QStringLiteral("\\bKEY=\"([^\"]*)\""));
        const QString key = kKey.match(arvid.WaitFor(QStringLiteral("<WEBAUTOLOGIN"))).captured(1);
        ASSERT_EQ(get(nam, QStringLiteral("/cgi-bin/NEW/summary_arg.do?foo=login&move=etime&key=") + key),
                  200);
    }
    const QString login = QStringLiteral("/groupware/login.php?gw=2&move=etime");
    // The third session pushed out the first, oldest one, while the two newer ones still work.
    EXPECT_EQ(get(nams[0], login), 401);
    EXPECT_EQ(get(nams[1], login), 200);
    EXPECT_EQ(get(nams[2], login), 200);
}
