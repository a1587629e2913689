// Every vector kernel this processor can run is given the same inputs as the portable
// code and must give exactly the same result; kernels it cannot run are skipped by name.
// The inputs aim at the edges of the vector steps (16, 32 and 64 bytes, and the 128-,
// 256- and 512-byte steps of the CRC) and at every kind of malformed input.
#include "net/CAesEcb.h"
#include "net/CCpuKernels.h"
#include "net/CFrameCodec.h"
#include "net/CZipMemoryReader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

template <typename Fn> using Kernels = std::span<const CCpuKernels::SKernel<Fn>>;

std::string FeatureNames(unsigned features)
{
    static const struct
    {
        unsigned bit;
        const char* name;
    } kNames[] = {
        {CCpuKernels::Sse41, "sse4.1"},
        {CCpuKernels::Pclmul, "pclmul"},
        {CCpuKernels::Popcnt, "popcnt"},
        {CCpuKernels::Bmi1, "bmi"},
        {CCpuKernels::Avx2, "avx2"},
        {CCpuKernels::Avx512F, "avx512f"},
        {CCpuKernels::Avx512Bw, "avx512bw"},
        {CCpuKernels::Vpclmulqdq, "vpclmulqdq"},
        {CCpuKernels::Avx512Vbmi2, "avx512vbmi2"},
    };
    std::string names;
    for (const auto& n : kNames) {
        if ((features & n.bit) && !CCpuKernels::Supports(n.bit))
            names += std::string(names.empty() ? "" : ", ") + n.name;
    }
    return names;
}

// The kernel under test, or a skip naming it when the processor cannot run it.
#define ORB_KERNEL_OR_SKIP(list, index)                                                                      \
    const auto& kernel = (list)[size_t(index)];                                                              \
    if (!CCpuKernels::Supports(kernel.needs))                                                                \
    GTEST_SKIP() << "kernel \"" << kernel.name << "\" not run: this processor lacks "                        \
                 << FeatureNames(kernel.needs)

template <typename Fn> std::string KernelName(Kernels<Fn> kernels, int index)
{
    return kernels[size_t(index)].name;
}

// ---- UTF-8 -> UTF-16 ----

std::string Units(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2).toHex(' ').toStdString();
}

const char* const kUtf8Pieces[] = {
    "\xC3",                     // two-byte lead, nothing after it
    "\xE2",                     // three-byte lead alone
    "\xE2\x82",                 // three-byte lead with one of two continuations
    "\xF0\x9F\x98",             // four-byte lead with two of three
    "\xF0\x9F",                 //
    "\xF0",                     //
    "\x80",                     // continuation on its own
    "\xBF\xBF\xBF",             // three of them
    "\xC0\xAF",                 // overlong two-byte (C0, C1 never start a character)
    "\xC1\xBF",                 //
    "\xE0\x80\xAF",             // overlong three-byte
    "\xE0\x9F\xBF",             //
    "\xF0\x80\x80\xAF",         // overlong four-byte
    "\xF0\x8F\xBF\xBF",         //
    "\xED\xA0\x80",             // surrogates written as UTF-8: U+D800
    "\xED\xAF\xBF",             // U+DBFF
    "\xED\xB0\x80",             // U+DC00
    "\xED\xBF\xBF",             // U+DFFF
    "\xED\xA0\xBD\xED\xB8\x80", // a surrogate pair written as two characters
    "\xF4\x90\x80\x80",         // beyond U+10FFFF
    "\xF5\x80\x80\x80",         // never a lead: F5..FF
    "\xF8\x88\x80\x80\x80",     //
    "\xFE",                     //
    "\xFF",                     //
    "\xC2\x41",                 // a lead cut short by a one-byte character
    "\xE2\x82\x41",             //
    "\xF0\x9F\x98\x41",         //
    "\xC2\x80",                 // U+0080, the first two-byte character
    "\xDF\xBF",                 // U+07FF, the last
    "\xE0\xA0\x80",             // U+0800, the first three-byte character
    "\xED\x9F\xBF",             // U+D7FF, the last before the surrogates
    "\xEE\x80\x80",             // U+E000, the first after them
    "\xEF\xBF\xBF",             // U+FFFF
    "\xEF\xBB\xBF",             // byte order mark
    "\xF0\x90\x80\x80",         // U+10000, the first four-byte character
    "\xF0\x9F\x98\x80",         // U+1F600
    "\xF4\x8F\xBF\xBF",         // U+10FFFF, the last
    "\xEC\x95\x88\xEB\x85\x95", // Hangul
    "\x7F",                     // the last one-byte character
    "\0",                       // the end of the text
};

