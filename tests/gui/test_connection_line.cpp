// A dropped connection is visible at once: the main pane and every chat window say it
// is reconnecting (and when it tries next), the own status shows signed out and the
// colleagues' presence is dimmed; all of it clears when the session is back.
#include "chat/CChatRoom.h"
#include "ui/CBmpMenuButton.h"
#include "ui/CChatDlg.h"
#include "ui/CDlgMain.h"

#include "MessengerDesk.h"

#include "support/ScriptedPeer.h"

#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

// The darkest grey in a picture of a widget (the text of the tree rows).
int Darkest(QWidget* widget)
{
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            darkest = qMin(darkest, qGray(image.pixel(x, y)));
    return darkest;
}

DLG_UI::CChatDlg* OpenChat(Desk& desk, const QString& roomKey)
{
    IRoomWindow* room = desk.rig.data.m_roomWindows.FindOrCreate(roomKey, 1, true);
    auto* chat = room ? dynamic_cast<CChatRoom*>(room) : nullptr;
    return chat ? dynamic_cast<DLG_UI::CChatDlg*>(chat->View()) : nullptr;
}

TEST(ConnectionLine, ADropShowsWithinASecondAndClearsWhenBack)
{
    Desk desk;
    ASSERT_TRUE(desk.SignIn());
    DLG_UI::CDlgMain* pane = desk.window->MainPane();
    ASSERT_NE(pane, nullptr);
    EXPECT_FALSE(pane->ConnectionLine()->isVisible());
    EXPECT_FALSE(pane->DimVeil()->isVisible());
    const int darkest = Darkest(pane->Tabs());
    ASSERT_LT(darkest, 60);
    ASSERT_EQ(pane->StatusButton()->Code(), 1);
    EXPECT_EQ(desk.window->TrayStatus(), 1);
    DLG_UI::CChatDlg* before = OpenChat(desk, QStringLiteral("R1"));
    ASSERT_NE(before, nullptr);
    EXPECT_FALSE(before->ConnectionLine()->isVisible());

    // The server goes away and does not take connections for a while.
    const quint16 port = desk.rig.peer.Port();
    desk.rig.peer.Close();
    desk.rig.peer.DropClient();
    ASSERT_TRUE(WaitUntil([&] { return pane->ConnectionLine()->isVisible(); }, 1000));
    EXPECT_TRUE(
        pane->ConnectionLine()->text().startsWith(QStringLiteral("The connection to the server is lost.")))
        << pane->ConnectionLine()->text().toStdString();
    EXPECT_EQ(pane->StatusButton()->Code(), 0);
    EXPECT_EQ(desk.window->TrayStatus(), 0);
    // The presence behind a pale wash over the whole of the tabs.
    EXPECT_TRUE(pane->DimVeil()->isVisible());
    EXPECT_EQ(pane->DimVeil()->geometry(), pane->Tabs()->rect());
    EXPECT_GT(Darkest(pane->Tabs()), darkest + 80);
    // Between tries it says when the next one is.
    ASSERT_TRUE(
        WaitUntil([&] { return pane->ConnectionLine()->text().contains(QStringLiteral("Next try at")); }));
    // The chat windows say the same: the one open before and one opened now.
    EXPECT_TRUE(before->ConnectionLine()->isVisible());
    EXPECT_EQ(before->ConnectionLine()->text(), pane->ConnectionLine()->text());
    DLG_UI::CChatDlg* during = OpenChat(desk, QStringLiteral("R2"));
    ASSERT_NE(during, nullptr);
    EXPECT_TRUE(during->ConnectionLine()->isVisible());
    EXPECT_TRUE(
        during->ConnectionLine()->text().startsWith(QStringLiteral("The connection to the server is lost.")));

    // Back: the relogin brings the session and the pane back as they were.
    ASSERT_TRUE(desk.rig.peer.Listen(port));
    ASSERT_TRUE(
        WaitUntil([&] { return desk.window->Session().State() == CSessionController::EState::Online; }));
    EXPECT_FALSE(pane->ConnectionLine()->isVisible());
    EXPECT_FALSE(pane->DimVeil()->isVisible());
    EXPECT_EQ(Darkest(pane->Tabs()), darkest);
    EXPECT_EQ(pane->StatusButton()->Code(), 1);
    EXPECT_EQ(desk.window->TrayStatus(), 1);
    EXPECT_FALSE(before->ConnectionLine()->isVisible());
    EXPECT_FALSE(during->ConnectionLine()->isVisible());
}

} // namespace
