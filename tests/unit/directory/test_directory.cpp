// The directory model: loading, linking, counting, presence, time cards, organization
// changes and folders, as the messages of the server drive them.
#include "app/CMainData.h"
#include "protocol/CXmlWork.h"
#include "support/CReceiver.h"
#include "support/QuietMessageLog.h"

#include <gtest/gtest.h>

using COM_TXT::CXmlWork;

namespace {

QString Message(const char* category, const QString& inner)
{
    // Wraps a payload in the envelope the receiver parses: an XML root with VER and one element
    // named after the category.
    return QStringLiteral("<XML><VER>20150915</VER><%1>%2</%1></XML>").arg(QLatin1String(category), inner);
}

QString Part(int cur, int total, const char* rows)
{
    // One part of the directory list: CUR is this part's index and TOTAL the last index, so
    // Part(0, 0, rows) sends a whole directory in one part.
    return Message("USER", QStringLiteral("<USERLIST CUR=\"%1\" TOTAL=\"%2\">%3</USERLIST>")
                               .arg(cur)
                               .arg(total)
                               .arg(QString::fromUtf8(rows)));
}

QString Alarm(const char* inner)
{
    // An ALARM message, the category that carries presence lists, timecards and organization
    // changes in these tests.
    return Message("ALARM", QString::fromUtf8(inner));
}

// The tree as text: KEY(children...) for every top-level node, blank-separated.
QString Shape(const QList<TreeCtrlItem*>& nodes)
{
    // Siblings are joined with commas, and a node with children prints as KEY(children), e.g. D1
    // holding U1 and U2 gives D1(U1,U2).
    QStringList parts;
    for (const TreeCtrlItem* node : nodes)
        parts << (node->children.isEmpty() ? node->KEY
                                           : QStringLiteral("%1(%2)").arg(node->KEY, Shape(node->children)));
    return parts.join(QLatin1Char(','));
}

QString Counts(const CDirectory& directory, const char* key)
{
    const TreeCtrlItem* node = directory.FindDepartment(QString::fromLatin1(key));
    // Online over total for a department, such as "1/2", or "none" when no department has the key.
    return node ? QStringLiteral("%1/%2").arg(node->onlineCount).arg(node->totalCount)
                : QStringLiteral("none");
}

// What a view would be told, one line per call.
struct SRecorder : IDirectoryObserver
{
    QStringList calls;
    // A null parent means the top level, printed as "top".
    static QString Key(const TreeCtrlItem* node) { return node ? node->KEY : QStringLiteral("top"); }
    void aboutToReset() override { calls << QStringLiteral("aboutToReset"); }
    void reset() override { calls << QStringLiteral("reset"); }
    void rowsAboutToBeInserted(TreeCtrlItem* p, int f, int l) override
    {
        calls << QStringLiteral("aboutToInsert %1 %2-%3").arg(Key(p)).arg(f).arg(l);
    }
    void rowsInserted(TreeCtrlItem* p, int f, int l) override
    {
        calls << QStringLiteral("inserted %1 %2-%3").arg(Key(p)).arg(f).arg(l);
    }
    void rowsAboutToBeRemoved(TreeCtrlItem* p, int f, int l) override
    {
        calls << QStringLiteral("aboutToRemove %1 %2-%3").arg(Key(p)).arg(f).arg(l);
    }
    void rowsRemoved(TreeCtrlItem* p, int f, int l) override
    {
        calls << QStringLiteral("removed %1 %2-%3").arg(Key(p)).arg(f).arg(l);
    }
    void nodeChanged(TreeCtrlItem* node) override { calls << QStringLiteral("changed ") + Key(node); }
    void ownStatusChanged(int status) override { calls << QStringLiteral("own %1").arg(status); }
};

// Top with D1 and D2; U1 placed in both and in the favorites folder F1; U2 in D1.
constexpr const char* kCompany = "<DIR NAME=\"Top\" KEY=\"T\" PKEY=\"0\"/>"
                                 "<DIR NAME=\"Sales\" KEY=\"D1\" PKEY=\"T\"/>"
                                 "<DIR NAME=\"Sites\" KEY=\"D2\" PKEY=\"T\"/>"
                                 "<FAV NAME=\"Mine\" KEY=\"F1\" PKEY=\"-1\"/>"
                                 "<ITEM NAME=\"Ann\" KEY=\"U1\" PKEY=\"D1\" STATUS=\"1\" NICKNAME=\"n\"/>"
                                 "<ITEM NAME=\"Ann\" KEY=\"U1\" PKEY=\"D2\" STATUS=\"1\" NICKNAME=\"n\"/>"
                                 "<ITEMFAV NAME=\"Ann\" KEY=\"U1\" PKEY=\"F1\" STATUS=\"1\" NICKNAME=\"n\"/>"
                                 "<ITEM NAME=\"Bo\" KEY=\"U2\" PKEY=\"D1\" STATUS=\"0\"/>";

struct SLoaded
{
    CMainData data;
    // The receiver routes messages into data, so data must be declared above it.
    CReceiver work{data};
    SRecorder recorder;
    CDirectory& dir = data.m_directory;

