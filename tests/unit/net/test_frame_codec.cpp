// Frames written by hand from the wire format: a 4-byte little-endian length, or a
// five-digit decimal header (payload length + 1) and a flag digit. Encrypted payloads
// were made with the openssl command line:
//   { printf '%s' "$msg"; head -c $pad /dev/zero; } | openssl enc -aes-128-ecb -nopad -K <hex of "Blue ox
//   runs 908">
#include "net/CFrameCodec.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace COM_SOCKET;

namespace {

// "<XML><VER>1</VER>abc" (20 bytes): two blocks.
const QByteArray kHex20 = "9931842477536A3D25375AD843CE9350CB39DEA71300627F347B29B54737B0A5";
// "<XML>abcdefghij>" (16 bytes): one block, no padding block.
const QByteArray kHex16 = "8579419BA98B82E448D26F369930FDEF";
// "<JPG>0123456789A" (16 bytes).
const QByteArray kHexJpg16 = "8D0D316198F670079FB8E06C06B29CC5";

QByteArray Bytes(const char* data, qsizetype size)
{
    return QByteArray(data, size);
}

TEST(FrameEncode, ExactBytes)
{
    EXPECT_EQ(*CFrameCodec::EncodeText(QStringLiteral("<XML></XML>"), Framing::LengthPrefixed),
              Bytes("\x0B\x00\x00\x00<XML></XML>", 15));
    EXPECT_EQ(*CFrameCodec::EncodeText(QStringLiteral("<XML>é</XML>"), Framing::LengthPrefixed),
              Bytes("\x0D\x00\x00\x00<XML>\xC3\xA9</XML>", 17)); // the length counts UTF-8 bytes
    EXPECT_EQ(*CFrameCodec::EncodeText(QStringLiteral("<XML><VER>1</VER>abc"), Framing::DecimalHeader),
              "000651" + kHex20);
    EXPECT_EQ(*CFrameCodec::EncodeText(QStringLiteral("<XML>abcdefghij>"), Framing::DecimalHeader),
              "000331" + kHex16);
    EXPECT_EQ(*CFrameCodec::EncodeText(QString(), Framing::DecimalHeader), QByteArray("000011"));

    const QByteArray ten = Bytes("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10);
    const QByteArray decimalRaw = *CFrameCodec::EncodeRaw(ten, Framing::DecimalHeader);
    EXPECT_EQ(decimalRaw, "000110" + ten);
    EXPECT_EQ(decimalRaw.size(), 16);
    EXPECT_EQ(*CFrameCodec::EncodeRaw(ten, Framing::LengthPrefixed), Bytes("\x0A\x00\x00\x00", 4) + ten);
}

TEST(FrameEncode, RefusesFramesTooBigForTheirFraming)
{
    // 49,984 bytes of text seal to 99,968 hex digits and fit; 50,000 make 100,000 and do not.
    EXPECT_TRUE(
        CFrameCodec::EncodeText(QString(49984, QLatin1Char('a')), Framing::DecimalHeader).has_value());
    EXPECT_FALSE(
        CFrameCodec::EncodeText(QString(50000, QLatin1Char('a')), Framing::DecimalHeader).has_value());
    EXPECT_TRUE(CFrameCodec::EncodeRaw(QByteArray(99996, 'x'), Framing::LengthPrefixed).has_value());
    EXPECT_FALSE(CFrameCodec::EncodeRaw(QByteArray(99997, 'x'), Framing::LengthPrefixed).has_value());
    EXPECT_TRUE(CFrameCodec::EncodeRaw(QByteArray(99994, 'x'), Framing::DecimalHeader).has_value());
    EXPECT_FALSE(CFrameCodec::EncodeRaw(QByteArray(99995, 'x'), Framing::DecimalHeader).has_value());
}

// What the owner sees: one string per frame, "-" for a frame that queued nothing,
// "bin:<n>:<text>" for an entry with a binary block.
QStringList FeedAll(CFrameDecoder& decoder, const std::vector<QByteArray>& chunks, bool* ok = nullptr)
{
    QStringList seen;
    bool good = true;
    for (const QByteArray& chunk : chunks) {
        good = decoder.Feed(chunk, [&seen](std::optional<SData>&& entry) {
            if (!entry)
                seen << QStringLiteral("-");
            else if (!entry->binary.isEmpty())
                seen << QStringLiteral("bin:%1:%2").arg(entry->BinaryLength()).arg(entry->strText);
            else
                seen << entry->strText;
        });
        if (!good)
            break;
    }
    if (ok)
        *ok = good;
    return seen;
}

struct DecodeRow
{
    const char* name;
    Framing framing;
    PayloadMode mode;
    std::vector<QByteArray> chunks;
    QStringList expected;
    bool broken;
};

TEST(FrameDecode, Table)
{
    const DecodeRow rows[] = {
        {"two length-prefixed frames in one read",
         Framing::LengthPrefixed,
         PayloadMode::Message,
         {Bytes("\x05\x00\x00\x00<A/>x\x05\x00\x00\x00<B/>y", 18)},
         {"<A/>x", "<B/>y"},
         false},
        {"length prefix split 1 + 3 bytes",
         Framing::LengthPrefixed,
         PayloadMode::Message,
         {Bytes("\x06", 1), Bytes("\x00\x00\x00", 3), "<XML/>"},
         {"<XML/>"},
         false},
        {"body in many pieces gives one entry at the last byte",
         Framing::LengthPrefixed,
         PayloadMode::Message,
         {Bytes("\x0A\x00\x00\x00", 4), "<a", "bc", "de", "f", "gh>"},
         {"<abcdefgh>"},
         false},
        {"payload of 4 bytes queues nothing",
         Framing::LengthPrefixed,
         PayloadMode::Message,
         {Bytes("\x04\x00\x00\x00<XM", 7) + "L"},
         {"-"},
         false},
        {"empty payload queues nothing",
         Framing::LengthPrefixed,
         PayloadMode::Message,
         {Bytes("\x00\x00\x00\x00", 4)},
         {"-"},
         false},
        {"text is cut at a zero byte",
         Framing::LengthPrefixed,
         PayloadMode::Message,
         {Bytes("\x09\x00\x00\x00<XML>\x00zz", 13) + "z"},
         {"<XML>"},
         false},
        {"<JPG payload is an image even when it is text",
         Framing::LengthPrefixed,
         PayloadMode::Message,
         {Bytes("\x09\x00\x00\x00<JPG>text", 13)},
         {"bin:9:"},
         false},
        {"<GRA payload is a drawing",
         Framing::LengthPrefixed,
         PayloadMode::Message,
         {Bytes("\x06\x00\x00\x00<GRA\x01\x02", 10)},
         {"bin:6:"},
         false},
        {"malformed UTF-8 becomes replacement characters",
         Framing::LengthPrefixed,
         PayloadMode::Message,
         {Bytes("\x06\x00\x00\x00<A>\xC3(x", 10)},
         {QStringLiteral("<A>\uFFFD(x")},
         false},
        {"raw mode keeps every frame and reads its first ten bytes as text",
         Framing::LengthPrefixed,
         PayloadMode::Raw,
         {Bytes("\x0E\x00\x00\x00"
                "FILESTART....x",
                18)},
         {"bin:14:FILESTART."},
         false},
        {"two decimal frames in one read",
         Framing::DecimalHeader,
         PayloadMode::Message,
         {"000060<A/>x000060<B/>y"},
         {"<A/>x", "<B/>y"},
         false},
        {"decimal header split across reads",
         Framing::DecimalHeader,
         PayloadMode::Message,
         {"000", "07", "0<XML/>"},
         {"<XML/>"},
         false},
        {"encrypted 20-byte message, padding zeros cut",
         Framing::DecimalHeader,
         PayloadMode::Message,
         {"000651" + kHex20},
         {"<XML><VER>1</VER>abc"},
         false},
        {"encrypted 16-byte message",
         Framing::DecimalHeader,
         PayloadMode::Message,
         {"000331" + kHex16},
         {"<XML>abcdefghij>"},
         false},
        {"a shorter encrypted message after a longer one keeps nothing of it",
         Framing::DecimalHeader,
         PayloadMode::Message,
         {"000651" + kHex20 + "000331" + kHex16, "000331" + kHex16},
         {"<XML><VER>1</VER>abc", "<XML>abcdefghij>", "<XML>abcdefghij>"},
         false},
        {"flag 0 takes hex as plain text",
         Framing::DecimalHeader,
         PayloadMode::Message,
         {"000330" + kHex16},
         {QString::fromLatin1(kHex16)},
         false},
        {"encrypted payload that is not whole blocks is dropped",
         Framing::DecimalHeader,
         PayloadMode::Message,
         {"000171" + kHex16.left(16), "000331" + kHex16},
         {"-", "<XML>abcdefghij>"},
         false},
        {"encrypted payload with a non-hex digit is dropped",
         Framing::DecimalHeader,
         PayloadMode::Message,
         {"000331" + kHex16.toLower()},
         {"-"},
         false},
        {"decimal header that is not digits closes",
         Framing::DecimalHeader,
         PayloadMode::Message,
         {"0x0060<A/>x"},
         {},
         true},
        {"decimal header 0 closes", Framing::DecimalHeader, PayloadMode::Message, {"000000<A/>x"}, {}, true},
        {"length above the limit closes without waiting for the body",
         Framing::LengthPrefixed,
         PayloadMode::Message,
         {Bytes("\x01\x00\x00\x05", 4)},
         {},
         true},
        {"length 0xFFFFFFFF closes",
         Framing::LengthPrefixed,
         PayloadMode::Message,
         {Bytes("\x05\x00\x00\x00<A/>x\xFF\xFF\xFF\xFF", 13)},
         {"<A/>x"},
         true},
    };
    for (const DecodeRow& row : rows) {
        SCOPED_TRACE(row.name);
        CFrameDecoder decoder(row.framing, row.mode);
        bool ok = true;
        EXPECT_EQ(FeedAll(decoder, row.chunks, &ok), row.expected);
        EXPECT_EQ(!ok, row.broken);
        EXPECT_EQ(decoder.IsBroken(), row.broken);
    }
}

// The largest frame each framing takes: a length prefix up to the configured maximum,
// a decimal header up to 99,999 (a payload of 99,998 bytes; five digits hold no more, and
// the writer refuses anything longer). One past the maximum closes before the body comes.
TEST(FrameDecode, LengthLimitAtItsEdge)
{
    constexpr quint32 kDefaultMax = 64u * 1024 * 1024;
    enum class EOutcome
    {
        Delivered, // the whole body was sent and came out as one frame
        Waiting,   // only the start of the body was sent; the frame waits for the rest
        Closed,
    };
    struct LimitRow
    {
        const char* name;
        Framing framing;
        quint32 maxFrameBytes;
        QByteArray header;
        qsizetype body; // bytes sent behind the header
        EOutcome outcome;
    };
    using enum EOutcome;
    const LimitRow rows[] = {
        {"prefix one below a limit of 100", Framing::LengthPrefixed, 100, Bytes("\x63\x00\x00\x00", 4), 99,
         Delivered},
        {"prefix at a limit of 100", Framing::LengthPrefixed, 100, Bytes("\x64\x00\x00\x00", 4), 100,
         Delivered},
        {"prefix one above a limit of 100", Framing::LengthPrefixed, 100, Bytes("\x65\x00\x00\x00", 4), 101,
         Closed},
        {"prefix one below 64 MiB", Framing::LengthPrefixed, kDefaultMax, Bytes("\xFF\xFF\xFF\x03", 4), 5,
         Waiting},
        {"prefix at 64 MiB", Framing::LengthPrefixed, kDefaultMax, Bytes("\x00\x00\x00\x04", 4), 5, Waiting},
        {"prefix one above 64 MiB", Framing::LengthPrefixed, kDefaultMax, Bytes("\x01\x00\x00\x04", 4), 5,
         Closed},
        {"prefix 0xFFFFFFFF", Framing::LengthPrefixed, kDefaultMax, Bytes("\xFF\xFF\xFF\xFF", 4), 5, Closed},
        {"decimal header 99,997", Framing::DecimalHeader, kDefaultMax, "999970", 99996, Delivered},
        {"decimal header 99,998", Framing::DecimalHeader, kDefaultMax, "999980", 99997, Delivered},
        {"decimal header 99,999, the largest", Framing::DecimalHeader, kDefaultMax, "999990", 99998,
         Delivered},
        // The limit is the length prefix's: a decimal frame is bounded by its five digits.
        {"decimal header above a limit of 100", Framing::DecimalHeader, 100, "001020", 101, Delivered},
    };
    for (const LimitRow& row : rows) {
        SCOPED_TRACE(row.name);
        SCodecLimits limits;
        limits.maxFrameBytes = row.maxFrameBytes;
        CFrameDecoder decoder(row.framing, PayloadMode::Message, CFrameCodec::kDefaultFrameKey, limits);
        QStringList texts;
        const QByteArray body = "<XML>" + QByteArray(row.body - 5, 'x');
        const bool ok = decoder.Feed(row.header + body, [&texts](std::optional<SData>&& entry) {
            texts << (entry ? entry->strText : QStringLiteral("-"));
        });
        EXPECT_EQ(ok, row.outcome != Closed);
        EXPECT_EQ(decoder.IsBroken(), row.outcome == Closed);
        EXPECT_EQ(texts, row.outcome == Delivered ? QStringList{QString::fromLatin1(body)} : QStringList());
        EXPECT_EQ(decoder.Pending(), row.outcome == Waiting ? row.header.size() + row.body : 0);
    }
}

TEST(FrameDecode, EveryByteSplitGivesTheSameFrames)
{
    const QByteArray stream = Bytes("\x05\x00\x00\x00<A/>x\x04\x00\x00\x00"
                                    "abcd\x06\x00\x00\x00<B>yy\x00",
                                    27);
    const QByteArray decimal = "000060<A/>x000331" + kHex16 + "000050abcd";
    for (const auto& [framing, bytes, expected] :
         {std::tuple{Framing::LengthPrefixed, stream, QStringList{"<A/>x", "-", "<B>yy"}},
          std::tuple{Framing::DecimalHeader, decimal, QStringList{"<A/>x", "<XML>abcdefghij>", "-"}}}) {
        for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
            for (qsizetype cut2 = cut; cut2 <= bytes.size(); ++cut2) {
                CFrameDecoder decoder(framing, PayloadMode::Message);
                const QStringList seen =
                    FeedAll(decoder, {bytes.left(cut), bytes.mid(cut, cut2 - cut), bytes.mid(cut2)});
                ASSERT_EQ(seen, expected) << "cut at " << cut << " and " << cut2;
                EXPECT_EQ(decoder.Pending(), 0);
            }
        }
    }
}

// Text is read as QString::fromUtf8 reads it, up to the first zero byte; the decoder
// works on 32-byte steps, so every case is tried at every position around them.
// As UTF-16 code units in hex, which say more than gtest's printing of a QString.
std::string Units(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2).toHex(' ').toStdString();
}

