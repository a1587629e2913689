// The main pane offscreen against the reference server: the real window logs in over
// 127.0.0.1 and the user's commands travel to the server and come back.
#include "DevServerDesk.h"

#include "app/CMainData.h"
#include "app/CServerDiscovery.h"
#include "app/CSessionController.h"
#include "chat/CChatRoom.h"
#include "chat/CChatTranscript.h"
#include "ui/CChatDlg.h"
#include "ui/CDlgFavSet.h"
#include "ui/CDlgFolderCreate.h"
#include "ui/CDlgMain.h"
#include "ui/CDlgUserInfo.h"
#include "ui/COChatView.h"
#include "ui/COHtmlEdit.h"
#include "ui/CPellanorDlg.h"
#include "ui/CSimpleTreeCtrl.h"
#include "ui/CTalkListView.h"
#include "ui/CTaskbarNotifier.h"

#include "support/EventWait.h"
#include "support/FastTimings.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "support/SessionRecorder.h"
#include "support/TestDirs.h"

#include "support/DragDrop.h"
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <gtest/gtest.h>

using DLG_UI::COChatView;
namespace MC = MainCommand;

namespace {

// The one search box serves every tab, and each tab keeps its own text and its own filter.
// Switching tabs puts back the text last used there. Filtering one tree leaves the filter already
// applied to another tree in place.
TEST(MainPaneWithServer, SearchOnEachTabKeepsItsOwnText)
{
    SServer server;
    ASSERT_TRUE(server.Start(Company()));
    SClient c;
    ASSERT_TRUE(c.Login(server, "arvid"));
    QTabWidget* tabs = c.Pane()->Tabs();
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), c.data.Text(QStringLiteral("MAIN_TAB_ORI")));
    EXPECT_EQ(tabs->tabText(1), c.data.Text(QStringLiteral("FAVORITES")));
    EXPECT_EQ(tabs->tabText(2), c.data.Text(QStringLiteral("MAIN_TAB_TALKLIST")));
    // Adding a favorite goes through the server, so the favorites tree lists U006 only after the
    // reply is handled; that is why the check waits instead of reading the tree at once.
    c.Select(c.Org(), {QStringLiteral("U006")});
    c.Pane()->RunCommand(MC::FavoritesAdd);
    ASSERT_TRUE(WaitUntil([&] { return c.ShownUsers(c.Fav()).contains(QStringLiteral("Fiora Lindqvist")); }));
    // The unfiltered size of the organization tree is taken before any search, so that clearing
    // the box at the end can be compared with it. The lower bound only confirms that the full
    // directory arrived.
    const int everyone = int(c.ShownUsers(c.Org()).size());
    EXPECT_GE(everyone, 40);

    QLineEdit* search = c.Pane()->SearchBox();
    // The spaces around the text do not reach the filter, so exactly one user matches. When the
    // tab is shown again later, the box holds the trimmed text.
    search->setText(QStringLiteral(" brana "));
    EXPECT_EQ(c.ShownUsers(c.Org()), QStringList{"Brana Volkova"});
    // The favorites tab has its own text: empty, everything shown.
    c.ShowTab(CDlgMain::kTabFavorites);
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_EQ(c.ShownUsers(c.Fav()), QStringList{"Fiora Lindqvist"});
    // With the favorites tab current, the text filters only the favorites tree, which becomes
    // empty. The organization tree keeps its own single match.
    search->setText(QStringLiteral("nobody"));
    EXPECT_TRUE(c.ShownUsers(c.Fav()).isEmpty());
    EXPECT_EQ(c.ShownUsers(c.Org()), QStringList{"Brana Volkova"}); // the other tab kept its filter
    c.ShowTab(CDlgMain::kTabTalkList);
    EXPECT_TRUE(search->text().isEmpty());
    search->setText(QStringLiteral("plans"));
    // On the talk-list tab the text goes to the talk list's filter rather than to a tree, so the
    // check reads m_talkList.Filter().
    EXPECT_EQ(c.data.m_talkList.Filter(), "plans");
    c.ShowTab(CDlgMain::kTabOrganization);
    EXPECT_EQ(search->text(), "brana"); // kept as searched: trimmed
    search->clear();
    // Clearing the box on the organization tab shows every user again, the same count taken before
    // the first search.
    EXPECT_EQ(c.ShownUsers(c.Org()).size(), everyone);
    c.ShowTab(CDlgMain::kTabFavorites);
    EXPECT_EQ(search->text(), "nobody");
}

