// tree_n.conf: the byte layout, reading what others (or a broken disk) left, and the
// private, atomic write.
#include "directory/CDirectory.h"
#include "directory/CTreeExpandFile.h"

#include "support/TestDirs.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

QByteArray Zeros(int n)
{
    return QByteArray(n, '\0');
}

// Three records, written out by hand from the layout: "D1" expanded, "SALES"
// collapsed, "-1" expanded, then the trailing value 7.
const QByteArray kThreeRecords = Bytes({3, 0, 0, 0}) + "D1" + Zeros(18) + Bytes({1}) + "SALES" + Zeros(15) +
                                 Bytes({0}) + "-1" + Zeros(18) + Bytes({1}) + Bytes({7, 0, 0, 0});

// One record whose 26-character key was cut at 20 bytes, no terminator, expanded.
const QByteArray kCutKey =
    Bytes({1, 0, 0, 0}) + "ABCDEFGHIJKLMNOPQRST" + Bytes({1}) + Bytes({0x78, 0x56, 0x34, 0x12});

TEST(TreeExpandFile, LayoutByHand)
{
    ASSERT_EQ(kThreeRecords.size(), 71);
    CTreeExpandFile file;
    file.Parse(kThreeRecords);
    EXPECT_EQ(file.Map(), (QHash<QString, bool>{{"D1", true}, {"SALES", false}, {"-1", true}}));
    EXPECT_EQ(file.Trailing(), 7u);
    EXPECT_EQ(CTreeExpandFile::Encode({{"D1", true}, {"SALES", false}, {"-1", true}}, 7), kThreeRecords);

    // A key longer than 20 bytes is cut; after reading it back the department is unknown.
    EXPECT_EQ(CTreeExpandFile::Encode({{"ABCDEFGHIJKLMNOPQRSTUVWXYZ", true}}, 0x12345678), kCutKey);
    file.Parse(kCutKey);
    EXPECT_TRUE(file.IsExpanded("ABCDEFGHIJKLMNOPQRST"));
    EXPECT_FALSE(file.IsExpanded("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    EXPECT_EQ(file.Trailing(), 0x12345678u);
}

TEST(TreeExpandFile, ShortAndHostileFiles)
{
    struct SCase
    {
        const char* name;
        QByteArray bytes;
        QHash<QString, bool> map;
        quint32 trailing;
    };
    const QByteArray d1 = "D1" + Zeros(18) + Bytes({1});
    const QByteArray d2 = "D2" + Zeros(18) + Bytes({0});
    const SCase cases[] = {
        {"empty", {}, {}, 0},
        {"count cut short", Bytes({1, 0}), {}, 0},
        {"no trailing value", Bytes({1, 0, 0, 0}) + d1, {{"D1", true}}, 0},
        {"part of a trailing value", Bytes({1, 0, 0, 0}) + d1 + Bytes({9, 9}), {{"D1", true}}, 0},
        {"records missing", Bytes({3, 0, 0, 0}) + d1 + d2, {{"D1", true}, {"D2", false}}, 0},
        {"half a record", Bytes({2, 0, 0, 0}) + d1 + "D2" + Zeros(5), {{"D1", true}}, 0},
        {"huge count", Bytes({0xff, 0xff, 0xff, 0xff}) + d1 + Bytes({5, 0, 0, 0}), {{"D1", true}}, 0},
        {"count with the top bit set", Bytes({1, 0, 0, 0x80}) + d1 + Bytes({5, 0, 0, 0}), {{"D1", true}}, 0},
        {"later record wins",
         Bytes({2, 0, 0, 0}) + d1 + "D1" + Zeros(18) + Bytes({0}) + Bytes({2, 0, 0, 0}),
         {{"D1", false}},
         2},
        {"flag other than 1 is collapsed",
         Bytes({1, 0, 0, 0}) + "D1" + Zeros(18) + Bytes({2}),
         {{"D1", false}},
         0},
        // the trailing value is wherever the count says, here the start of the next record
        {"fewer records than present", Bytes({1, 0, 0, 0}) + d1 + d2, {{"D1", true}}, 0x3244},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTreeExpandFile file;
        file.SetTrailing(99); // nothing of an earlier file survives
        file.Parse(c.bytes);
        EXPECT_EQ(file.Map(), c.map);
        EXPECT_EQ(file.Trailing(), c.trailing);
    }
}

TEST(TreeExpandFile, SaveIsPrivateAndKeepsTheTrailingValue)
{
    TestDir dir;
    const QString path = dir.Write("tree_n.conf", kThreeRecords);
    CTreeExpandFile file;
    ASSERT_TRUE(file.Load(path));

    CDirectory directory;
    directory.CreateFavoritesRoot("Favorites")->expanded = true;
    auto sales = std::make_unique<TreeCtrlItem>("Sales");
    sales->KEY = "SALES";
    directory.AddDepartment(std::move(sales));
    ASSERT_TRUE(file.Save(path, CTreeExpandFile::RecordsOf(directory)));

    const QByteArray expected = Bytes({2, 0, 0, 0}) + "-1" + Zeros(18) + Bytes({1}) + "SALES" + Zeros(15) +
                                Bytes({0}) + Bytes({7, 0, 0, 0});
    EXPECT_EQ(TestDir::Read(path), expected);
    const QFile::Permissions ownerGroupOther(0x7077); // owner, group and other bits
    EXPECT_EQ(QFile::permissions(path) & ownerGroupOther, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_FALSE(QFile::exists(path + ".tmp"));

    CTreeExpandFile missing;
    EXPECT_FALSE(missing.Load(dir.Path("none.conf")));
    EXPECT_TRUE(missing.Map().isEmpty());
}

} // namespace
