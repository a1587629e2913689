#include "CFrameCodec.h"

#include "CAesEcb.h"
#include "CCpuKernels.h"
#include "CZipMemoryReader.h"
#include "Crc32Fold.h"
#include "resources/DiagLog.h"

#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORB_UTF8_X86 1
#endif

namespace COM_SOCKET {

namespace {

QByteArray DecimalHeader(qsizetype headerValue, int flag)
{
    char header[8];
    std::snprintf(header, sizeof header, "%05d%d", int(headerValue), flag);
    return QByteArray(header, 6);
}

QByteArray LengthPrefix(quint32 length)
{
    QByteArray prefix(4, Qt::Uninitialized);
    qToLittleEndian(length, prefix.data());
    return prefix;
}

// Qt's reading, which the vector code must match.
QString DecodeTextPortable(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return QString(); // an empty view may have no data pointer, which memchr must not see
    const auto* zero = static_cast<const char*>(std::memchr(bytes.data(), 0, size_t(bytes.size())));
    if (zero)
        bytes = bytes.first(zero - bytes.data());
    return QString::fromUtf8(bytes);
}

// Decodes [q, r) with Qt, for the stretches the vector loop leaves (malformed bytes,
// four-byte characters). r - 1 is a one-byte character or the end, so Qt's reading of
// the stretch is the same as its reading of the whole text there. Writes at most one
// unit per byte.
char16_t* DecodeStretch(const unsigned char* q, const unsigned char* r, char16_t* out)
{
    // Qt drops a byte order mark at the start of what it is given; inside a text it is
    // a character like any other.
    if (r - q >= 3 && q[0] == 0xEF && q[1] == 0xBB && q[2] == 0xBF) {
        *out++ = 0xFEFF;
        q += 3;
    }
    if (q < r) {
        const QString part = QString::fromUtf8(reinterpret_cast<const char*>(q), r - q);
        std::memcpy(out, part.utf16(), size_t(part.size()) * sizeof(char16_t));
        out += part.size();
    }
    return out;
}

// After a fault in a block of the vector loop: Qt reads from the block's first
// character q to the first one-byte character at or after r (a zero byte there ends
// the text, moving e). Returns where the vector loop goes on.
const unsigned char* ReadPastFault(const unsigned char* q, const unsigned char* r, const unsigned char*& e,
                                   char16_t*& out)
{
    while (r < e && *r >= 0x80)
        ++r;
    if (r < e && *r == 0)
        e = r; // the text ends there
    r = r < e ? r + 1 : e;
    out = DecodeStretch(q, r, out);
    return r;
}

#ifdef ORB_UTF8_X86

// For each set of 16-bit lanes (a bit each, of 8) the byte shuffle that moves them to
// the front, in order.
struct PackTable
{
    alignas(16) unsigned char control[256][16];
    constexpr PackTable() : control()
    {
        for (int mask = 0; mask < 256; ++mask) {
            int k = 0;
            for (int lane = 0; lane < 8; ++lane) {
                if (mask & (1 << lane)) {
                    control[mask][2 * k] = static_cast<unsigned char>(2 * lane);
                    control[mask][2 * k + 1] = static_cast<unsigned char>(2 * lane + 1);
                    ++k;
                }
            }
            for (int i = 2 * k; i < 16; ++i)
                control[mask][i] = 0x80;
        }
    }
};
constexpr PackTable kPack;

#define ORB_AVX2 __attribute__((target("avx2,popcnt,bmi")))

// The shuffle that moves the kept 16-bit lanes of each 128-bit half to its front:
// keepLow for the lower half, keepHigh for the upper.
ORB_AVX2 inline __m256i PackControl(unsigned keepLow, unsigned keepHigh)
{
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kPack.control[keepLow]))),
        _mm_load_si128(reinterpret_cast<const __m128i*>(kPack.control[keepHigh])), 1);
}

ORB_AVX2 inline char16_t* Put(__m128i units, unsigned keep, char16_t* out)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), units);
    return out + _mm_popcnt_u32(keep);
}

ORB_AVX2 inline __m256i Above(__m256i biased, unsigned char byte)
{
    // biased holds the bytes with the top bit flipped, so a signed compare orders them
    // as unsigned.
    return _mm256_cmpgt_epi8(biased, _mm256_set1_epi8(static_cast<char>(byte ^ 0x80)));
}

