// What the memo reading window works out without a window: send times (both forms,
// zones, and every kind of bad input), the title, the body the view is given, reply
// text and recipients, attachment names, and the request for an attachment.
#include "app/CMainData.h"
#include "app/CMemoReading.h"
#include "protocol/CXmlWork.h"

#include "support/CReceiver.h"
#include "support/QtPrinters.h"

#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

using namespace CMemoReading;

const QTimeZone kUtc = QTimeZone::utc();

TEST(MemoSendTime, BothFormsAndBadInput)
{
    // The "local" zone of a date-time without a zone mark is fixed here at UTC+1.
    const QTimeZone plusOne(3600);
    struct Row
    {
        const char* text;
        qint64 seconds;
    };
    const Row rows[] = {
        {"0", 0},
        {"1765000000", 1765000000},
        {" 1765000000 ", 1765000000},
        {"2026-12-01T09:30:00+09", 1796085000},    // 00:30 UTC
        {"2026-12-01T09:30:00-05", 1796135400},    // 14:30 UTC
        {"2026-12-01T09:30:00+09:00", 1796085000}, // hours and minutes
        {"2026-12-01T09:30:00+0530", 1796097600},  // 04:00 UTC
        {"2026-12-01T09:30:00Z", 1796117400},
        {"2026-12-01T09:30:00.250+09", 1796085000}, // fractions before the zone
        {"2026-12-01T09:30:00", 1796113800},        // local: 08:30 UTC at UTC+1
        {"253402300799", 253402300799},             // the last second of 9999
        // Empty, garbage, out of range: 0, never a crash or a wrapped number.
        {"", 0},
        {"abc", 0},
        {"12a", 0},
        {"-5", 0},
        {"1e9", 0},
        {"253402300800", 0},
        {"99999999999999999999", 0},
        {"184467440737095516160000", 0},
        {"T", 0},
        {"2026-12-01T09:30", 0},
        {"2026-13-01T09:30:00Z", 0},
        {"2026-02-30T09:30:00Z", 0},
        {"2026-12-01T25:30:00Z", 0},
        {"2026-12-01T09:30:00+9", 0},
        {"2026-12-01T09:30:00+25", 0},
        {"2026-12-01T09:30:00+09:0x", 0},
        {"2026-12-01T09:30:00 junk", 0},
        {"1969-12-31T23:59:59Z", 0},
        {"xxxx-12-01T09:30:00Z", 0},
        {"2026-12-01 09:30:00", 0}, // neither a number nor the "T" form
    };
    for (const Row& row : rows)
        EXPECT_EQ(SendTimeSeconds(QString::fromLatin1(row.text), plusOne), row.seconds) << row.text;
    EXPECT_EQ(SendTimeSeconds(QString(5000, u'9'), plusOne), 0);
    EXPECT_EQ(SendTimeSeconds(QStringLiteral("2026-12-01T09:30:00") + QString(5000, u'0'), plusOne), 0);
}

TEST(MemoSendTime, TitleShowsTheLocalTime)
{
    EXPECT_EQ(Title(QStringLiteral("Memo"), QStringLiteral("1765000000"), kUtc),
              "[Memo] 2025-12-06 05:46:40");
    // Sent at 09:30 in a +09 zone, read in a -05 zone: 19:30 the evening before.
    EXPECT_EQ(Title(QStringLiteral("Memo"), QStringLiteral("2026-12-01T09:30:00+09"), QTimeZone(-5 * 3600)),
              "[Memo] 2026-11-30 19:30:00");
    EXPECT_EQ(Title(QStringLiteral("Memo"), QString(), kUtc), "[Memo] 1970-01-01 00:00:00");
    EXPECT_EQ(Title(QStringLiteral("Memo"), QStringLiteral("garbage"), kUtc), "[Memo] 1970-01-01 00:00:00");
}

COM_TXT::SMemoRecord Parse(const QString& memoElement)
{
    CMainData data;
    COM_TXT::CXmlWork work(&data);
    const COM_TXT::SParsedMessage parsed = work.Parse(QStringLiteral("<XML><VER>20150915</VER><ALARM>") +
                                                      memoElement + QStringLiteral("</ALARM></XML>"));
    const auto* memo = parsed.As<COM_TXT::SMemoRecord>();
    return memo ? *memo : COM_TXT::SMemoRecord{};
}