    explicit SLoaded(const char* rows = kCompany)
    {
        // The whole chart arrives as one part before the observer is attached, so the load's own
        // notifications never reach recorder.calls.
        work.Job(Part(0, 0, rows));
        dir.SetObserver(&recorder);
    }
    QString Tree() const { return Shape(dir.TopLevel()); }
    int Status(const char* key) const
    {
        const TreeCtrlItem* node = dir.FindUser(QString::fromLatin1(key));
        // -99 marks a key that no user has, distinct from every status a test expects.
        return node ? node->STATUS : -99;
    }
    QList<TreeCtrlItem*> Placements(const char* key) const
    {
        QList<TreeCtrlItem*> out;
        // Every node carrying the key; for kCompany U1 yields three, the first being its D1
        // placement and the last the F1 favorites copy.
        dir.CollectPlacements(QString::fromLatin1(key), out);
        return out;
    }
};

TEST(DirectoryTree, LoadedChartIsLinkedAndCountedOncePerPerson)
{
    SLoaded c;
    // The favorites root -1 leads the top level, and U1 appears under F1, D1 and D2.
    EXPECT_EQ(c.Tree(), "-1(F1(U1)),T(D1(U1,U2),D2(U1))");
    // U1 has three placements and counts once wherever two of them meet.
    EXPECT_EQ(Counts(c.dir, "T"), "1/2");
    // D1 has U1 online and U2 with status 0.
    EXPECT_EQ(Counts(c.dir, "D1"), "1/2");
    EXPECT_EQ(Counts(c.dir, "D2"), "1/1");
    EXPECT_EQ(Counts(c.dir, "-1"), "1/1");
    for (const TreeCtrlItem* node : c.Placements("U1"))
        EXPECT_TRUE(node->shown);

    // One presence change reaches every placement and every count above them.
    c.work.Job(Message("USER", "<STATUS USERKEY=\"U1\" STATE=\"0\" LOGINTYPE=\"0\"/>"));
    for (const TreeCtrlItem* node : c.Placements("U1"))
        EXPECT_EQ(node->STATUS, 0);
    EXPECT_EQ(Counts(c.dir, "T"), "0/2");
    EXPECT_EQ(Counts(c.dir, "D2"), "0/1");
    EXPECT_EQ(Counts(c.dir, "-1"), "0/1");
    // One changed call per placement, plus calls for the department and folder above them.
    EXPECT_EQ(c.recorder.calls.filter("changed U1").size(), 3);
    EXPECT_TRUE(c.recorder.calls.contains("changed T"));
    EXPECT_TRUE(c.recorder.calls.contains("changed F1"));
}

TEST(DirectoryTree, EveryMoveBetweenOnlineAndOfflineIsCounted)
{
    // Status 8 (PC off) is offline like 0; any other code is online.
    const std::tuple<int, int, const char*> moves[] = {
        {0, 3, "1/1"}, {3, 8, "0/1"}, {8, 1, "1/1"}, {1, 0, "0/1"}, {0, 7, "1/1"},
        {7, 2, "1/1"}, {8, 0, "0/1"}, {5, 8, "0/1"}, {0, 8, "0/1"}, {8, 6, "1/1"},
    };
    // Each row starts a fresh directory, sets the from state, clears the calls, then moves to the
    // to state; D1 and T read 1/1 when the to state is online.
    for (const auto& [from, to, counts] : moves) {
        SCOPED_TRACE(QStringLiteral("%1 -> %2").arg(from).arg(to).toStdString());
        SLoaded c("<DIR NAME=\"Top\" KEY=\"T\" PKEY=\"0\"/><DIR NAME=\"D\" KEY=\"D1\" PKEY=\"T\"/>"
                  "<ITEM NAME=\"Ann\" KEY=\"U1\" PKEY=\"D1\"/>");
        c.dir.UpdateStatus("U1", from, u"1");
        c.recorder.calls.clear();
        c.dir.UpdateStatus("U1", to, u"1");
        EXPECT_EQ(Counts(c.dir, "D1"), counts);
        EXPECT_EQ(Counts(c.dir, "T"), counts);
        // T hears a change only when the move crosses between online and offline, so a move such
        // as 7 to 2 changes the status but not the counts.
        const bool moved = TreeCtrlItem::IsOnlineStatus(from) != TreeCtrlItem::IsOnlineStatus(to);
        EXPECT_EQ(c.recorder.calls.contains("changed T"), moved);
    }
}

TEST(DirectoryTree, OwnKeyReportedLoggedOutReadsAsOut)
{
    SLoaded c;
    // With U1 as the own key, a LIVE report of state 0 for it is stored as 7 on every placement
    // and reported as own 7, while U2 with the same report stays 0.
    c.dir.SetOwnKey("U1");
    c.work.Job(Alarm("<LIVE STATUS=\"U1:0:0|U2:0:0|\"/>"));
    for (const TreeCtrlItem* node : c.Placements("U1"))
        EXPECT_EQ(node->STATUS, 7);
    EXPECT_EQ(c.Status("U2"), 0);
    EXPECT_TRUE(c.recorder.calls.contains("own 7"));
    EXPECT_EQ(Counts(c.dir, "T"), "1/2"); // out is online
}

TEST(DirectoryTree, LoginTypes)
{
    // Each case is a LOGINTYPE text with the PC and mobile values it must give; in every case here
    // that contains 4, mobile reads "4", and a value not given reads "0".
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"4", "0", "4"},   {"1,4", "1", "4"}, {"0", "0", "0"},  {"", "0", "0"},
        {"4,1", "1", "4"}, {"2,3", "3", "0"}, {",4", "0", "4"}, {"1,4,2", "1", "4"},
    };
    for (const auto& [text, pc, mobile] : cases) {
        SCOPED_TRACE(text);
        TreeCtrlItem node;
        node.SetLoginType(u"9,4"); // whatever was there before is replaced
        node.SetLoginType(QString::fromLatin1(text));
        EXPECT_EQ(node.pcLoginType, pc);
        EXPECT_EQ(node.mobileLoginType, mobile);
    }
}

