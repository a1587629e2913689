// The transcript's items without drawing: the cut of long texts, web addresses, date
// lines, items made from history rows, and where items lie with pages on top.
#include "chat/CChatTranscript.h"
#include "chat/IRoomWindow.h"

#include <QDateTime>
#include <gtest/gtest.h>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using CHATITEM = CChatTranscript::CHATITEM;

std::unique_ptr<CHATITEM> Message(const QString& text, int kind = CChatTranscript::kOwnMessage,
                                  qint64 time = 0)
{
    auto item = std::make_unique<CHATITEM>();
    item->kind = kind;
    item->strText = text;
    item->time = time;
    return item;
}

qint64 LocalTime(int year, int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute)).toMSecsSinceEpoch();
}

TEST(ChatTranscript, CutsTextsLongerThanFiveHundredCharacters)
{
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
    struct Case
    {
        const char* name;
        QString text;
        QString shown;
        bool cut;
    };
    const Case cases[] = {
        {"500 characters stay whole", QString(500, u'a'), QString(500, u'a'), false},
        {"501 characters are cut to 500 and dots", QString(501, u'b'), QString(500, u'b') + "...", true},
        {"a character is never split", QString(499, u'c') + smile + u'd', QString(499, u'c') + "...", true},
        {"a pair ending at 500 stays", QString(498, u'e') + smile + u'f', QString(498, u'e') + smile + "...",
         true},
        {"line ends become line feeds before counting", "one\r\ntwo\rthree", "one\ntwo\nthree", false},
        {"empty stays empty", "", "", false},
    };
    for (const Case& c : cases) {
        CHATITEM item;
        item.strText = c.text;
        CChatTranscript::PrepareText(item);
        EXPECT_EQ(item.strText, c.shown) << c.name;
        EXPECT_EQ(item.cut, c.cut ? 1 : 0) << c.name;
        EXPECT_EQ(item.strFullText, c.cut ? c.text : QString()) << c.name;
        // Handed on and prepared again (the window, then the view): the whole stays whole.
        CChatTranscript::PrepareText(item);
        EXPECT_EQ(item.strText, c.shown) << c.name << " (again)";
        EXPECT_EQ(item.strFullText, c.cut ? c.text : QString()) << c.name << " (again)";
    }
}

TEST(ChatTranscript, FindsOnlyWebAddressesAsLinks)
{
    struct Case
    {
        const char* text;
        const char* link;   // the link's text ("" none)
        const char* target; // what a click opens ("" nothing)
    };
    const Case cases[] = {
        {"see http://example.com/a?b=1 now", "http://example.com/a?b=1", "http://example.com/a?b=1"},
        {"secure https://example.com", "https://example.com", "https://example.com"},
        {"www.example.org/page is ours", "www.example.org/page", "http://www.example.org/page"},
        {"http://example.com\nnext line", "http://example.com", "http://example.com"},
        {"tab\thttp://a.example\tafter", "http://a.example", "http://a.example"},
        {"first https://one.example then http://two.example", "https://one.example", "https://one.example"},
        {"HTTP://LOUD.EXAMPLE", "HTTP://LOUD.EXAMPLE", "http://loud.example"},
        {"no link here", "", ""},
        {"javascript:alert(1)", "", ""},
        {"file:///etc/passwd", "", ""},
        {"ftp://files.example/x", "", ""},
        {"mailto:someone@example.com", "", ""},
        {"data:text/html,<b>x</b>", "", ""},
        {"wwwexample.com", "", ""},
        // The address inside is a web address; what comes before it is not part of it.
        {"javascript:http://evil.example", "http://evil.example", "http://evil.example"},
        // Looks like a start, leads nowhere.
        {"http:// alone", "http://", ""},
        {"www. alone", "www.", "http://www."}, // harmless: a web address of nothing
        {"http://[::1 broken", "http://[::1", ""},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const CChatTranscript::SUrlSpan span = CChatTranscript::FindUrl(text);
        const QString link = span.IsValid() ? text.mid(span.start, span.length) : QString();
        EXPECT_EQ(link, QString::fromUtf8(c.link)) << c.text;
        const QUrl target = CChatTranscript::UrlTarget(link);
        EXPECT_EQ(target.toString(), QString::fromUtf8(c.target)) << c.text;
        if (!target.isEmpty()) {
            EXPECT_TRUE(target.scheme() == u"http" || target.scheme() == u"https") << c.text;
        }
    }
}

