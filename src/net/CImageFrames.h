#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPoint>
#include <QString>

#include <optional>

namespace COM_SOCKET {

// The binary payloads a chat room's members exchange on the main connection (each is
// one frame sent as a block of bytes):
//   picture piece  "<JPG>" room "|" user "|" piece "|" data      pieces 0, 1, 2 ... in order
//   picture end    "<JPG>" room "|" user "|-1|"                  closes the picture
//   stroke         "<GRA>" room "|" user "|1|" N "|" pen(6) points(8 each)
//   clear          "<GRA>" room "|" user "|0|0|"
// Numbers in the headers are decimal text. The pen is a 32-bit value followed by a
// 16-bit value, and each point is x then y as 32-bit signed values, all little-endian:
// that is how every peer writes them, whatever the machine's own byte order.
//
// Keys go one byte per character (Latin-1); the server issues ASCII keys, where this
// is the same as every other encoding. A key with "|" in it, longer than 99 bytes, or
// with a character beyond Latin-1 cannot be written: a receiver splits the header at
// "|" and takes at most 99 bytes per key.
//
// A stroke frame is never longer than 50,000 bytes. A longer stroke is cut there, with
// its header still counting all of its points: receivers take only the points that
// arrived, so the frame stays within their buffers without anyone renumbering it.
//
// Nothing here touches a socket or a file.
class CImageFrames
{
public:
    static constexpr qsizetype kMaxKeyBytes = 99;
    // The most a picture piece carries; a picture is read and sent in pieces this long.
    static constexpr qsizetype kPieceBytes = 40960;
    static constexpr int kEndPiece = -1;
    static constexpr int kMaxPieceDigits = 9;
    static constexpr qsizetype kMaxDrawingBytes = 50000;
    static constexpr qsizetype kPenBytes = 6;
    static constexpr qsizetype kPointBytes = 8;
    static constexpr int kMaxCountDigits = 9;

    enum EDrawingKind
    {
        kClear = 0,
        kStroke = 1,
    };

    // ---- pictures ----

    // One piece of a picture (piece 0 upwards, or kEndPiece with no data). Empty
    // (nullopt) for a key that cannot be written, a piece number below -1 or of more
    // than 9 digits, more than kPieceBytes of data, or data with the end piece.
    static std::optional<QByteArray> ImagePiece(const QString& roomKey, const QString& userKey, int piece,
                                                QByteArrayView data);
    // The frame that closes a picture.
    static std::optional<QByteArray> ImageEnd(const QString& roomKey, const QString& userKey);
    // Every frame of one picture, in sending order: full pieces, the first piece
    // shorter than kPieceBytes (an empty one when the size is a multiple of it, an
    // empty picture included), then the end frame.
    static std::optional<QList<QByteArray>> ImagePieces(const QString& roomKey, const QString& userKey,
                                                        QByteArrayView jpeg);

    struct SImageFrame
    {
        QString roomKey;
        QString userKey;
        int piece = 0;       // kEndPiece closes the picture
        QByteArrayView data; // a view into the payload; empty for the end frame
    };
    // A picture frame as received. Empty (nullopt) unless it starts "<JPG>", has a room
    // and a user key of at most 99 bytes each, a piece number of 1 to 9 digits or
    // "-1", and at most kPieceBytes of data. Bytes after the end frame's header mean
    // nothing and are left out.
    static std::optional<SImageFrame> ParseImage(QByteArrayView payload);

    // ---- drawings ----

    // A stroke with the view's pen settings, cut at kMaxDrawingBytes when longer (the
    // header still counts every point). Empty (nullopt) for a key that cannot be
    // written or more points than a 9-digit count holds.
    static std::optional<QByteArray> Stroke(const QString& roomKey, const QString& userKey, quint32 pen1,
                                            quint16 pen2, const QList<QPoint>& points);
    // Clears every stroke of the room's picture.
    static std::optional<QByteArray> Clear(const QString& roomKey, const QString& userKey);

    struct SDrawingFrame
    {
        QString roomKey;
        QString userKey;
        EDrawingKind kind = kClear;
        int declaredCount = 0; // the points the sender drew
        quint32 pen1 = 0;
        quint16 pen2 = 0;
        QList<QPoint> points; // the points that arrived: never more than declaredCount
    };
    // A drawing frame as received. Empty (nullopt) unless it starts "<GRA>", has a room
    // and a user key of at most 99 bytes each, a kind of "0" or "1", a count of 1 to 9
    // digits, is at most kMaxDrawingBytes long and, for a stroke, carries the 6 pen
    // bytes. A clear frame reads nothing after its header; a stroke reads the whole
    // points that arrived, up to the count.
    static std::optional<SDrawingFrame> ParseDrawing(QByteArrayView payload);

private:
    static std::optional<QByteArray> Header(const char* marker, const QString& roomKey,
                                            const QString& userKey);
};

} // namespace COM_SOCKET
