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
#include <QRegularExpression>
#include <QSignalSpy>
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
        window->Session().SetServerFetch(Fetch());
        peer.On("USER/USERLIST", [](const QString&) {
            return QStringList{Msg(
                "USER",
                QStringLiteral("<USERLIST CUR=\"0\" TOTAL=\"0\"><DIR NAME=\"Desk\" KEY=\"D\" PKEY=\"0\"/>"
                               "<DIR NAME=\"Lab\" KEY=\"D2\" PKEY=\"D\"/>"
                               "<ITEM NAME=\"Ann\" KEY=\"U2\" PKEY=\"D\" STATUS=\"1\"/>"
                               "<ITEM NAME=\"Bo Lind\" KEY=\"U3\" PKEY=\"D2\" STATUS=\"1\"/></USERLIST>"))};
        });
        peer.On("ALARM/LIVE",
                [](const QString&) { return QStringList{Msg("ALARM", QStringLiteral("<LIVE/>"))}; });
        window->resize(360, 650);
        window->show();
    }
    CDlgLogin* Login() const { return window->LoginPane(); }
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

    // Without a tray there is no way back, so closing is exit: the session logs out.
    w.window->SetCloseHides(false);
    w.window->close();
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

} // namespace
