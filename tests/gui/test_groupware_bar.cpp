// The main pane's groupware tabs and tool bar offscreen: which tabs and buttons the
// server description and the login's menu switches leave, the unread counts on the
// tabs, what a click (mouse or keyboard) asks for, and scrolling a row that does not fit.
#include "app/CMainData.h"
#include "app/CUnreadCounters.h"
#include "resources/CImageFolders.h"
#include "ui/CGroupwareBar.h"
#include "ui/CGroupwareTab.h"
#include "ui/CImageButton.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

using DLG_UI::CGroupwareBar;
using DLG_UI::CGroupwareTab;

namespace {

using Bar = CGroupwareBar;

// The tabs by unread counter, as the row shows them.
constexpr int kMailTab = 1;
constexpr int kApprovalTab = 2;
constexpr int kReportTab = 3;
constexpr int kTodoTab = 4;
constexpr int kBoardTab = 5;
constexpr int kMemoTab = 6;
constexpr int kCircularTab = 7;
// Counter numbers are not the row order: the memo (6) comes before the to-do (4) and the board (5)
// is last; the scrolling checks follow this order.
constexpr int kRowOrder[] = {kMailTab, kApprovalTab, kReportTab, kMemoTab, kTodoTab, kCircularTab, kBoardTab};

// data and counters are declared before bar, so they are destroyed after it (members are destroyed
// in reverse order) and outlive the bar that reads them.
struct SBar
{
    CMainData data;
    CUnreadCounters counters;
    std::unique_ptr<CGroupwareBar> bar;

    SBar()
    {
        data.SetProgramDir(QStringLiteral(ORB_DATA_DIR));
        // English texts from the data folder are what the tooltip and name checks compare against.
        data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
    }
    // The bar reads the server and menu switches when it is made, so tests set them first; a later
    // change needs Refresh, and calling Make again replaces the old bar.
    CGroupwareBar& Make()
    {
        bar = std::make_unique<CGroupwareBar>(data, counters);
        return *bar;
    }
    void Show(int width)
    {
        // The height comes from the bar's own size hint; waiting for exposure makes the geometry
        // and grabs real.
        bar->resize(width, bar->sizeHint().height());
        bar->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(bar.get()));
    }
    // Whether a tab lies wholly inside the part of the row the user sees.
    bool InView(int counter) const
    {
        // Both rectangles are taken in bar coordinates; the tab's parent is the visible strip, so
        // a tab that is even partly clipped counts as out of view.
        CGroupwareTab* tab = bar->Tab(counter);
        const QRect onBar(tab->mapTo(bar.get(), QPoint(0, 0)), tab->size());
        QWidget* view = tab->parentWidget();
        const QRect viewOnBar(view->mapTo(bar.get(), QPoint(0, 0)), view->size());
        return viewOnBar.contains(onBar);
    }
};

std::set<int> HiddenTabs(const CGroupwareBar& bar)
{
    std::set<int> hidden;
    // Counters 1 to 7 cover every tab.
    for (int counter = 1; counter <= 7; ++counter)
        if (bar.Tab(counter)->isHidden())
            hidden.insert(counter);
    return hidden;
}

std::set<int> HiddenTools(const CGroupwareBar& bar)
{
    std::set<int> hidden;
    for (int tool = 0; tool < Bar::kToolCount; ++tool)
        if (bar.Tool(tool)->isHidden())
            hidden.insert(tool);
    return hidden;
}

