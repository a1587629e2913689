/*
 * Builds and parses file-transfer payloads as byte arrays. Each payload has a 5-byte marker, a
 * 16-byte key field filled by KeyField, and an offset field made of two length digits followed by
 * the decimal offset; OffsetField writes that field, and ReadOffset with TwoDigits reads it.
 * Builders return nullopt when a key or size does not fit. Parsers return a kind plus views into
 * the caller's payload, so the payload must outlive any returned data.
 */
#include "CFileStreamFrames.h"

namespace COM_SOCKET {

namespace {

constexpr char kUpload[] = "<MDQ>";  // an upload chunk, or data to the downloader
constexpr char kRequest[] = "<MDS>"; // a download request, or the go-ahead to the uploader
constexpr char kEnd[] = "<MDE>";

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// L ASCII digits as a 64-bit value; false when one is not a digit, the value does not
// fit, or it has a leading zero (never written).
bool ReadOffset(QByteArrayView digits, quint64& value)
{
    // Rejecting "007" while accepting "0" leaves each offset one spelling, which reading a request
    // from its end depends on.
    if (digits.isEmpty() || (digits.size() > 1 && digits.front() == '0'))
        return false;
    value = 0;
    for (char c : digits) {
        if (!IsDigit(c))
            return false;
        const unsigned digit = unsigned(c - '0');
        // Checks value * 10 + digit <= max without overflowing: for "18446744073709551616", value
        // 1844674407370955161 exceeds (max - 6) / 10 = 1844674407370955160, so the last digit
        // fails.
        if (value > (~quint64(0) - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

int TwoDigits(QByteArrayView text)
{
    // Both callers pass exactly two bytes; -1 stands for "not a number".
    return IsDigit(text[0]) && IsDigit(text[1]) ? (text[0] - '0') * 10 + (text[1] - '0') : -1;
}

} // namespace

std::optional<QByteArray> CFileStreamFrames::KeyField(const QString& fileKey)
{
    // One byte per character, as the server reads the field; the unused rest is zeros.
    if (fileKey.size() > kKeyFieldBytes)
        return std::nullopt;
    QByteArray field(kKeyFieldBytes, '\0');
    // Characters up to U+00FF become their Latin-1 byte: key "AB" gives 'A', 'B' and 14 zeros,
    // while a 16-character key fills the field with no zero at all.
    for (qsizetype i = 0; i < fileKey.size(); ++i) {
        const char16_t c = fileKey.at(i).unicode();
        if (c > 0xFF)
            return std::nullopt;
        field[i] = char(c);
    }
    return field;
}

QByteArray CFileStreamFrames::OffsetField(quint64 offset)
{
    const QByteArray digits = QByteArray::number(offset);
    // Offset 1015 gives "04" + "1015" = "041015"; offset 0 gives "010"; the largest quint64 needs
    // 20 digits.
    return QByteArray::number(digits.size()).rightJustified(2, '0') + digits;
}

std::optional<QByteArray> CFileStreamFrames::UploadChunk(const QString& fileKey, quint64 offset,
                                                         QByteArrayView data)
{
    const std::optional<QByteArray> key = KeyField(fileKey);
    if (!key || data.size() > kMaxChunkBytes)
        return std::nullopt;
    const QByteArray offsetField = OffsetField(offset);
    QByteArray frame;
    frame.reserve(kBodyAt + offsetField.size() + data.size());
    frame.append(kUpload).append(*key).append(offsetField).append(data);
    return frame;
}

QByteArray CFileStreamFrames::DownloadRequest(const QString& fileKey, quint64 offset)
{
    // This key is sent as full UTF-8 with no padding or length limit; the server finds where it
    // ends by reading the offset from the back.
    return QByteArray(kRequest) + fileKey.toUtf8() + OffsetField(offset);
}

CFileStreamFrames::SServerFrame CFileStreamFrames::ParseServerFrame(QByteArrayView payload)
{
    SServerFrame frame;
    if (payload.startsWith(kRequest)) {
        frame.kind = EServerFrame::GoAhead;
    } else if (payload.startsWith(kUpload)) {
        // With the 21-byte header, 27 bytes or more is data; a 26-byte payload carries 5 final
        // bytes, and one of 21 or fewer carries none.
        if (payload.size() > kDownloadEndMaxBytes) {
            frame.kind = EServerFrame::Data;
            frame.data = payload.sliced(kBodyAt);
        } else {
            frame.kind = EServerFrame::DownloadDone;
            if (payload.size() > kBodyAt)
                frame.data = payload.sliced(kBodyAt);
        }
    } else if (payload.startsWith(kEnd)) {
        // "-1" .. "-9" or two digits; anything else is no code at all.
        frame.kind = EServerFrame::Malformed;
        // "-3" gives Expired with -3 and "07" gives Ended with 7; "-X", "A1", or a payload under
        // 23 bytes stays Malformed. Bytes after the two code characters are ignored.
        if (payload.size() >= kBodyAt + 2) {
            const QByteArrayView code = payload.sliced(kBodyAt, 2);
            if (code[0] == '-' && IsDigit(code[1])) {
                frame.code = -(code[1] - '0');
            } else if (TwoDigits(code) >= 0) {
                frame.code = TwoDigits(code);
            } else {
                return frame;
            }
            frame.kind = frame.code < 0 ? EServerFrame::Expired : EServerFrame::Ended;
        }
    }
    return frame;
}

QByteArray CFileStreamFrames::KeyFieldOrZeros(const QString& fileKey)
{
    // A key that does not fit still yields a well-formed frame, with 16 zero bytes in place of the
    // key.
    return KeyField(fileKey).value_or(QByteArray(kKeyFieldBytes, '\0'));
}

QByteArray CFileStreamFrames::GoAhead()
{
    return QByteArray(kRequest);
}

QByteArray CFileStreamFrames::GoAhead(const QString& fileKey, quint64 stored)
{
    return QByteArray(kRequest) + KeyFieldOrZeros(fileKey) + OffsetField(stored);
}

std::optional<QByteArray> CFileStreamFrames::DownloadData(const QString& fileKey, QByteArrayView data)
{
    std::optional<QByteArray> frame = DownloadHead(fileKey);
    if (!frame || data.isEmpty())
        return std::nullopt;
    frame->append(data);
    return frame;
}

std::optional<QByteArray> CFileStreamFrames::DownloadHead(const QString& fileKey)
{
    const std::optional<QByteArray> key = KeyField(fileKey);
    if (!key)
        return std::nullopt;
    return QByteArray(kUpload) + *key;
}

QByteArray CFileStreamFrames::DownloadEnd(const QString& fileKey)
{
    // The key only fills the field here; a key that does not fit leaves it zeros.
    return QByteArray(kUpload) + KeyFieldOrZeros(fileKey);
}

// Example with limit 100: remaining 103 leaves a rest of 3, so the piece is 100 - (6 - 3) = 97 and
// leaves 6. Because limit is at least 12, such a trimmed piece is at least 7 bytes.
qsizetype CFileStreamFrames::DownloadPieceBytes(quint64 remaining, qsizetype limit)
{
    // Below twice the least piece a remainder could not always be split.
    if (remaining < quint64(kMinDownloadPieceBytes) || limit < 2 * kMinDownloadPieceBytes)
        return 0;
    if (remaining <= quint64(limit))
        return qsizetype(remaining);
    const quint64 rest = remaining - quint64(limit);
    // Leave enough behind for a piece of its own.
    if (rest < quint64(kMinDownloadPieceBytes))
        return limit - (kMinDownloadPieceBytes - qsizetype(rest));
    return limit;
}

std::optional<QByteArray> CFileStreamFrames::End(const QString& fileKey, int code)
{
    const std::optional<QByteArray> key = KeyField(fileKey);
    if (!key || code < -9 || code > 99)
        return std::nullopt;
    // rightJustified only pads: 5 becomes "05" and -9 stays "-9"; the range check keeps every code
    // to two characters.
    return QByteArray(kEnd) + *key + QByteArray::number(code).rightJustified(2, '0');
}

CFileStreamFrames::SClientFrame
CFileStreamFrames::ParseClientFrame(QByteArrayView payload,
                                    const std::function<bool(const QString&)>& knownKey)
{
    SClientFrame frame;
    if (payload.startsWith(kUpload)) {
        frame.kind = EClientFrame::Malformed;
        // Shorter than the key field: Malformed with no key to name.
        if (payload.size() < kBodyAt)
            return frame;
        QByteArrayView key = payload.sliced(kMarkerBytes, kKeyFieldBytes);
        // The key ends at its first zero byte, or runs the full 16 bytes when it has none.
        const qsizetype zero = key.indexOf('\0');
        if (zero >= 0)
            key = key.first(zero);
        frame.fileKey = QString::fromLatin1(key);
        if (payload.size() < kBodyAt + 2)
            return frame;
        const int digits = TwoDigits(payload.sliced(kBodyAt, 2));
        // The length must be 1 to 20, the payload must hold that many digits, and those digits
        // must read as an offset; everything after them is the chunk, which may be empty.
        if (digits < 1 || digits > kMaxOffsetDigits || payload.size() < kBodyAt + 2 + digits ||
            !ReadOffset(payload.sliced(kBodyAt + 2, digits), frame.offset))
            return frame;
        frame.data = payload.sliced(kBodyAt + 2 + digits);
        if (frame.data.size() > kMaxChunkBytes)
            return frame;
        frame.kind = EClientFrame::Upload;
        return frame;
    }
    if (payload.startsWith(kRequest)) {
        frame.kind = EClientFrame::Malformed;
        const QByteArrayView rest = payload.sliced(kMarkerBytes);
        // Longest offset field first: the first reading that fits wins.
        for (int digits = int(kMaxOffsetDigits); digits >= 1; --digits) {
            if (digits + 2 > rest.size())
                continue;
            const qsizetype at = rest.size() - digits - 2;
            SClientFrame reading;
            // at == 0 would leave an empty key, so that reading is skipped.
            if (at == 0 || TwoDigits(rest.sliced(at, 2)) != digits ||
                !ReadOffset(rest.sliced(at + 2), reading.offset))
                continue;
            reading.fileKey = QString::fromUtf8(rest.first(at));
            reading.kind = EClientFrame::Request;
            // Without knownKey the first reading found, which has the longest offset, is taken.
            if (!knownKey || knownKey(reading.fileKey))
                return reading;
        }
        return frame;
    }
    // Any other marker is Unknown, with no key or data.
    return frame;
}

} // namespace COM_SOCKET
