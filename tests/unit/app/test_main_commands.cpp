// The main pane's directory commands without windows: the menus a node offers under
// the server's switches, and the requests each command sends.
#include "app/CMainCommands.h"
#include "app/CMainData.h"
#include "protocol/CXmlWork.h"
#include "support/CReceiver.h"

#include "support/QtPrinters.h"
#include "support/QuietMessageLog.h"
#include "support/TestDirs.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using COM_TXT::CXmlWork;
namespace MC = MainCommand;

namespace {

// Wraps directory rows in the USER/USERLIST envelope that CReceiver::Job parses, with CUR and
// TOTAL both zero, so a fixture can load a whole company from one row string.
QString Part(const QString& rows)
{
    return QStringLiteral(
               "<XML><VER>20150915</VER><USER><USERLIST CUR=\"0\" TOTAL=\"0\">%1</USERLIST></USER></XML>")
        .arg(rows);
}

// Own user U0 in D1; U2 offline; U3 without soft phone; the favorites hold the folder
// F1 (with U1 in it) and a copy of department D2.
constexpr const char* kCompany = "<DIR NAME=\"Top\" KEY=\"T\" PKEY=\"0\"/>"
                                 "<DIR NAME=\"Sales\" KEY=\"D1\" PKEY=\"T\"/>"
                                 "<DIR NAME=\"Sites\" KEY=\"D2\" PKEY=\"T\"/>"
                                 "<FAV NAME=\"Mine\" KEY=\"F1\" PKEY=\"-1\"/>"
                                 "<DIRFAV NAME=\"Sites\" KEY=\"D2\" PKEY=\"-1\"/>"
                                 "<ITEM NAME=\"Me\" KEY=\"U0\" PKEY=\"D1\" STATUS=\"1\" SIP=\"s0\"/>"
                                 "<ITEM NAME=\"Ann\" KEY=\"U1\" PKEY=\"D1\" STATUS=\"1\" SIP=\"s1\" "
                                 "BASEGROUP=\"D1\" POSITION=\"Lead\" EMAIL=\"ann@x\" PHONE=\"11\"/>"
                                 "<ITEMFAV NAME=\"Ann\" KEY=\"U1\" PKEY=\"F1\" STATUS=\"1\" SIP=\"s1\"/>"
                                 "<ITEM NAME=\"Bo\" KEY=\"U2\" PKEY=\"D1\" STATUS=\"0\" SIP=\"s2\"/>"
                                 "<ITEM NAME=\"Cy\" KEY=\"U3\" PKEY=\"D2\" STATUS=\"3\" BASEGROUP=\"Sites\"/>"
                                 "<ITEM NAME=\"Di\" KEY=\"U4\" PKEY=\"D2\" STATUS=\"1\" SIP=\"s4\" "
                                 "BASEGROUP=\"GONE\" POSITION=\"Lead\"/>";

// The request as "CATEGORY:inner element", line breaks of the writer removed.
QString Inner(QString request)
{
    // The writer puts "\r\n" between elements, and "." in QRegularExpression does not match line
    // breaks, so without this removal "(.*)" would fail on every multi-line request.
    request.remove(QStringLiteral("\r\n"));
    // The back-reference \1 makes the closing tag match the category element, so
    // "<XML><VER>..</VER><CHAT><X/></CHAT></XML>" becomes "CHAT:<X/>"; the version value is
    // dropped from every expectation.
    static const QRegularExpression envelope(
        QStringLiteral("^<XML><VER>[^<]*</VER><(\\w+)>(.*)</\\1></XML>$"));
    const auto match = envelope.match(request);
    // A request without the envelope is returned whole, so a failed comparison still shows what
    // was sent.
    return match.hasMatch() ? match.captured(1) + QLatin1Char(':') + match.captured(2) : request;
}

// Members are built in declaration order: data must exist before work and commands, which take it,
// and sent must exist before the send callback can append to it.
struct SPane
{
    TestDir dir;
    CMainData data;
    CXmlWork work{&data};
    QStringList sent;
    // Each outgoing request is stored in its Inner form, and the callback reports the request's
    // length back to CMainCommands.
    CMainCommands commands{data, work, [this](const QString& request) {
                               sent << Inner(request);
                               return int(request.size());
                           }};

