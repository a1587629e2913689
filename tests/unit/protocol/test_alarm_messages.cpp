// Incoming ALARM messages: the job code of each operation, the record it carries and
// what applying it does to the session data and the directory.
#include "app/CMainData.h"
#include "protocol/CXmlWork.h"

#include "support/CReceiver.h"
#include "support/RecordFields.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Wraps an inner fragment in the envelope every incoming ALARM uses here, with a fixed VER, so
// rows only list the operation element.
QString Alarm(const char* inner)
{
    return QStringLiteral("<XML><VER>20150915</VER><ALARM>") + QString::fromUtf8(inner) +
           QStringLiteral("</ALARM></XML>");
}

// Department D1 with U1 and U2, both online, loaded as one directory part.
void Company(CMainData& data)
{
    // Loads through CReceiver like any message, so the tree the rows check is built by the code
    // under test.
    CReceiver receiver(data);
    receiver.Receive(QStringLiteral("<XML><VER>20150915</VER><USER><USERLIST CUR=\"0\" TOTAL=\"0\">"
                                    "<DIR NAME=\"Sales\" KEY=\"D1\" PKEY=\"0\"/>"
                                    "<ITEM NAME=\"Ann\" KEY=\"U1\" PKEY=\"D1\" STATUS=\"1\"/>"
                                    "<ITEM NAME=\"Bo\" KEY=\"U2\" PKEY=\"D1\" STATUS=\"1\"/>"
                                    "</USERLIST></USER></XML>"));
}

// Gives -1 for a missing user, so a user that is absent cannot pass for state 0.
int Mark(const CMainData& data, const char* key)
{
    const TreeCtrlItem* user = data.m_directory.FindUser(QString::fromLatin1(key));
    return user ? user->timecardState : -1;
}

// Renders notices as KIND:title joined by commas, e.g. "1:Budget 2027,0:Board & news"; an untitled
// KIND 0 notice is "0:".
QString Titles(const QList<COM_TXT::SDocNotice>& notices)
{
    QStringList out;
    for (const COM_TXT::SDocNotice& notice : notices)
        out << QStringLiteral("%1:%2").arg(notice.KIND).arg(notice.title);
    return out.join(u',');
}

