// The time card's run against a small HTTP server on 127.0.0.1: the exact pages it asks
// for, what it shows for each answer, and that a step that fails shows nothing.
#include "app/CTimeCard.h"

#include "support/EventWait.h"
#include "support/LogCapture.h"
#include "support/TestHttpServer.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

// The exact request paths the server is primed with and that Paths() is compared against; the
// query text must match byte for byte, so the key K7 here has to be the key that Punch() puts into
// every punch.
const QByteArray kArrivalPage = "/cgi-bin/NEW/summary_arg.do?foo=login&move=stime&key=K7";
const QByteArray kLeavingPage = "/cgi-bin/NEW/summary_arg.do?foo=login&move=etime&key=K7";
const QByteArray kArrivalLogin = "/groupware/login.php?gw=2&move=stime";
const QByteArray kLeavingLogin = "/groupware/login.php?gw=2&move=etime";
// Both recording paths carry t=1; the encoding test expects t=2 instead once secondCheckType is
// set on the punch.
const QByteArray kStartTime = "/groupware/?category=time&section=getTimeOK&check_type=2&t=1&mode=startTime";
const QByteArray kEndTime = "/groupware/?category=time&section=getTimeOK&check_type=2&t=1&mode=endTime";
// The last step of every run asks this page; the id value is the last field Punch() fills in.
const QByteArray kTimes = "/groupware/msgtime.php?cn=U00&id=arvid";

// What one run showed.
struct SShown
{
    // Keys of the answered signal, in the order they were emitted; most rows expect at most one.
    QStringList answers;
    QList<QStringList> times; // {start, end} per signal
    // Count of finished signals; Run() requires it to be exactly 1 after the event queue has been
    // drained.
    int finished = 0;
};

// One CTimeCard is shared by all rows of a table-driven test, so each run has to end (Run() checks
// IsRunning() is false) before the next row calls Start on the same card.
class TimeCard : public ::testing::Test
{
protected:
    // Set before any Start call of the test.
    void SetUp() override { m_card.SetUseSystemProxy(false); }

    CTimeCard::SPunch Punch(int kind, const QString& base)
    {
        // Aggregate order is base, kind, key, then the two user values; the key "K7" matches
        // kArrivalPage and kLeavingPage, so every primed path fits.
        return {base, kind, QStringLiteral("K7"), QStringLiteral("U001"), QStringLiteral("arvid")};
    }

    // Collects the three signals of one run into a fresh SShown, waits for finished, then drains
    // the queue so a late second finished, answer or times signal would still be counted. It then
    // checks for exactly one finished and a card that is no longer running.
    SShown Run(const CTimeCard::SPunch& punch)
    {
        SShown shown;
        // Receiver of the three connections: when it goes out of scope they are cut, so the
        // lambdas holding a reference to the local shown cannot fire in a later Run of the same
        // test.
        QObject scope;
        QObject::connect(&m_card, &CTimeCard::answered, &scope,
                         [&shown](const QString& key) { shown.answers << key; });
        QObject::connect(&m_card, &CTimeCard::workingTimes, &scope,
                         [&shown](const QString& start, const QString& end) {
                             shown.times << QStringList{start, end};
                         });
        QObject::connect(&m_card, &CTimeCard::finished, &scope, [&shown] { ++shown.finished; });
        // gtest's ASSERT_* needs a void function, so this value-returning helper records failures
        // with EXPECT_* and carries on.
        EXPECT_TRUE(m_card.Start(punch));
        EXPECT_TRUE(WaitUntil([&shown] { return shown.finished > 0; }));
        DrainEvents(); // nothing more may follow
        EXPECT_EQ(shown.finished, 1);
        EXPECT_FALSE(m_card.IsRunning());
        return shown;
    }

    // Status 200 with the given body; the other Response fields, such as cutAfter, keep their
    // defaults.
    static TestHttpServer::Response Ok(const QByteArray& body) { return {200, body}; }

    // Every page of a run answers; the recording page and the times as given.
    static void Answer(TestHttpServer& http, const QByteArray& record, const QByteArray& times)
    {
        // All four first-step pages are primed with an empty HTML page, so one call serves arrival
        // and leaving runs alike; a run asks only the two of its own kind.
        for (const QByteArray& path : {kArrivalPage, kLeavingPage, kArrivalLogin, kLeavingLogin})
            http.SetResponse(path, Ok("<html></html>"));
        // Start and end recording pages get the same answer, which lets one table row stand for
        // either kind.
        http.SetResponse(kStartTime, Ok(record));
        http.SetResponse(kEndTime, Ok(record));
        http.SetResponse(kTimes, Ok(times));
    }