// Bytes shifted within 16-bit lanes and masked: what a shift of each byte on its own gives.
ORB_AVX2 inline __m256i ShiftLeft(__m256i v, int bits, char mask)
{
    return _mm256_and_si256(_mm256_slli_epi16(v, bits), _mm256_set1_epi8(mask));
}

ORB_AVX2 inline __m256i ShiftRight(__m256i v, int bits, char mask)
{
    return _mm256_and_si256(_mm256_srli_epi16(v, bits), _mm256_set1_epi8(mask));
}

// UTF-8 up to the first zero byte (or `end`) -> UTF-16 at out, which has room for
// (end - begin) + 32 units; returns the units written. Reads as QString::fromUtf8
// does, 32 bytes a step; what is not one- to three-byte well-formed UTF-8 goes to Qt.
ORB_AVX2 qsizetype Utf8ToUtf16Avx2(const char* begin, const char* end, char16_t* const out0)
{
    const auto* p = reinterpret_cast<const unsigned char*>(begin);
    const auto* e = reinterpret_cast<const unsigned char*>(end);
    char16_t* out = out0;
    if (e - p >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        p += 3; // as Qt does
    // The last bytes are read from a copy padded with zeros, which read as ASCII.
    alignas(32) unsigned char tail[96];
    // Positions at the start of the next block that continue a character of this one.
    quint64 carry = 0;
    while (p < e) {
        const unsigned char* d = p;
        int n = 32;
        if (e - p < 34) {
            n = int(std::min<qptrdiff>(e - p, 32));
            std::memset(tail, 0, sizeof tail);
            std::memcpy(tail, p, size_t(e - p));
            d = tail;
        }
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
        unsigned own = n == 32 ? ~0u : (1u << n) - 1;
        if (const unsigned zeros =
                unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v0, _mm256_setzero_si256()))) & own) {
            // The text ends here.
            n = int(_tzcnt_u32(zeros));
            own = (1u << n) - 1;
            e = p + n;
            if (n == 0)
                break;
        }
        const unsigned high = unsigned(_mm256_movemask_epi8(v0)) & own;
        if (carry == 0 && (high == 0 || _tzcnt_u32(high) >= 16)) {
            // One-byte characters only, or enough of them before the first other one
            // that the next block is better started there.
            const int ascii = high == 0 ? n : int(_tzcnt_u32(high));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                                _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v0)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16),
                                _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v0, 1)));
            out += ascii;
            p += ascii;
            // Long runs of one-byte characters (compressed messages are mostly
            // markup) go 64 bytes a step with a single check.
            if (high == 0) {
                const __m256i zero = _mm256_setzero_si256();
                while (e - p >= 64) {
                    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
                    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
                    // Bytes 1..127 are positive; zero and bytes above 127 are not.
                    if (_mm256_movemask_epi8(
                            _mm256_and_si256(_mm256_cmpgt_epi8(a, zero), _mm256_cmpgt_epi8(b, zero))) != -1)
                        break;
                    auto* o = reinterpret_cast<__m256i*>(out);
                    _mm256_storeu_si256(o, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(a)));
                    _mm256_storeu_si256(o + 1, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(a, 1)));
                    _mm256_storeu_si256(o + 2, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(b)));
                    _mm256_storeu_si256(o + 3, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1)));
                    out += 64;
                    p += 64;
                }
            }
            continue;
        }
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 1));
        const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 2));
        const __m256i b0 = _mm256_xor_si256(v0, _mm256_set1_epi8(char(0x80)));
        const __m256i isCont = _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), v0);
        const __m256i isThree = _mm256_andnot_si256(Above(b0, 0xEF), Above(b0, 0xDF));
        // Four-byte leads and bytes that never start a character (C0, C1, F5..FF), and
        // three-byte characters that are overlong (E0 80..9F) or surrogates (ED A0..BF).
        const __m256i secondFromA0 = Above(_mm256_xor_si256(v1, _mm256_set1_epi8(char(0x80))), 0x9F);
        const __m256i badV = _mm256_or_si256(
            _mm256_or_si256(Above(b0, 0xEF),
                            _mm256_cmpeq_epi8(_mm256_and_si256(v0, _mm256_set1_epi8(char(0xFE))),
                                              _mm256_set1_epi8(char(0xC0)))),
            _mm256_or_si256(
                _mm256_andnot_si256(secondFromA0, _mm256_cmpeq_epi8(v0, _mm256_set1_epi8(char(0xE0)))),
                _mm256_and_si256(secondFromA0, _mm256_cmpeq_epi8(v0, _mm256_set1_epi8(char(0xED))))));
        const unsigned bad = unsigned(_mm256_movemask_epi8(badV)) & own;
        const unsigned cont = unsigned(_mm256_movemask_epi8(isCont)) & own;
        const unsigned lead3 = unsigned(_mm256_movemask_epi8(isThree)) & own;
        const unsigned leadMulti = high & ~cont;
        // Where continuation bytes must be, up to two positions into the next block.
        const quint64 expected = carry | (quint64(leadMulti) << 1) | (quint64(lead3) << 2);
        const quint64 own64 = own;
        quint64 beyond = expected & ~own64;
        if (beyond != 0 && n == 32) {
            // The two positions after the block, read for a whole one only.
            beyond &=
                ~(quint64(unsigned(_mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_set1_epi8(-64), v2))) >> 30)
                  << 32);
        }
        if (bad != 0 || (expected & own64) != cont || beyond != 0) {
            p = ReadPastFault(p + _tzcnt_u32(~unsigned(carry)), p + n, e, out);
            carry = 0;
            continue;
        }
        // The low and high byte of each position's unit, were it to start a character:
        //   two bytes   110a bbcc 10dd eeee -> 0000 0abb ccdd eeee
        //   three bytes 1110 aaaa 10bb bbcc 10dd eeee -> aaaa bbbb ccdd eeee
        const __m256i c1 = _mm256_and_si256(v1, _mm256_set1_epi8(0x3F));
        const __m256i c2 = _mm256_and_si256(v2, _mm256_set1_epi8(0x3F));
        const __m256i low2 = _mm256_or_si256(ShiftLeft(v0, 6, char(0xC0)), c1);
        const __m256i low3 = _mm256_or_si256(ShiftLeft(v1, 6, char(0xC0)), c2);
        const __m256i high2 = ShiftRight(v0, 2, 0x07);
        const __m256i high3 = _mm256_or_si256(ShiftLeft(v0, 4, char(0xF0)), ShiftRight(v1, 2, 0x0F));
        const __m256i isAscii = _mm256_cmpgt_epi8(v0, _mm256_set1_epi8(-1));
        const __m256i lowByte = _mm256_blendv_epi8(_mm256_blendv_epi8(low2, low3, isThree), v0, isAscii);
        const __m256i highByte = _mm256_andnot_si256(isAscii, _mm256_blendv_epi8(high2, high3, isThree));
        // Positions 0-7 and 16-23, then 8-15 and 24-31.
        const unsigned keep = ~cont & own;
        const __m256i first = _mm256_shuffle_epi8(_mm256_unpacklo_epi8(lowByte, highByte),
                                                  PackControl(keep & 0xFF, (keep >> 16) & 0xFF));
        const __m256i second = _mm256_shuffle_epi8(_mm256_unpackhi_epi8(lowByte, highByte),
                                                   PackControl((keep >> 8) & 0xFF, keep >> 24));
        out = Put(_mm256_castsi256_si128(first), keep & 0xFF, out);
        out = Put(_mm256_castsi256_si128(second), (keep >> 8) & 0xFF, out);
        out = Put(_mm256_extracti128_si256(first, 1), (keep >> 16) & 0xFF, out);
        out = Put(_mm256_extracti128_si256(second, 1), keep >> 24, out);
        p += n;
        carry = expected >> 32;
    }
    return out - out0;
}

