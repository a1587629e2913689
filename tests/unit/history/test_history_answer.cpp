// The server archive's answers, the conversation view made from them, the addresses
// asked, the period choices, and the client's handling of what a web server answers.
#include "history/CHistoryAnswer.h"
#include "history/CHistoryPeriod.h"
#include "history/CHistorySearch.h"
#include "support/EventWait.h"
#include "support/TestHttpServer.h"

#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

// Name lookup shared by the tests: three keys have display names, and every other key gets an
// empty string, which Participants treats as a person to leave out. One name holds a comma, so the
// joined lists below show that names are joined with a bare comma and never split again.
const CHistoryAnswer::NameOf kNames = [](const QString& key) -> QString {
    if (key == u"U001")
        return QStringLiteral("Arvid Kesselring");
    if (key == u"U002")
        return QStringLiteral("Brana Volkova");
    if (key == u"U003")
        return QStringLiteral("Corin, Jr.");
    return {};
};

// Epoch seconds for a wall-clock time in the machine's local zone. The answers are built from it
// so that expected clock strings such as "09:05:07" hold in whatever time zone the tests run.
qint64 LocalSeconds(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toSecsSinceEpoch();
}

// Choice 0 is one week and choice 1 is the length of the current month. Choice 2 is the three
// whole months before the current one and choice 3 the six before it, each month with its own
// length, leap Februaries included.
TEST(HistoryPeriod, MonthsAreCountedBackWithTheirLengths)
{
    // Each case is a period choice, the day it is asked on and the expected span in days; the loop
    // multiplies by 86400, so Seconds gives whole days. For example, choice 2 on 15 March 2024
    // covers February, January and December: 29 + 31 + 31 = 91 days.
    const struct
    {
        int choice;
        QDate today;
        qint64 days;
    } cases[] = {
        {0, QDate(2024, 3, 15), 7},
        {1, QDate(2024, 3, 15), 31},
        {1, QDate(2024, 2, 10), 29},
        {1, QDate(2023, 2, 10), 28},
        {1, QDate(2100, 2, 10), 28}, // divisible by 100, not by 400
        {1, QDate(2000, 2, 10), 29}, // divisible by 400
        {1, QDate(2024, 4, 30), 30},
        // 15 March: February, January and December of the year before.
        {2, QDate(2024, 3, 15), 29 + 31 + 31},
        {2, QDate(2023, 3, 15), 28 + 31 + 31},
        {2, QDate(1900, 3, 15), 28 + 31 + 31},
        {2, QDate(2024, 1, 31), 31 + 30 + 31},
        {3, QDate(2024, 8, 15), 31 + 30 + 31 + 30 + 31 + 29},
        {3, QDate(2025, 1, 15), 31 + 30 + 31 + 30 + 31 + 31},
        {3, QDate(2025, 3, 1), 28 + 31 + 31 + 30 + 31 + 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1 on %2").arg(c.choice).arg(c.today.toString(Qt::ISODate)).toStdString());
        EXPECT_EQ(CHistoryPeriod::Seconds(c.choice, c.today), c.days * 86400);
    }
    // One week is 7 × 86400 = 604800 seconds; a choice past the last one gives -1 instead of a
    // span.
    EXPECT_EQ(CHistoryPeriod::Seconds(0, QDate(2024, 3, 15)), 604800);
    EXPECT_EQ(CHistoryPeriod::Seconds(4, QDate(2024, 3, 15)), -1);

    const QDateTime now(QDate(2024, 3, 15), QTime(10, 30), Qt::UTC);
    // Start goes back from now by the same span: 91 days before 15 March 2024 10:30 UTC is 15
    // December 2023 at the same clock time, and one week back is 8 March.
    EXPECT_EQ(CHistoryPeriod::Start(2, now), QDateTime(QDate(2023, 12, 15), QTime(10, 30), Qt::UTC));
    EXPECT_EQ(CHistoryPeriod::Start(0, now), QDateTime(QDate(2024, 3, 8), QTime(10, 30), Qt::UTC));
    // A negative choice has no start and gives an invalid QDateTime.
    EXPECT_FALSE(CHistoryPeriod::Start(-1, now).isValid());
}

TEST(HistoryAnswer, RowsAreReadWithTheirAttributesAndTextUnescapedOnce)
{
    // Rows are read wherever they sit, also inside another element. Attributes fill timestamp,
    // roomkey, userkey, uuid, name and roomone. The text has the XML entities and &nbsp; replaced
    // once, so "&amp;lt;" becomes "&lt;", while a numeric reference or &copy; stays as written.
    const QByteArray answer =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<list>\r\n"
        "<row timestamp=\"1710496800\" roomkey=\"R00000001\" userkey=\"U001|U002|U003\" "
        "uuid=\"R00000001-20240315\" "
        "name=\"Tom &amp; Jerry\" roomone=\"0\">Tom &amp; Jerry &lt;b&gt; &quot;x&quot; &apos;y&apos; "
        "a&nbsp;b "
        "c&nbsp;d &#38; &amp;lt; &copy;</row>\r\n"
        "<group><row timestamp=\"1\" userkey=\"U002\"><![CDATA[as &amp; <is>]]> tail</row></group>\r\n"
        "<row/>\r\n"
        "</list>\r\n";
    bool ok = false;
    // ok reports whether the answer was a well-formed document, apart from how many rows it held.
    const QList<SHistoryAnswerRow> rows = CHistoryAnswer::Parse(answer, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0],
              (SHistoryAnswerRow{QStringLiteral("1710496800"), QStringLiteral("R00000001"),
                                 QStringLiteral("U001|U002|U003"), QStringLiteral("R00000001-20240315"),
                                 QStringLiteral("Tom & Jerry"), QStringLiteral("0"),
                                 QStringLiteral("Tom & Jerry <b> \"x\" 'y' a b c d &#38; &lt; &copy;")}));
    // CDATA text is kept as it stands, its "&amp;" undecoded, and the text after the CDATA section
    // is appended.
    EXPECT_EQ(rows[1].text, QStringLiteral("as &amp; <is> tail"));
    EXPECT_EQ(rows[1].userKey, QStringLiteral("U002"));
    // An empty row element still counts and gives a row whose fields are all empty.
    EXPECT_EQ(rows[2], SHistoryAnswerRow{});

    // Answers that are not documents give nothing; a document without rows is an empty list.
    for (const QByteArray& bad : {QByteArray(), QByteArray("<list><row>open"),
                                  QByteArray("Internal Server Error"), QByteArray("<list></lost>")}) {
        // An empty body, an unclosed element, plain text and a mismatched end tag each give no
        // rows and ok false.
        SCOPED_TRACE(bad.toStdString());
        EXPECT_TRUE(CHistoryAnswer::Parse(bad, &ok).isEmpty());
        EXPECT_FALSE(ok);
    }
    // An empty list element is a valid answer: no rows but ok true, so callers tell a failed
    // answer from an empty one by ok alone.
    EXPECT_TRUE(CHistoryAnswer::Parse("<list/>", &ok).isEmpty());
    EXPECT_TRUE(ok);
    // A document type's entities are never expanded.
    const QList<SHistoryAnswerRow> dtd =
        CHistoryAnswer::Parse("<!DOCTYPE list [<!ENTITY e \"boom\">]><list><row>&e;</row></list>", &ok);
    // The entity declared in the document type stays in the row as the literal text "&e;".
    ASSERT_EQ(dtd.size(), 1);
    EXPECT_EQ(dtd[0].text, QStringLiteral("&e;"));
}

