// Searching a local history file and reading its records: files written by the
// sqlite3 tool in each test, the search run on its worker thread as the browser runs it.
#include "HistoryFiles.h"

#include "history/CLocalHistory.h"
#include "history/CppSQLite3DB.h"
#include "support/EventWait.h"
#include "support/TestDirs.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSettings>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <sqlite3.h>

using historytest::kSchema;
using historytest::RunSqlite;

namespace {

// Everything one CLocalHistory said, in order.
struct SHeard
{
    // Every rowsFound batch with its search id, in arrival order; a restart of a search removes
    // that search's earlier batches.
    QList<QPair<int, SLocalHistoryRows>> batches;
    QList<QPair<int, int>> finished;
    QList<QPair<int, CLocalHistory::EError>> failed;
    QList<QPair<int, QString>> records;
    // Ids whose searchRestarted was heard, kept even after their batches are removed.
    QList<int> restarted;

    // The rows a search holds now: a restart takes back what came before it.
    SLocalHistoryRows RowsOf(int search) const
    {
        // The rows of one search are its batches still held, joined in arrival order.
        SLocalHistoryRows rows;
        for (const auto& [id, batch] : batches)
            if (id == search)
                rows += batch;
        return rows;
    }
    // A search has ended once it finished or failed; a cancelled or replaced search never counts
    // as ended.
    bool Ended(int search) const
    {
        return std::any_of(finished.begin(), finished.end(),
                           [search](const auto& f) { return f.first == search; }) ||
               std::any_of(failed.begin(), failed.end(),
                           [search](const auto& f) { return f.first == search; });
    }
};

// Each lambda captures heard by reference and has no context object, so it stays connected for as
// long as history exists.
void Listen(CLocalHistory& history, SHeard& heard)
{
    QObject::connect(&history, &CLocalHistory::rowsFound, [&heard](int id, const SLocalHistoryRows& rows) {
        heard.batches.append({id, rows});
    });
    QObject::connect(&history, &CLocalHistory::searchRestarted, [&heard](int id) {
        heard.restarted.append(id);
        // A restart drops every batch so far for that id, so RowsOf gives only what was delivered
        // after the last restart.
        heard.batches.removeIf([id](const auto& batch) { return batch.first == id; });
    });
    QObject::connect(&history, &CLocalHistory::searchFinished, [&heard](int id, int count) {
        heard.finished.append({id, count});
    });
    QObject::connect(&history, &CLocalHistory::searchFailed,
                     [&heard](int id, CLocalHistory::EError error, const QString&) {
                         heard.failed.append({id, error});
                     });
    QObject::connect(&history, &CLocalHistory::recordRead, [&heard](int id, const QString& html) {
        heard.records.append({id, html});
    });
}

// The shown times of the rows in order, so one comparison checks both which rows came and their
// order.
QStringList Times(const SLocalHistoryRows& rows)
{
    QStringList times;
    for (const SLocalHistoryRow& row : rows)
        times << row.time;
    return times;
}

QDate Day(int y, int m, int d)
{
    return QDate(y, m, d);
}

class LocalHistory : public ::testing::Test
{
protected:
    void SetUp() override { Listen(history, heard); }

    // Writes a new file with the sqlite3 tool, schema first and then the rows. Every call uses the
    // same file name, and a second CREATE TABLE on an existing file stops the tool, so a test that
    // makes several files removes each one before the next.
    QString MakeFile(const QByteArray& rows, const QByteArray& schema = kSchema)
    {
        const QString path = dir.Path(QStringLiteral("arvid@orbelin.test.dat"));
        const QString error = RunSqlite(path, schema + rows);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return path;
    }

    // Runs a search to its end and returns its rows.
    SLocalHistoryRows SearchAll(const QString& path, QDate from, QDate to, const QString& keyword)
    {
        // Waits for this search's id to finish or fail. Any failure heard, even of an earlier
        // search, fails the expectation, so tests clear heard after an expected failure.
        const int id = history.Search(path, from, to, keyword);
        EXPECT_TRUE(WaitUntil([&] { return heard.Ended(id); }));
        EXPECT_TRUE(heard.failed.isEmpty());
        return heard.RowsOf(id);
    }

    // The mark defaults to "U", the one each search row from these files carries; an empty result
    // means the record was not found or could not be read.
    QString Record(const QString& path, const QString& shownTime, const QString& mark = QStringLiteral("U"))
    {
        const int id = history.ReadRecord(path, shownTime, mark);
        QString html;
        // Waits for the recordRead carrying this request's id and takes its html, passing over
        // answers to other requests.
        EXPECT_TRUE(WaitUntil([&] {
            for (const auto& [rid, text] : heard.records)
                if (rid == id) {
                    html = text;
                    return true;
                }
            return false;
        }));
        return html;
    }