QByteArray Piece(const char* piece)
{
    return QByteArray(piece, qsizetype(std::max<size_t>(1, std::strlen(piece))));
}

// Mixed one-, two- and three-byte characters.
QByteArray Mixed(qsizetype size)
{
    const QByteArray unit = QStringLiteral("ab c\u00e9d \uc548\ub155 xyz\u00fc ").toUtf8();
    QByteArray text;
    while (text.size() < size)
        text += unit;
    return text.left(size);
}

class Utf8Kernel : public testing::TestWithParam<int>
{
protected:
    static Kernels<CCpuKernels::Utf8Decoder> All() { return COM_SOCKET::CFrameCodec::Utf8Kernels(); }

    // Exact units of both; the text is also read from a misaligned copy.
    static void ExpectSame(CCpuKernels::Utf8Decoder kernel, const QByteArray& bytes, const std::string& what)
    {
        const std::string expected = Units(All()[0].fn(bytes));
        ASSERT_EQ(Units(kernel(bytes)), expected) << what << " bytes " << bytes.toHex(' ').constData();
        const QByteArray shifted = "abc" + bytes;
        ASSERT_EQ(Units(kernel(QByteArrayView(shifted).sliced(3))), expected) << what << " (misaligned)";
    }
};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Utf8Kernel);

TEST_P(Utf8Kernel, EveryLengthAroundTheVectorWidths)
{
    ORB_KERNEL_OR_SKIP(All(), GetParam());
    ExpectSame(kernel.fn, QByteArray(), "empty");
    ExpectSame(kernel.fn, QByteArray(""), "empty, not null");
    for (qsizetype size = 1; size <= 260; ++size) {
        ExpectSame(kernel.fn, QByteArray(size, 'a'), "ascii " + std::to_string(size));
        // May end inside a character.
        ExpectSame(kernel.fn, Mixed(size), "mixed " + std::to_string(size));
        // All two-byte, all three-byte: every step starts inside a character somewhere.
        ExpectSame(kernel.fn, QString(size, QChar(0x00E9)).toUtf8().left(size),
                   "two-byte " + std::to_string(size));
        ExpectSame(kernel.fn, QString(size, QChar(0xC548)).toUtf8().left(size),
                   "three-byte " + std::to_string(size));
    }
}

TEST_P(Utf8Kernel, EveryPieceAtEveryPositionCutEverywhere)
{
    ORB_KERNEL_OR_SKIP(All(), GetParam());
    for (const char* p : kUtf8Pieces) {
        const QByteArray piece = Piece(p);
        for (qsizetype at = 0; at <= 130; ++at) {
            for (const QByteArray& around : {QByteArray(200, 'a'), Mixed(200)}) {
                QByteArray text = around;
                text.insert(at, piece);
                // Cut inside the piece (a sequence truncated at the end), right after it,
                // within the next vector and at the far end.
                for (qsizetype size = at + 1; size <= at + piece.size() + 1; ++size)
                    ExpectSame(kernel.fn, text.left(size), "piece at " + std::to_string(at));
                for (const qsizetype size : {at + piece.size() + 17, at + piece.size() + 40, text.size()})
                    ExpectSame(kernel.fn, text.left(size), "piece at " + std::to_string(at));
            }
        }
    }
}

TEST_P(Utf8Kernel, TwoPiecesNearEachOther)
{
    ORB_KERNEL_OR_SKIP(All(), GetParam());
    // A malformed sequence right after another, or after a good multi-byte character,
    // in every pairing, across the first vector boundaries.
    for (const char* a : kUtf8Pieces) {
        for (const char* b : kUtf8Pieces) {
            for (const qsizetype at : {0, 14, 15, 29, 30, 31, 61, 62, 63, 64, 126, 127}) {
                QByteArray text(at, 'x');
                text += Piece(a) + Piece(b) + Mixed(70);
                ExpectSame(kernel.fn, text, "pair at " + std::to_string(at));
            }
        }
    }
}