std::string ReadAsQtDoes(const QByteArray& bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    return Units(QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero)));
}

std::string Decoded(const QByteArray& bytes)
{
    return Units(CFrameCodec::DecodeText(bytes));
}

const char* const kPieces[] = {
    "\xC3",             // lead without its continuation
    "\xE2\x82",         // three-byte lead with one of two
    "\x80",             // continuation on its own
    "\xBF\xBF",         // two of them
    "\xC0\xAF",         // overlong two-byte (C0, C1 never start a character)
    "\xC1\xBF",         //
    "\xE0\x80\xAF",     // overlong three-byte
    "\xE0\xA0\x80",     // U+0800, the first three-byte character
    "\xED\x9F\xBF",     // U+D7FF, the last before the surrogates
    "\xED\xA0\x80",     // a surrogate half
    "\xEF\xBF\xBF",     // U+FFFF
    "\xEF\xBB\xBF",     // byte order mark
    "\xF0\x9F\x98\x80", // four bytes: U+1F600
    "\xF4\x90\x80\x80", // beyond U+10FFFF
    "\xF8\x88\x80\x80", // never a lead
    "\xFF",             //
    "\xC2\x80",         // U+0080
    "\xDF\xBF",         // U+07FF
    "\xEC\x95\x88",     // a Hangul syllable
    "\0",               // the end of the text
};

