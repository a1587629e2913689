// The chat window offscreen over a room without a server: the message box's keys,
// auto-texts, a message that cannot be sent, the transcript following the room, long
// messages, titles that tell rooms apart, texts after names, closing keys, placement
// on the screen and links nothing opens.
#include "app/CMainData.h"
#include "chat/CChatRoom.h"
#include "chat/CChatTranscript.h"
#include "protocol/CXmlWork.h"
#include "ui/CChatDlg.h"
#include "ui/CDlgFolderCreate.h"
#include "ui/CDlgMessageBox.h"
#include "ui/CElidedLabel.h"
#include "ui/COChatView.h"
#include "ui/COHtmlEdit.h"
#include "ui/COHtmlView.h"
#include "ui/CPopMessageView.h"

#include "support/QtPrinters.h"
#include "support/QuietMessageLog.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <sstream>

// Readable rectangles in failure messages (found by argument lookup).
inline void PrintTo(const QRect& r, std::ostream* out)
{
    *out << r.x() << ',' << r.y() << ' ' << r.width() << 'x' << r.height();
}

namespace {

using DLG_UI::CChatDlg;

// Formats a rectangle with the PrintTo above into a std::string, so the placement test can stream
// geometry into its failure messages; inside the tests this free function is meant, not
// SWindow::Show.
std::string Show(const QRect& r)
{
    std::ostringstream out;
    PrintTo(r, &out);
    return out.str();
}

// One room "R1" with its chat window, seen as the own user U0; the send callback records each
// request's operation name in `sent`, and `connected` feeds both that callback and the window's
// own connection check, so a test can cut the link by setting one flag.
struct SWindow
{
    // Declared first so it is built before `work`, which takes its address, and outlives the room
    // and window that read it.
    CMainData data;
    COM_TXT::CXmlWork work{&data};
    QStringList sent;
    bool connected = true;
    std::unique_ptr<CChatRoom> room;
    CChatDlg* window = nullptr;

