// Incoming USER messages: job codes, records and what they change.
#include "app/CMainData.h"
#include "protocol/CXmlWork.h"

#include "support/CReceiver.h"
#include "support/LogCapture.h"
#include "support/RecordFields.h"

#include <gtest/gtest.h>

#include <functional>

using COM_TXT::CXmlWork;

namespace {

// Wraps an inner fragment in the full envelope with VER and the USER category, so each case is
// read just as a server message would be. The inner text is taken as UTF-8.
QString User(const char* inner)
{
    return QStringLiteral("<XML><VER>20150915</VER><USER>%1</USER></XML>").arg(QString::fromUtf8(inner));
}

// Places a person node under a parent department key. Calling it twice with one key and different
// parents gives that person two placements, which the relogin and nickname cases rely on. Status
// defaults to 0, so a case can tell whether a message changed it.
void AddPerson(CMainData& data, const char* key, const char* parent = "D1", int status = 0)
{
    auto node = std::make_unique<TreeCtrlItem>(QString::fromLatin1(key));
    node->KEY = QString::fromLatin1(key);
    node->PKEY = QString::fromLatin1(parent);
    node->STATUS = status;
    data.m_directory.AddUser(std::move(node));
}

// Returns -99 for a key that isn't found, a value no case expects, so a missing user fails the
// comparison instead of passing as status 0.
int StatusOf(const CMainData& data, const char* key)
{
    const TreeCtrlItem* node = data.m_directory.FindUser(QString::fromLatin1(key));
    return node ? node->STATUS : -99;
}

// One table case. Setup prepares the data and the message is received. Then the job code and the
// record's fields, as formatted by RecordFields, are compared, and check inspects what the message
// changed in the data.
struct Row
{
    const char* name;
    std::function<void(CMainData&)> setup;
    QString message;
    int code;
    QStringList fields; // the record
    std::function<void(const CMainData&)> check;
};

TEST(UserMessages, CodesRecordsAndEffects)
{
    // No-op setup and check for rows that only test the job code and the record.
    const auto none = [](CMainData&) {};
    const auto nothing = [](const CMainData&) {};
    // Adds U2, U3 and U4 under D1, then a second U2 under D2.
    const auto people = [](CMainData& d) {
        AddPerson(d, "U2");
        AddPerson(d, "U3");
        AddPerson(d, "U4");
        AddPerson(d, "U2", "D2"); // U2 is placed twice
    };
    // Each row runs on a fresh CMainData, so no change leaks between rows. Rows with code 0 may
    // still have record fields, as PUSHALWAYS does, or none at all. An MNEWDATA with TOTAL 1 is
    // decoded from base64 and parsed as a message of its own, even with a line break inside. Its
    // job and record are then those of the carried message. TOTAL 0, or text that is not base64,
    // gives code 0 and an empty record.
    const Row rows[] = {
        {"failed login stores only the result",
         none,
         User("<LOGIN RESULT=\"3\" USERKEY=\"U1\" USERNAME=\"x\"/>"),
         101,
         {"RESULT=3"},
         [](const CMainData& d) {
             // RESULT 3 is a failed login, so only the result is stored and the own key stays
             // empty even though USERKEY was sent.
             EXPECT_EQ(d.m_session.strLoginResult, "3");
             EXPECT_TRUE(d.m_session.OwnKey().isEmpty());
         }},
        {"device question",
         none,
         User("<LOGINREQ CARDKEY=\"K\" USB=\"1\" MAC=\"0\" CARD=\"2\"/>"),
         1111,
         {"fields=1,0,2,K"},
         [](const CMainData& d) {
             // The fields are kept in the order USB, MAC, CARD and then the card key, not in
             // attribute order.
             EXPECT_EQ(d.m_session.deviceQuestion, (QStringList{"1", "0", "2", "K"}));
         }},
        {"relogin applies the presence list",
         people,
         User("<RELOGIN RESULT=\"1\" COUNT=\"\" STATUS=\"U2:3:1,4|U3:8:|U4:x\"/>"),
         131,
         {"RESULT=1", "STATUS=U2:3:1,4|U3:8:|U4:x", "count=10000"},
         [](const CMainData& d) {
             // Each entry reads as key:status:login types, with the types split at the comma into
             // PC and mobile, so "U2:3:1,4" gives status 3, PC "1" and mobile "4". Both placements
             // of U2 receive it. An empty COUNT is recorded as count=10000.
             QList<TreeCtrlItem*> u2;
             d.m_directory.CollectPlacements("U2", u2);
             ASSERT_EQ(u2.size(), 2);
             for (const TreeCtrlItem* n : u2) {
                 EXPECT_EQ(n->STATUS, 3);
                 EXPECT_EQ(n->pcLoginType, "1");
                 EXPECT_EQ(n->mobileLoginType, "4");
             }
             // "U3:8:" has an empty login-type part, and its status 8 is still applied.
             EXPECT_EQ(StatusOf(d, "U3"), 8);
             EXPECT_EQ(StatusOf(d, "U4"), 0); // no closing "|": not an entry
         }},
        {"relogin takes at most COUNT entries",
         people,
         User("<RELOGIN RESULT=\"0\" COUNT=\"1\" STATUS=\"U2:1:|U3:1:|U4:1:|\"/>"),
         131,
         {"STATUS=U2:1:|U3:1:|U4:1:|", "count=1"},
         [](const CMainData& d) {
             // COUNT 1 stops after the first entry: U2 becomes 1 while U3 and U4 keep 0.
             EXPECT_EQ(StatusOf(d, "U2"), 1);
             EXPECT_EQ(StatusOf(d, "U3"), 0);
         }},
        {"relogin list ends at an entry without a colon",
         people,
         User("<RELOGIN RESULT=\"1\" STATUS=\"U2:1:|broken|U3:1:|\"/>"),
         131,
         {"RESULT=1", "STATUS=U2:1:|broken|U3:1:|", "count=10000"},
         [](const CMainData& d) {
             // "broken" has no colon, so reading stops there and the well-formed U3 entry after it
             // is never applied.
             EXPECT_EQ(StatusOf(d, "U2"), 1);
             EXPECT_EQ(StatusOf(d, "U3"), 0);
         }},
        {"negative COUNT applies nothing",
         people,
         User("<RELOGIN COUNT=\"-5\" STATUS=\"U2:1:|\"/>"),
         131,
         {"STATUS=U2:1:|"},
         [](const CMainData& d) { EXPECT_EQ(StatusOf(d, "U2"), 0); }},
        {"status change",
         people,
         User("<STATUS USERKEY=\"U3\" STATE=\"5\" LOGINTYPE=\"4\"/>"),
         138,
         {"USERKEY=U3", "state=5", "LOGINTYPE=4"},
         [](const CMainData& d) {
             // STATE sets the status. The single LOGINTYPE "4" goes to the mobile type, and the PC
             // type reads "0".
             EXPECT_EQ(StatusOf(d, "U3"), 5);
             const TreeCtrlItem* u3 = d.m_directory.FindUser("U3");
             ASSERT_NE(u3, nullptr);
             EXPECT_EQ(u3->mobileLoginType, "4");
             EXPECT_EQ(u3->pcLoginType, "0");
         }},
        {"own key reported logged out reads as out",
         [](CMainData& d) {
             // The own key is ME, so a reported STATE 0 for ourselves is stored as 7 rather than
             // 0.
             AddPerson(d, "ME");
             d.m_directory.SetOwnKey("ME");
         },
         User("<STATUS USERKEY=\"ME\" STATE=\"0\"/>"),
         138,
         {"USERKEY=ME", "state=0"},
         [](const CMainData& d) { EXPECT_EQ(StatusOf(d, "ME"), 7); }},
        {"log on or off",
         people,
         User("<LOGONOFF USERKEY=\"U4\" LOGIN=\"1\" LOGINTYPE=\"1\"/>"),
         139,
         {"USERKEY=U4", "state=1", "LOGINTYPE=1"},
         [](const CMainData& d) { EXPECT_EQ(StatusOf(d, "U4"), 1); }},
        {"unlock answer", none, User("<PASSWORD RESULT=\"1\"/>"), 142, {"RESULT=1"}, nothing},
        {"web login answer",
         none,
         User("<WEBAUTOLOGIN KIND=\"18\" KEY=\"wk\" PARAMETER=\"p\" PARAMETER2=\"q\"/>"),
         120,
         {"KEY=wk", "KIND=18", "PARAMETER=p", "PARAMETER2=q"},
         nothing},
        {"close order", none, User("<CLOSE/>"), 132, {"close"}, nothing},
        {"nickname of a colleague and of ourselves",
         [people](CMainData& d) {
             // myInfo has key U2, so the nickname reaches our own info as well as the directory.
             // The &amp; entity arrives unescaped as & in both the record and the stored nickname.
             people(d);
             d.m_session.myInfo.KEY = "U2";
         },
         User("<NICKNAME USERKEY=\"U2\" NAME=\"away &amp; busy\"/>"),
         144,
         {"USERKEY=U2", "NAME=away & busy"},
         [](const CMainData& d) {
             // Every placement of U2 gets the new nickname, not just the first one found.
             QList<TreeCtrlItem*> u2;
             d.m_directory.CollectPlacements("U2", u2);
             for (const TreeCtrlItem* n : u2)
                 EXPECT_EQ(n->NICKNAME, "away & busy");
             EXPECT_EQ(d.m_session.myInfo.NICKNAME, "away & busy");
         }},
        {"push always confirmed off",
         [](CMainData& d) { d.m_setting.m_bPushAlways = true; },
         User("<PUSHALWAYS RESULT=\"1\" ENABLE=\"0\"/>"),
         0,
         {"RESULT=1", "ENABLE=0"},
         [](const CMainData& d) { EXPECT_FALSE(d.m_setting.m_bPushAlways); }},
        {"push always refused changes nothing",
         [](CMainData& d) { d.m_setting.m_bPushAlways = true; },
         User("<PUSHALWAYS RESULT=\"0\" ENABLE=\"0\"/>"),
         0,
         {"RESULT=0", "ENABLE=0"},
         [](const CMainData& d) { EXPECT_TRUE(d.m_setting.m_bPushAlways); }},
        {"folder user removal has no effect",
         people,
         User("<USERDEL FOLDERKEY=\"F\" USERKEY=\"U2\"/>"),
         0,
         {},
         nothing},
        {"unknown operation", none, User("<WHATEVER A=\"1\"/>"), 0, {}, nothing},
        {"empty category", none, User(""), 0, {}, nothing},
        {"carried message with TOTAL 0 is ignored",
         people,
         User("<MNEWDATA "
              "TOTAL=\"0\">PFhNTD48VVNFUj48U1RBVFVTIFVTRVJLRVk9IlUyIiBTVEFURT0iNCIvPjwvVVNFUj48L1hNTD4=</"
              "MNEWDATA>"),
         0,
         {},
         [](const CMainData& d) { EXPECT_EQ(StatusOf(d, "U2"), 0); }},
        // base64 of <XML><USER><STATUS USERKEY="U2" STATE="4"/></USER></XML>, with a line break inside
        {"carried message is parsed as a message",
         people,
         User("<MNEWDATA "
              "TOTAL=\"1\">PFhNTD48VVNFUj48U1RBVFVTIFVTRVJLRVk9IlUy\r\nIiBTVEFURT0iNCIvPjwvVVNFUj48L1hNTD4=</"
              "MNEWDATA>"),
         138,
         {"USERKEY=U2", "state=4"},
         [](const CMainData& d) { EXPECT_EQ(StatusOf(d, "U2"), 4); }},
        {"carried garbage", none, User("<MNEWDATA TOTAL=\"1\">!!!not base64</MNEWDATA>"), 0, {}, nothing},
    };
    // A failing expectation is reported under the row's name by the scoped trace.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CMainData data;
        row.setup(data);
        // The receiver is built after setup, so it works on the data as setup left it.
        CReceiver receiver(data);
        // Receive returns the parsed message. The checks that follow inspect the record and then
        // the data it changed.
        const COM_TXT::SParsedMessage parsed = receiver.Receive(row.message);
        EXPECT_EQ(int(parsed.job), row.code);
        EXPECT_EQ(RecordFields(parsed), row.fields);
        row.check(data);
    }
}

