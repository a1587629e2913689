// Guest chat's windows on the offscreen screen: the visitor's window (its texts, the
// waiting line, what a refusal, the close button and the room do), the staff's list of
// waiting visitors (filled anew by every list, taken by double click or Enter), and
// where the main window offers guest chat.
#include "MessengerDesk.h"

#include "app/CAppMenus.h"
#include "app/CGuestSession.h"
#include "chat/CChatRoom.h"
#include "ui/CChatDlg.h"
#include "ui/CDlgGuestLogin.h"
#include "ui/CDlgGusetList.h"
#include "ui/CDlgMain.h"
#include "ui/CDlgMessageBox.h"
#include "ui/CGroupwareBar.h"
#include "ui/CImageButton.h"

#include "support/EventWait.h"
#include "support/FastTimings.h"
#include "support/QtPrinters.h"
#include "support/ScriptedPeer.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <optional>

using DLG_UI::CDlgGuestLogin;
using DLG_UI::CDlgGusetList;
using EState = CGuestSession::EState;

namespace {

// The visitor's program: English texts, a server, a peer that takes his name as "G77",
// and the window. The waiting line moves only when a test makes it.
struct GuestDesk
{
    // Holds the program directory, the English texts, the session host and, once the scripted
    // server fetch has run, the scripted peer's port.
    CMainData data;
    ScriptedPeer peer;
    COM_SOCKET::CTrustedCertificates trusted;
    // Declared before the window, which is built from *guest.
    std::unique_ptr<CGuestSession> guest;
    std::unique_ptr<CDlgGuestLogin> window;

    // Builds the session with fast timings, points it at the scripted peer and shows the login
    // window. The window is built last because it takes the finished session.
    GuestDesk()
    {
        data.SetProgramDir(QStringLiteral(ORB_DATA_DIR));
        data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
        data.m_session.strHost = QStringLiteral("127.0.0.1:8080");
        STimings timings = FastTimings();
        // Sets the waiting tick to an hour so the timer never moves the waiting line during a
        // test. Only the explicit Tick() calls move it, and the interval check in the waiting test
        // reads this value back.
        timings.guestWaitTickMs = 3600 * 1000;
        guest = std::make_unique<CGuestSession>(data, trusted, timings);
        // Stands in for the server-information fetch: it writes the peer's port as the server port
        // and reports success at once, so the session connects to the peer.
        guest->SetServerFetch([this](const QString&, std::function<void(bool)> done) {
            data.m_server.m_nServerInfoPort = peer.Port();
            done(true);
        });
        // A non-empty KEY is what puts the session into Waiting. The refusal test replaces this
        // answer with an empty KEY.
        peer.On("GUEST/GUESTADD", [](const QString&) {
            return QStringList{Msg("GUEST", QStringLiteral("<GUESTADDRESULT KEY=\"G77\"/>"))};
        });
        window = std::make_unique<CDlgGuestLogin>(data, *guest);
        window->show();
    }
    // Resets the window first and then the session, while data, peer and trusted still exist.
    ~GuestDesk()
    {
        window.reset();
        guest.reset();
    }
    // Types the name into the name box and presses Connect, then waits for the session to reach
    // Waiting; it returns false if that never happens within WaitUntil's limit.
    bool TypeAndConnect(const QString& name = QStringLiteral("Pat"))
    {
        QTest::keyClicks(window->NameEdit(), name);
        QTest::mouseClick(window->ConnectButton(), Qt::LeftButton);
        return WaitUntil([this] { return guest->State() == EState::Waiting; });
    }
    // Scripts everything a taken visitor's room needs before the push that starts it. The push
    // names room R9 and staff key U5. The user list gives U5 the name Sam Staff. ROOMONE lists U5
    // and G77, the key the GUESTADD answer gave. GETTALK returns no earlier talk. The handlers are
    // registered first so that the requests the push causes find their answers.
    void AnswerTheRoom()
    {
        peer.On("USER/USERLIST", [](const QString&) {
            return QStringList{
                Msg("USER", QStringLiteral("<USERLIST CUR=\"0\" TOTAL=\"0\"><ITEM NAME=\"Sam Staff\" "
                                           "KEY=\"U5\" PKEY=\"0\" STATUS=\"1\"/></USERLIST>"))};
        });
        peer.On("CHAT/ROOMONE", [](const QString&) {
            return QStringList{
                Msg("CHAT", QStringLiteral("<ROOMONE ROOMKEY=\"R9\" TYPE=\"1\" GUESTCHAT=\"1\"><ROOM "
                                           "WHO=\"U5\" NAME=\"Sam Staff\" USERTYPE=\"USER\"/><ROOM "
                                           "WHO=\"G77\" NAME=\"Pat\" USERTYPE=\"GUEST\"/></ROOMONE>"))};
        });
        peer.On("CHAT/GETTALK", [](const QString&) {
            return QStringList{Msg(
                "CHAT", QStringLiteral(
                            "<GETTALK ROOMKEY=\"R9\" TALKCOUNT=\"0\" SORT=\"DESC\">NO TALK DATA</GETTALK>"))};
        });
        peer.Push(
            Msg("GUEST",
                QStringLiteral("<GUESTROOMRESULTG ROOMKEY=\"R9\" USERKEY=\"U5\" USERNAME=\"Sam Staff\"/>")));
    }
};

// The indent is two spaces per tick, so 3 ticks give 6 spaces before the dots.
TEST(GuestLoginWindow, WaitingLineMovesTwoSpacesPerStep)
{
    const struct
    {
        int ticks;
        const char* line;
    } cases[] = {
        {0, "...< Waiting for a staff member to answer >..."},
        {1, "  ...< Waiting for a staff member to answer >..."},
        {3, "      ...< Waiting for a staff member to answer >..."},
    };
    // The tick count is streamed into each failure so the failing row can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(CDlgGuestLogin::WaitText(QStringLiteral("Waiting for a staff member to answer"), c.ticks),
                  QString::fromLatin1(c.line))
            << c.ticks;
}