#undef ORB_AVX2

// Carry-less multiplication is allowed too, for the CRC that the member reader folds in
// the same pass (no code uses it unless written out).
#define ORB_AVX512                                                                                           \
    __attribute__((target("avx512f,avx512bw,avx512vbmi2,avx2,popcnt,bmi,pclmul,sse4.1,vpclmulqdq")))

ORB_AVX512 inline __m512i Bytes(unsigned char b)
{
    return _mm512_set1_epi8(static_cast<char>(b));
}

// The halves of a register, in the masked form: GCC 12 warns about the undefined input
// of the unmasked one (and of the cast).
ORB_AVX512 inline __m256i LowerHalf(__m512i v)
{
    return _mm512_maskz_extracti64x4_epi64(0xF, v, 0);
}

ORB_AVX512 inline __m256i UpperHalf(__m512i v)
{
    return _mm512_maskz_extracti64x4_epi64(0xF, v, 1);
}

// The CRC of the bytes behind the decoder, 256 bytes a step, folded while they are
// still in the first-level cache.
struct SCrcFollower
{
    const unsigned char* at = nullptr; // the bytes before are in the CRC
    bool started = false;
    Crc32Fold::SWide wide;

    ORB_AVX512 void CatchUp(const unsigned char* p)
    {
        const __m512i by2048 = Crc32Fold::SWide::By2048();
        for (; p - at >= 256; at += 256) {
            if (started)
                wide.Add(at, by2048);
            else
                wide.Start(0, at);
            started = true;
        }
    }

