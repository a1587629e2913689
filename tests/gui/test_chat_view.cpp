// The transcript view of a chat window: heights of every kind of item, the cut of long
// messages, date lines, older pages inserted on top without moving what the user reads,
// painting only what is on screen, selection and copying, links, the hold while the
// user reads further up, read marks and the loading animation. Then its parts on their
// own: where texts and bubbles lie, measuring once a width, and the selection.
#include "app/CMainData.h"
#include "ui/CChatLayoutCache.h"
#include "ui/CChatPainter.h"
#include "ui/CChatSelection.h"
#include "ui/COChatView.h"
#include "ui/COChatViewLastMessage.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

// gtest looks for a PrintTo overload for a value's type when it reports a failed comparison, so
// QStrings print as quoted UTF-8 text instead of raw bytes. It stays outside the anonymous
// namespace so that lookup can find it.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

using DLG_UI::COChatView;
using DLG_UI::COChatViewLastMessage;
using CHATITEM = COChatView::CHATITEM;

namespace {

// Short names for the two message kinds. The expected strings in the date-line test spell kOwn as
// 1.
constexpr int kOwn = CChatTranscript::kOwnMessage;
constexpr int kOther = CChatTranscript::kOtherMessage;

// Builds a local-time timestamp in one fixed month, so the date-line cases depend on the day
// alone. Day 6 at hour 0 is already a new local day after day 5 at hour 23.
qint64 LocalTime(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2024, 3, day), QTime(hour, minute)).toMSecsSinceEpoch();
}

// Makes a detached item with its time text from the same CChatTranscript::TimeText the view uses.
// Others' items get the key ANN and the name Ann. Own ones get ME and Me, and SChat sets ME as the
// user's key, so a read mark by ME reaches readByMe.
std::unique_ptr<CHATITEM> Item(const QString& text, int kind = kOwn, qint64 time = LocalTime(5, 9),
                               const QString& number = {})
{
    auto item = std::make_unique<CHATITEM>();
    item->kind = kind;
    item->strText = text;
    item->time = time;
    item->strTimeText = CChatTranscript::TimeText(time);
    item->strNumber = number;
    item->strSenderKey = kind == kOther ? QStringLiteral("ANN") : QStringLiteral("ME");
    item->strSenderName = kind == kOther ? QStringLiteral("Ann") : QStringLiteral("Me");
    return item;
}

// A transcript 400 by 300 pixels, English texts and the program's images.
struct SChat
{
    // Declared before view, so the view, which is built on it in the constructor, is destroyed
    // first.
    CMainData data;
    std::unique_ptr<COChatView> view;
    // Items reported by itemsDrawn, in the order reported. Frame empties it before painting, so
    // after a Frame it holds only what that one paint reported.
    QList<const CHATITEM*> drawn;

    explicit SChat(QSize size = {400, 300})
    {
        // Points the data at ORB_DATA_DIR and loads the English texts; the menu test relies on
        // them for the word "Copy".
        data.SetProgramDir(QStringLiteral(ORB_DATA_DIR));
        data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
        data.m_session.myInfo.KEY = QStringLiteral("ME");
        view = std::make_unique<COChatView>(data);
        // Sized and shown here, so the viewport has a real size before any test paints, grabs or
        // hit-tests it.
        view->resize(size);
        view->show();
        // The view is the connection's context, so the connection ends with the view. The lambda
        // holds this, so an SChat must stay where it was built.
        QObject::connect(view.get(), &COChatView::itemsDrawn, view.get(),
                         [this](const QList<const CHATITEM*>& items) { drawn += items; });
    }
    // Paints a frame the way the screen would, and returns it.
    QImage Frame()
    {
        drawn.clear();
        // grab renders the viewport through its paint handling, which emits itemsDrawn; the clear
        // just above keeps earlier frames out of drawn.
        return view->viewport()->grab().toImage();
    }
    CHATITEM* Add(const QString& text, int kind = kOwn, qint64 time = LocalTime(5, 9),
                  const QString& number = {})
    {
        // Returns the item as the view stores it. The tests keep that pointer to read layout
        // fields such as textBox and cut after later frames.
        return view->AddItem(Item(text, kind, time, number));
    }
    // Messages of one to four lines, numbered from 1.
    void Fill(int count, int kind = kOther)
    {
        // Message i has i % 4 + 1 lines: i = 1 gives two lines, 3 gives four, and 4 gives one.
        // Each message comes from another member at the same time and carries i as its number.
        for (int i = 1; i <= count; ++i) {
            QStringList lines;
            for (int line = 0; line <= i % 4; ++line)
                lines << QStringLiteral("message %1 line %2").arg(i).arg(line);
            Add(lines.join(u'\n'), kind, LocalTime(5, 9), QString::number(i));
        }
    }
    int Height(const CHATITEM* item) const
    {
        // Heights are kept by index in the transcript; IndexOf maps the stored pointer back to its
        // place.
        return view->Transcript().Height(view->Transcript().IndexOf(item));
    }
    QWidget* Port() const { return view->viewport(); }
    // One notch is a vertical angle delta of 120, and positive values scroll toward the top, as in
    // Qt. The event is sent straight to the viewport, where a scroll area receives wheel input.
    void Wheel(int delta)
    {
        const QPointF at(100, 100);
        QWheelEvent event(at, Port()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Port(), &event);
    }
    // ItemRect is in viewport coordinates, so an item counts as on screen if any part of it
    // overlaps the viewport.
    bool OnScreen(const CHATITEM* item) const { return view->ItemRect(item).intersects(Port()->rect()); }
    // With readable set, only items for which CountsAsRead holds are kept; these are the ones
    // compared against what itemsDrawn reported.
    QList<const CHATITEM*> ItemsOnScreen(bool readable) const
    {
        QList<const CHATITEM*> items;
        for (int i = 0; i < view->ItemCount(); ++i) {
            const CHATITEM* item = view->ItemAt(i);
            if (OnScreen(item) && (!readable || item->CountsAsRead()))
                items << item;
        }
        return items;
    }
    // Returns the first link with the id, or null when there is none. The tests call Frame before
    // looking up after any change of state, since the list follows what was last painted.
    const COChatView::LINK* FindLink(int id) const
    {
        for (const COChatView::LINK& link : view->Links())
            if (link.id == id)
                return &link;
        return nullptr;
    }
    void Click(const QPoint& at, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(Port(), Qt::LeftButton, modifiers, at);
    }
};

// Item kinds from top to bottom as numbers joined by spaces, for example "1 1" for two own
// messages of one day.
QString Kinds(const COChatView& view)
{
    QStringList kinds;
    for (int i = 0; i < view.ItemCount(); ++i)
        kinds << QString::number(view.ItemAt(i)->kind);
    return kinds.join(u' ');
}

// ---------------------------------------------------------------- layout