QByteArray Background(qsizetype size)
{
    // Mixed one-, two- and three-byte characters.
    const QByteArray unit = QStringLiteral("ab c\u00e9d \uc548\ub155 xyz\u00fc ").toUtf8();
    QByteArray text;
    while (text.size() < size)
        text += unit;
    return text.left(size);
}

TEST(DecodeText, ReadsAsQtDoesWithAnythingAtAnyPosition)
{
    for (const char* piece : kPieces) {
        const QByteArray bytes(piece, qsizetype(std::max<size_t>(1, std::strlen(piece))));
        for (qsizetype at = 0; at <= 100; ++at) {
            for (const QByteArray& around : {QByteArray(130, 'a'), Background(130)}) {
                QByteArray text = around;
                text.insert(at, bytes);
                for (qsizetype size :
                     {at + bytes.size(), at + bytes.size() + 1, at + bytes.size() + 40, text.size()}) {
                    const QByteArray cut = text.left(size);
                    ASSERT_EQ(Decoded(cut), ReadAsQtDoes(cut))
                        << "piece " << QByteArray(bytes).toHex().constData() << " at " << at << " of "
                        << size;
                }
            }
        }
    }
}

TEST(DecodeText, ReadsAsQtDoesForEveryLength)
{
    const QByteArray mixed = Background(200);
    for (qsizetype size = 0; size <= mixed.size(); ++size) {
        const QByteArray cut = mixed.left(size); // may end inside a character
        ASSERT_EQ(Decoded(cut), ReadAsQtDoes(cut)) << size;
    }
    EXPECT_TRUE(CFrameCodec::DecodeText(QByteArray()).isEmpty());
    EXPECT_EQ(CFrameCodec::DecodeText("\xEF\xBB\xBF\xEF\xBB\xBFx"), QStringLiteral("\uFEFFx"));
}

