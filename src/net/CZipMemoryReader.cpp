#include "CZipMemoryReader.h"

#include "CCpuKernels.h"
#include "Crc32Fold.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>

namespace {

// The archive's layout (PKWARE's application note): local header + data per member,
// then the central directory, then its end record, optionally preceded by the ZIP64
// end record and its locator. Read here straight from the buffer, every offset checked
// against it. (A general archive library costs more here than the rest of reading a
// well-compressed message: minizip copies the last 64 KiB through a callback and looks
// at them byte by byte for a ZIP64 record on every open.)
namespace Pk {
constexpr quint32 kLocal = 0x04034b50;
constexpr quint32 kCentral = 0x02014b50;
constexpr quint32 kEnd = 0x06054b50;
constexpr quint32 kEnd64 = 0x06064b50;
constexpr quint32 kEnd64Locator = 0x07064b50;
constexpr qsizetype kLocalSize = 30;
constexpr qsizetype kCentralSize = 46;
constexpr qsizetype kEndSize = 22;
constexpr qsizetype kEnd64Size = 56;
constexpr qsizetype kEnd64LocatorSize = 20;
constexpr quint16 kZip64Extra = 0x0001;
} // namespace Pk

// Little-endian fields of a buffer, every read checked: a read past the end fails the
// whole reading (and reads as 0).
class CFields
{
public:
    explicit CFields(QByteArrayView bytes) : m_bytes(bytes) {}

