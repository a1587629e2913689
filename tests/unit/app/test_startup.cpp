// What a start hands over: command-line links, the channel to a running copy, and the
// block companion programs read.
#include "app/CCommandLine.h"
#include "app/CInstanceChannel.h"
#include "app/CSharedBlock.h"

#include "support/EventWait.h"
#include "support/TestDirs.h"

#include <QSignalSpy>
#include <QtEndian>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ParseLink splits the link text at '|' into host, id, command and a comma-separated people list.
TEST(CommandLine, Links)
{
    struct Case
    {
        const char* line;
        const char* host;
        const char* id;
        const char* command;
        QStringList people;
    };
    const Case cases[] = {
        {"orbelintalk://chat.orbelin.test|dana|chat|kim,lee/",
         "chat.orbelin.test",
         "dana",
         "chat",
         {"kim", "lee"}},
        // A quoted command line leaves a quote before the scheme and after the link.
        {"\"orbelintalk://h|dana|chat|kim\"", "h", "dana", "chat", {"kim"}},
        {"--x orbelintalk://h|dana|memo|kim", "h", "dana", "memo", {"kim"}},
        {"orbelintalk://h|dana|chat|kim,,lee", "h", "dana", "chat", {"kim"}}, // up to the first empty one
        {"orbelintalk://h|dana", "h", "dana", "", {}},
        {"orbelintalk://", "", "", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The link is found inside the whole command line; HasLink must hold for every row, even a
        // bare scheme.
        const CCommandLine line{QString::fromUtf8(c.line)};
        ASSERT_TRUE(line.HasLink());
        const SStartLink link = CCommandLine::ParseLink(line.LinkText());
        EXPECT_EQ(link.host, c.host);
        EXPECT_EQ(link.id, c.id);
        EXPECT_EQ(link.command, c.command);
        // A link with fewer than four parts leaves the missing fields empty.
        EXPECT_EQ(link.PeopleList(), c.people);
    }
    // PendingList joins the people with '|', so "a,b" becomes "a|b".
    EXPECT_EQ(CCommandLine::ParseLink("h|d|chat|a,b").PendingList(), "a|b");
}

TEST(CommandLine, HostAndGuest)
{
    // Spaces around the value are trimmed, and a port stays part of the host.
    const std::pair<const char*, const char*> hosts[] = {
        {"-host: chat.orbelin.test ", "chat.orbelin.test"},
        {"-guest -host:h:8080", "h:8080"},
        {"-host:", ""},
    };
    for (const auto& [line, host] : hosts) {
        const CCommandLine commandLine{QString::fromUtf8(line)};
        EXPECT_TRUE(commandLine.HasHost()) << line;
        EXPECT_EQ(commandLine.Host(), host) << line;
    }
    // A host longer than 100 characters is cut to 100.
    EXPECT_EQ(CCommandLine(QStringLiteral("-host:") + QString(150, 'a')).Host().size(), 100);
    EXPECT_TRUE(CCommandLine(QStringLiteral("-guest")).IsGuest());
    EXPECT_FALSE(CCommandLine(QStringLiteral("-host:x")).IsGuest());
    // FromArguments skips the program name and joins the rest with spaces, so "b" ends up in the
    // host as "a b".
    EXPECT_EQ(CCommandLine::FromArguments({"prog", "-host:a", "b"}).Host(), "a b");
}

TEST(InstanceChannel, SecondStartReachesTheFirst)
{
    TestDir dir;
    const QString name = dir.Path(QStringLiteral("channel.sock"));
    CInstanceChannel first(name);
    CInstanceChannel second(name);
    // Sending fails while nothing listens on the socket path.
    EXPECT_FALSE(second.SendShow()); // nobody runs yet
    ASSERT_TRUE(first.Listen());
    QSignalSpy shown(&first, &CInstanceChannel::showRequested);
    QSignalSpy links(&first, &CInstanceChannel::linkReceived);
    EXPECT_TRUE(second.SendShow());
    EXPECT_TRUE(second.SendLink(QStringLiteral("h|dana|chat|kim")));
    // Both messages arrive as separate signals, and the link text passes unchanged.
    ASSERT_TRUE(WaitUntil([&] { return shown.size() == 1 && links.size() == 1; }));
    EXPECT_EQ(links[0][0].toString(), "h|dana|chat|kim");
    // The socket is the user's alone.
    struct stat st = {};
    ASSERT_EQ(::stat(name.toLocal8Bit().constData(), &st), 0);
    // No group or other permission bit is set on the socket file.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(SharedBlock, LayoutAndOwnerOnly)
{
    // The process id in the name keeps concurrent test runs apart.
    const QString name = QStringLiteral("/orbelintalk-test-%1").arg(::getpid());
    CSharedBlock block(name);
    ASSERT_TRUE(block.IsOpen());
    block.SetWindowId(0x01020304);
    block.Fill(QStringLiteral("dana@orbelin.test"), QStringLiteral("pw"), QString(200, QLatin1Char('h')),
               QStringLiteral("1234"));
    const QByteArray bytes = block.Bytes();
    // Offsets used below: the first text at 0, the password at 256 and the host at 512, each 256
    // bytes, then three 32-bit little-endian integers at 768, 772 and 776, and 2256 zero bytes
    // from 780 to the end at 3036.
    ASSERT_EQ(bytes.size(), 3036);
    // UTF-16 little-endian text, NUL padded, cut at the field.
    EXPECT_EQ(bytes.mid(0, 6), QByteArray("d\0a\0n\0", 6));
    EXPECT_EQ(bytes.mid(34, 2), QByteArray("\0\0", 2));
    EXPECT_EQ(bytes.mid(256, 6), QByteArray("p\0w\0\0\0", 6));
    // 256 bytes hold 128 UTF-16 units, so the last unit of the host field, at 766, is a character
    // rather than a terminator.
    EXPECT_EQ(bytes.mid(512 + 254, 2), QByteArray("h\0", 2)); // 128 of the 200 characters fit
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 768), 0u);
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 772), 0x01020304u);
    // The text "1234" is stored as the integer 1234.
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData() + 776), 1234);
    EXPECT_EQ(bytes.mid(780), QByteArray(2256, '\0'));

    struct stat st = {};
    const int fd = ::shm_open(name.toLocal8Bit().constData(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fstat(fd, &st), 0);
    ::close(fd);
    // The shared memory object can be read and written by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Only the 256-byte password field is zeroed; the first text stays.
    block.ClearPassword();
    EXPECT_EQ(block.Bytes().mid(256, 256), QByteArray(256, '\0'));
    EXPECT_EQ(block.Bytes().mid(0, 2), QByteArray("d\0", 2));
}

} // namespace
