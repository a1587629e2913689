#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

namespace COM_SOCKET {

// The payloads of a file-transfer connection (raw payload mode: each is one frame of
// the connection's framing). Both sides are here, so the client and the reference
// server build and read the same bytes:
//   uploader   -> server      "<MDQ>" key(16, zero padded) L(2 digits) offset(L digits) data
//   server     -> uploader    "<MDS>"...                       send the next chunk
//                             (this server adds key(16) L(2 digits) size stored)
//   downloader -> server      "<MDS>" key(UTF-8, full) L(2 digits) offset(L digits)
//   server     -> downloader  "<MDQ>" key(16) data             26 bytes or less: the end,
//                             with the last 1 to 5 bytes of a file that has only those left
//   server     -> either      "<MDE>" key(16) code(2)          the server ends the transfer
// Nothing here touches a socket or a file.
class CFileStreamFrames
{
public:
    static constexpr qsizetype kMarkerBytes = 5;
    static constexpr qsizetype kKeyFieldBytes = 16;
    // Where the data of a download frame and the code of an end frame begin.
    static constexpr qsizetype kBodyAt = kMarkerBytes + kKeyFieldBytes;
    // A download frame this long or shorter ends the download. It carries data only
    // when the file has 1 to 5 bytes left; a reader that knows the size takes them.
    static constexpr qsizetype kDownloadEndMaxBytes = 26;
    // The least data a download frame can carry without reading as the end to a
    // reader that goes by the frame's length alone.
    static constexpr qsizetype kMinDownloadPieceBytes = kDownloadEndMaxBytes - kBodyAt + 1;
    // An upload chunk with its header must fit the codec's send buffer.
    static constexpr qsizetype kMaxChunkBytes = 61440;
    static constexpr qsizetype kMaxOffsetDigits = 20; // 18446744073709551615

    // ---- client side ----

    // One upload chunk. Empty (nullopt) when the key does not fit its 16 bytes (longer,
    // or holding a character beyond Latin-1) or the data exceeds kMaxChunkBytes.
    static std::optional<QByteArray> UploadChunk(const QString& fileKey, quint64 offset, QByteArrayView data);
    // The request for the data of a file from offset on ("0" for a fresh download).
    static QByteArray DownloadRequest(const QString& fileKey, quint64 offset);

    enum class EServerFrame
    {
        GoAhead,      // "<MDS>": the uploader sends its next chunk
        Data,         // "<MDQ>" with data for the downloader
        DownloadDone, // "<MDQ>" of 26 bytes or less: the file is complete (data: 0 to 5 last bytes)
        Ended,        // "<MDE>" with a code of 0 or more
        Expired,      // "<MDE>" with a negative code: the file is gone from the server
        Malformed,    // "<MDE>" too short for its code, or a code that is not a number
        Unknown,      // no marker this stream knows
    };
    struct SServerFrame
    {
        EServerFrame kind = EServerFrame::Unknown;
        QByteArrayView data; // Data and DownloadDone: the file bytes, a view into the payload
        int code = 0;        // Ended and Expired
    };
    // What a frame from the server asks of the uploader or downloader.
    static SServerFrame ParseServerFrame(QByteArrayView payload);

    // ---- server side ----

    static QByteArray GoAhead();
    // The go-ahead with the key and the size the server holds now (the uploader reads
    // only the marker). A key that does not fit leaves its field zeros.
    static QByteArray GoAhead(const QString& fileKey, quint64 stored);
    // A piece of the file for the downloader. Empty (nullopt) when the key does not fit
    // or there is no data (the end is DownloadEnd). A piece of 1 to 5 bytes reads as the
    // end to a reader that goes by length alone: send one only when nothing else is left
    // of the file (DownloadPieceBytes avoids them otherwise).
    static std::optional<QByteArray> DownloadData(const QString& fileKey, QByteArrayView data);
    // What a data frame carries before its data ("<MDQ>" and the key field, kBodyAt
    // bytes); empty (nullopt) for a key that does not fit.
    static std::optional<QByteArray> DownloadHead(const QString& fileKey);
    // The frame that tells the downloader the file is complete.
    static QByteArray DownloadEnd(const QString& fileKey);
    // How many bytes the next piece may carry so that no piece, the last included, has
    // 1 to 5 bytes: at most limit, and leaving a remainder of 0 or at least 6. 0 when
    // remaining is 1 to 5 (no choice left: those go out as they are, see DownloadData)
    // or limit is under 12.
    static qsizetype DownloadPieceBytes(quint64 remaining, qsizetype limit);
    // The end of a transfer with its code (-9 to 99, written "%02d"); empty (nullopt)
    // for codes that do not fit two characters or a key that does not fit.
    static std::optional<QByteArray> End(const QString& fileKey, int code);

    enum class EClientFrame
    {
        Upload,    // "<MDQ>" chunk
        Request,   // "<MDS>" download request
        Malformed, // a known marker with a header that does not read
        Unknown,
    };
    struct SClientFrame
    {
        EClientFrame kind = EClientFrame::Unknown;
        // The zero padding of an upload's key removed; also read for a Malformed upload
        // whose key field is complete, so the answer can name it.
        QString fileKey;
        quint64 offset = 0;
        QByteArrayView data; // Upload: the chunk, a view into the payload
    };
    // A frame from an uploader or downloader. A download request's key has no length
    // of its own, so its offset is read from the end: the length digits must give the
    // count of the digits after them, and an offset is written without leading zeros.
    // Keys and offsets made of digits often allow more than one reading
    // ("K041015": key "K041" from 5, or key "K" from 1015), so knownKey, when given,
    // keeps only readings whose key the server issued. Of those left the longest offset
    // wins (a random offset more often hides a false short field than a key a false
    // long one). Malformed when no reading is left.
    static SClientFrame ParseClientFrame(QByteArrayView payload,
                                         const std::function<bool(const QString&)>& knownKey = {});

private:
    static std::optional<QByteArray> KeyField(const QString& fileKey);
    static QByteArray KeyFieldOrZeros(const QString& fileKey);
    static QByteArray OffsetField(quint64 offset);
};

} // namespace COM_SOCKET