TEST(UserMessages, SuccessfulLoginFillsTheSession)
{
    CMainData data;
    // Set first, so that PUSHALWAYS="0" in a successful login visibly clears it.
    data.m_setting.m_bPushAlways = true;
    CReceiver receiver(data);
    const QString message =
        User("<LOGIN RESULT=\"1\" USERKEY=\"U1\" USERNAME=\"Dana Kim\" NICKNAME=\"hi\" LOCALPHONE=\"201\" "
             "ID=\"dana\" "
             "DOMAIN=\"orbelin.test\" MOBILEPHONE=\"010\" SEX=\"2\" MYSIP=\"100\" MYSIPPASS=\"\" "
             "RUNRESOURCE=\"1\" "
             "DECIDE=\"3\" CIRCULATION=\"4\" MAIL=\"5\" MEMO=\"6\" REPORT=\"7\" TODO=\"8\" BOARD=\"9x\" "
             "NOTFILE=\"1\" "
             "SETPASSWORD=\"1\" AUTOLOGIN=\"1\" AUTOLOGINKEY=\"AK\" MODE=\"M\" PUSHALWAYS=\"0\"/>"
             "<MENU MAIL=\"0\" SMS=\"1\" FAX=\"0\" POSTIT=\"\"/>"
             "<DOMAIN COUNT=\"2\"><ITEM URL=\"a.test\" DOMAINKEY=\"A\">Alpha</ITEM><ITEM URL=\"b.test\" "
             "DOMAINKEY=\"B\">Beta"
             "</ITEM><ITEM URL=\"c.test\" "
             "DOMAINKEY=\"C\">Gamma</ITEM><SUPPORT>ROOMNAME,ACTIVEDROOM</SUPPORT></DOMAIN>");
    // Job returns the job code as an int. 101 is the login code, the same as for a failed login.
    EXPECT_EQ(receiver.Job(message), 101);
    const SSessionValues& s = data.m_session;
    EXPECT_EQ(s.strLoginResult, "1");
    EXPECT_EQ(s.OwnKey(), "U1");
    EXPECT_EQ(s.myInfo.NAME, "Dana Kim");
    EXPECT_EQ(s.myInfo.NICKNAME, "hi");
    EXPECT_EQ(s.myInfo.LOCALPHONE, "201");
    EXPECT_EQ(s.myInfo.MOBILEPHONE, "010");
    EXPECT_EQ(s.myInfo.SEX, 2);
    EXPECT_EQ(s.strLoginId, "dana");
    EXPECT_EQ(s.strDomain, "orbelin.test");
    EXPECT_FALSE(s.bVoiceTalk); // the soft-phone password is missing
    EXPECT_EQ(s.strRunResource, "1");
    // BOARD "9x" still reads as 9, so the leading digits are taken and the rest is ignored.
    EXPECT_EQ((QList<int>{s.nDecide, s.nCirculation, s.nMail, s.nMemo, s.nReport, s.nTodo, s.nBoard}),
              (QList<int>{3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(s.strAutoLoginKey, "AK");
    EXPECT_EQ(s.strLoginMode, "M");
    EXPECT_FALSE(data.m_setting.m_bPushAlways);
    // MENU attributes whose value is "0" are listed as off, in attribute order. SMS="1" and the
    // empty POSTIT are not listed.
    EXPECT_EQ(s.menusOff, (QStringList{"MAIL", "FAX"}));
    EXPECT_TRUE(s.bMultiDomain);
    // Two fixed entries, then COUNT items.
    ASSERT_EQ(s.domains.size(), 4);
    // The first fixed entry has an empty key. The second carries the key FAVORITE.
    EXPECT_EQ(s.domains[0].strDisplay, QStringLiteral("전체,total"));
    EXPECT_TRUE(s.domains[0].strKey.isEmpty());
    EXPECT_EQ(s.domains[1].strDisplay, QStringLiteral("즐겨,total"));
    EXPECT_EQ(s.domains[1].strKey, "FAVORITE");
    // Index 3 is the second ITEM. Its URL goes to strName, its text to strDisplay and its
    // DOMAINKEY to strKey.
    EXPECT_EQ(s.domains[3].strName, "b.test");
    EXPECT_EQ(s.domains[3].strDisplay, "Beta");
    EXPECT_EQ(s.domains[3].strKey, "B");
    // The SUPPORT text is a comma list, and each listed name sets its own flag.
    EXPECT_TRUE(s.bSupportRoomName);
    EXPECT_TRUE(s.bSupportActivedRoom);
}

TEST(UserMessages, LoginFollowUpElementsAreReadInOrderOnly)
{
    // Each case gives the text that follows a successful LOGIN and the three flags that text
    // should produce.
    struct Case
    {
        const char* name;
        const char* after; // what follows the LOGIN element
        bool mailOff;
        bool multiDomain;
        bool roomName;
    };
    // Elements are looked for moving forward only: MENU, then DOMAIN, then SUPPORT inside the
    // DOMAIN. Anything already passed is not seen. SUPPORT at the top level counts only when there
    // is no DOMAIN at all. DOMAIN COUNT 0 does not set multi-domain, and a COUNT larger than the
    // items present ends with the items, still setting multi-domain.
    const Case cases[] = {
        {"menu, domain, support",
         "<MENU MAIL=\"0\"/><DOMAIN COUNT=\"1\"><ITEM/><SUPPORT>ROOMNAME</SUPPORT></DOMAIN>", true, true,
         true},
        {"menu after domain is not seen", "<DOMAIN COUNT=\"1\"><ITEM/></DOMAIN><MENU MAIL=\"0\"/>", false,
         true, false},
        {"unknown elements between are passed",
         "<X/><MENU MAIL=\"0\"/><Y/><DOMAIN COUNT=\"1\"><Z/><SUPPORT>ROOMNAME</SUPPORT></DOMAIN>", true, true,
         true},
        {"support beside a domain is not seen", "<DOMAIN COUNT=\"0\"/><SUPPORT>ROOMNAME</SUPPORT>", false,
         false, false},
        {"support without a domain", "<MENU/><SUPPORT>ROOMNAME</SUPPORT>", false, false, true},
        {"support before the menu: menu not seen", "<SUPPORT>ROOMNAME</SUPPORT><MENU MAIL=\"0\"/>", false,
         false, true},
        {"COUNT larger than the items", "<DOMAIN COUNT=\"99999999\"><ITEM/></DOMAIN>", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMainData data;
        CReceiver receiver(data);
        // A minimal successful login with a key, followed by the case's own elements.
        EXPECT_EQ(receiver.Job(User((std::string("<LOGIN RESULT=\"1\" USERKEY=\"U\"/>") + c.after).c_str())),
                  101);
        EXPECT_EQ(data.m_session.menusOff.contains("MAIL"), c.mailOff);
        EXPECT_EQ(data.m_session.bMultiDomain, c.multiDomain);
        EXPECT_EQ(data.m_session.bSupportRoomName, c.roomName);
    }
}

// Builds one USERLIST directory part. Parts are numbered from 0, and the part whose CUR equals
// TOTAL is the last. The rows travel through UTF-8 and back on the way to User.
QString Part(const char* cur, const char* total, const char* rows)
{
    return User(QStringLiteral("<USERLIST CUR=\"%1\" TOTAL=\"%2\">%3</USERLIST>")
                    .arg(QLatin1String(cur), QLatin1String(total), QString::fromUtf8(rows))
                    .toUtf8()
                    .constData());
}

TEST(UserMessages, DirectoryInParts)
{
    CMainData data;
    // The language texts are loaded so that the favorites root gets a name.
    data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
    // Added before the download to show that part 0 clears what was there.
    AddPerson(data, "OLD");
    CReceiver receiver(data);

    EXPECT_EQ(receiver.Job(Part(
                  "0", "2",
                  "<DIR NAME=\"Sales\" KEY=\"D1\" PKEY=\"0\" HEADER=\"H\"/>"
                  "<ITEM NAME=\"Ann\" LONGNAME=\"Ann Lee\" NICKNAME=\"n\" KEY=\"U2\" PKEY=\"D1\" "
                  "GANANAME=\"g\" LOGINTYPE=\"1,4\" STATUS=\"3\" EMAIL=\"a@x\" LONGPOSITION=\"lp\" "
                  "POSITION=\"p\" MOBILEPHONE=\"m\" PHONE=\"ph\" LOCALPHONE=\"l\" SEX=\"1\" DUTY_NAME=\"d\" "
                  "BASEGROUP=\"b\" PHOTOTIME=\"77\" SIP=\"s\"/><NOTE/>")),
              103);
    // Part 0 of parts 0 to 2 leaves the download unfinished.
    EXPECT_EQ(int(receiver.Router().DirectoryComplete()), 0);
    EXPECT_EQ(data.m_directory.FindUser("OLD"), nullptr); // the first part starts afresh
    // Part 0 yields two departments: a favorites root made by the receiver, then Sales.
    ASSERT_EQ(data.m_directory.Departments().size(), 2u);
    const TreeCtrlItem& root = *data.m_directory.Departments()[0];
    EXPECT_EQ(root.KEY, "-1");
    EXPECT_EQ(root.PKEY, "00000000");
    EXPECT_EQ(root.HEADER, "00000000");
    EXPECT_EQ(root.nodeType, 7);
    EXPECT_FALSE(root.NAME.isEmpty()); // the language text of FAVORITES
    const TreeCtrlItem* ann = data.m_directory.FindUser("U2");
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(ann->LONGNAME, "Ann Lee");
    // LOGINTYPE "1,4" is split into PC "1" and mobile "4", just as in the relogin list.
    EXPECT_EQ(ann->pcLoginType, "1");
    EXPECT_EQ(ann->mobileLoginType, "4");
    EXPECT_EQ(ann->STATUS, 3);
    EXPECT_EQ(ann->PHOTOTIME, "77");
    EXPECT_EQ(ann->SIP, "s");
    // No favorites part has arrived yet, so Ann is not marked as a favorite.
    EXPECT_EQ(ann->favoriteEntry, 0);

    // The favorites part: DIRFAV copies a department, FAV makes a folder and ITEMFAV places a user
    // in it.
    EXPECT_EQ(receiver.Job(Part(
                  "1", "2",
                  "<DIRFAV NAME=\"S\" KEY=\"D1\" PKEY=\"-1\"/><FAV NAME=\"Mine\" KEY=\"F1\" PKEY=\"-1\"/>"
                  "<ITEMFAV NAME=\"Ann\" KEY=\"U2\" PKEY=\"F1\" LOGINTYPE=\"0\"/>")),
              103);
    EXPECT_EQ(int(receiver.Router().DirectoryComplete()), 0);
    // DIRFAV's D1 and the folder F1 are appended, so two departments become four.
    EXPECT_EQ(data.m_directory.Departments().size(), 4u);
    const TreeCtrlItem* f1 = data.m_directory.FindDepartment("F1");
    const TreeCtrlItem* d1 = data.m_directory.FindDepartment("D1");
    const TreeCtrlItem* u2 = data.m_directory.FindUser("U2");
    ASSERT_NE(f1, nullptr);
    ASSERT_NE(d1, nullptr);
    ASSERT_NE(u2, nullptr);
    // A FAV entry becomes a folder with folderFlag 1 and nodeType 2.
    EXPECT_EQ(f1->folderFlag, 1);
    EXPECT_EQ(f1->nodeType, 2);
    EXPECT_EQ(d1->nodeType, 1); // the later one wins the index
    // ITEMFAV marks U2 as a favorite and adds a second placement under F1, giving U2 two
    // placements.
    EXPECT_EQ(u2->favoriteEntry, 1);
    QList<TreeCtrlItem*> placements;
    data.m_directory.CollectPlacements("U2", placements);
    EXPECT_EQ(placements.size(), 2);

    // Part 2 with no rows finishes the download, because its CUR equals TOTAL.
    EXPECT_EQ(receiver.Job(Part("2", "2", "")), 103);
    EXPECT_EQ(int(receiver.Router().DirectoryComplete()), 1);
}

TEST(UserMessages, DirectoryDownloadThatDoesNotProgressEnds)
{
    // After part 0 of 3, each of these next parts ends the download: CUR 0 of TOTAL 0, empty
    // strings read as 0, CUR 5 past TOTAL 2, and part 1 sent a second time.
    const std::tuple<const char*, const char*, const char*, int> cases[] = {
        {"first and last at once", "0", "0", 1},
        {"empty counts as 0", "", "", 1},
        {"past the total", "5", "2", 1},
        {"a part repeated", "1", "3", 1},
    };
    for (const auto& [name, cur, total, last] : cases) {
        SCOPED_TRACE(name);
        CMainData data;
        CReceiver receiver(data);
        // Every case first opens a download of parts 0 to 3.
        receiver.Job(Part("0", "3", ""));
        if (std::string(name) == "a part repeated")
            receiver.Job(Part("1", "3", ""));
        receiver.Job(Part(cur, total, ""));
        EXPECT_EQ(int(receiver.Router().DirectoryComplete()), last);
    }
    // A proper sequence does not end early.
    CMainData data;
    CReceiver receiver(data);
    // Parts 0, 1 and 2 of 3 move forward one at a time, so none of them ends it.
    for (const char* cur : {"0", "1", "2"}) {
        receiver.Job(Part(cur, "3", ""));
        EXPECT_FALSE(receiver.Router().DirectoryComplete()) << cur;
    }
}

// A part of n users with keys from the given number on.
std::string Users(int first, int n)
{
    // Keys run from K<first> to K<first+n-1>, all under D1. Users(3, 2) gives K3 and K4.
    std::string rows;
    for (int i = first; i < first + n; ++i)
        rows += "<ITEM NAME=\"P" + std::to_string(i) + "\" KEY=\"K" + std::to_string(i) + "\" PKEY=\"D1\"/>";
    return rows;
}

TEST(UserMessages, DirectoryDownloadStopsAtItsLimits)
{
    using EDirectory = CMessageRouter::EDirectory;
    // Limits of 3 parts and 6 rows; every part but the last claims a total of 1000000000.
    struct SCase
    {
        const char* name;
        std::vector<int> rowsPerPart; // the last one is sent as the last part when lastIsLast
        bool lastIsLast;
        EDirectory expected;
        size_t usersKept;
        int partsTaken; // parts after which the router stopped asking (or finished)
    };
    // For {3,4}, part 0 keeps 3 rows and part 1 would reach 7, so it is cut at 6 and the state is
    // Stopped, yet that part still counts as taken. For {50}, the single part is cut to 6. In the
    // endless case, every total stays far off, so the download stops once the third part is taken.
    const SCase cases[] = {
        {"two parts, below the part limit", {1, 1}, true, EDirectory::Complete, 2, 2},
        {"three parts, at the part limit", {1, 1, 1}, true, EDirectory::Complete, 3, 3},
        {"endless: stops at the third part", {1, 1, 1, 1, 1}, false, EDirectory::Stopped, 3, 3},
        {"five rows, below the row limit", {3, 2}, true, EDirectory::Complete, 5, 2},
        {"six rows, at the row limit", {3, 3}, true, EDirectory::Complete, 6, 2},
        {"seven rows in the last part: cut at six", {3, 4}, true, EDirectory::Stopped, 6, 2},
        {"seven rows, more to come: cut at six", {3, 4, 1}, false, EDirectory::Stopped, 6, 2},
        {"one part far above the row limit", {50}, false, EDirectory::Stopped, 6, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CMainData data;
        CReceiver receiver(data);
        // The limits are set as parts, then rows.
        receiver.Router().SetDirectoryLimits({3, 6});
        const int parts = int(c.rowsPerPart.size());
        int next = 0;
        int taken = 0;
        for (int i = 0; i < parts; ++i) {
            const bool last = c.lastIsLast && i == parts - 1;
            const std::string cur = std::to_string(i);
            // A part claims to be the last only when its total equals its own CUR. Every other
            // part claims a total that is never reached.
            const std::string total = last ? cur : "1000000000";
            receiver.Job(Part(cur.c_str(), total.c_str(), Users(next, c.rowsPerPart[size_t(i)]).c_str()));
            next += c.rowsPerPart[size_t(i)];
            // An ignored part is not counted as taken, and the loop ends there.
            if (receiver.Router().DirectoryPartIgnored())
                break;
            ++taken;
            if (receiver.Router().DirectoryComplete())
                break;
        }
        EXPECT_EQ(receiver.Router().DirectoryState(), c.expected);
        EXPECT_EQ(data.m_directory.Users().size(), c.usersKept);
        EXPECT_EQ(taken, c.partsTaken);
        // What was kept is linked and findable: the first rows, in order.
        EXPECT_NE(data.m_directory.FindUser(QStringLiteral("K0")), nullptr);
        // K<usersKept> is the first row past what was kept. For the cut at six, K0 to K5 are
        // present and K6 is absent.
        EXPECT_EQ(data.m_directory.FindUser(QStringLiteral("K%1").arg(c.usersKept)), nullptr);
    }
}

TEST(UserMessages, DirectoryPartsAfterTheEndAreIgnoredUntilANewDownload)
{
    CMainData data;
    CReceiver receiver(data);
    // Two parts are allowed, and the row limit of 100 is never reached here.
    receiver.Router().SetDirectoryLimits({2, 100});
    receiver.Job(Part("0", "1000000000", Users(0, 1).c_str()));
    receiver.Job(Part("1", "1000000000", Users(1, 1).c_str()));
    // Neither part's total is reached, so the part limit stops the download.
    ASSERT_EQ(receiver.Router().DirectoryState(), CMessageRouter::EDirectory::Stopped);
    // A server that keeps pushing parts does not grow the chart.
    for (const char* cur : {"2", "3", "1"}) {
        receiver.Job(Part(cur, "1000000000", Users(10, 5).c_str()));
        EXPECT_TRUE(receiver.Router().DirectoryPartIgnored()) << cur;
    }
    EXPECT_EQ(data.m_directory.Users().size(), 2u);
    // Asked for again, the chart starts afresh with part 0, and the counts with it.
    receiver.Job(Part("0", "1", Users(20, 1).c_str()));
    EXPECT_FALSE(receiver.Router().DirectoryPartIgnored());
    EXPECT_EQ(receiver.Router().DirectoryState(), CMessageRouter::EDirectory::Loading);
    receiver.Job(Part("1", "1", Users(21, 1).c_str()));
    EXPECT_EQ(receiver.Router().DirectoryState(), CMessageRouter::EDirectory::Complete);
    // Only K20 and K21 remain: the restart cleared K0 and K1.
    EXPECT_EQ(data.m_directory.Users().size(), 2u);
    EXPECT_NE(data.m_directory.FindUser(QStringLiteral("K21")), nullptr);
}

TEST(UserMessages, UserFolders)
{
    CMainData data;
    CReceiver receiver(data);
    // Part 0 of 0 loads U2 and U3 and finishes the download in one message.
    receiver.Job(Part(
        "0", "0", "<ITEM NAME=\"Ann\" KEY=\"U2\" PKEY=\"D1\"/><ITEM NAME=\"Bo\" KEY=\"U3\" PKEY=\"D1\"/>"));
    // Log lines are captured from here on, so the folder log line below can be found.
    LogCapture log;

    // A new folder under the favorites root.
    EXPECT_EQ(receiver.Job(User("<FOLDERCREATE NAME=\"Team\" FOLDERKEY=\"F9\" PFOLDERKEY=\"0\"/>")), 0);
    EXPECT_TRUE(log.Has("[MESS]Folder Create..................."));
    TreeCtrlItem* folder = data.m_directory.FindDepartment("F9");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->NAME, "Team");
    EXPECT_EQ(folder->PKEY, "-1");
    EXPECT_EQ(folder->folderFlag, 1);
    EXPECT_EQ(folder->parent, data.m_directory.FindDepartment("-1"));

    // Renamed; a nested parent key is ignored.
    receiver.Job(User("<FOLDERCREATE NAME=\"Core team\" FOLDERKEY=\"F9\" PFOLDERKEY=\"0\"/>"));
    EXPECT_EQ(folder->NAME, "Core team");
    // A parent key other than "0" creates nothing, so no nested folder appears.
    receiver.Job(User("<FOLDERCREATE NAME=\"Sub\" FOLDERKEY=\"F10\" PFOLDERKEY=\"F9\"/>"));
    EXPECT_EQ(data.m_directory.FindDepartment("F10"), nullptr);

    // Users added: unknown keys skipped, the list ends at the first empty field.
    receiver.Job(User("<USERADD FOLDERKEY=\"F9\" RESULT=\"1\" USERKEY=\"U2,NOBODY,U3,,U2\"/>"));
    // U2 is added, NOBODY is skipped and U3 is added. The empty field then ends the list, so the
    // final U2 is never read.
    ASSERT_EQ(folder->children.size(), 2);
    EXPECT_EQ(folder->children[0]->KEY, "U2");
    EXPECT_EQ(folder->children[1]->KEY, "U3");
    // The user placed in the folder carries the folder's key as its parent.
    EXPECT_EQ(folder->children[0]->PKEY, "F9");
    // A RESULT of 0, or a folder key that isn't found, leaves the folder's children as they were.
    receiver.Job(User("<USERADD FOLDERKEY=\"F9\" RESULT=\"0\" USERKEY=\"U2\"/>"));
    receiver.Job(User("<USERADD FOLDERKEY=\"NOFOLDER\" RESULT=\"1\" USERKEY=\"U2\"/>"));
    EXPECT_EQ(folder->children.size(), 2);
}

} // namespace