// Every text on the window comes from the English language file loaded by GuestDesk.
TEST(GuestLoginWindow, TextsComeFromTheLanguage)
{
    GuestDesk desk;
    EXPECT_EQ(desk.window->windowTitle(), QStringLiteral("Guest chat"));
    // findChild returns the first QLabel; this expects the prompt label to be that one.
    const auto* label = desk.window->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Please enter your name."));
    EXPECT_EQ(desk.window->ConnectButton()->text(), QStringLiteral("Connect"));
    EXPECT_EQ(desk.window->CloseButton()->text(), QStringLiteral("Close"));
    EXPECT_TRUE(desk.window->NameEdit()->isEnabled());
    EXPECT_TRUE(desk.window->WaitLine()->text().isEmpty());
}

TEST(GuestLoginWindow, WaitingLocksTheNameAndMovesTheLine)
{
    GuestDesk desk;
    // The name holds |, <, > and &. The request shows &, < and > escaped inside the NAME attribute
    // and | left as it is.
    ASSERT_TRUE(desk.TypeAndConnect(QStringLiteral("A|b <c> & d")));
    // The first request the peer saw is GUESTADD.
    EXPECT_TRUE(desk.peer.requests.at(0).contains(QStringLiteral("NAME=\"A|b &lt;c&gt; &amp; d\"")));
    EXPECT_FALSE(desk.window->NameEdit()->isEnabled());
    EXPECT_FALSE(desk.window->ConnectButton()->isEnabled());
    EXPECT_TRUE(desk.window->WaitTimer().isActive());
    // The interval is the hour set in GuestDesk, so only the manual ticks below change the line.
    EXPECT_EQ(desk.window->WaitTimer().interval(), 3600 * 1000);
    EXPECT_EQ(desk.window->WaitLine()->text(),
              QStringLiteral("...< Waiting for a staff member to answer >..."));
    desk.window->Tick();
    EXPECT_EQ(desk.window->WaitLine()->text(),
              QStringLiteral("  ...< Waiting for a staff member to answer >..."));
    desk.window->Tick();
    desk.window->Tick();
    EXPECT_EQ(desk.window->WaitLine()->text(),
              QStringLiteral("      ...< Waiting for a staff member to answer >..."));
    // At the right end the line starts again at the left.
    for (int i = 3; i < CDlgGuestLogin::kWaitSteps; ++i)
        desk.window->Tick();
    EXPECT_EQ(desk.window->WaitLine()->text(),
              QString(2 * CDlgGuestLogin::kWaitSteps, u' ') +
                  QStringLiteral("...< Waiting for a staff member to answer >..."));
    desk.window->Tick();
    EXPECT_EQ(desk.window->WaitLine()->text(),
              QStringLiteral("...< Waiting for a staff member to answer >..."));
    // Connect cannot be pressed twice.
    QTest::keyClick(desk.window->NameEdit(), Qt::Key_Return);
    DrainEvents();
    EXPECT_EQ(desk.peer.Count("GUEST/GUESTADD"), 1);
}