// What the view shows of the body markup, as plain text (no-break spaces as spaces).
QString Shown(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText().replace(QChar(0x00a0), u' ');
}

TEST(MemoBody, PlainBodyShowsAsTextOnce)
{
    struct Row
    {
        const char* attribute; // as written in the message
        const char* shown;
    };
    const Row rows[] = {
        {"a &lt; b &amp; c", "a < b & c"},
        {"&lt;b&gt;bold&lt;/b&gt; &amp;amp;", "<b>bold</b> &amp;"},
        // A typed entity name stays text, and a space before ";" keeps the ";".
        {"x &amp;nbsp y ;z", "x &nbsp y ;z"},
        {"two  spaces", "two  spaces"},
        {"&quot;q&quot; &apos;a&apos;", "\"q\" 'a'"},
    };
    for (const Row& row : rows) {
        const COM_TXT::SMemoRecord memo =
            Parse(QStringLiteral("<MEMOREVDATA USERKEY=\"U1\" INDEX=\"1\" MEMO=\"%1\" "
                                 "TYPE=\"normal\"/>")
                      .arg(QString::fromUtf8(row.attribute)));
        EXPECT_EQ(Shown(BodyHtml(memo)), QString::fromUtf8(row.shown)) << row.attribute;
    }
    // The view may break a line between words, never inside one: the last space of a
    // run is a plain one.
    const struct
    {
        const char* attribute;
        const char* html;
    } spaces[] = {
        {"one two", "one two"},
        {"one  two", "one&nbsp; two"},
        {"one   two three", "one&nbsp;&nbsp; two three"},
        {"x ;y", "x ;y"},
    };
    for (const auto& row : spaces) {
        const COM_TXT::SMemoRecord memo =
            Parse(QStringLiteral("<MEMOREVDATA USERKEY=\"U1\" INDEX=\"1\" MEMO=\"%1\" TYPE=\"normal\"/>")
                      .arg(QString::fromUtf8(row.attribute)));
        EXPECT_EQ(BodyHtml(memo), QString::fromUtf8(row.html)) << row.attribute;
    }
    // Line breaks of a plain body stay line breaks.
    COM_TXT::SMemoRecord lines;
    lines.TYPE = QStringLiteral("normal");
    lines.MEMO = QStringLiteral("one\r\ntwo\nthree");
    EXPECT_EQ(Shown(BodyHtml(lines)), "one\ntwo\nthree");
}

TEST(MemoBody, MarkupBodyIsShownAsWritten)
{
    const COM_TXT::SMemoRecord memo =
        Parse(QStringLiteral("<MEMOREVDATA USERKEY=\"U1\" INDEX=\"1\" "
                             "MEMO=\"&lt;b&gt;bold&lt;/b&gt; &amp;amp;\" TYPE=\"html\"/>"));
    EXPECT_EQ(BodyHtml(memo), "<b>bold</b> &amp;");
    EXPECT_EQ(Shown(BodyHtml(memo)), "bold &");
}

TEST(MemoReply, PrefixesAreTheDashLines)
{
    EXPECT_EQ(ReplyHtml(QStringLiteral("<b>hi</b>"), false),
              "<p>&nbsp;</p><p>-----------------------------------------------------</p><b>hi</b>");
    EXPECT_EQ(ReplyHtml(QStringLiteral("<b>hi</b>"), true),
              "<p>&nbsp;</p><p>------------------------------------------------</p><b>hi</b>");
    EXPECT_EQ(QString(ReplyHtml({}, false)).count(u'-'), 53);
    EXPECT_EQ(QString(ReplyHtml({}, true)).count(u'-'), 48);
}