// Three clients are built one after another on the same folder and log in as the same user. Each
// inner block ends its client before the next one starts, so each later client sees only what the
// earlier ones left.
TEST(MainPaneWithServer, FavoritesAddedAndRemovedStayThatWayAfterARestart)
{
    SServer server;
    ASSERT_TRUE(server.Start(Company()));
    auto folder = std::make_shared<TestDir>();
    {
        SClient c(folder);
        ASSERT_TRUE(c.Login(server, "arvid"));
        EXPECT_TRUE(c.Favorites().isEmpty());
        // One command adds both a user (U002) and a department (D200). Favorites() lists them with
        // a "G:" or "U:" prefix, and here the group comes first.
        c.Select(c.Org(), {QStringLiteral("U002"), QStringLiteral("D200")});
        c.Pane()->RunCommand(MC::FavoritesAdd);
        EXPECT_EQ(c.Favorites(), (QStringList{"G:Sales", "U:Brana Volkova"}));
        // Adding them again sends nothing and changes nothing.
        c.Pane()->RunCommand(MC::FavoritesAdd);
        EXPECT_EQ(c.Favorites().size(), 2);
    }
    {
        SClient c(folder);
        ASSERT_TRUE(c.Login(server, "arvid"));
        EXPECT_EQ(c.Favorites(), (QStringList{"G:Sales", "U:Brana Volkova"}));
        // Because a department was added, the favorites tree also shows that department's members,
        // not only the user who was picked.
        EXPECT_TRUE(
            c.ShownUsers(c.Fav()).contains(QStringLiteral("Edmar Quillon"))); // the department's people
        c.ShowTab(CDlgMain::kTabFavorites);
        // Only the user entry is selected and deleted. The group entry stays, and the organization
        // tree still lists the user.
        c.Select(c.Fav(), {QStringLiteral("U002")});
        c.Pane()->RunCommand(MC::FavoritesDelete);
        EXPECT_EQ(c.Favorites(), QStringList{"G:Sales"});
        // The organization chart keeps her.
        EXPECT_TRUE(c.ShownUsers(c.Org()).contains(QStringLiteral("Brana Volkova")));
    }
    // A third client on the same folder confirms that the deletion also lasts across a restart.
    SClient c(folder);
    ASSERT_TRUE(c.Login(server, "arvid"));
    EXPECT_EQ(c.Favorites(), QStringList{"G:Sales"});
}

