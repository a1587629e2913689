// A room's window state without the window: paging back through history, messages
// live and from history, typing notices, read marks, closing and what waits for the
// first page.
#include "app/CMainData.h"
#include "chat/CChatRoom.h"
#include "chat/CChatTranscript.h"
#include "protocol/CXmlWork.h"

#include "support/QtPrinters.h"
#include "support/QuietMessageLog.h"

#include <QDateTime>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using EShow = IRoomWindow::EShow;

// The request as "OPERATION attr=value ..." for the attributes a test looks at.
QString Brief(const QString& request)
{
    // Finds the first element inside a CHAT or USER element and returns its name followed by its
    // attributes, without the closing "/". For example "<CHAT><GETTALK ROOMKEY="R1"/>" becomes
    // "GETTALK ROOMKEY="R1"". A request that does not match is returned whole.
    static const QRegularExpression element(QStringLiteral("<(?:CHAT|USER)>\\s*<(\\w+)([^>]*?)/?>"));
    const auto m = element.match(request);
    return m.hasMatch() ? m.captured(1) + m.captured(2) : request;
}

// Records each view call as a text line; minimized is what IsMinimized() reports, so tests set it
// to make the room see a minimized window.
struct SView : IChatRoomView
{
    QStringList calls;
    bool minimized = false;
    // The show value is written as its number; the close test expects "present 3" for a hidden
    // window.
    void Present(EShow show) override { calls << QStringLiteral("present %1").arg(int(show)); }
    bool IsMinimized() const override { return minimized; }
    void Destroy() override { calls << QStringLiteral("destroy"); }
    void SetTitle(const QString& title) override { calls << QStringLiteral("title ") + title; }
    void SetTypingLine(const QString& text) override { calls << QStringLiteral("typing ") + text; }
    void SetLoading(bool loading) override { calls << QStringLiteral("loading %1").arg(loading); }
    void LinesInserted(int first, int count) override
    {
        calls << QStringLiteral("lines %1+%2").arg(first).arg(count);
    }
    void LinesChanged() override { calls << QStringLiteral("changed"); }
    void KeepLineInView(int line) override { calls << QStringLiteral("keep %1").arg(line); }
    void Alert(bool live) override { calls << QStringLiteral("alert %1").arg(live); }
};

constexpr qint64 kDay = 24 * 3600 * 1000;
// All message times are built from this fixed noon, message n usually at kNoon + n minutes.
const qint64 kNoon = QDateTime(QDate(2026, 12, 10), QTime(12, 0)).toMSecsSinceEpoch();

// A room R1 with own key U0 and one talk-list entry whose last message number is newestNumber. The
// room comes from the registry's factory, and its send callback records Brief(request). After
// construction, sent and view.calls are cleared, so a test sees only what its own calls caused.
struct SRoom
{
    CMainData data;
    // Declared after data because it is built from data's address.
    COM_TXT::CXmlWork work{&data};
    QStringList sent;
    bool connected = true;
    SView view;
    CChatRoom* room = nullptr;
    // Declared last, so the room is destroyed before the view and data it points to.
    std::unique_ptr<CChatRoom> owned;