TEST(DirectoryTree, ThreePartsFillOnceAndLinkAfterTheLast)
{
    CMainData data;
    CReceiver work(data);
    SRecorder recorder;
    data.m_directory.SetObserver(&recorder);
    // The department of Bo arrives only in the last part.
    work.Job(
        Part(0, 2, "<DIR NAME=\"Top\" KEY=\"T\" PKEY=\"0\"/><ITEM NAME=\"Ann\" KEY=\"U1\" PKEY=\"T\"/>"));
    EXPECT_FALSE(work.Router().DirectoryComplete());
    work.Job(Part(1, 2, "<ITEM NAME=\"Bo\" KEY=\"U2\" PKEY=\"D9\" STATUS=\"2\"/>"));
    EXPECT_FALSE(work.Router().DirectoryComplete());
    EXPECT_TRUE(data.m_directory.TopLevel().isEmpty()); // nothing is linked before the end
    // The first part resets the view once; the middle part adds no notifications.
    EXPECT_EQ(recorder.calls, (QStringList{"aboutToReset", "reset"}));
    work.Job(Part(2, 2, "<DIR NAME=\"Late\" KEY=\"D9\" PKEY=\"T\"/>"));
    EXPECT_TRUE(work.Router().DirectoryComplete());
    // D9 from the last part still receives U2 because linking waits for the whole list, and U1,
    // placed directly in T, stands before D9.
    EXPECT_EQ(Shape(data.m_directory.TopLevel()), "-1,T(U1,D9(U2))");
    EXPECT_EQ(Counts(data.m_directory, "T"), "1/2");
    // Users() holds each person record once, here two.
    EXPECT_EQ(data.m_directory.Users().size(), 2u);
    EXPECT_EQ(recorder.calls.mid(2), (QStringList{"aboutToReset", "reset"}));
}