TEST(MemoReply, Recipients)
{
    CMainData data;
    CReceiver receiver(data);
    receiver.Receive(QStringLiteral("<XML><VER>20150915</VER><USER><USERLIST CUR=\"0\" TOTAL=\"0\">"
                                    "<DIR NAME=\"Sales\" KEY=\"D1\" PKEY=\"0\"/>"
                                    "<ITEM NAME=\"Ann\" KEY=\"U1\" PKEY=\"D1\" STATUS=\"1\"/>"
                                    "<ITEM NAME=\"Me\" KEY=\"U0\" PKEY=\"D1\" STATUS=\"1\"/>"
                                    "</USERLIST></USER></XML>"));
    COM_TXT::SMemoRecord memo;
    memo.USERKEY = QStringLiteral("U1");
    memo.ccKeys = {
        QStringLiteral("U0"), QStringLiteral("U5"), QStringLiteral("U1"), QStringLiteral("U5"), QString(),
        QStringLiteral("U6")};
    const QString own = QStringLiteral("U0");
    EXPECT_EQ(ReplyKeys(memo, data.m_directory, own, false), QStringList{"U1"});
    EXPECT_EQ(ReplyKeys(memo, data.m_directory, own, true), (QStringList{"U1", "U5", "U6"}));
    // A sender the directory does not know is not replied to; the copies still are.
    memo.USERKEY = QStringLiteral("U9");
    EXPECT_EQ(ReplyKeys(memo, data.m_directory, own, false), QStringList{});
    EXPECT_EQ(ReplyKeys(memo, data.m_directory, own, true), (QStringList{"U5", "U1", "U6"}));
}

TEST(MemoAttachment, NamesAreCleaned)
{
    struct Row
    {
        const char* name;
        const char* clean;
    };
    const Row rows[] = {
        {"report.txt", "report.txt"},
        {"../../etc/passwd", "passwd"},
        {"..\\..\\boot.ini", "boot.ini"},
        {"..", "file"},
        {".", "file"},
        {"", "file"},
        {"dir/", "file"},
        {".bashrc", "bashrc"},
        {"a\tb\x01.txt", "ab.txt"},
        {"plan 2027.pdf", "plan 2027.pdf"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(SafeAttachmentName(QString::fromUtf8(row.name)), QString::fromUtf8(row.clean)) << row.name;
    EXPECT_EQ(SafeAttachmentName(QString::fromLatin1("a\0b", 3)), "ab");
    EXPECT_EQ(AttachmentText({QStringLiteral("FK"), QStringLiteral("1024"), QStringLiteral("plan.pdf")}),
              "plan.pdf(1024)");
}

TEST(MemoAttachment, RequestAddressAndHeaders)
{
    struct Row
    {
        const char* base;
        const char* key;
        const char* url; // empty: refused
    };
    const Row rows[] = {
        {"http://127.0.0.1:8080", "FK1", "http://127.0.0.1:8080/ngw/whisper/api/files/FK1"},
        {"https://gw.example.test", "a/b%c", "https://gw.example.test/ngw/whisper/api/files/a%2Fb%25c"},
        {"http://gw.example.test/", "../x?y#z",
         "http://gw.example.test/ngw/whisper/api/files/..%2Fx%3Fy%23z"},
        {"http://gw.example.test", "", ""},
        {"", "FK1", ""},
        {"file:///tmp", "FK1", ""},
        {"javascript:alert(1)", "FK1", ""},
    };
    for (const Row& row : rows) {
        const QUrl url = DownloadUrl(QString::fromLatin1(row.base), QString::fromLatin1(row.key));
        EXPECT_EQ(url.toString(QUrl::FullyEncoded), QString::fromLatin1(row.url))
            << row.base << " " << row.key;
    }

    const auto headers = DownloadHeaders(QStringLiteral("a/b%c"), QStringLiteral("T0k"));
    ASSERT_TRUE(headers);
    ASSERT_EQ(headers->size(), 2);
    EXPECT_EQ(headers->at(0).first, "ORBELIN_FILEKEY");
    EXPECT_EQ(headers->at(0).second, "a/b%c");
    EXPECT_EQ(headers->at(1).first, "Authorization");
    EXPECT_EQ(headers->at(1).second, "Token api_key='T0k'");
    // A line break in the key or the token could add headers of its own: nothing is sent.
    EXPECT_FALSE(DownloadHeaders(QStringLiteral("FK\r\nX-Evil: 1"), QStringLiteral("T")));
    EXPECT_FALSE(DownloadHeaders(QStringLiteral("FK"), QStringLiteral("T\nX: 1")));
    EXPECT_FALSE(DownloadHeaders(QStringLiteral("FK"), QStringLiteral("T\r")));
}

} // namespace