    // One workingTimes signal with these texts.
    static QList<QStringList> Times(const char* start, const char* end)
    {
        // A one-element list, so comparing it with SShown::times checks both that exactly one
        // signal came and its two texts.
        return {QStringList{QString::fromLatin1(start), QString::fromLatin1(end)}};
    }

    // Paths in the order the server received them, which is how the step order of a run is
    // checked.
    static QByteArrayList Paths(const TestHttpServer& http)
    {
        QByteArrayList paths;
        for (const auto& r : http.Requests())
            paths << r.path;
        return paths;
    }

    CTimeCard m_card;
};

} // namespace

// A START or END text becomes "HH:MM" only when it is exactly four digits. With "12345" and
// "0000", for example, start comes back empty and end as "00:00"; an empty or shorter value comes
// back empty.
TEST(TimeCardTimes, WorkingTimesAreFourDigitValuesWithAColon)
{
    const struct
    {
        const char* start;
        const char* end;
        const char* shownStart;
        const char* shownEnd;
    } cases[] = {
        {"0930", "1805", "09:30", "18:05"},
        {"930", "", "", ""}, // three digits: not a time
        {"12345", "0000", "", "00:00"},
        {"ab:c", "12:3", "", ""},                                  // four characters, not four digits
        {"\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4", "0801", "", "08:01"}, // digits of another script
    };
    for (const auto& row : cases) {
        // Labels a failure with the row's start text, since all rows run in one test.
        SCOPED_TRACE(row.start);
        const QByteArray xml =
            QByteArray("<XML><TIME><START>") + row.start + "</START><END>" + row.end + "</END></TIME></XML>";
        // Both outputs start as "x", so the test sees that a rejected value is cleared to an empty
        // string rather than left untouched.
        QString start = QStringLiteral("x");
        QString end = QStringLiteral("x");
        // The document shape is valid in every row, so the call still returns true; only the
        // values themselves are rejected.
        ASSERT_TRUE(CTimeCard::ParseWorkingTimes(xml, &start, &end));
        EXPECT_EQ(start, QString::fromLatin1(row.shownStart));
        EXPECT_EQ(end, QString::fromLatin1(row.shownEnd));
    }
}

