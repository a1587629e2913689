#include "CAesEcb.h"

#include "CCpuKernels.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORB_HEX_X86 1
#endif

namespace COM_ENCRYPTION {

namespace {

// Value of each byte as an upper-case hex digit, -1 for anything else.
struct HexTable
{
    signed char value[256];
    constexpr HexTable() : value()
    {
        for (int i = 0; i < 256; ++i)
            value[i] = -1;
        for (int i = 0; i < 10; ++i)
            value['0' + i] = static_cast<signed char>(i);
        for (int i = 0; i < 6; ++i)
            value['A' + i] = static_cast<signed char>(10 + i);
    }
};
constexpr HexTable kHex;

// Decodes `pairs` digit pairs one at a time: the portable kernel, and the tail the
// vector loops leave.
bool FromHexScalar(const unsigned char* in, unsigned char* out, qsizetype pairs)
{
    int bad = 0;
    for (qsizetype i = 0; i < pairs; ++i) {
        const int hi = kHex.value[in[2 * i]];
        const int lo = kHex.value[in[2 * i + 1]];
        bad |= hi | lo; // negative once any digit was not one
        out[i] = static_cast<unsigned char>(((hi & 0x0F) << 4) | (lo & 0x0F));
    }
    return bad >= 0;
}

#ifdef ORB_HEX_X86

// Encrypted frames are mostly hex text, so the digits are decoded many at a time.
// Bytes above 0x7F compare as negative and so fall outside both digit ranges.

// Nibble values of 16 digits; `ok` loses the lanes that are not digits.
inline __m128i Nibbles128(__m128i v, __m128i& ok)
{
    const __m128i digit =
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmpgt_epi8(_mm_set1_epi8('9' + 1), v));
    const __m128i upper =
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)), _mm_cmpgt_epi8(_mm_set1_epi8('F' + 1), v));
    ok = _mm_and_si128(ok, _mm_or_si128(digit, upper));
    // 'A' - '0' is 17 and must become 10.
    return _mm_sub_epi8(_mm_sub_epi8(v, _mm_set1_epi8('0')), _mm_and_si128(upper, _mm_set1_epi8(7)));
}

// Digit pairs (high nibble in the low byte of each 16-bit lane) -> one byte per lane.
inline __m128i JoinPairs128(__m128i nibbles)
{
    return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(nibbles, _mm_set1_epi16(0x00FF)), 4),
                        _mm_srli_epi16(nibbles, 8));
}

// 32 digits a step.
bool FromHexSse2(const unsigned char* in, unsigned char* out, qsizetype pairs)
{
    __m128i ok = _mm_set1_epi8(-1);
    qsizetype i = 0;
    for (; i + 16 <= pairs; i += 16) {
        const __m128i a = Nibbles128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i)), ok);
        const __m128i b = Nibbles128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i + 16)), ok);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_packus_epi16(JoinPairs128(a), JoinPairs128(b)));
    }
    return _mm_movemask_epi8(ok) == 0xFFFF && FromHexScalar(in + 2 * i, out + i, pairs - i);
}

__attribute__((target("avx2"))) inline __m256i Nibbles256(__m256i v, __m256i& ok)
{
    const __m256i digit = _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8('0' - 1)),
                                           _mm256_cmpgt_epi8(_mm256_set1_epi8('9' + 1), v));
    const __m256i upper = _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8('A' - 1)),
                                           _mm256_cmpgt_epi8(_mm256_set1_epi8('F' + 1), v));
    ok = _mm256_and_si256(ok, _mm256_or_si256(digit, upper));
    return _mm256_sub_epi8(_mm256_sub_epi8(v, _mm256_set1_epi8('0')),
                           _mm256_and_si256(upper, _mm256_set1_epi8(7)));
}

