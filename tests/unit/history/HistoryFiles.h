#pragma once

// History files written by the sqlite3 command-line tool, as another program would
// write them: the reader under test never made them.
#include <QByteArray>
#include <QProcess>
#include <QString>

namespace historytest {

// The three tables with the column layout the reader relies on (TIME, a column it
// never reads, USERNAME, the participants' count, TXT).
inline const char* const kSchema =
    "CREATE TABLE t_mess_saveu(TIME TEXT, ROOMKEY TEXT, USERNAME TEXT, USERCOUNT INTEGER, TXT TEXT);\n"
    "CREATE TABLE t_mess_saveb(TIME TEXT, ROOMKEY TEXT, USERNAME TEXT, USERCOUNT INTEGER, TXT TEXT);\n"
    "CREATE TABLE T_MESS_SAVE(TIME TEXT, ROOMKEY TEXT, USERNAME TEXT, USERCOUNT INTEGER, TXT TEXT);\n";

// Runs the sqlite3 tool on the file with the statements on its input; the tool's
// error output when it fails, empty when it worked.
inline QString RunSqlite(const QString& path, const QByteArray& sql)
{
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), path});
    if (!tool.waitForStarted(10000))
        return QStringLiteral("sqlite3 did not start");
    tool.write(sql);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(60000))
        return QStringLiteral("sqlite3 did not finish");
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return QStringLiteral("sqlite3 failed: ") + QString::fromUtf8(tool.readAllStandardError());
    return {};
}

} // namespace historytest
