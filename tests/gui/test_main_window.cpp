// The main window offscreen: the login pane as a user meets it, a login to the main
// pane against a scripted peer, the failure box, hiding on close, the lock dialog.
#include "app/CMainData.h"
#include "app/CSessionController.h"
#include "chat/CTalkListFile.h"
#include "directory/CTreeExpandFile.h"
#include "net/CAesEcb.h"
#include "ui/CBmpMenuButton.h"
#include "ui/CDlgLogin.h"
#include "ui/CDlgMain.h"
#include "ui/CDlgMessageBox.h"
#include "ui/CDlgUserInfo.h"
#include "ui/CImageButton.h"
#include "ui/CPellanorDlg.h"
#include "ui/CSimpleTreeCtrl.h"

#include "support/EventWait.h"
#include "support/FakeSecretStore.h"
#include "support/FastTimings.h"
#include "support/PeerRig.h"
#include "support/ScriptedPeer.h"
#include "support/TestDirs.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using DLG_UI::CDlgLogin;
using DLG_UI::CPellanorDlg;

namespace {

STimings Fast()
{
    STimings t = FastTimings();
    t.keepAliveMs = 200;
    return t;
}

// The main window on the offscreen screen, signed in against a scripted peer that
// sends a small directory in one part.
struct Window : PeerRig
{
    FakeSecretStore secrets;
    std::unique_ptr<CPellanorDlg> window;

