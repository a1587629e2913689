// Local history search on a file of 1,000,000 chat records: the program's own search
// (worker thread, rows handed to the event loop in batches, list rows made) against
// the sqlite3 command-line tool running the same search as one sorted statement with the
// same bound values on the same file, in the same run, printing every row it finds.
//
// The file is made once by the sqlite3 tool (records one every 31 seconds through
// 2024, one in a hundred replaced in t_mess_saveb, about one in a hundred holding the
// keyword) and kept for later runs; its tables have no index, as a file written by
// another program may have none (the program then walks the table backwards in written
// order). A copy with an index on TIME shows the other case: the rows come through it.
//
// Reported: wall time of each side (manual time), the ratio of the pair measured back
// to back in every iteration (taking turns at going first), and the time from starting
// the search to its first batch of rows.
//
// Usage: bench_history [--file=PATH] [--records=N] [benchmark flags]
#include "history/CLocalHistory.h"
#include "history/CppSQLite3DB.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

QString g_strFile = QStringLiteral("/tmp/orb_bench_history.dat");
int g_nRecords = 1000000;

// What a search asks for, as the browser would: the whole year, and a keyword.
struct SCase
{
    const char* name;
    QDate from;
    QDate to;
    const char* keyword;
    bool indexed; // the copy of the file with an index on TIME
};
const SCase kCases[] = {
    {"keyword_year", QDate(2024, 1, 1), QDate(2024, 12, 31), "invoice", false},
    {"all_of_a_week", QDate(2024, 6, 3), QDate(2024, 6, 9), "", false},
    {"keyword_year_indexed", QDate(2024, 1, 1), QDate(2024, 12, 31), "invoice", true},
    {"all_of_a_week_indexed", QDate(2024, 6, 3), QDate(2024, 6, 9), "", true},
};
constexpr int kLastCase = int(std::size(kCases)) - 1;

// The file a case searches.
QString FileOf(const SCase& c)
{
    return c.indexed ? g_strFile + QStringLiteral(".indexed") : g_strFile;
}

QByteArray GeneratorSql(int records)
{
    return QByteArray("PRAGMA journal_mode=DELETE;\n"
                      "CREATE TABLE t_mess_saveu(TIME TEXT, ROOMKEY TEXT, USERNAME TEXT, USERCOUNT INTEGER, "
                      "TXT TEXT);\n"
                      "CREATE TABLE t_mess_saveb(TIME TEXT, ROOMKEY TEXT, USERNAME TEXT, USERCOUNT INTEGER, "
                      "TXT TEXT);\n"
                      "CREATE TABLE T_MESS_SAVE(TIME TEXT, ROOMKEY TEXT, USERNAME TEXT, USERCOUNT INTEGER, "
                      "TXT TEXT);\n"
                      "BEGIN;\n"
                      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ") +
           QByteArray::number(records - 1) +
           ")\n"
           "INSERT INTO t_mess_saveu SELECT\n"
           "  strftime('%Y%m%d%H%M%S', 1704067200 + i * 31, 'unixepoch'),\n"
           "  'R' || (i % 500),\n"
           "  CASE i % 3 WHEN 0 THEN 'Arvid Kesselring|Brana Volkova|' WHEN 1 THEN "
           "'Arvid Kesselring|Brana Volkova|Corin Meadowes|' ELSE 'Dalia Ferreira|' END,\n"
           "  CASE i % 3 WHEN 0 THEN 2 WHEN 1 THEN 3 ELSE 1 END,\n"
           "  CASE i % 3 WHEN 0 THEN 'Arvid Kesselring' WHEN 1 THEN 'Corin Meadowes' ELSE 'Dalia Ferreira' "
           "END\n"
           "  || '::' || char(13, 10) || 'Message ' || i || ' about the '\n"
           "  || CASE WHEN i % 97 = 0 THEN 'Invoice' ELSE 'schedule' END || ' of project ' || (i % 1000)\n"
           "  || char(13, 10) || 'See you at the meeting tomorrow; bring the numbers and the draft.'\n"
           "FROM n;\n"
           "INSERT INTO t_mess_saveb SELECT TIME, ROOMKEY, USERNAME, USERCOUNT, TXT || ' (edited)'\n"
           "  FROM t_mess_saveu WHERE rowid % 100 = 0;\n"
           "COMMIT;\n";
}

bool MakeFile(const QString& file, bool indexed)
{
    const QString mark = file + QStringLiteral(".records");
    QFile marked(mark);
    if (QFileInfo::exists(file) && marked.open(QIODevice::ReadOnly) &&
        marked.readAll().trimmed().toInt() == g_nRecords)
        return true;
    marked.close();
    QFile::remove(file);
    std::fprintf(stderr, "making %s with %d records...\n", qPrintable(file), g_nRecords);
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), file});
    if (!tool.waitForStarted())
        return false;
    tool.write(GeneratorSql(g_nRecords));
    if (indexed)
        tool.write(
            "CREATE INDEX u_time ON t_mess_saveu(TIME);\nCREATE INDEX b_time ON t_mess_saveb(TIME);\n");
    tool.closeWriteChannel();
    if (!tool.waitForFinished(-1) || tool.exitCode() != 0) {
        std::fprintf(stderr, "%s\n", tool.readAllStandardError().constData());
        return false;
    }
    if (!marked.open(QIODevice::WriteOnly))
        return false;
    marked.write(QByteArray::number(g_nRecords));
    return true;
}

