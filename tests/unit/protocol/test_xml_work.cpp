/*
 * Tests the incoming XML envelope parser and the logging and writing helpers around it. Parse
 * finds the first known category element, under the XML root or standing at the top, and calls the
 * handler registered for it. The handler walks into the category and returns a parsed message with
 * a job code and a record. Parse also stores the operation name and logs the text with secrets
 * masked. Nesting is bounded, so a handler that parses its own document again ends with the
 * no-category result.
 */
#include "net/MessageLog.h"
#include "protocol/CXmlWork.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

using COM_TXT::CXmlWork;
using COM_TXT::EJob;
using COM_TXT::SParsedMessage;

namespace {

// Builds a message that carries only a job code, with an empty operation and a default record, so
// a handler's answer shows only which code it chose.
SParsedMessage Answer(int code)
{
    return {EJob(code), {}, {}};
}

// Returns the parsed job as an int so the tables can compare it with plain numbers, such as -1 for
// text that yields no category.
int Code(CXmlWork& work, const QString& message)
{
    return int(work.Parse(message).job);
}

// Every category handler records what it saw and answers with a code of its own.
struct Router
{
    CXmlWork work;
    QStringList seen;

    // Registers five handlers with distinct codes, so the returned code alone tells which category
    // Parse picked.
    Router()
    {
        const std::pair<CXmlWork::ECategory, int> codes[] = {
            {CXmlWork::ECategory::User, 101},  {CXmlWork::ECategory::Chat, 201},
            {CXmlWork::ECategory::Alarm, 111}, {CXmlWork::ECategory::File, 301},
            {CXmlWork::ECategory::Guest, 401},
        };
        for (const auto& [category, code] : codes) {
            work.SetHandler(category, [this, code = code](CXmlWork& w) {
                // The handler starts on the category element and finds the operation inside.
                QString line = w.GetTagName();
                if (w.IntoElem() && w.FindElem())
                    line += QLatin1Char('/') + w.GetTagName() + QLatin1Char(':') +
                            w.Field(QStringLiteral("A")) + QLatin1Char(':') + w.Field(QStringLiteral("B")) +
                            QLatin1Char(':') + w.Text();
                // Each call appends one line, so the table can check that exactly one handler ran,
                // or none.
                seen << line;
                return Answer(code);
            });
        }
    }
};

struct EnvelopeCase
{
    const char* name;
    const char* message;
    int code;
    const char* seen; // what the handler read, empty when no handler ran
};

// The cases show several reading rules. Numeric character references are kept as written, and the
// five named entities are decoded in text and attributes. CDATA text reads back with its markup
// escaped, and a DOCTYPE entity is left as written. USERFOLDER and lower-case names are not
// categories, a foreign root is not searched, and only the first category is handled.
const EnvelopeCase kEnvelopeCases[] = {
    {"plain user message", "<XML><VER>20150915</VER><USER><LOGIN A=\"1\" B=\"2\"/></USER></XML>", 101,
     "USER/LOGIN:1:2:"},
    {"other version text", "<XML><VER>19990101</VER><CHAT><MSG A=\"x\"/></CHAT></XML>", 201, "CHAT/MSG:x::"},
    {"no version at all", "<XML><ALARM><LIVE/></ALARM></XML>", 111, "ALARM/LIVE:::"},
    {"unknown element before the category", "<XML><VER>20150915</VER><NEWS/><CHAT><MSG/></CHAT></XML>", 201,
     "CHAT/MSG:::"},
    {"only the first category counts", "<XML><VER>1</VER><USER><STATUS/></USER><CHAT><MSG/></CHAT></XML>",
     101, "USER/STATUS:::"},
    {"attributes in any order, extras ignored",
     "<XML><VER>1</VER><FILE><END Z=\"9\" B=\"b\" A=\"a\"/></FILE></XML>", 301, "FILE/END:a:b:"},
    {"numeric reference kept as it stands",
     "<XML><VER>1</VER><GUEST><G A=\"x&#65;y\" B=\"&amp;&lt;\"/></GUEST></XML>", 401, "GUEST/G:x&#65;y:&<:"},
    {"five entities in text", "<XML><VER>1</VER><CHAT><MSG>&quot;&apos;&amp;&lt;&gt;&#10;</MSG></CHAT></XML>",
     201, "CHAT/MSG:::\"'&<>&#10;"},
    {"less-than in CDATA reads escaped", "<XML><VER>1</VER><CHAT><MSG><![CDATA[a<b&c]]></MSG></CHAT></XML>",
     201, "CHAT/MSG:::a&lt;b&amp;c"},
    {"whitespace between elements",
     "<XML>\r\n <VER>1</VER>\r\n\t<USER>\r\n<LOGIN A=\"v\"/>\r\n</USER>\r\n</XML>", 101, "USER/LOGIN:v::"},
    {"USERFOLDER is not an incoming category", "<XML><VER>1</VER><USERFOLDER><ADD/></USERFOLDER></XML>", -1,
     ""},
    {"lower-case category is foreign", "<XML><VER>1</VER><user><LOGIN/></user></XML>", -1, ""},
    {"empty payload", "", -1, ""},
    {"not XML", "hello there", -1, ""},
    {"not well-formed", "<XML><VER>1</VER><USER><LOGIN></USER></XML>", -1, ""},
    {"foreign root with a category inside is not entered", "<DATA><USER><LOGIN/></USER></DATA>", -1, ""},
    {"category directly at the top", "<CHAT><MSG A=\"t\"/></CHAT>", 201, "CHAT/MSG:t::"},
    {"entity declarations are never expanded",
     "<!DOCTYPE XML [<!ENTITY e \"boom\">]><XML><VER>1</VER><USER><LOGIN A=\"&e;\"/></USER></XML>", 101,
     "USER/LOGIN:&e;::"},
};

TEST(XmlWorkParse, EnvelopeCases)
{
    for (const EnvelopeCase& c : kEnvelopeCases) {
        SCOPED_TRACE(c.name);
        Router router;
        EXPECT_EQ(Code(router.work, QString::fromUtf8(c.message)), c.code);
        // An empty expected string means no handler may have run at all.
        const QStringList expected = *c.seen ? QStringList{QString::fromUtf8(c.seen)} : QStringList{};
        EXPECT_EQ(router.seen, expected);
    }
}

TEST(XmlWorkParse, CategoryWithoutHandlerIsNeutral)
{
    CXmlWork work;
    // A known category with no registered handler gives None, not the no-category code, because
    // the category was still found.
    EXPECT_EQ(work.Parse(QStringLiteral("<XML><VER>1</VER><GUEST><X/></GUEST></XML>")).job, EJob::None);
}

TEST(XmlWorkParse, EveryMessageHasARecordOfItsOwn)
{
    CXmlWork work;
    work.SetHandler(CXmlWork::ECategory::Chat, [](CXmlWork&) {
        return SParsedMessage{
            EJob::RoomOne,
            {},
            COM_TXT::SRoomCreated{QStringLiteral("room"), QStringLiteral("N"), QStringLiteral("1")}};
    });
    // Parse fills in the operation from the first element inside the category, even though the
    // handler left that field empty. The record is the one the handler returned.
    const SParsedMessage first = work.Parse(QStringLiteral("<XML><CHAT><MSG/></CHAT></XML>"));
    ASSERT_EQ(first.job, EJob::RoomOne);
    EXPECT_EQ(first.operation, QStringLiteral("MSG"));
    ASSERT_NE(first.As<COM_TXT::SRoomCreated>(), nullptr);
    EXPECT_EQ(first.As<COM_TXT::SRoomCreated>()->ROOMKEY, QStringLiteral("room"));

    // A later Parse does not carry the earlier record over: a handler answer with an empty record
    // leaves the monostate.
    const SParsedMessage second = work.Parse(QStringLiteral("<XML><USER><X/></USER></XML>"));
    EXPECT_EQ(second.job, EJob::None);
    EXPECT_EQ(second.operation, QStringLiteral("X"));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(second.record));
}