    // secretStore false: a desktop without a secret store. settingsFile: the settings
    // file found at start (loaded before the window, as the program does).
    explicit Window(bool secretStore = true, const QByteArray& settingsFile = {})
    {
        secrets.available = secretStore;
        CMainSetting::SConfig config = data.m_setting.Config();
        config.secrets = &secrets;
        data.m_setting.SetConfig(config);
        if (!settingsFile.isEmpty()) {
            dir.Write(QStringLiteral("save_set.xml"), settingsFile);
            data.m_setting.Load();
        }
        data.SetProgramDir(QStringLiteral(ORB_DATA_DIR));
        data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
        window = std::make_unique<CPellanorDlg>(data, Fast());
        window->SetNoticeStyle(ENoticeStyle::Popup); // never the desktop of whoever runs the tests
        window->Session().SetServerFetch(Fetch());
        peer.On("USER/USERLIST", [](const QString&) {
            return QStringList{Msg(
                "USER",
                QStringLiteral("<USERLIST CUR=\"0\" TOTAL=\"0\"><DIR NAME=\"Desk\" KEY=\"D\" PKEY=\"0\"/>"
                               "<DIR NAME=\"Lab\" KEY=\"D2\" PKEY=\"D\"/>"
                               "<ITEM NAME=\"Ann\" KEY=\"U2\" PKEY=\"D\" STATUS=\"1\" LOGINTYPE=\"1\"/>"
                               "<ITEM NAME=\"Bo Lind\" KEY=\"U3\" PKEY=\"D2\" STATUS=\"1\"/></USERLIST>"))};
        });
        peer.On("ALARM/LIVE",
                [](const QString&) { return QStringList{Msg("ALARM", QStringLiteral("<LIVE/>"))}; });
        window->resize(360, 650);
        window->show();
    }
    CDlgLogin* Login() const { return window->LoginPane(); }
    // Signed in with the main pane on the screen.
    DLG_UI::CDlgMain* SignIn()
    {
        Type("127.0.0.1", "dana", "right");
        Login()->PressLogin();
        if (!WaitUntil([&] { return window->MainPane() && window->MainPane()->isVisible(); }))
            return nullptr;
        return window->MainPane();
    }
    // The requests of one operation the peer received, e.g. "CHAT/ROOMCREATE".
    QStringList Sent(const char* op) const
    {
        QStringList texts;
        for (int i = 0; i < peer.ops.size(); ++i)
            if (peer.ops[i] == QLatin1String(op))
                texts << peer.requests.value(i);
        return texts;
    }
    void Type(const char* server, const char* id, const char* password)
    {
        Login()->ServerEdit()->setText(QString::fromLatin1(server));
        Login()->IdEdit()->setText(QString::fromLatin1(id));
        Login()->PasswordEdit()->setText(QString::fromLatin1(password));
    }
};

TEST(MainWindow, LoginPaneAsTheUserMeetsIt)
{
    Window w;
    CDlgLogin* login = w.Login();
    EXPECT_EQ(login->ServerEdit()->placeholderText(), w.data.Text(QStringLiteral("INPUTDOMAIN")));
    EXPECT_EQ(login->IdEdit()->placeholderText(), w.data.Text(QStringLiteral("INPUTID")));
    EXPECT_EQ(login->PasswordEdit()->placeholderText(), w.data.Text(QStringLiteral("INPUTPASSWORD")));
    EXPECT_EQ(login->PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(login->ServerEdit()->size(), QSize(241, 36));
    // Fields centred, one under the other, the button below them.
    const int x = (login->width() - 241) / 2;
    EXPECT_EQ(login->ServerEdit()->pos(), QPoint(x, 230));
    EXPECT_EQ(login->IdEdit()->pos(), QPoint(x, 265));
    EXPECT_EQ(login->PasswordEdit()->pos(), QPoint(x, 300));
    EXPECT_EQ(login->LoginButton()->pos(), QPoint(x, 339));

    // Enter anywhere presses Login; Escape leaves everything as it is.
    QSignalSpy pressed(login, &CDlgLogin::loginRequested);
    w.Type(" 127.0.0.1 ", "dana", "pw");
    login->AutoLoginBox()->setChecked(true);
    QTest::keyClick(login->PasswordEdit(), Qt::Key_Escape);
    EXPECT_TRUE(login->isVisible());
    EXPECT_EQ(pressed.size(), 0);
    QTest::keyClick(login->PasswordEdit(), Qt::Key_Return);
    ASSERT_EQ(pressed.size(), 1);
    EXPECT_EQ(pressed[0][0].toString(), "dana");
    EXPECT_EQ(pressed[0][1].toString(), "pw");
    EXPECT_EQ(pressed[0][2].toString(), "127.0.0.1");
    EXPECT_TRUE(pressed[0][3].toBool());
}

TEST(MainWindow, WithoutASecretStoreAutomaticLoginIsOffAndThePaneSaysWhy)
{
    // An earlier version saved the password with automatic login on.
    Window w(false, Fixture(QStringLiteral("settings/save_set.sealed")));
    CDlgLogin* login = w.Login();
    QSignalSpy pressed(login, &CDlgLogin::loginRequested);
    login->Open();
    EXPECT_EQ(pressed.size(), 0); // no automatic login
    EXPECT_FALSE(login->AutoLoginBox()->isChecked());
    EXPECT_FALSE(login->AutoLoginBox()->isEnabled());
    ASSERT_TRUE(login->NoSecretStoreNote()->isVisible());
    EXPECT_EQ(login->NoSecretStoreNote()->text(), w.data.Text(QStringLiteral("AUTOLOGIN_NO_SECRET_STORE")));
    EXPECT_TRUE(login->NoSecretStoreNote()->text().contains(QStringLiteral("gnome-keyring")));
    // The old password is offered once, in the field; the file no longer has it.
    EXPECT_EQ(login->PasswordEdit()->text(), QStringLiteral("s3cret&"));
    const auto fileHolds = [&w](const char* secret) {
        const QByteArray file = TestDir::Read(w.dir.Path(QStringLiteral("save_set.xml")));
        QByteArray text;
        EXPECT_TRUE(COM_ENCRYPTION::CAesEcb(CMainSetting::kDefaultFileKey).DecryptHex(file.trimmed(), text));
        return file.contains(secret) || text.contains(secret);
    };
    EXPECT_FALSE(fileHolds("s3cret"));

    // The box cannot be turned on, by its label or otherwise.
    QTest::mouseClick(login->AutoLoginLabel(), Qt::LeftButton);
    EXPECT_FALSE(login->AutoLoginBox()->isChecked());
    login->AutoLoginBox()->setChecked(true);
    w.Type("127.0.0.1", "dana", "right");
    QTest::keyClick(login->PasswordEdit(), Qt::Key_Return);
    ASSERT_EQ(pressed.size(), 1);
    EXPECT_FALSE(pressed[0][3].toBool());
    ASSERT_TRUE(WaitUntil([&] { return w.window->MainPane() && w.window->MainPane()->isVisible(); }));
    EXPECT_FALSE(w.data.m_setting.m_bAutoLogin);
    EXPECT_FALSE(fileHolds("right"));

    // Even if the session is asked for automatic login, it does not keep the password.
    w.window->Session().Logout(true);
    w.window->Session().Login(QStringLiteral("dana"), QStringLiteral("right"), QStringLiteral("127.0.0.1"),
                              true);
    ASSERT_TRUE(WaitUntil([&] { return w.window->Session().State() == CSessionController::EState::Online; }));
    EXPECT_FALSE(w.data.m_setting.m_bAutoLogin);
    EXPECT_FALSE(fileHolds("right"));
    // Signed in again right after signing out: a main pane is on the screen again.
    ASSERT_TRUE(WaitUntil([&] { return w.window->MainPane() && w.window->MainPane()->isVisible(); }));
}

TEST(MainWindow, WithASecretStoreAutomaticLoginIsOffered)
{
    Window w(true, Fixture(QStringLiteral("settings/save_set.sealed")));
    // The saved server is not reachable from here: only the press matters.
    QObject::disconnect(w.Login(), &CDlgLogin::loginRequested, nullptr, nullptr);
    QSignalSpy pressed(w.Login(), &CDlgLogin::loginRequested);
    w.Login()->Open();
    ASSERT_EQ(pressed.size(), 1);
    EXPECT_TRUE(pressed[0][3].toBool());
    EXPECT_EQ(pressed[0][1].toString(), QStringLiteral("s3cret&"));
    EXPECT_TRUE(w.Login()->AutoLoginBox()->isEnabled());
    EXPECT_FALSE(w.Login()->NoSecretStoreNote()->isVisible());
    EXPECT_EQ(w.secrets.values.value(QStringLiteral("PASS")), QStringLiteral("s3cret&"));
}

TEST(MainWindow, AnimationRunsThroughTheFramesAndStopsByItself)
{
    Window w;
    w.Login()->StartAnimation();
    QSet<int> frames;
    ASSERT_TRUE(WaitUntil([&] {
        frames.insert(w.Login()->AnimationFrame());
        return !w.Login()->IsAnimating();
    }));
    EXPECT_GT(frames.size(), 3);
}

TEST(MainWindow, LoginShowsTheMainPaneAndSavesTheFields)
{
    Window w;
    w.Type("127.0.0.1", "dana", "right");
    QTest::mouseClick(w.Login()->LoginButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return w.window->MainPane() && w.window->MainPane()->isVisible(); }));
    EXPECT_FALSE(w.Login()->isVisible());
    EXPECT_FALSE(w.Login()->IsAnimating());
    EXPECT_EQ(w.data.m_setting.m_strId, "dana");
    EXPECT_EQ(w.data.m_setting.m_strDomain, "127.0.0.1");
    EXPECT_FALSE(w.data.m_setting.m_bAutoLogin);
    EXPECT_TRUE(w.data.m_setting.m_strPass.isEmpty()); // no automatic login: no saved password
    // The organization tree under the own-info area, filled once the list is in.
    DLG_UI::CSimpleTreeCtrl* tree = w.window->MainPane()->OrganizationTree();
    ASSERT_TRUE(tree);
    EXPECT_TRUE(tree->isVisible());
    EXPECT_GE(tree->mapTo(w.window->MainPane(), QPoint(0, 0)).y(),
              w.window->MainPane()->StatusButton()->geometry().bottom());
    // Without a favorites tab the favorites root heads this tree.
    ASSERT_TRUE(WaitUntil([&] { return tree->model()->rowCount() == 2; }));
    EXPECT_TRUE(tree->model()->index(0, 0).data().toString().endsWith(QStringLiteral("(0/0)")));
    EXPECT_EQ(tree->model()->index(1, 0).data().toString().toStdString(), "Desk (2/2)");