    bool Has(quint64 at, quint64 size) const
    {
        return at <= quint64(m_bytes.size()) && size <= quint64(m_bytes.size()) - at;
    }
    template <typename T> T Read(quint64 at)
    {
        if (!Has(at, sizeof(T))) {
            m_bFailed = true;
            return 0;
        }
        T value = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            value |= T(T(static_cast<unsigned char>(m_bytes[qsizetype(at + i)])) << (8 * i));
        return value;
    }
    quint16 U16(quint64 at) { return Read<quint16>(at); }
    quint32 U32(quint64 at) { return Read<quint32>(at); }
    quint64 U64(quint64 at) { return Read<quint64>(at); }
    bool Failed() const { return m_bFailed; }
    QByteArrayView Bytes() const { return m_bytes; }

private:
    QByteArrayView m_bytes;
    bool m_bFailed = false;
};

struct SCentralDirectory
{
    quint64 entries = 0;
    quint64 start = 0;  // the first entry, in the buffer
    quint64 end = 0;    // where the entries end
    quint64 before = 0; // bytes before the archive proper: recorded offsets are shifted by it
};

// The end record is the last thing in the archive but for a comment of up to 65,535
// bytes; the last signature found is taken, as other readers do.
bool FindCentralDirectory(CFields& f, SCentralDirectory& dir)
{
    // Only the signature is looked for; a record cut short fails when its fields are
    // read (its last field, the comment's length, is not needed).
    const QByteArrayView bytes = f.Bytes();
    if (bytes.size() < 4)
        return false;
    const qsizetype first = std::max<qsizetype>(0, bytes.size() - Pk::kEndSize - 0xFFFF);
    qsizetype end = -1;
    for (qsizetype at = bytes.size() - 4; at >= first && end < 0; --at) {
        const void* found = memrchr(bytes.data() + first, 'P', size_t(at - first + 1));
        if (!found)
            break;
        at = static_cast<const char*>(found) - bytes.data();
        if (f.U32(quint64(at)) == Pk::kEnd)
            end = at;
    }
    if (end < 0)
        return false;
    const auto endAt = quint64(end);
    // One disk only.
    if (f.U16(endAt + 4) != 0 || f.U16(endAt + 6) != 0 || f.U16(endAt + 8) != f.U16(endAt + 10))
        return false;
    quint64 entries = f.U16(endAt + 10);
    quint64 size = f.U32(endAt + 12);
    quint64 offset = f.U32(endAt + 16);
    quint64 recordsAt = endAt; // where the directory ends
    // A ZIP64 locator right before the end record points at the ZIP64 end record, which
    // holds the counts and offsets that may not fit the plain one.
    if (endAt >= quint64(Pk::kEnd64LocatorSize) &&
        f.U32(endAt - Pk::kEnd64LocatorSize) == Pk::kEnd64Locator) {
        const quint64 locator = endAt - Pk::kEnd64LocatorSize;
        const quint64 record = f.U64(locator + 8);
        if (f.U32(locator + 4) != 0 || f.U32(locator + 16) != 1 || record > locator ||
            locator - record < quint64(Pk::kEnd64Size) || f.U32(record) != Pk::kEnd64)
            return false;
        if (f.U32(record + 16) != 0 || f.U32(record + 20) != 0 || f.U64(record + 24) != f.U64(record + 32))
            return false;
        entries = f.U64(record + 32);
        size = f.U64(record + 40);
        offset = f.U64(record + 48);
        recordsAt = record;
    }
    if (f.Failed() || offset > recordsAt || size > recordsAt - offset)
        return false;
    dir.entries = entries;
    dir.before = recordsAt - (offset + size);
    dir.start = dir.before + offset;
    dir.end = dir.start + size;
    return true;
}

// Longest member name we look for; a longer one cannot match.
constexpr qsizetype kMaxNameLength = 255;

bool SameNameIgnoringCase(QByteArrayView a, QByteArrayView b)
{
    // ASCII only: member names are bytes, and "s.txt" is all we look for.
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// What the directory says of a member, ZIP64 values filled in.
struct SMember
{
    quint16 flag = 0;
    quint16 method = 0;
    quint32 crc = 0;
    quint64 packedSize = 0;
    quint64 size = 0;
    quint64 local = 0; // its local header, in the buffer
    quint16 nameSize = 0;
};

// Sizes and offset that do not fit 32 bits are all ones, and the real values follow in
// that order in the entry's ZIP64 field, each only when needed.
bool ReadZip64Field(CFields& f, quint64 extra, quint64 extraSize, SMember& m, quint64& localOffset)
{
    quint64* const wanted[] = {&m.size, &m.packedSize, &localOffset};
    bool needed = false;
    for (const quint64* value : wanted)
        needed = needed || *value == 0xFFFFFFFFu;
    if (!needed)
        return true;
    for (quint64 at = extra; extraSize - (at - extra) >= 4;) {
        const quint16 id = f.U16(at);
        const quint16 length = f.U16(at + 2);
        at += 4;
        if (length > extraSize - (at - extra))
            return false;
        if (id == Pk::kZip64Extra) {
            quint64 used = 0;
            for (quint64* value : wanted) {
                if (*value != 0xFFFFFFFFu)
                    continue;
                if (length - used < 8)
                    return false;
                *value = f.U64(at + used);
                used += 8;
            }
            return !f.Failed();
        }
        at += length;
    }
    return false;
}

// The first member called `name` (ASCII letters in any case; the whole name must
// match, so "dir/s.txt" and "s.txt\0x" are not "s.txt").
bool FindMember(CFields& f, const SCentralDirectory& dir, QByteArrayView name, SMember& m)
{
    quint64 at = dir.start;
    for (quint64 i = 0; i < dir.entries; ++i) {
        if (at > dir.end || dir.end - at < quint64(Pk::kCentralSize) || f.U32(at) != Pk::kCentral)
            return false;
        const quint16 nameSize = f.U16(at + 28);
        const quint64 extraSize = f.U16(at + 30);
        // The entry's comment is never read; only the next entry needs it to be whole.
        if (quint64(Pk::kCentralSize) + nameSize + extraSize > dir.end - at)
            return false;
        const quint64 entrySize = quint64(Pk::kCentralSize) + nameSize + extraSize + f.U16(at + 32);
        if (nameSize == name.size() &&
            SameNameIgnoringCase(f.Bytes().sliced(qsizetype(at) + Pk::kCentralSize, nameSize), name)) {
            m.nameSize = nameSize;
            m.flag = f.U16(at + 8);
            m.method = f.U16(at + 10);
            m.crc = f.U32(at + 16);
            m.packedSize = f.U32(at + 20);
            m.size = f.U32(at + 24);
            quint64 localOffset = f.U32(at + 42);
            if (!ReadZip64Field(f, at + Pk::kCentralSize + nameSize, extraSize, m, localOffset))
                return false;
            if (localOffset > quint64(f.Bytes().size()) - dir.before)
                return false;
            m.local = dir.before + localOffset;
            return !f.Failed();
        }
        at += entrySize;
    }
    return false;
}

// The local header must agree with the directory (one that announces a data
// descriptor, flag bit 3, may leave its CRC and sizes out). Returns where the member's data starts, or
// nullopt.
std::optional<quint64> DataStart(CFields& f, const SMember& m)
{
    const quint64 at = m.local;
    if (!f.Has(at, Pk::kLocalSize) || f.U32(at) != Pk::kLocal || f.U16(at + 8) != m.method ||
        f.U16(at + 26) != m.nameSize)
        return std::nullopt;
    if (!(f.U16(at + 6) & 8)) {
        const quint32 packed = f.U32(at + 18);
        const quint32 size = f.U32(at + 22);
        if (f.U32(at + 14) != m.crc || (packed != 0xFFFFFFFFu && packed != m.packedSize) ||
            (size != 0xFFFFFFFFu && size != m.size))
            return std::nullopt;
    }
    const quint64 start = at + quint64(Pk::kLocalSize) + f.U16(at + 26) + f.U16(at + 28);
    if (f.Failed() || !f.Has(start, 0))
        return std::nullopt;
    return start;
}

// Deflate turns one bit into at most 258 bytes and a match takes at least two bits, so
// no stream inflates to more than 1032 times its size; small ones get some room on top.
constexpr qint64 kMaxDeflateRatio = 1032;
constexpr qint64 kSmallStreamRoom = 64 * 1024;
// zlib counts in uInt.
constexpr qint64 kZlibStep = qint64(1) << 30;

struct InflateEnder
{
    void operator()(z_stream* zs) const { inflateEnd(zs); }
};

// Inflates a raw deflate stream that must come to exactly `declared` bytes, into a
// buffer of that size allocated up front.
bool Inflate(QByteArrayView packed, qint64 declared, QByteArray& out)
{
    // A size the data cannot reach is a lie; refusing it keeps a small archive from
    // having us allocate up to the bound.
    if (declared > packed.size() * kMaxDeflateRatio + kSmallStreamRoom)
        return false;
    z_stream zs = {};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
        return false;
    const std::unique_ptr<z_stream, InflateEnder> ender(&zs);

    // One byte beyond the record, so output that keeps coming is seen.
    QByteArray data(qsizetype(declared + 1), Qt::Uninitialized);
    qint64 fed = 0;
    qint64 total = 0;
    for (;;) {
        if (zs.avail_in == 0 && fed < packed.size()) {
            const qint64 step = std::min(packed.size() - fed, kZlibStep);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data() + fed));
            zs.avail_in = uInt(step);
            fed += step;
        }
        const qint64 room = std::min(qint64(data.size()) - total, kZlibStep);
        zs.next_out = reinterpret_cast<Bytef*>(data.data() + total);
        zs.avail_out = uInt(room);
        // Z_FINISH: the whole output has room, so zlib keeps no copy of its window.
        const int rc = inflate(&zs, Z_FINISH);
        total += room - qint64(zs.avail_out);
        if (total > declared)
            return false;
        if (rc == Z_STREAM_END)
            break;
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return false;
        // Out of input with room left: the stream ends short, which the size check reports.
        if (zs.avail_out > 0 && zs.avail_in == 0 && fed == packed.size())
            break;
    }
    if (total != declared)
        return false;
    data.truncate(qsizetype(total));
    out = std::move(data);
    return true;
}

