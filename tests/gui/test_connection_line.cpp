// A dropped connection is visible at once: the main pane says it is reconnecting (and
// when it tries next), the own status shows signed out and the colleagues' presence is
// dimmed; all of it clears when the session is back.
#include "ui/CBmpMenuButton.h"
#include "ui/CDlgMain.h"

#include "MessengerDesk.h"

#include "support/ScriptedPeer.h"

#include <QGraphicsEffect>
#include <QLabel>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

TEST(ConnectionLine, ADropShowsWithinASecondAndClearsWhenBack)
{
    Desk desk;
    ASSERT_TRUE(desk.SignIn());
    DLG_UI::CDlgMain* pane = desk.window->MainPane();
    ASSERT_NE(pane, nullptr);
    EXPECT_FALSE(pane->ConnectionLine()->isVisible());
    EXPECT_EQ(pane->Tabs()->graphicsEffect(), nullptr);
    ASSERT_EQ(pane->StatusButton()->Code(), 1);

    // The server goes away and does not take connections for a while.
    const quint16 port = desk.rig.peer.Port();
    desk.rig.peer.Close();
    desk.rig.peer.DropClient();
    ASSERT_TRUE(WaitUntil([&] { return pane->ConnectionLine()->isVisible(); }, 1000));
    EXPECT_TRUE(
        pane->ConnectionLine()->text().startsWith(QStringLiteral("The connection to the server is lost.")))
        << pane->ConnectionLine()->text().toStdString();
    EXPECT_EQ(pane->StatusButton()->Code(), 0);
    ASSERT_NE(pane->Tabs()->graphicsEffect(), nullptr);
    EXPECT_TRUE(pane->Tabs()->graphicsEffect()->isEnabled());
    // Between tries it says when the next one is.
    ASSERT_TRUE(
        WaitUntil([&] { return pane->ConnectionLine()->text().contains(QStringLiteral("Next try at")); }));

    // Back: the relogin brings the session and the pane back as they were.
    ASSERT_TRUE(desk.rig.peer.Listen(port));
    ASSERT_TRUE(
        WaitUntil([&] { return desk.window->Session().State() == CSessionController::EState::Online; }));
    EXPECT_FALSE(pane->ConnectionLine()->isVisible());
    EXPECT_EQ(pane->Tabs()->graphicsEffect(), nullptr);
    EXPECT_EQ(pane->StatusButton()->Code(), 1);
}

} // namespace
