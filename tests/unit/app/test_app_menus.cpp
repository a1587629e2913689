// The tray menu and the main menu as the server description lays them out, and the
// unread-item reminders with their repeat.
#include "app/CAlarmCheck.h"
#include "app/CAppMenus.h"
#include "app/CMainData.h"
#include "app/CUnreadCounters.h"
#include "app/SSessionValues.h"
#include "support/EventWait.h"
#include "support/QtPrinters.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// A menu written as one line: entries by id ("32845"), "-" for a separator, a submenu as
// "text[...]", a greyed entry with a trailing "~".
QString Layout(const QList<SMenuEntry>& menu)
{
    // Submenus are laid out by the same rules inside brackets, so nesting shows as nested
    // brackets. The "~" mark only goes on plain entries.
    QStringList parts;
    for (const SMenuEntry& e : menu) {
        if (e.separator)
            parts << QStringLiteral("-");
        else if (!e.children.isEmpty())
            parts << e.text + QLatin1Char('[') + Layout(e.children) + QLatin1Char(']');
        else
            parts << QString::number(e.id) + (e.enabled ? QString() : QStringLiteral("~"));
    }
    return parts.join(QLatin1Char(' '));
}

struct SDesk
{
    // Declared before menus, so it is constructed before menus is built from it.
    CMainData data;
    CAppMenus menus{data};
    SDesk()
    {
        data.SetProgramDir(QStringLiteral(ORB_DATA_DIR));
        // English texts are loaded so tests can compare entry texts such as "Web disk".
        data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
    }
};

TEST(TrayMenu, LaysOutTheServersListOrTheDefault)
{
    const struct
    {
        const char* name;
        QStringList trayList;
        int webDisk, postit, valmere;
        bool loggedIn;
        const char* expected;
    } cases[] = {
        {"three items give exactly three entries",
         {"lock", "sp", "messengerend"},
         1,
         1,
         0,
         true,
         "32845 - 32846"},
        {"every item, unknown names skipped",
         {"postit", "history", "option", "statusmode", "nonsense", "logoff", "messengerend"},
         1,
         1,
         0,
         true,
         "32850 To-do history[41147 41148 41149] 32856 "
         "Change status[32880 32881 32882 32883 32884 32885] 32840 32846"},
        {"default with web disk and sticky notes",
         {},
         1,
         1,
         0,
         true,
         "32849 32850 - 32845 32856 - 32840 32846"},
        {"default without them", {}, 0, 0, 0, true, "- 32845 32856 - 32840 32846"},
        {"signed out: lock, logout and web disk greyed",
         {},
         1,
         1,
         0,
         false,
         "32849~ 32850 - 32845~ 32856 - 32840~ 32846"},
        {"signed out, server list", {"lock", "logoff", "option"}, 1, 1, 0, false, "32845~ 32840~ 32856"},
    };
    // Each case starts from a fresh desk. An empty tray list makes TrayMenu fall back to its
    // default layout, whose first two entries appear only while m_nWebDisk and m_nPostit are on.
    // Unknown names like "nonsense" are skipped, and "statusmode" becomes a submenu of six
    // entries.
    for (const auto& c : cases) {
        SDesk desk;
        desk.data.m_server.m_trayMenu = c.trayList;
        desk.data.m_server.m_nWebDisk = c.webDisk;
        desk.data.m_server.m_nPostit = c.postit;
        desk.data.m_server.m_nValmere = c.valmere;
        // The first argument stays false here. The next test shows that true replaces the whole
        // menu.
        EXPECT_EQ(Layout(desk.menus.TrayMenu(false, c.loggedIn)), QString::fromLatin1(c.expected)) << c.name;
    }
}

TEST(TrayMenu, LockedOffersOnlyUnlockAndExit)
{
    SDesk desk;
    desk.data.m_server.m_trayMenu = {"lock", "option", "logoff", "messengerend"};
    // Locked, the server's list is ignored and only two entries remain.
    const QList<SMenuEntry> menu = desk.menus.TrayMenu(true, true);
    EXPECT_EQ(Layout(menu), "32879 32846");
    EXPECT_EQ(menu[0].text, "Unlock");
    EXPECT_EQ(menu[1].text, "Exit");
}

TEST(TrayMenu, WebDiskIsCalledWebDriveWithValmere)
{
    SDesk desk;
    EXPECT_EQ(desk.menus.TrayMenu(false, true)[0].text, "Web disk");
    desk.data.m_server.m_nValmere = 1;
    // The same default entry takes its text from m_nValmere.
    EXPECT_EQ(desk.menus.TrayMenu(false, true)[0].text, "Web drive");
}