TEST(GroupwareBar, ServerAndLoginSwitchesDecideWhatShows)
{
    struct Row
    {
        const char* name;
        std::function<void(CServerInfo&)> server;
        QStringList menusOff;
        std::set<int> hiddenTabs;
        std::set<int> hiddenTools;
    };
    const auto none = [](CServerInfo&) {};
    // Each row lists exactly what must be hidden: the fax button is hidden unless m_nFax is 1 and
    // FAX is not in the menu list; the memo and to-do switches hide a tab and a button each, and
    // punch hides both time buttons; the whole-MENU row names no memo or guest entry, so the memo
    // tab and the memo and guest buttons stay.
    const Row rows[] = {
        // The description's defaults: everything but the fax, which is off unless asked for.
        {"defaults", none, {}, {}, {Bar::kToolFax}},
        {"fax on", [](CServerInfo& s) { s.m_nFax = 1; }, {}, {}, {}},
        {"fax on, MENU FAX off", [](CServerInfo& s) { s.m_nFax = 1; }, {"FAX"}, {}, {Bar::kToolFax}},
        {"mail 0", [](CServerInfo& s) { s.m_nMail = 0; }, {}, {kMailTab}, {Bar::kToolFax}},
        {"MENU MAIL", none, {"MAIL"}, {kMailTab}, {Bar::kToolFax}},
        {"document 0", [](CServerInfo& s) { s.m_nDocument = 0; }, {}, {kApprovalTab}, {Bar::kToolFax}},
        {"MENU APPROVAL", none, {"APPROVAL"}, {kApprovalTab}, {Bar::kToolFax}},
        {"report 0", [](CServerInfo& s) { s.m_nReport = 0; }, {}, {kReportTab}, {Bar::kToolFax}},
        {"MENU DIARY", none, {"DIARY"}, {kReportTab}, {Bar::kToolFax}},
        {"memo 0", [](CServerInfo& s) { s.m_nMemo = 0; }, {}, {kMemoTab}, {Bar::kToolFax, Bar::kToolMemo}},
        {"todo 0", [](CServerInfo& s) { s.m_nTodo = 0; }, {}, {kTodoTab}, {Bar::kToolFax, Bar::kToolTodo}},
        {"MENU TODO", none, {"TODO"}, {kTodoTab}, {Bar::kToolFax, Bar::kToolTodo}},
        {"cirular 0", [](CServerInfo& s) { s.m_nCirular = 0; }, {}, {kCircularTab}, {Bar::kToolFax}},
        {"MENU CIRCULATION", none, {"CIRCULATION"}, {kCircularTab}, {Bar::kToolFax}},
        {"board 0", [](CServerInfo& s) { s.m_nBoard = 0; }, {}, {kBoardTab}, {Bar::kToolFax}},
        {"MENU BOARD", none, {"BOARD"}, {kBoardTab}, {Bar::kToolFax}},
        {"punch 0",
         [](CServerInfo& s) { s.m_nPunch = 0; },
         {},
         {},
         {Bar::kToolFax, Bar::kToolArrival, Bar::kToolLeaving}},
        {"MENU TIMECARD", none, {"TIMECARD"}, {}, {Bar::kToolFax, Bar::kToolArrival, Bar::kToolLeaving}},
        {"webdisk 0", [](CServerInfo& s) { s.m_nWebDisk = 0; }, {}, {}, {Bar::kToolFax, Bar::kToolWebDisk}},
        {"MENU DISK", none, {"DISK"}, {}, {Bar::kToolFax, Bar::kToolWebDisk}},
        {"sms 0", [](CServerInfo& s) { s.m_nSms = 0; }, {}, {}, {Bar::kToolFax, Bar::kToolSms}},
        {"MENU SMS", none, {"SMS"}, {}, {Bar::kToolFax, Bar::kToolSms}},
        {"postit 0", [](CServerInfo& s) { s.m_nPostit = 0; }, {}, {}, {Bar::kToolFax, Bar::kToolPostit}},
        {"MENU POSTIT", none, {"POSTIT"}, {}, {Bar::kToolFax, Bar::kToolPostit}},
        {"guest 0", [](CServerInfo& s) { s.m_nGuest = 0; }, {}, {}, {Bar::kToolFax, Bar::kToolGuest}},
        // A switch that is not about the bar changes nothing on it.
        {"groupware 0", [](CServerInfo& s) { s.m_nGroupware = 0; }, {}, {}, {Bar::kToolFax}},
        {"everything off",
         [](CServerInfo& s) {
             // With every server switch off, the groupware and talk-history buttons are the ones
             // left out of the hidden set.
             s.m_nMail = s.m_nDocument = s.m_nReport = s.m_nMemo = s.m_nTodo = s.m_nCirular = s.m_nBoard = 0;
             s.m_nPunch = s.m_nWebDisk = s.m_nSms = s.m_nFax = s.m_nPostit = s.m_nGuest = 0;
         },
         {},
         {1, 2, 3, 4, 5, 6, 7},
         {Bar::kToolWebDisk, Bar::kToolSms, Bar::kToolFax, Bar::kToolArrival, Bar::kToolLeaving,
          Bar::kToolTodo, Bar::kToolMemo, Bar::kToolPostit, Bar::kToolGuest}},
        {"whole MENU off",
         [](CServerInfo& s) { s.m_nFax = 1; },
         {"MAIL", "SMS", "FAX", "TIMECARD", "APPROVAL", "DIARY", "TODO", "CIRCULATION", "DISK", "BOARD",
          "POSTIT"},
         {kMailTab, kApprovalTab, kReportTab, kTodoTab, kCircularTab, kBoardTab},
         {Bar::kToolWebDisk, Bar::kToolSms, Bar::kToolFax, Bar::kToolArrival, Bar::kToolLeaving,
          Bar::kToolTodo, Bar::kToolPostit}},
    };
    // Each row gets a fresh SBar so no switch carries over; the server and menu changes are made
    // before Make.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SBar s;
        row.server(s.data.m_server);
        s.data.m_session.menusOff = row.menusOff;
        CGroupwareBar& bar = s.Make();
        EXPECT_EQ(HiddenTabs(bar), row.hiddenTabs);
        EXPECT_EQ(HiddenTools(bar), row.hiddenTools);
        // The chat history button always stands.
        EXPECT_TRUE(bar.Tool(Bar::kToolTalkHistory)->isVisibleTo(&bar));
    }
}