TEST(DecodeText, ReadsAsQtDoesForRandomMixes)
{
    std::mt19937 random(20240301);
    for (int round = 0; round < 3000; ++round) {
        QByteArray text;
        const int pieces = int(random() % 60);
        for (int i = 0; i < pieces; ++i) {
            switch (random() % 4) {
            case 0:
                text += QByteArray(int(random() % 40), char('a' + random() % 26));
                break;
            case 1:
                text += Background(qsizetype(random() % 50));
                break;
            case 2:
                text += kPieces[random() % (sizeof kPieces / sizeof kPieces[0] - 1)]; // no zero
                break;
            default:
                text += char(random() % 256 | 0x80);
                break;
            }
        }
        ASSERT_EQ(Decoded(text), ReadAsQtDoes(text)) << text.toHex().constData();
    }
}

// The decoder makes each plain text in the buffer of the one before; an image entry
// still holding that buffer must keep its bytes when the next frame arrives.
TEST(FrameDecode, SealedImageKeepsItsBytesAfterTheNextFrame)
{
    CFrameDecoder decoder(Framing::DecimalHeader, PayloadMode::Message);
    std::vector<SData> entries;
    const auto keep = [&entries](std::optional<SData>&& entry) {
        ASSERT_TRUE(entry.has_value());
        entries.push_back(std::move(*entry));
    };
    ASSERT_TRUE(decoder.Feed("000331" + kHexJpg16, keep));
    ASSERT_TRUE(decoder.Feed("000651" + kHex20, keep));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].binary, QByteArray("<JPG>0123456789A"));
    EXPECT_EQ(entries[1].strText, QStringLiteral("<XML><VER>1</VER>abc"));
}