TEST(MainMenu, GroupsFollowTheServersLists)
{
    SDesk desk;
    CServerInfo& server = desk.data.m_server;
    // Each server list fills one group: File, Go and Tools in order. Help is added after them,
    // with two entries.
    server.m_mainMenuFile = {"login",      "logoff",       "punchout", "chatlog",  "receivefile",
                             "lock",       "sp",           "todolist", "memolist", "memohistory",
                             "statusmode", "messengerend", "alramlog"};
    server.m_mainMenuActions = {"groupware", "clouddisk", "postit", "usersearch", "skype"};
    server.m_mainMenuTool = {"groupwareviewer", "groupwareproxy", "option", "guest", "videowizard"};
    const QList<SMenuEntry> menu = desk.menus.MainMenu(true);
    EXPECT_EQ(Layout(menu), "File[32839 32840 32841 32842 32844 32845 - 32890 32891 41148 "
                            "Change status[32880 32881 32882 32883 32884 32885] 32846] "
                            "Go[32848 32849 32850 32852] Tools[32853 32854 32856 32857] Help[32893 32894]");
    // menu[2] is Tools, and its texts come from the language file with their mnemonic marks.
    const QList<SMenuEntry>& tools = menu[2].children;
    EXPECT_EQ(tools[1].text, "Pallade Proxy(&P)");
    EXPECT_EQ(tools[3].text, "Guest chat(&S)");
}

TEST(MainMenu, AnEmptyGroupIsLeftOutAndHelpStays)
{
    SDesk desk;
    desk.data.m_server.m_mainMenuFile = {"messengerend"};
    desk.data.m_server.m_mainMenuActions.clear();
    desk.data.m_server.m_mainMenuTool = {"nonsense"};
    // Go disappears because its list is empty, and Tools disappears because its only name is
    // unknown. File keeps its one entry, and Help stays.
    EXPECT_EQ(Layout(desk.menus.MainMenu(true)), "File[32846] Help[32893 32894]");
}

TEST(StatusCommands, SetTheSixChoosableStatuses)
{
    // Each pair is a command and the status it selects. The first and last commands both give
    // status 0.
    const int expected[][2] = {{32879, 0}, {32880, 1}, {32881, 3}, {32882, 4},
                               {32883, 5}, {32884, 6}, {32885, 7}, {32886, 0}};
    for (const auto& [command, status] : expected)
        EXPECT_EQ(AppCommand::StatusOf(command), status) << command;
}

TEST(UnreadCounters, LoginAnswerAndUpdatesByTheServersIdentifiers)
{
    CUnreadCounters counters;
    SSessionValues session;
    session.nMail = 1;
    session.nDecide = 2;
    session.nReport = 3;
    session.nTodo = 4;
    session.nBoard = 5;
    session.nMemo = 6;
    session.nCirculation = 7;
    // The values 1 to 7 show how the login fields map to counters: mail 1, approval (nDecide) 2,
    // report 3, to-do 4, board 5, memo 6, circular 7.
    counters.FillFromLogin(session);
    for (int counter = 1; counter <= 7; ++counter)
        EXPECT_EQ(counters.Count(counter), counter);

    // The spy is created after the login fill, so it counts only the seven updates.
    QSignalSpy changed(&counters, &CUnreadCounters::changed);
    // update identifier -> counter: 0 mail(1), 1 approval(2), 2 report(3), 3 memo(6),
    // 4 to-do(4), 5 circular(7), 6 board(5)
    const int updates[][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 6}, {4, 4}, {5, 7}, {6, 5}};
    // Update identifiers do not match counter numbers. For example, update 3 sets counter 6 to 43.
    for (const auto& [update, counter] : updates) {
        EXPECT_TRUE(counters.ApplyUpdate(update, 40 + update));
        EXPECT_EQ(counters.Count(counter), 40 + update) << "update " << update;
    }
    EXPECT_EQ(changed.count(), 7);
    // Identifiers outside 0 to 6 are refused.
    EXPECT_FALSE(counters.ApplyUpdate(7, 9));
    EXPECT_FALSE(counters.ApplyUpdate(-1, 9));
    // A negative count is stored as 0.
    counters.ApplyUpdate(0, -3);
    EXPECT_EQ(counters.Count(1), 0);
}

struct SReminderDesk : SDesk
{
    CUnreadCounters counters;
    CAlarmCheck check{data, counters};
    QList<SReminder> shown;
    SReminderDesk()
    {
        // With a 5 ms gap and a 20 ms minute, the reminders and their repeats run in milliseconds.
        // A ten-minute interval becomes 200 ms.
        check.SetGapMs(5);
        check.SetMinuteMs(20);
        QObject::connect(&check, &CAlarmCheck::reminder, [this](const SReminder& r) { shown << r; });
    }
};