TEST(GroupwareBar, RefreshFollowsTheNextLogin)
{
    SBar s;
    CGroupwareBar& bar = s.Make();
    EXPECT_EQ(HiddenTabs(bar), std::set<int>{});

    // The next login's answer switches the mail and the sticky notes off; the server
    // description of the new server has no board.
    s.data.m_session.menusOff = QStringList{"MAIL", "POSTIT"};
    s.data.m_server.m_nBoard = 0;
    // Refresh re-reads both sources on the same bar; no new bar is made.
    bar.Refresh();
    EXPECT_EQ(HiddenTabs(bar), (std::set<int>{kMailTab, kBoardTab}));
    EXPECT_EQ(HiddenTools(bar), (std::set<int>{Bar::kToolFax, Bar::kToolPostit}));

    // Clearing both brings everything back, with the fax still hidden by default.
    s.data.m_session.menusOff.clear();
    s.data.m_server.m_nBoard = 1;
    bar.Refresh();
    EXPECT_EQ(HiddenTabs(bar), std::set<int>{});
    EXPECT_EQ(HiddenTools(bar), std::set<int>{Bar::kToolFax});
}

TEST(GroupwareBar, WithoutTabsTheToolBarMovesUp)
{
    SBar s;
    CServerInfo& server = s.data.m_server;
    // All seven tab switches are off, so the row has no tab to show.
    server.m_nMail = server.m_nDocument = server.m_nReport = server.m_nMemo = server.m_nTodo = 0;
    server.m_nCirular = server.m_nBoard = 0;
    CGroupwareBar& bar = s.Make();
    s.Show(400);
    // With no tab row, the groupware button sits at the top and the bar is exactly one button
    // high.
    EXPECT_EQ(bar.Tool(Bar::kToolGroupware)->y(), 0);
    EXPECT_EQ(bar.sizeHint().height(), bar.Tool(Bar::kToolGroupware)->height());
    EXPECT_FALSE(bar.ScrollLeftButton()->isVisible());
    EXPECT_FALSE(bar.ScrollRightButton()->isVisible());
}