    explicit SRoom(qint64 newestNumber = 0)
    {
        data.m_session.myInfo.KEY = QStringLiteral("U0");
        data.m_session.myInfo.NAME = QStringLiteral("Me");
        data.m_talkList.SetOwnKey(QStringLiteral("U0"));
        auto entry = std::make_unique<CListTalkBox::ITEM>();
        entry->ROOMKEY = QStringLiteral("R1");
        entry->LAST_MESSAGE_NUMBER = QString::number(newestNumber);
        data.m_talkList.Add(std::move(entry));
        data.m_roomWindows.SetFactory([this](const CRoomWindowRegistry::SNewWindow& w) {
            owned = std::make_unique<CChatRoom>(
                data.RoomContext(), work,
                [this](const QString& request) {
                    // While disconnected it returns -2 instead of the request length; the typing
                    // test expects SendText to return false then.
                    if (!connected)
                        return -2;
                    sent << Brief(request);
                    return int(request.size());
                },
                w.roomKey);
            owned->SetView(&view);
            return owned.get();
        });
        // The cast holds because this factory only ever makes CChatRoom objects.
        room = static_cast<CChatRoom*>(data.m_roomWindows.FindOrCreate(QStringLiteral("R1"), 2, true));
        sent.clear();
        view.calls.clear();
    }
    // History rows numbered first..last, one minute apart, from U1.
    static SHistoryPage Page(qint64 first, qint64 last, bool ascending = false, qint64 start = kNoon)
    {
        SHistoryPage page;
        page.roomKey = QStringLiteral("R1");
        page.ascending = ascending;
        for (qint64 n = first; n <= last; ++n) {
            SHistoryRow row;
            row.kind = SHistoryRow::EKind::Talk;
            row.userKey = QStringLiteral("U1");
            row.number = QString::number(n);
            row.numberValue = n;
            row.timeValue = start + n * 60000;
            row.text = QStringLiteral("m%1").arg(n);
            page.rows << row;
        }
        return page;
    }
    // An empty page that tells the room nothing older exists.
    static SHistoryPage NoMore()
    {
        SHistoryPage page;
        page.roomKey = QStringLiteral("R1");
        page.ascending = false;
        page.noMoreData = true;
        return page;
    }
    COM_TXT::SChatMessage Msg(qint64 number, qint64 time, const char* font = "")
    {
        COM_TXT::SChatMessage message;
        message.ROOMKEY = QStringLiteral("R1");
        message.USERKEY = QStringLiteral("U1");
        message.text = QStringLiteral("m%1").arg(number);
        message.NUMBER = QString::number(number);
        message.TIME = QString::number(time);
        message.FONT = QString::fromLatin1(font);
        return message;
    }
    // The transcript as text: messages by number, "D" for date lines, "S" system lines.
    QString Shape() const
    {
        QStringList parts;
        for (const SChatLine& line : room->Lines())
            parts << (line.kind == SChatLine::EKind::DateLine ? QStringLiteral("D")
                      : line.kind == SChatLine::EKind::System ? QStringLiteral("S")
                                                              : QString::number(line.number));
        return parts.join(QLatin1Char(' '));
    }
    CListTalkBox::ITEM* Entry() const { return data.m_talkList.Find(QStringLiteral("R1")); }
};

// With newest 45 the requests start from 26, then 6, then 0, and once more from 0, which the
// simulated server answers with NoMore. For 20 the first request is already from 0.
TEST(ChatRoom, HistoryPagesGoBackToTheStartAndStop)
{
    struct SCase
    {
        qint64 newest;
        QStringList requests; // FROM_MESSAGE_NUMBER of each request, scrolling up until the end
    };
    for (const SCase& c : {SCase{20, {"0", "0"}}, SCase{45, {"26", "6", "0", "0"}}}) {
        SRoom r(c.newest);
        r.room->SetFirstMessageNumber(CRoomWindowRegistry::FirstMessageToLoad(c.newest));
        r.room->Present(EShow::Normal);
        ASSERT_EQ(r.sent.size(), 2) << c.newest;
        EXPECT_EQ(r.sent[0], "ROOMONE ROOMKEY=\"R1\"");
        EXPECT_EQ(r.sent[1],
                  QStringLiteral("GETTALK ROOMKEY=\"R1\" FROM_MESSAGE_NUMBER=\"%1\" LASTTIME=\"0\" "
                                 "COUNT=\"20\" SORT=\"DESC\"")
                      .arg(c.requests[0]));
        QStringList from{c.requests[0]};
        qint64 top = c.newest;
        // Capped at 10 pages so a room that never reports AllOlderLoaded cannot loop forever.
        for (int page = 0; page < 10 && !r.room->AllOlderLoaded(); ++page) {
            // The server: the 20 newest from the first number before the oldest shown.
            const qint64 first = r.room->FirstNumber();
            if (top < 1) {
                r.room->ReceiveHistory(SRoom::NoMore());
            } else {
                // Simulated server: sends the rows from the room's first number, never below 1, up
                // to the oldest not yet sent; top then moves below them.
                r.room->ReceiveHistory(SRoom::Page(qMax<qint64>(first, 1), top));
                top = qMax<qint64>(first, 1) - 1;
            }
            EXPECT_FALSE(r.room->Loading());
            r.sent.clear();
            r.room->ScrolledToTop();
            // Nothing asked means the room considers history complete.
            if (r.sent.isEmpty())
                break;
            ASSERT_TRUE(r.sent[0].startsWith(QStringLiteral("GETTALK")));
            from << QRegularExpression(QStringLiteral("FROM_MESSAGE_NUMBER=\"(\\d+)\""))
                        .match(r.sent[0])
                        .captured(1);
            // Older pages are asked before the oldest message shown.
            EXPECT_TRUE(r.sent[0].contains(QStringLiteral("LASTTIME=\"%1\"").arg(kNoon + (top + 1) * 60000)))
                << r.sent[0].toStdString();
        }
        EXPECT_EQ(from, c.requests) << c.newest;
        EXPECT_TRUE(r.room->AllOlderLoaded());
        // All messages from 1 to the newest, in order, a date line on top.
        QStringList expected{"D"};
        for (qint64 n = 1; n <= c.newest; ++n)
            expected << QString::number(n);
        EXPECT_EQ(r.Shape(), expected.join(QLatin1Char(' '))) << c.newest;
        r.sent.clear();
        r.room->ScrolledToTop(); // nothing older: nothing asked
        EXPECT_TRUE(r.sent.isEmpty());
    }
}