TEST(Reminders, OnePerCategoryWithUnreadItemsInOrder)
{
    SReminderDesk desk;
    desk.data.m_server.m_nBoard = 0; // board switched off: never reminded
    desk.counters.Set(CUnreadCounters::kCircular, 2);
    desk.counters.Set(CUnreadCounters::kBoard, 9);
    desk.counters.Set(CUnreadCounters::kMemo, 1);
    desk.counters.Set(CUnreadCounters::kMail, 3);
    desk.counters.Set(CUnreadCounters::kTodo, 100);
    desk.check.Start();
    // Start shows the first reminder synchronously, and the rest follow one gap apart.
    ASSERT_EQ(desk.shown.size(), 1) << "the first at once";
    ASSERT_TRUE(WaitUntil([&] { return desk.shown.size() == 4; }));
    const struct
    {
        int kind;
        const char* text;
    } expected[] = {
        {2, "Mail: 3 unread"}, {7, "To-dos: 100 unread"}, {3, "Memos: 1 unread"}, {8, "Circulars: 2 unread"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(desk.shown[i].popupKind, expected[i].kind);
        EXPECT_EQ(desk.shown[i].text, QString::fromUtf8(expected[i].text));
    }
    EXPECT_EQ(desk.shown[0].title, "Groupware");
}

TEST(Reminders, RepeatEveryUsersMinutesOrTheServers)
{
    const struct
    {
        const char* name;
        int serverRealarm, serverMinutes;
        bool userRealarm;
        int userMinutes;
        bool repeats;
        int minutes;
    } cases[] = {
        {"user's default of ten", 0, 0, true, 10, true, 10},
        {"user's own interval", 0, 0, true, 3, true, 3},
        {"server's minutes win", 0, 7, true, 3, true, 7},
        {"server turns repeating on", 1, 0, false, 10, true, 10},
        {"off", 0, 7, false, 10, false, 7},
    };
    // A fresh desk per case. The chosen minutes are also written back into the user's setting:
    // with server 7 and user 3 the setting becomes 7, and it becomes 7 even when repeating is off.
    for (const auto& c : cases) {
        SReminderDesk desk;
        desk.data.m_server.m_nRealarm = c.serverRealarm;
        desk.data.m_server.m_nRealarmMin = c.serverMinutes;
        desk.data.m_setting.m_bReAlarm = c.userRealarm;
        desk.data.m_setting.m_nReAlarmMinutes = c.userMinutes;
        desk.check.Start(); // nothing unread: nothing shown, only the repeat armed
        EXPECT_TRUE(desk.shown.isEmpty()) << c.name;
        EXPECT_EQ(desk.check.Repeating(), c.repeats) << c.name;
        if (c.repeats) {
            // At 20 ms per minute, 3 minutes gives 60 ms.
            EXPECT_EQ(desk.check.RepeatIntervalMs(), c.minutes * 20) << c.name;
        }
        EXPECT_EQ(desk.data.m_setting.m_nReAlarmMinutes, c.minutes) << c.name;
    }
}

TEST(Reminders, TheRepeatRunsAgainAndStopEndsIt)
{
    SReminderDesk desk;
    desk.data.m_setting.m_bReAlarm = true;
    desk.data.m_setting.m_nReAlarmMinutes = 1;
    desk.counters.Set(CUnreadCounters::kApproval, 2);
    desk.check.Start();
    // A one-minute interval is 20 ms, so the same reminder comes back quickly.
    ASSERT_TRUE(WaitUntil([&] { return desk.shown.size() == 2; })) << "shown again after the interval";
    EXPECT_EQ(desk.shown[1].text, "Approvals: 2 unread");
    desk.check.Stop();
    EXPECT_FALSE(desk.check.Repeating());
}

} // namespace

namespace {

TEST(PaneMenu, HasEveryTrayCommandTheMainMenuLacks)
{
    SDesk desk;
    CServerInfo& server = desk.data.m_server;
    server.m_mainMenuFile = {"lock", "messengerend"};
    server.m_mainMenuActions = {"groupware"};
    server.m_mainMenuTool.clear();
    server.m_trayMenu = {"postit", "lock", "sp", "option", "statusmode", "logoff", "messengerend"};
    // The main menu groups come first, then a separator, then the tray entries. Tray entries
    // already shown in the groups are left out, which is why 32845 and 32846 appear only inside
    // File.
    EXPECT_EQ(Layout(desk.menus.PaneMenu(true)),
              "File[32845 32846] Go[32848] Help[32893 32894] - 32850 32856 "
              "Change status[32880 32881 32882 32883 32884 32885] 32840");
    // The default tray menu: lock, settings, logout and exit are always there.
    server.m_trayMenu.clear();
    server.m_nWebDisk = 0;
    server.m_nPostit = 0;
    server.m_mainMenuFile.clear();
    // File is gone, so the default tray entries follow in full, greyed where signed out, and 32846
    // now shows at the end. Go stays because the actions list still holds one name.
    EXPECT_EQ(Layout(desk.menus.PaneMenu(false)), "Go[32848] Help[32893 32894] - 32845~ 32856 32840~ 32846");
}

} // namespace
