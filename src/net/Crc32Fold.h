#pragma once

// The carry-less multiplication steps of the ZIP CRC-32, shared by the CRC kernels and
// by the text decoder that checks a member's CRC while it reads the text.
//
// The message is kept as 128-bit blocks that are multiplied forward (carry-less) by
// x^n mod P onto the blocks further on, which keeps its remainder; the last 16 bytes
// left are run through zlib. The constants are x^(d+32) and x^(d-32) mod P,
// bit-reflected and shifted left by one, for a fold distance of d bits.

#if defined(__x86_64__) || defined(__i386__)

#include <QtGlobal>

#include <immintrin.h>
#include <zlib.h>

#include <cstddef>

#define ORB_CRC_X86 1

#define ORB_CLMUL __attribute__((target("pclmul,sse4.1")))
#define ORB_CLMUL512 __attribute__((target("avx512f,pclmul,sse4.1,vpclmulqdq")))

namespace Crc32Fold {

ORB_CLMUL inline __m128i Fold(__m128i x, __m128i k)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

inline const __m128i* At(const unsigned char* p)
{
    return reinterpret_cast<const __m128i*>(p);
}

// x0..x3: the first 64 bytes, the register already mixed in; then `len` bytes at p.
ORB_CLMUL inline quint32 FoldRest(__m128i x0, __m128i x1, __m128i x2, __m128i x3, const unsigned char* p,
                                  std::size_t len)
{
    const __m128i by512 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i by128 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    for (; len >= 64; p += 64, len -= 64) {
        x0 = _mm_xor_si128(Fold(x0, by512), _mm_loadu_si128(At(p)));
        x1 = _mm_xor_si128(Fold(x1, by512), _mm_loadu_si128(At(p + 16)));
        x2 = _mm_xor_si128(Fold(x2, by512), _mm_loadu_si128(At(p + 32)));
        x3 = _mm_xor_si128(Fold(x3, by512), _mm_loadu_si128(At(p + 48)));
    }
    x1 = _mm_xor_si128(Fold(x0, by128), x1);
    x2 = _mm_xor_si128(Fold(x1, by128), x2);
    x3 = _mm_xor_si128(Fold(x2, by128), x3);
    for (; len >= 16; p += 16, len -= 16)
        x3 = _mm_xor_si128(Fold(x3, by128), _mm_loadu_si128(At(p)));
    // The remainder of the 16 bytes left, with zlib's conditioning undone on the way in.
    unsigned char last[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(last), x3);
    const uLong crc = crc32(0xFFFFFFFFul, last, 16);
    return quint32(crc32(crc, p, uInt(len)));
}

ORB_CLMUL512 inline __m512i Fold512(__m512i x, __m512i k)
{
    return _mm512_xor_si512(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11));
}

// The CRC of a run 256 bytes a step, in sixteen lanes: Start with the first 256 bytes,
// Add each further 256, Finish with the rest (any length).
struct SWide
{
    __m512i a0, a1, a2, a3;

    ORB_CLMUL512 void Start(quint32 crc, const unsigned char* p)
    {
        a0 = _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(int(~crc))));
        a1 = _mm512_loadu_si512(p + 64);
        a2 = _mm512_loadu_si512(p + 128);
        a3 = _mm512_loadu_si512(p + 192);
    }

    static ORB_CLMUL512 __m512i By2048()
    {
        return _mm512_setr_epi64(0x11542778a, 0x1322d1430, 0x11542778a, 0x1322d1430, 0x11542778a, 0x1322d1430,
                                 0x11542778a, 0x1322d1430);
    }

    ORB_CLMUL512 void Add(const unsigned char* p, __m512i by2048)
    {
        a0 = _mm512_xor_si512(Fold512(a0, by2048), _mm512_loadu_si512(p));
        a1 = _mm512_xor_si512(Fold512(a1, by2048), _mm512_loadu_si512(p + 64));
        a2 = _mm512_xor_si512(Fold512(a2, by2048), _mm512_loadu_si512(p + 128));
        a3 = _mm512_xor_si512(Fold512(a3, by2048), _mm512_loadu_si512(p + 192));
    }

    ORB_CLMUL512 quint32 Finish(const unsigned char* p, std::size_t len) const
    {
        const __m512i by2048 = By2048();
        SWide s = *this;
        for (; len >= 256; p += 256, len -= 256)
            s.Add(p, by2048);
        // The 256 bytes of state stand for the message so far; fold them down 128 bits wide.
        alignas(64) unsigned char state[256];
        _mm512_store_si512(state, s.a0);
        _mm512_store_si512(state + 64, s.a1);
        _mm512_store_si512(state + 128, s.a2);
        _mm512_store_si512(state + 192, s.a3);
        const __m128i by512 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
        __m128i x0 = _mm_load_si128(At(state));
        __m128i x1 = _mm_load_si128(At(state + 16));
        __m128i x2 = _mm_load_si128(At(state + 32));
        __m128i x3 = _mm_load_si128(At(state + 48));
        for (int at = 64; at < 256; at += 64) {
            x0 = _mm_xor_si128(Fold(x0, by512), _mm_load_si128(At(state + at)));
            x1 = _mm_xor_si128(Fold(x1, by512), _mm_load_si128(At(state + at + 16)));
            x2 = _mm_xor_si128(Fold(x2, by512), _mm_load_si128(At(state + at + 32)));
            x3 = _mm_xor_si128(Fold(x3, by512), _mm_load_si128(At(state + at + 48)));
        }
        return FoldRest(x0, x1, x2, x3, p, len);
    }
};

} // namespace Crc32Fold

#endif
