/*
 * Builds and parses the picture and drawing payloads the class describes, working only on byte
 * arrays and views. Every writer starts from Header, which turns both keys into one byte per
 * character through KeyBytes and appends marker, room, "|", user, "|". ImagePieces cuts a picture
 * and calls ImagePiece once per piece, while Stroke and Clear append the drawing fields. The
 * parsers walk the header with CFieldReader, which bounds each field by its longest length, and
 * check numbers with Decimal before filling the frame structs. Parsed picture data is a view into
 * the payload given, valid only while that payload lives.
 */
#include "CImageFrames.h"

#include <QtEndian>

namespace COM_SOCKET {

namespace {

constexpr char kImageMarker[] = "<JPG>";
constexpr char kDrawingMarker[] = "<GRA>";
constexpr qsizetype kMarkerBytes = 5;
// The largest piece number or point count a receiver reads (nine digits).
constexpr qint64 kMaxNumber = 999999999;

// One byte per character; empty when a character is beyond Latin-1, the key holds the
// field separator or is too long for a receiver to take.
std::optional<QByteArray> KeyBytes(const QString& key)
{
    // Checked before allocating. The length is in UTF-16 units, which equals the byte count once
    // every unit is at most 0xFF.
    if (key.size() > CImageFrames::kMaxKeyBytes)
        return std::nullopt;
    QByteArray bytes(key.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char16_t c = key.at(i).unicode();
        // A "|" inside a key would end the field early where the receiver splits the header.
        if (c > 0xFF || c == u'|')
            return std::nullopt;
        bytes[i] = char(c);
    }
    return bytes;
}

// Reads header fields one after the other; each ends at the next "|", which must come
// within the field's longest length. Nothing past the view is ever looked at.
class CFieldReader
{
public:
    explicit CFieldReader(QByteArrayView rest) : m_rest(rest) {}

    std::optional<QByteArrayView> Next(qsizetype maxBytes)
    {
        // Only maxBytes + 1 bytes are searched. With maxBytes 99, a 99-byte field still finds its
        // bar at index 99, but a longer field has no bar in those 100 bytes and fails.
        const qsizetype bar = m_rest.first(qMin(m_rest.size(), maxBytes + 1)).indexOf('|');
        if (bar < 0)
            return std::nullopt;
        const QByteArrayView field = m_rest.first(bar);
        // The bar is skipped too, so the next call starts on the next field and Rest is whatever
        // follows the last bar read.
        m_rest = m_rest.sliced(bar + 1);
        return field;
    }
    QByteArrayView Rest() const { return m_rest; }

private:
    QByteArrayView m_rest;
};

// 1 to maxDigits ASCII digits; leading zeros are read as a plain number would be.
std::optional<int> Decimal(QByteArrayView digits, int maxDigits)
{
    // The digit limit keeps the loop below int overflow. An empty field, as in "||", is rejected.
    if (digits.isEmpty() || digits.size() > maxDigits)
        return std::nullopt;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0'); // nine digits stay below 2^31
    }
    return value;
}

} // namespace

std::optional<QByteArray> CImageFrames::Header(const char* marker, const QString& roomKey,
                                               const QString& userKey)
{
    const std::optional<QByteArray> room = KeyBytes(roomKey);
    const std::optional<QByteArray> user = KeyBytes(userKey);
    if (!room || !user)
        return std::nullopt;
    QByteArray header;
    // The marker's five bytes, both keys and the two bars.
    header.reserve(kMarkerBytes + room->size() + user->size() + 2);
    header.append(marker).append(*room).append('|').append(*user).append('|');
    return header;
}

std::optional<QByteArray> CImageFrames::ImagePiece(const QString& roomKey, const QString& userKey, int piece,
                                                   QByteArrayView data)
{
    // The lower bound admits only kEndPiece among negatives. The upper bound keeps the number to
    // nine digits, the most a receiver reads.
    if (piece < kEndPiece || piece > kMaxNumber || data.size() > kPieceBytes ||
        (piece == kEndPiece && !data.isEmpty()))
        return std::nullopt;
    std::optional<QByteArray> frame = Header(kImageMarker, roomKey, userKey);
    if (!frame)
        return std::nullopt;
    // Eleven bytes cover the longest number, nine digits or "-1", plus its bar.
    frame->reserve(frame->size() + 11 + data.size());
    frame->append(QByteArray::number(piece)).append('|').append(data);
    return frame;
}