// A favorites folder is created from the favorites root, renamed, and then given two members by a
// drop from the chart. A new client on the same folder must then show the folder's final name and
// its two members.
TEST(MainPaneWithServer, FolderCreatedRenamedAndFilledByDragAndDrop)
{
    SServer server;
    ASSERT_TRUE(server.Start(Company()));
    auto folder = std::make_shared<TestDir>();
    {
        SClient c(folder);
        ASSERT_TRUE(c.Login(server, "arvid"));
        c.ShowTab(CDlgMain::kTabFavorites);
        // The favorites root offers the new folder.
        c.Select(c.Fav(), {QStringLiteral("-1")});
        // "-1" is the key selected as the favorites root, and the same key is later looked up in
        // the directory to find the new folder as its first child.
        c.Pane()->RunCommand(MC::AddFolder);
        auto* dialog = c.Pane()->findChild<DLG_UI::CDlgFolderCreate*>();
        ASSERT_TRUE(dialog);
        // The name is typed with spaces around it. It is stored trimmed, and the rename dialog
        // later opens with the trimmed text.
        dialog->NameEdit()->setText(QStringLiteral("  Core team "));
        dialog->OkButton()->click();
        ASSERT_TRUE(WaitUntil([&] { return c.Favorites() == QStringList{"G:Core team"}; }));
        const TreeCtrlItem* favorites = c.data.m_directory.FindDepartment(QStringLiteral("-1"));
        ASSERT_NE(favorites, nullptr);
        ASSERT_FALSE(favorites->children.isEmpty());
        // The folder's key is read from the directory only after the server has confirmed the
        // folder. It is the test's only handle on the new node, used both for the rename and as
        // the drop target.
        const QString key = favorites->children.first()->KEY;

        c.Select(c.Fav(), {key});
        c.Pane()->RunCommand(MC::FolderRename);
        // The rename opens a new dialog, so the test waits for it to exist and looks it up again
        // instead of reusing the earlier pointer.
        ASSERT_TRUE(WaitUntil([&] { return c.Pane()->findChild<DLG_UI::CDlgFolderCreate*>() != nullptr; }));
        dialog = c.Pane()->findChild<DLG_UI::CDlgFolderCreate*>();
        EXPECT_EQ(dialog->NameEdit()->text(), "Core team");
        dialog->NameEdit()->setText(QStringLiteral("Inner circle"));
        dialog->OkButton()->click();
        ASSERT_TRUE(WaitUntil([&] { return c.Favorites() == QStringList{"G:Inner circle"}; }));

        // Two colleagues dragged from the chart onto the folder.
        c.ShowTab(CDlgMain::kTabOrganization);
        c.Select(c.Org(), {QStringLiteral("U003"), QStringLiteral("U007")});
        // The organization tree builds the drag data from its current selection, and the test owns
        // it. It is dropped at the centre of the folder's row in the favorites viewport.
        // Membership changes only after the server answers, so the check waits for exactly two
        // children.
        std::unique_ptr<QMimeData> mime(c.Org()->DragMimeData());
        c.ShowTab(CDlgMain::kTabFavorites);
        const QModelIndex target = c.Fav()->TreeModel()->IndexOf(c.Node(c.Fav(), key));
        ASSERT_TRUE(Drop(c.Fav()->viewport(), mime.get(), c.Fav()->visualRect(target).center()));
        ASSERT_TRUE(WaitUntil([&] {
            return c.data.m_directory.FindDepartment(key) &&
                   c.data.m_directory.FindDepartment(key)->children.size() == 2;
        }));
    }
    SClient c(folder);
    ASSERT_TRUE(c.Login(server, "arvid"));
    EXPECT_EQ(c.Favorites(), QStringList{"G:Inner circle"});
    // This test does not fix the order of the shown names, so they are sorted before comparing.
    QStringList people = c.ShownUsers(c.Fav());
    people.sort();
    EXPECT_EQ(people, (QStringList{"Corin Meadowes", "Gaspar Oyelaran"}));
}

TEST(MainPaneWithServer, DisplayFormatAndSortAreSavedAndSortAsksForTheListAgain)
{
    SServer server;
    ASSERT_TRUE(server.Start(Company()));
    auto folder = std::make_shared<TestDir>();
    {
        SClient c(folder);
        ASSERT_TRUE(c.Login(server, "arvid"));
        // rowText reads the display text of U005's row. That text follows the chosen display
        // format: first the name with the title in brackets, and after format 6 the name alone.
        const auto rowText = [&] {
            return c.Org()->TreeModel()->IndexOf(c.Node(c.Org(), QStringLiteral("U005"))).data().toString();
        };
        EXPECT_EQ(rowText(), "Edmar Quillon  [Sales Director]");
        c.Pane()->RunCommand(MC::FormatCommand(6)); // name only
        EXPECT_EQ(rowText(), "Edmar Quillon");

        // The log capture and the session recorder start only here, so requests and directory
        // loads from the login are not counted.
        LogCapture log;
        SessionRecorder seen(c.window->Session());
        const auto listRequests = [&] { return log.Matching(QStringLiteral("<USERLIST USERKEY=")).size(); };
        // The last check requires every USERLIST request seen to carry SORT="NAME". A request
        // caused by choosing the current sort would therefore fail that check, and so would a
        // second directory load.
        c.Pane()->RunCommand(MC::SortByTitle); // already the sort: nothing asked
        c.Pane()->RunCommand(MC::SortByName);
        // The server's list replaces the directory; the pane shows it again.
        ASSERT_TRUE(seen.WaitDirectoryLoads(1));
        EXPECT_EQ(c.window->Session().State(), CSessionController::EState::Online);
        // Draining events gives any further queued load a chance to run before the load count is
        // checked for exactly one.
        DrainEvents();
        EXPECT_EQ(seen.directoryLoads, 1);
        EXPECT_EQ(rowText(), "Edmar Quillon");
        EXPECT_EQ(listRequests(), log.Matching(QStringLiteral("SORT=\"NAME\"")).size());
    }
    // This client is built on the same folder and never logs in, so the values checked come only
    // from the saved settings.
    SClient c(folder);
    EXPECT_EQ(c.data.m_setting.m_nTreeItemView, 6);
    EXPECT_EQ(c.data.m_setting.m_nTreeItemSort, 2);
}