TEST(DirectoryTree, PlacementRules)
{
    struct SCase
    {
        const char* name;
        const char* rows;
        const char* tree;
    };
    const SCase cases[] = {
        {"a user whose department is unknown or whose key is hidden is not placed",
         "<DIR NAME=\"D\" KEY=\"D1\" PKEY=\"0\"/><ITEM KEY=\"U1\" PKEY=\"NONE\"/>"
         "<ITEM KEY=\"X99999999A\" PKEY=\"D1\"/><ITEM KEY=\"U2\" PKEY=\"D1\"/>",
         "-1,D1(U2)"},
        {"a favorites entry skips an organization department for a favorites copy",
         "<DIR NAME=\"D\" KEY=\"D1\" PKEY=\"0\"/><DIRFAV NAME=\"D\" KEY=\"D1\" PKEY=\"-1\"/>"
         "<ITEMFAV KEY=\"U1\" PKEY=\"D1\"/><ITEM KEY=\"U1\" PKEY=\"D1\"/>",
         "-1(D1(U1)),D1(U1)"},
        {"a favorites entry under an organization department only is not placed",
         "<DIR NAME=\"D\" KEY=\"D1\" PKEY=\"0\"/><ITEMFAV KEY=\"U1\" PKEY=\"D1\"/>", "-1,D1"},
        {"folders and the root take both kinds of user",
         "<FAV NAME=\"F\" KEY=\"F1\" PKEY=\"-1\"/><ITEM KEY=\"U1\" PKEY=\"F1\"/>"
         "<ITEMFAV KEY=\"U2\" PKEY=\"F1\"/><ITEMFAV KEY=\"U3\" PKEY=\"-1\"/>",
         "-1(F1(U1,U2),U3)"},
        {"an organization user does not go into a favorites copy",
         "<DIRFAV NAME=\"D\" KEY=\"D1\" PKEY=\"-1\"/><ITEM KEY=\"U1\" PKEY=\"D1\"/>", "-1(D1)"},
        {"the second placement in a department goes to the next node with its key",
         "<DIR NAME=\"D\" KEY=\"D1\" PKEY=\"0\"/><DIR NAME=\"D\" KEY=\"D1\" PKEY=\"0\"/>"
         "<ITEM KEY=\"U1\" PKEY=\"D1\"/><ITEM KEY=\"U1\" PKEY=\"D1\"/><ITEM KEY=\"U1\" PKEY=\"D1\"/>",
         "-1,D1(U1),D1(U1)"},
        {"users stand above sub-departments, which keep list order",
         "<DIR NAME=\"D\" KEY=\"D1\" PKEY=\"0\"/><DIR NAME=\"S\" KEY=\"S2\" PKEY=\"D1\"/>"
         "<DIR NAME=\"S\" KEY=\"S1\" PKEY=\"D1\"/><ITEM KEY=\"U1\" PKEY=\"D1\"/><ITEM KEY=\"U2\" "
         "PKEY=\"D1\"/>",
         "-1,D1(U1,U2,S2,S1)"},
        {"in the favorites root users come after the folders",
         "<ITEMFAV KEY=\"U1\" PKEY=\"-1\"/><FAV NAME=\"F\" KEY=\"F1\" PKEY=\"-1\"/>", "-1(F1,U1)"},
        {"a copied department hangs under the favorites side only",
         "<DIR NAME=\"D\" KEY=\"D1\" PKEY=\"0\"/><DIRFAV NAME=\"S\" KEY=\"S1\" PKEY=\"D1\"/>"
         "<DIR NAME=\"S\" KEY=\"S2\" PKEY=\"-1\"/>",
         "-1,D1,S1,S2"},
        {"departments naming each other do not loop",
         "<DIR NAME=\"A\" KEY=\"A\" PKEY=\"B\"/><DIR NAME=\"B\" KEY=\"B\" PKEY=\"A\"/>"
         "<DIR NAME=\"C\" KEY=\"C\" PKEY=\"C\"/><ITEM KEY=\"U1\" PKEY=\"A\"/>",
         "-1,B(A(U1)),C"},
    };
    // Each case loads its rows into a fresh directory and compares the whole tree.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SLoaded loaded(c.rows);
        EXPECT_EQ(loaded.Tree(), c.tree);
    }
    // Unplaced people stay in the lists.
    SLoaded unplaced(cases[0].rows);
    ASSERT_NE(unplaced.dir.FindUser("X99999999A"), nullptr);
    EXPECT_FALSE(unplaced.dir.FindUser("X99999999A")->shown);
    const TreeCtrlItem* u1 = unplaced.dir.FindUser("U1");
    ASSERT_NE(u1, nullptr);
    // U1's department NONE does not exist, so U1 has no parent, and D1 counts only the offline U2,
    // giving 0/1.
    EXPECT_EQ(u1->parent, nullptr);
    EXPECT_EQ(Counts(unplaced.dir, "D1"), "0/1");
}

TEST(DirectoryTree, CollectMembersDepthFirstWithoutSystemAccounts)
{
    SLoaded c(
        "<DIR NAME=\"D\" KEY=\"D1\" PKEY=\"0\"/><DIR NAME=\"S\" KEY=\"S1\" PKEY=\"D1\"/>"
        "<ITEM KEY=\"U3\" PKEY=\"S1\"/><ITEM KEY=\"ABC99999\" PKEY=\"S1\"/><ITEM KEY=\"U1\" PKEY=\"D1\"/>"
        "<ITEM KEY=\"AB99999Q\" PKEY=\"D1\"/><ITEM KEY=\"ABC99999X\" PKEY=\"D1\"/>");
    QList<TreeCtrlItem*> members;
    // CollectMembers takes D1's own users before going into S1, giving U1, AB99999Q, U3, and
    // leaves out ABC99999 and ABC99999X.
    CDirectory::CollectMembers(*c.dir.FindDepartment("D1"), members);
    QStringList keys;
    for (const TreeCtrlItem* m : members)
        keys << m->KEY;
    EXPECT_EQ(keys, (QStringList{"U1", "AB99999Q", "U3"}));
}