TEST(ChatView, HeightsPerKind)
{
    SChat chat;
    const CHATITEM* one = chat.Add(QStringLiteral("hello"));
    chat.Frame();
    // The height of one measured line after a paint. Later expectations are built from it, and the
    // guard below catches a text that was never measured.
    const int line = int(one->textBox.height());
    ASSERT_GT(line, 5);

    struct Case
    {
        const char* name;
        int kind;
        QString text;
        std::function<int(const CHATITEM&)> expected; // height with its top gap
    };
    // A message is its lines plus 36. If a line were 17 pixels, three lines would give 3 * 17 + 36
    // = 87. Fixed kinds ignore their text.
    const auto lines = [line](int count) { return [=](const CHATITEM&) { return count * line + 36; }; };
    const auto fixed = [](int height) { return [=](const CHATITEM&) { return height; }; };
    // The two long texts wrap to a width not known here, so their expectations read the measured
    // textBox. The cut one adds 20 for its link line.
    const Case cases[] = {
        {"own message, one line", kOwn, "hello", lines(1)},
        {"other's message, three lines", kOther, "a\nb\nc", lines(3)},
        {"empty message: five spaces", kOwn, "", lines(1)},
        {"500 characters: whole, no link", kOwn, QString(500, u'w'),
         [](const CHATITEM& item) { return int(item.textBox.height()) + 36; }},
        {"501 characters: cut, link line below", kOther, QString(501, u'w'),
         [](const CHATITEM& item) { return int(item.textBox.height()) + 20 + 36; }},
        {"member line", CChatTranscript::kSystemLine, "Bo joined the chat.", fixed(38 + 18)},
        {"own file", CChatTranscript::kOwnFile, "plan.pdf", fixed(98 + 18)},
        {"received file", CChatTranscript::kReceivedFile, "plan.pdf", fixed(98 + 18)},
        {"request with accept and cancel", CChatTranscript::kRequestTwo, "Remote support?", fixed(48 + 18)},
        {"request with accept", CChatTranscript::kRequestAccept, "Share the screen?", fixed(48 + 18)},
        {"date line", CChatTranscript::kDateLine, "----", fixed(15 + 18)},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty view, so the sole item's height plus 5 must make up the
        // whole content height.
        chat.view->Clear();
        const CHATITEM* item = chat.Add(c.text, c.kind);
        chat.Frame();
        EXPECT_EQ(chat.Height(item), c.expected(*item)) << c.name;
        EXPECT_EQ(chat.view->Transcript().ContentHeight(), chat.Height(item) + 5) << c.name;
    }

    // The cut at 500: the whole text kept, "..." shown, the whole-message link drawn.
    chat.view->Clear();
    // 500 characters is the longest text kept whole. With 501, the shown text becomes the first
    // 500 plus "...", while strFullText keeps all 501.
    const CHATITEM* whole = chat.Add(QString(500, u'x'));
    const CHATITEM* cut = chat.Add(QString(500, u'y') + QStringLiteral("z"));
    chat.view->ScrollToItem(whole, 0);
    chat.Frame();
    EXPECT_EQ(whole->cut, 0);
    EXPECT_EQ(whole->strText, QString(500, u'x'));
    EXPECT_EQ(cut->cut, 1);
    EXPECT_EQ(cut->strText, QString(500, u'y') + QStringLiteral("..."));
    EXPECT_EQ(cut->strFullText, QString(500, u'y') + QStringLiteral("z"));
    // The whole-message link is listed only for the cut item, so exactly one link of that id
    // exists and it points at cut.
    const COChatView::LINK* link = chat.FindLink(COChatView::kLinkWholeMessage);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->item, cut);

    // An empty message is a bubble round five spaces.
    chat.view->Clear();
    // An empty message is stored as five spaces and measures the same as a message typed as five
    // spaces.
    const CHATITEM* empty = chat.Add(QString());
    const CHATITEM* spaces = chat.Add(QStringLiteral("     "));
    chat.Frame();
    EXPECT_EQ(empty->strText, QStringLiteral("     "));
    EXPECT_EQ(chat.Height(empty), chat.Height(spaces));
}

TEST(ChatView, DateLinesBetweenDays)
{
    // All messages are own and identical but for their time, so the kinds string shows only where
    // date lines fall.
    const auto message = [](int day, int hour) {
        return Item(QStringLiteral("m"), kOwn, LocalTime(day, hour));
    };
    constexpr int kDate = CChatTranscript::kDateLine;
    struct Case
    {
        const char* name;
        std::function<void(COChatView&)> build;
        QString kinds;
    };
    // The first case joins its two calls with the comma operator; both still run, in order.
    const Case cases[] = {
        {"live messages of one day",
         [&](COChatView& v) { v.AddMessage(message(5, 9)), v.AddMessage(message(5, 23)); }, "1 1"},
        {"a live message on the next day",
         [&](COChatView& v) {
             v.AddMessage(message(5, 9));
             v.AddMessage(message(6, 0));
         },
         QStringLiteral("1 %1 1").arg(kDate)},
        {"a page of two days, and a later day below it",
         [&](COChatView& v) {
             // The page brings days 5 and 6 above day 7, giving a date line between 5 and 6 and
             // another between 6 and 7. None goes on top, because the page is not flagged as the
             // oldest.
             v.AddMessage(message(7, 9));
             std::vector<std::unique_ptr<CHATITEM>> page;
             page.push_back(message(5, 9));
             page.push_back(message(6, 9));
             v.InsertPage(std::move(page));
         },
         QStringLiteral("1 %1 1 %1 1").arg(kDate)},
        {"the oldest page starts with its day",
         [&](COChatView& v) {
             v.AddMessage(message(5, 10));
             std::vector<std::unique_ptr<CHATITEM>> page;
             page.push_back(message(5, 9));
             v.InsertPage(std::move(page), true);
         },
         QStringLiteral("%1 1 1").arg(kDate)},
        {"nothing older: a date line over the first item, once",
         [&](COChatView& v) {
             // An empty oldest page still puts a date line above the first item, and a second
             // empty one does not add another.
             v.AddMessage(message(5, 10));
             v.InsertPage({}, true);
             v.InsertPage({}, true);
         },
         QStringLiteral("%1 1").arg(kDate)},
    };
    for (const Case& c : cases) {
        // A fresh SChat per case, so no case sees another's items or scroll position.
        SChat chat;
        c.build(*chat.view);
        EXPECT_EQ(Kinds(*chat.view), c.kinds) << c.name;
    }
}

