#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <optional>
#include <span>

// How wide the vector code may be: 128, 256 or 512 bits. Each level takes in the ones
// below it; portable code runs on any processor.
enum class CpuLevel
{
    Portable = 0,
    Sse2 = 1,
    Avx2 = 2,
    Avx512 = 3,
};

// The one place that decides which processor-specific code the program runs. The jobs
// that have vector versions (UTF-8 text, hex digits, the CRC of ZIP members) list them
// next to the code they serve; the choice is made here, once, from the processor's
// features, capped by the environment variable ORB_CPU_KERNELS (portable, sse2, avx2
// or avx512) so a slower path can be tried on a fast machine.
class CCpuKernels
{
public:
    // UTF-8 up to the first zero byte -> text, malformed sequences as U+FFFD, read as
    // QString::fromUtf8 reads them.
    using Utf8Decoder = QString (*)(QByteArrayView bytes);
    // `pairs` digit pairs at in -> bytes at out; false when any byte is not '0'-'9' or
    // 'A'-'F' (out then holds anything).
    using HexDecoder = bool (*)(const unsigned char* in, unsigned char* out, qsizetype pairs);
    // zlib's crc32(crc, p, len).
    using Crc32 = quint32 (*)(quint32 crc, const unsigned char* p, std::size_t len);
    // A ZIP member's text: what Utf8Decoder gives, and in `crc` zlib's crc32(0, ...) of
    // all the bytes, those after a zero byte too, worked out in the same pass where a
    // kernel can.
    using Utf8DecoderCrc32 = QString (*)(QByteArrayView bytes, quint32& crc);

    // Processor features a kernel needs, as bits.
    enum Feature : unsigned
    {
        Sse41 = 1u << 0,
        Pclmul = 1u << 1,
        Popcnt = 1u << 2,
        Bmi1 = 1u << 3,
        Avx2 = 1u << 4,
        Avx512F = 1u << 5,
        Avx512Bw = 1u << 6,
        Vpclmulqdq = 1u << 7,
        Avx512Vbmi2 = 1u << 8,
    };

    template <typename Fn> struct SKernel
    {
        const char* name;
        CpuLevel level;
        unsigned needs; // Feature bits
        Fn fn;
    };

    // The kernels in use, one per job.
    struct STable
    {
        Utf8Decoder utf8;
        HexDecoder hex;
        Crc32 crc32;
        Utf8DecoderCrc32 utf8Crc32;
        const char* utf8Name;
        const char* hexName;
        const char* crc32Name;
        const char* utf8Crc32Name;
    };

    // Chosen on first use; afterwards only SetCap changes it.
    static const STable& Active();
    // Lets no kernel above `cap` be used from now on (tests, and the environment
    // variable at start); the portable code is always allowed.
    static void SetCap(CpuLevel cap);
    static CpuLevel Cap();

    // Whether this processor (and its operating system) has all of `features`.
    static bool Supports(unsigned features);
    // The best kernel of `kernels` (portable first, then wider) that the processor runs
    // and `cap` allows.
    template <typename Fn> static const SKernel<Fn>& Best(std::span<const SKernel<Fn>> kernels, CpuLevel cap)
    {
        const SKernel<Fn>* best = &kernels.front();
        for (const SKernel<Fn>& kernel : kernels) {
            if (kernel.level <= cap && Supports(kernel.needs))
                best = &kernel;
        }
        return *best;
    }

    // "portable", "sse2", "avx2", "avx512" in any case; nullopt for anything else.
    static std::optional<CpuLevel> ParseLevel(QByteArrayView text);
    static const char* LevelName(CpuLevel level);
    // The cap ORB_CPU_KERNELS asks for; none (Avx512) when it is unset or not a level.
    static CpuLevel CapFromEnvironment();
};