TEST(TimeCardTimes, OnlyTheTimeDocumentCounts)
{
    QString start;
    QString end;
    // Missing elements read as not recorded; a declaration and line breaks are fine.
    ASSERT_TRUE(CTimeCard::ParseWorkingTimes(
        "<?xml version=\"1.0\" "
        "encoding=\"UTF-8\"?>\r\n<XML>\r\n<TIME>\r\n<END>1710</END>\r\n</TIME>\r\n</XML>",
        &start, &end));
    // START is absent from this document, so start reads as an empty string while END is still
    // converted.
    EXPECT_EQ(start, QString());
    EXPECT_EQ(end, QStringLiteral("17:10"));
    // Each text lacks part of the XML, TIME, START nesting: empty, unclosed, START outside TIME,
    // no XML root, a recording-page answer, a bare time. For each of them the call returns false.
    for (const char* text : {"", "<XML><TIME><START>0930</START>", "<XML><START>0930</START></XML>",
                             "<TIME><START>0930</START></TIME>", "{result:1}", "0930"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(CTimeCard::ParseWorkingTimes(text, &start, &end));
    }
}

// For each kind and recording answer, the table gives the four pages asked in order and the one
// key shown, if any. Kinds 14 and 16 share the arrival pages and kind 15 uses the leaving pages.
TEST_F(TimeCard, EachKindAsksForItsPagesInTurnAndShowsItsAnswer)
{
    const struct
    {
        int kind;
        QByteArrayList pages;
        const char* record; // the recording page's answer
        const char* shown;  // "" shows nothing
    } cases[] = {
        {14, {kArrivalPage, kArrivalLogin, kStartTime, kTimes}, "{result:1}", ""},
        {16, {kArrivalPage, kArrivalLogin, kStartTime, kTimes}, "{result:1,0902}", "PUNCH_INCHECK"},
        {16, {kArrivalPage, kArrivalLogin, kStartTime, kTimes}, "{result:-2}", "PUNCH_INCKECKALREADY"},
        {16, {kArrivalPage, kArrivalLogin, kStartTime, kTimes}, "{result:0}", ""},
        {15, {kLeavingPage, kLeavingLogin, kEndTime, kTimes}, "{result:1}", "PUNCH_OUTCHECK"},
        {15, {kLeavingPage, kLeavingLogin, kEndTime, kTimes}, "{result:-3}", "PUNCH_INOUTEMPTY"},
        {15, {kLeavingPage, kLeavingLogin, kEndTime, kTimes}, "1}", "PUNCH_OUTPROBLEM"}, // too short
        {15, {kLeavingPage, kLeavingLogin, kEndTime, kTimes}, "", "PUNCH_OUTPROBLEM"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << row.kind << " " << row.record);
        // A new server for each row, so Requests() holds only this row's pages while m_card is
        // reused.
        TestHttpServer http;
        Answer(http, row.record, "<XML><TIME><START>0902</START><END>1805</END></TIME></XML>");
        const SShown shown = Run(Punch(row.kind, QStringLiteral("http://") + http.HostPort()));
        // On failure, prints the paths actually asked, one per line.
        EXPECT_EQ(Paths(http), row.pages) << Paths(http).join('\n').constData();
        // An empty shown text in the table means the answered signal must not fire at all.
        EXPECT_EQ(shown.answers, *row.shown ? QStringList{QString::fromLatin1(row.shown)} : QStringList());
        // The times page is read and signalled in every row, also where the recording answer shows
        // nothing, as with kind 14 or "{result:0}".
        EXPECT_EQ(shown.times, Times("09:02", "18:05"));
    }
}

// Punch values hold &, =, space, # and +. Responses are set only for their percent-encoded forms,
// for example key "k&1= " as "k%261%3D%20" and id "a+b&c=" as "a%2Bb%26c%3D", and the run must
// read its answer and times from exactly those paths.
TEST_F(TimeCard, ValuesInTheAddressesAreEncodedAndTheSecondCheckTypeAsked)
{
    TestHttpServer http;
    http.SetResponse("/cgi-bin/NEW/summary_arg.do?foo=login&move=etime&key=k%261%3D%20", Ok(""));
    http.SetResponse(kLeavingLogin, Ok(""));
    http.SetResponse("/groupware/?category=time&section=getTimeOK&check_type=2&t=2&mode=endTime",
                     Ok("{result:1}"));
    http.SetResponse("/groupware/msgtime.php?cn=%23%26%20&id=a%2Bb%26c%3D",
                     Ok("<XML><TIME><START>0800</START><END>1700</END></TIME></XML>"));
    CTimeCard::SPunch punch{QStringLiteral("http://") + http.HostPort(), 15, QStringLiteral("k&1= "),
                            QStringLiteral("#& x"), QStringLiteral("a+b&c=")};
    // Turns the recording page's t=1 into t=2, which is the only path primed for that step here.
    punch.secondCheckType = true;
    // Captures log output during the run; the key must not appear in it, neither raw nor encoded.
    LogCapture log;
    const SShown shown = Run(punch);
    EXPECT_EQ(shown.answers, QStringList{QStringLiteral("PUNCH_OUTCHECK")});
    EXPECT_EQ(shown.times, Times("08:00", "17:00"));
    // One request per step, four in all, with no retries.
    ASSERT_EQ(http.Requests().size(), 4);
    for (const QString& line : log.Lines())
        EXPECT_FALSE(line.contains(QStringLiteral("k&1")) || line.contains(QStringLiteral("k%261")))
            << line.toStdString();
}

// One page per row fails, by an error status or a body cut short. The asked count shows the run
// stops at that page, and the answer is shown only when the recording page was read before the
// failure, that is only for failures at the times page.
TEST_F(TimeCard, AFailedStepShowsNothingAfterIt)
{
    const QByteArray times = "<XML><TIME><START>0902</START><END></END></TIME></XML>";
    const struct
    {
        QByteArray failing;
        TestHttpServer::Response response;
        int asked;        // pages asked for, the failing one included
        bool answerShown; // the recording page's answer was read before
    } cases[] = {
        {kLeavingPage, {403, "forbidden"}, 1, false},
        {kLeavingLogin, {401, ""}, 2, false},
        {kEndTime, {500, "{result:1}"}, 3, false},                   // an error page is no answer
        {kEndTime, {.body = "{result:1}", .cutAfter = 4}, 3, false}, // cut off after 4 bytes
        {kTimes, {404, times}, 4, true},
        {kTimes, {.body = times, .cutAfter = 20}, 4, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.failing.constData());
        TestHttpServer http;
        Answer(http, "{result:1}", times);
        // Replaces the good answer that Answer() primed for that path.
        http.SetResponse(row.failing, row.response);
        LogCapture log;
        const SShown shown = Run(Punch(15, QStringLiteral("http://") + http.HostPort()));
        EXPECT_EQ(http.Requests().size(), row.asked);
        EXPECT_EQ(shown.answers,
                  row.answerShown ? QStringList{QStringLiteral("PUNCH_OUTCHECK")} : QStringList());
        EXPECT_TRUE(shown.times.isEmpty());
        // Every failure must leave at least one log line containing "failed", and no line may hold
        // the key K7.
        EXPECT_FALSE(log.Matching(QStringLiteral("failed")).isEmpty());
        for (const QString& line : log.Lines())
            EXPECT_FALSE(line.contains(QStringLiteral("K7"))) << line.toStdString();
    }
}

// The listener accepts but never writes, so only the card's own time limit can end the run.
TEST_F(TimeCard, AServerThatNeverAnswersEndsTheRunAtTheTimeLimit)
{
    // Takes the connection and the request, and keeps silent.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket*> peers;
    // Takes every pending connection, since one signal may stand for more than one.
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* peer = silent.nextPendingConnection())
            peers << peer;
    });
    // Must be set before Start; 150 ms keeps the wait inside WaitUntil's limit.
    m_card.SetTimeoutMs(150);
    const SShown shown = Run(Punch(16, QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())));
    // Exactly one connection: after the time limit the card does not try again.
    EXPECT_EQ(peers.size(), 1);
    EXPECT_TRUE(shown.answers.isEmpty());
    EXPECT_TRUE(shown.times.isEmpty());
}

