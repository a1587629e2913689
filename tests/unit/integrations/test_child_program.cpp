// A real child program: arguments reach it untouched (no shell), its output comes line
// by line, its end and a stop are reported, a missing program says so.
#include "integrations/CChildProgram.h"
#include "support/EventWait.h"
#include "support/TestDirs.h"

#include <QFile>
#include <QProcess>

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

struct SHeard
{
    QStringList lines;
    QList<int> exits;
    bool started = false;
    QString failed;
};

void Listen(CChildProgram& program, SHeard& heard)
{
    QObject::connect(&program, &CChildProgram::started, [&heard] { heard.started = true; });
    QObject::connect(&program, &CChildProgram::outputLine,
                     [&heard](const QString& line) { heard.lines << line; });
    QObject::connect(&program, &CChildProgram::finished,
                     [&heard](int code, bool crashed) { heard.exits << (crashed ? -1 : code); });
    QObject::connect(&program, &CChildProgram::failedToStart,
                     [&heard](const QString& why) { heard.failed = why; });
}

} // namespace

TEST(ChildProgram, ArgumentsAreNotInterpretedAndOutputComesLineByLine)
{
    CProcessChildProgram program;
    SHeard heard;
    Listen(program, heard);
    const QString printf = CChildProgram::Find(QStringLiteral("printf"));
    ASSERT_FALSE(printf.isEmpty());
    // Shell syntax in an argument stays text; a carriage return before the break goes.
    program.Start(printf, {QStringLiteral("%s\\r\\n%s\\nlast without break"),
                           QStringLiteral("$(id) ; `id` | x"), QStringLiteral("two")});
    ASSERT_TRUE(WaitUntil([&] { return !heard.exits.isEmpty(); }));
    EXPECT_TRUE(heard.started);
    EXPECT_EQ(heard.lines, (QStringList{QStringLiteral("$(id) ; `id` | x"), QStringLiteral("two"),
                                        QStringLiteral("last without break")}));
    EXPECT_EQ(heard.exits, QList<int>{0});
    EXPECT_FALSE(program.IsRunning());
}

TEST(ChildProgram, AStoppedProgramEndsAndAMissingOneSaysSo)
{
    CProcessChildProgram program;
    SHeard heard;
    Listen(program, heard);
    program.Start(CChildProgram::Find(QStringLiteral("cat")), {});
    ASSERT_TRUE(WaitUntil([&] { return heard.started; }));
    EXPECT_TRUE(program.IsRunning());
    program.Stop();
    ASSERT_TRUE(WaitUntil([&] { return !heard.exits.isEmpty(); }));
    EXPECT_FALSE(program.IsRunning());

    CProcessChildProgram missing;
    SHeard missingHeard;
    Listen(missing, missingHeard);
    missing.Start(QStringLiteral("/nonexistent/orb-no-such-program"), {});
    ASSERT_TRUE(WaitUntil([&] { return !missingHeard.failed.isEmpty(); }));
    EXPECT_FALSE(missingHeard.started);
}

TEST(ChildProgram, FindTakesNamesOnThePathAndExecutableAbsolutePathsOnly)
{
    EXPECT_FALSE(CChildProgram::Find(QStringLiteral("sh")).isEmpty());
    EXPECT_TRUE(CChildProgram::Find(QStringLiteral("orb-no-such-program")).isEmpty());
    TestDir dir;
    const QString plain = dir.Path(QStringLiteral("plain"));
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_TRUE(CChildProgram::Find(plain).isEmpty());
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    EXPECT_EQ(CChildProgram::Find(plain), plain);
    EXPECT_TRUE(CChildProgram::Find(QString()).isEmpty());
    const QString sh = CChildProgram::Find(QStringLiteral("sh"));
    EXPECT_EQ(CChildProgram::Find(sh), sh);
}

// A messenger that crashes must not leave its engines running (a SIP engine kept
// alive would hold the account and its port).
TEST(ChildProgram, AProgramDoesNotOutliveAMessengerThatDies)
{
    QProcess parent;
    parent.start(QStringLiteral(ORB_BIN_DIR "/child_program_parent"), {});
    ASSERT_TRUE(parent.waitForFinished(10000));
    const qint64 child = parent.readAllStandardOutput().trimmed().toLongLong();
    ASSERT_GT(child, 0);
    // The child is told when its parent dies; it ends within moments.
    // Gone, or a zombie nobody has reaped yet (a container's first process may not).
    const auto gone = [child] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        return close >= 0 && line.mid(close + 2, 1) == "Z";
    };
    EXPECT_TRUE(WaitUntil(gone, 5000));
}
