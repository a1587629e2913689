#pragma once

#include "CppSQLite3Exception.h"

#include <QByteArrayView>

struct sqlite3;
struct sqlite3_stmt;

// The rows of one prepared statement, read one at a time. Made by
// CppSQLite3DB::ExecQuery, which has already stepped to the first row. Finalized when
// the object goes away (or by Finalize).
class CppSQLite3Query
{
public:
    CppSQLite3Query() = default;
    CppSQLite3Query(sqlite3* db, sqlite3_stmt* statement);
    ~CppSQLite3Query();
    CppSQLite3Query(CppSQLite3Query&& other) noexcept;
    CppSQLite3Query& operator=(CppSQLite3Query&& other) noexcept;
    CppSQLite3Query(const CppSQLite3Query&) = delete;
    CppSQLite3Query& operator=(const CppSQLite3Query&) = delete;

    // True when there is no current row (the statement ran to its end).
    bool Eof() const { return m_bEof; }
    // Steps to the next row; raises on failure (a lock, a damaged file, a cancel).
    void NextRow();
    int NumFields() const;
    // The column of the current row as text (its bytes as stored; empty for NULL).
    // Valid until the next step.
    QByteArrayView FieldText(int column) const;
    bool FieldIsNull(int column) const;
    void Finalize();

private:
    friend class CppSQLite3DB;
    // One step; false at the end.
    bool Step();

    sqlite3* m_pDb = nullptr;
    sqlite3_stmt* m_pStatement = nullptr;
    bool m_bEof = true;
};