TEST(AlarmMessages, EveryOperationGivesItsCodeAndRecord)
{
    using Setup = std::function<void(CMainData&)>;
    using Check = std::function<void(const CMainData&)>;
    // No-op setup and check, for rows that start from empty data and look only at code and fields.
    const Setup none = [](CMainData&) {};
    const Check nothing = [](const CMainData&) {};
    // setup runs on fresh data before the message, message is the content of ALARM, code the
    // expected job, fields the expected RecordFields strings and check a look at the data
    // afterwards.
    struct Row
    {
        const char* name;
        Setup setup;
        const char* message;
        int code;
        QStringList fields;
        Check check;
    };
    // Each row is one message. Worked example from the plain memo: the XML decodes the attribute
    // to a & b "c" 'd' <e>  f; escaping the ampersand before the others keeps their own ampersands
    // from being escaped again, and each of the two spaces before f becomes its own &nbsp. An
    // empty COUNT, as in the keep-alive, is recorded as count=10000.
    const Row rows[] = {
        {"keep-alive answer", none, "<LIVE STATUS=\"\" COUNT=\"\"/>", 1, {"count=10000"}, nothing},
        // The body of a plain memo becomes markup: the ampersand first, then quotes and
        // brackets, then every space "&nbsp" with no semicolon.
        {"plain memo is escaped",
         none,
         "<MEMOREVDATA USERKEY=\"U7\" SENDTIME=\"2026-12-01 09:30:00\" INDEX=\"881\" "
         "MEMO=\"a &amp; b &quot;c&quot; &apos;d&apos; &lt;e&gt;  f\" CHECK=\"1\" TODO=\"0\" "
         "TYPE=\"normal\"/>",
         141,
         {"USERKEY=U7", "SENDTIME=2026-12-01 09:30:00", "INDEX=881",
          "MEMO=a&nbsp&amp;&nbspb&nbsp&quot;c&quot;&nbsp&apos;d&apos;&nbsp&lt;e&gt;&nbsp&nbspf",
          "TYPE=normal", "CHECK=1"},
         nothing},
        {"markup memo is kept as written",
         none,
         "<NEWMEMORES USERKEY=\"U7\" SENDTIME=\"t\" INDEX=\"9\" MEMO=\"&lt;b&gt;x &amp;nbsp;y&lt;/b&gt;\" "
         "CHECK=\"x\" TODO=\"1\" TYPE=\"html\"/>",
         141,
         {"USERKEY=U7", "SENDTIME=t", "INDEX=9", "MEMO=<b>x &nbsp;y</b>", "TYPE=html", "TODO=1", "new=1"},
         nothing},
        {"only the type \"normal\" is plain",
         none,
         "<MEMOREVDATA USERKEY=\"U7\" INDEX=\"1\" MEMO=\"a b\" TYPE=\"Normal\"/>",
         141,
         {"USERKEY=U7", "INDEX=1", "MEMO=a b", "TYPE=Normal"},
         nothing},
        {"attachments and copies in item order",
         none,
         "<MEMOREVDATA USERKEY=\"U7\" INDEX=\"2\" MEMO=\"\" TYPE=\"normal\">"
         "<FILE FILEKEY=\"FK1\" SIZE=\"1024\">plan.pdf</FILE><CC USERKEY=\"U3\"/>"
         "<FILE FILEKEY=\"FK2\" SIZE=\"77\">a b.png</FILE></MEMOREVDATA>",
         141,
         {"USERKEY=U7", "INDEX=2", "TYPE=normal", "FILE=FK1/1024/plan.pdf", "FILE=FK2/77/a b.png", "CC=U3"},
         nothing},
        // Every DOC sibling, also past another element; titled and untitled ones wait
        // apart.
        {"document notices",
         none,
         "<DOC KIND=\"1\" NEW=\"1\" SENDER=\"Ann\" URL=\"/doc?id=5\">Budget 2027</DOC>"
         "<DOC KIND=\"0\" NEW=\"0\" SENDER=\"Bo\" URL=\"/mail?id=6\"/>"
         "<OTHER/><DOC KIND=\"x\" NEW=\"1\" SENDER=\"\" URL=\"\">Board &amp; news</DOC>",
         140,
         {"DOC 1|1|Ann|/doc?id=5|Budget 2027", "DOC 0|0|Bo|/mail?id=6|", "DOC 0|1|||Board & news"},
         [](const CMainData& d) {
             // Titled notices keep arrival order across the OTHER element; the KIND "x" one is
             // stored with KIND 0, as its record shows.
             EXPECT_EQ(Titles(d.m_session.titledNotices), "1:Budget 2027,0:Board & news");
             // The one DOC with no text waits here, and only here.
             EXPECT_EQ(Titles(d.m_session.untitledNotices), "0:");
         }},
        // Call signalling: each operation fills the slots it carries, and no others.
        {"call answer key",
         none,
         "<SIPRES FROM_USERKEY=\"U1\" TO_USERKEY=\"U2\" SIPKEY=\"S9\" VIDEO=\"1\" RESULT=\"1\"/>",
         146,
         {"op=SIPRES", "FROM_USERKEY=U1", "TO_USERKEY=U2", "SIPKEY=S9"},
         nothing},
        {"incoming call",
         none,
         "<SIP FROM_USERKEY=\"U1\" TO_USERKEY=\"U2\" SIPKEY=\"S9\" VIDEO=\"1\" RESULT=\"1\"/>",
         145,
         {"op=SIP", "FROM_USERKEY=U1", "TO_USERKEY=U2", "SIPKEY=S9", "VIDEO=1"},
         nothing},
        {"call result",
         none,
         "<SIPRESULT FROM_USERKEY=\"U1\" TO_USERKEY=\"U2\" SIPKEY=\"S9\" VIDEO=\"1\" RESULT=\"1\"/>",
         147,
         {"op=SIPRESULT", "FROM_USERKEY=U1", "TO_USERKEY=U2", "SIPKEY=S9", "RESULT=1"},
         nothing},
        {"call hung up",
         none,
         "<SIPHANGUP FROM_USERKEY=\"U1\" TO_USERKEY=\"U2\" SIPKEY=\"S9\" RESULT=\" 12\"/>",
         148,
         {"op=SIPHANGUP", "FROM_USERKEY=U1", "TO_USERKEY=U2", "SIPKEY=S9", "RESULT=12"},
         nothing},
        {"call closed, result not a number",
         none,
         "<SIPCLOSE FROM_USERKEY=\"U1\" TO_USERKEY=\"U2\" SIPKEY=\"S9\" RESULT=\"abc\"/>",
         149,
         {"op=SIPCLOSE", "FROM_USERKEY=U1", "TO_USERKEY=U2", "SIPKEY=S9"},
         nothing},
        {"run the resource program", none, "<RUNRESOURCE/>", 224, {}, nothing},
        {"favorite confirmation is nothing to do",
         none,
         "<FAVORITE TARGET=\"U\" KEY=\"U1\" MODE=\"ADD\"/>",
         1,
         {},
         nothing},
        {"unknown operation", none, "<WHATEVER A=\"1\"/>", 1, {}, nothing},
        {"empty category", none, "", 1, {}, nothing},
        // Organization changes apply in document order.
        {"user removed, then a department added",
         Company,
         "<COMPANYUSER MODE=\"DEL\" KEY=\"U2\"/>"
         "<COMPANYGROUP MODE=\"ADD\" NAME=\"New\" KEY=\"D5\" PKEY=\"D1\" HEADER=\"U1\"/>"
         "<COMPANYUSER MODE=\"ADD\" KEY=\"U2\" PKEY=\"D5\" NAME=\"Bo\" STATUS=\"1\"/>",
         1,
         {"user DEL U2", "group ADD D5", "user ADD U2"},
         [](const CMainData& d) {
             // The group ADD makes D5 under D1 from its PKEY.
             const TreeCtrlItem* d5 = d.m_directory.FindDepartment(QStringLiteral("D5"));
             ASSERT_NE(d5, nullptr);
             // The parent link is set, not only the PKEY string.
             ASSERT_NE(d5->parent, nullptr);
             EXPECT_EQ(d5->parent->KEY, "D1");
             // Deleted from D1 first, so the one placement left is the new one in D5.
             ASSERT_EQ(d5->children.size(), 1);
             // U2's ADD came after D5's, so D5 already existed to take it.
             EXPECT_EQ(d5->children[0]->KEY, "U2");
             const TreeCtrlItem* d1 = d.m_directory.FindDepartment(QStringLiteral("D1"));
             ASSERT_NE(d1, nullptr);
             EXPECT_EQ(d1->children.size(), 2); // U1 and D5
         }},
        {"changes to an unknown person are ignored",
         Company,
         "<COMPANYUSER MODE=\"MOD\" KEY=\"U9\" PKEY=\"D1\" NAME=\"Ghost\"/>"
         "<COMPANYGROUP MODE=\"MOD\" KEY=\"D1\" NAME=\"Sales East\" PKEY=\"D7\" HEADER=\"U2\"/>",
         1,
         {"user MOD U9", "group MOD D1"},
         [](const CMainData& d) {
             // A MOD for an unknown key creates nobody.
             EXPECT_EQ(d.m_directory.FindUser(QStringLiteral("U9")), nullptr);
             const TreeCtrlItem* d1 = d.m_directory.FindDepartment(QStringLiteral("D1"));
             ASSERT_NE(d1, nullptr);
             EXPECT_EQ(d1->children.size(), 2);
             // The name does change even though PKEY is ignored.
             EXPECT_EQ(d1->NAME, "Sales East");
             EXPECT_EQ(d1->PKEY, "0"); // a department does not move with MOD
             // D1 stays at the top level.
             EXPECT_EQ(d1->parent, nullptr);
         }},
        // Time cards: fewer entries than COUNT, an empty COUNT, both flags set.
        {"time card shorter than its count",
         Company,
         "<TIMECARD COUNT=\"5\" STATUS=\"U1:1:1:0:|U2:1:0:0:|\"/>",
         143,
         {"STATUS=U1:1:1:0:|U2:1:0:0:|", "count=5"},
         [](const CMainData& d) {
             // Entries are key:flag:flag:...|; only two of the five counted entries exist, and
             // both are applied.
             EXPECT_EQ(Mark(d, "U1"), 1); // flag B wins over flag A
             // The first flag alone gives 2.
             EXPECT_EQ(Mark(d, "U2"), 2);
         }},
        {"time card with an empty count and a cut entry",
         Company,
         "<TIMECARD COUNT=\"\" STATUS=\"U2:0:1:0:|U1:1\"/>",
         143,
         {"STATUS=U2:0:1:0:|U1:1", "count=10000"},
         [](const CMainData& d) {
             // The second flag alone gives 1, the same as U1 with both set above.
             EXPECT_EQ(Mark(d, "U2"), 1);
             EXPECT_EQ(Mark(d, "U1"), 0); // no closing "|": not an entry
         }},
    };
    // Each row gets new CMainData, so directory and notices from one row never reach the next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CMainData data;
        // Setup uses its own receiver, so the row's message is the only one this receiver sees.
        row.setup(data);
        CReceiver receiver(data);
        const COM_TXT::SParsedMessage parsed = receiver.Receive(Alarm(row.message));
        // The job code is compared as an int against the table.
        EXPECT_EQ(int(parsed.job), row.code);
        EXPECT_EQ(RecordFields(parsed), row.fields);
        // Checks run after Receive returns, on the data it changed.
        row.check(data);
    }
}

