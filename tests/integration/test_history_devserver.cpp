// The conversation archive against the reference server: the client's own search and
// detail requests, answered from the rooms and messages the server keeps, for the
// signed-in user's own rooms only.
#include "DevServerHarness.h"

#include "history/CHistorySearch.h"
#include "support/EventWait.h"
#include "support/LogCapture.h"

#include "SrvLog.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace devtest;

namespace {

// Milliseconds since the epoch for a local wall-clock time in a fixed year; using local time keeps
// the server's day keys and time strings equal to the values written here.
qint64 LocalMs(int month, int day, int hour, int minute)
{
    return QDateTime(QDate(2024, month, day), QTime(hour, minute)).toMSecsSinceEpoch();
}

// Each test gets a started server, two signed-in users, three rooms with messages, and a
// CHistorySearch whose signals write into found, detail, ended and failures.
class HistoryDevServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The log level is saved here and restored in TearDown, so the raised level does not leak
        // into other tests.
        m_nLogLevel = SRV::LogLevel();
        SRV::SetLogLevel(3); // even the most detailed server log must not carry a key
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(SignIn(arvid, server->Port(), QStringLiteral("arvid")));
        ASSERT_TRUE(SignIn(brana, server->Port(), QStringLiteral("brana")));
        key.arvid = arvid.Key();
        key.brana = brana.Key();
        // The third user never signs in; his key is read from the company data.
        key.corin = server->Company().UserById(QStringLiteral("corin"))->key;

        SRV::CServerStore& store = server->Store();
        const qint64 created = LocalMs(3, 1, 8, 0);
        // Three rooms: one shared by the first two users, a team of all three, and one without the
        // searching user.
        rooms.pair = store.CreateRoom({key.arvid, key.brana}, QStringLiteral("1"), created);
        rooms.team = store.CreateRoom({key.arvid, key.brana, key.corin}, QStringLiteral("2"), created);
        rooms.others = store.CreateRoom({key.brana, key.corin}, QStringLiteral("1"), created);
        // The alias holds an ampersand, yet the expected search rows still name the team room by
        // its other members.
        store.SetAlias(rooms.team, QStringLiteral("Platform & Co"), created);
        // ASSERT_TRUE inside this void lambda only returns from the lambda; the failure is still
        // recorded, and SetUp goes on.
        const auto say = [&store](const QString& room, const QString& who, const QString& text, qint64 at) {
            ASSERT_TRUE(store.AddMessage(room, who, text, {}, {}, {}, at));
        };
        // Falls in the last minute before the default range's first day, so no search may return
        // it.
        say(rooms.pair, key.arvid, QStringLiteral("before the range"), LocalMs(3, 9, 23, 59));
        say(rooms.team, key.corin, QStringLiteral("Kickoff at ten"), LocalMs(3, 13, 9, 30));
        say(rooms.pair, key.arvid, QStringLiteral("Good morning"), LocalMs(3, 14, 9, 0));
        // Markup, an already escaped entity and a newline test that text is kept as written and is
        // escaped only in the detail HTML.
        say(rooms.pair, key.brana, QStringLiteral("<b>Tom & Jerry</b> at 'five'"), LocalMs(3, 14, 9, 5));
        say(rooms.pair, key.brana, QStringLiteral("typed: a &lt; b"), LocalMs(3, 14, 9, 6));
        say(rooms.pair, key.arvid, QStringLiteral("fine\nsee you"), LocalMs(3, 14, 9, 7));
        // Stored in the room the searching user is not in, so his searches must never show it.
        say(rooms.others, key.corin, QStringLiteral("secret plans"), LocalMs(3, 14, 11, 0));
        // Falls in the last minute of the range's end day, which shows that the end day is
        // included.
        say(rooms.pair, key.brana, QStringLiteral("lunch?"), LocalMs(3, 15, 23, 59));