TEST(GroupwareBar, TabsNamedAndCountedByTheirCategory)
{
    SBar s;
    CGroupwareBar& bar = s.Make();
    struct Row
    {
        int counter;
        const char* nameKey;
        const char* picture; // the tab's resting picture
    };
    // The name key gives both the tooltip and the accessible name, and the picture minus ".png" is
    // the object name; counter 6, the memo tab, uses the WHISPER text and Whisper.png.
    const Row rows[] = {
        {1, "GROUPWARE_MAIL", "mail.png"},       {2, "GROUPWARE_APPROVAL", "Approval.png"},
        {3, "GROUPWARE_REPORT", "Work.png"},     {4, "GROUPWARE_TODO", "Todo.png"},
        {5, "GROUPWARE_BOARD", "Board.png"},     {6, "GROUPWARE_WHISPER", "Whisper.png"},
        {7, "GROUPWARE_CIRCLE", "Circular.png"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.counter);
        CGroupwareTab* tab = bar.Tab(row.counter);
        const QString name = s.data.Text(QString::fromLatin1(row.nameKey));
        ASSERT_FALSE(name.isEmpty());
        EXPECT_EQ(tab->toolTip(), name);
        EXPECT_EQ(tab->accessibleName(), name);
        EXPECT_EQ(tab->objectName() + QStringLiteral(".png"), QString::fromLatin1(row.picture));
        // Each counter lands on its own tab and on no other.
        s.counters.Set(row.counter, 10 + row.counter);
        EXPECT_EQ(tab->Badge(), QString::number(10 + row.counter));
    }
    for (const Row& row : rows)
        EXPECT_EQ(bar.Tab(row.counter)->Count(), 10 + row.counter) << row.counter;

    // The server's update identifiers reach the tabs through the counters: 3 is the memo,
    // 6 the board.
    s.counters.ApplyUpdate(3, 40);
    s.counters.ApplyUpdate(6, 41);
    EXPECT_EQ(bar.Tab(kMemoTab)->Badge(), QStringLiteral("40"));
    EXPECT_EQ(bar.Tab(kBoardTab)->Badge(), QStringLiteral("41"));
}

TEST(GroupwareBar, CountsFollowTheCountersAtOnce)
{
    struct Row
    {
        int count;
        const char* badge;
    };
    // The badge shows the number up to 99, "99+" from 100 on (12345 too) and nothing for 0; the
    // accessible description matches it.
    const Row rows[] = {{7, "7"}, {99, "99"}, {100, "99+"}, {12345, "99+"}, {0, ""}};
    SBar s;
    s.counters.Set(kApprovalTab, 3); // from the login answer, before the bar exists
    CGroupwareBar& bar = s.Make();
    // A count set before Make shows at once, and a counter never set has an empty badge.
    EXPECT_EQ(bar.Tab(kApprovalTab)->Badge(), QStringLiteral("3"));
    EXPECT_EQ(bar.Tab(kMailTab)->Badge(), QString());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        s.counters.Set(kMailTab, row.count);
        EXPECT_EQ(bar.Tab(kMailTab)->Badge(), QString::fromLatin1(row.badge));
        EXPECT_EQ(bar.Tab(kMailTab)->accessibleDescription(), QString::fromLatin1(row.badge));
    }
}

// Pixels of the badge's red in the tab's top-right quarter.
int RedInCorner(const QImage& image)
{
    int red = 0;
    // Only the top-right quarter is scanned: the upper half of the rows and the right half of the
    // columns, so a 40×40 grab scans 20×20 = 400 pixels, counting those with red over 200 and
    // green and blue under 110.
    for (int y = 0; y < image.height() / 2; ++y)
        for (int x = image.width() / 2; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 110 && c.blue() < 110 ? 1 : 0;
        }
    return red;
}

