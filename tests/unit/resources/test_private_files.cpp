#include "resources/CPrivateFiles.h"

#include "support/TestDirs.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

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