        search.SetUseSystemProxy(false);
        // Maps user keys to names through the company data; an unknown key gives an empty name.
        search.SetNameLookup([this](const QString& userKey) {
            const SRV::SUser* user = server->Company().UserByKey(userKey);
            return user ? user->name : QString();
        });
        // Every finish or failure bumps ended, so the helpers detect any answer by comparing
        // against the count taken before the request.
        QObject::connect(&search, &CHistorySearch::searchFinished, [this](const SServerHistoryRows& rows) {
            found = rows;
            ++ended;
        });
        QObject::connect(&search, &CHistorySearch::detailFinished, [this](const QString& html) {
            detail = html;
            ++ended;
        });
        // Both failure signals share one handler, which counts a failure and an ended answer.
        for (auto failed : {&CHistorySearch::searchFailed, &CHistorySearch::detailFailed})
            QObject::connect(&search, failed, [this](const QString&) {
                ++failures;
                ++ended;
            });
    }
    void TearDown() override { SRV::SetLogLevel(m_nLogLevel); }

    QString WebBase() { return QStringLiteral("http://127.0.0.1:%1").arg(server->WebPort()); }
    QString LoginKey(CTestClient& client) { return client.data.m_session.strAutoLoginKey; }

    // Always searches as the first user; only the login key varies, so tests can show that the key
    // must belong to that user. Returns false if the request cannot start or no answer comes in
    // time.
    bool Search(const QString& keyword, const QString& loginKey, QDate from = QDate(2024, 3, 10),
                QDate to = QDate(2024, 3, 15))
    {
        found = {};
        const int before = ended;
        if (!search.Search({WebBase(), key.arvid, loginKey, from, to, keyword}))
            return false;
        return WaitUntil([&] { return ended > before; });
    }
    // Clears detail first, so a refused request leaves it empty; the request carries no user key,
    // only the login key.
    bool Detail(const QString& uuid, const QString& loginKey)
    {
        detail.clear();
        const int before = ended;
        return search.Detail(WebBase(), uuid, loginKey) && WaitUntil([&] { return ended > before; });
    }

    static QStringList Uuids(const SServerHistoryRows& rows)
    {
        QStringList uuids;
        for (const SServerHistoryRow& row : rows)
            uuids << row.uuid;
        return uuids;
    }

    SServer server;
    CTestClient arvid;
    CTestClient brana;
    struct
    {
        QString arvid, brana, corin;
    } key;
    struct
    {
        QString pair, team, others;
    } rooms;
    CHistorySearch search;
    SServerHistoryRows found;
    QString detail;
    int ended = 0;
    int failures = 0;
    int m_nLogLevel = 1;
};

TEST_F(HistoryDevServer, ASearchListsTheUsersConversationsNewestFirst)
{
    // Both logs are captured so the test can check that the login key never shows up in them.
    ServerLog log;
    LogCapture clientLog;
    ASSERT_TRUE(Search(QString(), LoginKey(arvid)));
    EXPECT_EQ(failures, 0);
    // Newest first, one row per room and day, naming the other members; the preview is the day's
    // latest message up to its first line break, so the day with four messages shows "fine". The
    // uuid is the room key followed by the day.
    const SServerHistoryRows expected = {
        {QStringLiteral("Brana Volkova"), QStringLiteral("lunch?"), QStringLiteral("2024-03-15 23:59:00"),
         QStringLiteral("S"), rooms.pair + QStringLiteral("-20240315")},
        {QStringLiteral("Brana Volkova"), QStringLiteral("fine"), QStringLiteral("2024-03-14 09:07:00"),
         QStringLiteral("S"), rooms.pair + QStringLiteral("-20240314")},
        {QStringLiteral("Brana Volkova,Corin Meadowes"), QStringLiteral("Kickoff at ten"),
         QStringLiteral("2024-03-13 09:30:00"), QStringLiteral("S"),
         rooms.team + QStringLiteral("-20240313")},
    };
    EXPECT_EQ(found, expected);

    // The keyword picks the conversation and its newest message that holds it; the
    // text comes back as it was written.
    const struct
    {
        const char* keyword;
        QStringList uuids;
        const char* preview;
    } cases[] = {
        {"tom & jerry", {rooms.pair + QStringLiteral("-20240314")}, "<b>Tom & Jerry</b> at 'five'"},
        {"&lt;", {rooms.pair + QStringLiteral("-20240314")}, "typed: a &lt; b"},
        {"KICKOFF", {rooms.team + QStringLiteral("-20240313")}, "Kickoff at ten"},
        {"corin", {rooms.team + QStringLiteral("-20240313")}, "Kickoff at ten"}, // the writer's name
        {"secret", {}, ""},                                                      // a room of others
        {"before the range", {}, ""},
    };
    // The keyword match ignores case, takes an ampersand as written, matches a literal "&lt;" and
    // not "<", and also matches the writer's name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword);
        ASSERT_TRUE(Search(QString::fromUtf8(c.keyword), LoginKey(arvid)));
        EXPECT_EQ(Uuids(found), c.uuids);
        if (!found.isEmpty()) {
            EXPECT_EQ(found[0].preview, QString::fromUtf8(c.preview));
        }
    }
    // None of the answers or errors put the login key into the server log or the client log.
    EXPECT_TRUE(log.Matching(LoginKey(arvid)).isEmpty());
    EXPECT_TRUE(clientLog.Matching(LoginKey(arvid)).isEmpty());
}

