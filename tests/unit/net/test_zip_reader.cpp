// Archives made by Python's zipfile (tests/fixtures/zip/make_fixtures.py); the broken
// ones are zipfile's output with header bytes edited by the same script.
#include "net/CZipMemoryReader.h"

#include "support/TestDirs.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace {

constexpr qint64 kDefault = CZipMemoryReader::kDefaultMaxInflatedBytes;

struct Case
{
    const char* fixture; // under tests/fixtures/zip; empty: no bytes at all
    const char* member;
    qint64 bound;
    // nullptr: must fail. Otherwise the fixture holding the member's bytes, or a
    // .sha256 fixture with the hash of big ones.
    const char* expected;
};

const Case kCases[] = {
    {"deflated.zip", "s.txt", kDefault, "message.xml"},
    {"upper_name.zip", "s.txt", kDefault, "message.xml"},
    {"deflated.zip", "S.Txt", kDefault, "message.xml"},
    {"stored.zip", "s.txt", kDefault, "message.xml"},
    {"utf8.zip", "s.txt", kDefault, "message_utf8.xml"},
    {"with_comment.zip", "s.txt", kDefault, "message.xml"},
    // Preceded by "dir/s.txt", "s.txt.bak" and others that must not match.
    {"others_first.zip", "s.txt", kDefault, "message.xml"},
    {"empty_member.zip", "s.txt", kDefault, ""},
    // More than one inflation step.
    {"large_100k.zip", "s.txt", kDefault, "large_100k.sha256"},
    {"bomb_10m.zip", "s.txt", kDefault, "bomb_10m.sha256"},

    // Holds "dir/s.txt", "s.txt.bak", "xs.txt" and "s.tx" only.
    {"no_member.zip", "s.txt", kDefault, nullptr},
    {"deflated.zip", "message.xml", kDefault, nullptr},
    // Named "s.txt", a zero byte, "x".
    {"nul_in_name.zip", "s.txt", kDefault, nullptr},
    {"truncated.zip", "s.txt", kDefault, nullptr},
    {"garbage.bin", "s.txt", kDefault, nullptr},
    {"", "s.txt", kDefault, nullptr},
    {"encrypted_flag.zip", "s.txt", kDefault, nullptr},
    {"bzip2.zip", "s.txt", kDefault, nullptr},
    {"crc_field.zip", "s.txt", kDefault, nullptr},
    {"crc_data.zip", "s.txt", kDefault, nullptr},
    {"cd_out_of_range.zip", "s.txt", kDefault, nullptr},
    {"local_out_of_range.zip", "s.txt", kDefault, nullptr},
    // 100 KiB of data recorded as 500 bytes: the rest must not slip past the bound.
    {"size_lies_low.zip", "s.txt", 1000, nullptr},
    {"size_lies_low.zip", "s.txt", kDefault, nullptr},
    // Recorded as 100 bytes more than the data holds.
    {"size_lies_high.zip", "s.txt", kDefault, nullptr},
    {"large_100k.zip", "s.txt", 1000, nullptr},
    {"bomb_10m.zip", "s.txt", 64 * 1024, nullptr},
};

TEST(ZipMemoryReader, ReadsMemberOrFailsWithEmptyOutput)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.fixture << " / " << c.member << " / bound " << c.bound);
        const QByteArray archive = *c.fixture ? Fixture(QStringLiteral("zip/") + c.fixture) : QByteArray();
        ASSERT_EQ(archive.isEmpty(), !*c.fixture) << "fixture missing";
        QByteArray out = "left from before";
        const bool ok = CZipMemoryReader::ReadMember(archive, c.member, c.bound, out);
        if (!c.expected) {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(out.isEmpty());
            continue;
        }
        ASSERT_TRUE(ok);
        const QString expected = QString::fromLatin1(c.expected);
        if (expected.endsWith(QLatin1String(".sha256")))
            EXPECT_EQ(QCryptographicHash::hash(out, QCryptographicHash::Sha256).toHex(),
                      Fixture(QStringLiteral("zip/") + expected).trimmed());
        else if (expected.isEmpty())
            EXPECT_TRUE(out.isEmpty());
        else
            EXPECT_EQ(out, Fixture(QStringLiteral("zip/") + expected)); // byte for byte
    }
}

TEST(ZipMemoryReader, BoundIsInclusive)
{
    const QByteArray archive = Fixture(QStringLiteral("zip/deflated.zip"));
    const QByteArray message = Fixture(QStringLiteral("zip/message.xml"));
    ASSERT_FALSE(message.isEmpty());
    QByteArray out;
    EXPECT_TRUE(CZipMemoryReader::ReadMember(archive, "s.txt", message.size(), out));
    EXPECT_EQ(out, message);
    EXPECT_FALSE(CZipMemoryReader::ReadMember(archive, "s.txt", message.size() - 1, out));
    EXPECT_TRUE(out.isEmpty());
}

} // namespace