    SWindow()
    {
        // English texts are loaded from the data directory so data.Text() lookups and the expected
        // strings in the tests agree; sound is switched off for the test run.
        data.SetProgramDir(QStringLiteral(ORB_DATA_DIR));
        data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
        data.m_session.myInfo.KEY = QStringLiteral("U0");
        data.m_setting.m_bSound = false;
        room = std::make_unique<CChatRoom>(
            data.RoomContext(), work,
            [this](const QString& request) {
                // While disconnected the callback records nothing and returns -2, a negative
                // result in place of the byte count.
                if (!connected)
                    return -2;
                // Captures the name of the first element inside <CHAT>, e.g. "<CHAT><MSG ..."
                // records "MSG"; a request of another shape records an empty entry. Static, so the
                // pattern is compiled once for all windows.
                static const QRegularExpression op(QStringLiteral("<CHAT>\\s*<(\\w+)"));
                sent << op.match(request).captured(1);
                // Otherwise it reports the whole request as sent.
                return int(request.size());
            },
            QStringLiteral("R1"));
        // The window is created with new and handed to the room by SetView; the room deletes it,
        // which is why the destructor only resets the room.
        window = new CChatDlg(data, *room, [this] { return connected; });
        room->SetView(window);
    }
    ~SWindow()
    {
        room.reset(); // takes its window along
        // The window goes now, before the data its parts still point at.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The assertion returns only from this helper on failure, not from the calling test.
    void Show()
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    // A first page of history: count short messages from Ann, a minute apart.
    void History(int count)
    {
        // Rows run n = 1..count, numbered "n", timed kStart + n minutes with text "m<n>", e.g.
        // History(2) gives m1 at kStart+60000 and m2 at kStart+120000, all from U1, not the own
        // user.
        SHistoryPage page;
        page.roomKey = QStringLiteral("R1");
        page.ascending = false;
        for (int n = 1; n <= count; ++n) {
            SHistoryRow row;
            row.userKey = QStringLiteral("U1");
            row.number = QString::number(n);
            row.numberValue = n;
            row.timeValue = kStart + n * 60000;
            row.text = QStringLiteral("m%1").arg(n);
            page.rows << row;
        }
        room->ReceiveHistory(page);
    }
    // Numbers and times follow the same scheme as History, so Live(count + 1) continues a page of
    // count rows; READ names the own user.
    void Live(int number, const QString& text)
    {
        COM_TXT::SChatMessage live;
        live.ROOMKEY = QStringLiteral("R1");
        live.USERKEY = QStringLiteral("U1");
        live.READ = QStringLiteral("U0");
        live.text = text;
        live.NUMBER = QString::number(number);
        live.TIME = QString::number(kStart + number * 60000);
        room->AddMessage(live, true);
    }
    // Base time in the same millisecond units as the rows' times; each step of 60000 is one
    // minute.
    static constexpr qint64 kStart = 1765000000000;
    // Presses the key through QTest, then sends a matching release built by hand, which is the
    // only event that carries `text`.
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
    // The cursor goes to the end so the two line breaks follow "first".
    w.window->Composer()->moveCursor(QTextCursor::End);
    w.Key(Qt::Key_Return, Qt::ShiftModifier);
    w.Key(Qt::Key_Return, Qt::ControlModifier);
    // Each break is stored as "\r\n", and neither Shift+Return nor Ctrl+Return sent anything.
    EXPECT_EQ(w.window->Composer()->PlainText(), "first\r\n\r\n");
    EXPECT_FALSE(w.sent.contains(QStringLiteral("MSG")));
    w.Key(Qt::Key_Return);
    // A plain Return sends the text as a MSG request and empties the box.
    EXPECT_TRUE(w.sent.contains(QStringLiteral("MSG")));
    EXPECT_TRUE(w.window->Composer()->PlainText().isEmpty());
    // Only white space: nothing goes.
    w.sent.clear();
    w.window->Composer()->setPlainText(QStringLiteral("  \n "));
    // Key_Enter (the keypad key) is tried here, on a text of spaces and a line break only.
    w.Key(Qt::Key_Enter);
    EXPECT_FALSE(w.sent.contains(QStringLiteral("MSG")));
}

TEST(ChatWindow, CtrlDigitPutsTheAutoText)
{
    SWindow w;
    // Slots are indexed by digit; slot 0 belongs to Ctrl+0.
    w.data.m_setting.m_autoText.s[3] = QStringLiteral("On my way");
    w.data.m_setting.m_autoText.s[0] = QStringLiteral("Thanks!");
    w.window->Composer()->setPlainText(QStringLiteral("something"));
    w.Key(Qt::Key_3, Qt::ControlModifier);
    // The auto-text replaces the whole box: "something" is gone, not kept before it.
    EXPECT_EQ(w.window->Composer()->PlainText(), "On my way");
    w.Key(Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(w.window->Composer()->PlainText(), "Thanks!");
    w.Key(Qt::Key_5, Qt::ControlModifier); // nothing kept there: the text stays
    EXPECT_EQ(w.window->Composer()->PlainText(), "Thanks!");
}

TEST(ChatWindow, AMessageThatCannotGoStaysAndTheTranscriptSaysSo)
{
    SWindow w;
    // The window's connection check now fails as well as the send callback.
    w.connected = false;
    w.window->Composer()->setPlainText(QStringLiteral("Still there?"));
    w.window->SendComposer();
    EXPECT_EQ(w.window->Composer()->PlainText(), "Still there?");
    DLG_UI::COChatView* view = w.window->Transcript();
    // Exactly one item: a system line with the not-sent text, and no message item for the unsent
    // text.
    ASSERT_EQ(view->ItemCount(), 1);
    EXPECT_EQ(view->ItemAt(0)->kind, CChatTranscript::kSystemLine);
    EXPECT_EQ(view->ItemAt(0)->strText, w.data.Text(QStringLiteral("CHAT_NOTSENT")));
}

TEST(ChatWindow, TranscriptFollowsTheRoom)
{
    SWindow w;
    // With false no join line is added; in TextsAfterANameReadAsWordsAndShowWhole, true adds
    // "joined the chat.".
    w.room->SetMembers({{"U1", "Ann", "USER"}}, false);
    EXPECT_EQ(w.window->Members()->text(), "Ann");
    EXPECT_TRUE(w.window->windowTitle().startsWith(QStringLiteral("Ann")));
    SHistoryPage page;
    page.roomKey = QStringLiteral("R1");
    page.ascending = false;
    for (int n = 1; n <= 3; ++n) {
        SHistoryRow row;
        // Row 2 comes from U0, the own key, so it is the own message.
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
    // Kind 6 is the day line; kind 0 are others' messages and kind 1 the own one.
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
    // The live message adds one item after the four, at index 4.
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
    // The name and INPUTMESSAGE are joined with nothing between them; the space comes from the
    // text itself, as LanguageTexts checks.
    EXPECT_EQ(w.window->TypingLine()->text(), "Ann" + w.data.Text(QStringLiteral("INPUTMESSAGE")));
}

// A new room's first page: the members joining, then message 1. The day heads it, as
// it does a page that starts with the message.
TEST(ChatWindow, TheFirstPageOfANewRoomHasItsDayLine)
{
    // Zero, one or two RoomIn rows at kStart come before message 1 a minute later; in each case
    // exactly one day line must appear and the message must be the last item.
    for (const int joins : {0, 1, 2}) {
        SCOPED_TRACE(joins);
        SWindow w;
        SHistoryPage page;
        page.roomKey = QStringLiteral("R1");
        page.ascending = false;
        for (int i = 0; i < joins; ++i) {
            SHistoryRow row;
            row.kind = SHistoryRow::EKind::RoomIn;
            row.userKey = i == 0 ? QStringLiteral("U1") : QStringLiteral("U0");
            row.timeValue = SWindow::kStart;
            page.rows << row;
        }
        SHistoryRow row;
        row.userKey = QStringLiteral("U1");
        row.number = QStringLiteral("1");
        row.numberValue = 1;
        row.timeValue = SWindow::kStart + 60000;
        row.text = QStringLiteral("hello");
        page.rows << row;
        w.room->ReceiveHistory(page);
        DLG_UI::COChatView* view = w.window->Transcript();
        QStringList kinds;
        for (int i = 0; i < view->ItemCount(); ++i)
            kinds << QString::number(view->ItemAt(i)->kind);
        // The kinds are joined into the failure message so a doubled day line shows where it sits.
        EXPECT_EQ(kinds.count(QStringLiteral("6")), 1) << kinds.join(u' ').toStdString();
        EXPECT_EQ(view->ItemAt(view->ItemCount() - 1)->strText, "hello");
    }
}

// Several rooms on one desk, each with its window, its talk-list entry and its place
// among the open windows, as the session makes them.
struct SDesk
{
    CMainData data;
    COM_TXT::CXmlWork work{&data};
    std::vector<std::unique_ptr<CChatRoom>> rooms;

    SDesk()
    {
        data.SetProgramDir(QStringLiteral(ORB_DATA_DIR));
        data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
        data.m_session.myInfo.KEY = QStringLiteral("U0");
        // The talk list must know the own key.
        data.m_talkList.SetOwnKey(QStringLiteral("U0"));
        data.m_setting.m_bSound = false;
    }
    ~SDesk()
    {
        // Rooms go first, taking their windows, then deferred deletions run while `data` still
        // exists.
        rooms.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    CChatRoom& Open(const QString& key, const QList<COM_TXT::SRoomMember>& members)
    {
        // The talk list takes the new entry and hands back a pointer to it, which Open keeps for
        // linking.
        auto fresh = std::make_unique<CListTalkBox::ITEM>();
        fresh->ROOMKEY = key;
        CListTalkBox::ITEM* entry = data.m_talkList.Add(std::move(fresh));
        // This send callback reports every request as sent in full.
        auto room = std::make_unique<CChatRoom>(
            data.RoomContext(), work, [](const QString& request) { return int(request.size()); }, key);
        auto* window = new CChatDlg(data, *room, [] { return true; });
        room->SetView(window);
        // Linking the entry to the room lets a change on the entry, such as a new ALIAS, reach the
        // window's title and header.
        IRoomWindow::Link(*entry, *room);
        // Registering among the open windows lets titles be compared across rooms, which is where
        // the "(2)" suffix comes from.
        data.m_roomWindows.Register(room.get());
        // Members are set after registering, so the first title is already weighed against the
        // other open rooms.
        room->SetMembers(members, false);
        rooms.push_back(std::move(room));
        // Rooms are held by unique_ptr, so the reference returned stays valid when the vector
        // later grows.
        return *rooms.back();
    }
    // The cast holds because Open set a CChatDlg as each room's view.
    static CChatDlg* Window(const CChatRoom& room) { return static_cast<CChatDlg*>(room.View()); }
    static QString Title(const CChatRoom& room) { return Window(room)->windowTitle(); }
};

TEST(ChatWindow, ALongMessageIsReadWholeAndScrolledIntoView)
{
    // Short words, and long ones that leave much of each line empty (the height an
    // estimate gives falls short of the real one); after a few messages or many.
    const QString sentences[] = {
        QStringLiteral("The quarterly figures for the northern office are attached below. "),
        QStringLiteral("Interdepartmentalization counterrevolutionaries "),
    };
    for (const QString& sentence : sentences) {
        for (int before : {0, 1, 2, 3, 4, 8}) {
            SCOPED_TRACE(testing::Message() << before << " before, " << sentence.left(8).toStdString());
            SWindow w;
            w.Show();
            w.History(before);
            // Twelve copies cut to 534 characters; the assertion proves both sentences are long
            // enough.
            const QString text = sentence.repeated(12).left(534);
            ASSERT_EQ(text.size(), 534);
            w.Live(before + 1, text);
            DLG_UI::COChatView* view = w.window->Transcript();
            const CChatTranscript::CHATITEM* item = view->FindByNumber(QString::number(before + 1));
            ASSERT_NE(item, nullptr);
            // The transcript keeps the first 500 characters plus "...", and the full 534 in
            // strFullText.
            EXPECT_EQ(item->strText, text.left(500) + "...");
            EXPECT_EQ(item->strFullText, text);
            // The new message at the bottom shows from its top to the link below its text.
            view->viewport()->repaint();
            const QRect shown = view->ItemRect(item);
            EXPECT_GE(shown.top(), 0);
            // Top at or below 0 and bottom within the viewport: the whole item is visible.
            EXPECT_LE(shown.top() + shown.height(), view->viewport()->height());
            // The link opens the popup with all 534 characters.
            QPoint link;
            // Looks for the whole-message link of this item that has at least one rectangle and
            // clicks its centre.
            for (const auto& l : view->Links())
                if (l.id == DLG_UI::COChatView::kLinkWholeMessage && l.item == item && !l.rects.isEmpty())
                    link = l.rects.first().center().toPoint();
            // A default QPoint is null, so a null point here means no such link was found.
            ASSERT_FALSE(link.isNull());
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, link);
            ASSERT_NE(w.window->WholeMessage(), nullptr);
            QString whole = w.window->WholeMessage()->View()->toPlainText();
            // Non-breaking spaces in the popup are turned into spaces, and both sides are trimmed,
            // before comparing.
            whole.replace(QChar::Nbsp, u' ');
            EXPECT_EQ(whole.trimmed(), text.trimmed());
        }
    }
}

TEST(ChatWindow, RoomsKeepTheirIdentityThroughRenamesAndLeaves)
{
    SDesk d;
    CChatRoom& group =
        d.Open(QStringLiteral("R1"), {{"U1", "Ann", "USER"}, {"U2", "Bob", "USER"}, {"U3", "Carl", "USER"}});
    CChatRoom& pair = d.Open(QStringLiteral("R2"), {{"U1", "Ann", "USER"}, {"U2", "Bob", "USER"}});
    EXPECT_EQ(SDesk::Title(group), "Ann, Bob, Carl - Chat");
    EXPECT_EQ(SDesk::Title(pair), "Ann, Bob - Chat");
    EXPECT_EQ(SDesk::Window(group)->Members()->text(), "Ann, Bob, Carl");

    // Carl leaves: the same people in both rooms, and still two different titles.
    group.MemberLeft(QStringLiteral("U3"), QStringLiteral("Carl left the chat."), SWindow::kStart);
    EXPECT_EQ(SDesk::Title(group), "Ann, Bob - Chat");
    EXPECT_EQ(SDesk::Title(pair), "Ann, Bob (2) - Chat");

    // The first room is renamed (the server's answer reaches the talk list): its window
    // shows the name in title and header; the other needs its number no more.
    CListTalkBox::ITEM* entry = d.data.m_talkList.Find(QStringLiteral("R1"));
    // Setting ALIAS only changes the entry; Changed() is what passes it on to the linked window.
    entry->ALIAS = QStringLiteral("Budget 2027");
    d.data.m_talkList.Changed(entry);
    EXPECT_EQ(SDesk::Title(group), "Budget 2027 - Chat");
    // With a name, the header shows it on its first line and the members on the second.
    EXPECT_EQ(SDesk::Window(group)->Members()->text(), "Budget 2027\nAnn, Bob");
    // The titles now differ, so pair drops its number.
    EXPECT_EQ(SDesk::Title(pair), "Ann, Bob - Chat");

    // A new member keeps the room's name.
    group.SetMembers({{"U4", "Dana", "USER"}}, false);
    EXPECT_EQ(SDesk::Title(group), "Budget 2027 - Chat");
    EXPECT_EQ(SDesk::Window(group)->Members()->text(), "Budget 2027\nAnn, Bob, Dana");

    // Twins again until one of them closes.
    CChatRoom& third = d.Open(QStringLiteral("R3"), {{"U1", "Ann", "USER"}, {"U2", "Bob", "USER"}});
    EXPECT_EQ(SDesk::Title(third), "Ann, Bob (2) - Chat");
    // Once pair is closed, third is the only "Ann, Bob" room left and loses its number.
    pair.CloseRoom();
    EXPECT_EQ(SDesk::Title(third), "Ann, Bob - Chat");
}

TEST(ChatWindow, TextsAfterANameReadAsWordsAndShowWhole)
{
    SWindow w;
    w.Show();
    w.History(1);
    w.room->SetMembers({{"U1", "Lusine Harutyan", "USER"}}, false);
    EXPECT_EQ(w.window->windowTitle(), "Lusine Harutyan - Chat");
    // With true the join line is added, and its text comes straight after the name.
    w.room->SetMembers({{"U2", "Kesselring", "USER"}}, true);
    EXPECT_EQ(w.room->Lines().last().text, "Kesselring joined the chat.");
    EXPECT_EQ(w.window->windowTitle(), "Lusine Harutyan, Kesselring - Chat");

    // The typing notice at the window's size: all of it, nothing in a tooltip.
    DLG_UI::CElidedLabel* typing = w.window->TypingLine();
    w.room->ShowTyping(QStringLiteral("U1"), QStringLiteral("1"), QStringLiteral("Lusine Harutyan"));
    // Lets the label lay out at its current width before it is checked.
    QApplication::processEvents();
    EXPECT_EQ(typing->text(), "Lusine Harutyan is typing...");
    EXPECT_FALSE(typing->IsElided());
    EXPECT_TRUE(typing->toolTip().isEmpty());

    // A name too long for the bar: the end gives way to "…", the whole is the tooltip,
    // and the window keeps its width.
    const int width = w.window->width();
    const QString longName =
        QStringLiteral("Bartholomew Featherstonehaugh-Cholmondeley of the Northern Office");
    w.room->ShowTyping(QStringLiteral("U1"), QStringLiteral("1"), longName);
    QApplication::processEvents();
    // The cut text ends in the ellipsis character U+2026, and the full notice moves to the
    // tooltip.
    EXPECT_TRUE(typing->text().endsWith(QChar(0x2026))) << typing->text().toStdString();
    EXPECT_EQ(typing->toolTip(), longName + " is typing...");
    EXPECT_EQ(w.window->width(), width);
    const int height = typing->height();
    // Status "0" clears the notice.
    w.room->ShowTyping(QStringLiteral("U1"), QStringLiteral("0"), longName);
    QApplication::processEvents();
    EXPECT_TRUE(typing->text().isEmpty());
    EXPECT_TRUE(typing->toolTip().isEmpty());
    // The label keeps its height with no text, at least one line of the font.
    EXPECT_EQ(typing->height(), height); // the transcript above does not jump
    EXPECT_GE(height, typing->fontMetrics().height());
}

TEST(LanguageTexts, EnglishTextsThatFollowANameStartWithASpace)
{
    // The texts the program puts right after a person's or the members' names.
    CMainData data;
    data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
    // Each of these texts must be at least two characters: one leading space, then a non-space, so
    // "Ann" + text reads "Ann is typing...".
    for (const char* key : {"CHAT_TITLE", "CHAT_ROOMIN", "CHAT_ROOMOUT", "INPUTMESSAGE"}) {
        const QString text = data.Text(QString::fromLatin1(key));
        ASSERT_GE(text.size(), 2) << key;
        EXPECT_EQ(text.at(0), u' ') << key;
        EXPECT_FALSE(text.at(1).isSpace()) << key;
    }
}

TEST(ChatWindow, EscAndCtrlWCloseTheWindowWhereverTheFocusIs)
{
    struct Case
    {
        const char* name;
        bool inTranscript;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {
        {"Esc in the message box", false, Qt::Key_Escape, Qt::NoModifier},
        {"Ctrl+W in the message box", false, Qt::Key_W, Qt::ControlModifier},
        {"Esc in the transcript", true, Qt::Key_Escape, Qt::NoModifier},
        {"Ctrl+W in the transcript", true, Qt::Key_W, Qt::ControlModifier},
    };
    for (const Case& c : cases) {
        SWindow w;
        w.History(2); // a room with history is hidden on close, not left
        w.Show();
        // Key shortcuts only reach an active window, so activation is awaited before the key is
        // sent.
        QApplication::setActiveWindow(w.window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.window)) << c.name;
        QWidget* target = c.inTranscript ? static_cast<QWidget*>(w.window->Transcript())
                                         : static_cast<QWidget*>(w.window->Composer());
        target->setFocus();
        QTest::keyClick(target, c.key, c.modifiers);
        EXPECT_FALSE(w.window->isVisible()) << c.name;
        // Closing must only hide the window; no ROOMOUT request goes out.
        EXPECT_FALSE(w.sent.contains(QStringLiteral("ROOMOUT"))) << c.name;
    }
    // Plain W types a letter and closes nothing.
    SWindow w;
    w.History(2);
    w.Show();
    QApplication::setActiveWindow(w.window);
    w.window->Composer()->setFocus();
    QTest::keyClick(w.window->Composer(), Qt::Key_W);
    // Without Ctrl the W is typed and the window stays open.
    EXPECT_TRUE(w.window->isVisible());
}

TEST(ChatWindow, TheTranscriptMenuShowsOnlyShortcutsThatWork)
{
    SWindow w;
    w.History(2);
    w.Show();
    DLG_UI::COChatView* view = w.window->Transcript();
    const std::unique_ptr<QMenu> menu = view->CreateContextMenu();
    QStringList shortcuts;
    for (const QAction* action : menu->actions())
        if (!action->shortcut().isEmpty())
            shortcuts << action->shortcut().toString();
    // Only Ctrl+C and Ctrl+A, in that order, show a shortcut in the menu.
    EXPECT_EQ(shortcuts, (QStringList{"Ctrl+C", "Ctrl+A"}));
    QApplication::setActiveWindow(w.window);
    view->setFocus();
    // The clipboard is emptied first, so old content cannot pass the check.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    // Select-all then copy must put both history messages on the clipboard.
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains(QStringLiteral("m1")) && copied.contains(QStringLiteral("m2")))
        << copied.toStdString();
}

TEST(ChatWindow, WindowsOpenInsideTheFreeAreaOfTheScreen)
{
    struct Case
    {
        const char* name;
        QRect frame;
        QRect available;
        QRect placed;
    };
    const QRect belowTopPanel(0, 32, 1920, 1048);
    const QRect aboveBottomPanel(0, 0, 1920, 1040);
    // Worked cases: a frame ending at 500+600=1100 below an area ending at 1040 moves up to
    // 1040-600=440; one ending at 1700+400=2100 past 1920 moves to 1920-400=1520; a height of 1080
    // over a free height of 1048 shrinks to 1048 and starts at 32.
    const Case cases[] = {
        {"inside stays", {100, 100, 400, 600}, belowTopPanel, {100, 100, 400, 600}},
        {"under the top panel moves down", {100, 0, 400, 600}, belowTopPanel, {100, 32, 400, 600}},
        {"one pixel under the panel moves down", {100, 31, 400, 600}, belowTopPanel, {100, 32, 400, 600}},
        {"on the panel's edge stays", {100, 32, 400, 600}, belowTopPanel, {100, 32, 400, 600}},
        {"over the bottom panel moves up", {100, 500, 400, 600}, aboveBottomPanel, {100, 440, 400, 600}},
        {"ending on the bottom panel's edge stays",
         {100, 440, 400, 600},
         aboveBottomPanel,
         {100, 440, 400, 600}},
        {"off the right edge moves left", {1700, 100, 400, 600}, belowTopPanel, {1520, 100, 400, 600}},
        {"off the left edge moves right", {-50, 100, 400, 600}, belowTopPanel, {0, 100, 400, 600}},
        {"taller than the free area shrinks", {100, 0, 400, 1080}, belowTopPanel, {100, 32, 400, 1048}},
        {"beside a left panel", {0, 0, 400, 600}, QRect(48, 0, 1872, 1080), {48, 0, 400, 600}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CChatDlg::FitInside(c.frame, c.available), c.placed) << c.name;

    // On the screen: a new window, and one that was left far off it.
    SWindow fresh;
    fresh.Show();
    const QRect available = fresh.window->screen()->availableGeometry();
    EXPECT_TRUE(available.contains(fresh.window->frameGeometry()))
        << Show(fresh.window->frameGeometry()) << " in " << Show(available);
    SWindow away;
    // The window is moved far below and right of the free area before showing; Show must bring its
    // frame back inside.
    away.window->move(available.right() + 500, available.bottom() + 500);
    away.Show();
    EXPECT_TRUE(available.contains(away.window->frameGeometry()))
        << Show(away.window->frameGeometry()) << " in " << Show(available);
    // The second new window does not hide the first exactly.
    EXPECT_NE(away.window->frameGeometry(), fresh.window->frameGeometry());
}

TEST(ChatWindow, TheMessageBoxBreaksLinesBetweenWords)
{
    SWindow w;
    w.Show();
    COM_CONTROL::COHtmlEdit* composer = w.window->Composer();
    composer->setPlainText(
        QStringLiteral("Please send the quarterly figures for the northern office before the "
                       "meeting on Thursday afternoon, and copy the regional managers too."));
    // Asking for the document size makes the layout run, so the lines exist before they are read.
    composer->document()->documentLayout()->documentSize(); // lays the text out
    const QTextBlock block = composer->document()->firstBlock();
    const QTextLayout* layout = block.layout();
    ASSERT_GT(layout->lineCount(), 1);
    const QString text = block.text();
    // Every line but the last must end on a whitespace character, e.g. a line ending with "the "
    // and not "quar".
    for (int i = 0; i + 1 < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        const int end = line.textStart() + line.textLength();
        EXPECT_TRUE(text.at(end - 1).isSpace())
            << "line " << i
            << " ends inside a word: " << text.mid(line.textStart(), line.textLength()).toStdString();
    }
}

TEST(ChatWindow, ALinkNothingOpensTellsTheUser)
{
    SWindow w;
    w.Show();
    QList<QUrl> asked;
    bool opens = true;
    // The opener reports success by its return value; the window shows its message box only when
    // it returns false.
    w.window->SetUrlOpener([&](const QUrl& url) {
        asked << url;
        return opens;
    });
    const QUrl url(QStringLiteral("https://intranet.example.com/plan"));
    // The signal is emitted directly, in place of a click on a link in the transcript.
    emit w.window->Transcript()->urlClicked(url);
    EXPECT_EQ(asked, QList<QUrl>{url});
    // The box is found by its object name "linkFailed"; while the opener succeeds there is none.
    EXPECT_EQ(w.window->findChild<DLG_UI::CDlgMessageBox*>(QStringLiteral("linkFailed")), nullptr);
    opens = false;
    emit w.window->Transcript()->urlClicked(url);
    auto* box = w.window->findChild<DLG_UI::CDlgMessageBox*>(QStringLiteral("linkFailed"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->Text(), w.data.Text(QStringLiteral("CHAT_LINKFAILED")));
    // The language file must actually supply this text.
    EXPECT_FALSE(box->Text().isEmpty());
}

TEST(ChatWindow, TheRenameDialogOpensWithTheNameAndCanBeCancelled)
{
    SWindow w;
    DLG_UI::CDlgFolderCreate dialog(w.data, QStringLiteral("Budget 2027"));
    EXPECT_EQ(dialog.NameEdit()->text(), "Budget 2027");
    // The name is selected, so typing replaces it.
    EXPECT_EQ(dialog.NameEdit()->selectedText(), "Budget 2027");
    ASSERT_NE(dialog.CancelButton(), nullptr);
    EXPECT_EQ(dialog.CancelButton()->text(), "Cancel");
    // open() shows the dialog without blocking, so the test can keep typing into it and press
    // Cancel.
    dialog.open();
    dialog.NameEdit()->setText(QStringLiteral("Changed my mind"));
    dialog.CancelButton()->click();
    // Cancel rejects the dialog, even after the name was changed.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

} // namespace