    // Closing only hides (there is a tray to come back from); the session stays.
    w.window->SetCloseHides(true);
    w.window->close();
    EXPECT_FALSE(w.window->isVisible());
    EXPECT_EQ(w.window->Session().State(), CSessionController::EState::Online);
    w.window->UnlockAndShow();
    EXPECT_TRUE(w.window->isVisible());

    // Without a tray there is no way back from hiding: closing puts the window in the
    // task bar, signed in, and the pane's own menu offers exit, which logs out.
    w.window->SetCloseHides(false);
    w.window->close();
    EXPECT_TRUE(w.window->isMinimized());
    EXPECT_TRUE(w.window->Session().IsLoggedIn());
    QAction* exit = nullptr;
    const std::function<void(QMenu*)> find = [&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (action->menu())
                find(action->menu());
            else if (action->data().toInt() == 32846)
                exit = action;
        }
    };
    find(w.window->MainPane()->PaneMenu());
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->text().toStdString(), "Exit");
    exit->trigger();
    EXPECT_EQ(w.window->Session().State(), CSessionController::EState::LoggedOut);
    ASSERT_TRUE(WaitUntil([&] { return w.peer.Count("USER/LOGOUT") == 1; }));
    // The trees' state is kept for the next session.
    EXPECT_TRUE(QFile::exists(w.dir.Path(QStringLiteral("tree_n.conf"))));
}