TEST_F(TimeCard, LongAnswersAreReadToTheEndUpToTheLimit)
{
    // 40,000 bytes come in many reads and make one document; past 50,000 bytes the
    // rest is not read, which leaves this document unfinished.
    const QByteArray padded =
        "<XML><TIME><START>0715</START><END>1530</END>" + QByteArray(40000, ' ') + "</TIME></XML>";
    // Here the spaces alone reach byte 50045, so the closing tags lie past the 50,000-byte limit
    // and are never read.
    const QByteArray tooLong =
        "<XML><TIME><START>0715</START><END>1530</END>" + QByteArray(50000, ' ') + "</TIME></XML>";
    const struct
    {
        QByteArray times;
        bool read;
    } cases[] = {{padded, true}, {tooLong, false}};
    for (const auto& row : cases) {
        TestHttpServer http;
        Answer(http, "{result:1}", row.times);
        const SShown shown = Run(Punch(14, QStringLiteral("http://") + http.HostPort()));
        // An unfinished document gives no workingTimes signal at all, yet Run() still requires
        // exactly one finished.
        EXPECT_EQ(shown.times, row.read ? Times("07:15", "15:30") : QList<QStringList>());
    }
}

TEST_F(TimeCard, OnlyTimeCardKindsAndWebAddressesStart)
{
    // Spies from the start, so a finished signal queued by any refused Start would be counted
    // after DrainEvents().
    QSignalSpy finished(&m_card, &CTimeCard::finished);
    // These kinds are refused while 14, 15 and 16 start in the other tests; Start returns false at
    // once.
    for (int kind : {2, 13, 17, 18})
        EXPECT_FALSE(m_card.Start(Punch(kind, QStringLiteral("http://127.0.0.1:9")))) << kind;
    // An empty base, a file URL and a scheme with no host are all refused.
    for (const char* base : {"", "file:///tmp", "http://"})
        EXPECT_FALSE(m_card.Start(Punch(15, QString::fromLatin1(base)))) << base;
    DrainEvents();
    EXPECT_EQ(finished.count(), 0);
    EXPECT_FALSE(m_card.IsRunning());
}

TEST_F(TimeCard, ASlotMayStartTheNextRun)
{
    // The answer's message box may come up while the times are still being read; a
    // new punch from there replaces the run without the old one signalling again.
    TestHttpServer http;
    Answer(http, "{result:-2}", "<XML><TIME><START>0902</START><END>1805</END></TIME></XML>");
    int answers = 0;
    int times = 0;
    int finished = 0;
    const CTimeCard::SPunch arrival = Punch(16, QStringLiteral("http://") + http.HostPort());
    // Only the first answer starts a new run from inside the slot; the second run's answer does
    // not restart, which keeps the count at 2.
    QObject::connect(&m_card, &CTimeCard::answered, [&] {
        if (++answers == 1)
            m_card.Start(arrival);
    });
    QObject::connect(&m_card, &CTimeCard::workingTimes, [&] { ++times; });
    QObject::connect(&m_card, &CTimeCard::finished, [&] { ++finished; });
    ASSERT_TRUE(m_card.Start(arrival));
    ASSERT_TRUE(WaitUntil([&] { return finished > 0; }));
    DrainEvents();
    EXPECT_EQ(answers, 2);
    // The first run's times never arrive: it is replaced before its times page is asked, so only
    // the second run signals times and finished.
    EXPECT_EQ(times, 1);
    EXPECT_EQ(finished, 1);
    // First run: leaving page, login, recording page; the second run asks all four.
    EXPECT_EQ(http.Requests().size(), 7); // three of the first run, four of the second
}
