#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A failure of the SQLite library as the history reader meets it: the result code
// (SQLITE_BUSY, SQLITE_NOTADB, ...) and the library's own message.
class CppSQLite3Exception : public std::exception
{
public:
    CppSQLite3Exception(int errorCode, const QString& message)
        : m_nErrorCode(errorCode), m_strMessage(message), m_what(message.toUtf8())
    {}

    // The primary result code (the low byte of an extended code).
    int ErrorCode() const { return m_nErrorCode & 0xff; }
    int ExtendedErrorCode() const { return m_nErrorCode; }
    const QString& ErrorMessage() const { return m_strMessage; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    int m_nErrorCode = 0;
    QString m_strMessage;
    QByteArray m_what;
};