TEST(MainPaneWithServer, ContextMenuFollowsTheServerDescription)
{
    SServer server;
    // The option lists the main popup menu's entries in order. The expected texts show that "sp"
    // becomes a separator and that each other name becomes one menu entry.
    SRV::SOption menu{
        QStringLiteral("mainpopupmenu"), {}, {}, {"talk", "sp", "addfavorite", "changesortform"}};
    ASSERT_TRUE(server.Start(Company({menu})));
    SClient c;
    ASSERT_TRUE(c.Login(server, "arvid"));
    // QSignalSpy can store the QMenu* argument of contextMenuShown, and value<QMenu*>() can read
    // it back, only once the type is registered.
    qRegisterMetaType<QMenu*>();
    QSignalSpy shown(c.Pane(), &CDlgMain::contextMenuShown);
    // A right click on a colleague (logged out: favorites add is greyed).
    const QModelIndex brana = c.Org()->TreeModel()->IndexOf(c.Node(c.Org(), QStringLiteral("U002")));
    // Scrolling first gives the row a visible rectangle, so the synthetic right click at its
    // centre lands on that row.
    c.Org()->scrollTo(brana);
    const QPoint at = c.Org()->visualRect(brana).center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, c.Org()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(c.Org()->viewport(), &click);
    ASSERT_EQ(shown.size(), 1);
    auto* popup = shown[0][0].value<QMenu*>();
    QStringList texts;
    // Each action is written as "-" for a separator, or as its text with "!" added when it is
    // disabled. One list comparison then checks order, labels and enabled state together.
    for (QAction* action : popup->actions())
        texts << (action->isSeparator()
                      ? QStringLiteral("-")
                      : action->text() + (action->isEnabled() ? QString() : QStringLiteral("!")));
    EXPECT_EQ(texts, (QStringList{c.data.Text(QStringLiteral("MAINMENU_TALK")) + "(&C)\tCtrl+C", "-",
                                  c.data.Text(QStringLiteral("MAINMENU_FAVORITESADD")) + "!",
                                  c.data.Text(QStringLiteral("MAINMENU_TREESORT"))}));
    popup->close();
    // A department keeps the default menu (the description gives none for it).
    QMenu* department = c.Pane()->ContextMenu(c.Node(c.Org(), QStringLiteral("D200")));
    ASSERT_TRUE(department);
    EXPECT_EQ(department->actions().first()->data().toInt(), int(MC::GroupTalk));
    delete department;
}

TEST(MainPaneWithServer, NicknameChangeIsSeenByAnotherClient)
{
    SServer server;
    ASSERT_TRUE(server.Start(Company()));
    SClient arvid;
    SClient brana;
    ASSERT_TRUE(arvid.Login(server, "arvid"));
    ASSERT_TRUE(brana.Login(server, "brana"));
    // Her coming online shows in his count of colleagues online.
    ASSERT_TRUE(WaitUntil([&] { return arvid.Pane()->CountLabel()->text() == u"2 / 40 online"; }))
        << arvid.Pane()->CountLabel()->text().toStdString();
    QLineEdit* nickname = arvid.Pane()->NicknameEdit();
    // The spaces around the new nickname are trimmed. The other client receives it trimmed, and
    // the field shows it trimmed once the server echoes it back.
    nickname->setText(QStringLiteral("  Captain "));
    // Emitting editingFinished directly stands in for focus leaving the field, which is the point
    // at which the nickname is sent.
    emit nickname->editingFinished(); // the user leaves the field
    ASSERT_TRUE(WaitUntil([&] {
        const TreeCtrlItem* node = brana.data.m_directory.FindUser(QStringLiteral("U001"));
        return node && node->NICKNAME == u"Captain";
    }));
    // His own program hears it back from the server too.
    ASSERT_TRUE(WaitUntil([&] { return arvid.data.m_session.myInfo.NICKNAME == u"Captain"; }));
    EXPECT_EQ(nickname->text(), "Captain");
    // Leaving the field again without a change sends nothing new.
    LogCapture log;
    // The log capture starts only after the first change has been sent, so any NICKNAME send seen
    // here could only come from this second, unchanged editingFinished.
    emit nickname->editingFinished();
    EXPECT_EQ(log.Matching(QStringLiteral("[SEND]")).filter(QStringLiteral("<NICKNAME ")), QStringList());
}

} // namespace

