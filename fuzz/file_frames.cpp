// Any bytes as a file-transfer payload, read by both sides: a frame from the server as
// the uploader or downloader reads it, and a frame from a client as the server reads
// it. Whatever is read must lie inside the payload and agree with the frame layouts.
#include "net/CFileStreamFrames.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>

using COM_SOCKET::CFileStreamFrames;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    const CFileStreamFrames::SServerFrame server = CFileStreamFrames::ParseServerFrame(bytes);
    using EServerFrame = CFileStreamFrames::EServerFrame;
    if (server.kind == EServerFrame::Data && (bytes.size() <= 26 || server.data.size() != bytes.size() - 21 ||
                                              server.data.data() != bytes.data() + 21))
        std::abort();
    // An end frame hands over its 0 to 5 last bytes, from inside the payload.
    if (server.kind == EServerFrame::DownloadDone &&
        (bytes.size() > 26 || server.data.size() > 5 ||
         (!server.data.isEmpty() && server.data.data() != bytes.data() + 21)))
        std::abort();
    if ((server.kind == EServerFrame::Expired) != (server.code < 0) || server.code < -9 || server.code > 99)
        std::abort();

    const auto known = [](const QString& key) { return key.size() % 2 == 0; };
    for (const auto& check :
         {std::function<bool(const QString&)>(), std::function<bool(const QString&)>(known)}) {
        const CFileStreamFrames::SClientFrame client = CFileStreamFrames::ParseClientFrame(bytes, check);
        using EClientFrame = CFileStreamFrames::EClientFrame;
        if (client.kind == EClientFrame::Upload) {
            if (client.data.size() > CFileStreamFrames::kMaxChunkBytes ||
                client.data.data() + client.data.size() != bytes.data() + bytes.size())
                std::abort();
            // A chunk read back is built again byte for byte, unless its key held
            // bytes after a zero (the padding ends the key).
            const auto again = CFileStreamFrames::UploadChunk(client.fileKey, client.offset, client.data);
            const QByteArray keyField = bytes.mid(5, 16);
            const qsizetype zero = keyField.indexOf('\0');
            const bool paddedCleanly = zero < 0 || keyField.mid(zero) == QByteArray(16 - zero, '\0');
            if (!again || (paddedCleanly && *again != bytes))
                std::abort();
        } else if (client.kind == EClientFrame::Malformed && bytes.startsWith("<MDQ>")) {
            // The key of a broken chunk is read from its field and nowhere else.
            if (client.fileKey.size() > 16 || (bytes.size() < 21 && !client.fileKey.isEmpty()))
                std::abort();
        } else if (client.kind == EClientFrame::Request) {
            if (client.fileKey.isEmpty() || (check && !check(client.fileKey)))
                std::abort();
        }
    }
    return 0;
}