TEST(MainWindow, TalkListAndTreeStateReachTheDiskSoonAfterTheyChange)
{
    Window w; // the delayed save is 30 ms here
    w.data.m_strTalkListPath = w.dir.Path(QStringLiteral("HRlist.dat"));
    const auto room = [](const char* key, const char* message) {
        return QStringLiteral("<ROOM ROOMKEY=\"%1\" USERS=\"U1,U2\" LASTTIME=\"1000\" MSG=\"%2\" IREAD=\"1\" "
                              "UNREAD=\"0\"/>")
            .arg(QLatin1String(key), QLatin1String(message));
    };
    w.peer.On("CHAT/ROOMLIST", [&](const QString&) {
        return QStringList{Msg("CHAT", QStringLiteral("<ROOMLIST>%1</ROOMLIST>").arg(room("R1", "hi")))};
    });
    const auto savedRooms = [&w] {
        CTalkListFile::SContents contents;
        CTalkListFile::Parse(TestDir::Read(w.dir.Path(QStringLiteral("HRlist.dat"))), contents);
        QStringList keys;
        for (const CTalkListFile::SRecord& r : contents.rooms)
            keys << r.ROOMKEY + u':' + r.MSG;
        return keys.join(u' ');
    };
    w.Type("127.0.0.1", "dana", "right");
    w.Login()->PressLogin();
    ASSERT_TRUE(WaitUntil([&] { return savedRooms() == "R1:hi"; }));
    // A room that comes later, and news in the first, while the session goes on.
    w.peer.Push(
        Msg("CHAT", QStringLiteral("<ROOMLIST>%1%2</ROOMLIST>").arg(room("R2", "new"), room("R1", "news"))));
    ASSERT_TRUE(WaitUntil([&] { return savedRooms().split(u' ').size() == 2; }));
    EXPECT_TRUE(savedRooms().contains(QStringLiteral("R1:news")));
    EXPECT_TRUE(savedRooms().contains(QStringLiteral("R2:new")));

    // Opening a department is written too.
    DLG_UI::CSimpleTreeCtrl* tree = w.window->MainPane()->OrganizationTree();
    const TreeCtrlItem* desk = w.data.m_directory.FindDepartment(QStringLiteral("D"));
    ASSERT_NE(desk, nullptr);
    const QModelIndex index = tree->TreeModel()->IndexOf(desk);
    ASSERT_TRUE(index.isValid());
    tree->setExpanded(index, !tree->isExpanded(index));
    const bool expanded = tree->isExpanded(index);
    ASSERT_TRUE(WaitUntil([&] {
        CTreeExpandFile file;
        return file.Load(w.dir.Path(QStringLiteral("tree_n.conf"))) &&
               file.Map().contains(QStringLiteral("D")) && file.IsExpanded(QStringLiteral("D")) == expanded;
    }));
    EXPECT_EQ(w.window->Session().State(), CSessionController::EState::Online);
}