bool EnsureFiles()
{
    return MakeFile(g_strFile, false) && MakeFile(g_strFile + QStringLiteral(".indexed"), true);
}

// The search's own statement and bound values, for the tool.
QByteArray ToolInput(const SCase& c, bool countOnly = false)
{
    const bool keyword = std::strlen(c.keyword) > 0;
    QByteArray sql = CLocalHistory::SearchStatement(true, keyword);
    if (countOnly)
        sql = "SELECT count(*) FROM (" + sql + ")";
    QByteArray input = ".parameter set ?1 \"'" + CLocalHistory::FromBound(c.from) + "'\"\n" +
                       ".parameter set ?2 \"'" + CLocalHistory::ToBound(c.to) + "'\"\n";
    if (keyword)
        input += ".parameter set ?3 \"'" + CLocalHistory::LikePattern(QString::fromUtf8(c.keyword)) + "'\"\n";
    return input + sql + ";\n";
}

// The tool's wall time for the statement, its rows printed to /dev/null; -1 on failure.
double ToolSeconds(const SCase& c)
{
    const QByteArray input = ToolInput(c);
    QProcess tool;
    tool.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    tool.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), QStringLiteral("-bail"), FileOf(c)});
    if (!tool.waitForStarted())
        return -1;
    tool.write(input);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(-1) || tool.exitCode() != 0)
        return -1;
    return clock.nsecsElapsed() / 1e9;
}

// The rows the tool finds, counted (outside the timings).
qint64 ToolRowCount(const SCase& c)
{
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), FileOf(c)});
    tool.waitForStarted();
    tool.write(ToolInput(c, true));
    tool.closeWriteChannel();
    tool.waitForFinished(-1);
    return tool.readAllStandardOutput().trimmed().toLongLong();
}

struct SOurs
{
    double seconds = -1;
    double firstBatchSeconds = -1;
    qint64 rows = 0;
    int batches = 0;
};

