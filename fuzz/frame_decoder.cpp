// Any bytes as a received stream, in both framings and both payload modes, fed in
// slices whose sizes come from the input itself.
#include "net/CFrameCodec.h"

#include <cstddef>
#include <cstdint>

using namespace COM_SOCKET;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    const Framing framing = (control & 1) ? Framing::LengthPrefixed : Framing::DecimalHeader;
    const PayloadMode mode = (control & 2) ? PayloadMode::Raw : PayloadMode::Message;
    SCodecLimits limits;
    limits.maxFrameBytes = 1 << 20;
    limits.maxInflatedBytes = 1 << 20;
    CFrameDecoder decoder(framing, mode, CFrameCodec::kDefaultFrameKey, limits);
    const auto* bytes = reinterpret_cast<const char*>(data + 1);
    size_t left = size - 1;
    size_t slice = (control >> 2) + 1;
    while (left > 0 && !decoder.IsBroken()) {
        const size_t n = slice < left ? slice : left;
        decoder.Feed(QByteArrayView(bytes, qsizetype(n)), [](std::optional<SData>&& entry) {
            if (entry)
                (void)entry->strText.size();
        });
        bytes += n;
        left -= n;
        slice = slice * 3 % 61 + 1;
    }
    return 0;
}