    ORB_AVX512 quint32 Finish(const unsigned char* end) const
    {
        if (!started)
            return CZipMemoryReader::Crc32(0, QByteArrayView(at, end - at));
        return wide.Finish(at, size_t(end - at));
    }
};

// As Utf8ToUtf16Avx2, 64 bytes a step, with the checks as masks, the units packed by
// compress instructions instead of table shuffles and the last bytes read by masked
// loads instead of from a copy; out has room for (end - begin) + 64 units. The blocks
// are read in an inner loop without calls, so its constants stay in registers. With
// kCrc, *crc gets the CRC-32 of all of [begin, end), the bytes after a zero included.
template <bool kCrc>
ORB_AVX512 qsizetype Utf8ToUtf16Avx512(const char* begin, const char* end, char16_t* const out0, quint32* crc)
{
    const auto* p = reinterpret_cast<const unsigned char*>(begin);
    const auto* e = reinterpret_cast<const unsigned char*>(end);
    char16_t* out = out0;
    SCrcFollower follower;
    follower.at = p;
    if (e - p >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        p += 3; // as Qt does
    const __m512i zero = _mm512_setzero_si512();
    const __m512i k07 = Bytes(0x07), k0F = Bytes(0x0F), k3F = Bytes(0x3F), kA0 = Bytes(0xA0),
                  kC0 = Bytes(0xC0), kE0 = Bytes(0xE0), kED = Bytes(0xED), kF0 = Bytes(0xF0),
                  kFE = Bytes(0xFE);
    // Puts the 8-byte groups of positions 0-7 and 32-39 in the first 128-bit lane, 8-15
    // and 40-47 in the second and so on, so that unpacking low and high bytes per lane
    // gives the units of positions 0-31, then 32-63, in order.
    const __m512i unpackOrder = _mm512_setr_epi64(0, 4, 1, 5, 2, 6, 3, 7);
    // The first k bytes of a block; masked loads read nothing past the end, and the
    // bytes left out read as zeros, which are one-byte characters.
    const auto firstBytes = [](qptrdiff k) -> quint64 {
        return k >= 64 ? ~quint64(0) : k <= 0 ? 0 : (quint64(1) << k) - 1;
    };
    // Positions at the start of the next block that continue a character of this one.
    quint64 carry = 0;
    while (p < e) {
        int n = 0;
        bool forQt = false;
        while (p < e) {
            if constexpr (kCrc)
                follower.CatchUp(p);
            const qptrdiff left = e - p;
            n = int(std::min<qptrdiff>(left, 64));
            quint64 own = firstBytes(left);
            const bool whole = left >= 66;
            const __m512i v0 = whole ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi8(own, p);
            if (const quint64 zeros = _mm512_testn_epi8_mask(v0, v0) & own) {
                // The text ends here.
                n = int(_tzcnt_u64(zeros));
                own = (quint64(1) << n) - 1;
                e = p + n;
                if (n == 0)
                    break;
            }
            const quint64 high = _mm512_movepi8_mask(v0) & own;
            if (carry == 0 && (high == 0 || _tzcnt_u64(high) >= 32)) {
                // One-byte characters only, or enough of them before the first other one
                // that the next block is better started there.
                const int ascii = high == 0 ? n : int(_tzcnt_u64(high));
                _mm512_storeu_si512(out, _mm512_cvtepu8_epi16(LowerHalf(v0)));
                _mm512_storeu_si512(out + 32, _mm512_cvtepu8_epi16(UpperHalf(v0)));
                out += ascii;
                p += ascii;
                if (high == 0) {
                    // Long runs of one-byte characters go 128 bytes a step with one check.
                    while (e - p >= 128) {
                        if constexpr (kCrc)
                            follower.CatchUp(p);
                        const __m512i a = _mm512_loadu_si512(p);
                        const __m512i b = _mm512_loadu_si512(p + 64);
                        // Bytes 1..127 are positive; zero and bytes above 127 are not.
                        if ((_mm512_cmpgt_epi8_mask(a, zero) & _mm512_cmpgt_epi8_mask(b, zero)) !=
                            ~quint64(0))
                            break;
                        _mm512_storeu_si512(out, _mm512_cvtepu8_epi16(LowerHalf(a)));
                        _mm512_storeu_si512(out + 32, _mm512_cvtepu8_epi16(UpperHalf(a)));
                        _mm512_storeu_si512(out + 64, _mm512_cvtepu8_epi16(LowerHalf(b)));
                        _mm512_storeu_si512(out + 96, _mm512_cvtepu8_epi16(UpperHalf(b)));
                        out += 128;
                        p += 128;
                    }
                }
                continue;
            }
            // The bytes one and two positions on; after a zero they are never used.
            const __m512i v1 =
                whole ? _mm512_loadu_si512(p + 1) : _mm512_maskz_loadu_epi8(firstBytes(left - 1), p + 1);
            const __m512i v2 =
                whole ? _mm512_loadu_si512(p + 2) : _mm512_maskz_loadu_epi8(firstBytes(left - 2), p + 2);
            const quint64 cont = _mm512_cmplt_epi8_mask(v0, kC0) & own; // signed: 80..BF only
            const __mmask64 isThree = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v0, kF0), kE0);
            const quint64 lead3 = isThree & own;
            // Four-byte leads and bytes that never start a character (C0, C1, F5..FF), and
            // three-byte characters that are overlong (E0 80..9F) or surrogates (ED A0..BF).
            const quint64 secondFromA0 = _mm512_cmpge_epu8_mask(v1, kA0);
            const quint64 bad = _mm512_cmpge_epu8_mask(v0, kF0) |
                                _mm512_cmpeq_epi8_mask(_mm512_and_si512(v0, kFE), kC0) |
                                (_mm512_cmpeq_epi8_mask(v0, kE0) & ~secondFromA0) |
                                (_mm512_cmpeq_epi8_mask(v0, kED) & secondFromA0);
            const quint64 leadMulti = high & ~cont;
            // Where continuation bytes must be: in this block, and the two positions after
            // it (which read as zeros past the end).
            const quint64 expected = carry | (leadMulti << 1) | (lead3 << 2);
            const quint64 next = (leadMulti >> 63) | (lead3 >> 62);
            const quint64 contAfter = _mm512_cmplt_epi8_mask(v2, kC0) >> 62;
            if (((bad & own) | ((expected & own) ^ cont) | (expected & ~own) | (next & ~contAfter)) != 0) {
                forQt = true;
                break;
            }
            // The low and high byte of each position's unit, were it to start a character,
            // as in the 32-byte version.
            const __m512i c1 = _mm512_and_si512(v1, k3F);
            const __m512i c2 = _mm512_and_si512(v2, k3F);
            const __m512i low2 = _mm512_or_si512(_mm512_and_si512(_mm512_slli_epi16(v0, 6), kC0), c1);
            const __m512i low3 = _mm512_or_si512(_mm512_and_si512(_mm512_slli_epi16(v1, 6), kC0), c2);
            const __m512i high2 = _mm512_and_si512(_mm512_srli_epi16(v0, 2), k07);
            const __m512i high3 = _mm512_or_si512(_mm512_and_si512(_mm512_slli_epi16(v0, 4), kF0),
                                                  _mm512_and_si512(_mm512_srli_epi16(v1, 2), k0F));
            const __mmask64 isAscii = ~_mm512_movepi8_mask(v0);
            const __m512i lowByte = _mm512_maskz_permutexvar_epi64(
                0xFF, unpackOrder,
                _mm512_mask_blend_epi8(isAscii, _mm512_mask_blend_epi8(isThree, low2, low3), v0));
            const __m512i highByte = _mm512_maskz_permutexvar_epi64(
                0xFF, unpackOrder,
                _mm512_maskz_mov_epi8(~isAscii, _mm512_mask_blend_epi8(isThree, high2, high3)));
            const quint64 keep = ~cont & own;
            _mm512_storeu_si512(
                out, _mm512_maskz_compress_epi16(__mmask32(keep), _mm512_unpacklo_epi8(lowByte, highByte)));
            out += _mm_popcnt_u32(unsigned(keep));
            _mm512_storeu_si512(out, _mm512_maskz_compress_epi16(__mmask32(keep >> 32),
                                                                 _mm512_unpackhi_epi8(lowByte, highByte)));
            out += _mm_popcnt_u32(unsigned(keep >> 32));
            p += n;
            carry = next;
        }
        if (!forQt)
            break;
        p = ReadPastFault(p + _tzcnt_u64(~carry), p + n, e, out);
        carry = 0;
    }
    if constexpr (kCrc)
        *crc = follower.Finish(reinterpret_cast<const unsigned char*>(end));
    return out - out0;
}