TEST(DirectoryLists, CutShortStatusAndTimecardLists)
{
    // An entry after the last "|" is not applied, so U3 stays 0 in the first row; an entry without
    // ":" ends the list, so U2 and U3 stay 0 in the third; "-" reads as 0 and " 4x" as 4 in the
    // fourth.
    const std::tuple<const char*, int, int, int> statusCases[] = {
        // list, then the status of U1, U2 and the own placement of U3 afterwards
        {"U1:1:1|U2:3:1|U3:2:1", 1, 3, 0},
        {"U1:1:1|U2:3:1|", 1, 3, 0},
        {"U1:1|U2|U3:1:|", 1, 0, 0},
        {"U1:-|U2: 4x:1,4|", 0, 4, 0},
        {"", 0, 0, 0},
    };
    for (const auto& [list, u1, u2, u3] : statusCases) {
        SCOPED_TRACE(list);
        SLoaded c("<DIR NAME=\"D\" KEY=\"D1\" PKEY=\"0\"/><ITEM KEY=\"U1\" PKEY=\"D1\"/>"
                  "<ITEM KEY=\"U2\" PKEY=\"D1\"/><ITEM KEY=\"U3\" PKEY=\"D1\"/>");
        EXPECT_EQ(c.work.Job(Alarm(QStringLiteral("<LIVE STATUS=\"%1\"/>").arg(list).toUtf8().constData())),
                  1);
        EXPECT_EQ(c.Status("U1"), u1);
        EXPECT_EQ(c.Status("U2"), u2);
        EXPECT_EQ(c.Status("U3"), u3);
    }

    // The state depends on more than one field: for U1, "1:0:0" gives 2 and "1:1:1" gives 1, and
    // the leave flag follows the third field.
    const std::tuple<const char*, int, int, int, int> timecardCases[] = {
        // list, then U1's state and leave flag, U2's state and leave flag
        {"U1:1:0:0:|U2:0:1:0:|", 2, 0, 1, 0},
        {"U1:1:1:1:|U2:0:0:1:|", 1, 1, 0, 1},
        {"U1:1:0:0|U2:1:0:0", 2, 0, 0, 0}, // the last entry lacks its "|"
        {"U1|U2:0:1:0:|", 0, 0, 0, 0},     // an entry without ":" ends the list
        {"U1:1:|", 2, 0, 0, 0},            // missing flags read as not set
    };
    for (const auto& [list, s1, h1, s2, h2] : timecardCases) {
        SCOPED_TRACE(list);
        SLoaded c("<DIR NAME=\"D\" KEY=\"D1\" PKEY=\"0\"/><ITEM KEY=\"U1\" PKEY=\"D1\"/>"
                  "<ITEM KEY=\"U2\" PKEY=\"D1\"/><ITEM KEY=\"U2\" PKEY=\"D9\"/>");
        c.dir.SetTimecard("U2", 2, 1); // an earlier list's mark goes first
        const QString message =
            Alarm(QStringLiteral("<TIMECARD STATUS=\"%1\"/>").arg(list).toUtf8().constData());
        EXPECT_EQ(c.work.Job(message), 143);
        const TreeCtrlItem* u1 = c.dir.FindUser("U1");
        ASSERT_NE(u1, nullptr);
        EXPECT_EQ(u1->timecardState, s1);
        EXPECT_EQ(u1->holidayFlag, h1);
        for (const TreeCtrlItem* node : c.Placements("U2")) {
            EXPECT_EQ(node->timecardState, s2);
            EXPECT_EQ(node->holidayFlag, h2);
        }
    }

    // COUNT limits both lists; an unchanged presence tells the view nothing.
    SLoaded c("<DIR NAME=\"D\" KEY=\"D1\" PKEY=\"0\"/><ITEM KEY=\"U1\" PKEY=\"D1\"/><ITEM KEY=\"U2\" "
              "PKEY=\"D1\"/>");
    // COUNT 1 stops after U1, so U2 keeps status 0 here and timecard state 0 below.
    c.work.Job(Alarm("<LIVE COUNT=\"1\" STATUS=\"U1:1:1|U2:1:1|\"/>"));
    EXPECT_EQ(c.Status("U2"), 0);
    c.work.Job(Alarm("<TIMECARD COUNT=\"1\" STATUS=\"U1:1:0:0:|U2:1:0:0:|\"/>"));
    const TreeCtrlItem* u2 = c.dir.FindUser("U2");
    ASSERT_NE(u2, nullptr);
    EXPECT_EQ(u2->timecardState, 0);
    c.recorder.calls.clear();
    // U1 is already 1 and U2 already 0, so this list changes nothing and the recorder stays empty.
    c.work.Job(Alarm("<LIVE STATUS=\"U1:1:1|U2:0:0|\"/>"));
    EXPECT_TRUE(c.recorder.calls.isEmpty()) << c.recorder.calls.join(';').toStdString();
}