// Enter in the name box does what the Connect button does. The request carries exactly the typed
// name.
TEST(GuestLoginWindow, EnterInTheNameConnects)
{
    GuestDesk desk;
    QTest::keyClicks(desk.window->NameEdit(), QStringLiteral("Pat"));
    QTest::keyClick(desk.window->NameEdit(), Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return desk.guest->State() == EState::Waiting; }));
    EXPECT_TRUE(desk.peer.requests.at(0).contains(QStringLiteral("<GUESTADD NAME=\"Pat\"/>")));
}

// An empty KEY in GUESTADDRESULT is a refusal. Connect is pressed with no name typed, and the
// request still goes out. The message box is found by its object name, built from the message id
// that Messages() records.
TEST(GuestLoginWindow, RefusalSaysSoAndGivesTheNameBack)
{
    GuestDesk desk;
    desk.peer.On("GUEST/GUESTADD", [](const QString&) {
        return QStringList{Msg("GUEST", QStringLiteral("<GUESTADDRESULT KEY=\"\"/>"))};
    });
    QTest::mouseClick(desk.window->ConnectButton(), Qt::LeftButton);
    // Waits on the recorded message id, not on the box, because the box appears asynchronously
    // after the answer.
    ASSERT_TRUE(WaitUntil([&] { return desk.window->Messages().contains(QStringLiteral("GUEST_REFUSED")); }));
    auto* box = desk.window->findChild<DLG_UI::CDlgMessageBox*>(QStringLiteral("message:GUEST_REFUSED"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(desk.window->NameEdit()->isEnabled());
    EXPECT_TRUE(desk.window->ConnectButton()->isEnabled());
    EXPECT_FALSE(desk.window->WaitTimer().isActive());
    EXPECT_TRUE(desk.window->WaitLine()->text().isEmpty());
}

// When the connection drops while waiting, GUEST_CLOSED is shown, the name box opens again and the
// waiting timer stops.
TEST(GuestLoginWindow, LostWhileWaitingSaysSo)
{
    GuestDesk desk;
    ASSERT_TRUE(desk.TypeAndConnect());
    desk.peer.DropClient();
    ASSERT_TRUE(WaitUntil([&] { return desk.window->Messages().contains(QStringLiteral("GUEST_CLOSED")); }));
    EXPECT_TRUE(desk.window->NameEdit()->isEnabled());
    EXPECT_FALSE(desk.window->WaitTimer().isActive());
}

// The checks follow the click without any wait, so closing emits finished once, disconnects and
// sets the state to Closed, all before the click returns.
TEST(GuestLoginWindow, CloseWhileWaitingEndsTheVisit)
{
    GuestDesk desk;
    ASSERT_TRUE(desk.TypeAndConnect());
    QSignalSpy finished(desk.window.get(), &QDialog::finished);
    QTest::mouseClick(desk.window->CloseButton(), Qt::LeftButton);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_FALSE(desk.guest->IsConnected());
    EXPECT_EQ(desk.guest->State(), EState::Closed);
    EXPECT_FALSE(desk.window->isVisible());
}

// Once the staff answer, the login window hides and the room's chat window takes over, without
// finishing the dialog. The title gains the staff name only after the user list arrives, hence the
// second wait. For a guest, file sending and remote control are hidden and capture stays.
TEST(GuestLoginWindow, TakenVisitorChatsInTheRoomWindowAndClosingItEndsTheVisit)
{
    GuestDesk desk;
    ASSERT_TRUE(desk.TypeAndConnect());
    QSignalSpy finished(desk.window.get(), &QDialog::finished);
    desk.AnswerTheRoom();
    ASSERT_TRUE(
        WaitUntil([&] { return desk.window->ChatWindow() && desk.window->ChatWindow()->isVisible(); }));
    DLG_UI::CChatDlg* chat = desk.window->ChatWindow();
    EXPECT_FALSE(desk.window->isVisible());
    EXPECT_EQ(finished.size(), 0);
    ASSERT_TRUE(WaitUntil([&] { return chat->windowTitle().contains(QStringLiteral("Sam Staff")); }));
    EXPECT_TRUE(chat->Button(DLG_UI::CChatDlg::kFile)->isHidden());
    EXPECT_TRUE(chat->Button(DLG_UI::CChatDlg::kRemoteControl)->isHidden());
    EXPECT_FALSE(chat->Button(DLG_UI::CChatDlg::kCapture)->isHidden());
    EXPECT_FALSE(desk.window->WaitTimer().isActive());

    // Closing the chat window finishes the login dialog at once. The CHAT/ROOMOUT request and the
    // disconnect follow asynchronously.
    chat->close();
    EXPECT_EQ(finished.size(), 1);
    ASSERT_TRUE(WaitUntil([&] { return desk.peer.Count("CHAT/ROOMOUT") == 1; }));
    EXPECT_FALSE(desk.guest->IsConnected());
}

// A drop while in the room leaves the chat window visible and the state Closed. No message box is
// raised on the login window, and the dialog does not finish.
TEST(GuestLoginWindow, LostInTheRoomShowsInTheRoomWindow)
{
    GuestDesk desk;
    ASSERT_TRUE(desk.TypeAndConnect());
    desk.AnswerTheRoom();
    ASSERT_TRUE(WaitUntil([&] { return desk.guest->State() == EState::InRoom; }));
    QSignalSpy finished(desk.window.get(), &QDialog::finished);
    desk.peer.DropClient();
    ASSERT_TRUE(WaitUntil([&] { return desk.guest->State() == EState::Closed; }));
    DLG_UI::CChatDlg* chat = desk.window->ChatWindow();
    ASSERT_NE(chat, nullptr);
    EXPECT_TRUE(chat->isVisible());
    EXPECT_TRUE(desk.window->Messages().isEmpty());
    EXPECT_EQ(finished.size(), 0);
}

// ---- the staff's list ----

struct ListCase
{
    const char* name;
    std::function<void(CDlgGusetList&)> act;
    // Keys emitted by takeRequested, in order.
    QStringList taken;
    // How many times refreshRequested fired.
    int refreshes;
};

TEST(GuestListWindow, DoubleClickOrEnterTakesTheVisitorOfTheRow)
{
    CMainData data;
    data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
    // The centre of a row's rectangle in viewport coordinates, where the mouse events go.
    const auto rowCenter = [](CDlgGusetList& w, int row) {
        return w.List()->visualRect(w.Model().index(row)).center();
    };
    const ListCase cases[] = {
        {"double click on the second row",
         [&](CDlgGusetList& w) {
             // A click and then a double click, the events a user's double click gives; only one
             // take must result.
             QTest::mouseClick(w.List()->viewport(), Qt::LeftButton, {}, rowCenter(w, 1));
             QTest::mouseDClick(w.List()->viewport(), Qt::LeftButton, {}, rowCenter(w, 1));
         },
         {"G2"},
         0},
        {"Enter on the first row",
         [](CDlgGusetList& w) {
             // Without moving, Enter takes the current row, which after Fill is the first, G1.
             w.List()->setFocus();
             QTest::keyClick(w.List(), Qt::Key_Return);
         },
         {"G1"},
         0},
        {"Enter on the keypad after moving down",
         [](CDlgGusetList& w) {
             w.List()->setFocus();
             // Down moves to the second row, and keypad Enter (Key_Enter) takes it just as Return
             // does.
             QTest::keyClick(w.List(), Qt::Key_Down);
             QTest::keyClick(w.List(), Qt::Key_Enter);
         },
         {"G2"},
         0},
        {"Enter on an empty list takes nobody",
         [](CDlgGusetList& w) {
             // Fill replaces the rows, so an empty fill leaves nothing for Enter to take.
             w.Fill({});
             w.List()->setFocus();
             QTest::keyClick(w.List(), Qt::Key_Return);
         },
         {},
         0},
        {"Refresh asks again",
         [](CDlgGusetList& w) { QTest::mouseClick(w.RefreshButton(), Qt::LeftButton); },
         {},
         1},
    };
    // Each case gets a new window filled with the same two rows. The first row's name holds markup
    // characters.
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        CDlgGusetList window(data);
        window.show();
        window.Fill({{QStringLiteral("A|b <c> & d"), QStringLiteral("G1")},
                     {QStringLiteral("Bo"), QStringLiteral("G2")}});
        QSignalSpy taken(&window, &CDlgGusetList::takeRequested);
        QSignalSpy refreshes(&window, &CDlgGusetList::refreshRequested);
        // The spies are made after Fill, so they count only what the case's action causes.
        c.act(window);
        QStringList keys;
        for (const QList<QVariant>& args : taken)
            keys << args.at(0).toString();
        EXPECT_EQ(keys, c.taken);
        EXPECT_EQ(refreshes.size(), c.refreshes);
        // Neither taking nor refreshing closes the list.
        EXPECT_TRUE(window.isVisible());
    }
}

// Names are shown exactly as given; <, > and & are not read as markup.
TEST(GuestListWindow, ShowsTheNamesAsTypedUnderItsTexts)
{
    CMainData data;
    data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
    CDlgGusetList window(data);
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Waiting guests"));
    EXPECT_EQ(window.RefreshButton()->text(), QStringLiteral("Refresh"));
    EXPECT_EQ(window.CloseButton()->text(), QStringLiteral("Close"));
    window.Fill({{QStringLiteral("A|b <c> & d"), QStringLiteral("G1")},
                 {QStringLiteral("Bo"), QStringLiteral("G2")}});
    QAbstractItemModel* model = window.List()->model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("A|b <c> & d"));
    EXPECT_EQ(model->index(1, 0).data().toString(), QStringLiteral("Bo"));
    QTest::mouseClick(window.CloseButton(), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
}

// ---- where the main window offers it ----

std::optional<bool> MenuEntry(DLG_UI::CDlgMain* pane, int id)
{
    // Stays empty when no action carries the id, so a missing entry and a disabled one can be told
    // apart.
    std::optional<bool> enabled;
    // A std::function so the lambda can call itself for submenus. Actions with a submenu are
    // searched, not matched. A later match overwrites an earlier one.
    const std::function<void(QMenu*)> find = [&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (action->menu())
                find(action->menu());
            else if (action->data().toInt() == id)
                enabled = action->isEnabled();
        }
    };
    find(pane->PaneMenu());
    return enabled;
}