    TestDir dir;
    // What a test holds the worker with: it outlives the history object, whose end waits
    // for a worker that may still be on its way to it.
    QSemaphore go;
    CLocalHistory history;
    SHeard heard;
};

TEST_F(LocalHistory, AReplacedRecordIsListedOnceWithItsReplacementAndShowsIt)
{
    // The replacement table t_mess_saveb holds a record with the same time as one in t_mess_saveu,
    // and one time found only there.
    const QString path = MakeFile(
        "INSERT INTO t_mess_saveu VALUES('20240312101500','R1','Arvid|Brana|',2,'Arvid::' || char(10) || "
        "'first draft');\n"
        "INSERT INTO t_mess_saveu VALUES('20240312111500','R1','Arvid|Brana|',2,'kept as it was');\n"
        "INSERT INTO t_mess_saveb VALUES('20240312101500','R1','Arvid|Brana|',2,'Arvid::' || char(10) || "
        "'edited');\n"
        "INSERT INTO t_mess_saveb VALUES('20240312121500','R1','Arvid|Brana|',2,'only replaced');\n");

    const SLocalHistoryRows rows = SearchAll(path, Day(2024, 3, 12), Day(2024, 3, 12), QString());
    // Each time is listed once across both tables, newest first. 12:15 comes only from the
    // replacements, 11:15 only from the Unicode table, and 10:15 from both.
    ASSERT_EQ(Times(rows),
              (QStringList{QStringLiteral("2024-03-12 12:15:00"), QStringLiteral("2024-03-12 11:15:00"),
                           QStringLiteral("2024-03-12 10:15:00")}));
    // Where a replacement exists, its text gives the preview, and the writer's header line is not
    // part of it.
    EXPECT_EQ(rows[2].preview, QStringLiteral("edited"));
    EXPECT_EQ(rows[0].preview, QStringLiteral("only replaced"));
    // Rows found only among the replacements still carry the Unicode mark "U".
    for (const SLocalHistoryRow& row : rows)
        EXPECT_EQ(row.mark, QStringLiteral("U"));

    // The text shown is the replacement's, also when the Unicode table has no such row.
    EXPECT_EQ(Record(path, QStringLiteral("2024-03-12 10:15:00")),
              QStringLiteral("<P><font style='FONT-SIZE: 12px;' >Arvid::<br>edited </font></P>"));
    // A time found only in the replacement table still reads.
    EXPECT_EQ(Record(path, QStringLiteral("2024-03-12 12:15:00")),
              QStringLiteral("<P><font style='FONT-SIZE: 12px;' >only&nbsp;replaced </font></P>"));
    EXPECT_EQ(Record(path, QStringLiteral("2024-03-12 11:15:00")),
              QStringLiteral("<P><font style='FONT-SIZE: 12px;' >kept&nbsp;as&nbsp;it&nbsp;was </font></P>"));
    // Not there at all, and the ANSI table's mark, which no search hands out: empty.
    EXPECT_EQ(Record(path, QStringLiteral("2024-03-12 09:00:00")), QString());
    EXPECT_EQ(Record(path, QStringLiteral("2024-03-12 11:15:00"), QStringLiteral("A")), QString());
}

TEST_F(LocalHistory, TheRangeRunsFromTheFirstSecondOfTheFirstDayToTheLastSecondOfTheLast)
{
    const QString path =
        MakeFile("INSERT INTO t_mess_saveu VALUES('20240309235959','R','A|B',2,'before');\n"
                 "INSERT INTO t_mess_saveu VALUES('20240310000000','R','A|B',2,'first second');\n"
                 "INSERT INTO t_mess_saveu VALUES('20240312120000','R','A|B',2,'middle');\n"
                 "INSERT INTO t_mess_saveu VALUES('20240315235959','R','A|B',2,'last second');\n"
                 "INSERT INTO t_mess_saveu VALUES('20240316000000','R','A|B',2,'after');\n");
    // The bounds are 10 March 00:00:00 and 15 March 23:59:59, both kept; 9 March 23:59:59 and 16
    // March 00:00:00 fall outside.
    const SLocalHistoryRows rows = SearchAll(path, Day(2024, 3, 10), Day(2024, 3, 15), QString());
    EXPECT_EQ(Times(rows),
              (QStringList{QStringLiteral("2024-03-15 23:59:59"), QStringLiteral("2024-03-12 12:00:00"),
                           QStringLiteral("2024-03-10 00:00:00")}));
}

TEST_F(LocalHistory, RowsCarryNamesPreviewAndTime)
{
    const QString path = MakeFile(
        "INSERT INTO t_mess_saveu VALUES('20240312080000','R','Arvid|Brana|Corin',3,'Arvid::' || char(13) || "
        "char(10) || 'Good morning' || char(13) || char(10) || 'all');\n"
        "INSERT INTO t_mess_saveu VALUES('20240312080100','R','Arvid|',1,'no header line' || char(10) || "
        "'second');\n"
        "INSERT INTO t_mess_saveu VALUES('20240312080200','R','Dalia|Edmar|',2,'Dalia::');\n"
        "INSERT INTO t_mess_saveu VALUES('20240312080300','R','Fiora',1,'Grüße aus Köln');\n");
    // The names are USERNAME's '|' pieces joined with ','. The preview is the first line after a
    // "name::" header, or the first line when there is none, with CR LF handled like LF. A header
    // alone leaves the preview empty, and non-ASCII text passes through unchanged.
    const SLocalHistoryRows rows = SearchAll(path, Day(2024, 3, 12), Day(2024, 3, 12), QString());
    const SLocalHistoryRows expected = {
        {QStringLiteral("Fiora"), QStringLiteral("Grüße aus Köln"), QStringLiteral("2024-03-12 08:03:00"),
         QStringLiteral("U")},
        {QStringLiteral("Dalia,Edmar,"), QString(), QStringLiteral("2024-03-12 08:02:00"),
         QStringLiteral("U")},
        {QStringLiteral("Arvid"), QStringLiteral("no header line"), QStringLiteral("2024-03-12 08:01:00"),
         QStringLiteral("U")},
        {QStringLiteral("Arvid,Brana,Corin"), QStringLiteral("Good morning"),
         QStringLiteral("2024-03-12 08:00:00"), QStringLiteral("U")},
    };
    // A trailing '|' shows as a trailing comma in the two-person row but not in the one-person
    // row.
    EXPECT_EQ(rows, expected);
}

TEST_F(LocalHistory, TheKeywordIsASubstringOfNamesTimeOrTextWithAsciiLettersInAnyCase)
{
    const QString path =
        MakeFile("INSERT INTO t_mess_saveu VALUES('20240301100000','R','A|B',2,'100% sure');\n"
                 "INSERT INTO t_mess_saveu VALUES('20240301100100','R','A|B',2,'1000 sure');\n"
                 "INSERT INTO t_mess_saveu VALUES('20240301100200','R','A|B',2,'file a_b.txt');\n"
                 "INSERT INTO t_mess_saveu VALUES('20240301100300','R','A|B',2,'file axb.txt');\n"
                 "INSERT INTO t_mess_saveu VALUES('20240301100400','R','A|B',2,'it''s done');\n"
                 "INSERT INTO t_mess_saveu VALUES('20240301100500','R','A|B',2,'HELLO there');\n"
                 "INSERT INTO t_mess_saveu VALUES('20240301100600','R','A|B',2,'ÄRGER');\n"
                 "INSERT INTO t_mess_saveu VALUES('20240301100700','R','Petra|B',2,'x');\n"
                 "INSERT INTO t_mess_saveu VALUES('20240302235900','R','A|B',2,'y');\n"
                 "INSERT INTO t_mess_saveu VALUES('20240303100000','R','A|B',2,'C:\\tmp');\n");
    const struct
    {
        const char* keyword;
        QStringList times;
    } cases[] = {
        {"100%", {QStringLiteral("2024-03-01 10:00:00")}},
        {"a_b", {QStringLiteral("2024-03-01 10:02:00")}},
        {"it's", {QStringLiteral("2024-03-01 10:04:00")}},
        {"hello", {QStringLiteral("2024-03-01 10:05:00")}},
        {"ärger", {}}, // only ASCII letters compare without case
        {"ÄRGER", {QStringLiteral("2024-03-01 10:06:00")}},
        {"PETRA", {QStringLiteral("2024-03-01 10:07:00")}},
        {"0302", {QStringLiteral("2024-03-02 23:59:00")}},
        {":\\t", {QStringLiteral("2024-03-03 10:00:00")}},
        {"%", {QStringLiteral("2024-03-01 10:00:00")}},
        {"_", {QStringLiteral("2024-03-01 10:02:00")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword);
        // Each keyword matches as a literal substring of the names, the stored time or the text.
        // "%" and "_" match only themselves, so "100%" misses "1000 sure" and "a_b" misses "axb".
        // A quote and a backslash need nothing special, and "0302" matches through the time column
        // alone.
        EXPECT_EQ(Times(SearchAll(path, Day(2024, 3, 1), Day(2024, 3, 3), QString::fromUtf8(c.keyword))),
                  c.times);
    }
    // An empty keyword lists everything in the range.
    EXPECT_EQ(SearchAll(path, Day(2024, 3, 1), Day(2024, 3, 3), QString()).size(), 10);
}

TEST_F(LocalHistory, AFileWithoutReplacementsIsSearchedAlone)
{
    // This schema has only the Unicode table, so searching and reading must work without the
    // replacement table.
    const QString path = MakeFile(
        "INSERT INTO t_mess_saveu VALUES('20240312101500','R1','A|B',2,'hello');\n",
        "CREATE TABLE t_mess_saveu(TIME TEXT, ROOMKEY TEXT, USERNAME TEXT, USERCOUNT INTEGER, TXT TEXT);\n");
    EXPECT_EQ(Times(SearchAll(path, Day(2024, 3, 12), Day(2024, 3, 12), QStringLiteral("hell"))),
              QStringList{QStringLiteral("2024-03-12 10:15:00")});
    EXPECT_EQ(Record(path, QStringLiteral("2024-03-12 10:15:00")),
              QStringLiteral("<P><font style='FONT-SIZE: 12px;' >hello </font></P>"));
}

TEST_F(LocalHistory, FilesThatCannotBeSearchedSayWhy)
{
    // Two hundred lines of text make a file that is not a database; the second file is a database
    // that lacks the history tables.
    const QString notDb = dir.Write(QStringLiteral("notes.dat"),
                                    QByteArray("This is a text file, not a database.\n").repeated(200));
    const QString emptyDb = dir.Path(QStringLiteral("empty.dat"));
    ASSERT_EQ(RunSqlite(emptyDb, "CREATE TABLE other(x);\n"), QString());
    const struct
    {
        QString path;
        CLocalHistory::EError error;
    } cases[] = {
        {dir.Path(QStringLiteral("missing.dat")), CLocalHistory::EError::Missing},
        {notDb, CLocalHistory::EError::NotADatabase},
        {emptyDb, CLocalHistory::EError::NotAHistoryFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // heard is cleared for each case, so the single failure checked is this case's.
        heard = {};
        const int id = history.Search(c.path, Day(2024, 1, 1), Day(2024, 12, 31), QString());
        ASSERT_TRUE(WaitUntil([&] { return heard.Ended(id); }));
        EXPECT_TRUE(heard.batches.isEmpty());
        EXPECT_TRUE(heard.finished.isEmpty());
        ASSERT_EQ(heard.failed.size(), 1);
        // Each file ends in one failure with its own reason and no rows or finished signal.
        EXPECT_EQ(heard.failed[0].second, c.error);
        // Nothing to show for a record either.
        EXPECT_EQ(Record(c.path, QStringLiteral("2024-03-12 10:15:00")), QString());
    }
}

// Holds an exclusive lock on a file, as a program writing it does.
class ExclusiveLock
{
public:
    // Opens the file through the sqlite3 API and starts an exclusive transaction. This holds
    // SQLite's exclusive lock until the destructor rolls it back, so other connections find the
    // file busy meanwhile.
    explicit ExclusiveLock(const QString& path)
    {
        if (sqlite3_open(path.toUtf8().constData(), &m_db) == SQLITE_OK)
            m_bHeld = sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // Rolls back and closes in every case, so the lock ends with the object's scope.
    ~ExclusiveLock()
    {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
    }
    bool Held() const { return m_bHeld; }

private:
    sqlite3* m_db = nullptr;
    bool m_bHeld = false;
};

TEST_F(LocalHistory, ALockedFileFailsAfterTheBusyTimeoutAndACancelDoesNotWaitForIt)
{
    const QString path =
        MakeFile("INSERT INTO t_mess_saveu VALUES('20240312101500','R1','A|B',2,'hello');\n");
    {
        ExclusiveLock lock(path);
        ASSERT_TRUE(lock.Held());
        SLocalHistoryTimings timings;
        // A 200 ms busy timeout makes the search give up quickly with the Locked reason.
        timings.busyTimeoutMs = 200;
        history.SetTimings(timings);
        const int id = history.Search(path, Day(2024, 3, 12), Day(2024, 3, 12), QString());
        ASSERT_TRUE(WaitUntil([&] { return heard.Ended(id); }));
        ASSERT_EQ(heard.failed.size(), 1);
        EXPECT_EQ(heard.failed[0].second, CLocalHistory::EError::Locked);
        EXPECT_TRUE(heard.batches.isEmpty());

        // With the real minute of patience, a cancelled search lets go at once.
        QElapsedTimer clock;
        // This second history object keeps the default timings. Cancel must clear IsSearching at
        // once, and its destructor must not sit out the busy wait, so the whole block stays under
        // 10 seconds.
        clock.start();
        {
            CLocalHistory waiting;
            SHeard waitingHeard;
            Listen(waiting, waitingHeard);
            waiting.Search(path, Day(2024, 3, 12), Day(2024, 3, 12), QString());
            EXPECT_TRUE(waiting.IsSearching());
            waiting.Cancel();
            EXPECT_FALSE(waiting.IsSearching());
            // (The destructor waits for the worker.)
        }
        EXPECT_LT(clock.elapsed(), 10000);
    }
    // The lock gone, the same file reads.
    heard = {};
    // Empty timings bring back the defaults; heard was cleared, so SearchAll's no-failure check
    // holds.
    history.SetTimings({});
    EXPECT_EQ(SearchAll(path, Day(2024, 3, 12), Day(2024, 3, 12), QString()).size(), 1);
}

// A file of `count` records, one a minute from 1 March 2024 00:01 on.
QByteArray ManyRecords(int count)
{
    // A recursive CTE inserts rows i = 1 to count, each i minutes after midnight of 1 March 2024
    // with text "message i". For example, 1000 rows run to 16:40 that day, all inside March.
    return QByteArray("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ") +
           QByteArray::number(count) +
           ") INSERT INTO t_mess_saveu SELECT strftime('%Y%m%d%H%M%S', '2024-03-01', '+' || i || ' "
           "minutes'), "
           "'R', 'A|B', 2, 'message ' || i FROM n;\n";
}

TEST_F(LocalHistory, RowsArriveInBatchesWhileTheSearchGoesOn)
{
    const QString path = MakeFile(ManyRecords(1000));
    // The worker waits after its first batch until the test has looked (and is let go
    // whatever happens to the test, so that a failure never leaves it waiting).
    const auto letGo = qScopeGuard([this] { go.release(100); });
    SLocalHistoryTimings timings;
    // The first batch holds 7 rows and each later one 100.
    timings.firstBatchRows = 7;
    timings.batchRows = 100;
    timings.batchIntervalMs = 60000;
    // After batch 0 the worker blocks on go, so the test sees the first batch while the search is
    // still running.
    timings.afterBatch = [this](int batch) {
        if (batch == 0)
            go.acquire();
    };
    history.SetTimings(timings);
    const int id = history.Search(path, Day(2024, 3, 1), Day(2024, 3, 31), QString());

    ASSERT_TRUE(WaitUntil([&] { return !heard.batches.isEmpty(); }));
    EXPECT_EQ(heard.batches[0].second.size(), 7);
    // The first batch already starts from the newest record, "message 1000".
    EXPECT_EQ(heard.batches[0].second.front().preview, QStringLiteral("message 1000"));
    EXPECT_TRUE(history.IsSearching());
    EXPECT_FALSE(heard.Ended(id));
    go.release();

    ASSERT_TRUE(WaitUntil([&] { return heard.Ended(id); }));
    const SLocalHistoryRows rows = heard.RowsOf(id);
    ASSERT_EQ(rows.size(), 1000);
    EXPECT_EQ(heard.finished, (QList<QPair<int, int>>{{id, 1000}}));
    // 7, then 100 at a time, newest first throughout.
    EXPECT_EQ(heard.batches.size(), 11);
    EXPECT_EQ(heard.batches[1].second.size(), 100);
    EXPECT_EQ(rows.back().preview, QStringLiteral("message 1"));
    // Times compare as strings because the shown form is fixed-width and runs from year to second.
    for (qsizetype i = 1; i < rows.size(); ++i)
        ASSERT_GT(rows[i - 1].time, rows[i].time);
    EXPECT_FALSE(history.IsSearching());
}

// Records written out of time order (copied in from another computer, a clock put
// back): the search walks the file in written order for speed, so it must notice and
// still list every record of the range, newest first.
TEST_F(LocalHistory, RecordsOutOfTimeOrderAreStillListedNewestFirst)
{
    const auto row = [](const char* time, const char* text) {
        // One insert into the Unicode table with the given time and text.
        return QByteArray("INSERT INTO t_mess_saveu VALUES('") + time + "','R','A|B',2,'" + text + "');\n";
    };
    struct SCase
    {
        const char* name;
        QByteArray rows;
        QStringList expected; // previews, newest first
        bool takenBack;       // rows were delivered before the disorder showed
    };
    // The range is 1 to 5 March, so rows such as "later" stay out. Deleted rows leave gaps in the
    // row numbers without being disorder, and with indexes on TIME the rows come in time order, so
    // nothing is taken back.
    const SCase cases[] = {
        {"in order, with gaps in the row numbers",
         row("20240301090000", "a") + row("20240302090000", "gone") + row("20240303090000", "b") +
             row("20240304090000", "gone") + row("20240305090000", "c") + row("20240306090000", "later") +
             "DELETE FROM t_mess_saveu WHERE TXT = 'gone';\n",
         {QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")},
         false},
        {"an old record written last",
         row("20240301090000", "a") + row("20240303090000", "c") + row("20240310090000", "later") +
             row("20240302090000", "b, written last"),
         {QStringLiteral("c"), QStringLiteral("b, written last"), QStringLiteral("a")},
         true},
        {"two records swapped inside the range",
         row("20240301090000", "a") + row("20240304090000", "d") + row("20240302090000", "b") +
             row("20240305090000", "e"),
         {QStringLiteral("e"), QStringLiteral("d"), QStringLiteral("b"), QStringLiteral("a")},
         true},
        {"a replacement between swapped records",
         row("20240305090000", "e") + row("20240302090000", "b") + row("20240304090000", "d") +
             "INSERT INTO t_mess_saveb VALUES('20240303090000','R','A|B',2,'c, replaced');\n"
             "INSERT INTO t_mess_saveb VALUES('20240304090000','R','A|B',2,'d, replaced');\n",
         {QStringLiteral("e"), QStringLiteral("d, replaced"), QStringLiteral("c, replaced"),
          QStringLiteral("b")},
         true},
        {"swapped, with indexes on TIME (read through them, nothing taken back)",
         row("20240301090000", "a") + row("20240304090000", "d") + row("20240302090000", "b") +
             "CREATE INDEX u_time ON t_mess_saveu(TIME);\nCREATE INDEX b_time ON t_mess_saveb(TIME);\n",
         {QStringLiteral("d"), QStringLiteral("b"), QStringLiteral("a")},
         false},
    };
    SLocalHistoryTimings timings;
    // Batches of one row mean that any disorder found after the first row was delivered must show
    // as a restart.
    timings.firstBatchRows = 1;
    timings.batchRows = 1;
    history.SetTimings(timings);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        heard = {};
        const QString path = MakeFile(c.rows);
        const SLocalHistoryRows rows = SearchAll(path, Day(2024, 3, 1), Day(2024, 3, 5), QString());
        QStringList previews;
        for (const SLocalHistoryRow& found : rows)
            previews << found.preview;
        EXPECT_EQ(previews, c.expected);
        // The finished count is the final number of rows, not counting rows taken back by a
        // restart.
        EXPECT_EQ(heard.finished.value(0).second, int(c.expected.size()));
        EXPECT_EQ(!heard.restarted.isEmpty(), c.takenBack);
        // MakeFile reuses one name, so the file is removed before the next case.
        QFile::remove(path);
    }
}

TEST_F(LocalHistory, ACancelledOrReplacedSearchDeliversNothingMore)
{
    const QString path = MakeFile(ManyRecords(500));
    // Whatever happens to the test, no worker is left waiting at its end.
    const auto letGo = qScopeGuard([this] { go.release(100); });
    SLocalHistoryTimings timings;
    timings.firstBatchRows = 5;
    timings.batchRows = 5;
    timings.afterBatch = [this](int batch) {
        // Only a search started with these timings pauses after its first batch of 5 rows.
        if (batch == 0)
            go.acquire();
    };
    history.SetTimings(timings);

    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "cancelled");
        heard = {};
        const int first = history.Search(path, Day(2024, 3, 1), Day(2024, 3, 31), QString());
        ASSERT_TRUE(WaitUntil([&] { return !heard.batches.isEmpty(); }));
        int second = 0;
        if (replaced) {
            // The replacing search runs without the pause. The test expects it to keep the timings
            // in force when it started, since the pausing timings are set back right after.
            SLocalHistoryTimings plain = timings;
            plain.afterBatch = nullptr;
            history.SetTimings(plain);
            // One day with keyword "message 1" still matches "message 1", "message 10" to "message
            // 19" and "message 100" to "message 199", so the replacement has rows.
            second = history.Search(path, Day(2024, 3, 1), Day(2024, 3, 1), QStringLiteral("message 1"));
            history.SetTimings(timings);
        } else {
            history.Cancel();
            EXPECT_FALSE(history.IsSearching());
        }
        // Only now may the first worker go on; nothing it finds later may be delivered.
        go.release();
        if (!replaced) {
            // The next search runs as usual.
            history.SetTimings({});
            // "message 4" matches 4, 40 to 49 and 400 to 499, all on 1 March.
            second = history.Search(path, Day(2024, 3, 1), Day(2024, 3, 1), QStringLiteral("message 4"));
            history.SetTimings(timings);
        }
        ASSERT_TRUE(WaitUntil([&] { return heard.Ended(second); }));
        DrainEvents();
        // The first search keeps only the 5 rows of its first batch and never finishes or fails.
        EXPECT_EQ(heard.RowsOf(first).size(), 5);
        EXPECT_FALSE(heard.Ended(first));
        EXPECT_FALSE(heard.RowsOf(second).isEmpty());
    }
}

TEST_F(LocalHistory, RowsFoundBeforeADamagedPageStayWhenTheSearchFails)
{
    // With an index on TIME the newest records come first, straight from the index; the
    // oldest records sit in the first pages of the table, which are then damaged.
    const QString path = MakeFile(ManyRecords(2000) + "CREATE INDEX u_time ON t_mess_saveu(TIME);\n"
                                                      "CREATE INDEX b_time ON t_mess_saveb(TIME);\n");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Overwrites the seventh page of SQLite's default 4096-byte page size, from byte 24576,
        // with 0xff; the first page, with the file header, stays intact.
        ASSERT_TRUE(file.seek(6 * 4096));
        ASSERT_EQ(file.write(QByteArray(4096, '\xff')), 4096);
    }
    SLocalHistoryTimings timings;
    // Batches of 10 rows, so rows found before the failure reach the test.
    timings.firstBatchRows = 10;
    timings.batchRows = 10;
    history.SetTimings(timings);
    const int id = history.Search(path, Day(2024, 3, 1), Day(2024, 3, 31), QString());
    ASSERT_TRUE(WaitUntil([&] { return heard.Ended(id); }));
    ASSERT_EQ(heard.failed.size(), 1);
    // The reason is Failed, not NotADatabase, because the file opens and the damage is met only
    // while reading.
    EXPECT_EQ(heard.failed[0].second, CLocalHistory::EError::Failed);
    const SLocalHistoryRows rows = heard.RowsOf(id);
    // Some rows came before the failure but not all 2000, and the first one is the newest.
    EXPECT_GT(rows.size(), 1000);
    EXPECT_LT(rows.size(), 2000);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.front().preview, QStringLiteral("message 2000"));
}

