/*
 * Wraps the SQLite C API. CSqliteDb owns one connection, and Prepare hands out move-only
 * CSqliteStmt objects that finalize their handle when destroyed. A statement keeps the connection
 * pointer only to fetch error text. A failed Prepare yields a statement with a null handle, on
 * which every Bind, Step, Run and Reset does nothing or returns false. The usual order is Prepare,
 * Bind, then Step or Run, then read the columns, then Reset before running it again.
 */
#include "CSqlite.h"

#include <QDebug>

#include <sqlite3.h>

namespace SRV {

CSqliteStmt::~CSqliteStmt()
{
    if (m_pStmt)
        sqlite3_finalize(m_pStmt);
}

// The source's handle is nulled so that only one object finalizes it; the source's m_pDb can stay,
// since every call checks m_pStmt first.
CSqliteStmt::CSqliteStmt(CSqliteStmt&& other) noexcept : m_pDb(other.m_pDb), m_pStmt(other.m_pStmt)
{
    other.m_pStmt = nullptr;
}

CSqliteStmt& CSqliteStmt::operator=(CSqliteStmt&& other) noexcept
{
    if (this != &other) {
        // The statement held now is finalized before the other's is taken, or it would leak. The
        // self-check keeps a self-move from finalizing the handle it is about to keep.
        if (m_pStmt)
            sqlite3_finalize(m_pStmt);
        m_pDb = other.m_pDb;
        m_pStmt = other.m_pStmt;
        other.m_pStmt = nullptr;
    }
    return *this;
}

CSqliteStmt& CSqliteStmt::Bind(int index, const QString& value)
{
    if (m_pStmt) {
        const QByteArray utf8 = value.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which it must, because utf8 is destroyed
        // when this method returns; the explicit length keeps embedded NUL characters.
        sqlite3_bind_text(m_pStmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    return *this;
}

CSqliteStmt& CSqliteStmt::Bind(int index, qint64 value)
{
    if (m_pStmt)
        sqlite3_bind_int64(m_pStmt, index, value);
    return *this;
}

CSqliteStmt& CSqliteStmt::BindBlob(int index, const QByteArray& value)
{
    if (m_pStmt)
        sqlite3_bind_blob(m_pStmt, index, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    return *this;
}

CSqliteStmt& CSqliteStmt::BindNull(int index)
{
    if (m_pStmt)
        sqlite3_bind_null(m_pStmt, index);
    return *this;
}

// A row gives true; SQLITE_DONE gives false quietly; any other code gives false and is logged, so
// callers loop with while (Step()).
bool CSqliteStmt::Step()
{
    if (!m_pStmt)
        return false;
    const int rc = sqlite3_step(m_pStmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        qWarning().noquote() << "sqlite step:" << sqlite3_errmsg(m_pDb);
    return false;
}

bool CSqliteStmt::Run()
{
    if (!m_pStmt)
        return false;
    const int rc = sqlite3_step(m_pStmt);
    // SQLITE_ROW counts as success too, but only the first step runs, so the statement's later
    // rows are never produced.
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        qWarning().noquote() << "sqlite run:" << sqlite3_errmsg(m_pDb);
        return false;
    }
    return true;
}

void CSqliteStmt::Reset()
{
    if (m_pStmt) {
        sqlite3_reset(m_pStmt);
        // The bindings are cleared as well, so a parameter not bound again before the next run is
        // NULL.
        sqlite3_clear_bindings(m_pStmt);
    }
}

QString CSqliteStmt::Text(int column) const
{
    // The column readers do not check the handle and are meaningful only after Step returned true.
    // The length is taken after the text call, which is the order SQLite needs.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_pStmt, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(m_pStmt, column)) : QString();
}

qint64 CSqliteStmt::Int(int column) const
{
    return sqlite3_column_int64(m_pStmt, column);
}

QByteArray CSqliteStmt::Blob(int column) const
{
    const void* data = sqlite3_column_blob(m_pStmt, column);
    // SQLite gives a null pointer for a zero-length blob as well as for NULL, so both come back
    // empty; use IsNull to tell them apart.
    return data ? QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(m_pStmt, column))
                : QByteArray();
}

bool CSqliteStmt::IsNull(int column) const
{
    return sqlite3_column_type(m_pStmt, column) == SQLITE_NULL;
}

CSqliteDb::~CSqliteDb()
{
    if (m_pDb)
        sqlite3_close_v2(m_pDb);
}

bool CSqliteDb::Open(const QString& path)
{
    // Opening again closes the current connection first.
    if (m_pDb) {
        sqlite3_close_v2(m_pDb);
        m_pDb = nullptr;
    }
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_pDb,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite may hand back a handle even when the open fails, so it is closed here; a null handle
    // means nothing could be allocated.
    if (rc != SQLITE_OK) {
        qWarning().noquote() << "sqlite open" << path << ":" << (m_pDb ? sqlite3_errmsg(m_pDb) : "no memory");
        if (m_pDb)
            sqlite3_close_v2(m_pDb);
        m_pDb = nullptr;
        return false;
    }
    // A locked database is retried for up to 2000 ms before a call fails with SQLITE_BUSY.
    sqlite3_busy_timeout(m_pDb, 2000);
    return true;
}

bool CSqliteDb::Exec(const char* sql)
{
    if (!m_pDb)
        return false;
    char* error = nullptr;
    if (sqlite3_exec(m_pDb, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        qWarning().noquote() << "sqlite exec:" << (error ? error : "?");
        // The message is allocated by SQLite and must be released with sqlite3_free.
        sqlite3_free(error);
        return false;
    }
    return true;
}

CSqliteStmt CSqliteDb::Prepare(const char* sql)
{
    sqlite3_stmt* stmt = nullptr;
    // A length of -1 reads the SQL up to its terminating NUL; only the first statement in the text
    // is compiled.
    if (!m_pDb || sqlite3_prepare_v2(m_pDb, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        qWarning().noquote() << "sqlite prepare:" << (m_pDb ? sqlite3_errmsg(m_pDb) : "closed") << sql;
        return {};
    }
    return {m_pDb, stmt};
}

qint64 CSqliteDb::LastInsertId() const
{
    return m_pDb ? sqlite3_last_insert_rowid(m_pDb) : 0;
}

qint64 CSqliteDb::Changes() const
{
    return m_pDb ? sqlite3_changes(m_pDb) : 0;
}

QString CSqliteDb::LastError() const
{
    return m_pDb ? QString::fromUtf8(sqlite3_errmsg(m_pDb)) : QStringLiteral("closed");
}

} // namespace SRV