TEST(HistoryAnswer, ParticipantsAreTheOthersTheDirectoryKnows)
{
    // Each case is a userkey field and the expected names for own key U001. Keys are split on '|';
    // empty pieces, the own key and keys the lookup does not know are dropped, and the rest are
    // joined with ',' in key order. For example, "U001|U999|U003" gives only the third person's
    // name.
    const struct
    {
        const char* keys;
        const char* names;
    } cases[] = {
        {"U001|U002", "Brana Volkova"},
        {"U002|U001|U003", "Brana Volkova,Corin, Jr."},
        {"U001|U999|U003", "Corin, Jr."},
        {"U002||U003|", "Brana Volkova,Corin, Jr."},
        {"U001", ""},
        {"", ""},
        {"U998|U999", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(CHistoryAnswer::Participants(QString::fromLatin1(c.keys), QStringLiteral("U001"), kNames),
                  QString::fromUtf8(c.names));
    }
    // A name of commas does not leave a doubled one behind.
    const CHistoryAnswer::NameOf odd = [](const QString& key) {
        return key == u"A" ? QStringLiteral("x,") : QStringLiteral(",y");
    };
    // With names "x," and ",y" the join gives "x,y", not "x,,y", so a comma at the joint is not
    // doubled. The own key is empty here, so neither key is dropped.
    EXPECT_EQ(CHistoryAnswer::Participants(QStringLiteral("A|B"), QString(), odd), QStringLiteral("x,y"));
}

TEST(HistoryAnswer, ASearchRowShowsParticipantsPreviewAndLocalTime)
{
    SHistoryAnswerRow row;
    row.timestamp = QString::number(LocalSeconds(2024, 3, 15, 9, 5, 7));
    row.userKey = QStringLiteral("U001|U002");
    row.uuid = QStringLiteral("R00000001-20240315");
    row.text = QStringLiteral("See you at <10>");
    // A search row holds the participants, the text as preview, the timestamp as local "yyyy-MM-dd
    // HH:mm:ss", the fixed mark "S" and the uuid; the preview keeps "<10>" unescaped.
    EXPECT_EQ(CHistoryAnswer::SearchRow(row, QStringLiteral("U001"), kNames),
              (SServerHistoryRow{QStringLiteral("Brana Volkova"), QStringLiteral("See you at <10>"),
                                 QStringLiteral("2024-03-15 09:05:07"), QStringLiteral("S"),
                                 QStringLiteral("R00000001-20240315")}));
    // A timestamp that is not a number leaves the shown time empty.
    row.timestamp = QStringLiteral("soon");
    EXPECT_EQ(CHistoryAnswer::SearchRow(row, QStringLiteral("U001"), kNames).time, QString());
}

TEST(HistoryAnswer, AConversationNamesTheWriterAtEachChangeAndShowsTagsAsText)
{
    // Turns a clock time on 15 March 2024 into the epoch-second string that the timestamp
    // attribute carries.
    const auto at = [](int h, int m, int s) { return QString::number(LocalSeconds(2024, 3, 15, h, m, s)); };
    // Four rows: two from the same writer, one from another, then the first writer again, so the
    // view needs three name headers, not two.
    const QByteArray answer =
        QStringLiteral("<list>"
                       "<row timestamp=\"%1\" userkey=\"U001\" name=\"Arvid\">Good morning</row>"
                       "<row timestamp=\"%2\" userkey=\"U001\" name=\"Arvid\">&lt;b&gt;not bold&lt;/b&gt; "
                       "&amp;amp;</row>"
                       "<row timestamp=\"%3\" userkey=\"U002\" name=\"Brana &amp; co\">one\ntwo</row>"
                       "<row timestamp=\"%4\" userkey=\"U001\" name=\"Arvid\">'ok' \"fine\"</row>"
                       "</list>")
            .arg(at(9, 0, 0), at(9, 0, 5), at(9, 1, 0), at(13, 45, 30))
            .toUtf8();
    bool ok = false;
    const QString html = CHistoryAnswer::ConversationHtml(CHistoryAnswer::Parse(answer, &ok));
    ASSERT_TRUE(ok);
    // Each header is the name, HTML-escaped with spaces as &nbsp;, followed by "::<br>". Each line
    // is "- ", the escaped text and the local time in brackets. The second row parses to "<b>not
    // bold</b> &amp;" and is escaped again, so its "&amp;" becomes "&amp;amp;". A newline becomes
    // <br>, and the quotes become &quot; and &#39;.
    EXPECT_EQ(html, QStringLiteral("<P><font style='FONT-SIZE: 12px;' >"
                                   "Arvid::<br>"
                                   "- Good&nbsp;morning [09:00:00]<br>"
                                   "- &lt;b&gt;not&nbsp;bold&lt;/b&gt;&nbsp;&amp;amp; [09:00:05]<br>"
                                   "Brana&nbsp;&amp;&nbsp;co::<br>"
                                   "- one<br>two [09:01:00]<br>"
                                   "Arvid::<br>"
                                   "- &#39;ok&#39;&nbsp;&quot;fine&quot; [13:45:30]<br>"
                                   " </font></P>"));
    // Rendered, the escaped tag reads back as its literal characters, not as bold text.
    QTextDocument shown;
    shown.setHtml(html);
    EXPECT_TRUE(shown.toPlainText().contains(QStringLiteral("- <b>not bold</b> &amp; [09:00:05]")))
        << shown.toPlainText().toStdString();
    // No rows leave only the wrapper with its single space.
    EXPECT_EQ(CHistoryAnswer::ConversationHtml({}),
              QStringLiteral("<P><font style='FONT-SIZE: 12px;' > </font></P>"));
}

TEST(HistorySearchUrl, EveryValueIsPercentEncodedInTheFixedOrder)
{
    CHistorySearch::SQuery query;
    query.webBase = QStringLiteral("http://127.0.0.1:8080");
    query.ownKey = QStringLiteral("U 001&x");
    query.loginKey = QStringLiteral("ab+/=&c#");
    query.from = QDate(2024, 3, 8);
    query.to = QDate(2024, 3, 15);
    query.keyword = QStringLiteral("Tom & Jerry 100% é?");
    // The query items come in a fixed order, with from=0, disable_error_msg=1 and format=uxml set
    // every time and the dates in ISO form. Every value is percent-encoded, including space, '&',
    // '%', '+', '/', '=', '#', '?' and the UTF-8 bytes of "é", so no value can add or end a query
    // item.
    EXPECT_EQ(CHistorySearch::SearchUrl(query).toEncoded(),
              QByteArray(
                  "http://127.0.0.1:8080/ngw/messenger/messenger/search?from=0&user_no=U%20001%26x"
                  "&start_date=2024-03-08&end_date=2024-03-15&disable_error_msg=1"
                  "&keyword=Tom%20%26%20Jerry%20100%25%20%C3%A9%3F&format=uxml&loginkey=ab%2B%2F%3D%26c%23"));
    // The base's trailing slash is not doubled before the path, and an https base is accepted as
    // well.
    EXPECT_EQ(CHistorySearch::DetailUrl(QStringLiteral("https://groupware.orbelin.example/"),
                                        QStringLiteral("R1-2024&x=1"), QStringLiteral("k&y")),
              QUrl(QStringLiteral("https://groupware.orbelin.example/ngw/messenger/messenger/detail"
                                  "?uuid=R1-2024%26x%3D1&loginkey=k%26y&format=uxml")));
    // A base with no scheme or host, with another scheme, or carrying a path, query or user name
    // makes both URLs invalid.
    for (const char* base :
         {"", "ftp://host", "host:8080", "http://", "http://host/?q=1", "http://u:p@host"}) {
        SCOPED_TRACE(base);
        query.webBase = QString::fromLatin1(base);
        EXPECT_FALSE(CHistorySearch::SearchUrl(query).isValid());
        EXPECT_FALSE(
            CHistorySearch::DetailUrl(query.webBase, QStringLiteral("u"), QStringLiteral("k")).isValid());
    }
}

// The client against a small web server that answers what each case sets.
class HistorySearchHttp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The system proxy is turned off, so the requests go straight to the local test server.
        search.SetUseSystemProxy(false);
        search.SetNameLookup(kNames);
        // Every end, success or failure, raises ended by one, so a test waits for ended to pass a
        // value it noted; failures counts both failure signals alike.
        QObject::connect(&search, &CHistorySearch::searchFinished, [this](const SServerHistoryRows& rows) {
            ++ended;
            found = rows;
        });
        QObject::connect(&search, &CHistorySearch::searchFailed, [this](const QString&) {
            ++ended;
            ++failures;
        });
        QObject::connect(&search, &CHistorySearch::detailFinished, [this](const QString& html) {
            ++ended;
            detail = html;
        });
        QObject::connect(&search, &CHistorySearch::detailFailed, [this](const QString&) {
            ++ended;
            ++failures;
        });
        query.webBase = QStringLiteral("http://") + web.HostPort();
        query.ownKey = QStringLiteral("U001");
        query.loginKey = QStringLiteral("0123456789abcdef");
        query.from = QDate(2024, 3, 8);
        query.to = QDate(2024, 3, 15);
    }

    // The search URL without scheme and host, that is, the path and query under which the test
    // server answers.
    QByteArray SearchPath() const
    {
        return CHistorySearch::SearchUrl(query).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    }

    // ended is noted before starting, so only an end after this call counts; the result is false
    // when WaitUntil gives up.
    bool RunSearch()
    {
        const int before = ended;
        EXPECT_TRUE(search.Search(query));
        return WaitUntil([&] { return ended > before; });
    }

    TestHttpServer web;
    CHistorySearch search;
    CHistorySearch::SQuery query;
    SServerHistoryRows found;
    QString detail;
    int ended = 0;
    int failures = 0;
};

