#include "CLocalHistory.h"

#include "CHistoryHtml.h"
#include "CppSQLite3DB.h"
#include "resources/DiagLog.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The participants' count that means "one name, no separator".
constexpr int kSingleParticipant = 1;
// How many rows pass between two looks at the batch clock.
constexpr int kClockEveryRows = 64;
// The longest "chatfile" value that is read (a longer one is not taken at all).
constexpr qsizetype kMaxChatFileChars = 511;

// Which history tables a file has (names compare without case in SQLite).
struct STables
{
    bool unicode = false;     // t_mess_saveu
    bool replacement = false; // t_mess_saveb
    // Both tables have an index led by TIME: SQLite then reads them newest first
    // without sorting.
    bool timeIndex = false;
};

// Whether the table has an index whose first column is TIME.
bool HasTimeIndex(CppSQLite3DB& db, const char* table)
{
    CppSQLite3Query q =
        db.ExecQuery("SELECT 1 FROM pragma_index_list(?1) AS list, pragma_index_info(list.name) AS info "
                     "WHERE info.seqno = 0 AND lower(info.name) = 'time' LIMIT 1",
                     {QByteArray(table)});
    return !q.Eof();
}

STables TablesOf(CppSQLite3DB& db)
{
    STables tables;
    CppSQLite3Query q = db.ExecQuery("SELECT lower(name) FROM sqlite_master WHERE type = 'table'");
    for (; !q.Eof(); q.NextRow()) {
        const QByteArrayView name = q.FieldText(0);
        if (name == "t_mess_saveu")
            tables.unicode = true;
        else if (name == "t_mess_saveb")
            tables.replacement = true;
    }
    q.Finalize();
    tables.timeIndex = tables.unicode && HasTimeIndex(db, "t_mess_saveu") &&
                       (!tables.replacement || HasTimeIndex(db, "t_mess_saveb"));
    return tables;
}

} // namespace

// The conditions of a search, from ?1 to before ?2 (text bounds), holding ?3 when the
// keyword is given. From the first second of the first day (a record at 00:00:00 is in
// the range) to the end of the last: nothing is later than "hh" = 24.
#define ORB_RANGE "TIME >= ?1 AND TIME < ?2"
#define ORB_KEYWORD                                                                                          \
    " AND (USERNAME LIKE ?3 ESCAPE '\\' OR TIME LIKE ?3 ESCAPE '\\' OR TXT LIKE ?3 ESCAPE '\\')"
// The replaced records are looked up in the range only: a record in range can only be
// replaced by one with the same TIME, which is in range too. NULL times are left out of
// that list, or NOT IN would drop every record.
#define ORB_NOT_REPLACED                                                                                     \
    " AND TIME NOT IN (SELECT TIME FROM t_mess_saveb WHERE " ORB_RANGE " AND TIME IS NOT NULL)"

const char* CLocalHistory::SearchStatement(bool replacement, bool keyword)
{
    // Records of t_mess_saveu that t_mess_saveb does not replace, and every record of
    // t_mess_saveb, newest first. Every column comes back ("*"): positions 0, 2, 3 and 4
    // are read.
    static const char* const kWith =
        "SELECT * FROM t_mess_saveu WHERE " ORB_RANGE ORB_KEYWORD ORB_NOT_REPLACED
        " UNION ALL SELECT * FROM t_mess_saveb WHERE " ORB_RANGE ORB_KEYWORD " ORDER BY 1 DESC";
    static const char* const kWithAll =
        "SELECT * FROM t_mess_saveu WHERE " ORB_RANGE ORB_NOT_REPLACED
        " UNION ALL SELECT * FROM t_mess_saveb WHERE " ORB_RANGE " ORDER BY 1 DESC";
    static const char* const kAlone =
        "SELECT * FROM t_mess_saveu WHERE " ORB_RANGE ORB_KEYWORD " ORDER BY 1 DESC";
    static const char* const kAloneAll = "SELECT * FROM t_mess_saveu WHERE " ORB_RANGE " ORDER BY 1 DESC";
    if (replacement)
        return keyword ? kWith : kWithAll;
    return keyword ? kAlone : kAloneAll;
}