TEST(DirectoryChanges, CompanyUserModMovesBetweenDepartments)
{
    SLoaded c("<DIR NAME=\"Top\" KEY=\"T\" PKEY=\"0\"/><DIR NAME=\"A\" KEY=\"D1\" PKEY=\"T\"/>"
              "<DIR NAME=\"B\" KEY=\"D2\" PKEY=\"T\"/><DIR NAME=\"C\" KEY=\"D3\" PKEY=\"T\"/>"
              "<FAV NAME=\"Mine\" KEY=\"F1\" PKEY=\"-1\"/>"
              "<ITEM NAME=\"Ann\" KEY=\"U1\" PKEY=\"D1\" STATUS=\"3\" NICKNAME=\"busy\" PHONE=\"p\"/>"
              "<ITEM NAME=\"Ann\" KEY=\"U1\" PKEY=\"D2\" STATUS=\"3\" NICKNAME=\"busy\" PHONE=\"p\"/>"
              "<ITEMFAV NAME=\"Ann\" KEY=\"U1\" PKEY=\"F1\" STATUS=\"3\" NICKNAME=\"busy\" PHONE=\"p\"/>");
    ASSERT_FALSE(c.Placements("U1").isEmpty());
    // The D1 placement is taken before the change to check that it survives as the same node.
    TreeCtrlItem* inD1 = c.Placements("U1")[0];
    // PKEY lists U1's departments after the change: D1 stays, D2 loses its placement and D3 gains
    // one, while the favorites copy in F1 is untouched.
    EXPECT_EQ(c.work.Job(Alarm("<COMPANYUSER MODE=\"MOD\" KEY=\"U1\" PKEY=\"D1,D3\" NAME=\"Ann Lee\" "
                               "EMAIL=\"a@x\" LOCALPHONE=\"12\" POSITION=\"Lead\" SEX=\"1\" BASEGROUP=\"C\" "
                               "LONGNAME=\"L\" SHORTNAME=\"S\" NICKNAME=\"ignored\"/>")),
              1);
    EXPECT_EQ(c.Tree(), "-1(F1(U1)),T(D1(U1),D2,D3(U1))");
    EXPECT_EQ(c.Placements("U1").value(0), inD1); // the D1 placement stays and is updated
    for (const TreeCtrlItem* node : c.Placements("U1")) {
        EXPECT_EQ(node->NAME, "Ann Lee");
        EXPECT_EQ(node->SHORTNAME, "S");
        EXPECT_EQ(node->STATUS, 3); // not carried by the change
    }
    const TreeCtrlItem* d3 = c.dir.FindDepartment("D3");
    ASSERT_NE(d3, nullptr);
    const TreeCtrlItem* inD3 = d3->children.value(0);
    ASSERT_NE(inD3, nullptr);
    // The new D3 node is copied from an existing record, keeping PHONE p, and is an organization
    // placement, not a favorites one.
    EXPECT_EQ(inD3->PKEY, "D3");
    EXPECT_EQ(inD3->PHONE, "p");
    EXPECT_EQ(inD3->nodeType, 0);
    EXPECT_EQ(inD3->favoriteEntry, 0);
    // D2 empties to 0/0, and T counts U1 once, online with status 3.
    EXPECT_EQ(Counts(c.dir, "D2"), "0/0");
    EXPECT_EQ(Counts(c.dir, "D3"), "1/1");
    EXPECT_EQ(Counts(c.dir, "T"), "1/1");
    EXPECT_TRUE(c.recorder.calls.contains("aboutToRemove D2 0-0"));
    EXPECT_TRUE(c.recorder.calls.contains("inserted D3 0-0"));

    // Every organization placement removed, then a new department: copied from the
    // record the index still holds.
    c.work.Job(Alarm("<COMPANYUSER MODE=\"MOD\" KEY=\"U1\" PKEY=\"\" NAME=\"Ann\"/>"));
    EXPECT_EQ(c.Tree(), "-1(F1(U1)),T(D1,D2,D3)");
    // In "D2,,D1" only D2 receives U1; D1, after the empty entry, does not.
    c.work.Job(Alarm("<COMPANYUSER MODE=\"MOD\" KEY=\"U1\" PKEY=\"D2,,D1\" NAME=\"Ann B\"/>"));
    EXPECT_EQ(c.Tree(), "-1(F1(U1)),T(D1,D2(U1),D3)");
    const TreeCtrlItem* d2 = c.dir.FindDepartment("D2");
    ASSERT_NE(d2, nullptr);
    ASSERT_EQ(d2->children.size(), 1);
    EXPECT_EQ(d2->children[0]->NAME, "Ann B");

    // Unknown key and unknown mode change nothing.
    const QString before = c.Tree();
    // A MOD for an unknown key creates no one, and the MOVE mode is ignored.
    c.work.Job(Alarm("<COMPANYUSER MODE=\"MOD\" KEY=\"NOBODY\" PKEY=\"D1\"/>"
                     "<COMPANYUSER MODE=\"MOVE\" KEY=\"U1\" PKEY=\"D1\"/>"));
    EXPECT_EQ(c.Tree(), before);
    EXPECT_EQ(c.dir.FindUser("NOBODY"), nullptr);
}