namespace {

TEST(MainPaneWithServer, FavoritesEditorMovesAtOnceAndReloadsWhenClosed)
{
    SServer server;
    ASSERT_TRUE(server.Start(Company()));
    SClient c;
    ASSERT_TRUE(c.Login(server, "arvid"));
    c.Pane()->RunCommand(MC::FavoritesEdit);
    DLG_UI::CDlgFavSet* editor = c.Pane()->FavoritesEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->windowTitle(), c.data.Text(QStringLiteral("MAINMENU_FAVORITES_EDIT")));
    c.Select(editor->OrganizationTree(), {QStringLiteral("U004"), QStringLiteral("U009")});
    editor->AddButton()->click();
    // Add and Remove in the editor change the favorites at once, while the dialog is still open,
    // and the pane's favorites tree shows the same users.
    EXPECT_EQ(c.Favorites(), (QStringList{"U:Dalia Ferrant", "U:Ivo Tanrikut"}));
    // Both views show the change while the editor is open.
    EXPECT_EQ(c.ShownUsers(editor->FavoritesTree()), c.ShownUsers(c.Fav()));
    c.Select(editor->FavoritesTree(), {QStringLiteral("U009")});
    editor->RemoveButton()->click();
    EXPECT_EQ(c.Favorites(), QStringList{"U:Dalia Ferrant"});

    LogCapture log;
    SessionRecorder seen(c.window->Session());
    // Accepting the editor sends exactly one USERLIST request and causes one directory load. The
    // favorites after that reload must match what the editor left.
    editor->accept();
    ASSERT_TRUE(seen.WaitDirectoryLoads(1));
    EXPECT_EQ(log.Matching(QStringLiteral("[SEND]")).filter(QStringLiteral("<USERLIST ")).size(), 1);
    // What the server keeps is what the pane shows after the reload.
    EXPECT_EQ(c.Favorites(), QStringList{"U:Dalia Ferrant"});
    EXPECT_EQ(c.ShownUsers(c.Fav()), QStringList{"Dalia Ferrant"});
}

TEST(MainPaneWithServer, UserInformationFollowsTheClickedColleague)
{
    SServer server;
    ASSERT_TRUE(server.Start(Company()));
    SClient c;
    ASSERT_TRUE(c.Login(server, "arvid"));
    c.Select(c.Org(), {QStringLiteral("U002")});
    c.Pane()->RunCommand(MC::UserInfo);
    DLG_UI::CDlgUserInfo* info = c.Pane()->UserInfoDialog();
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isVisible());
    // field reads the value label of the card row named by a language key, so each check covers a
    // single row.
    const auto field = [&](const char* key) { return info->Value(QString::fromLatin1(key))->text(); };
    EXPECT_EQ(field("USERINFO_NAME"), "Brana Volkova");
    EXPECT_EQ(field("USERINFO_FOLDER"), "Management");
    EXPECT_EQ(field("USERINFO_POSITION"), "Vice President");
    EXPECT_EQ(field("USERINFO_EMAIL"), "brana@orbelin.test");
    EXPECT_EQ(field("USERINFO_LOCALPHONE"), "302");
    // A field with no value shows as empty text rather than as a placeholder.
    EXPECT_TRUE(field("USERINFO_FAX").isEmpty());
    // A click on another colleague shows that one while the card is open.
    c.Select(c.Org(), {QStringLiteral("U005")});
    // The nodeClicked signal is emitted while the card is open, and the card switches to the
    // clicked user. The selection is moved too, so that both agree.
    emit c.Org()->nodeClicked(c.Node(c.Org(), QStringLiteral("U005")));
    EXPECT_EQ(field("USERINFO_NAME"), "Edmar Quillon");
    EXPECT_EQ(field("USERINFO_FOLDER"), "Sales");
}

} // namespace