TEST(ChatView, OlderPagesGoOnTopWithoutMovingWhatIsRead)
{
    struct Case
    {
        const char* name;
        int messages;
        std::function<void(SChat&)> place;
        bool keepsPlaces; // else: too little below to keep them, the end shows
    };
    // 200 messages overflow the 300-pixel view at any scroll position. Two messages fit, so
    // nothing above can push them, and the view must end at the bottom.
    const Case cases[] = {
        {"scrolled to the middle", 200,
         [](SChat& c) { c.view->verticalScrollBar()->setValue(c.view->verticalScrollBar()->maximum() / 2); },
         true},
        {"at the end", 200, [](SChat& c) { c.view->ScrollToBottom(); }, true},
        {"at the very top", 200, [](SChat& c) { c.view->verticalScrollBar()->setValue(0); }, true},
        {"everything fits the screen", 2, [](SChat&) {}, false},
    };
    for (const Case& c : cases) {
        SChat chat;
        chat.Fill(c.messages);
        c.place(chat);
        chat.Frame();
        const QList<const CHATITEM*> before = chat.ItemsOnScreen(false);
        ASSERT_FALSE(before.isEmpty()) << c.name;
        // The tops of everything visible before the insert, in viewport coordinates; they are
        // compared to the pixel afterwards.
        QList<int> tops;
        for (const CHATITEM* item : before)
            tops << chat.view->ItemRect(item).top();

        // Twenty older messages, some long, none measured yet.
        std::vector<std::unique_ptr<CHATITEM>> page;
        // Lengths run 40, 77, … up to 40 + 37 * 19 = 743 characters, so most wrap and their
        // estimated heights differ from their measured ones. The kept tops must hold all the same.
        for (int i = 0; i < 20; ++i)
            page.push_back(
                Item(QString(40 + 37 * i, u'o'), kOther, LocalTime(5, 8), QStringLiteral("old%1").arg(i)));
        chat.view->InsertPage(std::move(page));
        chat.Frame();

        // One page has gone in, and its first item is now the first item of the view.
        EXPECT_EQ(chat.view->PageCount(), 1) << c.name;
        ASSERT_NE(chat.view->ItemAt(0), nullptr) << c.name;
        EXPECT_EQ(chat.view->ItemAt(0)->strNumber, u"old0") << c.name;
        for (int i = 0; i < before.size(); ++i) {
            if (c.keepsPlaces) {
                EXPECT_EQ(chat.view->ItemRect(before[i]).top(), tops[i]) << c.name << " item " << i;
            } else {
                EXPECT_TRUE(chat.OnScreen(before[i])) << c.name << " item " << i;
            }
        }
        if (!c.keepsPlaces) {
            EXPECT_TRUE(chat.view->IsAtBottom()) << c.name;
        }
    }
}

TEST(ChatView, WheelMovesTheScreenByThirtyPixelsAsTextsAreMeasured)
{
    SChat chat;
    // Long texts wrap: their estimated heights are off until they are measured.
    for (int i = 0; i < 60; ++i)
        chat.Add(QStringLiteral("word ").repeated(10 + 13 * (i % 7)), i % 2 ? kOwn : kOther);
    // The sixty messages alternate sender, with 10 + 13 * (i % 7) words each: 10, 23, and so on up
    // to 88.
    chat.view->ScrollToBottom();
    chat.Frame();
    // The loop stops after 40 notches, or once 120 pixels or fewer remain above, so a 30-pixel
    // notch is never shortened by the top. Each notch must move the first visible item down
    // exactly 30 pixels, even as items coming into view get measured and their heights change.
    for (int notch = 0; notch < 40 && chat.view->verticalScrollBar()->value() > 120; ++notch) {
        const QList<const CHATITEM*> shown = chat.ItemsOnScreen(false);
        const CHATITEM* first = shown.first();
        const int top = chat.view->ItemRect(first).top();
        chat.Wheel(120);
        chat.Frame();
        EXPECT_EQ(chat.view->ItemRect(first).top(), top + 30) << "notch " << notch;
    }
}

// ---------------------------------------------------------------- painting

TEST(ChatView, LaysOutAndReportsOnlyWhatIsOnScreen)
{
    SChat chat;
    chat.Fill(1000);
    chat.view->ScrollToBottom();
    chat.Frame();

    // After scrolling to the end, the last visible readable item is index 999. drawn must equal
    // the visible list in order, so nothing off screen is painted or reported.
    const QList<const CHATITEM*> shown = chat.ItemsOnScreen(true);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.last(), chat.view->ItemAt(999));
    EXPECT_EQ(chat.drawn, shown);
    // Measuring may pull an item or two in and out while heights settle; never more.
    EXPECT_GE(chat.view->LayoutCount(), shown.size());
    EXPECT_LE(chat.view->LayoutCount(), shown.size() + 4);
    EXPECT_TRUE(chat.view->IsAtBottom());

    // Painting again lays out nothing anew.
    const qint64 layouts = chat.view->LayoutCount();
    chat.Frame();
    EXPECT_EQ(chat.view->LayoutCount(), layouts);

    // Reading the whole room upwards lays out each message once.
    int topRequests = 0;
    QObject::connect(chat.view.get(), &COChatView::topReached, [&] { ++topRequests; });
    // Up to 20000 notches take the view all the way to the top. On the way each of the 1000
    // messages is laid out exactly once, and reaching the top asks for older messages exactly
    // once.
    for (int notch = 0; notch < 20000 && chat.view->verticalScrollBar()->value() > 0; ++notch) {
        chat.Wheel(120);
        chat.Frame();
    }
    EXPECT_EQ(chat.view->verticalScrollBar()->value(), 0);
    EXPECT_EQ(chat.view->LayoutCount(), 1000);
    EXPECT_EQ(topRequests, 1);
    EXPECT_EQ(chat.drawn.first(), chat.view->ItemAt(0));

    // A new width lays out again what is on screen, and only that.
    chat.view->resize(500, 300);
    chat.Frame();
    EXPECT_LE(chat.view->LayoutCount(), 1000 + chat.ItemsOnScreen(true).size() + 4);
}

TEST(ChatView, DrawsBubblesNamesAndCountsFromItsOwnImages)
{
    SChat chat;
    CHATITEM* first = chat.Add(QStringLiteral("one"), kOther);
    CHATITEM* second = chat.Add(QStringLiteral("two"), kOther);
    CHATITEM* own = chat.Add(QStringLiteral("mine"), kOwn, LocalTime(5, 9), QStringLiteral("7"));
    own->unreadBy = {QStringLiteral("ANN"), QStringLiteral("BO")};
    QImage frame = chat.Frame();

    // Scans the area, clipped to the frame, for any pixel that passes the test.
    const auto has = [&](const QRect& area, const std::function<bool(QRgb)>& test) {
        for (int y = std::max(0, area.top()); y <= std::min(frame.height() - 1, area.bottom()); ++y)
            for (int x = std::max(0, area.left()); x <= std::min(frame.width() - 1, area.right()); ++x)
                if (test(frame.pixel(x, y)))
                    return true;
        return false;
    };
    // Only the RGB part is compared; alpha is masked off.
    const auto colour = [](unsigned rgb) { return [=](QRgb p) { return (p & 0xFFFFFF) == rgb; }; };
    const auto inked = [](QRgb p) { return (p & 0xFFFFFF) != 0xFFFFFF; };
    // Accepts a strong red with green and blue both well below it and close to each other.
    const auto pink = [](QRgb p) {
        return qRed(p) >= 0xF8 && qGreen(p) < 0xC8 && qBlue(p) < 0xC8 && std::abs(qGreen(p) - qBlue(p)) < 10;
    };
    // The bubbles' fills come from the image folder: blue for own, grey for others'.
    EXPECT_TRUE(has(chat.view->ItemRect(own), colour(0xDCEBFF)));
    EXPECT_TRUE(has(chat.view->ItemRect(first), colour(0xF2F4F7)));
    // A run of one sender shows the name (in the gap over the bubble) once.
    const auto nameArea = [&](const CHATITEM* item) {
        const QRect rect = chat.view->ItemRect(item);
        return QRect(0, rect.top() + 3, 120, 14);
    };
    EXPECT_TRUE(has(nameArea(first), inked));
    EXPECT_FALSE(has(nameArea(second), inked));
    // Two members have not read the own message.
    EXPECT_TRUE(has(chat.view->ItemRect(own), pink));
    // ANN is cleared by message number, BO by time. A time equal to the message's own still
    // counts, so both marks go and unreadBy ends empty.
    chat.view->MarkRead(QStringLiteral("7"), QStringLiteral("ANN"));
    chat.view->MarkReadUntil(QStringLiteral("BO"), own->time);
    EXPECT_TRUE(own->unreadBy.isEmpty());
    frame = chat.Frame();
    EXPECT_FALSE(has(chat.view->ItemRect(own), pink));
}