namespace {

// The conditions on t_mess_saveu of a search.
QByteArray UnicodeConditions(bool replacement, bool keyword)
{
    QByteArray where = ORB_RANGE;
    if (keyword)
        where += ORB_KEYWORD;
    if (replacement)
        where += ORB_NOT_REPLACED;
    return where;
}

// The replacement records of a search, newest first.
const char* ReplacementStatement(bool keyword)
{
    return keyword ? "SELECT * FROM t_mess_saveb WHERE " ORB_RANGE ORB_KEYWORD " ORDER BY 1 DESC"
                   : "SELECT * FROM t_mess_saveb WHERE " ORB_RANGE " ORDER BY 1 DESC";
}

#undef ORB_RANGE
#undef ORB_KEYWORD
#undef ORB_NOT_REPLACED

std::string_view View(QByteArrayView bytes)
{
    return {bytes.data(), size_t(bytes.size())};
}

// The records of a search newest first without sorting the file, so the first rows come
// at once even when the file has no index on TIME. A messenger writes its records as
// they happen, so the table's row order is its time order: the last record written
// before the range ends is found by halving the rows, and the table is walked backwards
// from there, the replacement records (few, sorted by SQLite) merged in by time. Then
// the records after that point are checked to hold nothing in the range.
//
// `parameters` are the search's ?1, ?2 and ?3 (empty without a keyword). Returns false,
// whatever was delivered by then, when the file's records turn out not to be in time
// order, or when the search was cancelled; the caller then searches again the sorted way.
template <typename AddRow>
bool StreamNewestFirst(CppSQLite3DB& db, bool replacement, const QList<QByteArray>& parameters,
                       const std::atomic_bool& cancel, AddRow&& addRow)
{
    const std::string_view to = View(parameters.at(1));
    const bool keyword = !parameters.at(2).isEmpty();

    qint64 lo = 1;
    qint64 hi = 0;
    {
        // Two subqueries: each of them alone reads one end of the table, min() and max()
        // together would read all of it.
        CppSQLite3Query q = db.ExecQuery(
            "SELECT (SELECT min(rowid) FROM t_mess_saveu), (SELECT max(rowid) FROM t_mess_saveu)");
        if (!q.Eof() && !q.FieldIsNull(0)) {
            lo = q.FieldText(0).toLongLong();
            hi = q.FieldText(1).toLongLong();
        }
    }
    // The last row whose TIME is before the range's end, when the rows are in time order.
    qint64 bound = lo - 1;
    while (lo <= hi) {
        const qint64 mid = lo + (hi - lo) / 2;
        CppSQLite3Query q =
            db.ExecQuery("SELECT rowid, TIME FROM t_mess_saveu WHERE rowid >= CAST(?1 AS INTEGER) "
                         "ORDER BY rowid LIMIT 1",
                         {QByteArray::number(mid)});
        if (q.Eof()) {
            hi = mid - 1;
            continue;
        }
        const qint64 row = q.FieldText(0).toLongLong();
        if (View(q.FieldText(1)) < to) {
            bound = row;
            lo = row + 1;
        } else {
            hi = mid - 1;
        }
    }

    const QByteArray conditions = UnicodeConditions(replacement, keyword);
    QList<QByteArray> bounded = parameters;
    bounded << QByteArray::number(bound);
    const QByteArray walk = "SELECT * FROM t_mess_saveu WHERE rowid <= CAST(?4 AS INTEGER) AND " +
                            conditions + " ORDER BY rowid DESC";
    CppSQLite3Query records = db.ExecQuery(walk.constData(), bounded);
    CppSQLite3Query replaced;
    if (replacement)
        replaced = db.ExecQuery(ReplacementStatement(keyword), keyword ? parameters : parameters.first(2));

    std::string previous; // the TIME of the last record of t_mess_saveu delivered
    bool first = true;
    while (!records.Eof() || !replaced.Eof()) {
        if (cancel.load(std::memory_order_relaxed))
            return false;
        const bool fromRecords =
            replaced.Eof() || (!records.Eof() && View(records.FieldText(0)) >= View(replaced.FieldText(0)));
        CppSQLite3Query& q = fromRecords ? records : replaced;
        if (fromRecords) {
            const std::string_view time = View(q.FieldText(0));
            if (!first && time > previous)
                return false;
            previous.assign(time);
            first = false;
        }
        addRow(q);
        q.NextRow();
    }
    records.Finalize();
    replaced.Finalize();
    const QByteArray rest =
        "SELECT 1 FROM t_mess_saveu WHERE rowid > CAST(?4 AS INTEGER) AND " + conditions + " LIMIT 1";
    CppSQLite3Query later = db.ExecQuery(rest.constData(), bounded);
    return later.Eof();
}

} // namespace