TEST(MainWindow, WrongPasswordShowsTheFailureBoxAndKeepsTheLoginPane)
{
    Window w;
    w.Type("127.0.0.1", "dana", "wrong");
    w.Login()->PressLogin();
    ASSERT_TRUE(WaitUntil([&] { return w.window->Messages().contains("LOGINFAIL"); }));
    auto* box = w.window->findChild<DLG_UI::CDlgMessageBox*>(QStringLiteral("message:LOGINFAIL"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Text(), w.data.Text(QStringLiteral("LOGINFAIL")));
    EXPECT_TRUE(w.Login()->isVisible());
    EXPECT_FALSE(w.Login()->IsAnimating());
}

TEST(MainWindow, LockedWindowComesBackOnlyWithThePassword)
{
    Window w;
    w.peer.On("USER/PASSWORD", [](const QString& request) {
        return QStringList{
            Msg("USER", QStringLiteral("<PASSWORD RESULT=\"%1\"/>")
                            .arg(request.contains(QStringLiteral("VALUE=\"right\"")) ? 1 : 0))};
    });
    w.Type("127.0.0.1", "dana", "right");
    w.Login()->PressLogin();
    ASSERT_TRUE(WaitUntil([&] { return w.window->Session().State() == CSessionController::EState::Online; }));
    w.window->Session().Lock();
    EXPECT_FALSE(w.window->isVisible());
    w.window->UnlockAndShow(); // what a second start or the tray does
    EXPECT_FALSE(w.window->isVisible());
    ASSERT_NE(w.window->LockDialog(), nullptr);
    w.window->LockDialog()->PasswordEdit()->setText(QStringLiteral("wrong"));
    emit w.window->LockDialog()->passwordEntered(QStringLiteral("wrong"));
    ASSERT_TRUE(WaitUntil([&] { return w.window->LockDialog()->PasswordEdit()->text().isEmpty(); }));
    EXPECT_TRUE(w.window->LockDialog()->findChild<DLG_UI::CDlgMessageBox*>() != nullptr);
    EXPECT_TRUE(w.window->Session().IsLocked());
    emit w.window->LockDialog()->passwordEntered(QStringLiteral("right"));
    ASSERT_TRUE(WaitUntil([&] { return !w.window->Session().IsLocked(); }));
    EXPECT_TRUE(w.window->isVisible());
}

TEST(MainWindow, StatusMenuSendsTheChosenStatus)
{
    Window w;
    w.Type("127.0.0.1", "dana", "right");
    w.Login()->PressLogin();
    ASSERT_TRUE(WaitUntil([&] { return w.window->MainPane() && w.window->MainPane()->isVisible(); }));
    COM_CONTROL::CBmpMenuButton* button = w.window->MainPane()->StatusButton();
    EXPECT_EQ(button->Code(), 1);
    const QList<QAction*> entries = button->Menu()->actions();
    QStringList texts;
    for (QAction* entry : entries)
        texts << entry->text();
    EXPECT_EQ(texts, (QStringList{w.data.Text("STATUS_ONLINE"), w.data.Text("STATUS_BUSY"),
                                  w.data.Text("STATUS_MEETING"), w.data.Text("STATUS_LUNCH"),
                                  w.data.Text("STATUS_PHONE"), w.data.Text("STATUS_OUT")}));
    entries[1]->trigger(); // busy
    ASSERT_TRUE(
        WaitUntil([&] { return !w.peer.requests.filter(QStringLiteral("<STATUS STATE=\"3\"")).isEmpty(); }));
    EXPECT_EQ(button->Code(), 3);
    EXPECT_EQ(w.window->Session().OwnStatus(), 3);
}

// Every user row the tree shows, by name.
QStringList ShownUsers(QAbstractItemModel* model, const QModelIndex& parent = {})
{
    QStringList names;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (model->rowCount(index) == 0 && !model->hasChildren(index))
            names << model->data(index).toString();
        names += ShownUsers(model, index);
    }
    return names;
}