TEST_P(Utf8Kernel, RandomMixes)
{
    ORB_KERNEL_OR_SKIP(All(), GetParam());
    std::mt19937 random(20240301);
    constexpr size_t kNoZero = sizeof kUtf8Pieces / sizeof kUtf8Pieces[0] - 1; // the zero is last
    for (int round = 0; round < 4000; ++round) {
        QByteArray text;
        const int pieces = int(random() % 60);
        for (int i = 0; i < pieces; ++i) {
            switch (random() % 4) {
            case 0:
                text += QByteArray(int(random() % 70), char('a' + random() % 26));
                break;
            case 1:
                text += Mixed(qsizetype(random() % 50));
                break;
            case 2:
                text += Piece(kUtf8Pieces[random() % kNoZero]);
                break;
            default:
                text += char(random() % 256 | 0x80);
                break;
            }
        }
        ExpectSame(kernel.fn, text, "round " + std::to_string(round));
    }
}

INSTANTIATE_TEST_SUITE_P(All, Utf8Kernel,
                         testing::Range(1, int(COM_SOCKET::CFrameCodec::Utf8Kernels().size())),
                         [](const testing::TestParamInfo<int>& info) {
                             return KernelName(COM_SOCKET::CFrameCodec::Utf8Kernels(), info.param);
                         });

// ---- hex digits -> bytes ----

class HexKernel : public testing::TestWithParam<int>
{
protected:
    static Kernels<CCpuKernels::HexDecoder> All() { return COM_ENCRYPTION::CAesEcb::HexKernels(); }

    // Digits of every kind (0-9 and A-F) in a fixed pseudo-random order.
    static QByteArray Digits(qsizetype size)
    {
        static const char kDigits[] = "0123456789ABCDEF";
        QByteArray hex(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            hex[i] = kDigits[(i * 7 + i / 16) % 16];
        return hex;
    }

    // The verdict, and the bytes when the text is hex.
    static void ExpectSame(CCpuKernels::HexDecoder kernel, QByteArrayView hex, const std::string& what)
    {
        const auto* in = reinterpret_cast<const unsigned char*>(hex.data());
        const qsizetype pairs = hex.size() / 2;
        std::vector<unsigned char> expected(size_t(pairs) + 1, 0xAA);
        std::vector<unsigned char> got(size_t(pairs) + 1, 0xAA);
        const bool expectedOk = All()[0].fn(in, expected.data(), pairs);
        ASSERT_EQ(kernel(in, got.data(), pairs), expectedOk) << what;
        if (expectedOk)
            ASSERT_EQ(got, expected) << what; // the byte after the output untouched too
        else
            ASSERT_EQ(got.back(), 0xAA) << what; // nothing written past the output
    }
};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HexKernel);

TEST_P(HexKernel, EveryLengthAndAlignment)
{
    ORB_KERNEL_OR_SKIP(All(), GetParam());
    const QByteArray digits = Digits(600 + 64);
    for (qsizetype pairs = 0; pairs <= 300; ++pairs) {
        for (const qsizetype offset : {0, 1, 7, 16, 33}) {
            ExpectSame(kernel.fn, QByteArrayView(digits).sliced(offset, 2 * pairs),
                       std::to_string(pairs) + " pairs at offset " + std::to_string(offset));
        }
    }
}

TEST_P(HexKernel, AWrongByteAtEveryPositionIsRefused)
{
    ORB_KERNEL_OR_SKIP(All(), GetParam());
    // Each neighbour of a digit range, lower-case letters, the zero byte, and bytes that
    // are digits once their top bit is dropped.
    const char wrong[] = {'/', ':',  '@', 'G',        '`',        'a',        'f',
                          'g', '\0', ' ', char(0x80), char(0xB0), char(0xC1), char(0xFF)};
    // Pairs around each vector step (16, 32, 64 pairs) and the tails after them.
    for (const qsizetype pairs : {1, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 191, 192, 193}) {
        const QByteArray digits = Digits(2 * pairs);
        for (qsizetype at = 0; at < 2 * pairs; ++at) {
            for (const char c : wrong) {
                QByteArray bad = digits;
                bad[at] = c;
                ExpectSame(kernel.fn, bad,
                           std::to_string(pairs) + " pairs, byte " + std::to_string(int(c)) + " at " +
                               std::to_string(at));
            }
        }
    }
}

