// The chat window offscreen over a room without a server: the message box's keys,
// auto-texts, a message that cannot be sent, the transcript following the room.
#include "app/CMainData.h"
#include "chat/CChatRoom.h"
#include "chat/CChatTranscript.h"
#include "protocol/CXmlWork.h"
#include "ui/CChatDlg.h"
#include "ui/COChatView.h"
#include "ui/COHtmlEdit.h"

#include "support/QtPrinters.h"
#include "support/QuietMessageLog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using DLG_UI::CChatDlg;

struct SWindow
{
    CMainData data;
    COM_TXT::CXmlWork work{&data};
    QStringList sent;
    bool connected = true;
    std::unique_ptr<CChatRoom> room;
    CChatDlg* window = nullptr;

    SWindow()
    {
        data.SetProgramDir(QStringLiteral(ORB_DATA_DIR));
        data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
        data.m_session.myInfo.KEY = QStringLiteral("U0");
        data.m_setting.m_bSound = false;
        room = std::make_unique<CChatRoom>(
            data.RoomContext(), work,
            [this](const QString& request) {
                if (!connected)
                    return -2;
                static const QRegularExpression op(QStringLiteral("<CHAT>\\s*<(\\w+)"));
                sent << op.match(request).captured(1);
                return int(request.size());
            },
            QStringLiteral("R1"));
        window = new CChatDlg(data, *room, [this] { return connected; });
        room->SetView(window);
    }
    ~SWindow() { room.reset(); } // takes its window along
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
    {
        QTest::keyPress(window->Composer(), Qt::Key(key), modifiers);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
        QApplication::sendEvent(window->Composer(), &release);
    }
};

TEST(ChatWindow, EnterSendsShiftAndCtrlEnterBreakTheLine)
{
    SWindow w;
    w.window->Composer()->setPlainText(QStringLiteral("first"));
    w.window->Composer()->moveCursor(QTextCursor::End);
    w.Key(Qt::Key_Return, Qt::ShiftModifier);
    w.Key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(w.window->Composer()->PlainText(), "first\r\n\r\n");
    EXPECT_FALSE(w.sent.contains(QStringLiteral("MSG")));
    w.Key(Qt::Key_Return);
    EXPECT_TRUE(w.sent.contains(QStringLiteral("MSG")));
    EXPECT_TRUE(w.window->Composer()->PlainText().isEmpty());
    // Only white space: nothing goes.
    w.sent.clear();
    w.window->Composer()->setPlainText(QStringLiteral("  \n "));
    w.Key(Qt::Key_Enter);
    EXPECT_FALSE(w.sent.contains(QStringLiteral("MSG")));
}

TEST(ChatWindow, CtrlDigitPutsTheAutoText)
{
    SWindow w;
    w.data.m_setting.m_autoText.s[3] = QStringLiteral("On my way");
    w.data.m_setting.m_autoText.s[0] = QStringLiteral("Thanks!");
    w.window->Composer()->setPlainText(QStringLiteral("something"));
    w.Key(Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(w.window->Composer()->PlainText(), "On my way");
    w.Key(Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(w.window->Composer()->PlainText(), "Thanks!");
    w.Key(Qt::Key_5, Qt::ControlModifier); // nothing kept there: the text stays
    EXPECT_EQ(w.window->Composer()->PlainText(), "Thanks!");
}

TEST(ChatWindow, AMessageThatCannotGoStaysAndTheTranscriptSaysSo)
{
    SWindow w;
    w.connected = false;
    w.window->Composer()->setPlainText(QStringLiteral("Still there?"));
    w.window->SendComposer();
    EXPECT_EQ(w.window->Composer()->PlainText(), "Still there?");
    DLG_UI::COChatView* view = w.window->Transcript();
    ASSERT_EQ(view->ItemCount(), 1);
    EXPECT_EQ(view->ItemAt(0)->kind, CChatTranscript::kSystemLine);
    EXPECT_EQ(view->ItemAt(0)->strText, w.data.Text(QStringLiteral("CHAT_NOTSENT")));
}

TEST(ChatWindow, TranscriptFollowsTheRoom)
{
    SWindow w;
    w.room->SetMembers({{"U1", "Ann", "USER"}}, false);
    EXPECT_EQ(w.window->Members()->text(), "Ann");
    EXPECT_TRUE(w.window->windowTitle().startsWith(QStringLiteral("Ann")));
    SHistoryPage page;
    page.roomKey = QStringLiteral("R1");
    page.ascending = false;
    for (int n = 1; n <= 3; ++n) {
        SHistoryRow row;
        row.userKey = n == 2 ? QStringLiteral("U0") : QStringLiteral("U1");
        row.number = QString::number(n);
        row.numberValue = n;
        row.timeValue = 1765000000000 + n * 60000;
        row.text = QStringLiteral("<b>m%1</b>").arg(n);
        page.rows << row;
    }
    w.room->ReceiveHistory(page);
    DLG_UI::COChatView* view = w.window->Transcript();
    QStringList shape;
    for (int i = 0; i < view->ItemCount(); ++i)
        shape << QString::number(view->ItemAt(i)->kind) + QLatin1Char(':') + view->ItemAt(i)->strText.left(6);
    // A day line, then the messages as text (never markup), the own one on the right.
    ASSERT_EQ(shape.size(), 4);
    EXPECT_EQ(shape.first().left(2), "6:");
    EXPECT_EQ(shape.mid(1), (QStringList{"0:<b>m1<", "1:<b>m2<", "0:<b>m3<"}));
    // A live message goes below them.
    COM_TXT::SChatMessage live;
    live.ROOMKEY = QStringLiteral("R1");
    live.USERKEY = QStringLiteral("U1");
    live.READ = QStringLiteral("U0");
    live.text = QStringLiteral("m4");
    live.NUMBER = QStringLiteral("4");
    live.TIME = QString::number(1765000000000 + 4 * 60000);
    w.room->AddMessage(live, true);
    ASSERT_EQ(view->ItemCount(), 5);
    EXPECT_EQ(view->ItemAt(4)->strText, "m4");
    // A click on the member area lists the members a moment later.
    w.window->SetMemberPopupDelay(0);
    QTest::mouseClick(w.window->Members(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.window->MemberList() != nullptr; }, 2000));
    ASSERT_EQ(w.window->MemberList()->actions().size(), 1);
    EXPECT_EQ(w.window->MemberList()->actions()[0]->text(), "Ann");
    // Typing from the other side shows in the bar.
    w.room->ShowTyping(QStringLiteral("U1"), QStringLiteral("1"), QStringLiteral("Ann"));
    EXPECT_EQ(w.window->TypingLine()->text(), "Ann" + w.data.Text(QStringLiteral("INPUTMESSAGE")));
}

} // namespace