TEST(ChatTranscript, DateLinesGoBetweenDays)
{
    const qint64 morning = LocalTime(2024, 3, 5, 9);
    const qint64 evening = LocalTime(2024, 3, 5, 23, 59);
    const qint64 nextDay = LocalTime(2024, 3, 6, 0, 1);
    const qint64 yearLater = LocalTime(2025, 3, 5, 9);
    const auto dateLine = CChatTranscript::MakeDateLine(morning);
    struct Case
    {
        const char* name;
        const CHATITEM* before;
        qint64 time;
        bool expected;
    };
    const auto early = Message("a", CChatTranscript::kOtherMessage, morning);
    const auto untimed = Message("b", CChatTranscript::kSystemLine, 0);
    const Case cases[] = {
        {"same day", early.get(), evening, false},
        {"past midnight", early.get(), nextDay, true},
        {"same date a year later", early.get(), yearLater, true},
        {"nothing before", nullptr, nextDay, false},
        {"a date line before", dateLine.get(), nextDay, false},
        {"no time before", untimed.get(), nextDay, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CChatTranscript::NeedsDateLine(c.before, *Message("x", 0, c.time)), c.expected) << c.name;

    const QString text = CChatTranscript::DateLineText(morning);
    EXPECT_TRUE(text.startsWith(QString(16, u'-') + "2024.03.05 ")) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QString(16, u'-')));
}

// "%p %I:%M": the half of the day first, then a 12-hour clock with two digits, so
// midnight and noon are 12, never 00.
TEST(ChatTranscript, TimeTextOnATwelveHourClock)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct TimeRow
    {
        int hour;
        int minute;
        const char* text;
    };
    const TimeRow rows[] = {
        {0, 0, "AM 12:00"},   {0, 5, "AM 12:05"},   {1, 0, "AM 01:00"},   {9, 5, "AM 09:05"},
        {11, 59, "AM 11:59"}, {12, 0, "PM 12:00"},  {12, 59, "PM 12:59"}, {13, 0, "PM 01:00"},
        {15, 12, "PM 03:12"}, {23, 59, "PM 11:59"},
    };
    for (const TimeRow& row : rows)
        EXPECT_EQ(CChatTranscript::TimeText(LocalTime(2024, 3, 5, row.hour, row.minute)),
                  QString::fromLatin1(row.text))
            << row.text;
    // Seconds do not round the minute up.
    EXPECT_EQ(CChatTranscript::TimeText(LocalTime(2024, 3, 5, 23, 59) + 59999), QStringLiteral("PM 11:59"));
    // The locale names the halves of the day.
    QLocale::setDefault(QLocale(QLocale::Korean, QLocale::SouthKorea));
    EXPECT_EQ(CChatTranscript::TimeText(LocalTime(2024, 3, 6, 0, 5)), QStringLiteral("오전 12:05"));
    EXPECT_EQ(CChatTranscript::TimeText(LocalTime(2024, 3, 6, 13, 0)), QStringLiteral("오후 01:00"));
    QLocale::setDefault(before);
}

TEST(ChatTranscript, ItemsFromHistoryRows)
{
    struct Case
    {
        SHistoryRow::EKind kind;
        const char* user;
        int fontSize;
        int expectedKind;
        int expectedSize;
    };
    const Case cases[] = {
        {SHistoryRow::EKind::Talk, "ME", 5, CChatTranscript::kOwnMessage, 8},
        {SHistoryRow::EKind::Talk, "ANN", 29, CChatTranscript::kOtherMessage, 29},
        {SHistoryRow::EKind::Talk, "ANN", 30, CChatTranscript::kOtherMessage, 28},
        {SHistoryRow::EKind::Talk, "ANN", 0, CChatTranscript::kOtherMessage, 10},
        {SHistoryRow::EKind::RoomIn, "ANN", 0, CChatTranscript::kSystemLine, 10},
        {SHistoryRow::EKind::FileSend, "ME", 0, CChatTranscript::kOwnFile, 10},
        {SHistoryRow::EKind::FileRev, "ANN", 0, CChatTranscript::kReceivedFile, 10},
    };
    for (const Case& c : cases) {
        SHistoryRow row;
        row.kind = c.kind;
        row.userKey = QString::fromLatin1(c.user);
        row.fontSize = c.fontSize;
        row.number = QStringLiteral("17");
        row.fileKey = QStringLiteral("F9");
        row.fileName = QStringLiteral("plan.pdf");
        row.text = QStringLiteral("hello");
        row.unreadBy = {QStringLiteral("BOB")};
        const auto item = CChatTranscript::FromHistoryRow(row, QStringLiteral("ME"), QStringLiteral("Ann"));
        EXPECT_EQ(item->kind, c.expectedKind) << c.user << " " << c.fontSize;
        EXPECT_EQ(item->nFontSize, c.expectedSize) << c.user << " " << c.fontSize;
        if (item->IsFile()) {
            EXPECT_EQ(item->strNumber, u"F9");
            EXPECT_EQ(item->strText, u"plan.pdf");
        } else if (item->IsMessage()) {
            EXPECT_EQ(item->strNumber, u"17");
            EXPECT_EQ(item->unreadBy, QStringList{"BOB"});
        }
    }
}