ORB_AVX512 qsizetype Utf8ToUtf16Avx512Text(const char* begin, const char* end, char16_t* const out0)
{
    return Utf8ToUtf16Avx512<false>(begin, end, out0, nullptr);
}

#undef ORB_AVX512

// The text a vector decoder made in `text` (room for the whole payload), `units` long;
// when it made nothing, the payload again through Qt.
QString TextOf(QString&& text, qsizetype units, QByteArrayView bytes)
{
    if (units > 0) {
        text.truncate(units);
        // Text cut short by a zero byte should not keep the room of the whole payload.
        if (units < bytes.size() / 2)
            text.squeeze();
        return std::move(text);
    }
    return DecodeTextPortable(bytes);
}

// The whole text through one of the decoders above, which store up to `kSlack` units
// past the last one they keep.
template <qsizetype (*Decode)(const char*, const char*, char16_t*), qsizetype kSlack>
QString DecodeTextWith(QByteArrayView bytes)
{
    if (!bytes.isEmpty()) {
        QString text(bytes.size() + kSlack, Qt::Uninitialized);
        const qsizetype units =
            Decode(bytes.data(), bytes.data() + bytes.size(), reinterpret_cast<char16_t*>(text.data()));
        return TextOf(std::move(text), units, bytes);
    }
    return DecodeTextPortable(bytes);
}