TEST(FrameDecode, BrokenStreamAcceptsNothingMore)
{
    CFrameDecoder decoder(Framing::DecimalHeader, PayloadMode::Message);
    EXPECT_FALSE(decoder.Feed("abcdef", [](std::optional<SData>&&) {}));
    int frames = 0;
    EXPECT_FALSE(decoder.Feed("000060<A/>x", [&frames](std::optional<SData>&&) { ++frames; }));
    EXPECT_EQ(frames, 0);
    EXPECT_FALSE(decoder.Error().isEmpty());
}

} // namespace

// Lending in raw mode: a frame lying whole in the bytes fed is handed on in place; one
// completed from an earlier feed, a sealed one and every frame of a decoder that does
// not lend get bytes of their own.
TEST(FrameDecode, LentRawFramesPointIntoTheBytesFedOnlyWhenWhole)
{
    // "<MDS>12345" (10 bytes) twice, the second cut after its first 3 payload bytes.
    const QByteArray wire = Bytes("\x0A\x00\x00\x00<MDS>12345\x0A\x00\x00\x00<MDS>67890", 28);
    for (const bool lend : {true, false}) {
        SCOPED_TRACE(lend ? "lending" : "not lending");
        CFrameDecoder decoder(Framing::LengthPrefixed, PayloadMode::Raw);
        decoder.SetLendRawFrames(lend);
        const QByteArray first = wire.left(21);
        QList<QByteArray> frames;
        QList<bool> inPlace;
        const auto take = [&](const QByteArray& fed) {
            return [&frames, &inPlace, &fed](std::optional<SData>&& entry) {
                ASSERT_TRUE(entry.has_value());
                frames << QByteArray(entry->binary.constData(), entry->binary.size());
                inPlace << (entry->binary.constData() >= fed.constData() &&
                            entry->binary.constData() < fed.constData() + fed.size());
            };
        };
        ASSERT_TRUE(decoder.Feed(first, take(first)));
        const QByteArray rest = wire.mid(21);
        ASSERT_TRUE(decoder.Feed(rest, take(rest)));
        EXPECT_EQ(frames, (QList<QByteArray>{"<MDS>12345", "<MDS>67890"}));
        EXPECT_EQ(inPlace, (QList<bool>{lend, false}));
    }
    // Message mode never lends.
    CFrameDecoder messages(Framing::LengthPrefixed, PayloadMode::Message);
    messages.SetLendRawFrames(true);
    const QByteArray xml = Bytes("\x0B\x00\x00\x00<XML></XML>", 15);
    bool fed = false;
    ASSERT_TRUE(messages.Feed(xml, [&](std::optional<SData>&& entry) {
        fed = true;
        EXPECT_EQ(entry->strText, QStringLiteral("<XML></XML>"));
    }));
    EXPECT_TRUE(fed);
}