TEST(LocalHistoryDb, FilesAreOnlyReadAndValuesOnlyBound)
{
    TestDir dir;
    const QString missing = dir.Path(QStringLiteral("missing.dat"));
    {
        CppSQLite3DB db;
        try {
            db.Open(missing.toUtf8());
            ADD_FAILURE() << "a missing file opened";
        } catch (const CppSQLite3Exception& e) {
            // A missing file throws SQLITE_CANTOPEN, and the check after the block shows that Open
            // created no file.
            EXPECT_EQ(e.ErrorCode(), SQLITE_CANTOPEN);
        }
    }
    EXPECT_FALSE(QFile::exists(missing));

    const QString path = dir.Path(QStringLiteral("history.dat"));
    ASSERT_EQ(
        RunSqlite(path, QByteArray(kSchema) +
                            "INSERT INTO t_mess_saveu VALUES('20240312101500','R1','A|B',2,'hello');\n"),
        QString());
    const QByteArray before = TestDir::Read(path);
    CppSQLite3DB db;
    db.Open(path.toUtf8());
    // Every change, whether insert, create, delete or update, throws SQLITE_READONLY, so the
    // connection only reads.
    for (const char* sql : {"INSERT INTO t_mess_saveu VALUES('1','R','A',1,'x')", "CREATE TABLE other(x)",
                            "DELETE FROM t_mess_saveu", "UPDATE t_mess_saveu SET TXT = 'changed'"}) {
        SCOPED_TRACE(sql);
        try {
            db.ExecQuery(sql);
            ADD_FAILURE() << "a change went through";
        } catch (const CppSQLite3Exception& e) {
            EXPECT_EQ(e.ErrorCode(), SQLITE_READONLY);
        }
    }
    // A value is a value, whatever it holds.
    CppSQLite3Query q = db.ExecQuery("SELECT * FROM t_mess_saveu WHERE TIME = ?1", {"x' OR '1'='1"});
    // The bound text is compared as one value, so the quotes inside it match nothing.
    EXPECT_TRUE(q.Eof());
    q = db.ExecQuery("SELECT * FROM t_mess_saveu WHERE TIME = ?1", {"20240312101500"});
    ASSERT_FALSE(q.Eof());
    // Field 4 is TXT, the fifth column.
    EXPECT_EQ(q.FieldText(4), QByteArrayView("hello"));
    EXPECT_EQ(q.NumFields(), 5);
    q.Finalize();
    db.Close();
    // The file's bytes are unchanged after the open, the refused writes and the queries.
    EXPECT_EQ(TestDir::Read(path), before);
}