TEST(ChatRoom, OlderPageKeepsTheLineThatWasOnTopInView)
{
    SRoom r(45);
    r.room->SetFirstMessageNumber(26);
    r.room->Present(EShow::Normal);
    r.room->ReceiveHistory(SRoom::Page(26, 45));
    r.view.calls.clear();
    r.room->ScrolledToTop();
    r.room->ReceiveHistory(SRoom::Page(6, 25));
    EXPECT_EQ(r.Shape().section(QLatin1Char(' '), 0, 21),
              "6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27");
    EXPECT_TRUE(r.view.calls.contains(QStringLiteral("keep 20")))
        << r.view.calls.join(QLatin1Char(';')).toStdString();
}

TEST(ChatRoom, FontSizesAreClampedAndDaysGetTheirLine)
{
    // Sizes below 8 are raised to 8 and sizes of 30 or more shown as 28.
    for (const auto& [given, shown] : {std::pair{5, 8}, {8, 8}, {28, 28}, {29, 29}, {30, 28}, {72, 28}})
        EXPECT_EQ(CChatTranscript::ClampFontSize(given), shown) << given;

    SRoom r(0);
    r.room->Present(EShow::Normal);
    // An empty final page first marks the room loaded; otherwise live messages would reach only
    // the talk list.
    r.room->ReceiveHistory(SRoom::NoMore());
    // The font text is face, size and colour: face Serif, size 5 shown as 8, and RGB(255,0,16)
    // becomes 0xFF0010.
    r.room->AddMessage(r.Msg(1, kNoon, "Serif|5|RGB(255,0,16)"), true);
    r.room->AddMessage(r.Msg(2, kNoon + 60000, "Serif|30|RGB(1,2,3)"), true);
    r.room->AddMessage(r.Msg(3, kNoon + kDay, ""), true); // the next day, live
    r.room->AddMessage(r.Msg(3, kNoon + kDay, ""), true); // the same number again: dropped
    EXPECT_EQ(r.Shape(), "D 1 2 D 3");
    const QList<SChatLine>& lines = r.room->Lines();
    EXPECT_EQ(lines[1].fontSize, 8);
    EXPECT_EQ(lines[1].colour, 0xFF0010u);
    EXPECT_EQ(lines[1].fontFace, "Serif");
    EXPECT_EQ(lines[2].fontSize, 28);
    // An empty font text gives size 10.
    EXPECT_EQ(lines[4].fontSize, 10);
    EXPECT_EQ(lines[4].text, "m3");
    // One alert per live message added; the repeated number 3 adds none.
    EXPECT_EQ(r.view.calls.filter(QStringLiteral("alert 1")).size(), 3);
}