TEST(GroupwareBar, BadgeIsDrawnOnlyForUnreadItems)
{
    SBar s;
    CGroupwareBar& bar = s.Make();
    s.Show(400);
    CGroupwareTab* tab = bar.Tab(kMailTab);
    // Grabs are converted to RGB32 so that two pictures compare pixel by pixel.
    const auto picture = [tab] { return tab->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    const QImage plain = picture();
    EXPECT_EQ(RedInCorner(plain), 0);

    s.counters.Set(kMailTab, 7);
    const QImage counted = picture();
    // More than 30 such pixels count as a drawn badge.
    EXPECT_GT(RedInCorner(counted), 30);
    // The rest of the picture stays as it was.
    EXPECT_EQ(counted.copy(0, 0, counted.width() / 2, counted.height()),
              plain.copy(0, 0, plain.width() / 2, plain.height()));

    s.counters.Set(kMailTab, 100);
    EXPECT_GT(RedInCorner(picture()), RedInCorner(counted)) << "the wider number needs a wider mark";

    s.counters.Set(kMailTab, 0);
    // A count of 0 must give back exactly the first picture.
    EXPECT_EQ(picture(), plain);
}

TEST(GroupwareBar, ClicksAskForTheirPageOrCommand)
{
    SBar s;
    // The fax is switched on so its button shows and can be clicked.
    s.data.m_server.m_nFax = 1;
    CGroupwareBar& bar = s.Make();
    s.Show(500);
    QSignalSpy pages(&bar, &CGroupwareBar::pageRequested);
    QSignalSpy commands(&bar, &CGroupwareBar::commandRequested);

    struct TabRow
    {
        int counter;
        int kind;
    };
    // Page kinds per tab: mail 4, approval 5, report 6, memo 8, to-do 9, circular 10, board 11.
    const TabRow tabs[] = {{kMailTab, 4}, {kApprovalTab, 5},  {kReportTab, 6}, {kMemoTab, 8},
                           {kTodoTab, 9}, {kCircularTab, 10}, {kBoardTab, 11}};
    for (const TabRow& row : tabs) {
        SCOPED_TRACE(row.counter);
        pages.clear();
        QTest::mouseClick(bar.Tab(row.counter), Qt::LeftButton);
        ASSERT_EQ(pages.size(), 1);
        EXPECT_EQ(pages.at(0).at(0).toInt(), row.kind);
    }

    struct ToolRow
    {
        int tool;
        int kind;    // 0: none
        int command; // 0: none
    };
    // A button either requests a page or sends a command number, never both; a 0 column means that
    // signal must stay silent. The to-do and memo buttons ask for the same kinds (9, 8) as their
    // tabs.
    const ToolRow tools[] = {
        {Bar::kToolGroupware, 2, 0},
        {Bar::kToolWebDisk, 3, 0},
        {Bar::kToolSms, 13, 0},
        {Bar::kToolFax, 12, 0},
        {Bar::kToolArrival, 16, 0},
        {Bar::kToolLeaving, 15, 0},
        {Bar::kToolTodo, 9, 0},
        {Bar::kToolMemo, 8, 0},
        {Bar::kToolPostit, 0, 32850},
        {Bar::kToolGuest, 0, 32857},
        {Bar::kToolTalkHistory, 0, 32842},
    };
    for (const ToolRow& row : tools) {
        SCOPED_TRACE(row.tool);
        pages.clear();
        commands.clear();
        QTest::mouseClick(bar.Tool(row.tool), Qt::LeftButton);
        // The counts are asserted first so the at(0) reads below cannot run on an empty spy.
        ASSERT_EQ(pages.size(), row.kind != 0 ? 1 : 0);
        ASSERT_EQ(commands.size(), row.command != 0 ? 1 : 0);
        if (row.kind != 0) {
            EXPECT_EQ(pages.at(0).at(0).toInt(), row.kind);
        }
        if (row.command != 0) {
            EXPECT_EQ(commands.at(0).at(0).toInt(), row.command);
        }
    }
}

TEST(GroupwareBar, ToolButtonsCarryTheirTooltips)
{
    SBar s;
    CGroupwareBar& bar = s.Make();
    struct Row
    {
        int tool;
        const char* tipKey;
        const char* picture;
    };
    // The picture column is the object name and matches the file stems in PicturesAreShipped, such
    // as group-on.png.
    const Row rows[] = {
        {Bar::kToolGroupware, "TOOLTIP_GROUPWARE", "group"},
        {Bar::kToolWebDisk, "TOOLTIP_WEBDISK", "cloud"},
        {Bar::kToolSms, "TOOLTIP_SMS", "sms"},
        {Bar::kToolFax, "TOOLTIP_FAX", "fax"},
        {Bar::kToolArrival, "TOOLTIP_IN", "timein"},
        {Bar::kToolLeaving, "TOOLTIP_OUT", "timeout"},
        {Bar::kToolPostit, "TOOLTIP_POSTIT", "note"},
        {Bar::kToolGuest, "TOOLTIP_GUEST", "guest"},
        {Bar::kToolTalkHistory, "TOOLTIP_TALKHISTORY", "talk"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tipKey);
        const QString tip = s.data.Text(QString::fromLatin1(row.tipKey));
        ASSERT_FALSE(tip.isEmpty());
        EXPECT_EQ(bar.Tool(row.tool)->toolTip(), tip);
        EXPECT_EQ(bar.Tool(row.tool)->accessibleName(), tip);
        EXPECT_EQ(bar.Tool(row.tool)->objectName(), QString::fromLatin1(row.picture));
    }
    // The to-do and memo buttons are named like their tabs.
    EXPECT_EQ(bar.Tool(Bar::kToolTodo)->accessibleName(), s.data.Text(QStringLiteral("GROUPWARE_TODO")));
    EXPECT_EQ(bar.Tool(Bar::kToolMemo)->accessibleName(), s.data.Text(QStringLiteral("GROUPWARE_WHISPER")));
    EXPECT_FALSE(bar.ScrollLeftButton()->accessibleName().isEmpty());
    EXPECT_FALSE(bar.ScrollRightButton()->accessibleName().isEmpty());
}

TEST(GroupwareBar, PicturesAreShipped)
{
    const CImageFolders images(QStringLiteral(ORB_DATA_DIR));
    QStringList files;
    // Each button needs an -on and a -cursor picture and each tab a plain, a (put) and an (in)
    // one: 9 × 2 + 7 × 3 = 39 files.
    for (const char* tool : {"group", "cloud", "note", "guest", "sms", "talk", "fax", "timein", "timeout"})
        for (const char* state : {"-on.png", "-cursor.png"})
            files << QString::fromLatin1(tool) + QString::fromLatin1(state);
    for (const char* tab : {"mail", "Approval", "Work", "Whisper", "Todo", "Circular", "Board"})
        for (const char* state : {".png", "(put).png", "(in).png"})
            files << QString::fromLatin1(tab) + QString::fromLatin1(state);
    for (const QString& file : files)
        EXPECT_FALSE(QImage(images.Path(CImageFolders::Groupware, file)).isNull()) << file.toStdString();
}

TEST(GroupwareBar, KeyboardReachesTabsAndButtons)
{
    SBar s;
    s.data.m_server.m_nWebDisk = 0; // a hidden button is passed over
    CGroupwareBar& bar = s.Make();
    s.Show(500);
    bar.activateWindow();
    QSignalSpy pages(&bar, &CGroupwareBar::pageRequested);
    QSignalSpy commands(&bar, &CGroupwareBar::commandRequested);

    // Focus is set with TabFocusReason, as keyboard navigation would set it.
    bar.Tab(kMailTab)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(bar.Tab(kMailTab)->hasFocus());
    // Return and Space each fire the page once: two signals, both of kind 4.
    QTest::keyClick(bar.Tab(kMailTab), Qt::Key_Return);
    QTest::keyClick(bar.Tab(kMailTab), Qt::Key_Space);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pages.at(0).at(0).toInt(), 4);
    EXPECT_EQ(pages.at(1).at(0).toInt(), 4);

    // Tab walks the row in order, then the tool bar.
    QList<QWidget*> visited;
    // Nine Tab presses from the mail tab: the six other tabs, then the first three visible
    // buttons.
    for (int i = 0; i < 9; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget();
    }
    // The web disk is switched off and the fax is off by default: the walk passes over them.
    const QList<QWidget*> expected = {bar.Tab(kApprovalTab),
                                      bar.Tab(kReportTab),
                                      bar.Tab(kMemoTab),
                                      bar.Tab(kTodoTab),
                                      bar.Tab(kCircularTab),
                                      bar.Tab(kBoardTab),
                                      bar.Tool(Bar::kToolGroupware),
                                      bar.Tool(Bar::kToolSms),
                                      bar.Tool(Bar::kToolArrival)};
    EXPECT_EQ(visited, expected);

    pages.clear();
    // Focus ends on the arrival button; Enter asks for page 16, as its click does.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages.at(0).at(0).toInt(), 16);

    bar.Tool(Bar::kToolGuest)->setFocus(Qt::TabFocusReason);
    // Space on a command button sends its command, 32857 for the guest button.
    QTest::keyClick(bar.Tool(Bar::kToolGuest), Qt::Key_Space);
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands.at(0).at(0).toInt(), 32857);
}

