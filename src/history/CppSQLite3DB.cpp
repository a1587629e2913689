#include "CppSQLite3DB.h"

#include <sqlite3.h>

#include <chrono>

namespace {

// How long one wait for a lock sleeps before it looks at the cancel flag and the
// clock again.
constexpr int kBusySleepMs = 5;
// Engine steps between two looks at the cancel flag.
constexpr int kProgressSteps = 4000;

// A clock that never jumps: a changed wall clock must not end or lengthen a wait.
qint64 NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

CppSQLite3DB::~CppSQLite3DB()
{
    Close();
}

void CppSQLite3DB::Open(const QByteArray& utf8Path)
{
    Close();
    sqlite3* db = nullptr;
    // NOMUTEX: a connection is used by one thread at a time.
    const int rc =
        sqlite3_open_v2(utf8Path.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db);
        throw CppSQLite3Exception(rc, message);
    }
    m_pDb = db;
    sqlite3_extended_result_codes(m_pDb, 1);
    // Our own busy handler instead of sqlite3_busy_timeout: the same time-out, but a
    // cancelled search does not sit out a minute behind someone else's lock.
    sqlite3_busy_handler(m_pDb, &CppSQLite3DB::OnBusy, this);
    if (m_pCancel)
        sqlite3_progress_handler(m_pDb, kProgressSteps, &CppSQLite3DB::OnProgress, this);
}

void CppSQLite3DB::Close()
{
    if (!m_pDb)
        return;
    // Statements still open are finalized by their query objects; close_v2 waits for them.
    sqlite3_close_v2(m_pDb);
    m_pDb = nullptr;
}

void CppSQLite3DB::SetCancelFlag(const std::atomic_bool* cancel)
{
    m_pCancel = cancel;
    if (m_pDb)
        sqlite3_progress_handler(m_pDb, cancel ? kProgressSteps : 0,
                                 cancel ? &CppSQLite3DB::OnProgress : nullptr, this);
}

int CppSQLite3DB::OnBusy(void* self, int count)
{
    auto* db = static_cast<CppSQLite3DB*>(self);
    if (count == 0)
        db->m_nBusyStartMs = NowMs();
    if (db->m_pCancel && db->m_pCancel->load(std::memory_order_relaxed))
        return 0;
    const qint64 waited = NowMs() - db->m_nBusyStartMs;
    if (waited >= db->m_nBusyTimeoutMs)
        return 0;
    sqlite3_sleep(int(qMin<qint64>(kBusySleepMs, db->m_nBusyTimeoutMs - waited)));
    return 1;
}

int CppSQLite3DB::OnProgress(void* self)
{
    const auto* db = static_cast<CppSQLite3DB*>(self);
    return db->m_pCancel && db->m_pCancel->load(std::memory_order_relaxed) ? 1 : 0;
}

void CppSQLite3DB::Raise(int code) const
{
    throw CppSQLite3Exception(code, m_pDb ? QString::fromUtf8(sqlite3_errmsg(m_pDb))
                                          : QString::fromUtf8(sqlite3_errstr(code)));
}

CppSQLite3Query CppSQLite3DB::ExecQuery(const char* sql, const QList<QByteArray>& textParameters)
{
    if (!m_pDb)
        throw CppSQLite3Exception(SQLITE_MISUSE, QStringLiteral("the database is not open"));
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(m_pDb, sql, -1, &statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        Raise(rc);
    }
    CppSQLite3Query query(m_pDb, statement);
    for (qsizetype i = 0; i < textParameters.size(); ++i) {
        const QByteArray& value = textParameters.at(i);
        const int bound =
            sqlite3_bind_text(statement, int(i + 1), value.constData(), int(value.size()), SQLITE_TRANSIENT);
        if (bound != SQLITE_OK)
            Raise(bound);
    }
    query.m_bEof = !query.Step();
    return query;
}