TEST(MainWindow, SearchBoxFiltersTheTree)
{
    Window w;
    w.Type("127.0.0.1", "dana", "right");
    w.Login()->PressLogin();
    ASSERT_TRUE(WaitUntil([&] { return w.window->MainPane() && w.window->MainPane()->isVisible(); }));
    DLG_UI::CDlgMain* pane = w.window->MainPane();
    QAbstractItemModel* model = pane->OrganizationTree()->model();
    EXPECT_EQ(pane->SearchBox()->placeholderText(), w.data.Text("MAIN_SEARCH"));
    const auto names = [&] {
        return ShownUsers(model).filter(QRegularExpression(QStringLiteral("^(Ann|Bo)")));
    };
    EXPECT_EQ(names().size(), 2);

    QTest::keyClicks(pane->SearchBox(), QStringLiteral("  lind "));
    EXPECT_EQ(names(), QStringList{QStringLiteral("Bo Lind")});
    // A department's name finds all its people.
    pane->SearchBox()->setText(QStringLiteral("LAB"));
    EXPECT_EQ(names(), QStringList{QStringLiteral("Bo Lind")});
    pane->SearchBox()->clear();
    EXPECT_EQ(names().size(), 2);
}

// The cursor starts in the first field the user still has to fill.
TEST(MainWindow, LoginPanePutsTheCursorInTheFirstEmptyField)
{
    Window w;
    CDlgLogin* login = w.Login();
    EXPECT_EQ(login->focusWidget(), login->ServerEdit()); // nothing saved yet
    const struct
    {
        const char* server;
        const char* id;
        const char* password;
        QLineEdit* (CDlgLogin::*field)() const;
    } cases[] = {
        {"", "", "", &CDlgLogin::ServerEdit},
        {"127.0.0.1", "", "", &CDlgLogin::IdEdit},
        {"127.0.0.1", "dana", "", &CDlgLogin::PasswordEdit},
        {"  ", "dana", "pw", &CDlgLogin::ServerEdit}, // spaces are no server
        {"", "dana", "pw", &CDlgLogin::ServerEdit},
        {"127.0.0.1", "dana", "pw", &CDlgLogin::PasswordEdit}, // all there: the password
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.server << "|" << c.id << "|" << c.password);
        w.Type(c.server, c.id, c.password);
        login->IdEdit()->setFocus(); // somewhere else first
        login->FocusFirstEmpty();
        EXPECT_EQ(login->focusWidget(), (login->*c.field)());
    }
    // As the program starts: the saved server and ID filled in, the password next.
    w.data.m_setting.m_strDomain = QStringLiteral("127.0.0.1");
    w.data.m_setting.m_strId = QStringLiteral("dana");
    w.Type("", "", "");
    login->ServerEdit()->setFocus();
    login->Open();
    EXPECT_EQ(login->focusWidget(), login->PasswordEdit());
}

// The own-info area says what its numbers count, and the nickname looks like a field.
TEST(MainWindow, OwnInfoAreaSaysWhatItShows)
{
    Window w;
    DLG_UI::CDlgMain* pane = w.SignIn();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return pane->CountLabel()->text() == u"2 / 2 online"; }))
        << pane->CountLabel()->text().toStdString();
    EXPECT_EQ(pane->CountLabel()->toolTip(), QStringLiteral("2 of 2 colleagues are signed in"));
    QLineEdit* nickname = pane->NicknameEdit();
    EXPECT_TRUE(nickname->hasFrame());
    EXPECT_TRUE(nickname->text().isEmpty());
    EXPECT_EQ(nickname->placeholderText(), w.data.Text(QStringLiteral("MAIN_NICKNAME")));
    EXPECT_FALSE(nickname->placeholderText().isEmpty());
}