TEST(GroupwareBar, ScrollArrowsOnlyWhenTheRowDoesNotFit)
{
    SBar s;
    CGroupwareBar& bar = s.Make();
    // All widths are taken from the mail tab's size hint, so these checks rely on every tab being
    // that wide.
    const int tab = bar.Tab(kMailTab)->sizeHint().width();
    const int arrows =
        bar.ScrollLeftButton()->sizeHint().width() + bar.ScrollRightButton()->sizeHint().width();

    // Room for all seven tabs: no arrows, every tab in view.
    s.Show(7 * tab);
    EXPECT_FALSE(bar.ScrollLeftButton()->isVisible());
    EXPECT_FALSE(bar.ScrollRightButton()->isVisible());
    for (int counter : kRowOrder)
        EXPECT_TRUE(s.InView(counter)) << counter;

    // One pixel short: the arrows come, the first tabs are in view, the last is not.
    bar.resize(7 * tab - 1, bar.height());
    EXPECT_TRUE(bar.ScrollLeftButton()->isVisible());
    EXPECT_TRUE(bar.ScrollRightButton()->isVisible());
    EXPECT_TRUE(s.InView(kMailTab));
    EXPECT_FALSE(s.InView(kBoardTab));

    // Three tabs wide between the arrows.
    bar.resize(3 * tab + arrows, bar.height());
    EXPECT_FALSE(bar.ScrollLeftButton()->isEnabled());
    EXPECT_TRUE(bar.ScrollRightButton()->isEnabled());
    EXPECT_TRUE(s.InView(kMailTab));
    EXPECT_TRUE(s.InView(kReportTab));
    EXPECT_FALSE(s.InView(kMemoTab));

    // One click moves the row by one tab: mail leaves the view and the memo enters it.
    QTest::mouseClick(bar.ScrollRightButton(), Qt::LeftButton);
    EXPECT_FALSE(s.InView(kMailTab));
    EXPECT_TRUE(s.InView(kApprovalTab));
    EXPECT_TRUE(s.InView(kMemoTab));
    EXPECT_TRUE(bar.ScrollLeftButton()->isEnabled());

    // To the end: the board comes into view and the right arrow stops.
    for (int i = 0; i < 10 && bar.ScrollRightButton()->isEnabled(); ++i)
        QTest::mouseClick(bar.ScrollRightButton(), Qt::LeftButton);
    EXPECT_FALSE(bar.ScrollRightButton()->isEnabled());
    EXPECT_TRUE(s.InView(kBoardTab));
    EXPECT_TRUE(s.InView(kCircularTab));
    EXPECT_TRUE(s.InView(kTodoTab));

    // A tab reached with the keyboard scrolls into view.
    bar.activateWindow();
    // Focusing the board first scrolls to the end, so focusing the approval tab must scroll back
    // to bring it into view.
    bar.Tab(kBoardTab)->setFocus(Qt::TabFocusReason);
    bar.Tab(kApprovalTab)->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(s.InView(kApprovalTab));
    EXPECT_FALSE(s.InView(kBoardTab));
    // Backtab to the mail tab scrolls to the very start, which disables the left arrow again.
    QTest::keyClick(bar.Tab(kApprovalTab), Qt::Key_Backtab);
    ASSERT_TRUE(bar.Tab(kMailTab)->hasFocus());
    EXPECT_TRUE(s.InView(kMailTab));
    EXPECT_FALSE(bar.ScrollLeftButton()->isEnabled());

    // Fewer tabs offered after the next login fit the same width: the arrows go.
    s.data.m_session.menusOff = QStringList{"MAIL", "APPROVAL", "DIARY", "TODO"};
    bar.Refresh();
    EXPECT_FALSE(bar.ScrollLeftButton()->isVisible());
    EXPECT_FALSE(bar.ScrollRightButton()->isVisible());
    for (int counter : {kMemoTab, kCircularTab, kBoardTab})
        EXPECT_TRUE(s.InView(counter)) << counter;

    // Wider again with every tab: no arrows.
    s.data.m_session.menusOff.clear();
    bar.Refresh();
    // Refresh alone brings the arrows back at the old width; the resize to 8 × tab then removes
    // them.
    EXPECT_TRUE(bar.ScrollRightButton()->isVisible());
    bar.resize(8 * tab, bar.height());
    EXPECT_FALSE(bar.ScrollRightButton()->isVisible());
    EXPECT_TRUE(s.InView(kMailTab));
    EXPECT_TRUE(s.InView(kBoardTab));
}

} // namespace