    explicit SPane(const QString& rows = QString::fromLatin1(kCompany))
    {
        // The settings file lives in the temporary directory, so choices saved by commands land
        // there and can be reread, as the format test does through Config().
        CMainSetting::SConfig config;
        config.filePath = dir.Path(QStringLiteral("save_set.xml"));
        data.m_setting.SetConfig(config);
        // The session and the directory both learn the own key U0 before the rows are parsed by
        // Job.
        data.m_session.myInfo.KEY = QStringLiteral("U0");
        data.m_directory.SetOwnKey(QStringLiteral("U0"));
        CReceiver(data).Job(Part(rows));
        // The talk list gets the own key too; the chat test fills it with rooms afterwards.
        data.m_talkList.SetOwnKey(QStringLiteral("U0"));
    }
    CDirectory& Dir() { return data.m_directory; }
    // The placement of a key under the department (or folder) with that key.
    TreeCtrlItem* Node(const char* key, const char* under)
    {
        QList<TreeCtrlItem*> all;
        Dir().CollectPlacements(QString::fromLatin1(key), all);
        Dir().CollectDepartments(QString::fromLatin1(key), all);
        for (TreeCtrlItem* node : all)
            if (node->parent && node->parent->KEY == QLatin1String(under))
                return node;
        return nullptr;
    }
    // The favorites side is rooted at the department key "-1", the PKEY given to FAV, DIRFAV and
    // ITEMFAV rows.
    TreeCtrlItem* Root() { return Dir().FindDepartment(QStringLiteral("-1")); }
    QString Children(const char* key)
    {
        const TreeCtrlItem* node = Dir().FindDepartment(QString::fromLatin1(key));
        if (!node) {
            ADD_FAILURE() << "no department " << key;
            return QStringLiteral("<none>");
        }
        QStringList keys;
        for (const TreeCtrlItem* child : node->children)
            keys << child->KEY;
        return keys.join(QLatin1Char(','));
    }
};

// A menu as text: ids in order, "-" for a separator, "[...]" a submenu, "!" greyed,
// "*" checked.
QString Shape(const QList<SMenuEntry>& menu)
{
    QStringList parts;
    for (const SMenuEntry& entry : menu) {
        if (entry.separator) {
            parts << QStringLiteral("-");
            continue;
        }
        QString part = entry.children.isEmpty() ? QString::number(entry.id)
                                                : QLatin1Char('[') + Shape(entry.children) + QLatin1Char(']');
        if (!entry.enabled)
            part += QLatin1Char('!');
        if (entry.checked)
            part += QLatin1Char('*');
        parts << part;
    }
    return parts.join(QLatin1Char(' '));
}

// The format and sort submenus as they look with the settings a fresh pane has and nicknames off:
// nothing checked among the formats, the first sort entry checked.
constexpr const char* kFormats = "[41131 41134 41135 41136 41137 41138 - 41142]";
constexpr const char* kSort = "[41139* 41140]";

TEST(MainCommandsMenu, UserMenuFollowsSwitchesAndGreysByColleague)
{
    struct SCase
    {
        const char* name;
        const char* user;
        const char* under;
        std::function<void(CMainData&)> setup;
        QString shape;
    };
    // The part after the user-specific entries, shared by every case that leaves formats and
    // sorting alone.
    const QString tail = QStringLiteral(" - %1 %2 - 41116 41117 32904 - 32896").arg(kFormats, kSort);
    const QList<SCase> cases = {
        {"online colleague, every feature",
         "U1",
         "D1",
         {},
         "41122 41125 41126 41127 41128 41129 32903 32906" + tail},
        {"logged out: remote, talk, file and favorites add greyed",
         "U2",
         "D1",
         {},
         "41122 41125 41126 41127! 41128 41129! 32903! 32906! - " + QString::fromLatin1(kFormats) + " " +
             kSort + " - 41116! 41117 32904 - 32896"},
        {"logged out with memos only for those logged in", "U2", "D1",
         [](CMainData& d) { d.m_server.m_nMemoLoginEnable = 1; },
         "41122 41125! 41126 41127! 41128 41129! 32903! 32906! - " + QString::fromLatin1(kFormats) + " " +
             kSort + " - 41116! 41117 32904 - 32896"},
        {"no soft phone: voice and video greyed",
         "U3",
         "D2",
         {},
         "41122 41125 41126 41127 41128 41129 32903! 32906!" + tail},
        {"the user himself", "U0", "D1", {}, "41122! 41125 41126! 41127 41128! 41129! 32903! 32906!" + tail},
        {"features off", "U1", "D1",
         [](CMainData& d) {
             // Each switch turns one feature off except m_nMailNotMailUserMenu and m_nUserSearch,
             // which are set to 1; the expected menu keeps two leading entries and gains 41118.
             d.m_server.m_nMemo = 0;
             d.m_server.m_nMailNotMailUserMenu = 1;
             d.m_server.m_nSms = 0;
             d.m_server.m_nFileTrans = 0;
             d.m_server.m_nRemoteControl = 0;
             d.m_server.m_nVideoChat = 0;
             d.m_server.m_nUserSearch = 1;
         },
         QStringLiteral("41122 32903 - %1 %2 - 41116 41117 32904 - 41118 - 32896").arg(kFormats, kSort)},
        {"nickname formats and current format checked", "U1", "D1",
         [](CMainData& d) {
             // Nicknames on adds 41130 and 41132 to the format submenu, format 8 checks 41138,
             // sort 2 checks 41140, and m_nOnlineView 1 checks 41142.
             d.m_setting.m_bNickView = true;
             d.m_setting.m_nTreeItemView = 8;
             d.m_setting.m_nTreeItemSort = 2;
             d.m_setting.m_nOnlineView = 1;
             d.m_server.m_nVoiceChat = 0;
         },
         "41122 41125 41126 41127 41128 41129 - [41130 41131 41132 41134 41135 41136 41137 41138* - 41142*] "
         "[41139 41140*] - 41116 41117 32904 - 32896"},
        {"configured menu in its order, unknown names skipped", "U2", "D1",
         [](CMainData& d) {
             // The configured names are followed in their own order; "nonsense" yields no entry,
             // and a separator appears after the first entry.
             d.m_server.m_mainPopupMenu = {
                 "talk",           "sp",          "memo",       "todo",           "changeviewform",
                 "changesortform", "addfavorite", "nonsense",   "deletefavorite", "editfavorite",
                 "talkhistory",    "memohistory", "todohistory"};
         },
         QStringLiteral("41122 - 41125 41150 %1 %2 41116! 41117 32904 41151 41152 41153")
             .arg(kFormats, kSort)},
    };
    // A fresh pane for each case keeps one case's switches from leaking into the next.
    for (const SCase& c : cases) {
        SPane pane;
        // Nicknames are forced off before setup, so only the nickname case gets the longer format
        // submenu.
        pane.data.m_setting.m_bNickView = false;
        if (c.setup)
            c.setup(pane.data);
        // U1 also sits in folder F1, so the placement is picked by its parent.
        const TreeCtrlItem* user = pane.Node(c.user, c.under);
        ASSERT_TRUE(user) << c.name;
        EXPECT_EQ(Shape(pane.commands.UserMenu(*user)), c.shape) << c.name;
    }
}

TEST(MainCommandsMenu, DepartmentMenusAndTheFavoritesSide)
{
    SPane pane;
    // The organization's D1, the favorites root and the user folder F1 each get their own
    // department menu.
    const TreeCtrlItem* sales = pane.Dir().FindDepartment(QStringLiteral("D1"));
    const TreeCtrlItem* root = pane.Root();
    const TreeCtrlItem* folder = pane.Node("F1", "-1");
    ASSERT_NE(sales, nullptr);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(Shape(pane.commands.DepartmentMenu(*sales)), "41111 41112 41113 41115 - 41116 41117 32904");
    // The favorites root: add and delete greyed, a folder can be made.
    EXPECT_EQ(Shape(pane.commands.DepartmentMenu(*root)),
              "41111 41112 41113 41115 - 41116! 41117! 32904 41119");
    // A user folder can be renamed.
    EXPECT_EQ(Shape(pane.commands.DepartmentMenu(*folder)),
              "41111 41112 41113 41115 - 41116 41117 32904 41120");
    // With mail in an outside program neither group mail nor group SMS is offered;
    // the configured department menu replaces the default one.
    pane.data.m_server.m_nMailNotMailUserMenu = 1;
    EXPECT_EQ(Shape(pane.commands.DepartmentMenu(*sales)), "41111 41112 - 41116 41117 32904");
    // Four configured group names give three entries here, in the configured order and without the
    // default tail.
    pane.data.m_server.m_mainPopupMenuGroup = {"talk", "memo", "sp", "addfavorite"};
    EXPECT_EQ(Shape(pane.commands.DepartmentMenu(*sales)), "41111 41112 - 41116");
    // The configured menu names the sort by name with its own text.
    pane.data.m_server.m_mainPopupMenu = {"changesortform"};
    // The configured list changes the text of the second sort entry to the TREESORT_NAME string.
    EXPECT_EQ(pane.commands.SortMenu()[1].text, pane.data.Text(QStringLiteral("TREESORT_NAME")));
}

TEST(MainCommands, ChatReusesTheRoomTheColleaguesHave)
{
    SPane pane;
    // No room yet: the server is asked for one, the own key left out.
    EXPECT_TRUE(pane.commands.Execute(MC::Talk, {pane.Node("U1", "D1"), pane.Node("U0", "D1")}));
    EXPECT_EQ(pane.sent.takeLast(), "CHAT:<ROOMCREATE TAG=\"\"><ROOM WHO=\"U1\" NAME=\"Ann\"/></ROOMCREATE>");
    // A department gives every member below every department with its key, once.
    EXPECT_TRUE(pane.commands.Execute(
        MC::GroupTalk, {pane.Dir().FindDepartment(QStringLiteral("D2")), pane.Node("U3", "D2")}));
    EXPECT_EQ(pane.sent.takeLast(), "CHAT:<ROOMCREATE TAG=\"\"><ROOM WHO=\"U3\" NAME=\"Cy\"/>"
                                    "<ROOM WHO=\"U4\" NAME=\"Di\"/></ROOMCREATE>");
    // The talk list knows their rooms: those are opened instead.
    for (const auto& [room, members] :
         {std::pair{"R1", QStringList{"U1"}}, {"R2", QStringList{"U3", "U4"}}}) {
        auto item = std::make_unique<CListTalkBox::ITEM>();
        item->ROOMKEY = QString::fromLatin1(room);
        item->memberKeys = members;
        pane.data.m_talkList.Add(std::move(item));
    }
    const TreeCtrlItem* ann = pane.Node("U1", "D1");
    const TreeCtrlItem* own = pane.Node("U0", "D1");
    ASSERT_NE(ann, nullptr);
    ASSERT_NE(own, nullptr);
    // Ann's one-to-one room R1 is known, so ROOMONE asks for it instead of ROOMCREATE.
    EXPECT_TRUE(pane.commands.OpenOneToOne(*ann));
    EXPECT_EQ(pane.sent.takeLast(), "CHAT:<ROOMONE ROOMKEY=\"R1\"/>");
    // The keys are given in another order than R2's members and still find R2.
    EXPECT_TRUE(pane.commands.StartChat({"U4", "U3"}));
    EXPECT_EQ(pane.sent.takeLast(), "CHAT:<ROOMONE ROOMKEY=\"R2\"/>");
    // A double click on oneself and an empty selection do nothing.
    EXPECT_FALSE(pane.commands.OpenOneToOne(*own));
    EXPECT_FALSE(pane.commands.Execute(MC::Talk, {}));
    // Every earlier request was taken with takeLast, so an empty list shows the last two calls
    // sent nothing.
    EXPECT_TRUE(pane.sent.isEmpty());
}

TEST(MainCommands, FavoritesAddedOnceAndDeletedWithTheRightRequest)
{
    SPane pane;
    // The FAV row F1 and the DIRFAV row D2 sit under the root in row order.
    EXPECT_EQ(pane.Children("-1"), "F1,D2");
    // A user node is sent with TARGET "U", a department with "G", one request each in selection
    // order.
    EXPECT_TRUE(pane.commands.Execute(MC::FavoritesAdd, {pane.Node("U2", "D1"), pane.Node("D1", "T")}));
    EXPECT_EQ(pane.sent, (QStringList{"ALARM:<FAVORITE TARGET=\"U\" KEY=\"U2\" MODE=\"ADD\"/>",
                                      "ALARM:<FAVORITE TARGET=\"G\" KEY=\"D1\" MODE=\"ADD\"/>"}));
    // The favorites tree is updated locally at once; no answer from the server is simulated.
    EXPECT_EQ(pane.Children("-1"), "F1,D2,U2,D1"); // users below the departments here
    // Already there, or a node of the favorites side: nothing is sent.
    pane.sent.clear();
    // U2 is already a favorite, D2 already copied and U1 in F1 is on the favorites side, so
    // nothing qualifies and false is returned.
    EXPECT_FALSE(
        pane.commands.AddFavorites({pane.Node("U2", "D1"), pane.Node("D2", "T"), pane.Node("U1", "F1")}));
    EXPECT_TRUE(pane.sent.isEmpty());

    // Deleting: a user in a folder, a favorite user, a copied department, a folder.
    EXPECT_TRUE(pane.commands.Execute(MC::FavoritesDelete,
                                      {pane.Node("U1", "F1"), pane.Node("U2", "-1"), pane.Node("D2", "-1")}));
    // The requests do not follow the selection order: the department delete comes first, then the
    // folder user, then the favorite user; the folder user's key list ends with ",".
    EXPECT_EQ(pane.sent, (QStringList{"ALARM:<FAVORITE TARGET=\"G\" KEY=\"D2\" MODE=\"DEL\"/>",
                                      "USERFOLDER:<USERDEL FOLDERKEY=\"F1\" USERKEY=\"U1,\" GROUPKEY=\"\"/>",
                                      "ALARM:<FAVORITE TARGET=\"U\" KEY=\"U2\" MODE=\"DEL\"/>"}));
    EXPECT_EQ(pane.Children("-1"), "F1,D1");
    EXPECT_EQ(pane.Children("F1"), "");
    // The organization keeps its people and the copied department's users are gone
    // from the lists with it.
    EXPECT_EQ(pane.Children("D2"), "U3,U4");
    // U3 is left with one placement, so the copy's placement under the removed D2 is gone.
    QList<TreeCtrlItem*> placements;
    pane.Dir().CollectPlacements(QStringLiteral("U3"), placements);
    EXPECT_EQ(placements.size(), 1);
    // Only the organization's D2 remains to be found by its key.
    EXPECT_EQ(pane.Dir().FindDepartment(QStringLiteral("D2")), pane.Node("D2", "T"));
    // A folder selected with a user inside it goes once, with the user.
    pane.sent.clear();
    // Puts U3 in F1 on the local tree only; sent stays empty until the delete below.
    pane.Dir().AddUsersToFolder(QStringLiteral("F1"), {QStringLiteral("U3")});
    EXPECT_TRUE(pane.commands.DeleteFavorites({pane.Node("U3", "F1"), pane.Node("F1", "-1")}));
    // Only FOLDERDEL goes out; the user inside the selected folder is not sent separately.
    EXPECT_EQ(pane.sent, QStringList{"USERFOLDER:<FOLDERDEL FOLDERKEY=\"F1\"/>"});
    EXPECT_EQ(pane.Children("-1"), "D1");
    ASSERT_NE(pane.Root(), nullptr);
    // The copied D1 brings U0, U1 and U2, so the root counts 3.
    EXPECT_EQ(pane.Root()->totalCount, 3); // the people of the copied D1
}

TEST(MainCommands, FoldersAndDrops)
{
    SPane pane;
    // A name of spaces only is refused without a request; the next name is trimmed to "Team".
    EXPECT_FALSE(pane.commands.CreateFolder(QStringLiteral("   ")));
    EXPECT_TRUE(pane.commands.CreateFolder(QStringLiteral("  Team  ")));
    TreeCtrlItem* folder = pane.Node("F1", "-1");
    TreeCtrlItem* department = pane.Node("D2", "-1");
    ASSERT_NE(folder, nullptr);
    ASSERT_NE(department, nullptr);
    // An empty name is refused before anything is sent.
    EXPECT_FALSE(pane.commands.RenameFolder(*folder, QString()));
    EXPECT_FALSE(pane.commands.RenameFolder(*department, QStringLiteral("x"))); // not a folder
    // A rename goes out as FOLDERCREATE carrying the existing FOLDERKEY "F1", where a new folder
    // has an empty FOLDERKEY.
    EXPECT_TRUE(pane.commands.RenameFolder(*folder, QStringLiteral("Close")));
    // Three colleagues dropped on a folder: one request, each key followed by ",".
    EXPECT_TRUE(pane.commands.DropOn(pane.Node("F1", "-1"), {"U2", "U3", "U4"}));
    // Dropped on the favorites root: they become favorites.
    EXPECT_TRUE(pane.commands.DropOn(pane.Root(), {"U3"}));
    // Dropped on the organization: nothing.
    EXPECT_FALSE(pane.commands.DropOn(pane.Node("D1", "T"), {"U3"}));
    // Only successful calls appear; both refusals and the drop on the organization added nothing.
    EXPECT_EQ(pane.sent,
              (QStringList{"USERFOLDER:<FOLDERCREATE NAME=\"Team\" PFOLDERKEY=\"0\" FOLDERKEY=\"\"/>",
                           "USERFOLDER:<FOLDERCREATE NAME=\"Close\" PFOLDERKEY=\"0\" FOLDERKEY=\"F1\"/>",
                           "USERFOLDER:<USERADD FOLDERKEY=\"F1\" USERKEY=\"U2,U3,U4,\" GROUPKEY=\"\"/>",
                           "ALARM:<FAVORITE TARGET=\"U\" KEY=\"U3\" MODE=\"ADD\"/>"}));
}

TEST(MainCommands, FormatSortAndLoggedInOnlyAreSavedAndOnlyChangesReload)
{
    SPane pane;
    pane.data.m_setting.m_nTreeItemView = 3;
    pane.data.m_setting.m_nTreeItemSort = 1;
    // Format 3 is already current, so choosing it changes nothing and returns false.
    EXPECT_FALSE(pane.commands.Execute(MC::FormatCommand(3), {}));
    // FormatOf(41134) is 4 and 41133 is skipped, so 41135 to 41138 give 5 to 8; the raw id 41138
    // sets format 8.
    EXPECT_TRUE(pane.commands.Execute(41138, {}));
    EXPECT_EQ(pane.data.m_setting.m_nTreeItemView, 8);
    // Sort 1 is already the current sort, so this choice returns false.
    EXPECT_FALSE(pane.commands.Execute(MC::SortByTitle, {})); // the checked entry
    EXPECT_TRUE(pane.sent.isEmpty());                         // formats never ask the server
    // A sort change reloads the list from the server, with the own key as USERKEY.
    EXPECT_TRUE(pane.commands.Execute(MC::SortByName, {}));
    EXPECT_EQ(pane.sent.takeLast(), "USER:<USERLIST USERKEY=\"U0\" SORT=\"NAME\" LANGUAGE=\"ko\"/>");
    // The logged-in-only switch reloads with the same request, the name sort now in force.
    EXPECT_TRUE(pane.commands.Execute(MC::LoginStaff, {}));
    EXPECT_EQ(pane.sent.takeLast(), "USER:<USERLIST USERKEY=\"U0\" SORT=\"NAME\" LANGUAGE=\"ko\"/>");
    // What was chosen is in the saved settings.
    CMainSetting reread;
    reread.SetConfig(pane.data.m_setting.Config());
    ASSERT_EQ(reread.Load(), CMainSetting::LoadResult::Loaded);
    EXPECT_EQ(reread.m_nTreeItemView, 8);
    EXPECT_EQ(reread.m_nTreeItemSort, 2);
    EXPECT_EQ(reread.m_nOnlineView, 1);
    // The format ids skip 41133.
    EXPECT_EQ(MC::FormatOf(41133), 0);
    EXPECT_EQ(MC::FormatOf(41134), 4);
}

TEST(MainCommands, MailAndSmsPagesCarryEncodedValuesAndTheKeyIsAskedFirst)
{
    // A key as a hostile directory could send it.
    SPane pane(QString::fromLatin1(kCompany) +
               QStringLiteral("<ITEM NAME=\"Ed\" KEY=\"U1&amp;act=del\" PKEY=\"D1\" STATUS=\"1\"/>"));
    QList<QUrl> opened;
    // URLs are collected instead of opened, and the web base is set explicitly for the expected
    // pages.
    pane.commands.SetUrlOpener([&](const QUrl& url) { opened << url; });
    pane.commands.SetWebBase(QStringLiteral("http://gw.test:8080"));
    // Mail first asks for a login key with KIND 7 and opens nothing until it arrives.
    EXPECT_TRUE(pane.commands.Execute(MC::Mail, {pane.Node("U1&act=del", "D1"), pane.Node("U3", "D2")}));
    EXPECT_EQ(pane.sent.takeLast(), "USER:<WEBAUTOLOGIN KIND=\"7\" PARAMETER=\"\" PARAMETER2=\"\"/>");
    EXPECT_TRUE(opened.isEmpty());
    // No request of kind 13 is pending, so this answer is refused.
    EXPECT_FALSE(pane.commands.WebLoginAnswered(13, QStringLiteral("K"))); // nobody waits for an SMS page
    EXPECT_TRUE(pane.commands.WebLoginAnswered(7, QStringLiteral("k#1 2")));
    ASSERT_EQ(opened.size(), 1);
    // Every value is percent-encoded: "#" as %23, space %20, "&" %26, "=" %3D and the key
    // separator "," %2C, so no value can add query fields.
    EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded),
              "http://gw.test:8080/cgi-bin/NEW/write.do?&act=write&key=k%231%202&pkey=U1%26act%3Ddel%2CU3");
    // The pending mail request was used by the first answer.
    EXPECT_FALSE(pane.commands.WebLoginAnswered(7, QStringLiteral("again"))); // once per command

    EXPECT_TRUE(pane.commands.Execute(MC::Sms, {pane.Node("U3", "D2")}));
    EXPECT_EQ(pane.sent.takeLast(), "USER:<WEBAUTOLOGIN KIND=\"13\" PARAMETER=\"\" PARAMETER2=\"\"/>");
    EXPECT_TRUE(pane.commands.WebLoginAnswered(13, QStringLiteral("K")));
    EXPECT_EQ(opened.last().toString(QUrl::FullyEncoded),
              "http://gw.test:8080/cgi-bin/NEW/summary_arg.do?foo=login&move=sms2&key=K&pkey=U3");
    // Only web addresses are opened.
    pane.commands.SetWebBase(QStringLiteral("file:///etc"));
    // With a file: base the built URL is invalid, so nothing could be opened.
    EXPECT_FALSE(pane.commands.WebLoginUrl(7, QStringLiteral("k"), {}).isValid());
}