// The keyboard in the main pane: the search box and the tree.
TEST(MainWindow, KeyboardInTheMainPane)
{
    Window w;
    DLG_UI::CDlgMain* pane = w.SignIn();
    ASSERT_NE(pane, nullptr);
    QLineEdit* search = pane->SearchBox();
    DLG_UI::CSimpleTreeCtrl* tree = pane->OrganizationTree();
    const auto current = [&] {
        const TreeCtrlItem* node = tree->TreeModel()->Node(tree->currentIndex());
        return node ? node->KEY : QString();
    };

    // Esc empties the box and the tree shows everyone again.
    QTest::keyClicks(search, QStringLiteral("lind"));
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_EQ(tree->TreeModel()->Filter(), QString());

    // Down goes from the box to the first person found; Enter opens the chat with her.
    QTest::keyClicks(search, QStringLiteral("ann"));
    QTest::keyClick(search, Qt::Key_Down);
    EXPECT_EQ(pane->focusWidget(), tree);
    EXPECT_EQ(current(), "U2");
    EXPECT_EQ(search->text(), "ann"); // the results stay as they are
    QTest::keyClick(tree, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return w.Sent("CHAT/ROOMCREATE").size() == 1; }));
    EXPECT_TRUE(w.Sent("CHAT/ROOMCREATE")[0].contains(QStringLiteral("U2")));

    // The keys the menu shows beside an entry run that entry: Ctrl+C the chat, Ctrl+M
    // the mail (its web login first). Keys the menu does not show do nothing.
    QStringList shown;
    std::unique_ptr<QMenu> menu(pane->ContextMenu(w.data.m_directory.FindUser(QStringLiteral("U2"))));
    for (const QAction* action : menu->actions())
        if (action->text().contains(u'\t'))
            shown << action->text().section(u'\t', 1);
    ASSERT_TRUE(shown.contains(QStringLiteral("Ctrl+C")));
    ASSERT_TRUE(shown.contains(QStringLiteral("Ctrl+M")));
    ASSERT_FALSE(shown.contains(QStringLiteral("Ctrl+J")));
    QTest::keyClick(tree, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(WaitUntil([&] { return w.Sent("CHAT/ROOMCREATE").size() == 2; }));
    QTest::keyClick(tree, Qt::Key_M, Qt::ControlModifier);
    ASSERT_TRUE(WaitUntil([&] { return w.Sent("USER/WEBAUTOLOGIN").size() == 1; }));
    const qsizetype before = w.peer.ops.size();
    QTest::keyClick(tree, Qt::Key_J, Qt::ControlModifier);
    DrainEvents();
    QStringList after = w.peer.ops.mid(before);
    after.removeAll(QStringLiteral("ALARM/LIVE")); // the keep-alive goes on meanwhile
    EXPECT_EQ(after, QStringList());

    // Esc in an empty box leaves everything as it is.
    search->setFocus();
    search->clear();
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_TRUE(w.window->isVisible());
}

// The talk-list tab and the window's title count the messages waiting in all rooms,
// "999+" beyond 999.
TEST(MainWindow, UnreadMessagesAreCountedInTheTabAndTheTitle)
{
    Window w;
    const auto room = [](const char* key, const char* lastTime, int unread, int read) {
        return QStringLiteral("<ROOM ROOMKEY=\"%1\" USERS=\"U1,U2\" LASTTIME=\"%2\" MSG=\"hi\" IREAD=\"%3\" "
                              "UNREAD=\"%4\"/>")
            .arg(QLatin1String(key), QLatin1String(lastTime))
            .arg(read)
            .arg(unread);
    };
    w.peer.On("CHAT/ROOMLIST", [&](const QString&) {
        return QStringList{Msg("CHAT", QStringLiteral("<ROOMLIST>%1%2%3</ROOMLIST>")
                                           .arg(room("R1", "3000", 300, 0), room("R2", "2000", 1, 0),
                                                room("R3", "1000", 4, 1)))};
    });
    DLG_UI::CDlgMain* pane = w.SignIn();
    ASSERT_NE(pane, nullptr);
    QTabWidget* tabs = pane->Tabs();
    const int talk = pane->TabIndex(DLG_UI::CDlgMain::kTabTalkList);
    const QString chats = w.data.Text(QStringLiteral("MAIN_TAB_TALKLIST"));
    const auto shows = [&](const char* count) {
        const QString tab = count ? QStringLiteral("%1 (%2)").arg(chats, QLatin1String(count)) : chats;
        const auto titled = [&] {
            const QString title = w.window->windowTitle();
            return count ? title.startsWith(QStringLiteral("(%1) ").arg(QLatin1String(count)))
                         : !title.startsWith(u'(');
        };
        return WaitUntil([&] { return tabs->tabText(talk) == tab && titled(); }, 3000) ||
               (ADD_FAILURE() << tabs->tabText(talk).toStdString() << " / "
                              << w.window->windowTitle().toStdString(),
                false);
    };
    // 300 + 1; the read room's stale count is not added.
    ASSERT_TRUE(shows("301"));
    EXPECT_EQ(pane->UnreadTotal(), 301);
    // Reading a room takes its messages off.
    pane->Commands().MarkRoomRead(QStringLiteral("R1"));
    EXPECT_TRUE(shows("1"));
    // At and beyond the cap.
    const auto update = [&](int unread) {
        w.peer.Push(
            Msg("CHAT", QStringLiteral("<ROOMLIST>%1</ROOMLIST>").arg(room("R2", "2000", unread, 0))));
    };
    update(999);
    EXPECT_TRUE(shows("999"));
    update(1000);
    EXPECT_TRUE(shows("999+"));
    EXPECT_EQ(pane->UnreadTotal(), 1000);
    update(998);
    EXPECT_TRUE(shows("998"));
    // Hidden by the talk list's filter, still counted.
    tabs->setCurrentIndex(talk);
    pane->SearchBox()->setText(QStringLiteral("nobody"));
    DrainEvents();
    EXPECT_TRUE(shows("998"));
    pane->Commands().MarkRoomRead(QStringLiteral("R2"));
    EXPECT_TRUE(shows(nullptr));
}