TEST(ChatRoom, TheSameDateAYearLaterIsAnotherDay)
{
    const qint64 lastYear = QDateTime(QDate(2025, 12, 10), QTime(12, 0)).toMSecsSinceEpoch();
    const qint64 thisYear = QDateTime(QDate(2026, 12, 10), QTime(12, 0)).toMSecsSinceEpoch();
    // Live messages.
    SRoom live(0);
    live.room->Present(EShow::Normal);
    live.room->ReceiveHistory(SRoom::NoMore());
    live.room->AddMessage(live.Msg(1, lastYear), true);
    live.room->AddMessage(live.Msg(2, thisYear), true);
    EXPECT_EQ(live.Shape(), "D 1 D 2");

    // An older page whose last message is a year before the top of what is shown.
    SRoom paged(3);
    paged.room->Present(EShow::Normal);
    SHistoryPage newest = SRoom::Page(3, 3, false, thisYear - 3 * 60000);
    paged.room->ReceiveHistory(newest);
    SHistoryPage older = SRoom::Page(2, 2, false, lastYear - 2 * 60000);
    paged.room->ScrolledToTop();
    paged.room->ReceiveHistory(older);
    // A date line separates the two years; none stands above 2, since older messages may still
    // come.
    EXPECT_EQ(paged.Shape(), "2 D 3");
}

TEST(ChatRoom, MessagesBeforeTheFirstPageGoToTheTalkListOnly)
{
    SRoom r(0);
    ASSERT_NE(r.Entry(), nullptr);
    ASSERT_EQ(r.Entry()->read, 1);
    r.room->AddMessage(r.Msg(45, kNoon), true);
    // No page has arrived, so the message goes only to the talk-list entry, which it marks unread.
    EXPECT_TRUE(r.room->Lines().isEmpty());
    EXPECT_EQ(r.Entry()->MSG, "m45");
    EXPECT_EQ(r.Entry()->read, 0);
    // 45 - 19 = 26, the first number of a 20-message page ending at 45.
    EXPECT_EQ(r.room->FirstNumber(), 26);                     // the newest page will hold it
    EXPECT_EQ(r.sent, QStringList{"ROOMONE ROOMKEY=\"R1\""}); // members unknown yet
}

// Each message that comes while the window is minimized is one more for the talk list
// to count; the user's own messages are not.
TEST(ChatRoom, MessagesWhileMinimizedAreCountedInTheTalkList)
{
    SRoom r(2);
    r.room->Present(EShow::Normal);
    r.room->ReceiveHistory(SRoom::Page(1, 2));
    // Minimized, each live message from another member counts toward the entry's unread total.
    r.view.minimized = true;
    for (qint64 n = 3; n <= 5; ++n)
        r.room->AddMessage(r.Msg(n, kNoon + n * 60000), true);
    ASSERT_NE(r.Entry(), nullptr);
    EXPECT_EQ(r.Entry()->read, 0);
    EXPECT_EQ(CListTalkBox::UnreadMessages(*r.Entry()), 3);
    COM_TXT::SChatMessage mine = r.Msg(6, kNoon + 6 * 60000);
    mine.USERKEY = QStringLiteral("U0");
    r.room->AddMessage(mine, true);
    EXPECT_EQ(CListTalkBox::UnreadMessages(*r.Entry()), 3);
    // In view again, the room is read and nothing is left to count.
    r.view.minimized = false;
    // Lines reported drawn while not minimized, then checked, mark the room read.
    r.room->LinesDrawn({2, 3, 4});
    r.room->CheckReads();
    EXPECT_EQ(CListTalkBox::UnreadMessages(*r.Entry()), 0);
}

