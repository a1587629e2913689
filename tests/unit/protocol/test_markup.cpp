/*
 * Checks CMarkup, the document object that both writes and reads the protocol's XML. Writing goes
 * through AddElem, IntoElem and SetAttrib and must match the peer's dialect byte for byte, CR LF
 * placement included. Reading loads text with SetDoc or SetDocUtf8 and walks it with FindElem,
 * IntoElem, OutOfElem and ResetMainPos. The tests pin the escaping on each side, the dropping of
 * characters XML forbids, failure into an empty document, deep nesting, and one object reused
 * across messages.
 */
#include "protocol/CMarkup.h"

#include <gtest/gtest.h>

using COM_TXT::CMarkup;

namespace {

TEST(Markup, WritesTheDialectByteForByte)
{
    CMarkup doc;
    doc.AddElem(QStringLiteral("XML"));
    doc.IntoElem();
    doc.AddElem(QStringLiteral("VER"), QStringLiteral("20150915"));
    doc.AddElem(QStringLiteral("USER"));
    doc.IntoElem();
    doc.AddElem(QStringLiteral("STATUS"));
    doc.SetAttrib(QStringLiteral("STATE"), QStringLiteral("1"));
    // Attribute values escape all five characters: double quote, apostrophe, less-than,
    // greater-than and ampersand.
    doc.SetAttrib(QStringLiteral("USERKEY"), QStringLiteral("a\"b'c<d>&e"));
    doc.SetAttrib(QStringLiteral("STATE"), QStringLiteral("3")); // replaced in place
    // CR LF follows a start tag whose element gets children and the VER element with text, but not
    // the empty STATUS element or any end tag.
    EXPECT_EQ(doc.GetDocUtf8(), QByteArray("<XML>\r\n<VER>20150915</VER>\r\n<USER>\r\n"
                                           "<STATUS STATE=\"3\" USERKEY=\"a&quot;b&apos;c&lt;d&gt;&amp;e\"/>"
                                           "</USER></XML>"));
}

TEST(Markup, TextEscapesOnlyAmpersandAndAngles)
{
    CMarkup doc;
    doc.AddElem(QStringLiteral("MSG"), QStringLiteral("say \"hi\" & 'bye' <b>"));
    // In text only &, < and > are escaped, while quotes and apostrophes stay as written; an
    // element with text gets a CR LF after it.
    EXPECT_EQ(doc.GetDocUtf8(), QByteArray("<MSG>say \"hi\" &amp; 'bye' &lt;b&gt;</MSG>\r\n"));
}

TEST(Markup, CharactersXmlForbidsAreLeftOutOfWhatWeWrite)
{
    // A stray control character or non-character in chat text must not make the
    // whole message unreadable for the peer; tab, CR and LF stay.
    CMarkup doc;
    // U+0001, U+001F, U+FFFE and U+FFFF drop out, while tab, CR, LF and é stay, é as its two UTF-8
    // bytes.
    doc.AddElem(QStringLiteral("MSG"), QString::fromUtf16(u"a\u0001b\tc\r\nd\u001F\uFFFEe\uFFFF\u00E9"));
    // Attributes are filtered the same way: U+0008 and U+000B go, leaving xyz.
    doc.SetAttrib(QStringLiteral("NICK"), QString::fromUtf16(u"x\u0008y\u000Bz"));
    EXPECT_EQ(doc.GetDocUtf8(), QByteArray("<MSG NICK=\"xyz\">ab\tc\r\nde\xC3\xA9</MSG>\r\n"));
}

struct ReadRow
{
    const char* xml;
    const char* attrib; // value of attribute A of <E>
    const char* text;   // text of <E>
};

TEST(Markup, ReadingRules)
{
    // The five predefined entities decode in attributes and text alike, numeric references and
    // &copy; stay literal, and CDATA text comes back with &, < and > escaped. A missing attribute
    // reads as empty, and single quotes and leading whitespace are accepted.
    const ReadRow rows[] = {
        {"<E A=\"&amp;&lt;&gt;&apos;&quot;\">&amp;&lt;&gt;&apos;&quot;</E>", "&<>'\"", "&<>'\""},
        {"<E A=\"&#65;&#x42;\">&#65;&copy;</E>", "&#65;&#x42;", "&#65;&copy;"},
        {"<E><![CDATA[a<b & c>d]]></E>", "", "a&lt;b &amp; c&gt;d"},
        {"<E B=\"x\"/>", "", ""},
        {"\r\n <E A='single'>\r\n</E>", "single", ""},
    };
    for (const ReadRow& row : rows) {
        SCOPED_TRACE(row.xml);
        CMarkup doc;
        ASSERT_TRUE(doc.SetDocUtf8(QByteArrayView(row.xml)));
        ASSERT_TRUE(doc.FindElem(QStringLiteral("E")));
        EXPECT_EQ(doc.GetAttrib(QStringLiteral("A")), QString::fromUtf8(row.attrib));
        EXPECT_EQ(doc.GetData(), QString::fromUtf8(row.text));
    }
}

TEST(Markup, MalformedInputLeavesAnEmptyDocument)
{
    // Empty text, plain words, a mismatched end tag, a bare ampersand with a trailing <, and a
    // fragment of bytes.
    const char* inputs[] = {"", "not xml", "<A><B></A>", "<A>&</A><", "\xEF\xBB"};
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        CMarkup doc;
        // Each failed load leaves nothing behind: IsEmpty holds and no element can be found.
        EXPECT_FALSE(doc.SetDocUtf8(QByteArrayView(input)));
        EXPECT_TRUE(doc.IsEmpty());
        EXPECT_FALSE(doc.FindElem());
    }
}