TEST(ChatView, ReadMarks)
{
    SChat chat;
    CHATITEM* early = chat.Add(QStringLiteral("early"), kOther, LocalTime(5, 9), QStringLiteral("1"));
    CHATITEM* late = chat.Add(QStringLiteral("late"), kOther, LocalTime(5, 11), QStringLiteral("2"));
    for (CHATITEM* item : {early, late})
        item->unreadBy = {QStringLiteral("BO"), QStringLiteral("CY")};

    // MarkRead takes a message number and a member key, and removes only that key from only that
    // message.
    chat.view->MarkRead(QStringLiteral("2"), QStringLiteral("BO"));
    EXPECT_EQ(late->unreadBy, QStringList{"CY"});
    EXPECT_EQ(early->unreadBy, (QStringList{"BO", "CY"}));
    // ME is the user's own key from SChat, so a read by ME sets readByMe rather than touching
    // unreadBy.
    chat.view->MarkRead(QStringLiteral("1"), QStringLiteral("ME"));
    EXPECT_EQ(early->readByMe, 1);
    EXPECT_EQ(late->readByMe, 0);
    // MarkReadUntil removes the key from messages up to the given time. The 9:00 message is before
    // 10:00 and loses CY; the 11:00 one keeps it.
    chat.view->MarkReadUntil(QStringLiteral("CY"), LocalTime(5, 10));
    EXPECT_EQ(early->unreadBy, QStringList{"BO"});
    EXPECT_EQ(late->unreadBy, QStringList{"CY"});
    // SetUnread replaces the list outright; an empty list leaves no one unread.
    chat.view->SetUnread(QStringLiteral("2"), {});
    EXPECT_TRUE(late->unreadBy.isEmpty());
    chat.view->MarkRead(QStringLiteral("99"), QStringLiteral("BO")); // unknown: nothing happens
}

// ---------------------------------------------------------------- selection

TEST(ChatView, SelectsAndCopies)
{
    SChat chat;
    CHATITEM* first = chat.Add(QStringLiteral("hello world"), kOther);
    // A message on a new day through AddMessage puts a date line at index 1, so this own message
    // sits at index 2.
    chat.view->AddMessage(Item(QStringLiteral("next day"), kOwn, LocalTime(6, 9))); // after a date line
    CHATITEM* second = chat.view->ItemAt(2);
    // 600 characters is over the cut, so Ctrl+A below must copy all 600, not just what is shown.
    CHATITEM* cut = chat.Add(QString(600, u'c'), kOther);
    chat.view->ScrollToItem(first, 0);
    chat.Frame();

    // A drag from before the first text to past the end of the second selects both
    // texts; the date line between is not text.
    const QRectF a = chat.view->TextRect(first);
    const QRectF b = chat.view->TextRect(second);
    // The drag starts at the left edge of the first text, halfway down, and ends near the right
    // edge just below the second text, which is past its end. Each selected item becomes one line
    // ending in CRLF.
    QTest::mousePress(chat.Port(), Qt::LeftButton, {}, QPoint(int(a.left()), int(a.center().y())));
    QTest::mouseMove(chat.Port(), QPoint(chat.Port()->width() - 2, int(b.bottom()) + 2));
    QTest::mouseRelease(chat.Port(), Qt::LeftButton, {},
                        QPoint(chat.Port()->width() - 2, int(b.bottom()) + 2));
    EXPECT_EQ(chat.view->SelectedText(), u"hello world\r\nnext day\r\n");

    struct Case
    {
        const char* name;
        bool names;
        std::function<void()> select;
        QString copied;
    };
    const QString wholeCut = QString(600, u'c');
    // The cases run in order on one view and share its selection. The first two copy the drag,
    // Ctrl+A then replaces it, and the double click leaves only the second message.
    // m_bTalkUserCopy decides whether each line starts with the sender's name and a colon.
    const Case cases[] = {
        {"Ctrl+C copies the dragged selection", false, [] {}, "hello world\r\nnext day\r\n"},
        {"with sender names", true, [] {}, "Ann: hello world\r\nMe: next day\r\n"},
        {"Ctrl+A takes everything, a cut message whole", false,
         [&] { QTest::keyClick(chat.view.get(), Qt::Key_A, Qt::ControlModifier); },
         "hello world\r\nnext day\r\n" + wholeCut + "\r\n"},
        {"a double click takes one message", true,
         [&] {
             chat.view->ScrollToItem(second, 0);
             chat.Frame();
             QTest::mouseDClick(chat.Port(), Qt::LeftButton, {},
                                chat.view->TextRect(second).center().toPoint());
         },
         "Me: next day\r\n"},
    };
    for (const Case& c : cases) {
        chat.data.m_setting.m_bTalkUserCopy = c.names;
        c.select();
        // Cleared first, so a copy that did nothing cannot pass on a stale clipboard text.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(chat.view.get(), Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied) << c.name;
    }

    // The menu copies the same; with nothing selected it offers nothing to copy.
    chat.data.m_setting.m_bTalkUserCopy = false;
    QGuiApplication::clipboard()->clear();
    std::unique_ptr<QMenu> menu = chat.view->CreateContextMenu();
    // Two actions: Copy first, then select all.
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), u"Copy");
    ASSERT_TRUE(menu->actions()[0]->isEnabled());
    menu->actions()[0]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"next day\r\n");
    chat.view->ClearSelection();
    // After clearing, a new menu's Copy is disabled, while the first menu's select all still works
    // on the view.
    EXPECT_FALSE(chat.view->CreateContextMenu()->actions()[0]->isEnabled());
    menu->actions()[1]->trigger(); // select all
    EXPECT_TRUE(chat.view->HasSelection());
    EXPECT_NE(cut, nullptr);
}

// ---------------------------------------------------------------- links

TEST(ChatView, LinksOpenOnlyWebAddresses)
{
    struct Case
    {
        const char* text;
        // The URL as emitted by urlClicked, fully encoded. An empty string marks a text that must
        // give no link at all.
        const char* opened; // "" no link
    };
    const Case cases[] = {
        {"look http://example.com/a here", "http://example.com/a"},
        {"www.example.org\nsecond line", "http://www.example.org"},
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        // Markup stays text; what follows the address makes it none.
        {"<a href=\"http://x.example\">y</a>", ""},
        {"query http://x.example/a?q=1&r=2 and more", "http://x.example/a?q=1&r=2"},
    };
    for (const Case& c : cases) {
        SChat chat;
        QList<QUrl> opened;
        QObject::connect(chat.view.get(), &COChatView::urlClicked, [&](const QUrl& url) { opened << url; });
        const CHATITEM* item = chat.Add(QString::fromUtf8(c.text), kOther);
        chat.Frame();
        // Markup in a message is text: it is drawn as typed.
        EXPECT_EQ(item->strText, QString::fromUtf8(c.text));
        const COChatView::LINK* link = chat.FindLink(COChatView::kLinkUrl);
        if (!*c.opened) {
            EXPECT_EQ(link, nullptr) << c.text;
            // For a text without a link, a click on its middle must not emit anything either.
            chat.Click(chat.view->TextRect(item).center().toPoint());
            EXPECT_TRUE(opened.isEmpty()) << c.text;
            continue;
        }
        ASSERT_NE(link, nullptr) << c.text;
        ASSERT_FALSE(link->rects.isEmpty());
        chat.Click(link->rects.first().center().toPoint());
        ASSERT_EQ(opened.size(), 1) << c.text;
        EXPECT_EQ(opened.first().toString(QUrl::FullyEncoded), QString::fromUtf8(c.opened)) << c.text;

        // A drag that only ends on the link selects text and opens nothing.
        opened.clear();
        // The press is near the right edge at y 250, away from the link; only the release lands on
        // it.
        QTest::mousePress(chat.Port(), Qt::LeftButton, {}, QPoint(chat.Port()->width() - 2, 250));
        QTest::mouseRelease(chat.Port(), Qt::LeftButton, {}, link->rects.first().center().toPoint());
        EXPECT_TRUE(opened.isEmpty()) << c.text;
    }
}

