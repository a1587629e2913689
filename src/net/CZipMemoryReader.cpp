#include "CZipMemoryReader.h"

#include "CCpuKernels.h"

#include <minizip/unzip.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORB_CRC_X86 1
#endif

namespace {

// minizip only knows files; these callbacks give it a byte buffer instead. The
// "file name" handed to unzOpen2_64 is the stream itself.
struct MemoryStream
{
    const char* data = nullptr;
    quint64 size = 0;
    quint64 pos = 0; // never beyond size
    bool failed = false;
};

MemoryStream* AsStream(voidpf stream)
{
    return static_cast<MemoryStream*>(stream);
}

voidpf ZCALLBACK OpenStream(voidpf, const void* filename, int mode)
{
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    return const_cast<void*>(filename);
}

uLong ZCALLBACK ReadStream(voidpf, voidpf stream, void* buf, uLong size)
{
    MemoryStream* s = AsStream(stream);
    const quint64 count = std::min<quint64>(size, s->size - s->pos);
    if (count > 0) {
        std::memcpy(buf, s->data + s->pos, size_t(count));
        s->pos += count;
    }
    return uLong(count);
}

uLong ZCALLBACK WriteStream(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK TellStream(voidpf, voidpf stream)
{
    return AsStream(stream)->pos;
}

long ZCALLBACK SeekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    MemoryStream* s = AsStream(stream);
    quint64 base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        base = 0;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = s->pos;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = s->size;
        break;
    default:
        s->failed = true;
        return -1;
    }
    // The offsets come from the archive. Refusing (rather than clamping) a position
    // past the end makes minizip report a broken archive instead of reading nothing.
    if (offset > s->size - base) {
        s->failed = true;
        return -1;
    }
    s->pos = base + offset;
    return 0;
}