TEST(MainCommands, ANoticeClickOpensItsPageWithAKeyAskedForIt)
{
    SPane pane;
    QList<QUrl> opened;
    pane.commands.SetUrlOpener([&](const QUrl& url) { opened << url; });
    pane.commands.SetWebBase(QStringLiteral("http://gw.test:8080"));
    // m_nGroupware is set to 1 for every case below.
    pane.data.m_server.m_nGroupware = 1; // the memo page of the groupware server
    const struct
    {
        int popupKind;
        int webLoginKind;
        const char* reference;
        const char* page; // the key K follows
    } cases[] = {
        {2, 4, "", "/cgi-bin/NEW/summary_arg.do?foo=login&move=mail&key=K"},
        {3, 8, "M1", "/cgi-bin/NEW/summary_arg.do?foo=login&move=memo&key=K"},
        {4, 11, "B1&x", "/cgi-bin/NEW/summary_arg.do?foo=login&move=board&etc=B1%26x&key=K"},
        {5, 5, "", "/cgi-bin/NEW/summary_arg.do?foo=login&move=approval&key=K"},
        {6, 6, "", "/cgi-bin/NEW/summary_arg.do?foo=login&move=report&key=K"},
        {7, 9, "", "/cgi-bin/NEW/summary_arg.do?foo=login&move=todo&key=K"},
        {8, 10, "", "/cgi-bin/NEW/summary_arg.do?foo=login&move=circular&key=K"},
    };
    for (const auto& row : cases) {
        // Failures name the popup kind of the failing row.
        SCOPED_TRACE(row.popupKind);
        const QString reference = QString::fromLatin1(row.reference);
        // Notices of kinds 3 and 4 name their item; the others do not pass theirs on.
        ASSERT_TRUE(pane.commands.OpenNoticePage(row.popupKind, reference));
        // The reference is passed only for login kinds 8 and 11 (popup kinds 3 and 4), escaped as
        // XML, so "B1&x" goes out as "B1&amp;x".
        const QString parameter = row.webLoginKind == 8 || row.webLoginKind == 11 ? reference : QString();
        EXPECT_EQ(pane.sent.takeLast(),
                  QStringLiteral("USER:<WEBAUTOLOGIN KIND=\"%1\" PARAMETER=\"%2\" PARAMETER2=\"\"/>")
                      .arg(row.webLoginKind)
                      .arg(parameter.toHtmlEscaped()));
        EXPECT_TRUE(opened.isEmpty()) << "nothing opens before the key is there";
        // The page opens only when the matching key comes back, and only once per click.
        EXPECT_TRUE(pane.commands.WebLoginAnswered(row.webLoginKind, QStringLiteral("K")));
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened.takeFirst().toString(QUrl::FullyEncoded),
                  QStringLiteral("http://gw.test:8080") + QString::fromLatin1(row.page));
        EXPECT_FALSE(pane.commands.WebLoginAnswered(row.webLoginKind, QStringLiteral("K2")))
            << "one page per click";
    }
    // The calendar's notice only closes; an answer nobody asked for opens nothing.
    EXPECT_FALSE(pane.commands.OpenNoticePage(9, QString()));
    // Kind 5 was answered in its row, so nothing is pending for it.
    EXPECT_FALSE(pane.commands.WebLoginAnswered(5, QStringLiteral("K")));
    EXPECT_TRUE(opened.isEmpty());

    // With a mail template the mail page opens at once, and nothing is asked.
    pane.data.m_server.m_strMailUrl = QStringLiteral("https://mail.test/?u=%messengerid%&p=%messengerpass%");
    pane.data.m_session.strLoginId = QStringLiteral("arvid");
    pane.data.m_session.strPassword = QStringLiteral("p&w 1");
    const int sent = pane.sent.size();
    EXPECT_TRUE(pane.commands.OpenNoticePage(2, QString()));
    EXPECT_EQ(pane.sent.size(), sent);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded),
              QStringLiteral("https://mail.test/?u=arvid&p=p%26w%201"));
}