quint32 Crc32Portable(quint32 crc, const unsigned char* p, size_t len)
{
    uLong value = crc;
    for (; len > 0;) {
        const auto step = uInt(std::min<size_t>(len, UINT_MAX));
        value = crc32(value, p, step);
        p += step;
        len -= step;
    }
    return quint32(value);
}

#ifdef ORB_CRC_X86

using Crc32Fold::At;
using Crc32Fold::Fold512;

// At least 64 bytes.
ORB_CLMUL quint32 Crc32Clmul(quint32 crc, const unsigned char* p, size_t len)
{
    const __m128i x0 = _mm_xor_si128(_mm_loadu_si128(At(p)), _mm_cvtsi32_si128(int(~crc)));
    return Crc32Fold::FoldRest(x0, _mm_loadu_si128(At(p + 16)), _mm_loadu_si128(At(p + 32)),
                               _mm_loadu_si128(At(p + 48)), p + 64, len - 64);
}

// At least 512 bytes; 256 bytes a step in sixteen lanes (512 in 32 from 1 KiB on).
ORB_CLMUL512 quint32 Crc32Clmul512(quint32 crc, const unsigned char* p, size_t len)
{
    Crc32Fold::SWide wide;
    wide.Start(crc, p);
    if (len >= 1024) {
        // Long runs go 512 bytes a step in eight registers, so that the multiplications
        // of one step do not wait for those of the step before.
        const __m512i by4096 = _mm512_setr_epi64(0x1072db28, 0x1d741f35c, 0x1072db28, 0x1d741f35c, 0x1072db28,
                                                 0x1d741f35c, 0x1072db28, 0x1d741f35c);
        __m512i a4 = _mm512_loadu_si512(p + 256);
        __m512i a5 = _mm512_loadu_si512(p + 320);
        __m512i a6 = _mm512_loadu_si512(p + 384);
        __m512i a7 = _mm512_loadu_si512(p + 448);
        for (p += 512, len -= 512; len >= 512; p += 512, len -= 512) {
            wide.a0 = _mm512_xor_si512(Fold512(wide.a0, by4096), _mm512_loadu_si512(p));
            wide.a1 = _mm512_xor_si512(Fold512(wide.a1, by4096), _mm512_loadu_si512(p + 64));
            wide.a2 = _mm512_xor_si512(Fold512(wide.a2, by4096), _mm512_loadu_si512(p + 128));
            wide.a3 = _mm512_xor_si512(Fold512(wide.a3, by4096), _mm512_loadu_si512(p + 192));
            a4 = _mm512_xor_si512(Fold512(a4, by4096), _mm512_loadu_si512(p + 256));
            a5 = _mm512_xor_si512(Fold512(a5, by4096), _mm512_loadu_si512(p + 320));
            a6 = _mm512_xor_si512(Fold512(a6, by4096), _mm512_loadu_si512(p + 384));
            a7 = _mm512_xor_si512(Fold512(a7, by4096), _mm512_loadu_si512(p + 448));
        }
        // The first 256 bytes of state onto the second.
        const __m512i by2048 = Crc32Fold::SWide::By2048();
        wide.a0 = _mm512_xor_si512(Fold512(wide.a0, by2048), a4);
        wide.a1 = _mm512_xor_si512(Fold512(wide.a1, by2048), a5);
        wide.a2 = _mm512_xor_si512(Fold512(wide.a2, by2048), a6);
        wide.a3 = _mm512_xor_si512(Fold512(wide.a3, by2048), a7);
        return wide.Finish(p, len);
    }
    return wide.Finish(p + 256, len - 256);
}