// Runs with the server's guest switch on (1) and off (0). The tool is hidden when off but enabled
// both times. The menu entry exists in both runs and is enabled only when on. The command asks for
// a list only when on.
TEST(GuestStaffDesk, ToolAndMenuFollowTheServersSwitch)
{
    for (const int guest : {1, 0}) {
        SCOPED_TRACE(guest);
        Desk desk;
        // Puts guest among the main tools so that the bar has a guest tool to show or hide.
        desk.rig.data.m_server.m_mainMenuTool = {QStringLiteral("guest")};
        desk.rig.data.m_server.m_nGuest = guest;
        desk.rig.peer.On("GUEST/GUESTLIST", [](const QString&) {
            return QStringList{Msg("GUEST", QStringLiteral("<GUESTLISTRESULT/>"))};
        });
        ASSERT_TRUE(desk.SignIn());
        CImageButton* tool = desk.window->MainPane()->GroupwareBar()->Tool(DLG_UI::CGroupwareBar::kToolGuest);
        EXPECT_EQ(tool->isHidden(), guest == 0);
        EXPECT_TRUE(tool->isEnabled());
        EXPECT_EQ(MenuEntry(desk.window->MainPane(), AppCommand::Guest), std::optional<bool>(guest == 1));
        desk.window->RunAppCommand(AppCommand::Guest);
        if (guest == 1) {
            ASSERT_TRUE(
                WaitUntil([&] { return desk.window->GuestList() && desk.window->GuestList()->isVisible(); }));
        } else {
            // A keep-alive round trip: a list asked for would be here by then.
            const int lives = desk.rig.peer.Count("ALARM/LIVE");
            ASSERT_TRUE(WaitUntil([&] { return desk.rig.peer.Count("ALARM/LIVE") > lives; }));
            DrainEvents();
            EXPECT_EQ(desk.window->GuestList(), nullptr);
        }
        // The count of GUESTLIST requests equals the switch: 1 when on, 0 when off.
        EXPECT_EQ(desk.rig.peer.Count("GUEST/GUESTLIST"), guest);
    }
}