TEST_F(HistoryDevServer, ADetailShowsTheConversationWithItsWritersAndTextAsWritten)
{
    ASSERT_TRUE(Detail(rooms.pair + QStringLiteral("-20240314"), LoginKey(arvid)));
    EXPECT_EQ(failures, 0);
    // Each run of messages from one writer gets one name header; spaces become &nbsp;, the text is
    // HTML-escaped, a newline becomes <br>, and the time follows in brackets. The second user's
    // two messages in a row share one header.
    EXPECT_EQ(detail,
              QStringLiteral(
                  "<P><font style='FONT-SIZE: 12px;' >"
                  "Arvid&nbsp;Kesselring::<br>"
                  "- Good&nbsp;morning [09:00:00]<br>"
                  "Brana&nbsp;Volkova::<br>"
                  "- &lt;b&gt;Tom&nbsp;&amp;&nbsp;Jerry&lt;/b&gt;&nbsp;at&nbsp;&#39;five&#39; [09:05:00]<br>"
                  "- typed:&nbsp;a&nbsp;&amp;lt;&nbsp;b [09:06:00]<br>"
                  "Arvid&nbsp;Kesselring::<br>"
                  "- fine<br>see&nbsp;you [09:07:00]<br>"
                  " </font></P>"));
    // Rendering the HTML undoes one level of escaping, so the reader sees the typed "&lt;" exactly
    // as it was typed.
    QTextDocument shown;
    shown.setHtml(detail);
    EXPECT_TRUE(shown.toPlainText().contains(QStringLiteral("- <b>Tom & Jerry</b> at 'five' [09:05:00]")));
    EXPECT_TRUE(shown.toPlainText().contains(QStringLiteral("- typed: a &lt; b [09:06:00]")));

    // A day without messages is an empty conversation.
    ASSERT_TRUE(Detail(rooms.pair + QStringLiteral("-20240312"), LoginKey(arvid)));
    // A day with no messages still succeeds, with only the empty wrapper.
    EXPECT_EQ(detail, QStringLiteral("<P><font style='FONT-SIZE: 12px;' > </font></P>"));
}