TEST_F(HistorySearchHttp, AnAnswerBecomesListRows)
{
    const qint64 t = LocalSeconds(2024, 3, 14, 17, 0, 1);
    web.SetResponse(SearchPath(),
                    {200, QStringLiteral("<list><row timestamp=\"%1\" roomkey=\"R1\" userkey=\"U001|U003\" "
                                         "uuid=\"R1-20240314\" name=\"\" roomone=\"1\">Fish &amp; chips"
                                         "</row></list>")
                              .arg(t)
                              .toUtf8()});
    ASSERT_TRUE(RunSearch());
    EXPECT_EQ(failures, 0);
    // The own key U001 is dropped from "U001|U003", leaving the one known name. The text's "&amp;"
    // is decoded, and the time is shown in local time.
    EXPECT_EQ(found, (SServerHistoryRows{{QStringLiteral("Corin, Jr."), QStringLiteral("Fish & chips"),
                                          QStringLiteral("2024-03-14 17:00:01"), QStringLiteral("S"),
                                          QStringLiteral("R1-20240314")}}));
    ASSERT_EQ(web.Requests().size(), 1);
    // One search makes exactly one GET request.
    EXPECT_EQ(web.Requests()[0].method, QByteArray("GET"));
}

TEST_F(HistorySearchHttp, FailedRequestsAndUnusableAnswersGiveNoRows)
{
    const struct
    {
        const char* what;
        TestHttpServer::Response response;
    } cases[] = {
        {"forbidden", {403, "<list><row>x</row></list>"}},
        {"server error", {500, "<list/>"}},
        {"not a document", {200, "<html><body>Sorry</body>"}},
        {"over the cap", {200, "<list>" + QByteArray("<row>0123456789</row>").repeated(100) + "</list>"}},
        {"cut short",
         [] {
             // The body is 6 + 50 × 12 + 7 = 613 bytes, within the cap, but the server stops after
             // 100 bytes, so the document never closes.
             TestHttpServer::Response r{200, "<list>" + QByteArray("<row>x</row>").repeated(50) + "</list>"};
             r.cutAfter = 100;
             return r;
         }()},
    };
    // The cap of 1000 bytes is below the 6 + 100 × 21 + 7 = 2113 bytes of the "over the cap" body.
    search.SetMaxAnswerBytes(1000);
    // found is set to this before every case, so any searchFinished, even one with no rows, would
    // show as a change.
    const SServerHistoryRows kStale{{QStringLiteral("stale"), QString(), QString(), QString(), QString()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        failures = 0;
        found = kStale;
        web.SetResponse(SearchPath(), c.response);
        ASSERT_TRUE(RunSearch());
        // Each case ends in exactly one failure and no rows signal.
        EXPECT_EQ(failures, 1);
        EXPECT_EQ(found, kStale);
    }
}

TEST_F(HistorySearchHttp, ASilentServerTimesOutAndANewSearchReplacesTheOld)
{
    TestHttpServer::Response silent;
    silent.neverAnswer = true;
    // The server takes the request and never answers, so with a 150 ms timeout the search must end
    // by failing.
    web.SetResponse(SearchPath(), silent);
    search.SetTimeoutMs(150);
    ASSERT_TRUE(RunSearch());
    EXPECT_EQ(failures, 1);

    // The first search is still waiting when the second starts: only the second ends.
    failures = 0;
    ended = 0;
    search.SetTimeoutMs(60000);
    // Waiting until the server holds the second request makes sure the first search is underway
    // before the next one replaces it.
    ASSERT_TRUE(search.Search(query));
    ASSERT_TRUE(WaitUntil([&] { return web.Requests().size() == 2; }));
    // A new keyword gives a new path, so only the replacing search gets an answer.
    query.keyword = QStringLiteral("x");
    web.SetResponse(SearchPath(), {200, "<list><row uuid=\"u\">x</row></list>"});
    ASSERT_TRUE(RunSearch());
    // Events are drained so that a late end from the replaced search would still be counted before
    // the checks.
    DrainEvents();
    // The replaced search ends silently, with no failure and no rows; the one end counted is the
    // new search's.
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(failures, 0);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].uuid, QStringLiteral("u"));
    EXPECT_FALSE(search.IsSearching());
}