QString DecodeTextAndCrcAvx512(QByteArrayView bytes, quint32& crc)
{
    if (bytes.isEmpty()) {
        crc = 0;
        return QString();
    }
    QString text(bytes.size() + 64, Qt::Uninitialized);
    const qsizetype units = Utf8ToUtf16Avx512<true>(bytes.data(), bytes.data() + bytes.size(),
                                                    reinterpret_cast<char16_t*>(text.data()), &crc);
    return TextOf(std::move(text), units, bytes);
}

#endif // ORB_UTF8_X86

constexpr CCpuKernels::SKernel<CCpuKernels::Utf8Decoder> kUtf8Kernels[] = {
    {"portable", CpuLevel::Portable, 0, DecodeTextPortable},
#ifdef ORB_UTF8_X86
    {"avx2", CpuLevel::Avx2, CCpuKernels::Avx2 | CCpuKernels::Popcnt | CCpuKernels::Bmi1,
     DecodeTextWith<Utf8ToUtf16Avx2, 32>},
    {"avx512", CpuLevel::Avx512,
     CCpuKernels::Avx512F | CCpuKernels::Avx512Bw | CCpuKernels::Avx512Vbmi2 | CCpuKernels::Avx2 |
         CCpuKernels::Popcnt | CCpuKernels::Bmi1,
     DecodeTextWith<Utf8ToUtf16Avx512Text, 64>},
#endif
};

// The chosen CRC kernel over the bytes, then the chosen text kernel.
QString DecodeTextThenCrc(QByteArrayView bytes, quint32& crc)
{
    const CCpuKernels::STable& kernels = CCpuKernels::Active();
    crc = kernels.crc32(0, reinterpret_cast<const unsigned char*>(bytes.data()), size_t(bytes.size()));
    return kernels.utf8(bytes);
}

constexpr CCpuKernels::SKernel<CCpuKernels::Utf8DecoderCrc32> kUtf8Crc32Kernels[] = {
    {"separate", CpuLevel::Portable, 0, DecodeTextThenCrc},
#ifdef ORB_UTF8_X86
    {"avx512", CpuLevel::Avx512,
     CCpuKernels::Avx512F | CCpuKernels::Avx512Bw | CCpuKernels::Avx512Vbmi2 | CCpuKernels::Avx2 |
         CCpuKernels::Popcnt | CCpuKernels::Bmi1 | CCpuKernels::Pclmul | CCpuKernels::Sse41 |
         CCpuKernels::Vpclmulqdq,
     DecodeTextAndCrcAvx512},
#endif
};