TEST(LocalHistoryText, RecordTextIsEscapedBeforeSpacesAndLineBreaksBecomeMarkup)
{
    const struct
    {
        const char* text;
        const char* html;
    } cases[] = {
        {"<b>bold</b> & \"quoted\" 'single'",
         "<P><font style='FONT-SIZE: 12px;' "
         ">&lt;b&gt;bold&lt;/b&gt;&nbsp;&amp;&nbsp;&quot;quoted&quot;&nbsp;&#39;single&#39; "
         "</font></P>"},
        {"one\r\ntwo\nthree", "<P><font style='FONT-SIZE: 12px;' >one<br>two<br>three </font></P>"},
        {"&nbsp;", "<P><font style='FONT-SIZE: 12px;' >&amp;nbsp; </font></P>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Text is escaped first, and only then do spaces become &nbsp; and CR LF or LF become
        // <br>. So the input "&nbsp;" shows as text, as "&amp;nbsp;".
        EXPECT_EQ(CLocalHistory::RecordHtml(QString::fromUtf8(c.text)), QString::fromUtf8(c.html));
    }
    // Shown, the tag is text.
    QTextDocument shown;
    shown.setHtml(CLocalHistory::RecordHtml(QStringLiteral("<b>bold</b> <img src='x'>\nnext")));
    // Rendered, the plain text starts with the original characters: the tags as text and the
    // newline as a line break.
    EXPECT_TRUE(shown.toPlainText().startsWith(QStringLiteral("<b>bold</b> <img src='x'>\nnext")))
        << shown.toPlainText().toStdString();
}

TEST(LocalHistoryText, TheShownTimeTurnsBackIntoTheRecordTime)
{
    // The shown "yyyy-MM-dd HH:mm:ss" time loses its separators to become the stored 14-digit
    // form.
    EXPECT_EQ(CLocalHistory::RecordTime(QStringLiteral("2024-03-15 23:59:59")),
              QStringLiteral("20240315235959"));
    EXPECT_EQ(CLocalHistory::FromBound(QDate(2024, 3, 5)), QByteArray("20240305000000"));
    // The upper bound is the day followed by "240000". This sorts after every time of that day,
    // such as "235959", and before the next day's "000000", so a string comparison against it
    // takes in all of 15 March and nothing of 16 March.
    EXPECT_EQ(CLocalHistory::ToBound(QDate(2024, 3, 15)), QByteArray("20240315240000"));
    // LikePattern wraps the keyword in % and puts a backslash before each %, _ and backslash, so
    // "50%_a\b" becomes "%50\%\_a\\b%".
    EXPECT_EQ(CLocalHistory::LikePattern(QStringLiteral("50%_a\\b")), QByteArray("%50\\%\\_a\\\\b%"));
}

TEST(LocalHistoryFile, TheDefaultFileIsNamedByIdAndDomainInsideTheMessengerFolder)
{
    const QString docs = QStringLiteral("/home/arvid/Documents");
    const struct
    {
        const char* id;
        const char* domain;
        const char* file;
    } cases[] = {
        {"arvid", "orbelin.test", "/home/arvid/Documents/Messenger/arvid@orbelin.test.dat"},
        {"a.b-c", "chat.orbelin.test", "/home/arvid/Documents/Messenger/a.b-c@chat.orbelin.test.dat"},
        {"../arvid", "orbelin.test", ""},
        {"arvid", "..", ""},
        {"ar..vid", "orbelin.test", ""},
        {"x/../../y", "orbelin.test", ""},
        {"arvid", "orbelin.test/x", ""},
        {"arvid\\x", "orbelin.test", ""},
        {"", "orbelin.test", ""},
        {"arvid", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.domain);
        EXPECT_EQ(CLocalHistory::DefaultFile(docs, QString::fromUtf8(c.id), QString::fromUtf8(c.domain)),
                  QString::fromUtf8(c.file));
    }
}

TEST(LocalHistoryFile, LocalHistoryIsOfferedForAnExistingDefaultFileOrAChatFileSetting)
{
    TestDir dir;
    const QString existing = dir.Write(QStringLiteral("arvid@orbelin.test.dat"), "x");
    const QString absent = dir.Path(QStringLiteral("brana@orbelin.test.dat"));
    // An existing default file is enough to offer local history; an absent path, an empty path or
    // a folder is not.
    EXPECT_TRUE(CLocalHistory::HasLocalHistory(existing, QString()));
    EXPECT_FALSE(CLocalHistory::HasLocalHistory(absent, QString()));
    EXPECT_FALSE(CLocalHistory::HasLocalHistory(QString(), QString()));
    EXPECT_FALSE(CLocalHistory::HasLocalHistory(dir.Path(), QString())); // a folder is no file
    // A non-empty chat file setting offers local history even when the default file is absent.
    EXPECT_TRUE(CLocalHistory::HasLocalHistory(absent, QStringLiteral("/srv/history/arvid.dat")));

    QSettings registry(dir.Path(QStringLiteral("registry.ini")), QSettings::IniFormat);
    // Without a "chatfile" value the setting is empty.
    EXPECT_EQ(CLocalHistory::ChatFileSetting(registry), QString());
    registry.setValue(QStringLiteral("chatfile"), QStringLiteral("/srv/history/arvid.dat"));
    EXPECT_EQ(CLocalHistory::ChatFileSetting(registry), QStringLiteral("/srv/history/arvid.dat"));
    registry.setValue(QStringLiteral("chatfile"), QString(511, u'a'));
    // A value of 511 characters is kept; at 512 it is refused and the setting comes back empty.
    EXPECT_EQ(CLocalHistory::ChatFileSetting(registry).size(), 511);
    registry.setValue(QStringLiteral("chatfile"), QString(512, u'a'));
    EXPECT_EQ(CLocalHistory::ChatFileSetting(registry), QString());
}

} // namespace
