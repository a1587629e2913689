#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace SRV {

// One prepared statement. Values only ever reach SQL through Bind*, never by
// splicing text into the statement.
class CSqliteStmt
{
public:
    CSqliteStmt() = default;
    CSqliteStmt(sqlite3* db, sqlite3_stmt* stmt) : m_pDb(db), m_pStmt(stmt) {}
    ~CSqliteStmt();
    CSqliteStmt(CSqliteStmt&& other) noexcept;
    CSqliteStmt& operator=(CSqliteStmt&& other) noexcept;
    CSqliteStmt(const CSqliteStmt&) = delete;
    CSqliteStmt& operator=(const CSqliteStmt&) = delete;

    bool IsValid() const { return m_pStmt != nullptr; }

    // Parameters are numbered from 1, as in SQL.
    CSqliteStmt& Bind(int index, const QString& value);
    CSqliteStmt& Bind(int index, qint64 value);
    CSqliteStmt& Bind(int index, int value) { return Bind(index, qint64(value)); }
    CSqliteStmt& BindBlob(int index, const QByteArray& value);
    CSqliteStmt& BindNull(int index);

    // True while a row is available; false at the end or on an error (logged).
    bool Step();
    // Runs a statement that returns no rows; false on an error.
    bool Run();
    void Reset();

    QString Text(int column) const;
    qint64 Int(int column) const;
    QByteArray Blob(int column) const;
    bool IsNull(int column) const;

private:
    sqlite3* m_pDb = nullptr;
    sqlite3_stmt* m_pStmt = nullptr;
};

// The database connection: ":memory:" or a file path.
class CSqliteDb
{
public:
    CSqliteDb() = default;
    ~CSqliteDb();
    CSqliteDb(const CSqliteDb&) = delete;
    CSqliteDb& operator=(const CSqliteDb&) = delete;

    bool Open(const QString& path);
    bool IsOpen() const { return m_pDb != nullptr; }
    // Runs fixed SQL text (schema, transactions); never used with values from outside.
    bool Exec(const char* sql);
    CSqliteStmt Prepare(const char* sql);
    qint64 LastInsertId() const;
    // Rows the last INSERT, UPDATE or DELETE changed.
    qint64 Changes() const;
    QString LastError() const;

private:
    sqlite3* m_pDb = nullptr;
};

// Commits on Commit(), rolls back when left without it.
class CSqliteTransaction
{
public:
    explicit CSqliteTransaction(CSqliteDb& db) : m_db(db) { m_bOpen = m_db.Exec("BEGIN"); }
    ~CSqliteTransaction()
    {
        if (m_bOpen)
            m_db.Exec("ROLLBACK");
    }
    bool Commit()
    {
        if (!m_bOpen)
            return false;
        m_bOpen = false;
        return m_db.Exec("COMMIT");
    }

private:
    CSqliteDb& m_db;
    bool m_bOpen = false;
};

} // namespace SRV
