#include "resources/CPrivateFiles.h"

#include "support/QtPrinters.h"
#include "support/TestDirs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

TEST(PrivateFiles, AtomicWriteIsOwnerOnlyAndLeavesNoTemporary)
{
    TestDir dir;
    const QString folder = dir.Path("Messenger");
    ASSERT_TRUE(CPrivateFiles::EnsurePrivateDir(folder));
    const QFile::Permissions ownerGroupOther(0x7077);
    EXPECT_EQ(QFileInfo(folder).permissions() & ownerGroupOther,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString path = folder + QStringLiteral("/data.bin");
    ASSERT_TRUE(CPrivateFiles::WriteFileAtomic(path, "first"));
    ASSERT_TRUE(CPrivateFiles::WriteFileAtomic(path, "second"));
    EXPECT_EQ(TestDir::Read(path), QByteArray("second"));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tmp")));
    const QFile::Permissions perms = QFileInfo(path).permissions();
    EXPECT_TRUE(perms & QFile::ReadOwner);
    EXPECT_FALSE(perms & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther));
}

// What happened to the names in one folder, as inotify reports it: "event name" lines.
class FolderEvents
{
public:
    explicit FolderEvents(const QString& folder)
    {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            m_watch = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                          IN_CREATE | IN_OPEN | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE |
                                              IN_MOVED_FROM | IN_MOVED_TO);
    }
    ~FolderEvents()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Ok() const { return m_fd >= 0 && m_watch >= 0; }
    // Every event queued so far; the kernel queues them as they happen, so nothing
    // needs to be waited for.
    QStringList Take()
    {
        QStringList events;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const QString name = event->len ? QFile::decodeName(event->name) : QString();
                for (const auto& [mask, text] : {std::pair{IN_CREATE, "create"},
                                                 {IN_OPEN, "open"},
                                                 {IN_MODIFY, "modify"},
                                                 {IN_CLOSE_WRITE, "close"},
                                                 {IN_DELETE, "delete"},
                                                 {IN_MOVED_FROM, "moved-from"},
                                                 {IN_MOVED_TO, "moved-to"}})
                    if (event->mask & mask)
                        events << QString::fromLatin1(text) + u' ' + name;
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
        return events;
    }

private:
    int m_fd = -1;
    int m_watch = -1;
};

// A reader of the file never finds it missing, empty or half written: the new content
// is written to another name and moved over the old one in one step.
TEST(PrivateFiles, AReaderSeesTheOldFileOrTheNewOneNeverHalfOfIt)
{
    TestDir dir;
    const QString path = dir.Path(QStringLiteral("data.bin"));
    const QByteArray before(100000, 'o');
    const QByteArray after(200000, 'n');
    ASSERT_TRUE(CPrivateFiles::WriteFileAtomic(path, before));

    // A reader that opened the file before the write still reads all of the old content.
    QFile reader(path);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    FolderEvents events(dir.Path());
    ASSERT_TRUE(events.Ok());
    ASSERT_TRUE(CPrivateFiles::WriteFileAtomic(path, after));
    const QStringList seen = events.Take();
    EXPECT_EQ(reader.readAll(), before);
    EXPECT_EQ(TestDir::Read(path), after);

    // The only thing that happened under the file's own name is the move onto it, last.
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last(), QStringLiteral("moved-to data.bin")) << seen.join(u';').toStdString();
    EXPECT_EQ(seen.filter(QRegularExpression(QStringLiteral(" data\\.bin$"))),
              QStringList{QStringLiteral("moved-to data.bin")})
        << seen.join(u';').toStdString();
    // What was written went to another file of the same folder, moved from there.
    const QStringList written = seen.filter(QStringLiteral("modify "));
    ASSERT_FALSE(written.isEmpty());
    const QString temporary = written.first().mid(7);
    EXPECT_TRUE(seen.contains(QStringLiteral("moved-from ") + temporary)) << seen.join(u';').toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.Path(temporary)));
}

// Files of this process may not grow past a size while it lives (root included);
// a write beyond it fails instead of raising a signal.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_bOk = ::getrlimit(RLIMIT_FSIZE, &m_before) == 0;
        m_oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_before;
        limit.rlim_cur = bytes;
        m_bOk = m_bOk && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_oldSignal);
    }
    bool Ok() const { return m_bOk; }

private:
    rlimit m_before{};
    void (*m_oldSignal)(int) = SIG_DFL;
    bool m_bOk = false;
};

TEST(PrivateFiles, AFailedWriteLeavesTheOldFile)
{
    TestDir dir;
    const QString path = dir.Path(QStringLiteral("data.bin"));
    ASSERT_TRUE(CPrivateFiles::WriteFileAtomic(path, "old and whole"));
    QString error;
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Ok());
        EXPECT_FALSE(CPrivateFiles::WriteFileAtomic(path, QByteArray(100000, 'n'), &error));
    }
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(TestDir::Read(path), QByteArray("old and whole"));
    // Nothing of the failed attempt is left beside it.
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("data.bin")});
}

TEST(PrivateFiles, ReadRefusesOversizedFiles)
{
    TestDir dir;
    const QString path = dir.Write(QStringLiteral("big"), QByteArray(101, 'x'));
    QByteArray out;
    EXPECT_FALSE(CPrivateFiles::ReadFileLimited(path, 100, out));
    EXPECT_TRUE(CPrivateFiles::ReadFileLimited(path, 101, out));
    EXPECT_EQ(out.size(), 101);
    EXPECT_FALSE(CPrivateFiles::ReadFileLimited(dir.Path("missing"), 100, out));
}

} // namespace
