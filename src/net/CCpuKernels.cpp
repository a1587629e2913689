/*
 * Detects the processor's features once and builds, for every cap level, a table of the best
 * UTF-8, hex, CRC-32 and UTF-8-with-CRC kernels, then publishes one of those tables through an
 * atomic pointer. Active, SetCap and Cap all go through Choice, so whichever is called first
 * builds every table and takes the starting cap from ORB_CPU_KERNELS. After that, SetCap only
 * moves the pointer, and Cap recovers the level from where the pointer sits in the array.
 */
#include "CCpuKernels.h"

#include "CAesEcb.h"
#include "CFrameCodec.h"
#include "CZipMemoryReader.h"

#include <QtGlobal>

#include <atomic>

namespace {

// On builds other than x86 no bit is set, so Supports holds only for kernels that need nothing,
// and Best falls back to those or to the first, portable entry.
unsigned DetectFeatures()
{
    unsigned features = 0;
#if defined(__x86_64__) || defined(__i386__)
    // GCC's checks also ask the operating system whether it saves the wide registers.
    __builtin_cpu_init();
    const struct
    {
        bool has;
        CCpuKernels::Feature feature;
    } checks[] = {
        {bool(__builtin_cpu_supports("sse4.1")), CCpuKernels::Sse41},
        {bool(__builtin_cpu_supports("pclmul")), CCpuKernels::Pclmul},
        {bool(__builtin_cpu_supports("popcnt")), CCpuKernels::Popcnt},
        {bool(__builtin_cpu_supports("bmi")), CCpuKernels::Bmi1},
        {bool(__builtin_cpu_supports("avx2")), CCpuKernels::Avx2},
        {bool(__builtin_cpu_supports("avx512f")), CCpuKernels::Avx512F},
        {bool(__builtin_cpu_supports("avx512bw")), CCpuKernels::Avx512Bw},
        {bool(__builtin_cpu_supports("vpclmulqdq")), CCpuKernels::Vpclmulqdq},
        {bool(__builtin_cpu_supports("avx512vbmi2")), CCpuKernels::Avx512Vbmi2},
    };
    for (const auto& check : checks) {
        if (check.has)
            features |= check.feature;
    }
#endif
    return features;
}

unsigned Features()
{
    // A function-local static is initialised once, even under concurrent first calls, so the CPUID
    // queries run a single time.
    static const unsigned features = DetectFeatures();
    return features;
}

// Four tables, one per CpuLevel value 0 to 3; this relies on Avx512 being the last enumerator.
constexpr int kLevels = int(CpuLevel::Avx512) + 1;

// One table per cap, made once, so changing the cap is a pointer store and the
// kernels' callers read one pointer.
struct SChoice
{
    CCpuKernels::STable byCap[kLevels];
    std::atomic<const CCpuKernels::STable*> active;

    SChoice()
    {
        for (int level = 0; level < kLevels; ++level) {
            const auto cap = CpuLevel(level);
            // Best also checks features, so the Avx512 table on a processor without AVX-512 still
            // holds AVX2 or lower kernels.
            const auto& utf8 = CCpuKernels::Best(COM_SOCKET::CFrameCodec::Utf8Kernels(), cap);
            const auto& hex = CCpuKernels::Best(COM_ENCRYPTION::CAesEcb::HexKernels(), cap);
            const auto& crc = CCpuKernels::Best(CZipMemoryReader::Crc32Kernels(), cap);
            const auto& member = CCpuKernels::Best(COM_SOCKET::CFrameCodec::Utf8Crc32Kernels(), cap);
            byCap[level] = {utf8.fn, hex.fn, crc.fn, member.fn, utf8.name, hex.name, crc.name, member.name};
        }
        // The first store needs no ordering: readers reach it only after the static's
        // initialisation, which the language already synchronises.
        active.store(&byCap[int(CCpuKernels::CapFromEnvironment())]);
    }
};

SChoice& Choice()
{
    static SChoice choice;
    return choice;
}

} // namespace

const CCpuKernels::STable& CCpuKernels::Active()
{
    // Acquire pairs with the release in SetCap, so a reader sees a fully built table.
    return *Choice().active.load(std::memory_order_acquire);
}

void CCpuKernels::SetCap(CpuLevel cap)
{
    SChoice& choice = Choice();
    choice.active.store(&choice.byCap[int(cap)], std::memory_order_release);
}

CpuLevel CCpuKernels::Cap()
{
    const SChoice& choice = Choice();
    // Pointer difference gives the index: a pointer to byCap[2] yields 2, which is CpuLevel::Avx2.
    return CpuLevel(choice.active.load(std::memory_order_acquire) - choice.byCap);
}

bool CCpuKernels::Supports(unsigned features)
{
    // Every requested bit must be present; an empty set of needs is always supported.
    return (Features() & features) == features;
}

std::optional<CpuLevel> CCpuKernels::ParseLevel(QByteArrayView text)
{
    for (int level = 0; level < kLevels; ++level) {
        // Compares without regard to case, so "AVX2" gives Avx2; empty or unknown text matches no
        // level.
        if (text.compare(QByteArrayView(LevelName(CpuLevel(level))), Qt::CaseInsensitive) == 0)
            return CpuLevel(level);
    }
    return std::nullopt;
}

const char* CCpuKernels::LevelName(CpuLevel level)
{
    switch (level) {
    case CpuLevel::Portable:
        return "portable";
    case CpuLevel::Sse2:
        return "sse2";
    case CpuLevel::Avx2:
        return "avx2";
    case CpuLevel::Avx512:
        return "avx512";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

CpuLevel CCpuKernels::CapFromEnvironment()
{
    const QByteArray value = qgetenv("ORB_CPU_KERNELS");
    // Unset or empty means no cap; the highest level still yields only what the processor
    // supports.
    if (value.isEmpty())
        return CpuLevel::Avx512;
    if (const std::optional<CpuLevel> level = ParseLevel(value))
        return *level;
    qWarning("ORB_CPU_KERNELS=%s is not one of portable, sse2, avx2, avx512; ignored", value.constData());
    return CpuLevel::Avx512;
}
