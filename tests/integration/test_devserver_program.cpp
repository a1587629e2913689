// The server program as people start it: its defaults must be accepted, a limit outside
// its range refused with a message.
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs the server program with the sample company file and a database in a temporary folder, reads
// its output until it names its control port or exits, and then stops it. Tests tell a start from
// a refusal by the messenger's listening line, and check that a refused value ends the program
// with code 2 and names the option on stderr.
struct SRun
{
    int code = -1;
    QString out, err;
};

// Starts the program, reads until it said where it listens (or ended), then stops it.
SRun RunProgram(const QStringList& extra)
{
    QTemporaryDir dir;
    QProcess server;
    server.start(QStringLiteral(ORB_DEVSERVER_PATH),
                 QStringList{QStringLiteral("--company"), QStringLiteral(ORB_DATA_DIR "/company/sample.xml"),
                             QStringLiteral("--db"), dir.filePath(QStringLiteral("db"))} +
                     extra);
    SRun run;
    // code stays -1 when the program never starts.
    if (!server.waitForStarted(10000))
        return run;
    // Stops on the control line, on exit, or after ten seconds without output, so a hung program
    // cannot stall the test.
    while (server.state() == QProcess::Running && !run.out.contains(QStringLiteral("control ")))
        if (server.waitForReadyRead(10000))
            run.out += QString::fromLocal8Bit(server.readAllStandardOutput());
        else
            break;
    if (server.state() == QProcess::Running) {
        server.terminate();
        server.waitForFinished(10000);
    }
    run.out += QString::fromLocal8Bit(server.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(server.readAllStandardError());
    run.code = server.exitCode();
    return run;
}

TEST(DevServerProgram, StartsWithEveryDefaultLimit)
{
    const SRun run = RunProgram(
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--web-port"), QStringLiteral("0")});
    EXPECT_TRUE(run.out.contains(QStringLiteral("messenger 127.0.0.1:"))) << run.err.toStdString();
}

TEST(DevServerProgram, LimitsOutsideTheirRangeAreRefused)
{
    // 4294967296 is 2^32 and is accepted as a file size; 2147483648 is one above the largest
    // signed 32-bit int and is refused as a connection count.
    const struct
    {
        const char* option;
        const char* value;
        bool starts;
    } cases[] = {
        {"--max-file-bytes", "4294967296", true}, // files above 2 GiB are a setting away
        {"--max-file-bytes", "-1", false},
        {"--file-days", "0", false},
        {"--file-days", "1", true},
        {"--max-file-connections", "2147483648", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.value);
        const SRun run = RunProgram({QString::fromLatin1(c.option), QString::fromLatin1(c.value)});
        EXPECT_EQ(run.out.contains(QStringLiteral("messenger 127.0.0.1:")), c.starts)
            << run.err.toStdString();
        if (!c.starts) {
            EXPECT_EQ(run.code, 2);
            // c.option + 2 skips the leading dashes, so the message must contain the bare option
            // name.
            EXPECT_TRUE(run.err.contains(QString::fromLatin1(c.option + 2))) << run.err.toStdString();
        }
    }
}

} // namespace
