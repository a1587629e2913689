// Two starts of the real program for the same user: the second hands its link (or its
// wish to be shown) to the first and ends at once.
#include "support/EventWait.h"
#include "support/TestDirs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

QString Program()
{
    return QStringLiteral(ORB_BIN_DIR "/orbelintalk");
}

TEST(TwoStarts, SecondStartHandsItsLinkToTheFirstAndEnds)
{
    TestDir home;
    QDir().mkpath(home.Path(QStringLiteral("run")));
    QFile::setPermissions(home.Path(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.Path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.Path(QStringLiteral("run")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.Path(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(Program(), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    const QString socket = home.Path(QStringLiteral("run/orbelintalk-%1.sock").arg(::getuid()));
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(socket); }, 20000));

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(Program(), {QStringLiteral("orbelintalk://127.0.0.1|dana|chat|kim/")});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);

    QProcess third; // no link: the first shows itself, the third ends
    third.setProcessEnvironment(env);
    third.start(Program(), {});
    ASSERT_TRUE(third.waitForFinished(20000));
    EXPECT_EQ(third.exitCode(), 0);

    // The first got the link; nobody is logged in there, so it is not acted on.
    QByteArray output;
    EXPECT_TRUE(WaitUntil(
        [&] {
            output += first.readAll();
            return output.contains("link from a later start is not for this session");
        },
        20000))
        << output.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished(10000);
}

} // namespace