TEST(ChatRoom, TypingNoticesFollowTheComposer)
{
    SRoom r(0);
    // A notice is sent only when the text goes from empty to non-empty or back: "a" sends 1, "ab"
    // and "a" nothing, "" sends 0, "b" sends 1.
    for (const char* text : {"a", "ab", "a", "", "b"})
        r.room->KeyReleased(QString::fromLatin1(text));
    QStringList statuses;
    for (const QString& request : std::as_const(r.sent))
        statuses << QRegularExpression(QStringLiteral("STATUS=\"(\\d)\"")).match(request).captured(1);
    EXPECT_EQ(statuses, (QStringList{"1", "0", "1"}));
    // Sending ends the notice; the release of Enter sends nothing more.
    r.sent.clear();
    // The text is sent and the typing notice ends with status 0; the following key release with
    // empty text adds nothing, since 0 was already sent.
    EXPECT_TRUE(r.room->SendText(QStringLiteral("  hello  ")));
    r.room->KeyReleased(QString());
    ASSERT_EQ(r.sent.size(), 2);
    EXPECT_TRUE(r.sent[0].startsWith(QStringLiteral("MSG ")));
    EXPECT_TRUE(r.sent[1].contains(QStringLiteral("STATUS=\"0\"")));
    // Nothing to send, or nobody to send it to: false, and the composer keeps its text.
    EXPECT_FALSE(r.room->SendText(QStringLiteral("   ")));
    r.connected = false;
    // The send callback fails while disconnected, so SendText returns false.
    EXPECT_FALSE(r.room->SendText(QStringLiteral("lost?")));
    // Someone else typing shows under the transcript.
    r.room->ShowTyping(QStringLiteral("U1"), QStringLiteral("1"), QStringLiteral("Ann"));
    r.room->ShowTyping(QStringLiteral("U1"), QStringLiteral("0"), QStringLiteral("Ann"));
    // Status 1 shows the name followed by the INPUTMESSAGE text; status 0 clears the line to
    // empty.
    EXPECT_EQ(r.view.calls.filter(QStringLiteral("typing")),
              (QStringList{"typing Ann" + r.data.Text(QStringLiteral("INPUTMESSAGE")), "typing "}));
}

TEST(ChatRoom, ClosingHidesWhileThereIsHistoryAndReopeningAsksNothing)
{
    SRoom r(3);
    r.room->Present(EShow::Normal);
    r.room->ReceiveHistory(SRoom::Page(1, 3));
    r.sent.clear();
    // A room with history is hidden, not left; only the typing notice with status 0 is sent.
    r.room->Close(true);
    EXPECT_EQ(r.view.calls.last(), "present 3"); // hidden
    EXPECT_EQ(r.sent.size(), 1);                 // the typing notice only, no ROOMOUT
    // The window comes back with its transcript and asks the server for nothing.
    r.room->Present(EShow::Foreground);
    EXPECT_EQ(r.sent.size(), 1);
    EXPECT_EQ(r.Shape(), "D 1 2 3");
    // An empty room is left instead; offline the window simply goes.
    SRoom empty(0);
    // With no history the room sends ROOMOUT on close.
    empty.room->Close(true);
    EXPECT_TRUE(empty.sent.last().startsWith(QStringLiteral("ROOMOUT")));
    // The view is destroyed and the registry no longer finds the room.
    empty.room->Close(false);
    EXPECT_TRUE(empty.view.calls.contains(QStringLiteral("destroy")));
    EXPECT_EQ(empty.data.m_roomWindows.Find(QStringLiteral("R1")), nullptr);
}

TEST(ChatRoom, FileOfferWaitsForTheFirstPage)
{
    SRoom r(2);
    QStringList shown;
    // The callback is held until the first page; GETTALK was already asked when the room was made,
    // before any Present.
    r.room->DeliverWhenLoaded([&] { shown << r.Shape(); });
    EXPECT_TRUE(shown.isEmpty());
    ASSERT_TRUE(r.sent.last().startsWith(QStringLiteral("GETTALK"))); // asked for at once
    r.room->ReceiveHistory(SRoom::Page(1, 2));
    EXPECT_EQ(shown, QStringList{"D 1 2"}); // after the history
    // Once loaded, the callback runs at once.
    r.room->DeliverWhenLoaded([&] { shown << QStringLiteral("now"); });
    EXPECT_EQ(shown.last(), "now");
}

