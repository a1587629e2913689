// Vectors made with the openssl command line:
//   { printf '%s' "$msg"; head -c $pad /dev/zero; } | openssl enc -aes-128-ecb -nopad -K <hex of key>
#include "net/CAesEcb.h"

#include <gtest/gtest.h>

#include <string>

using COM_ENCRYPTION::CAesEcb;

namespace {

struct Vector
{
    const char* plain;
    const char* hex;
};

const Vector kVectors[] = {
    // 20 bytes: two blocks, the second zero-padded.
    {"<XML><VER>1</VER>abc", "9931842477536A3D25375AD843CE9350CB39DEA71300627F347B29B54737B0A5"},
    // Exactly 16 bytes: one block, no padding block.
    {"<XML>abcdefghij>", "8579419BA98B82E448D26F369930FDEF"},
    {"A", "179C2F022789238223574C6D9C431F3F"},
    {"", ""},
};

TEST(AesEcb, EncryptsLikeOpensslWithZeroPadding)
{
    const CAesEcb aes(QByteArrayView("Blue ox runs 908"));
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.plain);
        EXPECT_EQ(aes.EncryptToHex(QByteArrayView(v.plain)), QByteArray(v.hex));
        QByteArray plain;
        ASSERT_TRUE(aes.DecryptHex(QByteArrayView(v.hex), plain));
        EXPECT_EQ(plain, QByteArray(v.plain)); // zero padding cut away
    }
}

TEST(AesEcb, RejectsHexThatIsNotWholeUpperCaseBlocks)
{
    const CAesEcb aes(QByteArrayView("Blue ox runs 908"));
    const char* bad[] = {
        "179c2f022789238223574c6d9c431f3f", // lower case is not our hex
        "179C2F022789238223574C6D9C431F3",  // odd length
        "179C2F02",                         // not a whole block
        "179C2F022789238223574C6D9C431F3G", // not a digit
    };
    for (const char* hex : bad) {
        SCOPED_TRACE(hex);
        QByteArray out = "untouched";
        EXPECT_FALSE(aes.DecryptHex(QByteArrayView(hex), out));
        EXPECT_TRUE(out.isEmpty());
    }
}

// The hex reader takes many digits a step (16, 32 and 64 at a time depending on the
// processor), so a wrong byte is tried at every position of those steps and of the tail.
TEST(AesEcb, HexReaderRejectsAnyNonDigitAnywhere)
{
    const char digits[] = "0123456789ABCDEF";
    QByteArray hex;
    QByteArray bytes;
    for (int i = 0; i < 300; ++i) {
        hex += digits[(i * 7) % 16];
        if (i % 2)
            bytes += char(((i * 7 - 7) % 16) << 4 | (i * 7) % 16);
    }
    // Each byte next to a digit range, lower-case digits, and bytes that are digits
    // once the top bit is dropped.
    const char wrong[] = {'/', ':',  '@', 'G',        '`',        'a',        'f',
                          'g', '\0', ' ', char(0x80), char(0xB0), char(0xC1), char(0xFF)};
    for (qsizetype size = 0; size <= hex.size(); size += 2) {
        QByteArray out;
        ASSERT_TRUE(CAesEcb::FromHex(QByteArrayView(hex).first(size), out)) << size;
        ASSERT_EQ(out, bytes.left(size / 2)) << size;
    }
    for (const qsizetype size : {2, 16, 30, 32, 34, 62, 64, 66, 126, 128, 130, 256, 300}) {
        for (qsizetype at = 0; at < size; ++at) {
            for (const char c : wrong) {
                QByteArray bad = hex.left(size);
                bad[at] = c;
                QByteArray out = "untouched";
                ASSERT_FALSE(CAesEcb::FromHex(bad, out))
                    << "size " << size << " at " << at << " byte " << int(c);
                ASSERT_TRUE(out.isEmpty());
            }
        }
    }
    for (const qsizetype odd : {1, 31, 33, 63, 65, 129, 299}) {
        QByteArray out;
        EXPECT_FALSE(CAesEcb::FromHex(QByteArrayView(hex).first(odd), out)) << odd;
    }
}

TEST(AesEcb, DecryptHexTakesWholeBlocksOnly)
{
    const CAesEcb aes(QByteArrayView("Blue ox runs 908"));
    // "<XML><VER>1</VER>abc" in two blocks.
    const QByteArray two = "9931842477536A3D25375AD843CE9350CB39DEA71300627F347B29B54737B0A5";
    for (qsizetype size = 0; size <= two.size(); ++size) {
        QByteArray out;
        const bool whole = size % 32 == 0;
        EXPECT_EQ(aes.DecryptHex(two.left(size), out), whole) << size;
        if (size == 32)
            EXPECT_EQ(out, "<XML><VER>1</VER");
        else if (size == 64)
            EXPECT_EQ(out, "<XML><VER>1</VER>abc");
        else
            EXPECT_TRUE(out.isEmpty()) << size;
    }
}

// The text is made in the caller's buffer when it can be: a short text after a long one
// must not keep the long one's bytes, and a buffer shared with a copy must be left alone.
TEST(AesEcb, DecryptHexIntoAUsedBuffer)
{
    const CAesEcb aes(QByteArrayView("Blue ox runs 908"));
    QByteArray out;
    ASSERT_TRUE(aes.DecryptHex(QByteArrayView(kVectors[0].hex), out));
    ASSERT_EQ(out, "<XML><VER>1</VER>abc");
    const QByteArray copy = out; // shares the buffer
    // Sixteen bytes without a zero: only the size tells where the text ends.
    ASSERT_TRUE(aes.DecryptHex(QByteArrayView(kVectors[1].hex), out));
    EXPECT_EQ(out, "<XML>abcdefghij>");
    EXPECT_EQ(copy, "<XML><VER>1</VER>abc");
    ASSERT_TRUE(aes.DecryptHex(QByteArrayView(kVectors[2].hex), out));
    EXPECT_EQ(out, "A");
    EXPECT_FALSE(aes.DecryptHex(QByteArrayView("179C2F022789238223574C6D9C431F3G"), out));
    EXPECT_TRUE(out.isEmpty());
    ASSERT_TRUE(aes.DecryptHex(QByteArrayView(kVectors[0].hex), out));
    EXPECT_EQ(out, "<XML><VER>1</VER>abc");
}

} // namespace