std::optional<QByteArray> CImageFrames::ImageEnd(const QString& roomKey, const QString& userKey)
{
    return ImagePiece(roomKey, userKey, kEndPiece, {});
}

std::optional<QList<QByteArray>> CImageFrames::ImagePieces(const QString& roomKey, const QString& userKey,
                                                           QByteArrayView jpeg)
{
    // Full pieces go out until one comes up short; an exact multiple therefore ends
    // with an empty piece, which is how the receiver knows no more data follows.
    const qsizetype count = jpeg.size() / kPieceBytes + 1;
    // count - 1 is the last piece number. A 100,000-byte picture gives 100000 / 40960 + 1 = 3
    // pieces (40960, 40960, 18080). An 81,920-byte picture also gives 3, the last one empty. An
    // empty picture gives one empty piece 0.
    if (count - 1 > kMaxNumber)
        return std::nullopt;
    QList<QByteArray> frames;
    // One extra slot for the end frame.
    frames.reserve(count + 1);
    for (qsizetype piece = 0; piece < count; ++piece) {
        const qsizetype at = piece * kPieceBytes;
        std::optional<QByteArray> frame =
            ImagePiece(roomKey, userKey, int(piece), jpeg.sliced(at, qMin(kPieceBytes, jpeg.size() - at)));
        if (!frame)
            return std::nullopt;
        frames.append(std::move(*frame));
    }
    // Dereferenced unchecked: ImageEnd fails only on the keys, and the loop always runs at least
    // once, so piece 0 has already passed them.
    frames.append(*ImageEnd(roomKey, userKey));
    return frames;
}

std::optional<CImageFrames::SImageFrame> CImageFrames::ParseImage(QByteArrayView payload)
{
    if (!payload.startsWith(kImageMarker))
        return std::nullopt;
    CFieldReader fields(payload.sliced(kMarkerBytes));
    const std::optional<QByteArrayView> room = fields.Next(kMaxKeyBytes);
    // Each field is read only when the one before it was found, so reading stops at the first
    // missing bar.
    const std::optional<QByteArrayView> user = room ? fields.Next(kMaxKeyBytes) : std::nullopt;
    const std::optional<QByteArrayView> number = user ? fields.Next(kMaxPieceDigits) : std::nullopt;
    if (!number)
        return std::nullopt;
    SImageFrame frame;
    // "-1" is matched as text because Decimal accepts digits only. The end frame keeps empty data,
    // and bytes after its bar are ignored.
    if (*number == QByteArrayView("-1")) {
        frame.piece = kEndPiece;
    } else {
        const std::optional<int> piece = Decimal(*number, kMaxPieceDigits);
        if (!piece)
            return std::nullopt;
        frame.piece = *piece;
        // Everything after the piece number's bar is data, borrowed from the payload.
        frame.data = fields.Rest();
        if (frame.data.size() > kPieceBytes)
            return std::nullopt;
    }
    // Latin-1 decoding mirrors KeyBytes, one character per byte.
    frame.roomKey = QString::fromLatin1(*room);
    frame.userKey = QString::fromLatin1(*user);
    return frame;
}

