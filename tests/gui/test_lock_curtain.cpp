// A desk left alone: a locked messenger shows nothing (every window hides, windows that
// ask to be shown while locked stay hidden, and all come back at unlock; only the lock
// dialog and what it opens, menus and tool tips show), and a signed-out one keeps no
// typed password.
#include "app/CMainData.h"
#include "app/CSessionController.h"
#include "ui/CDlgLogin.h"
#include "ui/CDlgMessageBox.h"
#include "ui/CLockCurtain.h"
#include "ui/CLockMessDlg.h"
#include "ui/CPellanorDlg.h"

#include "MessengerDesk.h"

#include "support/EventWait.h"
#include "support/FakeSecretStore.h"
#include "support/FastTimings.h"
#include "support/PeerRig.h"
#include "support/ScriptedPeer.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using DLG_UI::CPellanorDlg;

// Stands in for the window Qt puts in panels that embed tray icons (X11 panels without
// the newer tray protocol): that class is Qt's own and not exported, its name is what
// tells it apart.
class QSystemTrayIconSys : public QWidget
{
    Q_OBJECT
};

namespace {

// Lets queued work (the curtain hides a window right after its show) run.
void Settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

TEST(LockCurtain, HidesEveryWindowAndKeepsNewOnesHiddenUntilUnlock)
{
    CLockCurtain curtain;
    QWidget open, closed, allowed;
    QSystemTrayIconSys trayIcon;
    open.show();
    allowed.show();
    trayIcon.show();
    CLockCurtain::SetVisibleWhileLocked(&allowed);
    curtain.Lock();
    EXPECT_FALSE(open.isVisible());
    // The tray icon stays: its menu is how the user comes back to unlock.
    EXPECT_TRUE(trayIcon.isVisible());
    EXPECT_TRUE(allowed.isVisible());
    EXPECT_FALSE(closed.isVisible());

    // Windows asking to be shown while locked: a new one, one that was hidden before,
    // one that goes away before unlock. A menu (the tray's) and a child of the allowed
    // window (its message box) do show.
    QWidget arriving;
    arriving.show();
    EXPECT_TRUE(arriving.testAttribute(Qt::WA_DontShowOnScreen)); // never reaches the screen
    auto gone = std::make_unique<QWidget>();
    gone->show();
    QMenu menu;
    menu.addAction(QStringLiteral("Unlock"));
    menu.popup(QPoint(10, 10));
    EXPECT_TRUE(menu.isVisible());
    EXPECT_FALSE(menu.testAttribute(Qt::WA_DontShowOnScreen));
    menu.hide();
    QWidget box(&allowed, Qt::Dialog);
    box.show();
    Settle();
    EXPECT_FALSE(arriving.isVisible());
    EXPECT_FALSE(gone->isVisible());
    EXPECT_TRUE(box.isVisible());
    gone.reset();

    curtain.Unlock();
    Settle();
    EXPECT_TRUE(open.isVisible());
    EXPECT_TRUE(arriving.isVisible());
    EXPECT_FALSE(closed.isVisible()); // it was not open
    // Unlocked, windows show as they ask.
    closed.show();
    Settle();
    EXPECT_TRUE(closed.isVisible());
}

// After signing out, the next person at the desk finds no password in the pane,
// unless automatic login keeps it (in the secret store).
TEST(DeskLeftAlone, SignOutLeavesNoPasswordInThePane)
{
    for (const bool autoLogin : {false, true}) {
        SCOPED_TRACE(autoLogin);
        Desk desk;
        ASSERT_TRUE(desk.SignIn(autoLogin));
        desk.window->Session().Logout(true);
        ASSERT_TRUE(WaitUntil([&] { return desk.window->LoginPane()->isVisible(); }));
        EXPECT_EQ(desk.window->LoginPane()->PasswordEdit()->text(),
                  autoLogin ? QStringLiteral("right") : QString());
    }
}

// The whole program: signed in, a second window open (a chat window, a notice), locked
// from the session.
TEST(LockCurtain, TheLockedMessengerHidesAllItsWindowsUntilThePasswordComes)
{
    Desk desk;
    CPellanorDlg& window = *desk.window;
    desk.rig.peer.On("USER/PASSWORD", [](const QString& request) {
        return QStringList{
            Msg("USER", QStringLiteral("<PASSWORD RESULT=\"%1\"/>")
                            .arg(request.contains(QStringLiteral("VALUE=\"right\"")) ? 1 : 0))};
    });
    ASSERT_TRUE(desk.SignIn());
    QWidget chat;
    chat.setWindowTitle(QStringLiteral("chat"));
    chat.show();

    window.Session().Lock();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(chat.isVisible());
    QWidget notice(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    notice.show();          // a notice arriving while locked
    window.UnlockAndShow(); // the tray or a second start asks for the window
    Settle();
    EXPECT_FALSE(notice.isVisible());
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(chat.isVisible());
    ASSERT_NE(window.LockDialog(), nullptr);
    EXPECT_TRUE(window.LockDialog()->isVisible());

    emit window.LockDialog()->passwordEntered(QStringLiteral("wrong"));
    ASSERT_TRUE(
        WaitUntil([&] { return window.LockDialog()->findChild<DLG_UI::CDlgMessageBox*>() != nullptr; }));
    Settle();
    EXPECT_TRUE(window.LockDialog()->findChild<DLG_UI::CDlgMessageBox*>()->isVisible());
    EXPECT_FALSE(chat.isVisible());

    emit window.LockDialog()->passwordEntered(QStringLiteral("right"));
    ASSERT_TRUE(WaitUntil([&] { return !window.Session().IsLocked(); }));
    Settle();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(chat.isVisible());
    EXPECT_TRUE(notice.isVisible());
}

} // namespace

#include "test_lock_curtain.moc"
