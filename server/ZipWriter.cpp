#include "ZipWriter.h"

#include <zlib.h>

namespace SRV {

namespace {

void Put16(QByteArray& out, quint16 v)
{
    out.append(char(v & 0xff)).append(char(v >> 8));
}

void Put32(QByteArray& out, quint32 v)
{
    Put16(out, quint16(v & 0xffff));
    Put16(out, quint16(v >> 16));
}

// Raw deflate (no zlib header), as ZIP method 8 wants it.
QByteArray Deflate(QByteArrayView data)
{
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(int(deflateBound(&zs, uLong(data.size()))), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    const auto produced = qsizetype(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        return {};
    out.truncate(produced);
    return out;
}

} // namespace

QByteArray MakeZipArchive(const QByteArray& memberName, QByteArrayView data)
{
    const QByteArray packed = Deflate(data);
    const quint32 crc =
        quint32(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
    // DOS date 1980-01-01 00:00: the reader does not look at it.
    constexpr quint16 kTime = 0;
    constexpr quint16 kDate = (0 << 9) | (1 << 5) | 1;

    QByteArray zip;
    Put32(zip, 0x04034b50); // local file header
    Put16(zip, 20);         // version needed
    Put16(zip, 0);          // flags
    Put16(zip, 8);          // deflated
    Put16(zip, kTime);
    Put16(zip, kDate);
    Put32(zip, crc);
    Put32(zip, quint32(packed.size()));
    Put32(zip, quint32(data.size()));
    Put16(zip, quint16(memberName.size()));
    Put16(zip, 0); // extra
    zip.append(memberName);
    zip.append(packed);

    const auto centralAt = quint32(zip.size());
    Put32(zip, 0x02014b50); // central directory header
    Put16(zip, 20);         // made by
    Put16(zip, 20);         // needed
    Put16(zip, 0);
    Put16(zip, 8);
    Put16(zip, kTime);
    Put16(zip, kDate);
    Put32(zip, crc);
    Put32(zip, quint32(packed.size()));
    Put32(zip, quint32(data.size()));
    Put16(zip, quint16(memberName.size()));
    Put16(zip, 0); // extra
    Put16(zip, 0); // comment
    Put16(zip, 0); // disk
    Put16(zip, 0); // internal attributes
    Put32(zip, 0); // external attributes
    Put32(zip, 0); // local header offset
    zip.append(memberName);
    const auto centralSize = quint32(zip.size()) - centralAt;

    Put32(zip, 0x06054b50); // end of central directory
    Put16(zip, 0);
    Put16(zip, 0);
    Put16(zip, 1);
    Put16(zip, 1);
    Put32(zip, centralSize);
    Put32(zip, centralAt);
    Put16(zip, 0);
    return zip;
}

} // namespace SRV
