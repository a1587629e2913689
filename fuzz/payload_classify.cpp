// Any bytes as a complete payload: as a compressed message (behind "<ZIP>"), as it
// stands, and in raw payload mode.
#include "net/CFrameCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace COM_SOCKET;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr qint64 kBound = 1024 * 1024;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    const auto zipped = CFrameCodec::Classify(QByteArray("<ZIP>") + bytes, PayloadMode::Message, kBound);
    // The entry keeps the archive; the text never passes the bound.
    if (!zipped || zipped->binary != bytes || zipped->strText.size() > kBound + 10)
        std::abort();

    const auto plain = CFrameCodec::Classify(bytes, PayloadMode::Message, kBound);
    if ((size < 5) != !plain.has_value())
        std::abort();

    const auto raw = CFrameCodec::Classify(bytes, PayloadMode::Raw, kBound);
    if (raw && (raw->binary != bytes || raw->strText.size() > 10))
        std::abort();
    return 0;
}
