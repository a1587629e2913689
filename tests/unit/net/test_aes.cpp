// Vectors made with the openssl command line:
//   { printf '%s' "$msg"; head -c $pad /dev/zero; } | openssl enc -aes-128-ecb -nopad -K <hex of key>
#include "net/CAesEcb.h"

#include <gtest/gtest.h>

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

} // namespace