namespace {

// The texts of the messages a window's transcript shows, in order.
QStringList Shown(DLG_UI::CChatDlg* window)
{
    QStringList texts;
    // Only message items are collected. Date lines and system lines are skipped, so every count
    // taken through Shown is a count of messages.
    for (int i = 0; i < window->Transcript()->ItemCount(); ++i)
        if (window->Transcript()->ItemAt(i)->IsMessage())
            texts << window->Transcript()->ItemAt(i)->strText;
    return texts;
}

// A colleague signing in slides out the sign-in popup for a user who asked for it,
// with her name; one who did not ask sees none.
TEST(NoticesWithServer, AColleagueSigningInSlidesOutThePopup)
{
    SServer server;
    ASSERT_TRUE(server.Start(Company()));
    SClient arvid;
    SClient corin;
    // Only this client turns on sign-in alarms, which is why the other client's popup is expected
    // to stay null.
    arvid.data.m_setting.m_bLoginOnAlarm = true;
    // With the popup style, a sign-in notice becomes a ColleaguePopup widget whose title, line and
    // key the test can read.
    arvid.window->SetNoticeStyle(ENoticeStyle::Popup);
    corin.window->SetNoticeStyle(ENoticeStyle::Popup);
    ASSERT_TRUE(arvid.Login(server, "arvid"));
    ASSERT_TRUE(corin.Login(server, "corin"));
    arvid.data.m_setting.m_bLoginOnAlarm = true; // the login may have read the settings again
    SClient brana;
    ASSERT_TRUE(brana.Login(server, "brana"));
    ASSERT_TRUE(WaitUntil([&] { return arvid.window->ColleaguePopup() != nullptr; }));
    DLG_UI::CTaskbarNotifier* popup = arvid.window->ColleaguePopup();
    EXPECT_EQ(popup->Title(), "Login");
    EXPECT_EQ(popup->Line1(), "Brana Volkova");
    EXPECT_EQ(popup->Key(), "U002");
    EXPECT_EQ(corin.window->ColleaguePopup(), nullptr);
}

TEST(ChatWindowWithServer, TwoColleaguesChatAndReadMarksCross)
{
    SServer server;
    ASSERT_TRUE(server.Start(Company()));
    SClient arvid;
    SClient brana;
    // The setting is made before login, so her client opens the incoming room's window without any
    // action from her.
    brana.data.m_setting.m_bTalkPopup = true; // incoming rooms open in front of her
    ASSERT_TRUE(arvid.Login(server, "arvid"));
    ASSERT_TRUE(brana.Login(server, "brana"));

    // He double-clicks her in the chart: the room is made and its window opens.
    emit arvid.Org()->userDoubleClicked(arvid.Node(arvid.Org(), QStringLiteral("U002")));
    // The room is created through the server. The test therefore waits for it to appear in the
    // session, and then for the window to be visible and loaded with members, before it reads the
    // member line.
    ASSERT_TRUE(WaitUntil([&] { return !arvid.window->Session().Rooms().empty(); }));
    CChatRoom* his = arvid.window->Session().Rooms()[0].get();
    DLG_UI::CChatDlg* hisWindow = ChatWindow(his);
    ASSERT_TRUE(hisWindow);
    ASSERT_TRUE(
        WaitUntil([&] { return hisWindow->isVisible() && his->Loaded() && !his->MemberKeys().isEmpty(); }));
    EXPECT_EQ(hisWindow->Members()->text(), "Brana Volkova");

    hisWindow->Composer()->setPlainText(QStringLiteral("Review at 3? https://wiki.orbelin.test/plan"));
    // SendComposer empties the box at once. The message shows in the transcript only when it comes
    // back, so the count check waits.
    hisWindow->SendComposer();
    EXPECT_TRUE(hisWindow->Composer()->PlainText().isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return Shown(hisWindow).size() == 1; }));
    const COChatView::CHATITEM* mine = hisWindow->Transcript()->FindByNumber(QStringLiteral("1"));
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->kind, CChatTranscript::kOwnMessage);
    // unreadBy holds the keys of the members who have not yet read item "1". Right after sending,
    // that is only the other member, U002.
    EXPECT_EQ(mine->unreadBy, QStringList{"U002"});

    // Her window opens by itself and shows it once.
    ASSERT_TRUE(WaitUntil([&] { return !brana.window->Session().Rooms().empty(); }));
    DLG_UI::CChatDlg* herWindow = ChatWindow(brana.window->Session().Rooms()[0].get());
    ASSERT_TRUE(herWindow);
    ASSERT_TRUE(WaitUntil([&] { return herWindow->isVisible() && Shown(herWindow).size() == 1; }));
    EXPECT_EQ(Shown(herWindow), QStringList{"Review at 3? https://wiki.orbelin.test/plan"});
    const COChatView::CHATITEM* hers = herWindow->Transcript()->FindByNumber(QStringLiteral("1"));
    ASSERT_NE(hers, nullptr);
    EXPECT_EQ(hers->kind, CChatTranscript::kOtherMessage);

    // She has seen it: his unread mark goes.
    herWindow->Transcript()->viewport()->repaint();
    // The repaint of her transcript counts as her seeing the message. Her read mark reaches his
    // item, whose unreadBy becomes empty, and her talk-list entry records read as 1.
    ASSERT_TRUE(WaitUntil([&] { return mine->unreadBy.isEmpty(); }));
    const CListTalkBox::ITEM* herEntry = brana.data.m_talkList.Find(his->RoomKey());
    ASSERT_NE(herEntry, nullptr);
    EXPECT_EQ(herEntry->read, 1);

    // Her typing shows in his window.
    herWindow->Composer()->setPlainText(QStringLiteral("y"));
    // A key release in her composer, with text already in it, sends the typing notice. His
    // window's typing line then starts with her display name.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"));
    QApplication::sendEvent(herWindow->Composer(), &release);
    ASSERT_TRUE(WaitUntil([&] { return !hisWindow->TypingLine()->text().isEmpty(); }));
    EXPECT_TRUE(hisWindow->TypingLine()->text().startsWith(QStringLiteral("Brana Volkova")));
}