// The three answers are given out one per GUESTLIST request: two visitors, then only Bo, then
// nobody. The first name arrives escaped and must show unescaped.
TEST(GuestStaffDesk, ListWindowIsMadeOnceAndFilledAnewByEveryList)
{
    Desk desk;
    desk.rig.data.m_server.m_nGuest = 1;
    QList<QStringList> answers = {
        {"<GUESTITEM NAME=\"A|b &lt;c&gt; &amp; d\" KEY=\"G1\"/>", "<GUESTITEM NAME=\"Bo\" KEY=\"G2\"/>"},
        {"<GUESTITEM NAME=\"Bo\" KEY=\"G2\"/>"},
        {},
    };
    desk.rig.peer.On("GUEST/GUESTLIST", [&](const QString&) {
        // takeFirst hands out each answer once; after the last one every further list is empty.
        const QStringList items = answers.isEmpty() ? QStringList() : answers.takeFirst();
        return QStringList{
            Msg("GUEST", QStringLiteral("<GUESTLISTRESULT>%1</GUESTLISTRESULT>").arg(items.join(QString())))};
    });
    // RESULT N with an empty room key means the take failed; the desk shows GUEST_TAKEN for it.
    desk.rig.peer.On("GUEST/GUESTROOM", [](const QString&) {
        return QStringList{
            Msg("GUEST", QStringLiteral("<GUESTROOMRESULTA ROOMKEY=\"\" GUESTKEY=\"G2\" GUESTNAME=\"\" "
                                        "RESULT=\"N\"/>"))};
    });
    ASSERT_TRUE(desk.SignIn());
    QTest::mouseClick(desk.window->MainPane()->GroupwareBar()->Tool(DLG_UI::CGroupwareBar::kToolGuest),
                      Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return desk.window->GuestList() && desk.window->GuestList()->isVisible(); }));
    CDlgGusetList* list = desk.window->GuestList();
    // Reads the names the window's model shows, top to bottom.
    const auto names = [list] {
        QStringList shown;
        for (int row = 0; row < list->Model().rowCount(); ++row)
            shown << list->Model().index(row).data().toString();
        return shown;
    };
    EXPECT_EQ(names(), (QStringList{"A|b <c> & d", "Bo"}));

    // Taking the second visitor: GUESTROOM with his key, then the list again, which
    // refills the same window; someone was quicker, and the user is told.
    list->List()->setCurrentIndex(list->Model().index(1));
    list->List()->setFocus();
    QTest::keyClick(list->List(), Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return names() == QStringList{"Bo"}; }));
    // The refilled window is the same object, not a new one.
    EXPECT_EQ(desk.window->GuestList(), list);
    // ops records request kinds in the order they arrived, alongside the request bodies.
    const qsizetype room = desk.rig.peer.ops.indexOf(QStringLiteral("GUEST/GUESTROOM"));
    ASSERT_GE(room, 0);
    EXPECT_TRUE(desk.rig.peer.requests[room].contains(QStringLiteral("GUESTKEY=\"G2\"")));
    // value() returns an empty string past the end, so a missing follow-up fails the check rather
    // than the test run.
    EXPECT_EQ(desk.rig.peer.ops.value(room + 1), QStringLiteral("GUEST/GUESTLIST"));
    ASSERT_TRUE(WaitUntil([&] { return desk.window->Messages().contains(QStringLiteral("GUEST_TAKEN")); }));

    // Refresh: a list with nobody empties it.
    QTest::mouseClick(list->RefreshButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return list->Model().rowCount() == 0; }));
    EXPECT_EQ(desk.window->GuestList(), list);

    // Signing out puts the list away.
    desk.window->Session().Logout(true);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(list->Model().rowCount(), 0);
}

} // namespace