// A file offered live that the first history page also holds is one line, with the
// live offer's key and address (a resumed or repeated offer carries new ones); a new
// file goes to the end and moves the newest number, so a catch-up page skips it.
TEST(ChatRoom, FileLinesAreOnePerMessageNumber)
{
    SRoom r(3);
    SHistoryPage page = SRoom::Page(1, 2);
    SHistoryRow file;
    file.kind = SHistoryRow::EKind::FileRev;
    file.userKey = QStringLiteral("U1");
    file.number = QStringLiteral("3");
    file.numberValue = 3;
    file.timeValue = kNoon + 3 * 60000;
    file.fileName = QStringLiteral("plan.pdf");
    file.fileSize = QStringLiteral("1200");
    file.fileKey = QStringLiteral("OLDKEY");
    file.ip = QStringLiteral("10.0.0.1");
    file.port = 7000;
    page.rows << file;
    r.room->ReceiveHistory(page);
    ASSERT_EQ(r.Shape(), "D 1 2 3");
    r.view.calls.clear();

    SChatLine offer;
    offer.kind = SChatLine::EKind::FileRev;
    offer.numberText = QStringLiteral("3");
    offer.number = 3;
    offer.fileName = QStringLiteral("plan.pdf");
    offer.fileSize = QStringLiteral("1200");
    offer.fileKey = QStringLiteral("NEWKEY");
    offer.fileIp = QStringLiteral("10.0.0.2");
    offer.filePort = 7001;
    // Number 3 is already a line, so the offer only updates that line's key, address and port.
    EXPECT_EQ(r.room->AddFileLine(offer), 3);
    EXPECT_EQ(r.Shape(), "D 1 2 3");
    const SChatLine* line = r.room->FileLine(QStringLiteral("3"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->fileKey, "NEWKEY");
    EXPECT_EQ(line->fileIp, "10.0.0.2");
    EXPECT_EQ(line->filePort, 7001);
    EXPECT_TRUE(r.view.calls.isEmpty()) << "nothing inserted";

    offer.numberText = QStringLiteral("4");
    offer.number = 4;
    offer.time = kNoon + 4 * 60000;
    // A new number goes to the end, raises NewestNumber and puts the file name into the talk-list
    // entry.
    r.room->AddFileLine(offer);
    EXPECT_EQ(r.Shape(), "D 1 2 3 4");
    EXPECT_EQ(r.room->NewestNumber(), 4);
    EXPECT_EQ(r.Entry()->MSG, "plan.pdf") << "the talk list shows the file's name";
    // The catch-up page holds only numbers already shown, so nothing is added.
    r.room->ReceiveHistory(SRoom::Page(3, 4, true));
    EXPECT_EQ(r.Shape(), "D 1 2 3 4") << "a catch-up page does not repeat the file";
    EXPECT_EQ(r.room->FileLine(QStringLiteral("5")), nullptr);
}

TEST(ChatRoom, ReadChecksAcknowledgeWhatWasSeen)
{
    SRoom r(2);
    // MemberKeys() leaves out the own key U0.
    r.room->SetMembers({{"U1", "Ann", "USER"}, {"U0", "Me", "USER"}}, false);
    EXPECT_EQ(r.room->MemberKeys(), QStringList{"U1"});
    r.room->Present(EShow::Normal);
    SHistoryPage page = SRoom::Page(1, 2);
    page.rows[1].unreadByMe = true;
    r.room->ReceiveHistory(page);
    // Marks the talk entry unread, so the check can be seen to set it back to 1.
    r.data.m_talkList.SetRead(r.Entry(), 0);
    // Minimized: nothing is acknowledged.
    r.view.minimized = true;
    r.room->LinesDrawn({1, 2});
    r.sent.clear();
    // While minimized, CheckReads sends nothing even with drawn lines.
    r.room->CheckReads();
    EXPECT_TRUE(r.sent.isEmpty());
    r.view.minimized = false;
    r.room->LinesDrawn({1, 2});
    r.room->CheckReads();
    EXPECT_EQ(r.sent, QStringList{"ALLREAD ROOMKEY=\"R1\" USERKEY=\"U0\""});
    ASSERT_NE(r.Entry(), nullptr);
    EXPECT_EQ(r.Entry()->read, 1);
    EXPECT_TRUE(r.room->Lines()[2].readByMe);
    // Another member's read mark clears him from the message's unread set.
    COM_TXT::SChatMessage mine = r.Msg(3, kNoon + 3 * 60000);
    mine.USERKEY = QStringLiteral("U0");
    mine.text = QStringLiteral("mine");
    // The READ value gives the members that have not read this message yet.
    mine.READ = QStringLiteral("U1");
    r.room->AddMessage(mine, true);
    ASSERT_EQ(r.room->Lines().last().unreadBy, QStringList{"U1"});
    // U1's read mark on number 3 removes U1 from that message's unread set.
    r.room->MessageRead(QStringLiteral("U1"), QStringLiteral("3"));
    EXPECT_TRUE(r.room->Lines().last().unreadBy.isEmpty());
}

} // namespace