TEST_F(HistoryDevServer, WrongKeysAndRoomsOfOthersAreRefused)
{
    ServerLog log;
    const QString arvidKey = LoginKey(arvid);
    const QString branaKey = LoginKey(brana);
    ASSERT_FALSE(arvidKey.isEmpty());
    const struct
    {
        const char* what;
        QString loginKey;
    } keys[] = {
        {"made up", QStringLiteral("0123456789abcdef0123456789abcdef")},
        {"empty", QString()},
        {"another user's", branaKey}, // user_no names arvid
        {"one character off", arvidKey.left(arvidKey.size() - 1) + (arvidKey.endsWith(u'0') ? u'1' : u'0')},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.what);
        failures = 0;
        // The request itself completes; the refusal arrives through the failure signal, with
        // nothing found.
        ASSERT_TRUE(Search(QString(), k.loginKey));
        EXPECT_EQ(failures, 1);
        EXPECT_TRUE(found.isEmpty());
    }
    // Each of the four refusals is logged once.
    EXPECT_EQ(log.Matching(QStringLiteral("archive search refused")).size(), 4);

    // The detail of a room he is not in, asked with his own key, and with a member's
    // key that is not his (brana's detail key works for brana only).
    failures = 0;
    ASSERT_TRUE(Detail(rooms.others + QStringLiteral("-20240314"), arvidKey));
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(detail.isEmpty());
    failures = 0;
    // The room's member gets the detail with his own key, because only the login key decides here.
    ASSERT_TRUE(Detail(rooms.others + QStringLiteral("-20240314"), branaKey));
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(detail.contains(QStringLiteral("secret&nbsp;plans")));
    failures = 0;
    ASSERT_TRUE(Detail(rooms.others + QStringLiteral("-20240314"), QStringLiteral("nope")));
    EXPECT_EQ(failures, 1);
    // Two detail refusals are logged: the non-member's key and the made-up key.
    EXPECT_EQ(log.Matching(QStringLiteral("archive detail")).filter(QStringLiteral("refused")).size(), 2);

    // A new login answer replaces the key: the old one no longer opens anything.
    CTestClient again;
    // Signing in again issues a new key, after which the old key is refused and the new one finds
    // the three rows.
    ASSERT_TRUE(SignIn(again, server->Port(), QStringLiteral("arvid")));
    ASSERT_NE(LoginKey(again), arvidKey);
    failures = 0;
    ASSERT_TRUE(Search(QString(), arvidKey));
    EXPECT_EQ(failures, 1);
    ASSERT_TRUE(Search(QString(), LoginKey(again)));
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(found.size(), 3);

    // None of the three login keys appears in the server log.
    for (const QString& secret : {arvidKey, branaKey, LoginKey(again)})
        EXPECT_TRUE(log.Matching(secret).isEmpty());
}

TEST_F(HistoryDevServer, AnswersAreBoundedAndPagedByFrom)
{
    // 250 conversations: one message a day in the pair's room from 1 April on.
    for (int i = 0; i < 250; ++i)
        ASSERT_TRUE(server->Store().AddMessage(
            rooms.pair, key.brana, QStringLiteral("day %1").arg(i), {}, {}, {},
            QDateTime(QDate(2024, 4, 1).addDays(i), QTime(12, 0)).toMSecsSinceEpoch()));
    // The range covers all 250 days, but one answer holds at most 200 rows, newest first, running
    // from day 249 down to day 50.
    ASSERT_TRUE(Search(QString(), LoginKey(arvid), QDate(2024, 4, 1), QDate(2025, 12, 31)));
    ASSERT_EQ(found.size(), 200);
    EXPECT_EQ(found.front().preview, QStringLiteral("day 249"));
    EXPECT_EQ(found.back().preview, QStringLiteral("day 50"));

    // The rest with "from" (the client itself always asks from the first).
    QNetworkAccessManager web;
    web.setProxy(QNetworkProxy::NoProxy);
    // SearchUrl gives the query the client itself would send; its from=0 is rewritten to from=200
    // so the server skips the 200 rows already shown.
    QUrl url = CHistorySearch::SearchUrl(
        {WebBase(), key.arvid, LoginKey(arvid), QDate(2024, 4, 1), QDate(2025, 12, 31), QString()});
    url.setQuery(url.query().replace(QStringLiteral("from=0"), QStringLiteral("from=200")));
    QNetworkReply* reply = web.get(QNetworkRequest(url));
    ASSERT_TRUE(WaitUntil([reply] { return reply->isFinished(); }));
    bool ok = false;
    // Parses the raw answer; the remaining 50 rows run from day 49 down to day 0.
    const QList<SHistoryAnswerRow> rest = CHistoryAnswer::Parse(reply->readAll(), &ok);
    reply->deleteLater();
    ASSERT_TRUE(ok);
    ASSERT_EQ(rest.size(), 50);
    EXPECT_EQ(rest.front().text, QStringLiteral("day 49"));
    EXPECT_EQ(rest.back().text, QStringLiteral("day 0"));
    EXPECT_EQ(rest.back().roomOne, QStringLiteral("1"));
    // The row's user key joins both members' keys with a bar.
    EXPECT_EQ(rest.back().userKey, key.arvid + QLatin1Char('|') + key.brana);
}

} // namespace
