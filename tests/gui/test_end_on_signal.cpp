// The end of the program by a signal, in a real child process: the desktop's logout
// (SIGTERM), Ctrl+C (SIGINT) and a closed terminal (SIGHUP) log out and write the talk
// list, as Exit does. The child saves nothing before it is told to end.
#include "chat/CTalkListFile.h"

#include "support/EventWait.h"
#include "support/TestDirs.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(EndOnSignal, TalkListIsSavedAndTheServerToldForEachEndingSignal)
{
    const std::pair<const char*, int> signalsSent[] = {
        {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const auto& [name, signalNumber] : signalsSent) {
        SCOPED_TRACE(name);
        TestDir dir;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.Path());
        child.setProcessEnvironment(env);
        child.start(QStringLiteral(ORB_BIN_DIR "/end_on_signal_child"), {dir.Path()});
        ASSERT_TRUE(child.waitForStarted(10000));
        QByteArray output;
        ASSERT_TRUE(WaitUntil(
            [&] {
                output += child.readAllStandardOutput();
                return output.contains("ready\n") || child.state() == QProcess::NotRunning;
            },
            20000));
        ASSERT_TRUE(output.contains("ready\n")) << child.readAllStandardError().toStdString();
        const QString path = dir.Path(QStringLiteral("HRlist.dat"));
        EXPECT_FALSE(QFileInfo::exists(path)); // nothing written before the end

        ASSERT_EQ(::kill(pid_t(child.processId()), signalNumber), 0);
        ASSERT_TRUE(child.waitForFinished(20000));
        output += child.readAllStandardOutput();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
        EXPECT_TRUE(output.contains("logout-received 1\n")) << output.toStdString();

        CTalkListFile::SContents contents;
        ASSERT_EQ(CTalkListFile::Parse(TestDir::Read(path), contents), CTalkListFile::EParse::Ok);
        EXPECT_EQ(contents.userId, QStringLiteral("dana"));
        ASSERT_EQ(contents.rooms.size(), 1);
        EXPECT_EQ(contents.rooms[0].ROOMKEY, QStringLiteral("R1"));
        EXPECT_EQ(contents.rooms[0].MSG, QStringLiteral("hi"));
        // The tree's state was written on the same way out.
        EXPECT_TRUE(QFileInfo::exists(dir.Path(QStringLiteral("tree_n.conf"))));
    }
}

} // namespace