#undef ORB_CLMUL
#undef ORB_CLMUL512

// Folding pays from 64 bytes on; shorter runs go through zlib.
quint32 Crc32Folding(quint32 crc, const unsigned char* p, size_t len)
{
    return len >= 64 ? Crc32Clmul(crc, p, len) : Crc32Portable(crc, p, len);
}

// The wide folds need 512 bytes.
quint32 Crc32Folding512(quint32 crc, const unsigned char* p, size_t len)
{
    return len >= 512 ? Crc32Clmul512(crc, p, len) : Crc32Folding(crc, p, len);
}

#endif // ORB_CRC_X86

constexpr CCpuKernels::SKernel<CCpuKernels::Crc32> kCrc32Kernels[] = {
    {"portable", CpuLevel::Portable, 0, Crc32Portable},
#ifdef ORB_CRC_X86
    {"clmul", CpuLevel::Sse2, CCpuKernels::Pclmul | CCpuKernels::Sse41, Crc32Folding},
    {"vpclmulqdq", CpuLevel::Avx512,
     CCpuKernels::Pclmul | CCpuKernels::Sse41 | CCpuKernels::Avx512F | CCpuKernels::Vpclmulqdq,
     Crc32Folding512},
#endif
};

} // namespace

std::span<const CCpuKernels::SKernel<CCpuKernels::Crc32>> CZipMemoryReader::Crc32Kernels()
{
    return kCrc32Kernels;
}

quint32 CZipMemoryReader::Crc32(quint32 crc, QByteArrayView bytes)
{
    return CCpuKernels::Active().crc32(crc, reinterpret_cast<const unsigned char*>(bytes.data()),
                                       size_t(bytes.size()));
}

bool CZipMemoryReader::ReadMember(QByteArrayView archive, const char* name, qint64 maxInflatedBytes,
                                  QByteArray& out)
{
    quint32 recorded = 0;
    if (!InflateMember(archive, name, maxInflatedBytes, out, recorded))
        return false;
    if (Crc32(0, out) != recorded) {
        out.clear();
        return false;
    }
    return true;
}

bool CZipMemoryReader::InflateMember(QByteArrayView archive, const char* name, qint64 maxInflatedBytes,
                                     QByteArray& out, quint32& recordedCrc)
{
    out.clear();
    const QByteArrayView wanted(name ? name : "");
    if (archive.isEmpty() || wanted.isEmpty() || wanted.size() > kMaxNameLength || maxInflatedBytes < 0)
        return false;

    CFields f(archive);
    SCentralDirectory dir;
    SMember member;
    if (!FindCentralDirectory(f, dir) || !FindMember(f, dir, wanted, member))
        return false;
    // Bit 0: encrypted; inflating would give the cipher bytes.
    if (member.flag & 1)
        return false;
    // Other methods (bzip2 and the like) are not read.
    if (member.method != 0 && member.method != Z_DEFLATED)
        return false;
    if (member.size > quint64(maxInflatedBytes))
        return false;
    const std::optional<quint64> start = DataStart(f, member);
    if (!start || member.packedSize > quint64(archive.size()) - *start)
        return false;
    // Read where it lies in the buffer, in one go.
    const QByteArrayView packed = archive.sliced(qsizetype(*start), qsizetype(member.packedSize));
    const auto declared = qint64(member.size);

    QByteArray data;
    if (member.method == 0) {
        // Stored: the recorded size of bytes, which the entry must hold.
        if (packed.size() < declared)
            return false;
        data = packed.first(qsizetype(declared)).toByteArray();
    } else if (!Inflate(packed, declared, data)) {
        return false;
    }
    recordedCrc = member.crc;
    out = std::move(data);
    return true;
}