// The program's search from its start to its end signal, every batch taken in by the
// event loop on the way.
SOurs OurSearch(CLocalHistory& history, const SCase& c)
{
    SOurs ours;
    bool ended = false;
    QElapsedTimer clock;
    int search = 0;
    const QMetaObject::Connection rows =
        QObject::connect(&history, &CLocalHistory::rowsFound, [&](int id, const SLocalHistoryRows& batch) {
            if (id != search)
                return;
            if (ours.batches++ == 0)
                ours.firstBatchSeconds = clock.nsecsElapsed() / 1e9;
            ours.rows += batch.size();
        });
    const QMetaObject::Connection done =
        QObject::connect(&history, &CLocalHistory::searchFinished, [&](int id, int) {
            if (id == search)
                ended = true;
        });
    const QMetaObject::Connection failed = QObject::connect(
        &history, &CLocalHistory::searchFailed, [&](int id, CLocalHistory::EError, const QString& why) {
            if (id == search) {
                std::fprintf(stderr, "search failed: %s\n", qPrintable(why));
                ended = true;
                ours.rows = -1;
            }
        });
    clock.start();
    search = history.Search(FileOf(c), c.from, c.to, QString::fromUtf8(c.keyword));
    QDeadlineTimer deadline(600000);
    while (!ended && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    ours.seconds = ended && ours.rows >= 0 ? clock.nsecsElapsed() / 1e9 : -1;
    QObject::disconnect(rows);
    QObject::disconnect(done);
    QObject::disconnect(failed);
    return ours;
}

void BM_OurSearch(benchmark::State& state)
{
    const SCase& c = kCases[state.range(0)];
    state.SetLabel(c.name);
    CLocalHistory history;
    SOurs last;
    for (auto _ : state) {
        last = OurSearch(history, c);
        if (last.seconds < 0) {
            state.SkipWithError("search failed");
            return;
        }
        state.SetIterationTime(last.seconds);
    }
    state.counters["rows"] = double(last.rows);
    state.counters["batches"] = last.batches;
    state.counters["first_batch_ms"] = last.firstBatchSeconds * 1000;
}

void StatementOnThisThread(benchmark::State& state, bool makeRows)
{
    const SCase& c = kCases[state.range(0)];
    state.SetLabel(c.name);
    const bool keyword = std::strlen(c.keyword) > 0;
    QList<QByteArray> parameters{CLocalHistory::FromBound(c.from), CLocalHistory::ToBound(c.to)};
    if (keyword)
        parameters << CLocalHistory::LikePattern(QString::fromUtf8(c.keyword));
    qint64 rows = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        rows = 0;
        CppSQLite3DB db;
        db.Open(FileOf(c).toUtf8());
        for (CppSQLite3Query q = db.ExecQuery(CLocalHistory::SearchStatement(true, keyword), parameters);
             !q.Eof(); q.NextRow()) {
            ++rows;
            if (makeRows)
                benchmark::DoNotOptimize(CLocalHistory::RowFromRecord(q.FieldText(0), q.FieldText(2),
                                                                      q.FieldText(3), q.FieldText(4)));
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    state.counters["rows"] = double(rows);
}

// The statement alone, stepped to its end on this thread through the wrapper: no
// rows made, nothing handed over (where the search's time goes).
void BM_StatementOnly(benchmark::State& state)
{
    StatementOnThisThread(state, false);
}

// The same with the list rows made from every record found, still on this thread.
void BM_StatementAndRows(benchmark::State& state)
{
    StatementOnThisThread(state, true);
}

void BM_AnchorSqliteTool(benchmark::State& state)
{
    const SCase& c = kCases[state.range(0)];
    state.SetLabel(c.name);
    for (auto _ : state) {
        const double seconds = ToolSeconds(c);
        if (seconds < 0) {
            state.SkipWithError("sqlite3 failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["rows"] = double(ToolRowCount(c));
}

// Both sides back to back in every iteration, taking turns at going first; the median
// of the ratios (ours / tool) and of the time to the first batch.
void BM_SearchToToolPairs(benchmark::State& state)
{
    const SCase& c = kCases[state.range(0)];
    state.SetLabel(c.name);
    CLocalHistory history;
    std::vector<double> ratios;
    std::vector<double> firsts;
    bool oursFirst = false;
    for (auto _ : state) {
        oursFirst = !oursFirst;
        SOurs ours;
        double tool = 0;
        if (oursFirst) {
            ours = OurSearch(history, c);
            tool = ToolSeconds(c);
        } else {
            tool = ToolSeconds(c);
            ours = OurSearch(history, c);
        }
        if (ours.seconds < 0 || tool <= 0) {
            state.SkipWithError("a side failed");
            return;
        }
        ratios.push_back(ours.seconds / tool);
        firsts.push_back(ours.firstBatchSeconds * 1000);
        state.SetIterationTime(ours.seconds + tool);
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_min"] = ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end());
    state.counters["first_batch_ms"] = median(firsts);
}

BENCHMARK(BM_OurSearch)
    ->DenseRange(0, kLastCase)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_StatementOnly)
    ->DenseRange(0, kLastCase)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_StatementAndRows)
    ->DenseRange(0, kLastCase)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_AnchorSqliteTool)
    ->DenseRange(0, kLastCase)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_SearchToToolPairs)
    ->DenseRange(0, kLastCase)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--file=", 7) == 0)
            g_strFile = QString::fromLocal8Bit(argv[i] + 7);
        else if (std::strncmp(argv[i], "--records=", 10) == 0)
            g_nRecords = std::atoi(argv[i] + 10);
    }
    QCoreApplication app(argc, argv);
    if (!EnsureFiles()) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(g_strFile));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
