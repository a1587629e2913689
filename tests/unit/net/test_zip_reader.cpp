// Archives made by Python's zipfile (tests/fixtures/zip/make_fixtures.py); the broken
// ones are zipfile's output with header bytes edited by the same script.
#include "net/CFrameCodec.h"
#include "net/CZipMemoryReader.h"

#include "support/TestDirs.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>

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
    // Sizes and offset in the ZIP64 field, found through the ZIP64 end record.
    {"zip64.zip", "s.txt", kDefault, "message.xml"},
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

// The folding CRC works in steps of 16, 64 and 256 bytes with different code for each;
// zlib's table-driven crc32 is the reference.
TEST(ZipMemoryReader, Crc32AgreesWithZlib)
{
    std::mt19937 random(7);
    QByteArray bytes(300 * 1024, Qt::Uninitialized);
    for (char& b : bytes)
        b = char(random());
    const auto zlibCrc = [](quint32 crc, QByteArrayView v) {
        return quint32(crc32(crc, reinterpret_cast<const Bytef*>(v.data()), uInt(v.size())));
    };
    for (const quint32 start : {0u, 0xFFFFFFFFu, 0x1234ABCDu}) {
        for (qsizetype size = 0; size <= 1100; ++size) {
            for (qsizetype offset = 0; offset < 3; ++offset) {
                const QByteArrayView v = QByteArrayView(bytes).sliced(offset, size);
                ASSERT_EQ(CZipMemoryReader::Crc32(start, v), zlibCrc(start, v))
                    << "start " << start << " size " << size << " offset " << offset;
            }
        }
        for (const qsizetype size : {qsizetype(4095), qsizetype(65536), qsizetype(65536 + 17), bytes.size()})
            ASSERT_EQ(CZipMemoryReader::Crc32(start, QByteArrayView(bytes).first(size)),
                      zlibCrc(start, QByteArrayView(bytes).first(size)))
                << size;
    }
    // Continuing from an earlier part gives the CRC of the whole.
    const quint32 part = CZipMemoryReader::Crc32(0, QByteArrayView(bytes).first(1000));
    EXPECT_EQ(CZipMemoryReader::Crc32(part, QByteArrayView(bytes).sliced(1000)), zlibCrc(0, bytes));
}

// The member is inflated into a buffer of its recorded size, so that size must be
// checked against what the data could come to before anything is allocated for it.
TEST(ZipMemoryReader, RecordedSizeBeyondWhatTheDataCanHoldFails)
{
    const QByteArray archive = Fixture(QStringLiteral("zip/deflated.zip"));
    ASSERT_TRUE(archive.startsWith("PK\x03\x04"));
    const qsizetype central = archive.indexOf("PK\x01\x02");
    ASSERT_GT(central, 0);
    for (const quint32 recorded : {40u * 1024 * 1024, 64u * 1024 * 1024}) {
        QByteArray edited = archive;
        // Uncompressed size: local header offset 22, central header offset 24.
        for (const qsizetype at : {qsizetype(22), central + 24})
            std::memcpy(edited.data() + at, &recorded, 4); // little-endian, as the format is
        QByteArray out = "left from before";
        EXPECT_FALSE(CZipMemoryReader::ReadMember(edited, "s.txt", kDefault, out)) << recorded;
        EXPECT_TRUE(out.isEmpty());
    }
}

} // namespace

// A compressed frame's text comes with the member's CRC checked, worked out in the same
// pass as the text where the processor allows; every kernel level must refuse the same
// members, including one whose only change is behind the zero byte that ends the text.
TEST(ZipMemoryReader, CompressedFrameTextOnlyWhenTheCrcHolds)
{
    const struct
    {
        const char* fixture;
        QString text; // empty: refused
    } kFrames[] = {
        {"deflated.zip", QString::fromUtf8(Fixture(QStringLiteral("zip/message.xml")))},
        {"utf8.zip", QString::fromUtf8(Fixture(QStringLiteral("zip/message_utf8.xml")))},
        {"nul_inside.zip", QString(1000, QLatin1Char('a'))},
        {"crc_field.zip", QString()},
        {"crc_data.zip", QString()},
        {"nul_inside_changed_after.zip", QString()},
    };
    const CpuLevel before = CCpuKernels::Cap();
    for (const CpuLevel cap : {CpuLevel::Portable, CpuLevel::Sse2, CpuLevel::Avx2, CpuLevel::Avx512}) {
        CCpuKernels::SetCap(cap);
        for (const auto& f : kFrames) {
            SCOPED_TRACE(testing::Message() << f.fixture << " with " << CCpuKernels::Active().utf8Crc32Name);
            const QByteArray archive = Fixture(QStringLiteral("zip/") + QLatin1String(f.fixture));
            ASSERT_FALSE(archive.isEmpty());
            const auto entry =
                COM_SOCKET::CFrameCodec::Classify("<ZIP>" + archive, COM_SOCKET::PayloadMode::Message);
            ASSERT_TRUE(entry.has_value());
            EXPECT_EQ(entry->strText, f.text);
            EXPECT_EQ(entry->binary, archive);
        }
    }
    CCpuKernels::SetCap(before);
}
