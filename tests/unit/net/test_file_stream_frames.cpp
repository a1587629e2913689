// The payloads of file-transfer connections, byte for byte: every fixture is written
// out by hand from the frame layouts, never produced by the builders under test.
#include "net/CFileStreamFrames.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using COM_SOCKET::CFileStreamFrames;
using EServerFrame = CFileStreamFrames::EServerFrame;
using EClientFrame = CFileStreamFrames::EClientFrame;

namespace {

// Builds fixtures that may hold zero bytes; with no size the text stops at its first NUL, so every
// padded key field below passes an explicit size, e.g. 21 for "<MDQ>" + "K1" + 14 zeros, where the
// plain form would give only 7 bytes.
QByteArray B(const char* text, qsizetype size = -1)
{
    return size < 0 ? QByteArray(text) : QByteArray(text, size);
}

// "<MDQ>" + "K1" zero padded to 16 bytes, the head of most fixtures below.
const QByteArray kMdqK1 = B("<MDQ>K1\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 21);
// Same 21-byte head as kMdqK1 but with the end marker; End frames and the Expired and Ended
// fixtures are this head plus a two-character code.
const QByteArray kMdeK1 = B("<MDE>K1\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 21);

// An upload chunk is the marker, a 16-byte zero-padded key field, a two-digit count of offset
// digits, the offset in decimal, then the data; "K1" at offset 61440 gives "05" + "61440". The key
// is written one byte a character, so anything beyond Latin-1 or longer than 16 is refused.
TEST(FileStreamFrames, UploadChunkLayout)
{
    struct Case
    {
        const char* name;
        QString key;
        quint64 offset;
        QByteArray data;
        // std::nullopt marks a chunk the builder must refuse rather than build.
        std::optional<QByteArray> expected;
    };
    // 61440 bytes is the largest data the builder accepts; one byte more is refused.
    const QByteArray full(61440, 'x');
    // Trace of "first chunk": offset 0 has one digit, so "01" + "0", then "abc" follows directly;
    // the 20-digit offset 18446744073709551615 is written as "20" + the digits.
    const Case cases[] = {
        {"first chunk", "K1", 0, "abc", kMdqK1 + B("010abc")},
        {"empty file", "K1", 0, "", kMdqK1 + B("010")},
        {"offset of one full chunk", "K1", 61440, "z", kMdqK1 + B("0561440z")},
        {"largest offset", "K1", 18446744073709551615ull, "", kMdqK1 + B("2018446744073709551615")},
        {"key of exactly 16", "ABCDEFGHIJKLMNOP", 7, "d", B("<MDQ>ABCDEFGHIJKLMNOP017d")},
        {"Latin-1 key is one byte a character", QString(QChar(0xE9)) + "K", 0, "",
         B("<MDQ>\xE9K\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
           "010",
           24)},
        {"key of 17 refused", "ABCDEFGHIJKLMNOPQ", 0, "a", std::nullopt},
        {"key beyond Latin-1 refused", QString(QChar(0xD55C)), 0, "a", std::nullopt},
        {"full chunk", "K1", 0, full, kMdqK1 + B("010") + full},
        {"one byte over a full chunk refused", "K1", 0, full + "x", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing optionals checks the refusals and the built bytes in one expectation.
        EXPECT_EQ(CFileStreamFrames::UploadChunk(c.key, c.offset, c.data), c.expected);
    }
    // The header and offset of a full chunk stay within 23 + L bytes of overhead.
    EXPECT_EQ(CFileStreamFrames::UploadChunk("K1", 61440, full)->size(), 61440 + 23 + 5);
}

// A download request is the marker, the key with no padding and no fixed width, the two-digit
// offset length and the offset. Unlike an upload key, this key is written as UTF-8 and may exceed
// 16 characters.
TEST(FileStreamFrames, DownloadRequestLayout)
{
    EXPECT_EQ(CFileStreamFrames::DownloadRequest("K1", 0), B("<MDS>K1010"));
    EXPECT_EQ(CFileStreamFrames::DownloadRequest("KEY-0123456789ABCDEF", 1048576),
              B("<MDS>KEY-0123456789ABCDEF071048576"));
    // U+D55C is the three UTF-8 bytes ED 95 9C, then "1", then "01" + "2"... here "02" + "12".
    EXPECT_EQ(CFileStreamFrames::DownloadRequest(QString(QChar(0xD55C)) + "1", 12), B("<MDS>\xED\x95\x9C"
                                                                                      "10212"));
}

// ParseServerFrame looks only at the five leading bytes, case-sensitive. <MDS> is a go-ahead
// whatever follows. An <MDQ> frame with 6 or more bytes past its 21-byte header is Data; with 0 to
// 5, or a header cut short, it is DownloadDone, still handing over those bytes. <MDE> reads a
// two-character code after the header: a negative value is Expired, any other Ended, and anything
// but two digits or a minus and a digit is Malformed.
TEST(FileStreamFrames, ServerFramesAsTheClientReadsThem)
{
    struct Case
    {
        const char* name;
        QByteArray payload;
        EServerFrame kind;
        QByteArray data;
        // The code is 0 in every case but Expired and Ended.
        int code;
    };
    // "27 bytes carries 6" is 21 header bytes plus 6 data bytes; at 26 bytes only 5 are left and
    // the frame counts as the end.
    const Case cases[] = {
        {"go-ahead alone", B("<MDS>"), EServerFrame::GoAhead, {}, 0},
        {"go-ahead with a tail never read",
         B("<MDS>K1\0\0\0\0"
           "99",
           13),
         EServerFrame::GoAhead,
         {},
         0},
        {"download frame of 27 bytes carries 6", kMdqK1 + B("123456"), EServerFrame::Data, B("123456"), 0},
        // An end frame may carry the last 1 to 5 bytes of a file; a reader that knows
        // the size takes them, so they are handed over too.
        {"download frame of 26 bytes ends, with 5 bytes", kMdqK1 + B("12345"), EServerFrame::DownloadDone,
         B("12345"), 0},
        {"download frame of 22 bytes ends, with 1 byte", kMdqK1 + B("z"), EServerFrame::DownloadDone, B("z"),
         0},
        {"header alone ends", kMdqK1, EServerFrame::DownloadDone, {}, 0},
        {"cut header ends without data", B("<MDQ>K1\0\0", 9), EServerFrame::DownloadDone, {}, 0},
        {"bare marker ends", B("<MDQ>"), EServerFrame::DownloadDone, {}, 0},
        {"data bytes may be anything", kMdqK1 + B("\0<MDE>-1\xFF", 9), EServerFrame::Data,
         B("\0<MDE>-1\xFF", 9), 0},
        {"expired", kMdeK1 + B("-1"), EServerFrame::Expired, {}, -1},
        {"expired, other code", kMdeK1 + B("-9"), EServerFrame::Expired, {}, -9},
        {"ended, code zero", kMdeK1 + B("00"), EServerFrame::Ended, {}, 0},
        {"ended, code 42 with a tail", kMdeK1 + B("42xyz"), EServerFrame::Ended, {}, 42},
        {"code of letters", kMdeK1 + B("ab"), EServerFrame::Malformed, {}, 0},
        {"code of a sign alone", kMdeK1 + B("-x"), EServerFrame::Malformed, {}, 0},
        {"code with a plus", kMdeK1 + B("+1"), EServerFrame::Malformed, {}, 0},
        {"code with a space", kMdeK1 + B(" 1"), EServerFrame::Malformed, {}, 0},
        {"code cut to one character", kMdeK1 + B("-"), EServerFrame::Malformed, {}, 0},
        {"end marker alone", B("<MDE>"), EServerFrame::Malformed, {}, 0},
        {"empty", B(""), EServerFrame::Unknown, {}, 0},
        {"marker cut short", B("<MD"), EServerFrame::Unknown, {}, 0},
        {"lower-case marker", B("<mds>"), EServerFrame::Unknown, {}, 0},
        {"other marker", B("<MDX>K1"), EServerFrame::Unknown, {}, 0},
        {"marker not at the start", B(" <MDS>"), EServerFrame::Unknown, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CFileStreamFrames::SServerFrame frame = CFileStreamFrames::ParseServerFrame(c.payload);
        // Kinds are compared as ints, so a failure prints a number.
        EXPECT_EQ(int(frame.kind), int(c.kind));
        // frame.data is turned into a QByteArray before comparing.
        EXPECT_EQ(frame.data.toByteArray(), c.data);
        EXPECT_EQ(frame.code, c.code);
    }
}

// GoAhead with arguments stores the key padded to 16 and the size as length and digits; a key over
// 16 is not refused but leaves the key field all zeros, still 24 bytes with size 5. DownloadData
// refuses empty data and over-long keys, since a bare header is DownloadEnd. End takes codes from
// -9 to 99 as two characters: 7 becomes "07", -1 stays "-1".
TEST(FileStreamFrames, ServerSideBuilders)
{
    EXPECT_EQ(CFileStreamFrames::GoAhead(), B("<MDS>"));
    // The go-ahead with the key and the size stored.
    EXPECT_EQ(CFileStreamFrames::GoAhead("K1", 0), B("<MDS>K1\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
                                                     "010",
                                                     24));
    EXPECT_EQ(CFileStreamFrames::GoAhead("ABCDEFGHIJKLMNOP", 61440), B("<MDS>ABCDEFGHIJKLMNOP0561440"));
    EXPECT_EQ(CFileStreamFrames::GoAhead("ABCDEFGHIJKLMNOPQ", 5), B("<MDS>\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
                                                                    "015",
                                                                    24));
    EXPECT_EQ(CFileStreamFrames::DownloadData("K1", "123456"), kMdqK1 + B("123456"));
    EXPECT_EQ(CFileStreamFrames::DownloadData("K1", QByteArray(61440, 'q')), kMdqK1 + QByteArray(61440, 'q'));
    // The last 1 to 5 bytes of a file go out as they are (the reader knows the size).
    EXPECT_EQ(CFileStreamFrames::DownloadData("K1", "12345"), kMdqK1 + B("12345"));
    EXPECT_EQ(CFileStreamFrames::DownloadData("K1", "1"), kMdqK1 + B("1"));
    // No data at all is the end, a frame of its own.
    EXPECT_EQ(CFileStreamFrames::DownloadData("K1", ""), std::nullopt);
    EXPECT_EQ(CFileStreamFrames::DownloadData("ABCDEFGHIJKLMNOPQ", "123456"), std::nullopt);
    EXPECT_EQ(CFileStreamFrames::DownloadEnd("K1"), kMdqK1);
    EXPECT_EQ(CFileStreamFrames::End("K1", -1), kMdeK1 + B("-1"));
    EXPECT_EQ(CFileStreamFrames::End("K1", -9), kMdeK1 + B("-9"));
    EXPECT_EQ(CFileStreamFrames::End("K1", 0), kMdeK1 + B("00"));
    EXPECT_EQ(CFileStreamFrames::End("K1", 7), kMdeK1 + B("07"));
    EXPECT_EQ(CFileStreamFrames::End("K1", 99), kMdeK1 + B("99"));
    // 100 and -10 both need three characters, so End refuses them.
    EXPECT_EQ(CFileStreamFrames::End("K1", 100), std::nullopt);
    EXPECT_EQ(CFileStreamFrames::End("K1", -10), std::nullopt);
}

// ParseClientFrame takes a key predicate. An upload needs a complete key field, an offset length
// from 01 to 20, exactly that many digits with no leading zero, a value that fits 64 bits and at
// most 61440 data bytes. A request key has no fixed width, so "K041015" reads either as "K", "04",
// "1015" or as "K041", "01", "5". Without a key list the longer offset wins; with one, the known
// key decides, and a key it rejects makes the frame Malformed.
TEST(FileStreamFrames, ClientFramesAsTheServerReadsThem)
{
    using Known = std::function<bool(const QString&)>;
    // An empty std::function puts no limit on the key, as the "any" cases show.
    const Known any;
    // Each predicate accepts exactly one key; it captures a string literal, which outlives the
    // cases.
    const auto only = [](const char* key) { return Known([key](const QString& k) { return k == key; }); };
    struct Case
    {
        const char* name;
        QByteArray payload;
        Known known;
        EClientFrame kind;
        QString key;
        quint64 offset;
        QByteArray data;
    };
    const QByteArray full(61440, 'x');
    const Case cases[] = {
        {"first chunk", kMdqK1 + B("010abc"), any, EClientFrame::Upload, "K1", 0, "abc"},
        {"empty chunk", kMdqK1 + B("010"), any, EClientFrame::Upload, "K1", 0, ""},
        {"second chunk", kMdqK1 + B("0561440z"), any, EClientFrame::Upload, "K1", 61440, "z"},
        {"largest offset", kMdqK1 + B("2018446744073709551615"), any, EClientFrame::Upload, "K1",
         18446744073709551615ull, ""},
        {"key filling its field", B("<MDQ>ABCDEFGHIJKLMNOP017d"), any, EClientFrame::Upload,
         "ABCDEFGHIJKLMNOP", 7, "d"},
        {"full chunk", kMdqK1 + B("010") + full, any, EClientFrame::Upload, "K1", 0, full},
        {"chunk one byte too big", kMdqK1 + B("010") + full + "x", any, EClientFrame::Malformed, "", 0, ""},
        {"offset past 64 bits", kMdqK1 + B("2018446744073709551616"), any, EClientFrame::Malformed, "", 0,
         ""},
        {"offset length zero", kMdqK1 + B("00abc"), any, EClientFrame::Malformed, "", 0, ""},
        {"offset length 21", kMdqK1 + B("21") + QByteArray(21, '1'), any, EClientFrame::Malformed, "", 0, ""},
        {"offset shorter than its length", kMdqK1 + B("051234"), any, EClientFrame::Malformed, "", 0, ""},
        {"offset with a letter", kMdqK1 + B("021a"), any, EClientFrame::Malformed, "", 0, ""},
        {"offset with a leading zero", kMdqK1 + B("0201"), any, EClientFrame::Malformed, "", 0, ""},
        {"offset length not digits", kMdqK1 + B("x10"), any, EClientFrame::Malformed, "", 0, ""},
        {"upload header cut short", kMdqK1 + B("0"), any, EClientFrame::Malformed, "", 0, ""},
        {"upload marker alone", B("<MDQ>"), any, EClientFrame::Malformed, "", 0, ""},
        {"fresh download", B("<MDS>K1010"), any, EClientFrame::Request, "K1", 0, ""},
        {"resumed download, long key", B("<MDS>KEY-0123456789ABCDEF071048576"), any, EClientFrame::Request,
         "KEY-0123456789ABCDEF", 1048576, ""},
        {"UTF-8 key",
         B("<MDS>\xED\x95\x9C"
           "10212"),
         any, EClientFrame::Request, QString(QChar(0xD55C)) + "1", 12, ""},
        {"key ending in digits", B("<MDS>AB01015"), any, EClientFrame::Request, "AB01", 5, ""},
        {"two readings without a key list take the longer offset", B("<MDS>K041015"), any,
         EClientFrame::Request, "K", 1015, ""},
        {"a key that looks like a length field", B("<MDS>X0510015"), any, EClientFrame::Request, "X", 10015,
         ""},
        {"the same, its key known", B("<MDS>X0510015"), only("X0510"), EClientFrame::Request, "X0510", 5, ""},
        {"two readings, the short key known", B("<MDS>K041015"), only("K"), EClientFrame::Request, "K", 1015,
         ""},
        {"two readings, the long key known", B("<MDS>K041015"), only("K041"), EClientFrame::Request, "K041",
         5, ""},
        {"unknown key", B("<MDS>K1010"), only("K2"), EClientFrame::Malformed, "", 0, ""},
        {"request without a key", B("<MDS>010"), any, EClientFrame::Malformed, "", 0, ""},
        {"request without an offset", B("<MDS>K1"), any, EClientFrame::Malformed, "", 0, ""},
        {"request marker alone", B("<MDS>"), any, EClientFrame::Malformed, "", 0, ""},
        {"end marker from a client", kMdeK1 + B("-1"), any, EClientFrame::Unknown, "", 0, ""},
        {"empty", B(""), any, EClientFrame::Unknown, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CFileStreamFrames::SClientFrame frame = CFileStreamFrames::ParseClientFrame(c.payload, c.known);
        EXPECT_EQ(int(frame.kind), int(c.kind));
        // Key, offset and data are only checked where the frame was read; other kinds leave them
        // unspecified here.
        if (c.kind == EClientFrame::Upload || c.kind == EClientFrame::Request) {
            EXPECT_EQ(frame.fileKey, c.key);
            EXPECT_EQ(frame.offset, c.offset);
            EXPECT_EQ(frame.data.toByteArray(), c.data);
        }
    }
}

// A broken upload still reports its key once the full 16-byte key field arrived, with the padding
// zeros stripped. If the field is cut short the key is empty. Called without a predicate, as a
// server that lists no keys would call it.
TEST(FileStreamFrames, UploadThatDoesNotReadStillNamesItsKey)
{
    // The server answers a broken chunk with the key it came with.
    const struct
    {
        const char* name;
        QByteArray payload;
        QString key;
    } cases[] = {
        {"offset length zero", kMdqK1 + B("00abc"), "K1"},
        {"offset with a letter", kMdqK1 + B("021a"), "K1"},
        {"header ends after the key", kMdqK1, "K1"},
        {"key field full", B("<MDQ>ABCDEFGHIJKLMNOPx1"), "ABCDEFGHIJKLMNOP"},
        {"key field cut short", B("<MDQ>ABCDEFGHIJKLMNO"), ""},
        {"marker alone", B("<MDQ>"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CFileStreamFrames::SClientFrame frame = CFileStreamFrames::ParseClientFrame(c.payload);
        EXPECT_EQ(int(frame.kind), int(EClientFrame::Malformed));
        EXPECT_EQ(frame.fileKey, c.key);
    }
}

// DownloadPieceBytes picks the next piece so that none is 1 to 5 bytes, which ParseServerFrame
// would read as DownloadDone. Under 6 remaining gives 0. Up to the limit it takes all that is
// left. Otherwise it leaves at least 6: 61441 takes 61435 and 61445 takes 61439, each leaving 6. A
// limit of 11 gives 0 even with 100 left, while 12 gives 12.
TEST(FileStreamFrames, DownloadPiecesNeverReadAsTheEnd)
{
    struct Case
    {
        quint64 remaining;
        qsizetype limit;
        qsizetype expected;
    };
    const Case cases[] = {
        {0, 61440, 0},         {5, 61440, 0},         {6, 61440, 6},         {61440, 61440, 61440},
        {61445, 61440, 61439}, {61446, 61440, 61440}, {61441, 61440, 61435}, {1000000, 61440, 61440},
        {100, 11, 0},          {100, 12, 12},
    };
    for (const Case& c : cases) {
        // The trace names remaining and limit, since the cases carry no names.
        SCOPED_TRACE(testing::Message() << c.remaining << " of " << c.limit);
        EXPECT_EQ(CFileStreamFrames::DownloadPieceBytes(c.remaining, c.limit), c.expected);
    }
    // Every file of 6 bytes or more goes out in pieces of 6 to limit bytes, all of it.
    for (const qsizetype limit : {12, 13, 17}) {
        for (quint64 size = 6; size < 200; ++size) {
            quint64 left = size;
            while (left > 0) {
                const qsizetype piece = CFileStreamFrames::DownloadPieceBytes(left, limit);
                // A piece of 0 fails here and ends the test, so the while loop cannot spin
                // forever.
                ASSERT_GE(piece, 6) << size << " of " << limit;
                ASSERT_LE(piece, limit);
                // The piece is never more than left, so this subtraction cannot wrap.
                left -= quint64(piece);
            }
        }
    }
}

} // namespace