TEST(ChatView, ButtonsAndTheWholeMessageLinkReachTheWindow)
{
    SChat chat;
    // One list takes both signals, so their order can be checked.
    QList<QPair<int, const CHATITEM*>> clicks;
    QObject::connect(chat.view.get(), &COChatView::linkClicked,
                     [&](int id, const CHATITEM* item) { clicks << qMakePair(id, item); });
    QObject::connect(chat.view.get(), &COChatView::wholeMessageRequested, [&](const CHATITEM* item) {
        clicks << qMakePair(int(COChatView::kLinkWholeMessage), item);
    });
    // 600 characters, over the 500 cut, so this item has a whole-message link.
    const CHATITEM* cut = chat.Add(QString(300, u'l') + QString(300, u'm'), kOther);
    // A received file with the number FK, which FindFile looks up below.
    const CHATITEM* file = chat.Add(QStringLiteral("plan.pdf"), CChatTranscript::kReceivedFile,
                                    LocalTime(5, 9), QStringLiteral("FK"));
    chat.view->ScrollToItem(cut, 0);
    chat.Frame();

    // The whole-message click arrives through wholeMessageRequested and is recorded under
    // kLinkWholeMessage. The save-as click arrives through linkClicked, together with the file
    // item.
    for (int id : {int(COChatView::kLinkWholeMessage), int(COChatView::kLinkSaveAs)}) {
        const COChatView::LINK* link = chat.FindLink(id);
        ASSERT_NE(link, nullptr) << id;
        chat.Click(link->rects.first().center().toPoint());
    }
    ASSERT_EQ(clicks.size(), 2);
    EXPECT_EQ(clicks[0], qMakePair(int(COChatView::kLinkWholeMessage), cut));
    EXPECT_EQ(clicks[1], qMakePair(int(COChatView::kLinkSaveAs), file));
    // A received file offers receive, save as and refuse; done, open and its folder.
    for (int id : {COChatView::kLinkAccept, COChatView::kLinkRefuse})
        EXPECT_NE(chat.FindLink(id), nullptr) << id;
    CHATITEM* received = chat.view->FindFile(QStringLiteral("FK"));
    ASSERT_NE(received, nullptr);
    // The state is set on the item directly, and the Frame that follows rebuilds the links. Once
    // done, there is no accept link, but there are links to open the file and its folder.
    received->fileState = CChatTranscript::kFileDone;
    chat.Frame();
    EXPECT_EQ(chat.FindLink(COChatView::kLinkAccept), nullptr);
    EXPECT_NE(chat.FindLink(COChatView::kLinkOpenFile), nullptr);
    EXPECT_NE(chat.FindLink(COChatView::kLinkOpenFolder), nullptr);
    // AnyTransferActive reads the items' states directly, so no frame is needed before asking.
    EXPECT_FALSE(chat.view->AnyTransferActive());
    received->fileState = CChatTranscript::kFileTransferring;
    EXPECT_TRUE(chat.view->AnyTransferActive());
    // A download on its way can be stopped; one the server no longer has offers nothing.
    chat.Frame();
    EXPECT_NE(chat.FindLink(COChatView::kLinkCancelSend), nullptr);
    EXPECT_EQ(chat.FindLink(COChatView::kLinkOpenFile), nullptr);
    // Once expired, neither stopping, receiving nor opening is offered.
    received->fileState = CChatTranscript::kFileExpired;
    chat.Frame();
    for (int id : {COChatView::kLinkCancelSend, COChatView::kLinkAccept, COChatView::kLinkOpenFile})
        EXPECT_EQ(chat.FindLink(id), nullptr) << id;
}

TEST(ChatView, ARequestBoxOffersAcceptAndDeclineUntilItIsAnswered)
{
    SChat chat;
    QList<QPair<int, const CHATITEM*>> clicks;
    QObject::connect(chat.view.get(), &COChatView::linkClicked,
                     [&](int id, const CHATITEM* item) { clicks << qMakePair(id, item); });
    CHATITEM* box = chat.Add(QStringLiteral("Ann wants to view and control your screen. Do you allow it?"),
                             CChatTranscript::kRequestTwo);
    chat.Frame();
    // While the box is unanswered, yes and then no both reach the window, each with the box item.
    for (int id : {int(COChatView::kLinkRequestYes), int(COChatView::kLinkRequestNo)}) {
        const COChatView::LINK* link = chat.FindLink(id);
        ASSERT_NE(link, nullptr) << id;
        chat.Click(link->rects.first().center().toPoint());
    }
    EXPECT_EQ(clicks, (QList<QPair<int, const CHATITEM*>>{{int(COChatView::kLinkRequestYes), box},
                                                          {int(COChatView::kLinkRequestNo), box}}));
    // Answered, the question stays and its buttons go.
    box->answered = 1;
    chat.Frame();
    EXPECT_EQ(chat.FindLink(COChatView::kLinkRequestYes), nullptr);
    EXPECT_EQ(chat.FindLink(COChatView::kLinkRequestNo), nullptr);
}

// ---------------------------------------------------------------- scrolling

TEST(ChatView, HoldsWhileTheUserReadsFurtherUp)
{
    SChat chat;
    chat.Fill(100);
    chat.view->ScrollToBottom();
    chat.Frame();
    COChatViewLastMessage* strip = chat.view->LastMessageStrip();

    // Three notches up from the end put the view on hold.
    chat.Wheel(360);
    chat.Frame();
    ASSERT_TRUE(chat.view->IsHeld());
    const int held = chat.view->verticalScrollBar()->value();

    // Another member's message leaves the screen where it is and shows in the strip.
    chat.view->AddMessage(Item(QStringLiteral("are you there?"), kOther));
    chat.Frame();
    EXPECT_EQ(chat.view->verticalScrollBar()->value(), held);
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->Name(), u"Ann");
    EXPECT_EQ(strip->Text(), u"are you there?");

    // The user's own message goes back to the end.
    chat.view->AddMessage(Item(QStringLiteral("yes"), kOwn));
    chat.Frame();
    EXPECT_FALSE(chat.view->IsHeld());
    EXPECT_FALSE(strip->isVisible());
    EXPECT_TRUE(chat.view->IsAtBottom());

    // Not held, another member's message scrolls along.
    chat.view->AddMessage(Item(QStringLiteral("good"), kOther));
    chat.Frame();
    EXPECT_TRUE(chat.view->IsAtBottom());
    EXPECT_FALSE(strip->isVisible());

    // A click on the strip goes to the end.
    chat.Wheel(240);
    chat.view->AddMessage(Item(QStringLiteral("look"), kOther));
    ASSERT_TRUE(strip->isVisible());
    // Any point inside the strip counts as a click on it.
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(20, 20));
    chat.Frame();
    EXPECT_TRUE(chat.view->IsAtBottom());
    EXPECT_FALSE(chat.view->IsHeld());
    EXPECT_FALSE(strip->isVisible());

    // Dragging the bar back to the end releases the hold as well.
    chat.Wheel(240);
    ASSERT_TRUE(chat.view->IsHeld());
    // SliderToMaximum moves the bar to its end, and the hold is gone at once, without a frame.
    chat.view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_FALSE(chat.view->IsHeld());
}