int ZCALLBACK CloseStream(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK StreamError(voidpf, voidpf stream)
{
    return AsStream(stream)->failed ? 1 : 0;
}

struct ZipCloser
{
    void operator()(void* zip) const { unzClose(zip); }
};

bool SameNameIgnoringCase(QByteArrayView a, QByteArrayView b)
{
    // ASCII only: member names are bytes, and "s.txt" is all we look for.
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Longest member name we look for; a longer one cannot match.
constexpr qsizetype kMaxNameLength = 255;

// Makes the first member called `name` the current one. Walks the directory
// itself instead of unzLocateFile, which compares C strings and so would take
// a name with a zero byte inside ("s.txt\0x") for "s.txt".
bool GoToMember(unzFile zip, QByteArrayView name, unz_file_info64& info)
{
    char current[kMaxNameLength + 1];
    for (int err = unzGoToFirstFile(zip); err == UNZ_OK; err = unzGoToNextFile(zip)) {
        if (unzGetCurrentFileInfo64(zip, &info, current, sizeof current, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        if (info.size_filename == uLong(name.size()) &&
            SameNameIgnoringCase(QByteArrayView(current, name.size()), name))
            return true;
    }
    return false;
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

// CRC-32 by folding: the message is kept as 128-bit blocks that are multiplied
// forward (carry-less) by x^n mod P onto the blocks further on, which keeps its
// remainder; the last 16 bytes left are run through zlib. The constants are
// x^(d+32) and x^(d-32) mod P, bit-reflected and shifted left by one, for a fold
// distance of d bits.
#define ORB_CLMUL __attribute__((target("pclmul,sse4.1")))
#define ORB_CLMUL512 __attribute__((target("avx512f,pclmul,sse4.1,vpclmulqdq")))

ORB_CLMUL inline __m128i Fold(__m128i x, __m128i k)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

inline const __m128i* At(const unsigned char* p)
{
    return reinterpret_cast<const __m128i*>(p);
}

// x0..x3: the first 64 bytes, the register already mixed in; then `len` bytes at p.
ORB_CLMUL quint32 FoldRest(__m128i x0, __m128i x1, __m128i x2, __m128i x3, const unsigned char* p, size_t len)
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

// At least 64 bytes.
ORB_CLMUL quint32 Crc32Clmul(quint32 crc, const unsigned char* p, size_t len)
{
    const __m128i x0 = _mm_xor_si128(_mm_loadu_si128(At(p)), _mm_cvtsi32_si128(int(~crc)));
    return FoldRest(x0, _mm_loadu_si128(At(p + 16)), _mm_loadu_si128(At(p + 32)), _mm_loadu_si128(At(p + 48)),
                    p + 64, len - 64);
}

ORB_CLMUL512 inline __m512i Fold512(__m512i x, __m512i k)
{
    return _mm512_xor_si512(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11));
}

// At least 512 bytes; 256 bytes a step in sixteen lanes (512 in 32 from 1 KiB on).
ORB_CLMUL512 quint32 Crc32Clmul512(quint32 crc, const unsigned char* p, size_t len)
{
    const __m512i by2048 = _mm512_setr_epi64(0x11542778a, 0x1322d1430, 0x11542778a, 0x1322d1430, 0x11542778a,
                                             0x1322d1430, 0x11542778a, 0x1322d1430);
    __m512i a0 =
        _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(int(~crc))));
    __m512i a1 = _mm512_loadu_si512(p + 64);
    __m512i a2 = _mm512_loadu_si512(p + 128);
    __m512i a3 = _mm512_loadu_si512(p + 192);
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
            a0 = _mm512_xor_si512(Fold512(a0, by4096), _mm512_loadu_si512(p));
            a1 = _mm512_xor_si512(Fold512(a1, by4096), _mm512_loadu_si512(p + 64));
            a2 = _mm512_xor_si512(Fold512(a2, by4096), _mm512_loadu_si512(p + 128));
            a3 = _mm512_xor_si512(Fold512(a3, by4096), _mm512_loadu_si512(p + 192));
            a4 = _mm512_xor_si512(Fold512(a4, by4096), _mm512_loadu_si512(p + 256));
            a5 = _mm512_xor_si512(Fold512(a5, by4096), _mm512_loadu_si512(p + 320));
            a6 = _mm512_xor_si512(Fold512(a6, by4096), _mm512_loadu_si512(p + 384));
            a7 = _mm512_xor_si512(Fold512(a7, by4096), _mm512_loadu_si512(p + 448));
        }
        // The first 256 bytes of state onto the second.
        a0 = _mm512_xor_si512(Fold512(a0, by2048), a4);
        a1 = _mm512_xor_si512(Fold512(a1, by2048), a5);
        a2 = _mm512_xor_si512(Fold512(a2, by2048), a6);
        a3 = _mm512_xor_si512(Fold512(a3, by2048), a7);
    } else {
        p += 256;
        len -= 256;
    }
    for (; len >= 256; p += 256, len -= 256) {
        a0 = _mm512_xor_si512(Fold512(a0, by2048), _mm512_loadu_si512(p));
        a1 = _mm512_xor_si512(Fold512(a1, by2048), _mm512_loadu_si512(p + 64));
        a2 = _mm512_xor_si512(Fold512(a2, by2048), _mm512_loadu_si512(p + 128));
        a3 = _mm512_xor_si512(Fold512(a3, by2048), _mm512_loadu_si512(p + 192));
    }
    // The 256 bytes of state stand for the message so far; fold them down 128 bits wide.
    alignas(64) unsigned char state[256];
    _mm512_store_si512(state, a0);
    _mm512_store_si512(state + 64, a1);
    _mm512_store_si512(state + 128, a2);
    _mm512_store_si512(state + 192, a3);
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
    out.clear();
    const QByteArrayView wanted(name ? name : "");
    if (archive.isEmpty() || wanted.isEmpty() || wanted.size() > kMaxNameLength || maxInflatedBytes < 0)
        return false;

    MemoryStream stream;
    stream.data = archive.data();
    stream.size = quint64(archive.size());
    zlib_filefunc64_def io = {};
    io.zopen64_file = OpenStream;
    io.zread_file = ReadStream;
    io.zwrite_file = WriteStream;
    io.ztell64_file = TellStream;
    io.zseek64_file = SeekStream;
    io.zclose_file = CloseStream;
    io.zerror_file = StreamError;
    const std::unique_ptr<void, ZipCloser> zip(unzOpen2_64(&stream, &io));
    if (!zip)
        return false;

    unz_file_info64 info = {};
    if (!GoToMember(zip.get(), wanted, info))
        return false;
    // Bit 0: encrypted. Without the check minizip would inflate the cipher bytes.
    if (info.flag & 1)
        return false;
    // Other methods (bzip2 and the like) would come back raw, unchecked, from minizip.
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
        return false;
    if (info.uncompressed_size > quint64(maxInflatedBytes))
        return false;
    // minizip checks the local header against the directory and finds where the data
    // starts; the data is then read where it lies in the buffer, in one go, rather
    // than copied through minizip in steps.
    if (unzOpenCurrentFile2(zip.get(), nullptr, nullptr, 1) != UNZ_OK)
        return false;
    const quint64 start = unzGetCurrentFileZStreamPos64(zip.get());
    unzCloseCurrentFile(zip.get());
    if (start > stream.size || info.compressed_size > stream.size - start)
        return false;
    const QByteArrayView packed = archive.sliced(qsizetype(start), qsizetype(info.compressed_size));
    const auto declared = qint64(info.uncompressed_size);

    QByteArray data;
    if (info.compression_method == 0) {
        // Stored: the recorded size of bytes, which the entry must hold.
        if (packed.size() < declared)
            return false;
        data = packed.first(qsizetype(declared)).toByteArray();
    } else if (!Inflate(packed, declared, data)) {
        return false;
    }
    if (Crc32(0, data) != info.crc)
        return false;
    out = std::move(data);
    return true;
}
