/*
 * Holds one prepared SQLite statement, reads its rows one at a time and finalizes it when the
 * object goes. Step drives the statement, and NextRow keeps m_bEof current from it; the field
 * readers give nothing once m_bEof is set. A move hands the statement over and leaves the source
 * at its end, with nothing left to finalize.
 */
#include "CppSQLite3Query.h"

#include <QString>

#include <sqlite3.h>

#include <utility>

CppSQLite3Query::CppSQLite3Query(sqlite3* db, sqlite3_stmt* statement) : m_pDb(db), m_pStatement(statement) {}

CppSQLite3Query::~CppSQLite3Query()
{
    Finalize();
}

CppSQLite3Query::CppSQLite3Query(CppSQLite3Query&& other) noexcept
    : m_pDb(std::exchange(other.m_pDb, nullptr)), m_pStatement(std::exchange(other.m_pStatement, nullptr)),
      m_bEof(std::exchange(other.m_bEof, true))
{}

CppSQLite3Query& CppSQLite3Query::operator=(CppSQLite3Query&& other) noexcept
{
    if (this != &other) {
        // Finalizes the statement this object already holds before taking the other's, so it is
        // not leaked.
        Finalize();
        m_pDb = std::exchange(other.m_pDb, nullptr);
        m_pStatement = std::exchange(other.m_pStatement, nullptr);
        m_bEof = std::exchange(other.m_bEof, true);
    }
    return *this;
}

bool CppSQLite3Query::Step()
{
    if (!m_pStatement)
        return false;
    const int rc = sqlite3_step(m_pStatement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Any other result (a lock that timed out, SQLITE_INTERRUPT from the cancel flag, a damaged
    // file) becomes an exception with the connection's message.
    const QString message = QString::fromUtf8(sqlite3_errmsg(m_pDb));
    throw CppSQLite3Exception(rc, message);
}

void CppSQLite3Query::NextRow()
{
    m_bEof = !Step();
}

int CppSQLite3Query::NumFields() const
{
    return m_pStatement ? sqlite3_column_count(m_pStatement) : 0;
}

QByteArrayView CppSQLite3Query::FieldText(int column) const
{
    // A column out of range, or no current row, gives an empty view without asking the library.
    if (m_bEof || !m_pStatement || column < 0 || column >= sqlite3_column_count(m_pStatement))
        return {};
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_pStatement, column));
    if (!text)
        return {};
    return QByteArrayView(text, sqlite3_column_bytes(m_pStatement, column));
}

bool CppSQLite3Query::FieldIsNull(int column) const
{
    return m_bEof || !m_pStatement || column < 0 || column >= sqlite3_column_count(m_pStatement) ||
           sqlite3_column_type(m_pStatement, column) == SQLITE_NULL;
}

void CppSQLite3Query::Finalize()
{
    if (m_pStatement) {
        sqlite3_finalize(m_pStatement);
        m_pStatement = nullptr;
    }
    // A finalized query reads as ended, so later field reads report nothing.
    m_bEof = true;
}