TEST(XmlWorkParse, MessageCarryingItselfStopsAtTheNestingBound)
{
    // A handler that parses the text it carries, as pushed data does; a message that
    // carries itself must end, not exhaust the stack.
    int calls = 0;
    CXmlWork work;
    // Three parsers read the same document in turn. The outer handler counts 1, the inner handler
    // 2 and the deepest handler 3, which answers 120. That is not the no-category result, so the
    // inner handler answers 2 and the outer one passes it up.
    work.SetHandler(CXmlWork::ECategory::User, [&calls](CXmlWork& w) {
        ++calls;
        CXmlWork inner;
        inner.SetHandler(CXmlWork::ECategory::User, [&calls](CXmlWork& again) {
            ++calls;
            CXmlWork deeper;
            deeper.SetHandler(CXmlWork::ECategory::User,
                              [&calls](CXmlWork&) { return Answer(++calls > 100 ? -5 : 120); });
            return Answer(deeper.Parse(again.GetDoc()).job == EJob::NoCategory ? 1 : 2);
        });
        return inner.Parse(w.GetDoc());
    });
    const QString self = QStringLiteral("<XML><USER><MNEWDATA/></USER></XML>");
    EXPECT_EQ(Code(work, self), 2);
    EXPECT_EQ(calls, 3);

    // Past the bound the parse refuses at once.
    std::function<SParsedMessage(CXmlWork&)> recurse;
    int depth = 0;
    // Each level makes a new parser with this same handler, and depth counts the handler runs.
    // Once nesting reaches kMaxNesting, the next Parse refuses without calling the handler. Its
    // no-category result then travels back up to the top.
    recurse = [&](CXmlWork& w) {
        ++depth;
        CXmlWork next;
        next.SetHandler(CXmlWork::ECategory::User, recurse);
        return next.Parse(w.GetDoc());
    };
    CXmlWork top;
    top.SetHandler(CXmlWork::ECategory::User, recurse);
    EXPECT_EQ(top.Parse(self).job, EJob::NoCategory);
    EXPECT_EQ(depth, CXmlWork::kMaxNesting);
}