// What a sealed payload holds, as a queue entry; nullopt and a log line when it is
// not hex in whole blocks. The plain text is made in `plain`, kept by the decoder from
// frame to frame so that its buffer is allocated once.
void DeliverSealed(const COM_ENCRYPTION::CAesEcb& aes, QByteArrayView payload, PayloadMode mode,
                   qint64 maxInflatedBytes, QByteArray& plain, const CFrameDecoder::FrameHandler& onFrame)
{
    if (payload.size() % 32 != 0 || !aes.DecryptHex(payload, plain)) {
        DiagLog(QStringLiteral("encrypted frame dropped: %1 bytes that are not whole hex blocks")
                    .arg(payload.size()));
        onFrame(std::nullopt);
        return;
    }
    onFrame(CFrameCodec::Classify(plain, mode, maxInflatedBytes));
}

} // namespace

QString CFrameCodec::DecodeText(QByteArrayView bytes)
{
    return CCpuKernels::Active().utf8(bytes);
}

std::span<const CCpuKernels::SKernel<CCpuKernels::Utf8Decoder>> CFrameCodec::Utf8Kernels()
{
    return kUtf8Kernels;
}

std::span<const CCpuKernels::SKernel<CCpuKernels::Utf8DecoderCrc32>> CFrameCodec::Utf8Crc32Kernels()
{
    return kUtf8Crc32Kernels;
}

std::optional<QByteArray> CFrameCodec::EncodeText(const QString& message, Framing framing,
                                                  QByteArrayView frameKey)
{
    const QByteArray utf8 = message.toUtf8();
    if (framing == Framing::LengthPrefixed)
        return LengthPrefix(quint32(utf8.size())) + utf8;
    const QByteArray hex = COM_ENCRYPTION::CAesEcb(frameKey).EncryptToHex(utf8);
    if (hex.size() > kMaxDecimalPayload)
        return std::nullopt;
    return DecimalHeader(hex.size() + 1, 1) + hex;
}

std::optional<QByteArray> CFrameCodec::EncodeRaw(QByteArrayView bytes, Framing framing)
{
    const qsizetype header = framing == Framing::LengthPrefixed ? 4 : 6;
    if (bytes.size() + header > kRawBufferBytes)
        return std::nullopt;
    QByteArray frame = framing == Framing::LengthPrefixed ? LengthPrefix(quint32(bytes.size()))
                                                          : DecimalHeader(bytes.size() + 1, 0);
    frame.append(bytes.data(), bytes.size());
    return frame;
}

std::optional<SData> CFrameCodec::Classify(const QByteArray& payload, PayloadMode mode,
                                           qint64 maxInflatedBytes)
{
    if (payload.size() < 5)
        return std::nullopt;
    SData entry;
    if (mode == PayloadMode::Raw) {
        // File streams announce themselves in their first bytes.
        entry.binary = payload;
        entry.strText = DecodeText(QByteArrayView(payload).first(qMin<qsizetype>(10, payload.size())));
        return entry;
    }
    if (payload.startsWith("<JPG") || payload.startsWith("<GRA")) {
        entry.binary = payload;
        return entry;
    }
    if (payload.startsWith("<ZIP>")) {
        entry.binary = payload.mid(5);
        QByteArray member;
        quint32 recorded = 0;
        if (!entry.binary.isEmpty() &&
            CZipMemoryReader::InflateMember(entry.binary, "s.txt", maxInflatedBytes, member, recorded)) {
            // The CRC is checked while the text is read; a member that fails it gives none.
            quint32 crc = 0;
            QString text = CCpuKernels::Active().utf8Crc32(member, crc);
            if (crc == recorded)
                entry.strText = std::move(text);
        }
        return entry;
    }
    entry.strText = DecodeText(payload);
    return entry;
}

CFrameDecoder::CFrameDecoder(Framing framing, PayloadMode mode, QByteArrayView frameKey, SCodecLimits limits)
    : m_framing(framing), m_mode(mode), m_aes(frameKey), m_limits(limits)
{}