namespace {

CLocalHistory::EError ErrorOf(const CppSQLite3Exception& e)
{
    switch (e.ErrorCode()) {
    case SQLITE_CANTOPEN:
        return CLocalHistory::EError::Missing;
    case SQLITE_NOTADB:
        return CLocalHistory::EError::NotADatabase;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return CLocalHistory::EError::Locked;
    default:
        return CLocalHistory::EError::Failed;
    }
}

// One line of the text from `from` (no line break, no carriage return at its end).
QByteArrayView LineAt(QByteArrayView text, qsizetype from, qsizetype* next)
{
    if (from >= text.size()) {
        *next = text.size();
        return {};
    }
    qsizetype end = text.indexOf('\n', from);
    *next = end < 0 ? text.size() : end + 1;
    if (end < 0)
        end = text.size();
    QByteArrayView line = text.sliced(from, end - from);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// The participants' count as stored (a decimal number, blanks around it allowed);
// -1 when it is not one.
int ParticipantCount(QByteArrayView text)
{
    text = text.trimmed();
    if (text.isEmpty() || text.size() > 9)
        return -1;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

struct CLocalHistory::SJob
{
    int id = 0;
    QString path;
    QByteArray from;
    QByteArray to;
    QByteArray pattern; // empty: no keyword
    SLocalHistoryTimings timings;
    std::atomic_bool cancel{false};
};

CLocalHistory::CLocalHistory(QObject* parent) : QObject(parent)
{
    m_pool.setMaxThreadCount(4);
}

CLocalHistory::~CLocalHistory()
{
    Cancel();
    m_pool.waitForDone();
}

QByteArray CLocalHistory::FromBound(const QDate& from)
{
    return from.toString(QStringLiteral("yyyyMMdd")).toLatin1() + "000000";
}

QByteArray CLocalHistory::ToBound(const QDate& to)
{
    // Past every time of the day, 23:59:59 included.
    return to.toString(QStringLiteral("yyyyMMdd")).toLatin1() + "240000";
}

QByteArray CLocalHistory::LikePattern(const QString& keyword)
{
    QByteArray pattern = "%";
    for (char c : keyword.toUtf8()) {
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

SLocalHistoryRow CLocalHistory::RowFromRecord(QByteArrayView time, QByteArrayView userNames,
                                              QByteArrayView count, QByteArrayView text)
{
    // Called for every row found: no more allocations than the texts themselves.
    SLocalHistoryRow row;
    QString names = QString::fromUtf8(userNames);
    if (ParticipantCount(count) == kSingleParticipant)
        names.remove(QLatin1Char('|'));
    else
        names.replace(QLatin1Char('|'), QLatin1Char(','));
    row.names = std::move(names);

    // A first line holding "::" is the header ("name::"): the line after it says more.
    qsizetype next = 0;
    QByteArrayView line = LineAt(text, 0, &next);
    if (line.contains(QByteArrayView("::")))
        line = LineAt(text, next, &next);
    row.preview = QString::fromUtf8(line);

    if (time.size() == 14) {
        // YYYYMMDDhhmmss -> YYYY-MM-DD hh:mm:ss
        char shown[19];
        const char* t = time.data();
        std::memcpy(shown, t, 4);
        shown[4] = '-';
        std::memcpy(shown + 5, t + 4, 2);
        shown[7] = '-';
        std::memcpy(shown + 8, t + 6, 2);
        shown[10] = ' ';
        std::memcpy(shown + 11, t + 8, 2);
        shown[13] = ':';
        std::memcpy(shown + 14, t + 10, 2);
        shown[16] = ':';
        std::memcpy(shown + 17, t + 12, 2);
        row.time = QString::fromUtf8(shown, sizeof shown);
    } else {
        row.time = QString::fromUtf8(time);
    }
    row.mark = QStringLiteral("U");
    return row;
}

QString CLocalHistory::RecordTime(const QString& shownTime)
{
    QString time = shownTime;
    time.remove(QLatin1Char(':'));
    time.remove(QLatin1Char('-'));
    time.remove(QLatin1Char(' '));
    return time;
}

QString CLocalHistory::RecordHtml(const QString& text)
{
    return CHistoryHtml::Paragraph(CHistoryHtml::Escaped(text));
}

QString CLocalHistory::ReadRecordText(const QString& path, const QString& time14, const QString& mark,
                                      int busyTimeoutMs)
{
    // Only the Unicode tables are searched, so only their records can be asked for.
    if (mark != u"U")
        return {};
    CppSQLite3DB db;
    db.SetBusyTimeout(busyTimeoutMs);
    db.Open(path.toUtf8());
    const STables tables = TablesOf(db);
    const QList<QByteArray> time{time14.toLatin1()};
    // A replaced record is shown as it was replaced, the way the list found it.
    if (tables.replacement) {
        CppSQLite3Query q = db.ExecQuery("SELECT * FROM t_mess_saveb WHERE TIME = ?1", time);
        if (!q.Eof())
            return QString::fromUtf8(q.FieldText(4));
    }
    if (tables.unicode) {
        CppSQLite3Query q = db.ExecQuery("SELECT * FROM t_mess_saveu WHERE TIME = ?1", time);
        if (!q.Eof())
            return QString::fromUtf8(q.FieldText(4));
    }
    return {};
}

QString CLocalHistory::DefaultFile(const QString& documentsDir, const QString& loginId, const QString& domain)
{
    for (const QString& part : {loginId, domain}) {
        if (part.isEmpty() || part.contains(QLatin1Char('/')) || part.contains(QLatin1Char('\\')) ||
            part.contains(QLatin1String("..")) || part.contains(QChar(u'\0')))
            return {};
    }
    return documentsDir + QStringLiteral("/Messenger/") + loginId + u'@' + domain + QStringLiteral(".dat");
}

QString CLocalHistory::ChatFileSetting(const QSettings& registry)
{
    const QString value = registry.value(QStringLiteral("chatfile")).toString();
    return value.size() > kMaxChatFileChars ? QString() : value;
}

bool CLocalHistory::HasLocalHistory(const QString& defaultFile, const QString& chatFileSetting)
{
    return (!defaultFile.isEmpty() && QFileInfo(defaultFile).isFile()) || !chatFileSetting.isEmpty();
}

int CLocalHistory::Search(const QString& path, const QDate& from, const QDate& to, const QString& keyword)
{
    Cancel();
    auto job = std::make_shared<SJob>();
    job->id = ++m_nNextId;
    job->path = path;
    job->from = FromBound(from);
    job->to = ToBound(to);
    if (!keyword.isEmpty())
        job->pattern = LikePattern(keyword);
    job->timings = m_timings;
    m_pSearch = job;
    m_nRunning = job->id;
    m_pool.start([this, job] { RunSearch(job); });
    return job->id;
}

void CLocalHistory::Cancel()
{
    if (m_pSearch)
        m_pSearch->cancel = true;
    m_pSearch.reset();
    m_nRunning = 0;
}

int CLocalHistory::ReadRecord(const QString& path, const QString& shownTime, const QString& mark)
{
    const int id = ++m_nNextId;
    const int busyTimeoutMs = m_timings.busyTimeoutMs;
    const QString time = RecordTime(shownTime);
    m_pool.start([this, id, path, time, mark, busyTimeoutMs] {
        QString html;
        try {
            const QString text = ReadRecordText(path, time, mark, busyTimeoutMs);
            if (!text.isNull())
                html = RecordHtml(text);
        } catch (const CppSQLite3Exception& e) {
            DiagLog(QStringLiteral("LocalHistory record not read: %1").arg(e.ErrorMessage()));
        }
        QMetaObject::invokeMethod(
            this, [this, id, html] { emit recordRead(id, html); }, Qt::QueuedConnection);
    });
    return id;
}

void CLocalHistory::RunSearch(const std::shared_ptr<SJob>& job)
{
    const SLocalHistoryTimings& timings = job->timings;
    int batchNo = 0;
    int total = 0;
    SLocalHistoryRows batch;
    int sinceClock = 0;
    QElapsedTimer sinceHandOver;
    sinceHandOver.start();

    // Everything reaches the caller's thread through its event loop; a search that was
    // replaced or cancelled in the meantime is dropped there, so nothing of it arrives
    // after Cancel() returned.
    const auto handOver = [&] {
        if (batch.isEmpty())
            return;
        total += int(batch.size());
        QMetaObject::invokeMethod(
            this,
            [this, job, rows = std::move(batch)] {
                if (m_pSearch == job)
                    emit rowsFound(job->id, rows);
            },
            Qt::QueuedConnection);
        batch = {};
        sinceHandOver.restart();
        if (timings.afterBatch)
            timings.afterBatch(batchNo);
        ++batchNo;
    };
    const auto finish = [this, job](auto&& signal) {
        QMetaObject::invokeMethod(
            this,
            [this, job, signal] {
                if (m_pSearch != job)
                    return;
                m_pSearch.reset();
                m_nRunning = 0;
                signal();
            },
            Qt::QueuedConnection);
    };

    const auto addRow = [&](const CppSQLite3Query& q) {
        batch.append(RowFromRecord(q.FieldText(0), q.FieldText(2), q.FieldText(3), q.FieldText(4)));
        const int limit = batchNo == 0 ? timings.firstBatchRows : timings.batchRows;
        bool due = batch.size() >= limit;
        if (!due && ++sinceClock >= kClockEveryRows) {
            sinceClock = 0;
            due = sinceHandOver.elapsed() >= timings.batchIntervalMs;
        }
        if (due)
            handOver();
    };

    try {
        CppSQLite3DB db;
        db.SetBusyTimeout(timings.busyTimeoutMs);
        db.SetCancelFlag(&job->cancel);
        db.Open(job->path.toUtf8());
        const STables tables = TablesOf(db);
        if (!tables.unicode) {
            finish([this, id = job->id] {
                emit searchFailed(id, EError::NotAHistoryFile,
                                  QStringLiteral("the file holds no chat records"));
            });
            return;
        }
        const bool keyword = !job->pattern.isEmpty();
        if (tables.timeIndex || !StreamNewestFirst(db, tables.replacement, {job->from, job->to, job->pattern},
                                                   job->cancel, addRow)) {
            if (job->cancel)
                return;
            // An index on TIME gives the newest first at once; records out of time
            // order: what was delivered is taken back and the search runs again with
            // SQLite sorting what it finds.
            if (!tables.timeIndex)
                DiagLog(QStringLiteral("LocalHistory: records not in time order, sorting them"));
            batch = {};
            if (batchNo > 0)
                QMetaObject::invokeMethod(
                    this,
                    [this, job] {
                        if (m_pSearch == job)
                            emit searchRestarted(job->id);
                    },
                    Qt::QueuedConnection);
            batchNo = 0;
            total = 0;
            QList<QByteArray> parameters{job->from, job->to};
            if (keyword)
                parameters << job->pattern;
            CppSQLite3Query q = db.ExecQuery(SearchStatement(tables.replacement, keyword), parameters);
            for (; !q.Eof(); q.NextRow()) {
                if (job->cancel.load(std::memory_order_relaxed))
                    return;
                addRow(q);
            }
        }
        db.Close();
        if (job->cancel)
            return;
        handOver();
        finish([this, id = job->id, total] { emit searchFinished(id, total); });
    } catch (const CppSQLite3Exception& e) {
        if (job->cancel || e.ErrorCode() == SQLITE_INTERRUPT)
            return;
        // What was found before the failure is still shown.
        handOver();
        const EError error = ErrorOf(e);
        const QString message = e.ErrorMessage();
        DiagLog(QStringLiteral("LocalHistory search failed: %1").arg(message));
        finish([this, id = job->id, error, message] { emit searchFailed(id, error, message); });
    }
}