TEST(ChatWindowWithServer, AMessageThatCannotBeSentStaysInTheBox)
{
    SServer server;
    ASSERT_TRUE(server.Start(Company()));
    SClient arvid;
    ASSERT_TRUE(arvid.Login(server, "arvid"));
    emit arvid.Org()->userDoubleClicked(arvid.Node(arvid.Org(), QStringLiteral("U003")));
    ASSERT_TRUE(WaitUntil([&] {
        return !arvid.window->Session().Rooms().empty() && arvid.window->Session().Rooms()[0]->Loaded();
    }));
    DLG_UI::CChatDlg* window = ChatWindow(arvid.window->Session().Rooms()[0].get());
    ASSERT_TRUE(window);
    // Resetting server.server stops the server. The wait accepts either a dropped connection or
    // any state other than Online, whichever the client reaches.
    server.server.reset(); // the server goes away
    ASSERT_TRUE(WaitUntil([&] {
        return arvid.window->Session().Connection() == nullptr ||
               arvid.window->Session().State() != CSessionController::EState::Online;
    }));
    window->Composer()->setPlainText(QStringLiteral("Are you there?"));
    window->SendComposer();
    // A send that fails keeps the text in the composer and adds a system line with the
    // CHAT_NOTSENT text as the last item of the transcript.
    EXPECT_EQ(window->Composer()->PlainText(), "Are you there?");
    const COChatView::CHATITEM* last = window->Transcript()->ItemAt(window->Transcript()->ItemCount() - 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->kind, CChatTranscript::kSystemLine);
    EXPECT_EQ(last->strText, arvid.data.Text(QStringLiteral("CHAT_NOTSENT")));
}