TEST(MainCommands, LaterFeaturesGoThroughOneEntryPoint)
{
    SPane pane;
    QList<QPair<int, QStringList>> calls;
    // Commands routed here reach the callback with the selected keys instead of sending a request.
    pane.commands.SetFeatureEntry([&](int command, const QStringList& keys) {
        calls.append({command, keys});
    });
    for (const int command : {int(MC::Whisper), int(MC::Remote), int(MC::VoiceTalk), int(MC::FaceTalk)})
        EXPECT_TRUE(pane.commands.Execute(command, {pane.Node("U1", "D1")}));
    EXPECT_TRUE(pane.commands.Execute(MC::GroupWhisper, {pane.Dir().FindDepartment(QStringLiteral("D2"))}));
    EXPECT_EQ(calls.size(), 5);
    // A department selection is expanded to its members U3 and U4.
    EXPECT_EQ(calls.last(), qMakePair(int(MC::GroupWhisper), QStringList{"U3", "U4"}));
    EXPECT_TRUE(pane.sent.isEmpty());
}

TEST(MainCommands, UserInfoShowsTheRecordOnlyForAKnownDepartment)
{
    SPane pane;
    const TreeCtrlItem* annInFolder = pane.Node("U1", "F1");
    const TreeCtrlItem* annInSales = pane.Node("U1", "D1");
    const TreeCtrlItem* cy = pane.Node("U3", "D2");
    const TreeCtrlItem* diNode = pane.Node("U4", "D2");
    for (const TreeCtrlItem* node : {annInFolder, annInSales, cy, diNode})
        ASSERT_NE(node, nullptr);
    // The folder copy carries only name and status, but the name and photo key come out of the
    // record it names.
    const SUserInfoFields ann = pane.commands.UserInfoOf(*annInFolder);
    // The folder copy has no department of its own: the record it names does.
    EXPECT_EQ(ann.name, "Ann");
    EXPECT_EQ(ann.photoKey, "U1");
    const SUserInfoFields annOrg = pane.commands.UserInfoOf(*annInSales);
    // BASEGROUP "D1" is a department key and resolves to the name "Sales".
    EXPECT_EQ(annOrg.folder, "Sales");
    EXPECT_EQ(annOrg.position, "Lead");
    EXPECT_EQ(annOrg.email, "ann@x");
    EXPECT_EQ(annOrg.phone, "11");
    EXPECT_TRUE(annOrg.fax.isEmpty());
    // With m_nMail off, the email field is left empty.
    pane.data.m_server.m_nMail = 0;
    EXPECT_TRUE(pane.commands.UserInfoOf(*annInSales).email.isEmpty());
    // A base department given by its name.
    EXPECT_EQ(pane.commands.UserInfoOf(*cy).folder, "Sites");
    // A base department nobody knows: the name only.
    const SUserInfoFields di = pane.commands.UserInfoOf(*diNode);
    EXPECT_EQ(di.name, "Di");
    EXPECT_TRUE(di.position.isEmpty());
    EXPECT_TRUE(di.folder.isEmpty());
}

} // namespace
