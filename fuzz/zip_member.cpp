// Any bytes as the archive of a compressed frame.
#include "net/CZipMemoryReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr qint64 kBound = 1024 * 1024;
    QByteArray out;
    const bool ok = CZipMemoryReader::ReadMember(
        QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), "s.txt", kBound, out);
    // A failure leaves nothing behind, and nothing passes the bound.
    if ((!ok && !out.isEmpty()) || out.size() > kBound)
        std::abort();
    return 0;
}