TEST_P(HexKernel, EveryByteValueInEveryLane)
{
    ORB_KERNEL_OR_SKIP(All(), GetParam());
    // 256 byte values through each position of one 128-digit step and its tail.
    const QByteArray digits = Digits(2 * 80);
    for (int value = 0; value < 256; ++value) {
        for (qsizetype at = 0; at < digits.size(); at += 3) {
            QByteArray text = digits;
            text[at] = char(value);
            ExpectSame(kernel.fn, text, "value " + std::to_string(value) + " at " + std::to_string(at));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, HexKernel, testing::Range(1, int(COM_ENCRYPTION::CAesEcb::HexKernels().size())),
                         [](const testing::TestParamInfo<int>& info) {
                             return KernelName(COM_ENCRYPTION::CAesEcb::HexKernels(), info.param);
                         });

// ---- UTF-8 with the CRC of all the bytes ----

class Utf8Crc32Kernel : public testing::TestWithParam<int>
{
protected:
    static Kernels<CCpuKernels::Utf8DecoderCrc32> All()
    {
        return COM_SOCKET::CFrameCodec::Utf8Crc32Kernels();
    }

    // The text as the portable decoder reads it, the CRC as zlib computes it over every
    // byte (those after a zero byte too); also from a misaligned copy.
    static void ExpectSame(CCpuKernels::Utf8DecoderCrc32 kernel, const QByteArray& bytes,
                           const std::string& what)
    {
        const std::string text = Units(COM_SOCKET::CFrameCodec::Utf8Kernels()[0].fn(bytes));
        const auto crc =
            quint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
        const QByteArray shifted = "abc" + bytes;
        for (const QByteArrayView view : {QByteArrayView(bytes), QByteArrayView(shifted).sliced(3)}) {
            quint32 got = 0x5A5A5A5A;
            ASSERT_EQ(Units(kernel(view, got)), text) << what << " bytes " << bytes.toHex(' ').constData();
            ASSERT_EQ(got, crc) << what;
        }
    }
};

TEST_P(Utf8Crc32Kernel, EveryLengthPastTheFoldSteps)
{
    ORB_KERNEL_OR_SKIP(All(), GetParam());
    ExpectSame(kernel.fn, QByteArray(), "empty");
    // The CRC runs 256 bytes behind the text; lengths around its first steps and the
    // text's 64- and 128-byte steps.
    for (qsizetype size = 1; size <= 1100; ++size) {
        ExpectSame(kernel.fn, QByteArray(size, 'a'), "ascii " + std::to_string(size));
        ExpectSame(kernel.fn, Mixed(size), "mixed " + std::to_string(size));
    }
}

TEST_P(Utf8Crc32Kernel, ZeroByteOrMalformedPieceAnywhere)
{
    ORB_KERNEL_OR_SKIP(All(), GetParam());
    for (const char* p : kUtf8Pieces) {
        const QByteArray piece = Piece(p);
        for (const qsizetype at : {0, 1, 63, 64, 127, 128, 255, 256, 257, 511, 512, 700, 1023, 1024, 1500}) {
            for (const QByteArray& around : {QByteArray(1600, 'a'), Mixed(1600)}) {
                QByteArray text = around;
                text.insert(at, piece);
                ExpectSame(kernel.fn, text, "piece at " + std::to_string(at));
            }
        }
    }
}

TEST_P(Utf8Crc32Kernel, LargeTextsOfEveryKind)
{
    ORB_KERNEL_OR_SKIP(All(), GetParam());
    std::mt19937 random(11);
    QByteArray noise(300 * 1024, Qt::Uninitialized);
    for (char& b : noise)
        b = char(random() | 1); // no zero: the whole of it is text
    for (const QByteArray& bytes : {QByteArray(256 * 1024, 'x'), Mixed(256 * 1024 + 13), noise})
        ExpectSame(kernel.fn, bytes, "size " + std::to_string(bytes.size()));
}

INSTANTIATE_TEST_SUITE_P(All, Utf8Crc32Kernel,
                         testing::Range(0, int(COM_SOCKET::CFrameCodec::Utf8Crc32Kernels().size())),
                         [](const testing::TestParamInfo<int>& info) {
                             return KernelName(COM_SOCKET::CFrameCodec::Utf8Crc32Kernels(), info.param);
                         });

// ---- CRC-32 ----

class Crc32Kernel : public testing::TestWithParam<int>
{
protected:
    static Kernels<CCpuKernels::Crc32> All() { return CZipMemoryReader::Crc32Kernels(); }

    static QByteArray Random(qsizetype size)
    {
        std::mt19937 random(7);
        QByteArray bytes(size, Qt::Uninitialized);
        for (char& b : bytes)
            b = char(random());
        return bytes;
    }
};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Crc32Kernel);

TEST_P(Crc32Kernel, EveryLengthStartAndMisalignment)
{
    ORB_KERNEL_OR_SKIP(All(), GetParam());
    const QByteArray bytes = Random(1300 + 64);
    const auto* base = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (const quint32 start : {0u, 0xFFFFFFFFu, 0x1234ABCDu}) {
        // Past the 64-byte step, the 256-byte wide step and the 512 bytes where it starts.
        for (size_t size = 0; size <= 1300; ++size) {
            for (const size_t offset : {0, 1, 3, 8, 15, 16, 31, 63}) {
                ASSERT_EQ(kernel.fn(start, base + offset, size), All()[0].fn(start, base + offset, size))
                    << "start " << start << " size " << size << " offset " << offset;
            }
        }
    }
}

TEST_P(Crc32Kernel, LargeInputsAndAllOnesOrZeros)
{
    ORB_KERNEL_OR_SKIP(All(), GetParam());
    const QByteArray random = Random(300 * 1024 + 7);
    for (const QByteArray& bytes : {random, QByteArray(70000, '\0'), QByteArray(70000, char(0xFF))}) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
        for (const size_t size :
             {size_t(4095), size_t(65536), size_t(65536 + 17), size_t(bytes.size() - 7)}) {
            for (const size_t offset : {0, 5}) {
                ASSERT_EQ(kernel.fn(0, p + offset, size), All()[0].fn(0, p + offset, size))
                    << "size " << size << " offset " << offset;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, Crc32Kernel, testing::Range(1, int(CZipMemoryReader::Crc32Kernels().size())),
                         [](const testing::TestParamInfo<int>& info) {
                             return KernelName(CZipMemoryReader::Crc32Kernels(), info.param);
                         });

// ---- the choice ----

// Restores the cap and the environment variable after each case.
class CpuKernelChoice : public testing::Test
{
protected:
    void SetUp() override
    {
        m_cap = CCpuKernels::Cap();
        m_hadEnv = qEnvironmentVariableIsSet("ORB_CPU_KERNELS");
        m_env = qgetenv("ORB_CPU_KERNELS");
    }
    void TearDown() override
    {
        CCpuKernels::SetCap(m_cap);
        if (m_hadEnv)
            qputenv("ORB_CPU_KERNELS", m_env);
        else
            qunsetenv("ORB_CPU_KERNELS");
    }

private:
    CpuLevel m_cap = CpuLevel::Avx512;
    bool m_hadEnv = false;
    QByteArray m_env;
};

TEST_F(CpuKernelChoice, LevelNames)
{
    const struct
    {
        const char* text;
        std::optional<CpuLevel> level;
    } kCases[] = {
        {"portable", CpuLevel::Portable},
        {"sse2", CpuLevel::Sse2},
        {"avx2", CpuLevel::Avx2},
        {"avx512", CpuLevel::Avx512},
        {"AVX2", CpuLevel::Avx2},
        {"Portable", CpuLevel::Portable},
        {"", std::nullopt},
        {"avx", std::nullopt},
        {"avx5", std::nullopt},
        {"avx5120", std::nullopt},
        {" avx2", std::nullopt},
        {"avx2 ", std::nullopt},
        {"sse4", std::nullopt},
        {"scalar", std::nullopt},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(CCpuKernels::ParseLevel(QByteArrayView(c.text)), c.level) << '"' << c.text << '"';
    for (const CpuLevel level : {CpuLevel::Portable, CpuLevel::Sse2, CpuLevel::Avx2, CpuLevel::Avx512})
        EXPECT_EQ(CCpuKernels::ParseLevel(QByteArrayView(CCpuKernels::LevelName(level))), level);
}

TEST_F(CpuKernelChoice, EnvironmentVariableCapsOrIsIgnored)
{
    const struct
    {
        const char* value; // nullptr: unset
        CpuLevel cap;
    } kCases[] = {
        {nullptr, CpuLevel::Avx512},   {"", CpuLevel::Avx512},        {"portable", CpuLevel::Portable},
        {"sse2", CpuLevel::Sse2},      {"avx2", CpuLevel::Avx2},      {"avx512", CpuLevel::Avx512},
        {"fastest", CpuLevel::Avx512}, {"avx1024", CpuLevel::Avx512},
    };
    for (const auto& c : kCases) {
        if (c.value)
            qputenv("ORB_CPU_KERNELS", c.value);
        else
            qunsetenv("ORB_CPU_KERNELS");
        EXPECT_EQ(CCpuKernels::CapFromEnvironment(), c.cap) << (c.value ? c.value : "(unset)");
    }
}

#if defined(__x86_64__)
// Which kernel each cap gives, written out per processor feature.
TEST_F(CpuKernelChoice, EachCapGivesTheBestKernelItAllows)
{
    const bool avx2 = CCpuKernels::Supports(CCpuKernels::Avx2);
    const bool avx2Text = CCpuKernels::Supports(CCpuKernels::Avx2 | CCpuKernels::Popcnt | CCpuKernels::Bmi1);
    const bool avx512Text = avx2Text && CCpuKernels::Supports(CCpuKernels::Avx512F | CCpuKernels::Avx512Bw |
                                                              CCpuKernels::Avx512Vbmi2);
    const bool avx512Hex =
        CCpuKernels::Supports(CCpuKernels::Avx512F | CCpuKernels::Avx512Bw | CCpuKernels::Avx2);
    const bool clmul = CCpuKernels::Supports(CCpuKernels::Pclmul | CCpuKernels::Sse41);
    const bool wideClmul = clmul && CCpuKernels::Supports(CCpuKernels::Avx512F | CCpuKernels::Vpclmulqdq);
    const struct
    {
        CpuLevel cap;
        const char* utf8;
        const char* hex;
        const char* crc32;
        const char* utf8Crc32;
    } kCases[] = {
        {CpuLevel::Portable, "portable", "portable", "portable", "separate"},
        {CpuLevel::Sse2, "portable", "sse2", clmul ? "clmul" : "portable", "separate"},
        {CpuLevel::Avx2, avx2Text ? "avx2" : "portable", avx2 ? "avx2" : "sse2", clmul ? "clmul" : "portable",
         "separate"},
        {CpuLevel::Avx512, avx512Text ? "avx512" : (avx2Text ? "avx2" : "portable"),
         avx512Hex ? "avx512" : (avx2 ? "avx2" : "sse2"),
         wideClmul ? "vpclmulqdq" : (clmul ? "clmul" : "portable"),
         avx512Text && wideClmul ? "avx512" : "separate"},
    };
    const auto fnNamed = [](auto kernels, const char* name) {
        for (const auto& k : kernels) {
            if (std::strcmp(k.name, name) == 0)
                return k.fn;
        }
        return decltype(kernels[0].fn)(nullptr);
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(CCpuKernels::LevelName(c.cap));
        CCpuKernels::SetCap(c.cap);
        EXPECT_EQ(CCpuKernels::Cap(), c.cap);
        const CCpuKernels::STable& active = CCpuKernels::Active();
        EXPECT_STREQ(active.utf8Name, c.utf8);
        EXPECT_STREQ(active.hexName, c.hex);
        EXPECT_STREQ(active.crc32Name, c.crc32);
        EXPECT_EQ(active.utf8, fnNamed(COM_SOCKET::CFrameCodec::Utf8Kernels(), c.utf8));
        EXPECT_EQ(active.hex, fnNamed(COM_ENCRYPTION::CAesEcb::HexKernels(), c.hex));
        EXPECT_EQ(active.crc32, fnNamed(CZipMemoryReader::Crc32Kernels(), c.crc32));
        EXPECT_STREQ(active.utf8Crc32Name, c.utf8Crc32);
        EXPECT_EQ(active.utf8Crc32, fnNamed(COM_SOCKET::CFrameCodec::Utf8Crc32Kernels(), c.utf8Crc32));
    }
}
#endif

} // namespace