TEST(ChatView, AsksForOlderMessagesAtTheTop)
{
    struct Case
    {
        const char* name;
        int messages;
        std::function<void(SChat&)> act;
        // Bounds on how many times topReached fires during act.
        int fewest;
        int most;
    };
    // Thirty messages overflow the view. From the end, up notches ask at least once, and at most
    // once per notch. A notch down asks nothing. A one-message room asks on a single notch up even
    // though it cannot scroll. The up arrow asks only when the bar is already at the top.
    const Case cases[] = {
        {"wheel up to the top", 30,
         // Every notch that lands on the top asks again; the window ignores asks while it loads.
         [](SChat& c) {
             for (int i = 0; i < 200; ++i)
                 c.Wheel(120);
         },
         1, 200},
        {"wheel down", 30, [](SChat& c) { c.Wheel(-120); }, 0, 0},
        {"wheel in a room that fits the screen", 1, [](SChat& c) { c.Wheel(120); }, 1, 1},
        {"the bar's up arrow at the top", 30,
         [](SChat& c) {
             c.view->verticalScrollBar()->setValue(0);
             c.view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
         },
         1, 1},
        {"the bar's up arrow away from the top", 30,
         [](SChat& c) { c.view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub); },
         0, 0},
    };
    for (const Case& c : cases) {
        SChat chat;
        chat.Fill(c.messages);
        chat.view->ScrollToBottom();
        chat.Frame();
        int requests = 0;
        // Connected after scrolling to the end, so only the asks caused by act are counted.
        QObject::connect(chat.view.get(), &COChatView::topReached, [&] { ++requests; });
        c.act(chat);
        EXPECT_GE(requests, c.fewest) << c.name;
        EXPECT_LE(requests, c.most) << c.name;
    }
}

TEST(ChatView, LoadingAnimationRunsUntilStoppedOrTimedOut)
{
    SChat chat;
    // With these timings, StartLoading shows frame 0. Within 2 seconds a frame from 1 to 9 must
    // appear, and within 5 seconds the animation must end by itself at kNoFrame.
    chat.view->SetAnimationTimings({1, 60});
    EXPECT_EQ(chat.view->LoadingFrame(), COChatView::kNoFrame);
    chat.view->StartLoading();
    EXPECT_EQ(chat.view->LoadingFrame(), 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return chat.view->LoadingFrame() > 0 && chat.view->LoadingFrame() < 10; }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return chat.view->LoadingFrame() == COChatView::kNoFrame; }, 5000));

    // With the second timing raised, the kNoFrame checked right after StopLoading comes from
    // stopping.
    chat.view->SetAnimationTimings({1, 600000});
    chat.view->StartLoading();
    chat.view->StopLoading();
    EXPECT_EQ(chat.view->LoadingFrame(), COChatView::kNoFrame);
}

// ---------------------------------------------------------------- the parts

using DLG_UI::CChatLayoutCache;
using DLG_UI::CChatPainter;
using DLG_UI::CChatSelection;

