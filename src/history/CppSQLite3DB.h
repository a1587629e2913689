#pragma once

#include "CppSQLite3Exception.h"
#include "CppSQLite3Query.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>

struct sqlite3;

// One SQLite database opened read only: history files belong to the program that
// writes them, so nothing here can create a file, a table or a row. Statements are
// prepared and take their values as bound parameters only; failures are raised as
// CppSQLite3Exception. The connection closes when the object goes away.
//
// Not shared between threads: each search opens its own.
class CppSQLite3DB
{
public:
    static constexpr int kDefaultBusyTimeoutMs = 60000;

    CppSQLite3DB() = default;
    ~CppSQLite3DB();
    CppSQLite3DB(const CppSQLite3DB&) = delete;
    CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;

    // Opens an existing file read only (SQLITE_OPEN_READONLY), the path as UTF-8 bytes.
    // A missing file is an error here; whether the file is a database shows with the
    // first query.
    void Open(const QByteArray& utf8Path);
    void Close();
    bool IsOpen() const { return m_pDb != nullptr; }

    // While another connection holds a lock, a statement waits this long for it
    // before it fails with SQLITE_BUSY (60000 ms unless set).
    void SetBusyTimeout(int ms) { m_nBusyTimeoutMs = ms; }
    // A flag another thread may raise: a statement under way then stops within a few
    // thousand steps of the engine, and a wait for a lock within a few milliseconds,
    // with SQLITE_INTERRUPT. Must outlive the connection.
    void SetCancelFlag(const std::atomic_bool* cancel);

    // Prepares a statement and binds the values to ?1, ?2, ... as text.
    CppSQLite3Query ExecQuery(const char* sql, const QList<QByteArray>& textParameters = {});

private:
    static int OnBusy(void* self, int count);
    static int OnProgress(void* self);
    [[noreturn]] void Raise(int code) const;

    sqlite3* m_pDb = nullptr;
    int m_nBusyTimeoutMs = kDefaultBusyTimeoutMs;
    qint64 m_nBusyStartMs = 0;
    const std::atomic_bool* m_pCancel = nullptr;
};