TEST_F(HistorySearchHttp, ADetailBecomesTheConversationView)
{
    const QUrl url = CHistorySearch::DetailUrl(query.webBase, QStringLiteral("R1-20240314"), query.loginKey);
    const qint64 t = LocalSeconds(2024, 3, 14, 8, 0, 0);
    // The detail answer is registered under the path and query of the URL that DetailUrl builds.
    web.SetResponse(url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority),
                    {200, QStringLiteral("<list><row timestamp=\"%1\" userkey=\"U003\" name=\"Corin\">"
                                         "&lt;script&gt;</row></list>")
                              .arg(t)
                              .toUtf8()});
    ASSERT_TRUE(search.Detail(query.webBase, QStringLiteral("R1-20240314"), query.loginKey));
    ASSERT_TRUE(WaitUntil([&] { return ended > 0; }));
    // The escaped script tag is decoded once by parsing and escaped again for the view, so it
    // shows as text; the header comes from the name attribute.
    EXPECT_EQ(
        detail,
        QStringLiteral(
            "<P><font style='FONT-SIZE: 12px;' >Corin::<br>- &lt;script&gt; [08:00:00]<br> </font></P>"));
    // A base with a file scheme makes Detail refuse at once and return false.
    EXPECT_FALSE(search.Detail(QStringLiteral("file:///etc"), QStringLiteral("u"), QStringLiteral("k")));
}

} // namespace