TEST(ChatWindowWithServer, FiveHundredMessagesPageBackToTheStart)
{
    SServer server;
    ASSERT_TRUE(server.Start(Company()));
    // The history is there before anyone opens the window.
    const QString roomKey =
        server->Messenger().Store().CreateRoom({"U001", "U004"}, QStringLiteral("1"), 1700000000000);
    // The room and its history are written to the server's store before login, so the client
    // learns of the room through its talk list. Odd n come from U004 and even n from U001.
    for (int n = 1; n <= 500; ++n)
        server->Messenger().Store().AddMessage(roomKey,
                                               n % 2 ? QStringLiteral("U004") : QStringLiteral("U001"),
                                               QStringLiteral("note %1").arg(n), QString(), QString(),
                                               QString(), 1700000000000 + qint64(n) * 3600000);
    SClient arvid;
    ASSERT_TRUE(arvid.Login(server, "arvid"));
    ASSERT_TRUE(WaitUntil([&] { return arvid.data.m_talkList.Find(roomKey) != nullptr; }));
    emit arvid.Pane()->TalkList()->openRequested(roomKey);
    ASSERT_TRUE(WaitUntil([&] {
        return arvid.window->Session().Room(roomKey) && arvid.window->Session().Room(roomKey)->Loaded();
    }));
    CChatRoom* room = arvid.window->Session().Room(roomKey);
    DLG_UI::CChatDlg* window = ChatWindow(room);
    ASSERT_TRUE(window);
    // Opening the room loads only the newest 20 messages, with the last message at the bottom.
    EXPECT_EQ(Shown(window).size(), 20);
    EXPECT_EQ(Shown(window).last(), "note 500");
    // Each topReached asks for an older page, and the next page is requested only after the
    // current one has loaded. The loop stops when everything older is loaded, or after 40 pages,
    // so a room that never finishes fails the checks below instead of looping forever.
    for (int page = 0; page < 40 && !room->AllOlderLoaded(); ++page) {
        emit window->Transcript()->topReached();
        ASSERT_TRUE(WaitUntil([&] { return !room->Loading(); }));
    }
    EXPECT_TRUE(room->AllOlderLoaded());
    // Shown skips the date line that sits at item 0, so the text list still starts with the first
    // message.
    const QStringList texts = Shown(window);
    ASSERT_EQ(texts.size(), 500);
    EXPECT_EQ(texts.first(), "note 1");
    EXPECT_EQ(texts.last(), "note 500");
    // A day line on top, and one wherever a day begins (a message an hour).
    EXPECT_EQ(window->Transcript()->ItemAt(0)->kind, CChatTranscript::kDateLine);
}

TEST(ChatWindowWithServer, SendersPhotosReachTheTalkListAndTheTranscript)
{
    SServer server;
    SRV::SServerConfig config = devtest::TestConfig();
    // photoDir points the server at a folder of photos. A PHOTOTIME other than "0" then confirms
    // that U001 has a photo.
    config.photoDir = QStringLiteral(ORB_DATA_DIR "/company/photos");
    ASSERT_TRUE(server.Start(Company(), config));
    SClient brana;
    ASSERT_TRUE(brana.Login(server, "brana"));
    const TreeCtrlItem* arvid = brana.data.m_directory.FindUser(QStringLiteral("U001"));
    ASSERT_TRUE(arvid);
    ASSERT_NE(arvid->PHOTOTIME, "0");
    const QString roomKey =
        server->Messenger().Store().CreateRoom({"U001", "U002"}, QStringLiteral("1"), 1700000000000);
    // Says posts a message from U001 on the server side, so the receiving client learns of the
    // room through its talk list.
    ASSERT_TRUE(server->Messenger().Says(roomKey, QStringLiteral("U001"), QStringLiteral("Photo time")));
    ASSERT_TRUE(WaitUntil([&] { return brana.data.m_talkList.Find(roomKey) != nullptr; }));
    // PhotoOf gives the local path where the sender's photo is kept. After the file appears there,
    // both the talk-list entry and the transcript item must carry that same path.
    const QString expected = brana.data.m_talkList.PhotoOf(*arvid);
    ASSERT_FALSE(expected.isEmpty());
    // The file arrives from the web side in the background and is kept.
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(expected); }));
    EXPECT_EQ(brana.data.m_talkList.Find(roomKey)->photos, QStringList{expected});
    ASSERT_TRUE(WaitUntil([&] {
        CChatRoom* room = brana.window->Session().Room(roomKey);
        return room && room->Loaded() && ChatWindow(room) && Shown(ChatWindow(room)).size() == 1;
    }));
    const COChatView::CHATITEM* item =
        ChatWindow(brana.window->Session().Room(roomKey))->Transcript()->FindByNumber(QStringLiteral("1"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->strPhoto, expected);
}

} // namespace