TEST(DirectoryChanges, CompanyAddAndDeleteInDocumentOrder)
{
    SLoaded c(
        "<DIR NAME=\"Top\" KEY=\"T\" PKEY=\"0\"/><DIR NAME=\"A\" KEY=\"D1\" PKEY=\"T\"/>"
        "<ITEM NAME=\"Ann\" KEY=\"U1\" PKEY=\"D1\" STATUS=\"1\"/><ITEM NAME=\"Bo\" KEY=\"U2\" PKEY=\"D1\"/>");
    // The items run in order: U2 is deleted, D5 is created before U5 is added to it, and U6 goes
    // straight under T.
    c.work.Job(
        Alarm("<COMPANYUSER MODE=\"DEL\" KEY=\"U2\"/>"
              "<COMPANYGROUP MODE=\"ADD\" NAME=\"New\" KEY=\"D5\" PKEY=\"T\" HEADER=\"H\"/>"
              "<COMPANYUSER MODE=\"ADD\" KEY=\"U5\" PKEY=\"D5\" NAME=\"Cy\" STATUS=\"1\" LOGINTYPE=\"1,4\"/>"
              "<COMPANYUSER MODE=\"ADD\" KEY=\"U6\" PKEY=\"T\" NAME=\"Di\"/>"));
    EXPECT_EQ(c.Tree(), "-1,T(U6,D1(U1),D5(U5))");
    // T counts U1 and U5 online out of U1, U5 and U6; the deleted U2 is no longer counted.
    EXPECT_EQ(Counts(c.dir, "T"), "2/3");
    const TreeCtrlItem* u5 = c.dir.FindUser("U5");
    ASSERT_NE(u5, nullptr);
    EXPECT_EQ(u5->mobileLoginType, "4");
    ASSERT_NE(c.dir.FindUser("U2"), nullptr); // deleted people stay known
    // The user added to T went above its sub-departments.
    EXPECT_TRUE(c.recorder.calls.contains("aboutToInsert T 0-0"));

    // A group MOD renames D5 but leaves it under T despite PKEY X.
    c.work.Job(Alarm("<COMPANYGROUP MODE=\"MOD\" KEY=\"D5\" NAME=\"Renamed\" HEADER=\"H2\" PKEY=\"X\"/>"));
    const TreeCtrlItem* d5 = c.dir.FindDepartment("D5");
    ASSERT_NE(d5, nullptr);
    EXPECT_EQ(d5->NAME, "Renamed");
    EXPECT_EQ(d5->PKEY, "T");

    c.recorder.calls.clear();
    // D5, row 2 of T after U6 and D1, leaves with one remove pair and a changed call for T, with
    // no call for each node below it.
    c.work.Job(Alarm("<COMPANYGROUP MODE=\"DEL\" KEY=\"D5\"/>"));
    EXPECT_EQ(c.Tree(), "-1,T(U6,D1(U1))");
    EXPECT_EQ(Counts(c.dir, "T"), "1/2");
    u5 = c.dir.FindUser("U5");
    ASSERT_NE(u5, nullptr);
    EXPECT_FALSE(u5->shown); // the whole subtree left the view
    EXPECT_EQ(c.recorder.calls, (QStringList{"aboutToRemove T 2-2", "removed T 2-2", "changed T"}));
    // Changes below a removed department no longer reach the view.
    c.recorder.calls.clear();
    // UpdateStatus still stores the state on the hidden U5.
    c.dir.UpdateStatus("U5", 0, u"0");
    EXPECT_TRUE(c.recorder.calls.isEmpty());
    EXPECT_EQ(c.Status("U5"), 0);
}