// 64 digits a step.
__attribute__((target("avx2"))) bool FromHexAvx2(const unsigned char* in, unsigned char* out, qsizetype pairs)
{
    // High nibble times 16 plus low nibble, per pair.
    const __m256i weights = _mm256_set1_epi16(0x0110);
    __m256i ok = _mm256_set1_epi8(-1);
    qsizetype i = 0;
    for (; i + 32 <= pairs; i += 32) {
        const __m256i a = Nibbles256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * i)), ok);
        const __m256i b =
            Nibbles256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * i + 32)), ok);
        // packus works per 128-bit half; the permute puts the four quarters back in order.
        const __m256i packed =
            _mm256_packus_epi16(_mm256_maddubs_epi16(a, weights), _mm256_maddubs_epi16(b, weights));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    return _mm256_movemask_epi8(ok) == -1 && FromHexSse2(in + 2 * i, out + i, pairs - i);
}

// 128 digits a step; unsigned compares into masks make this the shortest of the three.
__attribute__((target("avx512f,avx512bw,avx2"))) bool FromHexAvx512(const unsigned char* in,
                                                                    unsigned char* out, qsizetype pairs)
{
    const __m512i weights = _mm512_set1_epi16(0x0110);
    const __m512i packOrder = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    __mmask64 bad = 0;
    qsizetype i = 0;
    for (; i + 64 <= pairs; i += 64) {
        __m512i half[2];
        for (int h = 0; h < 2; ++h) {
            const __m512i v = _mm512_loadu_si512(in + 2 * i + 64 * h);
            const __m512i digit = _mm512_sub_epi8(v, _mm512_set1_epi8('0'));
            const __m512i letter = _mm512_sub_epi8(v, _mm512_set1_epi8('A'));
            const __mmask64 isDigit = _mm512_cmple_epu8_mask(digit, _mm512_set1_epi8(9));
            const __mmask64 isLetter = _mm512_cmple_epu8_mask(letter, _mm512_set1_epi8(5));
            bad |= ~(isDigit | isLetter);
            half[h] = _mm512_maddubs_epi16(
                _mm512_mask_add_epi8(digit, isLetter, letter, _mm512_set1_epi8(10)), weights);
        }
        // packus works per 128-bit quarter; the permute puts the eight eighths back in
        // order (its masked form: GCC 12 warns about the unmasked one's undefined input).
        _mm512_storeu_si512(
            out + i, _mm512_maskz_permutexvar_epi64(0xFF, packOrder, _mm512_packus_epi16(half[0], half[1])));
    }
    return bad == 0 && FromHexAvx2(in + 2 * i, out + i, pairs - i);
}

#endif // ORB_HEX_X86

// SSE2 is part of every x86-64, so its kernel needs no feature.
constexpr CCpuKernels::SKernel<CCpuKernels::HexDecoder> kHexKernels[] = {
    {"portable", CpuLevel::Portable, 0, FromHexScalar},
#ifdef ORB_HEX_X86
    {"sse2", CpuLevel::Sse2, 0, FromHexSse2},
    {"avx2", CpuLevel::Avx2, CCpuKernels::Avx2, FromHexAvx2},
    {"avx512", CpuLevel::Avx512, CCpuKernels::Avx512F | CCpuKernels::Avx512Bw | CCpuKernels::Avx2,
     FromHexAvx512},
#endif
};

} // namespace

std::span<const CCpuKernels::SKernel<CCpuKernels::HexDecoder>> CAesEcb::HexKernels()
{
    return kHexKernels;
}

CAesEcb::CAesEcb(QByteArrayView key)
{
    std::memcpy(m_key, key.data(), size_t(std::min<qsizetype>(key.size(), 16)));
}

CAesEcb::~CAesEcb()
{
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(m_pEncrypt));
    EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(m_pDecrypt));
}