TEST(Markup, DeepNestingIsReadWithoutRecursion)
{
    QByteArray deep;
    // The input is 200000 levels of A, each with an entity in x and one escaped character at the
    // bottom. The whole load must succeed, and the outermost x must decode to &.
    for (int i = 0; i < 200000; ++i)
        deep += "<A x=\"&amp;\">";
    deep += "&lt;";
    for (int i = 0; i < 200000; ++i)
        deep += "</A>";
    CMarkup doc;
    EXPECT_TRUE(doc.SetDocUtf8(deep));
    EXPECT_TRUE(doc.FindElem(QStringLiteral("A")));
    EXPECT_EQ(doc.GetAttrib(QStringLiteral("x")), QStringLiteral("&"));
}

TEST(Markup, MessagesReadOneAfterAnotherEachReadAsGiven)
{
    // One document object reads message after message, longer and shorter, as the
    // protocol handler does; every value reads back as the text's own UTF-8 does,
    // broken surrogate pairs included.
    const char16_t lonePair[] = {u'a', 0xD83D, u' ', 0xDE00, u'b', 0xD83D, 0xDE00, 0};
    const char16_t highAtEnd[] = {u'e', u'n', u'd', 0xD83D, 0};
    // Long comes before short, so a read that kept the old buffer would show leftovers; the null
    // QString at the end gives V="".
    const QString values[] = {
        QStringLiteral("a long value that leaves plenty of buffer behind it for the next ones"),
        QStringLiteral("x"),
        QString::fromUtf16(u"\u00E9\u0800\uFFFF\uAC00 \U0001F600 end"),
        QString::fromUtf16(lonePair),
        QString::fromUtf16(highAtEnd),
        QString(),
    };
    CMarkup doc;
    for (const QString& value : values) {
        SCOPED_TRACE(value.toStdString());
        ASSERT_TRUE(doc.SetDoc(QStringLiteral("<E V=\"%1\"/>").arg(value)));
        ASSERT_TRUE(doc.FindElem(QStringLiteral("E")));
        // The expected value goes to UTF-8 and back, so broken surrogates compare as Qt's
        // conversion renders them.
        EXPECT_EQ(doc.GetAttrib(QStringLiteral("V")), QString::fromUtf8(value.toUtf8()));
        EXPECT_FALSE(doc.FindElem()); // nothing left over from a longer message before
        // A start tag that is never closed must fail and clear the document before the next round.
        EXPECT_FALSE(doc.SetDoc(QStringLiteral("<E V=\"%1\">").arg(value)));
        EXPECT_TRUE(doc.IsEmpty());
    }
}

TEST(Markup, WalksSiblingsAndLevels)
{
    CMarkup doc;
    ASSERT_TRUE(doc.SetDoc(QStringLiteral("<XML><VER>1</VER><X/><CHAT><MSG K=\"1\"/></CHAT></XML>")));
    ASSERT_TRUE(doc.FindElem(QStringLiteral("XML")));
    doc.IntoElem();
    // A named FindElem skips VER and X to reach CHAT; a nameless FindElem takes the next element,
    // so after MSG none is left at that level.
    EXPECT_TRUE(doc.FindElem(QStringLiteral("CHAT")));
    doc.IntoElem();
    EXPECT_TRUE(doc.FindElem());
    EXPECT_EQ(doc.GetTagName(), QStringLiteral("MSG"));
    EXPECT_EQ(doc.GetAttrib(QStringLiteral("K")), QStringLiteral("1"));
    EXPECT_FALSE(doc.FindElem());
    // OutOfElem makes the parent level current with CHAT found. ResetMainPos then restarts before
    // the first sibling, so the next FindElem gives VER.
    doc.OutOfElem();
    EXPECT_EQ(doc.GetTagName(), QStringLiteral("CHAT"));
    doc.ResetMainPos();
    EXPECT_TRUE(doc.FindElem());
    EXPECT_EQ(doc.GetTagName(), QStringLiteral("VER"));
}

} // namespace