TEST(DirectoryChanges, UserFolders)
{
    SLoaded c;
    // PFOLDERKEY 0 puts F9 under the favorites root -1.
    c.work.Job(Message("USER", "<FOLDERCREATE NAME=\"Team\" FOLDERKEY=\"F9\" PFOLDERKEY=\"0\"/>"));
    // NOBODY names no user and is skipped, while U1 and U2 are copied in.
    c.work.Job(Message("USER", "<USERADD FOLDERKEY=\"F9\" RESULT=\"1\" USERKEY=\"U1,U2,NOBODY\"/>"));
    // The second copy of a person into the same folder is refused.
    EXPECT_EQ(c.dir.AddUsersToFolder("F9", {"U1"}), 0);
    EXPECT_EQ(c.Tree(), "-1(F1(U1),F9(U1,U2)),T(D1(U1,U2),D2(U1))");
    // F9 and the root each count U1 and U2 once, though U1 also sits in F1.
    EXPECT_EQ(Counts(c.dir, "F9"), "1/2");
    EXPECT_EQ(Counts(c.dir, "-1"), "1/2");
    const TreeCtrlItem* f9 = c.dir.FindDepartment("F9");
    ASSERT_NE(f9, nullptr);
    ASSERT_EQ(f9->children.size(), 2);
    // Users copied into a folder carry nodeType 1.
    EXPECT_EQ(f9->children[1]->nodeType, 1);

    // A department copied into a folder brings its people; into itself it is refused.
    TreeCtrlItem* d1 = c.dir.FindDepartment("D1");
    TreeCtrlItem* folder = c.dir.FindDepartment("F1");
    ASSERT_NE(d1, nullptr);
    ASSERT_NE(folder, nullptr);
    // The copy of D1 goes under F1 after U1 and brings U1 and U2 with it, while the D1 under T is
    // unchanged.
    ASSERT_NE(c.dir.CopyNodeUnder(*d1, *folder), nullptr);
    EXPECT_EQ(c.Tree(), "-1(F1(U1,D1(U1,U2)),F9(U1,U2)),T(D1(U1,U2),D2(U1))");
    TreeCtrlItem* f1Now = c.dir.FindDepartment("F1");
    TreeCtrlItem* d1Now = c.dir.FindDepartment("D1");
    ASSERT_NE(f1Now, nullptr);
    ASSERT_NE(d1Now, nullptr);
    // This copy is refused: it returns null and the tree is left as it was.
    EXPECT_EQ(c.dir.CopyNodeUnder(*f1Now, *d1Now), nullptr);

    // A second FOLDERCREATE with key F9 renames that folder and reports it as changed.
    c.work.Job(Message("USER", "<FOLDERCREATE NAME=\"Core\" FOLDERKEY=\"F9\" PFOLDERKEY=\"0\"/>"));
    f9 = c.dir.FindDepartment("F9");
    ASSERT_NE(f9, nullptr);
    EXPECT_EQ(f9->NAME, "Core");
    EXPECT_TRUE(c.recorder.calls.contains("changed F9"));
}

TEST(DirectoryLists, RemovedPlacementsKeepTheirAddressAndTheIndexMoves)
{
    SLoaded c;
    QList<TreeCtrlItem*> u1 = c.Placements("U1");
    ASSERT_EQ(u1.size(), 3);
    EXPECT_EQ(c.dir.FindUser("U1"), u1[2]); // the last one added wins the index
    // Removing the last placement moves the index back to the one before it.
    c.dir.RemovePlacement(u1[2]);
    EXPECT_EQ(c.dir.FindUser("U1"), u1[1]);
    EXPECT_EQ(c.Placements("U1").size(), 2);
    EXPECT_EQ(u1[2]->NAME, "Ann"); // still allocated
    // F1 held only that placement, so it drops to 0/0.
    EXPECT_EQ(Counts(c.dir, "F1"), "0/0");
    // SetAllOffline makes every user offline for the counts and sets login types to "0".
    c.dir.SetAllOffline();
    EXPECT_EQ(Counts(c.dir, "T"), "0/2");
    EXPECT_EQ(u1[0]->pcLoginType, "0");

    // RemoveUserData empties the tree and the index and tells the view with one reset pair.
    c.dir.RemoveUserData();
    EXPECT_TRUE(c.dir.TopLevel().isEmpty());
    EXPECT_EQ(c.dir.FindUser("U1"), nullptr);
    EXPECT_EQ(c.recorder.calls.mid(c.recorder.calls.size() - 2), (QStringList{"aboutToReset", "reset"}));
}

TEST(DirectoryLists, IndexFindsEveryKeyAsItGrowsAndAfterEmptying)
{
    // Users added one by one without a size hint, the way organization changes add
    // them, and a second round after the directory was emptied.
    CDirectory dir;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Keys are i*7+round, so round 0 uses 0, 7, 14 and so on and round 1 uses 1, 8, 15 and so
        // on; "3" is in neither round.
        constexpr int kKeys = 3000;
        for (int i = 0; i < kKeys; ++i) {
            auto node = std::make_unique<TreeCtrlItem>();
            node->KEY = QString::number(i * 7 + round);
            dir.AddUser(std::move(node));
        }
        // A copy of the first user is added under the same key; the index then returns the copy,
        // and CollectPlacements lists the original before it.
        TreeCtrlItem* again =
            dir.AddUser(std::make_unique<TreeCtrlItem>(*dir.FindUser(QString::number(round))));
        QStringList wrong;
        for (int i = 0; i < kKeys; ++i) {
            const QString key = QString::number(i * 7 + round);
            const TreeCtrlItem* found = dir.FindUser(key);
            if (!found || found->KEY != key)
                wrong << key;
        }
        EXPECT_EQ(wrong, QStringList());
        EXPECT_EQ(dir.FindUser(QString::number(round)), again); // the last one added wins
        QList<TreeCtrlItem*> placements;
        dir.CollectPlacements(QString::number(round), placements);
        EXPECT_EQ(placements, (QList<TreeCtrlItem*>{dir.Users().front().get(), again}));
        EXPECT_EQ(dir.FindUser(QStringLiteral("3")), nullptr);
        // Emptying before round 1 checks that the index finds keys again after RemoveUserData.
        dir.RemoveUserData();
        EXPECT_EQ(dir.FindUser(QString::number(round)), nullptr);
    }
}

} // namespace