// Every message estimated 20 pixels of text: 20 + 36 = 56 pixels an item.
TEST(ChatTranscript, PagesLieAboveTheLiveAreaOlderHigher)
{
    CChatTranscript items;
    items.SetEstimate([](const CHATITEM&) { return 20; });
    for (const char* text : {"L0", "L1"})
        items.Add(Message(text), -1);
    // First page (index 0) right above the live area, then an older one (index 1) on top.
    for (const char* text : {"P0a", "P0b", "P0c"})
        items.Add(Message(text), 0); // the first opens page 0
    items.Add(Message("P1a"), 1);
    items.Add(Message("P1b"), 1);
    items.Add(Message("L2"), -1);

    QStringList order;
    for (int i = 0; i < items.Count(); ++i)
        order << items.At(i)->strText;
    EXPECT_EQ(order.join(u' '), u"P1a P1b P0a P0b P0c L0 L1 L2");

    EXPECT_EQ(items.PageCount(), 2);
    EXPECT_EQ(items.Page(1).count, 2);
    EXPECT_EQ(items.Page(1).height, 2 * 56);
    EXPECT_EQ(items.Page(0).count, 3);
    EXPECT_EQ(items.Page(0).height, 3 * 56);
    EXPECT_EQ(items.LiveHeight(), 3 * 56);
    EXPECT_EQ(items.ContentHeight(), 8 * 56 + 5); // 5 below the last item
    // An item's top: the pages above it, then its offset in its own page.
    const CHATITEM* p0b = items.At(3);
    EXPECT_EQ(p0b->page, 0);
    EXPECT_EQ(p0b->offset, 56);
    EXPECT_EQ(items.Top(3), items.Page(1).height + p0b->offset);
    EXPECT_EQ(items.At(6)->offset, 56); // L1

    // A measured text moves everything below it and nothing above.
    items.SetMeasured(*items.At(2), 80, 50);
    EXPECT_EQ(items.Top(2), 2 * 56);
    EXPECT_EQ(items.Top(3), 2 * 56 + 50 + 36);
    EXPECT_EQ(items.Page(0).height, 2 * 56 + 50 + 36);
}

TEST(ChatTranscript, FindsTheItemAtAPositionByItsTop)
{
    CChatTranscript items;
    items.SetEstimate([](const CHATITEM& item) { return int(item.strText.size()); });
    // Heights 36 + length: 46, 56, 66.
    for (int length : {10, 20, 30})
        items.Add(Message(QString(length, u'x')), -1);
    struct Case
    {
        int y;
        int index;
    };
    const Case cases[] = {{-50, 0}, {0, 0},   {45, 0},  {46, 1},  {101, 1},
                          {102, 2}, {167, 2}, {168, 2}, {5000, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(items.IndexAt(c.y), c.index) << c.y;

    CChatTranscript empty;
    EXPECT_EQ(empty.IndexAt(0), -1);
}

TEST(ChatTranscript, FindsMessagesAndFilesByNumber)
{
    CChatTranscript items;
    auto message = Message("m");
    message->strNumber = QStringLiteral("41");
    auto file = Message("f.txt", CChatTranscript::kReceivedFile);
    file->strNumber = QStringLiteral("FILEKEY");
    auto line = Message("joined", CChatTranscript::kSystemLine);
    line->strNumber = QStringLiteral("41");
    CHATITEM* m = items.Add(std::move(message), -1);
    CHATITEM* f = items.Add(std::move(file), 0);
    items.Add(std::move(line), -1);
    EXPECT_EQ(items.FindByNumber("41"), m);
    EXPECT_EQ(items.FindFile("FILEKEY"), f);
    EXPECT_EQ(items.FindByNumber("FILEKEY"), nullptr);
    EXPECT_EQ(items.IndexOf(m), 1);
    items.Clear();
    EXPECT_EQ(items.FindByNumber("41"), nullptr);
    EXPECT_EQ(items.Count(), 0);
    EXPECT_EQ(items.ContentHeight(), 5);
}

} // namespace