bool CAesEcb::Crypt(const char* in, char* out, qsizetype size, bool encrypt) const
{
    void*& slot = encrypt ? m_pEncrypt : m_pDecrypt;
    if (!slot) {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        if (!ctx ||
            EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, m_key, nullptr, encrypt ? 1 : 0) != 1) {
            EVP_CIPHER_CTX_free(ctx);
            return false;
        }
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        slot = ctx;
    }
    // ECB over whole blocks with padding off keeps no state between calls, so the
    // context is reused without a final step. OpenSSL takes an int length.
    constexpr qsizetype kStep = qsizetype(INT_MAX) & ~qsizetype(15);
    for (qsizetype done = 0; done < size;) {
        const int step = int(std::min(size - done, kStep));
        int len = 0;
        if (EVP_CipherUpdate(static_cast<EVP_CIPHER_CTX*>(slot), reinterpret_cast<unsigned char*>(out + done),
                             &len, reinterpret_cast<const unsigned char*>(in + done), step) != 1 ||
            len != step)
            return false;
        done += step;
    }
    return true;
}

QByteArray CAesEcb::Run(QByteArrayView in, bool encrypt) const
{
    const qsizetype whole = in.size() - in.size() % 16;
    if (whole == 0)
        return {};
    QByteArray out(whole, Qt::Uninitialized);
    if (!Crypt(in.data(), out.data(), whole, encrypt))
        return {};
    return out;
}

QByteArray CAesEcb::Encrypt(QByteArrayView plain) const
{
    if (plain.isEmpty())
        return {};
    QByteArray padded(plain.data(), plain.size());
    if (const qsizetype rest = padded.size() % 16)
        padded.append(16 - rest, '\0');
    return Run(padded, true);
}

QByteArray CAesEcb::Decrypt(QByteArrayView cipher) const
{
    return Run(cipher, false);
}

bool CAesEcb::DecryptInPlace(char* data, qsizetype size) const
{
    const qsizetype whole = size - size % 16;
    return whole == 0 || Crypt(data, data, whole, false);
}

QByteArray CAesEcb::EncryptToHex(QByteArrayView plain) const
{
    return ToHex(Encrypt(plain));
}

bool CAesEcb::DecryptHex(QByteArrayView hex, QByteArray& out) const
{
    // Two digits a byte, sixteen bytes a block.
    if (hex.size() % 32 != 0) {
        out.clear();
        return false;
    }
    // One buffer all the way: digits -> cipher bytes -> plain bytes, cut at the zero.
    // It is out's own, so a caller that passes the same array every time allocates once.
    out.resize(hex.size() / 2);
    if (!FromHex(hex, out.data())) {
        out.clear();
        return false;
    }
    if (!DecryptInPlace(out.data(), out.size())) {
        out.clear();
        return true; // nothing to read, as with a failed Decrypt
    }
    if (const void* zero = std::memchr(out.constData(), 0, size_t(out.size())))
        out.truncate(static_cast<const char*>(zero) - out.constData());
    return true;
}

QByteArray CAesEcb::ToHex(QByteArrayView bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QByteArray out(bytes.size() * 2, Qt::Uninitialized);
    char* p = out.data();
    for (char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        *p++ = kDigits[u >> 4];
        *p++ = kDigits[u & 0x0F];
    }
    return out;
}

bool CAesEcb::FromHex(QByteArrayView hex, char* out)
{
    if (hex.size() % 2 != 0)
        return false;
    const auto* in = reinterpret_cast<const unsigned char*>(hex.data());
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    return CCpuKernels::Active().hex(in, bytes, hex.size() / 2);
}

bool CAesEcb::FromHex(QByteArrayView hex, QByteArray& out)
{
    out.clear();
    if (hex.size() % 2 != 0)
        return false;
    QByteArray bytes(hex.size() / 2, Qt::Uninitialized);
    if (!FromHex(hex, bytes.data()))
        return false;
    out = std::move(bytes);
    return true;
}

QByteArray CAesEcb::CutAtZero(const QByteArray& bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}

} // namespace COM_ENCRYPTION