std::optional<QByteArray> CImageFrames::Stroke(const QString& roomKey, const QString& userKey, quint32 pen1,
                                               quint16 pen2, const QList<QPoint>& points)
{
    if (points.size() > kMaxNumber)
        return std::nullopt;
    std::optional<QByteArray> frame = Header(kDrawingMarker, roomKey, userKey);
    if (!frame)
        return std::nullopt;
    frame->append("1|").append(QByteArray::number(points.size())).append('|');
    // The header is at most a few hundred bytes, so the pen always fits.
    const qsizetype full = frame->size() + kPenBytes + points.size() * kPointBytes;
    // Capped so a very long stroke never reserves past the frame limit.
    frame->reserve(qMin(full, kMaxDrawingBytes));
    char pen[kPenBytes];
    // pen1 fills bytes 0 to 3 and pen2 bytes 4 and 5, making the 6 pen bytes.
    qToLittleEndian(pen1, pen);
    qToLittleEndian(pen2, pen + 4);
    frame->append(pen, kPenBytes);
    for (const QPoint& point : points) {
        if (frame->size() >= kMaxDrawingBytes)
            break;
        char bytes[kPointBytes];
        qToLittleEndian(qint32(point.x()), bytes);
        qToLittleEndian(qint32(point.y()), bytes + 4);
        // The last point may go out partly. At 49,996 bytes only 4 of its 8 bytes are appended,
        // and the parser counts whole points only.
        frame->append(bytes, qMin(kPointBytes, kMaxDrawingBytes - frame->size()));
    }
    return frame;
}

std::optional<QByteArray> CImageFrames::Clear(const QString& roomKey, const QString& userKey)
{
    std::optional<QByteArray> frame = Header(kDrawingMarker, roomKey, userKey);
    // Kind 0 (clear) with a count of 0.
    if (frame)
        frame->append("0|0|");
    return frame;
}

std::optional<CImageFrames::SDrawingFrame> CImageFrames::ParseDrawing(QByteArrayView payload)
{
    // The size limit is checked before any field is read.
    if (!payload.startsWith(kDrawingMarker) || payload.size() > kMaxDrawingBytes)
        return std::nullopt;
    CFieldReader fields(payload.sliced(kMarkerBytes));
    const std::optional<QByteArrayView> room = fields.Next(kMaxKeyBytes);
    const std::optional<QByteArrayView> user = room ? fields.Next(kMaxKeyBytes) : std::nullopt;
    // The kind field may be one byte at most.
    const std::optional<QByteArrayView> kindField = user ? fields.Next(1) : std::nullopt;
    const std::optional<QByteArrayView> countField = kindField ? fields.Next(kMaxCountDigits) : std::nullopt;
    if (!countField)
        return std::nullopt;
    const std::optional<int> kind = Decimal(*kindField, 1);
    const std::optional<int> count = Decimal(*countField, kMaxCountDigits);
    // Any count of 1 to 9 digits is accepted here. For a stroke, it only limits how many points
    // are read.
    if (!kind || (*kind != kClear && *kind != kStroke) || !count)
        return std::nullopt;

    SDrawingFrame frame;
    frame.roomKey = QString::fromLatin1(*room);
    frame.userKey = QString::fromLatin1(*user);
    frame.kind = EDrawingKind(*kind);
    frame.declaredCount = *count;
    // A clear frame returns before the body is read, so its count is never compared with the bytes
    // present.
    if (frame.kind == kClear)
        return frame;

    const QByteArrayView body = fields.Rest();
    // A stroke must carry its full 6-byte pen, even when it declares no points.
    if (body.size() < kPenBytes)
        return std::nullopt;
    frame.pen1 = qFromLittleEndian<quint32>(body.data());
    frame.pen2 = qFromLittleEndian<quint16>(body.data() + 4);
    // A long stroke arrives cut short: only whole points that are there count.
    const qsizetype carried = qMin<qsizetype>(*count, (body.size() - kPenBytes) / kPointBytes);
    // carried is the lesser of the declared count and the whole points present. A body of 6 + 20
    // bytes declaring 5 points gives 2 points, and the trailing 4 bytes are ignored.
    frame.points.reserve(carried);
    for (qsizetype i = 0; i < carried; ++i) {
        const char* at = body.data() + kPenBytes + i * kPointBytes;
        frame.points.append(QPoint(qFromLittleEndian<qint32>(at), qFromLittleEndian<qint32>(at + 4)));
    }
    return frame;
}

} // namespace COM_SOCKET