// The card shows whether the colleague can answer now and opens the chat with him.
TEST(MainWindow, UserCardShowsPresenceAndChats)
{
    Window w;
    DLG_UI::CDlgMain* pane = w.SignIn();
    ASSERT_NE(pane, nullptr);
    TreeCtrlItem* ann = w.data.m_directory.FindUser(QStringLiteral("U2"));
    TreeCtrlItem* bo = w.data.m_directory.FindUser(QStringLiteral("U3"));
    ASSERT_TRUE(ann && bo);
    pane->ShowUserInfo(ann);
    DLG_UI::CDlgUserInfo* card = pane->UserInfoDialog();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->Presence()->text(), w.data.Text(QStringLiteral("STATUS_ONLINE")));
    EXPECT_FALSE(card->PresenceIcon()->pixmap().isNull());
    // Her presence changes while the card is open: the card follows.
    w.peer.Push(Msg("USER", QStringLiteral("<STATUS USERKEY=\"U2\" STATE=\"3\" LOGINTYPE=\"1\"/>")));
    EXPECT_TRUE(WaitUntil([&] {
        return card->Presence()->text() == w.data.Text(QStringLiteral("STATUS_BUSY"));
    })) << card->Presence()->text().toStdString();

    ASSERT_TRUE(card->ChatButton()->isEnabled());
    EXPECT_EQ(card->ChatButton()->text(), w.data.Text(QStringLiteral("MAINMENU_TALK")));
    QTest::mouseClick(card->ChatButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return w.Sent("CHAT/ROOMCREATE").size() == 1; }));
    EXPECT_TRUE(w.Sent("CHAT/ROOMCREATE")[0].contains(QStringLiteral("U2")));

    // Without a PC login he is signed out, whatever his status says.
    pane->ShowUserInfo(bo);
    EXPECT_EQ(card->Presence()->text(), w.data.Text(QStringLiteral("STATUS_LOGOUT")));
    // The own card offers no chat.
    SUserInfoFields own;
    own.key = w.data.m_session.OwnKey();
    own.status = 1;
    own.pcLoginType = QStringLiteral("1");
    card->Show(own);
    EXPECT_FALSE(card->ChatButton()->isEnabled());
}

// What each presence reads as on the card.
TEST(MainWindow, PresenceTexts)
{
    using DLG_UI::CDlgUserInfo;
    const struct
    {
        int status;
        const char* pc;
        const char* key;
    } cases[] = {
        {1, "1", "STATUS_ONLINE"},  {2, "1", "STATUS_IDLE"},   {3, "1", "STATUS_BUSY"},
        {4, "1", "STATUS_MEETING"}, {5, "1", "STATUS_LUNCH"},  {6, "1", "STATUS_PHONE"},
        {7, "1", "STATUS_OUT"},     {8, "1", "STATUS_PCOFF"},  {0, "1", "STATUS_LOGOUT"},
        {9, "1", "STATUS_ONLINE"},  {3, "0", "STATUS_LOGOUT"}, {1, "", "STATUS_LOGOUT"},
    };
    CMainData data;
    data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << " " << c.pc);
        const QString key = CDlgUserInfo::PresenceKey(c.status, QString::fromLatin1(c.pc));
        EXPECT_EQ(key, QString::fromLatin1(c.key));
        EXPECT_FALSE(data.Text(key).isEmpty()); // every one has its text
    }
}

} // namespace