TEST(XmlWorkParse, LogsTheMessageWithSecretsMasked)
{
    LogCapture log;
    CXmlWork work;
    // A single Parse writes exactly one log line, prefixed "[MESS]", with the KEY of WEBAUTOLOGIN
    // masked while KIND stays readable.
    work.Parse(QStringLiteral("<XML><USER><WEBAUTOLOGIN KIND=\"2\" KEY=\"k-secret\"/></USER></XML>"));
    ASSERT_EQ(log.Lines().size(), 1);
    EXPECT_EQ(log.Lines().first(),
              QStringLiteral("[MESS]<XML><USER><WEBAUTOLOGIN KIND=\"2\" KEY=\"****\"/></USER></XML>"));
}

TEST(XmlWorkMask, SecretAttributes)
{
    // Masked values are PASS, AUTOLOGINKEY, MYSIPPASS, VALUE inside PASSWORD, CARD inside
    // CARDRESULT and KEY inside WEBAUTOLOGIN, in either quote style. An empty value stays empty,
    // and a value with no closing quote is masked to the end of the line.
    const std::pair<const char*, const char*> cases[] = {
        {"<LOGIN ID=\"kim\" PASS=\"pw\" AUTOLOGINKEY='ak'/>",
         "<LOGIN ID=\"kim\" PASS=\"****\" AUTOLOGINKEY='****'/>"},
        {"<PASSWORD VALUE=\"pw\"/><STATUS VALUE=\"3\"/>", "<PASSWORD VALUE=\"****\"/><STATUS VALUE=\"3\"/>"},
        {"<CARDRESULT CARD=\"1234\" NO=\"5\"/>", "<CARDRESULT CARD=\"****\" NO=\"5\"/>"},
        {"<SIPINFO MYSIPPASS=\"x\" MYSIP=\"100\"/>", "<SIPINFO MYSIPPASS=\"****\" MYSIP=\"100\"/>"},
        {"<WEBAUTOLOGIN KEY=\"w\"/><ITEM KEY=\"user1\"/>",
         "<WEBAUTOLOGIN KEY=\"****\"/><ITEM KEY=\"user1\"/>"},
        // Names are matched whole: these are not secrets.
        {"<ITEM PASSWORD=\"a\" XPASS=\"b\" PASSX=\"c\" USERKEY=\"d\"/>",
         "<ITEM PASSWORD=\"a\" XPASS=\"b\" PASSX=\"c\" USERKEY=\"d\"/>"},
        // Text content is left alone.
        {"<MSG>PASS=\"visible\"</MSG>", "<MSG>PASS=\"visible\"</MSG>"},
        // A value cut off at the end of a log line is still hidden.
        {"<LOGIN ID=\"kim\" PASS=\"partial", "<LOGIN ID=\"kim\" PASS=\"****"},
        {"<LOGIN PASS=\"\"/>", "<LOGIN PASS=\"\"/>"},
        {"a < b and <", "a < b and <"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(COM_SOCKET::MaskSecrets(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(XmlWorkLog, AHugeMessageIsLoggedByItsStartAndLength)
{
    // A message as long as the limit is logged whole; a longer one (a directory part
    // of megabytes) by its first characters, with a secret cut at the end still hidden.
    const QString whole =
        QStringLiteral("<A>") + QString(COM_SOCKET::kMessageLoggedWhole - 7, u'x') + QStringLiteral("</A>");
    ASSERT_EQ(whole.size(), COM_SOCKET::kMessageLoggedWhole);
    EXPECT_EQ(COM_SOCKET::MessageLogLine(whole), whole);

    const QString head =
        QString(COM_SOCKET::kMessageLoggedWhole - 20, u' ') + QStringLiteral("<LOGIN PASS=\"");
    const QString huge = head + QStringLiteral("secret-secret-secret\"/>") + QString(3000000, u'y');
    const QString line = COM_SOCKET::MessageLogLine(huge);
    EXPECT_LT(line.size(), COM_SOCKET::kMessageLoggedWhole + 64);
    EXPECT_FALSE(line.contains(QStringLiteral("secr")));
    EXPECT_TRUE(line.contains(QStringLiteral("PASS=\"****")));
    EXPECT_TRUE(line.endsWith(QStringLiteral(" ... (%1 characters in all)").arg(huge.size())));
}

TEST(XmlWorkWrite, RequestEnvelopeExactText)
{
    CXmlWork work;
    // StartRequest writes the XML root, the VER line, the category and the operation element.
    // SetAttrib appends attributes in call order and escapes all five special characters in a
    // value.
    work.StartRequest(QStringLiteral("USER"), QStringLiteral("STATUS"));
    work.SetAttrib(QStringLiteral("STATE"), QStringLiteral("1"));
    work.SetAttrib(QStringLiteral("USERKEY"), QStringLiteral("a\"b'<&>"));
    EXPECT_EQ(work.GetDocUtf8(), QByteArray("<XML>\r\n<VER>20150915</VER>\r\n<USER>\r\n"
                                            "<STATUS STATE=\"1\" USERKEY=\"a&quot;b&apos;&lt;&amp;&gt;\"/>"
                                            "</USER></XML>"));

    // A new StartRequest replaces the earlier document. SetData escapes &, < and > in the text but
    // leaves quotes alone. An element with text is followed by a line break before the category
    // closes, which a self-closing element is not.
    work.StartRequest(QStringLiteral("CHAT"), QStringLiteral("MSG"));
    work.SetAttrib(QStringLiteral("ROOMKEY"), QStringLiteral("R1"));
    work.SetData(QStringLiteral("say \"hi\" & <bye>"));
    EXPECT_EQ(work.GetDocUtf8(), QByteArray("<XML>\r\n<VER>20150915</VER>\r\n<CHAT>\r\n"
                                            "<MSG ROOMKEY=\"R1\">say \"hi\" &amp; &lt;bye&gt;</MSG>\r\n"
                                            "</CHAT></XML>"));
}

} // namespace
