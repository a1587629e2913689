// Directory parts read straight from the text must give exactly what the document
// object gives, and anything outside the plain shape must be left to the document.
#include "app/CMainData.h"
#include "protocol/CXmlWork.h"
#include "protocol/userlist/CUserListScanner.h"
#include "support/CReceiver.h"

#include <gtest/gtest.h>

using COM_TXT::CUserListScanner;
using COM_TXT::CXmlWork;

namespace {

// Every field of every node in list order, with its place in the tree and its counts.
QStringList Dump(const CDirectory& directory)
{
    QStringList out;
    // Writes one line per node: the list letter, then every field joined by '|', the parent's key
    // or "-" for none, the counts, and whether NAME and NICKNAME are null. Counted from 0,
    // sections 28 and 29 are totalCount and onlineCount.
    const auto dump = [&out](const char* list, const TreeCtrlItem& n) {
        out << QStringLiteral("%1|%2").arg(
            QLatin1String(list),
            QStringList{n.KEY, n.PKEY, QString::number(n.isUser), n.SHORTNAME, n.LONGNAME, n.NAME, n.GANANAME,
                        n.NICKNAME, n.DUTY_NAME, n.BASEGROUP, n.LONGPOSITION, n.POSITION, n.pcLoginType,
                        n.mobileLoginType, n.HEADER, n.LOCALPHONE, n.PHONE, n.MOBILEPHONE, n.EMAIL,
                        QString::number(n.SEX), QString::number(n.STATUS), QString::number(n.nodeType),
                        QString::number(n.folderFlag), QString::number(n.favoriteEntry), n.PHOTOTIME, n.SIP,
                        n.parent ? n.parent->KEY : QStringLiteral("-"), QString::number(n.totalCount),
                        QString::number(n.onlineCount), QString::number(n.shown),
                        QString::number(n.multiPlaced),
                        // Null and empty must agree too.
                        QString::number(n.NAME.isNull()), QString::number(n.NICKNAME.isNull())}
                .join(u'|'));
    };
    // Departments come first, then users, each in the directory's own order, so a difference in
    // order fails the comparison too.
    for (const auto& d : directory.Departments())
        dump("D", *d);
    for (const auto& u : directory.Users())
        dump("U", *u);
    return out;
}

// What one run leaves: the job code, operation, CUR and TOTAL of the last message, the
// DirectoryComplete result, and the dumped directory.
struct SOutcome
{
    int code = 0;
    int result = 0;
    QString cur;
    QString total;
    QString operation;
    QStringList directory;
};

// The messages parsed in order by one client, with or without reading parts from the text.
SOutcome Load(const QStringList& messages, bool scan)
{
    CMainData data;
    // Each run gets a fresh CMainData with the English language file from the data directory, so
    // both runs start alike.
    data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
    // Someone known from before: a message that is not taken must not lose him.
    auto before = std::make_unique<TreeCtrlItem>(QStringLiteral("Before"));
    before->KEY = QStringLiteral("OLD");
    // The seeded user OLD is what the cut-message test looks for afterwards.
    data.m_directory.AddUser(std::move(before));
    CReceiver receiver(data);
    // The scan flag is the only difference between the two runs a test compares.
    receiver.Work().SetScanUserLists(scan);
    SOutcome outcome;
    // Each message overwrites the outcome, so only the last one's code, operation and counts
    // remain. CUR and TOTAL are empty when the record is not a user list part.
    for (const QString& message : messages) {
        const COM_TXT::SParsedMessage parsed = receiver.Receive(message);
        outcome.code = int(parsed.job);
        outcome.operation = parsed.operation;
        const auto* part = parsed.As<COM_TXT::SUserListPart>();
        outcome.cur = part ? part->CUR : QString();
        outcome.total = part ? part->TOTAL : QString();
    }
    // Read once after all messages; a full download is expected to give 1.
    outcome.result = receiver.Router().DirectoryComplete();
    outcome.directory = Dump(data.m_directory);
    return outcome;
}

// Whether the scanner takes the message whole.
bool Scanned(const QString& message)
{
    CUserListScanner scanner;
    // A message the scanner turns down at Begin is not taken.
    if (!scanner.Begin(message))
        return false;
    QStringView tag;
    // Every row and attribute is read and thrown away; only whether the scanner gets through the
    // whole message matters.
    while (scanner.NextRow(tag)) {
        QStringView name;
        QStringView value;
        while (scanner.NextAttribute(name, value)) {
        }
    }
    return scanner.Finished();
}

// Two departments, D1 at the top and D2 inside it. Ann sits in D2 with every field set and an
// empty NICKNAME, and Bo is placed in both D1 and D2. A favourite row for Ann has PKEY -1,
// followed by a NOTE row.
const char* const kRows =
    "<DIR NAME=\"Sales\" KEY=\"D1\" PKEY=\"0\" HEADER=\"H\"/>"
    "<DIR NAME=\"Field\" KEY=\"D2\" PKEY=\"D1\"/>"
    "<ITEM NAME=\"Ann\" LONGNAME=\"Ann Lee\" NICKNAME=\"\" KEY=\"U1\" PKEY=\"D2\" GANANAME=\"g\" "
    "LOGINTYPE=\"1,4\" STATUS=\"3\" EMAIL=\"a@x\" LONGPOSITION=\"lp\" POSITION=\"p\" MOBILEPHONE=\"m\" "
    "PHONE=\"ph\" LOCALPHONE=\"l\" SEX=\"1\" DUTY_NAME=\"d\" BASEGROUP=\"b\" PHOTOTIME=\"77\" SIP=\"s\"/>"
    "<ITEM NAME=\"Bo\" KEY=\"U2\" PKEY=\"D1\" STATUS=\"8\" POSITION=\"p\"/>"
    "<ITEM NAME=\"Bo\" KEY=\"U2\" PKEY=\"D2\" STATUS=\"8\" POSITION=\"p\"/>"
    "<ITEMFAV NAME=\"Ann\" KEY=\"U1\" PKEY=\"-1\"/>"
    "<NOTE KEY=\"N\"/>";

// Wraps the list's start, its rows and a tail (closing USERLIST by default) in the XML, VER and
// USER envelope. The empty-list case passes a self-closing start and no tail.
QString Message(const QString& list, const QString& rows, const QString& tail = QStringLiteral("</USERLIST>"))
{
    return QStringLiteral("<XML><VER>20150915</VER><USER>") + list + rows + tail +
           QStringLiteral("</USER></XML>");
}

// A part as our own writer makes it, which is how the reference server sends them.
QString WrittenPart()
{
    // Built with CXmlWork's own writer, so the part carries that dialect's CR LF line ends and its
    // escapes for &, quotes, apostrophe and angle brackets.
    CXmlWork out;
    out.StartRequest(QStringLiteral("USER"), QStringLiteral("USERLIST"));
    out.SetAttrib(QStringLiteral("CUR"), QStringLiteral("0"));
    out.SetAttrib(QStringLiteral("TOTAL"), QStringLiteral("0"));
    out.IntoElem();
    out.AddElem(QStringLiteral("DIR"));
    out.SetAttrib(QStringLiteral("NAME"), QStringLiteral("R&D \"Lab\" <1>"));
    out.SetAttrib(QStringLiteral("KEY"), QStringLiteral("D1"));
    out.SetAttrib(QStringLiteral("PKEY"), QStringLiteral("0"));
    out.AddElem(QStringLiteral("ITEM"));
    out.SetAttrib(QStringLiteral("NAME"), QStringLiteral("O'Neil"));
    out.SetAttrib(QStringLiteral("KEY"), QStringLiteral("U1"));
    out.SetAttrib(QStringLiteral("PKEY"), QStringLiteral("D1"));
    out.SetAttrib(QStringLiteral("STATUS"), QStringLiteral("1"));
    return out.GetDoc();
}

TEST(UserListScanner, SameDirectoryAsTheDocumentForEveryShape)
{
    const QString list = QStringLiteral("<USERLIST CUR=\"0\" TOTAL=\"0\">");
    const QString rows = QString::fromUtf8(kRows);
    struct SCase
    {
        const char* name;
        QString message;
        bool scanned;
    };
    // Plain shapes are taken: whitespace in and between tags, single quotes, entities, characters
    // beyond the first plane, a repeated attribute and an empty list. Everything else is left to
    // the document: comments, a declaration, child elements, text, CDATA, anything after the list
    // or the document, a byte order mark, a broken surrogate pair, a missing space, a bare '<', a
    // cut message, a value-less attribute and another operation.
    const SCase cases[] = {
        {"the server's own shape", Message(list, rows), true},
        {"our writer's dialect, line ends and escapes included", WrittenPart(), true},
        {"whitespace between elements and in tags",
         QStringLiteral(
             "<XML>\r\n<VER>1</VER>\r\n<USER>\r\n<USERLIST  CUR = '0'\tTOTAL=\"0\" >\r\n"
             "<DIR NAME='S \"q\"' KEY=\"D1\" PKEY=\"0\" />\r\n"
             "<ITEM\r\nNAME=\"A\" KEY=\"U1\"\tPKEY=\"D1\"/>\r\n</USERLIST>\r\n</USER>\r\n</XML>\r\n"),
         true},
        {"no version, an empty one",
         QStringLiteral("<XML><VER/><USER><USERLIST CUR=\"0\" TOTAL=\"0\">") + rows +
             QStringLiteral("</USERLIST></USER></XML>"),
         true},
        {"entities: the five decoded once, others kept",
         Message(list, QStringLiteral(
                           "<DIR NAME=\"R&amp;D &lt;1&gt; &quot;x&quot; &apos;y&apos; &#65; &amp;lt; &x\" "
                           "KEY=\"D&amp;1\" PKEY=\"0\"/><ITEM NAME=\"&amp;\" KEY=\"U1\" PKEY=\"D&amp;1\"/>")),
         true},
        {"characters outside the first plane",
         Message(list, QString::fromUtf8("<DIR NAME=\"부서 \xF0\x9F\x98\x80\" KEY=\"D1\" PKEY=\"0\"/>"
                                         "<ITEM NAME=\"\xF0\x9F\x91\x8D Kim\" KEY=\"U1\" PKEY=\"D1\"/>")),
         true},
        {"a repeated attribute: the first counts",
         Message(list, QStringLiteral("<DIR NAME=\"a\" NAME=\"b\" KEY=\"D1\" PKEY=\"0\"/>"
                                      "<ITEM KEY=\"U1\" NAME=\"x\" PKEY=\"D1\" NAME=\"y\" STATUS=\"1\"/>")),
         true},
        {"an empty list", Message(QStringLiteral("<USERLIST CUR=\"0\" TOTAL=\"0\"/>"), {}, {}), true},
        {"a comment between rows", Message(list, rows + QStringLiteral("<!-- x -->")), false},
        {"a declaration first", QStringLiteral("<?xml version=\"1.0\"?>") + Message(list, rows), false},
        {"a row with a child",
         Message(list, rows + QStringLiteral("<ITEM KEY=\"U9\" PKEY=\"D1\"><X/></ITEM>")), false},
        {"text between rows", Message(list, rows + QStringLiteral("text")), false},
        {"CDATA", Message(list, rows + QStringLiteral("<![CDATA[x]]>")), false},
        {"something after the list", Message(list, rows, QStringLiteral("</USERLIST><MORE/>")), false},
        {"something after the document", Message(list, rows) + QStringLiteral("<XML/>"), false},
        {"a byte order mark in a value",
         Message(list, QString::fromUtf16(u"<DIR NAME=\"\uFEFFa\" KEY=\"D1\" PKEY=\"0\"/>")), false},
        {"a broken surrogate pair",
         Message(list, QString::fromUtf16(u"<DIR NAME=\"a\xD800\x62\" KEY=\"D1\" PKEY=\"0\"/>")), false},
        {"no space between attributes",
         Message(list, QStringLiteral("<DIR NAME=\"a\"KEY=\"D1\" PKEY=\"0\"/>")), false},
        {"a '<' in a value (not well-formed)",
         Message(list, QStringLiteral("<DIR NAME=\"a<b\" KEY=\"D1\" PKEY=\"0\"/>")), false},
        {"cut short", Message(list, rows).chopped(9), false},
        {"an attribute without a value", Message(list, QStringLiteral("<DIR NAME KEY=\"D1\"/>")), false},
        {"not a list",
         QStringLiteral("<XML><VER>1</VER><USER><STATUS USERKEY=\"U1\" STATE=\"1\"/></USER></XML>"), false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The scanner's own verdict is checked first; either way, both paths below must agree on
        // every field.
        EXPECT_EQ(Scanned(c.message), c.scanned);
        const SOutcome scanned = Load({c.message}, true);
        // The same message and the same seeded data are used; only the scan flag differs.
        const SOutcome document = Load({c.message}, false);
        EXPECT_EQ(scanned.code, document.code);
        EXPECT_EQ(scanned.result, document.result);
        EXPECT_EQ(scanned.cur, document.cur);
        EXPECT_EQ(scanned.total, document.total);
        EXPECT_EQ(scanned.operation, document.operation);
        EXPECT_EQ(scanned.directory, document.directory);
    }
}

TEST(UserListScanner, DecodedValuesAndTheTreeOfAWholeDownload)
{
    // Three parts, linked at the last: the same tree, counts and shared values as the
    // document gives, and the values as the server meant them.
    const QStringList parts = {
        Message(QStringLiteral("<USERLIST CUR=\"0\" TOTAL=\"2\">"), QString::fromUtf8(kRows)),
        Message(QStringLiteral("<USERLIST CUR=\"1\" TOTAL=\"2\">"),
                QStringLiteral(
                    "<ITEM NAME=\"Cy &amp; Di\" KEY=\"U3\" PKEY=\"D2\" STATUS=\"1\" POSITION=\"p\"/>")),
        Message(QStringLiteral("<USERLIST CUR=\"2\" TOTAL=\"2\">"), {}),
    };
    // The parts are CUR 0, 1 and 2 of TOTAL 2, and the last carries no rows.
    const SOutcome scanned = Load(parts, true);
    EXPECT_EQ(scanned.directory, Load(parts, false).directory);
    // The download is expected to report complete after the last part.
    EXPECT_EQ(scanned.result, 1);
    // Exactly one node has the name "Cy & Di", so &amp; is decoded once, neither kept nor decoded
    // twice.
    EXPECT_TRUE(scanned.directory.filter(QStringLiteral("|Cy & Di|")).size() == 1);
    // D1 holds Ann under D2, Bo (placed in D1 and D2, counted once, PC off) and Cy: 3 people, Ann and Cy
    // online.
    EXPECT_EQ(scanned.directory.filter(QStringLiteral("D|D1|0|")).value(0).section(u'|', 28, 29), "3|2");
}

TEST(UserListScanner, AMessageThatIsNotTakenLeavesTheDirectoryAsItWas)
{
    // A first part cut short half-way: neither way may empty the directory for it.
    const QString cut = Message(QStringLiteral("<USERLIST CUR=\"0\" TOTAL=\"0\">"), QString::fromUtf8(kRows));
    for (const bool scan : {true, false}) {
        SCOPED_TRACE(scan);
        // Half of the first part ends mid-message, so neither path may take it.
        const SOutcome outcome = Load({cut.left(cut.size() / 2)}, scan);
        // Only the seeded OLD user may remain.
        ASSERT_EQ(outcome.directory.size(), 1);
        EXPECT_TRUE(outcome.directory[0].startsWith(QStringLiteral("U|OLD|")));
    }
}

} // namespace
