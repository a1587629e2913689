// Picture and drawing payloads, byte for byte: every fixture is written out by hand
// from the frame layouts, never produced by the builders under test.
#include "net/CImageFrames.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>

using COM_SOCKET::CImageFrames;

namespace {

// Builds fixtures. A negative size takes the text only up to its first zero byte, so any fixture
// that holds a zero byte, such as kPointA, must pass its size.
QByteArray B(const char* text, qsizetype size = -1)
{
    return size < 0 ? QByteArray(text) : QByteArray(text, size);
}

// Bytes that differ from piece to piece, so a piece sent twice or out of order shows.
QByteArray Picture(qsizetype size)
{
    // Qt::Uninitialized is fine here because the loop writes every byte before the array is
    // returned.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

// pen1 0x11223344, pen2 0xA1B2, low byte first.
const QByteArray kPen = B("\x44\x33\x22\x11\xB2\xA1", 6);
// (1, 2) and (-1, 0x01020304), x then y, low byte first.
const QByteArray kPointA = B("\x01\x00\x00\x00\x02\x00\x00\x00", 8);
const QByteArray kPointB = B("\xFF\xFF\xFF\xFF\x04\x03\x02\x01", 8);

QString Repeat(char c, int count)
{
    // Each Latin-1 character becomes one byte on the wire, so count is also the key's length in
    // bytes, which the 99- and 100-byte cases rely on.
    return QString(count, QChar::fromLatin1(c));
}

TEST(ImageFrames, PicturePieceLayout)
{
    // expected holds the exact frame ImagePiece must write, or nullopt where it must refuse.
    struct Case
    {
        const char* name;
        QString room;
        QString user;
        int piece;
        QByteArray data;
        std::optional<QByteArray> expected;
    };
    // 40960 bytes is the largest data a picture piece may carry; the cases take one byte less,
    // exactly this, and one byte more.
    const QByteArray full(40960, 'j');
    // The piece number must lie in -1..999999999. -1 marks the end and must carry no data, while
    // other pieces may be empty.
    const Case cases[] = {
        {"first piece", "R1", "U1", 0, "abc", B("<JPG>R1|U1|0|abc")},
        {"later piece", "ROOM-7", "kim", 12, "x", B("<JPG>ROOM-7|kim|12|x")},
        {"empty piece", "R1", "U1", 2, "", B("<JPG>R1|U1|2|")},
        {"end piece", "R1", "U1", -1, "", B("<JPG>R1|U1|-1|")},
        {"data holding the separator", "R1", "U1", 0, "a|b", B("<JPG>R1|U1|0|a|b")},
        {"one byte under a full piece", "R1", "U1", 0, full.first(40959),
         B("<JPG>R1|U1|0|") + full.first(40959)},
        {"full piece", "R1", "U1", 0, full, B("<JPG>R1|U1|0|") + full},
        {"one byte over a full piece refused", "R1", "U1", 0, full + "j", std::nullopt},
        {"largest piece number", "R1", "U1", 999999999, "", B("<JPG>R1|U1|999999999|")},
        {"ten-digit piece number refused", "R1", "U1", 1000000000, "", std::nullopt},
        {"piece below the end refused", "R1", "U1", -2, "", std::nullopt},
        {"end piece with data refused", "R1", "U1", -1, "x", std::nullopt},
        {"Latin-1 keys are one byte a character", QString(QChar(0xE9)), QString(QChar(0xFF)), 0, "",
         B("<JPG>\xE9|\xFF|0|")},
        {"empty keys", "", "", 0, "d", B("<JPG>||0|d")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing whole optionals checks both the refusal (nullopt) and, when a frame is
        // written, every byte of it.
        EXPECT_EQ(CImageFrames::ImagePiece(c.room, c.user, c.piece, c.data), c.expected);
    }
    // ImageEnd gives the same bytes as an end piece built through ImagePiece with -1 and no data.
    EXPECT_EQ(CImageFrames::ImageEnd("R1", "U1"), B("<JPG>R1|U1|-1|"));
}

TEST(ImageFrames, KeysThatCannotBeWrittenAreRefusedByEveryBuilder)
{
    struct Case
    {
        const char* name;
        QString room;
        QString user;
        bool written;
    };
    // A key is written only if it is at most 99 bytes, holds no '|' and fits Latin-1; one bad key
    // of either kind makes the builder refuse.
    const Case cases[] = {
        {"keys of 99 bytes", Repeat('r', 99), Repeat('u', 99), true},
        {"room key of 100 bytes", Repeat('r', 100), "U1", false},
        {"user key of 100 bytes", "R1", Repeat('u', 100), false},
        {"room key holding the separator", "R|1", "U1", false},
        {"user key holding the separator", "R1", "|", false},
        {"room key beyond Latin-1", QString(QChar(0xD55C)), "U1", false},
        {"user key beyond Latin-1", "R1", QString("U") + QChar(0x20AC), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All five builders run on each case, so none of them may disagree with the others on
        // which keys are writable.
        EXPECT_EQ(CImageFrames::ImagePiece(c.room, c.user, 0, "x").has_value(), c.written);
        EXPECT_EQ(CImageFrames::ImageEnd(c.room, c.user).has_value(), c.written);
        EXPECT_EQ(CImageFrames::ImagePieces(c.room, c.user, "x").has_value(), c.written);
        EXPECT_EQ(CImageFrames::Stroke(c.room, c.user, 0, 0, {QPoint(1, 2)}).has_value(), c.written);
        EXPECT_EQ(CImageFrames::Clear(c.room, c.user).has_value(), c.written);
    }
    // The longest keys a receiver takes, written out in full.
    EXPECT_EQ(CImageFrames::Clear(Repeat('r', 99), Repeat('u', 99)),
              B("<GRA>") + QByteArray(99, 'r') + "|" + QByteArray(99, 'u') + "|0|0|");
}

TEST(ImageFrames, PictureOfTwoFullPiecesEndsWithAnEmptyPiece)
{
    // 81920 bytes is exactly two full pieces of 40960.
    const QByteArray jpeg = Picture(81920);
    const std::optional<QList<QByteArray>> frames = CImageFrames::ImagePieces("R1", "U1", jpeg);
    ASSERT_TRUE(frames);
    // Because the last data piece is full, an empty piece numbered 2 follows it before the end
    // frame with -1.
    const QList<QByteArray> expected = {
        B("<JPG>R1|U1|0|") + jpeg.first(40960),
        B("<JPG>R1|U1|1|") + jpeg.sliced(40960),
        B("<JPG>R1|U1|2|"),
        B("<JPG>R1|U1|-1|"),
    };
    ASSERT_EQ(frames->size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames->at(i), expected.at(i));
    }
}

TEST(ImageFrames, PictureSizesAroundAFullPiece)
{
    struct Case
    {
        qsizetype size;
        // The data of each piece as [from, to) of the picture; the end frame follows.
        QList<std::pair<qsizetype, qsizetype>> pieces;
    };
    // The rule the cases show: data is cut into 40960-byte pieces, and when the size is a multiple
    // of 40960, including 0, one empty piece closes the data. For example, 81921 gives pieces of
    // 40960, 40960 and 1 byte, with no empty piece.
    const Case cases[] = {
        {0, {{0, 0}}},
        {1, {{0, 1}}},
        {40959, {{0, 40959}}},
        {40960, {{0, 40960}, {40960, 40960}}},
        {40961, {{0, 40960}, {40960, 40961}}},
        {81919, {{0, 40960}, {40960, 81919}}},
        {81921, {{0, 40960}, {40960, 81920}, {81920, 81921}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const QByteArray jpeg = Picture(c.size);
        const std::optional<QList<QByteArray>> frames = CImageFrames::ImagePieces("R1", "U1", jpeg);
        ASSERT_TRUE(frames);
        // One more frame than data pieces, for the closing -1 frame.
        ASSERT_EQ(frames->size(), c.pieces.size() + 1);
        for (qsizetype i = 0; i < c.pieces.size(); ++i) {
            const auto [from, to] = c.pieces.at(i);
            // Piece i is written in decimal without padding, so frame i carries number i and the
            // slice [from, to) of the picture.
            EXPECT_EQ(frames->at(i),
                      B("<JPG>R1|U1|") + QByteArray::number(i) + "|" + jpeg.sliced(from, to - from))
                << "piece " << i;
        }
        EXPECT_EQ(frames->last(), B("<JPG>R1|U1|-1|"));
    }
}

TEST(ImageFrames, StrokeAndClearLayout)
{
    struct Case
    {
        const char* name;
        QList<QPoint> points;
        QByteArray expected;
    };
    const Case cases[] = {
        {"one point", {QPoint(1, 2)}, B("<GRA>R1|U1|1|1|") + kPen + kPointA},
        {"two points in drawing order",
         {QPoint(1, 2), QPoint(-1, 0x01020304)},
         B("<GRA>R1|U1|1|2|") + kPen + kPointA + kPointB},
        {"no points", {}, B("<GRA>R1|U1|1|0|") + kPen},
        {"extreme coordinates",
         {QPoint(INT_MIN, INT_MAX)},
         B("<GRA>R1|U1|1|1|") + kPen + B("\x00\x00\x00\x80\xFF\xFF\xFF\x7F", 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A stroke frame is kind 1, the point count, the six pen bytes (pen1 then pen2, low byte
        // first), then eight bytes for each point, x then y.
        EXPECT_EQ(CImageFrames::Stroke("R1", "U1", 0x11223344u, 0xA1B2u, c.points), c.expected);
    }
    // Marker and four fields, nothing after them.
    EXPECT_EQ(CImageFrames::Clear("R1", "U1"), B("<GRA>R1|U1|0|0|"));
}

TEST(ImageFrames, LongStrokeIsCutAtFiftyThousandBytesAndCountsEveryPoint)
{
    // "<GRA>R1|U1|1|NNNN|" is 18 bytes: 6,247 points fill 50,000 bytes exactly.
    struct Case
    {
        qsizetype points;
        qsizetype frameBytes;
        int carried;
        QByteArray lastPoint; // the last whole point in the frame, (i, -i)
    };
    const QByteArray p6245 = B("\x65\x18\x00\x00\x9B\xE7\xFF\xFF", 8);
    const QByteArray p6246 = B("\x66\x18\x00\x00\x9A\xE7\xFF\xFF", 8);
    // Worked through: header plus pen is 24 bytes, so 6246 points give 24 + 6246*8 = 49992 bytes
    // and 6247 fill 50000. Further points are left out of the frame, while the count field still
    // gives how many were passed in.
    const Case cases[] = {
        {6246, 49992, 6246, p6245},
        {6247, 50000, 6247, p6246},
        {6248, 50000, 6247, p6246},
        {6300, 50000, 6247, p6246},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        QList<QPoint> points;
        for (int i = 0; i < c.points; ++i)
            points.append(QPoint(i, -i));
        const std::optional<QByteArray> frame =
            CImageFrames::Stroke("R1", "U1", 0x11223344u, 0xA1B2u, points);
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->size(), c.frameBytes);
        // The first 24 bytes are the header with the full point count, then the pen, however many
        // points were cut off.
        EXPECT_EQ(frame->first(24), B("<GRA>R1|U1|1|") + QByteArray::number(c.points) + "|" + kPen);
        // The first point (0, 0) writes eight zero bytes right after the pen.
        EXPECT_EQ(frame->sliced(24, 8), B("\0\0\0\0\0\0\0\0", 8));
        EXPECT_EQ(frame->sliced(frame->size() - 8), c.lastPoint);

        // Reading the cut frame back keeps the declared count apart from the points the frame
        // actually carries.
        const std::optional<CImageFrames::SDrawingFrame> read = CImageFrames::ParseDrawing(*frame);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->declaredCount, c.points);
        ASSERT_EQ(read->points.size(), c.carried);
        EXPECT_EQ(read->points.first(), QPoint(0, 0));
        // Points were built as (i, -i), so the last carried one is (carried - 1, 1 - carried),
        // e.g. (6246, -6246) when 6247 are carried.
        EXPECT_EQ(read->points.last(), QPoint(c.carried - 1, 1 - c.carried));
    }
}

TEST(ImageFrames, CutStrokeWithAPartPointKeepsOnlyWholePoints)
{
    // "<GRA>R12|U1|1|6300|" is 19 bytes: 49,975 bytes of points, 6,246 whole ones and
    // 7 bytes of the next.
    QList<QPoint> points;
    for (int i = 0; i < 6300; ++i)
        points.append(QPoint(i, 1));
    // The three-character room key makes the header 19 bytes, so points begin at byte 25, and 25 +
    // 6246*8 = 49993 leaves room for only 7 bytes of the next point before the 50000 cap.
    const std::optional<QByteArray> frame = CImageFrames::Stroke("R12", "U1", 0, 0, points);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->size(), 50000);
    // The builder cuts at 50000 bytes rather than at a point boundary, so the frame ends partway
    // through point 6246.
    EXPECT_EQ(frame->sliced(49993), B("\x66\x18\x00\x00\x01\x00\x00", 7)); // 7 bytes of (6246, 1)
    const std::optional<CImageFrames::SDrawingFrame> read = CImageFrames::ParseDrawing(*frame);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->declaredCount, 6300);
    ASSERT_EQ(read->points.size(), 6246);
    // ParseDrawing drops the 7-byte partial point, so point 6245 is the last one returned.
    EXPECT_EQ(read->points.last(), QPoint(6245, 1));
}

TEST(ImageFrames, PictureFramesAsReceived)
{
    struct Case
    {
        const char* name;
        QByteArray payload;
        QString room;
        QString user;
        int piece;
        QByteArray data;
    };
    const QByteArray full(40960, 'j');
    // The parser takes everything after the third '|' as data, separators included, and accepts
    // leading zeros in the piece number. An end frame (-1) yields empty data even when bytes
    // follow.
    const Case cases[] = {
        {"piece", B("<JPG>R1|U1|0|abc"), "R1", "U1", 0, "abc"},
        {"data holding the separator", B("<JPG>R1|U1|3|a|b|"), "R1", "U1", 3, "a|b|"},
        {"empty piece", B("<JPG>R1|U1|2|"), "R1", "U1", 2, ""},
        {"end", B("<JPG>R1|U1|-1|"), "R1", "U1", -1, ""},
        {"bytes after the end mean nothing", B("<JPG>R1|U1|-1|zz"), "R1", "U1", -1, ""},
        {"largest piece number", B("<JPG>R1|U1|999999999|"), "R1", "U1", 999999999, ""},
        {"leading zeros", B("<JPG>R1|U1|007|x"), "R1", "U1", 7, "x"},
        {"full piece", B("<JPG>R1|U1|1|") + full, "R1", "U1", 1, full},
        {"keys of 99 bytes", B("<JPG>") + QByteArray(99, 'r') + "|" + QByteArray(99, 'u') + "|0|d",
         Repeat('r', 99), Repeat('u', 99), 0, "d"},
        {"Latin-1 keys", B("<JPG>\xE9|\xFF|0|"), QString(QChar(0xE9)), QString(QChar(0xFF)), 0, ""},
        {"empty keys", B("<JPG>||0|"), "", "", 0, ""},
        {"zero byte in the data", B("<JPG>R1|U1|0|\0\x01", 15), "R1", "U1", 0, B("\0\x01", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<CImageFrames::SImageFrame> frame = CImageFrames::ParseImage(c.payload);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->roomKey, c.room);
        EXPECT_EQ(frame->userKey, c.user);
        EXPECT_EQ(frame->piece, c.piece);
        // data is turned into a QByteArray before comparing, which also checks that zero bytes
        // inside the data survive parsing.
        EXPECT_EQ(frame->data.toByteArray(), c.data);
    }
}

TEST(ImageFrames, HostilePictureFramesAreRefused)
{
    struct Case
    {
        const char* name;
        QByteArray payload;
    };
    // Refused: a missing or wrong marker, fewer than three separators, a key over 99 bytes, a
    // piece number outside -1..999999999 or not plain digits, and data over 40960 bytes. Unlike
    // "007", "-01" is refused, so the end piece has a single spelling.
    const Case cases[] = {
        {"empty", ""},
        {"marker cut short", "<JPG"},
        {"marker alone", "<JPG>"},
        {"marker without its bracket", "<JPGR1|U1|0|x"},
        {"drawing marker", "<GRA>R1|U1|0|x"},
        {"no separator", "<JPG>R1U10abc"},
        {"one separator", "<JPG>R1|U10abc"},
        {"no separator after the piece", "<JPG>R1|U1|0"},
        {"room key of 100 bytes", B("<JPG>") + QByteArray(100, 'r') + "|U1|0|x"},
        {"user key of 100 bytes", B("<JPG>R1|") + QByteArray(100, 'u') + "|0|x"},
        {"ten-digit piece", "<JPG>R1|U1|9999999999|x"},
        {"nine digits and a zero", "<JPG>R1|U1|1000000000|"},
        {"empty piece number", "<JPG>R1|U1||x"},
        {"piece below the end", "<JPG>R1|U1|-2|"},
        {"end written with a zero", "<JPG>R1|U1|-01|"},
        {"minus alone", "<JPG>R1|U1|-|"},
        {"plus sign", "<JPG>R1|U1|+1|x"},
        {"space before the number", "<JPG>R1|U1| 1|x"},
        {"letter in the number", "<JPG>R1|U1|1a|x"},
        {"one byte over a full piece", B("<JPG>R1|U1|0|") + QByteArray(40961, 'j')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(CImageFrames::ParseImage(c.payload));
    }
}

TEST(ImageFrames, DrawingFramesAsReceived)
{
    struct Case
    {
        const char* name;
        QByteArray payload;
        CImageFrames::EDrawingKind kind;
        int declared;
        QList<QPoint> points;
    };
    // ParseDrawing keeps declaredCount as written but returns only whole points, and no more than
    // the count. Extra carried points are dropped, as is a trailing partial point.
    const Case cases[] = {
        {"clear", B("<GRA>R1|U1|0|0|"), CImageFrames::kClear, 0, {}},
        {"one point", B("<GRA>R1|U1|1|1|") + kPen + kPointA, CImageFrames::kStroke, 1, {QPoint(1, 2)}},
        {"two points",
         B("<GRA>R1|U1|1|2|") + kPen + kPointA + kPointB,
         CImageFrames::kStroke,
         2,
         {QPoint(1, 2), QPoint(-1, 0x01020304)}},
        {"no points", B("<GRA>R1|U1|1|0|") + kPen, CImageFrames::kStroke, 0, {}},
        {"count larger than carried, a part point at the end",
         B("<GRA>R1|U1|1|5|") + kPen + kPointA + kPointB + B("\x01\x02\x03"),
         CImageFrames::kStroke,
         5,
         {QPoint(1, 2), QPoint(-1, 0x01020304)}},
        {"more carried than counted",
         B("<GRA>R1|U1|1|1|") + kPen + kPointA + kPointB,
         CImageFrames::kStroke,
         1,
         {QPoint(1, 2)}},
        {"nine-digit count, nothing carried",
         B("<GRA>R1|U1|1|999999999|") + kPen,
         CImageFrames::kStroke,
         999999999,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<CImageFrames::SDrawingFrame> frame = CImageFrames::ParseDrawing(c.payload);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->roomKey, QString("R1"));
        EXPECT_EQ(frame->userKey, QString("U1"));
        EXPECT_EQ(frame->kind, c.kind);
        EXPECT_EQ(frame->declaredCount, c.declared);
        EXPECT_EQ(frame->points, c.points);
        // Pen values are checked only for strokes, since a clear frame carries no pen bytes.
        if (c.kind == CImageFrames::kStroke) {
            EXPECT_EQ(frame->pen1, 0x11223344u);
            EXPECT_EQ(frame->pen2, 0xA1B2u);
        }
    }
}

TEST(ImageFrames, HostileDrawingFramesAreRefused)
{
    struct Case
    {
        const char* name;
        QByteArray payload;
    };
    // The kind must be exactly "0" or "1", and the count must be plain digits from 0 to 999999999,
    // even for a clear. A stroke also needs all six pen bytes, whatever its count.
    const Case cases[] = {
        {"empty", ""},
        {"marker alone", "<GRA>"},
        {"picture marker", B("<JPG>R1|U1|1|1|") + kPen + kPointA},
        {"no separator", "<GRA>R1U100"},
        {"no separator after the count", "<GRA>R1|U1|0|0"},
        {"room key of 100 bytes", B("<GRA>") + QByteArray(100, 'r') + "|U1|0|0|"},
        {"user key of 100 bytes", B("<GRA>R1|") + QByteArray(100, 'u') + "|0|0|"},
        {"kind 2", "<GRA>R1|U1|2|0|"},
        {"negative kind", "<GRA>R1|U1|-1|0|"},
        {"empty kind", "<GRA>R1|U1||0|"},
        {"kind of two digits", "<GRA>R1|U1|01|0|"},
        {"negative count", B("<GRA>R1|U1|1|-1|") + kPen + kPointA},
        {"negative count of a clear", "<GRA>R1|U1|0|-5|"},
        {"ten-digit count", B("<GRA>R1|U1|1|1000000000|") + kPen + kPointA},
        {"empty count", B("<GRA>R1|U1|1||") + kPen},
        {"letter in the count", B("<GRA>R1|U1|1|1x|") + kPen + kPointA},
        {"no pen", "<GRA>R1|U1|1|1|"},
        {"pen cut short", B("<GRA>R1|U1|1|1|") + kPen.first(5)},
        {"longer than a drawing frame is ever sent",
         B("<GRA>R1|U1|1|6248|") + kPen + QByteArray(49977, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(CImageFrames::ParseDrawing(c.payload));
    }
    // The same frame at 50,000 bytes is taken.
    EXPECT_TRUE(CImageFrames::ParseDrawing(B("<GRA>R1|U1|1|6248|") + kPen + QByteArray(49976, '\0')));
}

} // namespace