// Each of 203 messages carries one titled and one untitled notice; each list holds 200, so the
// three oldest, t0 to t2 and KIND 0 to 2, are dropped.
TEST(AlarmMessages, WaitingNoticesAreBounded)
{
    CMainData data;
    CReceiver receiver(data);
    // i is both KIND and title suffix, so the survivors' order can be read back.
    for (int i = 0; i < 203; ++i)
        receiver.Receive(Alarm(
            QStringLiteral("<DOC KIND=\"%1\">t%1</DOC><DOC KIND=\"%1\"/>").arg(i).toUtf8().constData()));
    const SSessionValues& session = data.m_session;
    // Both lists are capped apart, each at 200.
    ASSERT_EQ(session.titledNotices.size(), 200);
    ASSERT_EQ(session.untitledNotices.size(), 200);
    // The oldest went first.
    EXPECT_EQ(session.titledNotices.first().title, "t3");
    EXPECT_EQ(session.titledNotices.last().title, "t202");
    EXPECT_EQ(session.untitledNotices.first().KIND, 3);
}

// Calls the memo conversion directly for edge inputs, outside any message.
TEST(AlarmMessages, PlainMemoMarkupEdges)
{
    // Pairs of body and expected markup; in the last, multibyte UTF-8 text passes through and only
    // the space changes.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {" ", "&nbsp"},
        {"&amp;", "&amp;amp;"}, // text that looks like an entity is still text
        {"\"'", "&quot;&apos;"},
        {"a\r\nb", "a\r\nb"}, // line breaks are the window's business
        {"\xed\x95\x9c \xea\xb8\x80", "\xed\x95\x9c&nbsp\xea\xb8\x80"},
    };
    for (const auto& [body, markup] : cases) {
        SCOPED_TRACE(body);
        // Both sides are read as UTF-8, so the comparison is on characters, not bytes.
        EXPECT_EQ(COM_TXT::CXmlWork::NormalMemoMarkup(QString::fromUtf8(body)), QString::fromUtf8(markup));
    }
}

} // namespace