bool CFrameDecoder::Fail(const QString& error)
{
    m_bBroken = true;
    m_strError = error;
    m_buffer.clear();
    DiagLog(error);
    return false;
}

void CFrameDecoder::Deliver(const QByteArray& payload, bool encrypted, const FrameHandler& onFrame)
{
    if (!encrypted) {
        onFrame(CFrameCodec::Classify(payload, m_mode, m_limits.maxInflatedBytes));
        return;
    }
    DeliverSealed(m_aes, payload, m_mode, m_limits.maxInflatedBytes, m_plain, onFrame);
}

CFrameDecoder::EHeader CFrameDecoder::ReadHeader(const char* head, qsizetype available, SHeader& header)
{
    if (m_framing == Framing::LengthPrefixed) {
        if (available < 4)
            return EHeader::NeedMore;
        const quint32 length = qFromLittleEndian<quint32>(head);
        if (length > m_limits.maxFrameBytes) {
            Fail(QStringLiteral("frame of %1 bytes is over the limit; closing").arg(length));
            return EHeader::Bad;
        }
        header = {4, qsizetype(length), false};
        return EHeader::Ok;
    }
    if (available < 6)
        return EHeader::NeedMore;
    int value = 0;
    for (int i = 0; i < 5; ++i) {
        if (head[i] < '0' || head[i] > '9') {
            Fail(QStringLiteral("frame header is not a decimal length; closing"));
            return EHeader::Bad;
        }
        value = value * 10 + (head[i] - '0');
    }
    if (value == 0) {
        Fail(QStringLiteral("frame header holds length 0; closing"));
        return EHeader::Bad;
    }
    header = {6, qsizetype(value - 1), head[5] == '1'};
    return EHeader::Ok;
}

void CFrameDecoder::DeliverView(QByteArrayView payload, bool encrypted, bool lendable,
                                const FrameHandler& onFrame)
{
    // A sealed payload is read where it lies: only its plain text is kept.
    if (encrypted)
        DeliverSealed(m_aes, payload, m_mode, m_limits.maxInflatedBytes, m_plain, onFrame);
    else if (lendable && m_bLend)
        Deliver(QByteArray::fromRawData(payload.data(), payload.size()), false, onFrame);
    else
        Deliver(payload.toByteArray(), false, onFrame);
}

bool CFrameDecoder::Feed(QByteArrayView bytes, const FrameHandler& onFrame)
{
    if (m_bBroken)
        return false;
    qsizetype pos = 0;
    // A frame begun in an earlier read is completed first, with only the bytes it
    // still lacks; everything after it is cut straight from the bytes given.
    if (!m_buffer.isEmpty()) {
        const qsizetype headerSize = m_framing == Framing::LengthPrefixed ? 4 : 6;
        if (m_buffer.size() < headerSize) {
            const qsizetype take = qMin(headerSize - m_buffer.size(), bytes.size());
            m_buffer.append(bytes.data(), take);
            pos += take;
        }
        SHeader header;
        switch (ReadHeader(m_buffer.constData(), m_buffer.size(), header)) {
        case EHeader::Bad:
            return false;
        case EHeader::NeedMore:
            return true; // every byte given went into the header
        case EHeader::Ok:
            break;
        }
        const qsizetype frameSize = header.size + header.payload;
        const qsizetype take = qMin(frameSize - m_buffer.size(), bytes.size() - pos);
        m_buffer.append(bytes.data() + pos, take);
        pos += take;
        if (m_buffer.size() < frameSize)
            return true;
        const QByteArray frame = std::exchange(m_buffer, QByteArray());
        DeliverView(QByteArrayView(frame).sliced(header.size), header.encrypted, false, onFrame);
    }

    const char* const base = bytes.data();
    const qsizetype total = bytes.size();
    while (!m_bBroken) {
        SHeader header;
        const EHeader read = ReadHeader(base + pos, total - pos, header);
        if (read == EHeader::Bad)
            return false;
        if (read == EHeader::NeedMore || total - pos - header.size < header.payload)
            break; // wait for the rest
        const QByteArrayView payload(base + pos + header.size, header.payload);
        pos += header.size + header.payload;
        DeliverView(payload, header.encrypted, true, onFrame);
    }
    // Keep only the bytes of the frame still incomplete.
    if (!m_bBroken && pos < total)
        m_buffer = QByteArray(base + pos, total - pos);
    return !m_bBroken;
}

} // namespace COM_SOCKET