QString RectText(const QRectF& r)
{
    // x, y, width and height in parentheses. QString::arg prints a whole double without decimals,
    // so 295.0 becomes 295.
    return QStringLiteral("(%1,%2,%3,%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

TEST(ChatParts, TextBoxesAndBubblePiecesWhereTheyBelong)
{
    // A text of tw by th in a view W wide, the bubble's top at y: own messages to the
    // right (X = W - (tw + 5)), others' at the left; nine pieces round the text.
    struct Case
    {
        const char* name;
        int kind;
        qreal tw;
        qreal th;
        int y;
        int width;
        const char* box;
        // Corners and edges, row by row.
        const char* top;
        const char* middle;
        const char* bottom;
    };
    const Case cases[] = {
        {"own, 100 by 20", kOwn, 100, 20, 50, 400, "(295,58,104,20)",              // text box
         "(289,50,12,9) (301,50,92,9) (389,50,12,9)",                              // top row
         "(293,59,12,24) (301,59,88,24) (385,59,12,24)",                           // middle row
         "(289,79,12,9) (301,79,96,9) (389,79,12,9)"},                             // bottom row
        {"other's, 100 by 20", kOther, 100, 20, 50, 400, "(37,60,104,20)",         // text box
         "(31,50,12,9) (43,50,92,9) (131,50,12,9)",                                // top row
         "(35,59,12,24) (43,59,88,24) (127,59,12,24)",                             // middle row
         "(27,79,12,9) (39,79,96,9) (131,79,12,9)"},                               // bottom row
        {"own in a wider view, at the top", kOwn, 60, 40, 0, 600, "(535,8,64,40)", // text box
         "(529,0,12,9) (541,0,52,9) (589,0,12,9)",                                 // top row
         "(533,9,12,44) (541,9,48,44) (585,9,12,44)",                              // middle row
         "(529,49,12,9) (541,49,56,9) (589,49,12,9)"},                             // bottom row
    };
    for (const Case& c : cases) {
        // A bare item with only its kind and the size of its text set.
        CHATITEM item;
        item.kind = c.kind;
        item.textBox = QRectF(0, 0, c.tw, c.th);
        const QRectF box = CChatLayoutCache::TextBox(item, c.y, c.width);
        EXPECT_EQ(RectText(box), QString::fromLatin1(c.box)) << c.name;
        // Gets the box's left edge, the bubble's top and the text size back (box width less 4) and
        // returns nine rects, row by row.
        const auto pieces =
            CChatPainter::BubblePieces(c.kind == kOwn, box.x(), c.y, box.width() - 4, box.height());
        QStringList rows[3];
        for (size_t i = 0; i < pieces.size(); ++i)
            rows[i / 3] << RectText(pieces[i]);
        EXPECT_EQ(rows[0].join(u' '), QString::fromLatin1(c.top)) << c.name;
        EXPECT_EQ(rows[1].join(u' '), QString::fromLatin1(c.middle)) << c.name;
        EXPECT_EQ(rows[2].join(u' '), QString::fromLatin1(c.bottom)) << c.name;
    }

    // A text narrower than 12 pixels gets a box for 12.
    const struct
    {
        qreal tw;
        const char* own;
        const char* other;
    } narrow[] = {
        {11, "(383,8,16,10)", "(37,10,16,10)"},
        {12, "(383,8,16,10)", "(37,10,16,10)"},
        {13, "(382,8,17,10)", "(37,10,17,10)"},
    };
    // Widths 11 and 12 both give a box 16 wide, with own x 383 = 400 - (12 + 5). Width 13 gives 17
    // and 382. Others' boxes stay at x 37.
    for (const auto& n : narrow) {
        CHATITEM item;
        item.textBox = QRectF(0, 0, n.tw, 10);
        item.kind = kOwn;
        EXPECT_EQ(RectText(CChatLayoutCache::TextBox(item, 0, 400)), QString::fromLatin1(n.own)) << n.tw;
        item.kind = kOther;
        EXPECT_EQ(RectText(CChatLayoutCache::TextBox(item, 0, 400)), QString::fromLatin1(n.other)) << n.tw;
    }
}

TEST(ChatParts, TextsAreMeasuredOnceAWidthAndTheTopsFollow)
{
    // The text box is the view's width less 105, never under 24.
    const struct
    {
        int view;
        int text;
    } widths[] = {{0, 24}, {128, 24}, {129, 24}, {130, 25}, {400, 295}, {505, 400}};
    // 400 - 105 = 295, 129 - 105 = 24 and 130 gives 25, while 0 and 128 are raised to 24.
    for (const auto& w : widths)
        EXPECT_EQ(CChatLayoutCache::TextWidth(w.view), w.text) << w.view;

    // Wired as the view wires them: the transcript asks the cache for estimates. width is captured
    // by reference, so setting it below changes later estimates too.
    CChatTranscript items;
    CChatLayoutCache layouts(items);
    layouts.SetFontFamily(QApplication::font().family());
    int width = 400;
    items.SetEstimate([&](const CHATITEM& item) { return layouts.Estimate(item, width); });
    // 40 items, each with one to three "line" lines and then i * 9 words, so items grow down the
    // list and the later ones wrap over many lines.
    for (int i = 0; i < 40; ++i)
        items.Add(
            Item(QStringLiteral("line\n").repeated(1 + i % 3) + QStringLiteral("word ").repeated(i * 9)), -1);

    // What covers the range is measured, nothing below it; a second call finds nothing.
    ASSERT_TRUE(layouts.LayOutRange(0, 300, width));
    EXPECT_FALSE(layouts.LayOutRange(0, 300, width));
    int measured = 0;
    for (int i = 0; i < items.Count(); ++i) {
        // Exactly the items whose top is above 300 are measured: one starting at 299 counts, one
        // at 300 does not.
        EXPECT_EQ(items.At(i)->bMeasured, items.Top(i) < 300) << i;
        measured += items.At(i)->bMeasured ? 1 : 0;
    }
    EXPECT_EQ(layouts.LayoutCount(), measured);
    // Heights are the measured texts now: the item at a position, at the first and last
    // pixel of each measured item and the first one past it.
    for (int i = 0; i < measured; ++i) {
        const CHATITEM* item = items.At(i);
        // A measured height is the text height rounded up, plus 36. IndexAt maps a pixel back to
        // its item, and Bottom is exclusive: it is the first pixel of the next item.
        EXPECT_EQ(items.Height(i), int(std::ceil(item->textBox.height())) + 36) << i;
        EXPECT_EQ(items.IndexAt(items.Top(i)), i) << i;
        EXPECT_EQ(items.IndexAt(items.Bottom(i) - 1), i) << i;
        EXPECT_EQ(items.IndexAt(items.Bottom(i)), i + 1) << i;
    }

    // The cache hands out the same layout while the text width stays.
    const CHATITEM* first = items.At(0);
    // The same pointer comes back while the width is unchanged, and no new layout is counted.
    QTextLayout* layout = layouts.Layout(*first, width);
    EXPECT_EQ(layouts.Layout(*first, width), layout);
    EXPECT_EQ(layouts.LayoutCount(), measured);
    // Views of 100 and 110 pixels both lay out 24 pixels wide: nothing anew.
    layouts.Layout(*first, 100);
    layouts.Layout(*first, 110);
    EXPECT_EQ(layouts.LayoutCount(), measured + 1);
    // A new width: every measure is forgotten, the heights stay until measured again.
    const int heightBefore = items.Height(5);
    width = 500;
    // UseWidth forgets every measure but leaves the old heights until LayOutRange measures again
    // at 500.
    layouts.UseWidth(width);
    EXPECT_FALSE(items.At(5)->bMeasured);
    EXPECT_EQ(items.Height(5), heightBefore);
    EXPECT_TRUE(layouts.LayOutRange(0, 300, width));
    EXPECT_TRUE(items.At(0)->bMeasured);
    // The font family forgets the measures as well.
    layouts.SetFontFamily(QApplication::font().family());
    EXPECT_FALSE(items.At(0)->bMeasured);
}

// A transcript with a selection on it, as the view holds them; the view 400 wide,
// scrolled to scrollPos.
struct SSelection
{
    // The members are in this order because each initializer uses the ones above it, and members
    // are built in declaration order.
    CChatTranscript items;
    CChatLayoutCache layouts{items};
    int scrollPos = 0;
    // The scroll position is read through a lambda on each call, so the tests can change scrollPos
    // later. The width is fixed at 400.
    CChatSelection selection{items, layouts, [this] { return scrollPos; }, [] { return 400; }};

    SSelection()
    {
        layouts.SetFontFamily(QApplication::font().family());
        items.SetEstimate([this](const CHATITEM& item) { return layouts.Estimate(item, 400); });
    }
    const CHATITEM* Add(std::unique_ptr<CHATITEM> item)
    {
        // Messages are laid out at once at the same 400 the selection uses; other kinds keep their
        // estimates.
        const CHATITEM* added = items.Add(std::move(item), -1);
        if (added->IsMessage())
            layouts.Layout(*added, 400);
        return added;
    }
    // An SPosition holds the item, its index and a character position in its text.
    CChatSelection::SPosition At(int index, int pos) const { return {items.At(index), index, pos}; }
    void Select(int fromIndex, int fromPos, int toIndex, int toPos)
    {
        // StartDrag followed by EndDrag replaces any earlier selection, so each case below starts
        // fresh.
        selection.StartDrag(At(fromIndex, fromPos));
        selection.EndDrag(At(toIndex, toPos));
    }
    // "index:from-to" for every item with selected characters.
    QString Ranges() const
    {
        QStringList ranges;
        for (int i = 0; i < items.Count(); ++i) {
            // The range is half-open; an item with nothing selected gives from >= to and is
            // skipped.
            const auto [from, to] = selection.Range(*items.At(i), i);
            if (from < to)
                ranges << QStringLiteral("%1:%2-%3").arg(i).arg(from).arg(to);
        }
        return ranges.join(u' ');
    }
};

TEST(ChatParts, SelectionCopiesTheSelectedPartOfEachTextItem)
{
    SSelection s;
    s.Add(Item(QStringLiteral("hello world"), kOther));    // 0
    s.Add(CChatTranscript::MakeDateLine(LocalTime(6, 9))); // 1
    s.Add(Item(QStringLiteral("next day"), kOwn));         // 2
    auto line = Item(QStringLiteral("Bo joined"), CChatTranscript::kSystemLine);
    line->strSenderName = QStringLiteral("Bo");
    s.Add(std::move(line));                                                  // 3
    s.Add(Item(QString(600, u'c'), kOther));                                 // 4: cut to 500 and "..."
    s.Add(Item(QStringLiteral("plan.pdf"), CChatTranscript::kReceivedFile)); // 5
    s.Add(Item(QStringLiteral("tail"), kOther));                             // 6
    // 500 shown characters plus "..." make 503.
    ASSERT_EQ(s.items.At(4)->strText.size(), 503);

    const QString c600(600, u'c');
    struct Case
    {
        const char* name;
        int a, aPos, b, bPos;
        bool names;
        QString ranges;
        QString text;
    };
    // Cases in brief. A cut text selected from its start up to 502 copies the 500 characters and
    // two dots that are shown. Up to 503, or past it (clamped to 503), it copies strFullText.
    // Names precede a line only when the selection takes the message from its start, and never
    // precede a member line. The date line and the file item contribute nothing.
    const Case cases[] = {
        {"part of one text", 0, 6, 0, 11, false, "0:6-11", "world\r\n"},
        {"the same, dragged backwards", 0, 11, 0, 6, false, "0:6-11", "world\r\n"},
        {"nothing between two equal places", 0, 3, 0, 3, false, "", ""},
        {"across a date line", 0, 6, 2, 4, false, "0:6-11 2:0-4", "world\r\nnext\r\n"},
        {"across, dragged backwards", 2, 4, 0, 6, false, "0:6-11 2:0-4", "world\r\nnext\r\n"},
        {"names only where a message is taken from its start", 0, 6, 2, 8, true, "0:6-11 2:0-8",
         "world\r\nMe: next day\r\n"},
        {"a member line has no name", 2, 0, 3, 9, true, "2:0-8 3:0-9", "Me: next day\r\nBo joined\r\n"},
        {"from a date line", 1, 0, 2, 4, false, "2:0-4", "next\r\n"},
        {"a cut text to one short of its end: what is shown", 4, 0, 4, 502, false, "4:0-502",
         QString(500, u'c') + ".." + "\r\n"},
        {"a cut text to its end: the whole text", 4, 0, 4, 503, false, "4:0-503", c600 + "\r\n"},
        {"a cut text past its end: the whole text", 4, 0, 4, 999, false, "4:0-503", c600 + "\r\n"},
        {"a cut text not from its start: what is shown", 4, 1, 4, 503, false, "4:1-503",
         QString(499, u'c') + "...\r\n"},
        {"over a file item", 3, 0, 6, 4, true, "3:0-9 4:0-503 6:0-4",
         "Bo joined\r\nAnn: " + c600 + "\r\nAnn: tail\r\n"},
    };
    for (const Case& c : cases) {
        s.Select(c.a, c.aPos, c.b, c.bPos);
        EXPECT_EQ(s.Ranges(), c.ranges) << c.name;
        EXPECT_EQ(s.selection.Text(c.names), c.text) << c.name;
    }

    // Everything: every text item whole.
    ASSERT_TRUE(s.selection.SelectAll());
    EXPECT_EQ(s.Ranges(), "0:0-11 2:0-8 3:0-9 4:0-503 6:0-4");
    // One item whole; a date line has no text and leaves the selection as it is.
    ASSERT_TRUE(s.selection.SelectWhole(s.At(2, 3)));
    EXPECT_EQ(s.selection.Text(false), "next day\r\n");
    EXPECT_FALSE(s.selection.SelectWhole(s.At(1, 0)));
    EXPECT_EQ(s.selection.Text(false), "next day\r\n");
    // Cleared, or with no items at all, nothing.
    s.selection.Clear();
    EXPECT_EQ(s.Ranges(), "");
    EXPECT_EQ(s.selection.Text(true), "");
    // In an empty transcript, SelectAll finds nothing and Text is empty.
    SSelection empty;
    EXPECT_FALSE(empty.selection.SelectAll());
    EXPECT_EQ(empty.selection.Text(true), "");
}

TEST(ChatParts, SelectionFindsTheCharacterUnderAPoint)
{
    SSelection s;
    // With no items, HitTest gives a null item and index -1.
    EXPECT_EQ(s.selection.HitTest(QPoint(10, 10)).item, nullptr);
    EXPECT_EQ(s.selection.HitTest(QPoint(10, 10)).index, -1);

    s.Add(Item(QStringLiteral("ab\ncd"), kOther));                          // 0
    s.Add(Item(QStringLiteral("Bo joined"), CChatTranscript::kSystemLine)); // 1
    s.Add(Item(QStringLiteral("xyz"), kOwn));                               // 2
    // The text box in view coordinates: the item's top less scrollPos, plus 18 down to the bubble.
    const auto box = [&](int index) {
        return CChatLayoutCache::TextBox(*s.items.At(index), s.items.Top(index) - s.scrollPos + 18, 400);
    };
    const QRectF a = box(0);
    const QRectF c = box(2);
    // Two pixels inside the top and bottom of "ab\ncd", so one point falls on each of its lines.
    const int lineY1 = int(a.top()) + 2;
    const int lineY2 = int(a.bottom()) - 2;
    // The view y of the member line's top.
    const int line1 = s.items.Top(1) - s.scrollPos;
    struct Case
    {
        const char* name;
        QPoint point;
        int index;
        int pos;
    };
    // In "ab\ncd", position 2 is before the break, 3 is the start of "cd" and 5 is the end. The
    // member line splits at x 200, half of 400: the left half gives 0 and the right half gives 9,
    // the length of "Bo joined". The pixel just above it still belongs to message 0.
    const Case cases[] = {
        {"in the gap above a text: its start", QPoint(int(a.right()), s.items.Top(0) + 2), 0, 0},
        {"left of the first line", QPoint(0, lineY1), 0, 0},
        {"right of the first line: before its break", QPoint(390, lineY1), 0, 2},
        {"left of the second line", QPoint(int(a.left()) - 5, lineY2), 0, 3},
        {"right of the second line: the end", QPoint(390, lineY2), 0, 5},
        {"below the text, still in its bubble: the end", QPoint(int(a.left()), int(a.bottom()) + 3), 0, 5},
        {"the last pixel of a message", QPoint(int(a.left()), line1 - 1), 0, 5},
        {"a member line from its first pixel, left half: none of it", QPoint(199, line1), 1, 0},
        {"a member line, right half: all of it", QPoint(200, line1), 1, 9},
        {"a member line, further right", QPoint(201, line1 + 20), 1, 9},
        {"left of an own text", QPoint(int(c.left()) - 20, int(c.center().y())), 2, 0},
        {"below everything: the end of the last item", QPoint(10, s.items.ContentHeight() + 50), 2, 3},
    };
    for (const Case& t : cases) {
        const CChatSelection::SPosition at = s.selection.HitTest(t.point);
        ASSERT_NE(at.item, nullptr) << t.name;
        EXPECT_EQ(at.index, t.index) << t.name;
        EXPECT_EQ(at.item, s.items.At(t.index)) << t.name;
        EXPECT_EQ(at.pos, t.pos) << t.name;
    }

    // Scrolled: the points are the view's, the items' places are the content's.
    s.scrollPos = s.items.Top(2) - 40;
    EXPECT_EQ(s.selection.HitTest(QPoint(10, 39)).index, 1);
    EXPECT_EQ(s.selection.HitTest(QPoint(10, 40)).index, 2);
    EXPECT_EQ(s.selection.HitTest(QPoint(int(box(2).right()) + 20, int(box(2).center().y()))).pos, 3);
}

} // namespace
