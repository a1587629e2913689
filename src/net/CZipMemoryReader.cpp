#include "CZipMemoryReader.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstring>
#include <memory>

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

// Inflation goes in steps of this size, so the bound is checked as bytes come out.
constexpr qint64 kChunk = 64 * 1024;
// What the declared size may make us reserve before a byte has come out: a small
// archive can claim anything up to the bound.
constexpr qint64 kMaxReserve = 1024 * 1024;

} // namespace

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
    if (unzOpenCurrentFile(zip.get()) != UNZ_OK)
        return false;

    QByteArray data;
    data.reserve(qsizetype(std::min<quint64>(info.uncompressed_size, kMaxReserve)));
    qint64 total = 0;
    for (;;) {
        // One byte beyond the bound is asked for, so output that keeps coming is seen.
        const qint64 room = maxInflatedBytes - total;
        const qint64 want = room >= kChunk ? kChunk : room + 1;
        data.resize(qsizetype(total + want));
        const int got = unzReadCurrentFile(zip.get(), data.data() + total, unsigned(want));
        if (got < 0)
            return false;
        if (got == 0)
            break;
        total += got;
        if (total > maxInflatedBytes)
            return false;
    }
    data.resize(qsizetype(total));
    // minizip checks the CRC only once the recorded size has come out, so a member
    // whose data ends early would otherwise pass unchecked.
    if (unzCloseCurrentFile(zip.get()) != UNZ_OK || quint64(total) != info.uncompressed_size)
        return false;
    out = std::move(data);
    return true;
}
