// Any bytes as a picture or drawing payload, read the way a room member reads them;
// what is read is built again and must read back the same. The input also feeds the
// builders directly: keys and points taken from it must survive a round trip, and a
// stroke made long from it must be cut at 50,000 bytes and read back as cut.
#include "net/CImageFrames.h"

#include <QtEndian>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using COM_SOCKET::CImageFrames;

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

bool Inside(QByteArrayView part, const QByteArray& whole)
{
    return part.isEmpty() ||
           (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

bool KeyFits(const QString& key)
{
    return key.size() <= 99 && !key.contains(u'|');
}

void ReadPicture(const QByteArray& bytes)
{
    const auto frame = CImageFrames::ParseImage(bytes);
    if (!frame)
        return;
    Check(KeyFits(frame->roomKey) && KeyFits(frame->userKey));
    Check(frame->piece >= -1 && frame->piece <= 999999999);
    Check(frame->data.size() <= 40960 && Inside(frame->data, bytes));
    Check(frame->piece != -1 || frame->data.isEmpty());
    // The data runs to the end of the payload.
    Check(frame->piece == -1 || frame->data.data() + frame->data.size() == bytes.data() + bytes.size() ||
          frame->data.isEmpty());

    const auto again = CImageFrames::ImagePiece(frame->roomKey, frame->userKey, frame->piece, frame->data);
    Check(again.has_value());
    const auto reread = CImageFrames::ParseImage(*again);
    Check(reread && reread->roomKey == frame->roomKey && reread->userKey == frame->userKey &&
          reread->piece == frame->piece && reread->data == frame->data);
}

void ReadDrawing(const QByteArray& bytes)
{
    const auto frame = CImageFrames::ParseDrawing(bytes);
    if (!frame)
        return;
    Check(bytes.size() <= 50000);
    Check(KeyFits(frame->roomKey) && KeyFits(frame->userKey));
    Check(frame->kind == CImageFrames::kClear || frame->kind == CImageFrames::kStroke);
    Check(frame->declaredCount >= 0 && frame->declaredCount <= 999999999);
    Check(frame->points.size() <= frame->declaredCount);
    if (frame->kind == CImageFrames::kClear) {
        Check(frame->points.isEmpty());
        const auto clear = CImageFrames::Clear(frame->roomKey, frame->userKey);
        Check(clear && CImageFrames::ParseDrawing(*clear).has_value());
        return;
    }
    // Every point read lies inside the payload.
    Check(frame->points.size() * 8 + 6 <= bytes.size());

    const auto again =
        CImageFrames::Stroke(frame->roomKey, frame->userKey, frame->pen1, frame->pen2, frame->points);
    Check(again.has_value());
    const auto reread = CImageFrames::ParseDrawing(*again);
    Check(reread && reread->roomKey == frame->roomKey && reread->userKey == frame->userKey &&
          reread->kind == CImageFrames::kStroke && reread->pen1 == frame->pen1 &&
          reread->pen2 == frame->pen2 && reread->declaredCount == frame->points.size() &&
          reread->points == frame->points);
}

// Keys and points straight from the input, through the builders and back.
void BuildFromInput(const QByteArray& bytes)
{
    const qsizetype split = bytes.isEmpty() ? 0 : quint8(bytes[0]) % (bytes.size() + 1);
    const QString room = QString::fromLatin1(bytes.first(qMin<qsizetype>(split, 120)));
    const QString user =
        QString::fromLatin1(bytes.sliced(split).first(qMin<qsizetype>(bytes.size() - split, 120)));
    const bool keysFit = KeyFits(room) && KeyFits(user);

    const auto pieces = CImageFrames::ImagePieces(room, user, bytes);
    Check(pieces.has_value() == keysFit);
    if (pieces) {
        QByteArray joined;
        for (qsizetype i = 0; i < pieces->size(); ++i) {
            const auto piece = CImageFrames::ParseImage(pieces->at(i));
            Check(piece && piece->roomKey == room && piece->userKey == user);
            Check(piece->piece == (i + 1 == pieces->size() ? -1 : int(i)));
            joined.append(piece->data);
        }
        Check(joined == bytes);
    }

    QList<QPoint> points;
    for (qsizetype at = 0; at + 8 <= bytes.size(); at += 8)
        points.append(QPoint(qFromLittleEndian<qint32>(bytes.data() + at),
                             qFromLittleEndian<qint32>(bytes.data() + at + 4)));
    // Long enough to be cut whatever the keys.
    QList<QPoint> longStroke = points;
    while (!longStroke.isEmpty() && longStroke.size() < 6300)
        longStroke.append(QList<QPoint>(longStroke));
    for (const QList<QPoint>& stroke : {points, longStroke}) {
        const auto frame = CImageFrames::Stroke(room, user, 0x01020304u, 0x0506u, stroke);
        Check(frame.has_value() == keysFit);
        if (!frame)
            continue;
        Check(frame->size() <= 50000);
        const auto read = CImageFrames::ParseDrawing(*frame);
        Check(read && read->roomKey == room && read->userKey == user && read->declaredCount == stroke.size());
        Check(read->pen1 == 0x01020304u && read->pen2 == 0x0506u);
        Check(read->points == stroke.first(read->points.size()));
        // "<GRA>" room "|" user "|1|" N "|"
        const qsizetype header =
            5 + room.size() + 1 + user.size() + 3 + QByteArray::number(stroke.size()).size() + 1;
        Check(read->points.size() == qMin<qsizetype>(stroke.size(), (frame->size() - header - 6) / 8));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    ReadPicture(bytes);
    ReadDrawing(bytes);
    BuildFromInput(bytes.first(qMin<qsizetype>(bytes.size(), 200000)));
    return 0;
}
