#pragma once

#include "CAesEcb.h"
#include "CCpuKernels.h"
#include "SData.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>
#include <span>

namespace COM_SOCKET {

// Keys written into binary frame headers (room, user and file keys) are UTF-8; the
// server issues them in ASCII, where UTF-8 and the old ANSI form are the same bytes.
//
// The two framings of the messenger connection, fixed per connection by the
// server description's "newver" value.
enum class Framing
{
    DecimalHeader = 0,  // "%05d%d" header (length + 1, encrypted flag), XML sent encrypted
    LengthPrefixed = 1, // 4-byte little-endian length, then the payload
};

// 0: frames carry messages (and pictures); 1: file-transfer streams, every frame kept as bytes.
enum class PayloadMode
{
    Message = 0,
    Raw = 1,
};

struct SCodecLimits
{
    // A length prefix above this closes the connection before anything is allocated.
    quint32 maxFrameBytes = 64u * 1024 * 1024;
    // A compressed message inflating past this is read as empty text.
    qint64 maxInflatedBytes = 64 * 1024 * 1024;
};

// Turning messages and blocks into frames, and complete payloads into queue entries.
class CFrameCodec
{
public:
    static constexpr const char* kDefaultFrameKey = "Blue ox runs 908";
    // The decimal header holds at most 99,999 (payload length + 1).
    static constexpr int kMaxDecimalPayload = 99998;
    // SendRaw frames are built in a 100,000-byte buffer.
    static constexpr int kRawBufferBytes = 100000;

    // One XML message as one frame; nullopt when it cannot be framed (too long for
    // the decimal header). An empty message in the decimal framing is a header alone.
    static std::optional<QByteArray> EncodeText(const QString& message, Framing framing,
                                                QByteArrayView frameKey = kDefaultFrameKey);
    // One block of bytes as one frame (never encrypted); nullopt when it does not fit
    // the 100,000-byte frame buffer.
    static std::optional<QByteArray> EncodeRaw(QByteArrayView bytes, Framing framing);

    // A complete payload (already decrypted) as a queue entry; nullopt for payloads
    // shorter than 5 bytes, which queue nothing.
    static std::optional<SData> Classify(const QByteArray& payload, PayloadMode mode,
                                         qint64 maxInflatedBytes = SCodecLimits().maxInflatedBytes);

    // UTF-8 up to the first zero byte; malformed sequences become U+FFFD.
    static QString DecodeText(QByteArrayView bytes);

    // Every UTF-8 reader built in, portable first; CCpuKernels picks one.
    static std::span<const CCpuKernels::SKernel<CCpuKernels::Utf8Decoder>> Utf8Kernels();
    // Every reader of a ZIP member's text with its CRC, the one that runs the two
    // chosen kernels one after the other first.
    static std::span<const CCpuKernels::SKernel<CCpuKernels::Utf8DecoderCrc32>> Utf8Crc32Kernels();
};

// The receive side: bytes in, complete frames out, for either framing. Every
// complete frame in the bytes fed is delivered, in order.
class CFrameDecoder
{
public:
    // Called once per complete frame with its entry, or nullopt when the frame
    // queued nothing (short or dropped payload); the owner is told either way.
    using FrameHandler = std::function<void(std::optional<SData>&&)>;

    CFrameDecoder(Framing framing, PayloadMode mode, QByteArrayView frameKey = CFrameCodec::kDefaultFrameKey,
                  SCodecLimits limits = {});

    // Returns false when the stream is broken (a length above the limit, a decimal
    // header that is not five digits or is 0); the connection must then be closed
    // and no further bytes are accepted.
    bool Feed(QByteArrayView bytes, const FrameHandler& onFrame);

    // Raw mode: frames lying whole in the bytes given to Feed are handed on without a
    // copy, their entry's bytes borrowed from those bytes (QByteArray::fromRawData): valid
    // only until the caller's buffer changes, so the caller must use them or copy them
    // (Detached) before it does. A frame completed from bytes of earlier calls is always
    // a copy of its own.
    void SetLendRawFrames(bool lend) { m_bLend = lend && m_mode == PayloadMode::Raw; }

    bool IsBroken() const { return m_bBroken; }
    const QString& Error() const { return m_strError; }
    // Bytes held for a frame that is not complete yet.
    qsizetype Pending() const { return m_buffer.size(); }

private:
    bool Fail(const QString& error);
    void Deliver(const QByteArray& payload, bool encrypted, const FrameHandler& onFrame);
    void DeliverView(QByteArrayView payload, bool encrypted, bool lendable, const FrameHandler& onFrame);
    struct SHeader
    {
        qsizetype size = 0;    // the header's own bytes
        qsizetype payload = 0; // the bytes that follow it
        bool encrypted = false;
    };
    enum class EHeader
    {
        Ok,
        NeedMore,
        Bad // the decoder has failed (Fail was called)
    };
    EHeader ReadHeader(const char* head, qsizetype available, SHeader& header);

    Framing m_framing;
    PayloadMode m_mode;
    COM_ENCRYPTION::CAesEcb m_aes;
    SCodecLimits m_limits;
    QByteArray m_buffer;
    // The plain text of the last sealed frame; its buffer serves the next one.
    QByteArray m_plain;
    bool m_bBroken = false;
    bool m_bLend = false;
    QString m_strError;
};

} // namespace COM_SOCKET
