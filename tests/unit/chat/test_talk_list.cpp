// The talk list: ordering, rebuild, filter, notifications, members, and the registry
// of open room windows.
#include "FakeRoomWindow.h"
#include "chat/CListTalkBox.h"
#include "directory/CDirectory.h"

#include "support/TalkListRows.h"
#include <QDateTime>
#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

using ITEM = CListTalkBox::ITEM;

QString Order(const CListTalkBox& list)
{
    QStringList keys;
    for (int i = 0; i < list.Count(); ++i)
        keys << list.At(i)->ROOMKEY;
    return keys.join(u' ');
}

struct Recorder : CListTalkBox::IObserver
{
    void RowInserted(int row) override { events << QStringLiteral("+%1").arg(row); }
    void RowRemoved(int row) override { events << QStringLiteral("-%1").arg(row); }
    void RowChanged(int row) override { events << QStringLiteral("~%1").arg(row); }
    void Reset() override { events << QStringLiteral("reset"); }
    QStringList events;
};

const QStringList kMixed = {"A:50:u", "B:30:u", "C:60:r", "D:40:r", "E:20:r"};

TEST(TalkListOrder, SetReadPlacesTheEntryInItsGroup)
{
    struct Case
    {
        const char* name;
        bool pureTime;
        QStringList start;
        const char* room;
        int read;
        const char* order;
    };
    const Case cases[] = {
        {"unread goes below newer unread rows", false, kMixed, "E", 0, "A B E C D"},
        {"unread goes above older unread rows", false, kMixed, "D", 0, "A D B C E"},
        {"newest unread goes first", false, kMixed, "C", 0, "C A B D E"},
        {"read goes among read rows by time", false, kMixed, "A", 1, "B C A D E"},
        {"oldest read goes last", false, {"A:50:u", "C:60:r", "D:40:r"}, "A", 1, "C A D"},
        {"equal time: after the rows of that time", false, {"A:50:u", "B:30:u", "X:30:r"}, "X", 0, "A B X"},
        {"all unread: read entry appended", false, {"A:50:u", "B:30:u"}, "A", 1, "B A"},
        {"pure time: unread does not move", true, kMixed, "E", 0, "A B C D E"},
        {"pure time: read does not move", true, kMixed, "A", 1, "A B C D E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CListTalkBox list;
        list.SetPureTimeOrder(c.pureTime);
        Fill(list, c.start);
        ITEM* item = list.Find(QString::fromLatin1(c.room));
        ASSERT_NE(item, nullptr);
        list.SetRead(item, c.read);
        EXPECT_EQ(Order(list), QString::fromLatin1(c.order));
        EXPECT_EQ(Rows(list), QString::fromLatin1(c.order));
        EXPECT_EQ(item->read, c.read);
    }
}

TEST(TalkListOrder, RebuildSortsNewestFirstAndKeepsEqualTimesInOrder)
{
    struct Case
    {
        const char* name;
        bool pureTime;
        QStringList start;
        const char* order;
    };
    const Case cases[] = {
        {"unread first", false, {"A:10:r", "B:30:u", "C:20:r", "D:5:u", "E:40:r"}, "B D E C A"},
        {"pure time", true, {"A:10:r", "B:30:u", "C:20:r", "D:5:u", "E:40:r"}, "E B C A D"},
        {"equal times keep their order", true, {"A:10:r", "B:10:r", "C:20:r", "D:10:r"}, "C A B D"},
        {"equal unread times keep their order", false, {"A:10:u", "B:10:r", "C:10:u", "D:10:r"}, "A C B D"},
        {"already sorted stays", false, {"A:9:u", "B:8:u", "C:7:r"}, "A B C"},
        {"huge times compare as 64-bit", true, {"A:1700000000000:r", "B:9000000000000:r", "C:2:r"}, "B A C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CListTalkBox list;
        Fill(list, c.start);
        Recorder recorder;
        list.AddObserver(&recorder);
        list.Rebuild(c.pureTime);
        EXPECT_EQ(Order(list), QString::fromLatin1(c.order));
        EXPECT_EQ(Rows(list), QString::fromLatin1(c.order));
        EXPECT_EQ(recorder.events, QStringList{"reset"});
    }
}

TEST(TalkListOrder, BringToFront)
{
    CListTalkBox list;
    Fill(list, kMixed);
    list.BringToFront(list.Find("E")); // read: first read place
    EXPECT_EQ(Order(list), "A B E C D");
    list.BringToFront(list.Find("B")); // unread: the top
    EXPECT_EQ(Order(list), "B A E C D");
    list.SetPureTimeOrder(true);
    list.BringToFront(list.Find("D"));
    EXPECT_EQ(Order(list), "D B A E C");
}

TEST(TalkListFilter, HidesRowsKeepsEntriesAndRestoresOrder)
{
    CListTalkBox list;
    Fill(list, {"A:50:u:Anna,Bo", "B:40:r:Carl", "C:30:r:Bob,Anna", "D:20:r:anna"});
    list.SetFilter("Anna");
    EXPECT_EQ(Rows(list), "A C"); // case-sensitive: "anna" is not shown
    list.SetFilter("nobody");
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_EQ(list.Count(), 4);
    // A room added while filtered appears only when it matches.
    list.SetFilter("Bo");
    Recorder recorder;
    list.AddObserver(&recorder);
    list.Add(Entry("E:10:r:Dan"));
    list.Add(Entry("F:5:r:Bo"));
    EXPECT_EQ(recorder.events, QStringList{"+2"});
    EXPECT_EQ(Rows(list), "A C F");
    list.SetFilter(QString());
    EXPECT_EQ(Rows(list), "A B C D E F");
}

TEST(TalkListFilter, InsertedEntryLandsAtTheRightRowUnderAFilter)
{
    CListTalkBox list;
    Fill(list, {"A:50:u:x", "B:40:r:hidden", "C:30:r:x", "D:20:r:x"});
    list.SetFilter("x");
    Recorder recorder;
    list.AddObserver(&recorder);
    list.SetRead(list.Find("D"), 0); // to index 1, past the hidden B: row 1
    EXPECT_EQ(Order(list), "A D B C");
    EXPECT_EQ(Rows(list), "A D C");
    EXPECT_EQ(recorder.events, (QStringList{"-2", "+1"}));
}

// Views keep their hold on an entry that moves: one move call, not a removal and an insertion.
TEST(TalkListFilter, MovesAreToldAsMoves)
{
    struct MoveRecorder : Recorder
    {
        void RowMoved(int from, int to) override { events << QStringLiteral("%1>%2").arg(from).arg(to); }
    };
    const struct
    {
        const char* name;
        void (*change)(CListTalkBox&);
        const char* events;
    } cases[] = {
        {"unread to its place, past the hidden B", [](CListTalkBox& l) { l.SetRead(l.Find("D"), 0); }, "2>1"},
        {"read where it is", [](CListTalkBox& l) { l.SetRead(l.Find("C"), 1); }, "1>1"},
        {"read: to the first read place", [](CListTalkBox& l) { l.BringToFront(l.Find("D")); }, "2>1"},
        {"a hidden entry moves unseen", [](CListTalkBox& l) { l.BringToFront(l.Find("B")); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CListTalkBox list;
        Fill(list, {"A:50:u:x", "B:40:r:hidden", "C:30:r:x", "D:20:r:x"});
        list.SetFilter("x");
        MoveRecorder recorder;
        list.AddObserver(&recorder);
        c.change(list);
        EXPECT_EQ(recorder.events.join(u' '), c.events);
    }
}

TEST(TalkList, AddRemoveFindAndUnread)
{
    CListTalkBox list;
    Recorder recorder;
    list.AddObserver(&recorder);
    EXPECT_NE(list.Add(Entry("A:1:r")), nullptr);
    EXPECT_EQ(list.Add(Entry("A:9:u")), nullptr); // same key: not added twice
    list.Add(Entry("B:2:r"));
    EXPECT_FALSE(list.AnyUnread());
    list.SetRead(list.Find("A"), 0);
    EXPECT_TRUE(list.AnyUnread());
    EXPECT_EQ(list.Find(QString()), nullptr);
    EXPECT_FALSE(list.Remove("missing"));
    EXPECT_TRUE(list.Remove("A"));
    EXPECT_EQ(list.Find("A"), nullptr);
    EXPECT_FALSE(list.AnyUnread());
    EXPECT_EQ(recorder.events, (QStringList{"+0", "+1", "-0", "+0", "-0"}));
}

// Each message that comes while the room is not in view counts; reading the room clears
// the count; the total covers rooms the filter hides.
TEST(TalkList, UnreadMessagesAreCountedPerRoomAndInAll)
{
    CListTalkBox list;
    Fill(list, {"A:50:r:Ann", "B:40:r:Bo", "C:30:u:Cy"});
    list.Rebuild(false);
    ASSERT_EQ(Order(list), "C A B");
    ITEM* a = list.Find("A");
    ITEM* b = list.Find("B");
    ITEM* c = list.Find("C");
    // A room marked unread without a count (a room list's IREAD alone) still counts one.
    EXPECT_EQ(CListTalkBox::UnreadMessages(*c), 1);
    EXPECT_EQ(list.UnreadTotal(), 1);

    for (int i = 0; i < 300; ++i)
        list.AddUnread(a);
    EXPECT_EQ(a->read, 0);
    EXPECT_EQ(CListTalkBox::UnreadMessages(*a), 300);
    EXPECT_EQ(Order(list), "A C B"); // moved among the unread as one unread message does
    list.AddUnread(b);
    EXPECT_EQ(CListTalkBox::UnreadMessages(*b), 1);
    EXPECT_EQ(list.UnreadTotal(), 302);

    // Hidden by the filter, still waiting.
    list.SetFilter(QStringLiteral("Bo"));
    EXPECT_EQ(list.RowCount(), 1);
    EXPECT_EQ(list.UnreadTotal(), 302);
    list.SetFilter(QString());

    // Read: nothing left; a later message counts from one again, not from 301.
    list.SetRead(a, 1);
    EXPECT_EQ(CListTalkBox::UnreadMessages(*a), 0);
    EXPECT_EQ(list.UnreadTotal(), 2);
    list.AddUnread(a);
    EXPECT_EQ(CListTalkBox::UnreadMessages(*a), 1);
    // A read room whose stale count says otherwise shows nothing.
    b->unreadCount = 7;
    list.SetRead(b, 1);
    b->unreadCount = 7;
    EXPECT_EQ(CListTalkBox::UnreadMessages(*b), 0);
    EXPECT_EQ(list.UnreadTotal(), 2);

    // A count at the top of its range stays there instead of wrapping.
    c->unreadCount = std::numeric_limits<int>::max();
    list.AddUnread(c);
    EXPECT_EQ(c->unreadCount, std::numeric_limits<int>::max());
    EXPECT_EQ(list.UnreadTotal(), std::numeric_limits<int>::max());
}

// What the saved file holds changes with entries the filter hides, too: each such change
// is told, so that the file is written soon after.
TEST(TalkList, EveryChangeOfWhatIsSavedIsToldHiddenOrNot)
{
    CListTalkBox list;
    Fill(list, {"A:50:r:Anna", "B:40:r:Carl"});
    list.SetFilter("Anna"); // B is hidden
    int told = 0;
    const int owner = 0;
    list.SetOnModified(&owner, [&told] { ++told; });
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"hidden entry changed", [&] { list.Changed(list.Find("B")); }},
        {"hidden entry read", [&] { list.SetRead(list.Find("B"), 0); }},
        {"hidden entry to the front", [&] { list.BringToFront(list.Find("B")); }},
        {"hidden entry added", [&] { list.Add(Entry("C:10:r:Dan")); }},
        {"hidden entry removed", [&] { list.Remove("C"); }},
        {"newer status time", [&] { list.NoteStatusTime("99"); }},
        {"status time set", [&] { list.SetStatusTime(QString()); }},
        {"shown entry changed", [&] { list.Changed(list.Find("A")); }},
        {"everything cleared", [&] { list.Clear(); }},
    };
    for (const auto& [name, change] : changes) {
        const int before = told;
        change();
        EXPECT_GT(told, before) << name;
    }
    // An older status time changes nothing.
    list.NoteStatusTime("99");
    const int before = told;
    list.NoteStatusTime("5");
    EXPECT_EQ(told, before);

    // Only who set the call can take it away.
    const int other = 0;
    list.ClearOnModified(&other);
    list.Add(Entry("D:1:r"));
    EXPECT_EQ(told, before + 1);
    list.ClearOnModified(&owner);
    list.Add(Entry("E:1:r"));
    EXPECT_EQ(told, before + 1);
}

// "%m-%d %H:%M" of the last time in local time: two-digit month, day, hour and minute,
// a 24-hour clock, no year, no seconds.
TEST(TalkList, TimeTextOfTheLastTime)
{
    struct TimeRow
    {
        QDateTime local;
        const char* text;
    };
    const TimeRow rows[] = {
        {QDateTime(QDate(2024, 3, 7), QTime(9, 5)), "03-07 09:05"},
        {QDateTime(QDate(2024, 1, 1), QTime(0, 0)), "01-01 00:00"},
        {QDateTime(QDate(2024, 11, 14), QTime(13, 7)), "11-14 13:07"},
        {QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 999)), "12-31 23:59"},
        {QDateTime(QDate(2023, 10, 20), QTime(12, 30, 1)), "10-20 12:30"},
    };
    for (const TimeRow& row : rows)
        EXPECT_EQ(CListTalkBox::TimeText(row.local.toMSecsSinceEpoch()), QString::fromLatin1(row.text))
            << row.text;
}

TEST(TalkList, RemovingAnEntryOrClosingAWindowClearsBothLinks)
{
    CListTalkBox list;
    CRoomWindowRegistry registry(list);
    FakeWindowFactory windows(registry);
    ITEM* entry = list.Add(Entry("A:1:r"));
    ASSERT_NE(entry, nullptr);
    FakeRoomWindow* window = windows.Open("A");
    IRoomWindow::Link(*entry, *window);
    EXPECT_EQ(list.Find("A"), entry);
    EXPECT_EQ(entry->pWindow, window);
    list.Remove("A");
    EXPECT_EQ(window->Entry(), nullptr);
    EXPECT_FALSE(window->closed); // the window stays open

    entry = list.Add(Entry("A:1:r"));
    ASSERT_NE(entry, nullptr);
    IRoomWindow::Link(*entry, *window);
    window->CloseRoom();
    EXPECT_EQ(list.Find("A"), entry);
    EXPECT_EQ(entry->pWindow, nullptr);
    EXPECT_EQ(registry.Find("A"), nullptr);
}

// Member keys, names and photos from a member list.
TEST(TalkListMembers, KnownColleaguesGuestsAndTheOwnKey)
{
    CDirectory directory;
    for (const char* key : {"U1", "U2", "U3", "U4", "U5", "U6"}) {
        auto node = std::make_unique<TreeCtrlItem>(QStringLiteral("N") + QString::fromLatin1(key));
        node->KEY = QString::fromLatin1(key);
        node->PHOTOTIME = QStringLiteral("7");
        directory.AddUser(std::move(node));
    }
    struct Case
    {
        const char* name;
        QStringList keys;
        QString names;
        QStringList memberKeys;
        int photos;
    };
    const Case cases[] = {
        {"own key and five others",
         {"ME", "U1", "U2", "U3", "U4", "U5"},
         "NU1,NU2,NU3,NU4,NU5",
         {"U1", "U2", "U3", "U4", "U5"},
         4},
        {"one other", {"U6", "ME"}, "NU6", {"U6"}, 1},
        {"unknown colleague left out", {"U1", "X9"}, "NU1", {"U1"}, 1},
        {"guest visitor stands for the room's visitor", {"U1", "G77"}, "NU1,Visitor", {"U1", "VK"}, 1},
        {"live visitor key skipped", {"GL5", "U2"}, "NU2", {"U2"}, 1},
        {"a key twice is one member", {"U1", "U1"}, "NU1,NU1", {"U1"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CListTalkBox list(&directory);
        list.SetOwnKey("ME");
        list.SetPhotoPath([](const TreeCtrlItem& u) { return u.KEY + "@" + u.PHOTOTIME; });
        ITEM item;
        item.GUESTCHAT = "1";
        item.NAME = "Visitor";
        item.USERKEY = "VK";
        list.FillMembers(item, c.keys);
        EXPECT_EQ(item.strMemberNames, c.names);
        EXPECT_EQ(item.memberKeys, c.memberKeys);
        EXPECT_EQ(item.photos.size(), c.photos);
        EXPECT_EQ(item.photos.value(0), c.memberKeys.value(0) == "VK" ? QString() : c.memberKeys[0] + "@7");
        EXPECT_EQ(item.liveGuest, 1);
        EXPECT_EQ(list.Guests().value("VK").type, "GUEST");
        // Filled again (a member list, then a message): the same photos, not twice.
        list.FillMembers(item, c.keys);
        EXPECT_EQ(item.photos.size(), c.photos);
    }
}

TEST(RoomWindowRegistry, FindOrCreateShowsBindsAndStartsAtTheNewestTwenty)
{
    struct Case
    {
        const char* name;
        QString entry; // an existing entry "key:time:read" and its last number, or none
        QString lastNumber;
        int show;
        bool showIncoming;
        bool locked;
        IRoomWindow::EShow expected;
        qint64 firstNumber;
    };
    using S = IRoomWindow::EShow;
    const Case cases[] = {
        {"to the front", "R:5:r", "20", 1, false, false, S::Foreground, 0},
        {"21 messages: from 2", "R:5:r", "21", 1, false, false, S::Foreground, 2},
        {"incoming, option on", "R:5:r", "500", 0, true, false, S::Normal, 481},
        {"incoming, option off", "", "", 0, false, false, S::Minimized, 0},
        {"hidden", "R:5:r", "3", 2, true, false, S::Hidden, 0},
        {"locked hides whatever the mode", "R:5:r", "3", 1, true, true, S::Hidden, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CListTalkBox list;
        CRoomWindowRegistry registry(list);
        FakeWindowFactory windows(registry);
        registry.SetShowIncomingSource([&c] { return c.showIncoming; });
        registry.SetLockedSource([&c] { return c.locked; });
        if (!c.entry.isEmpty()) {
            list.Add(Entry(c.entry))->LAST_MESSAGE_NUMBER = c.lastNumber;
        }
        EXPECT_EQ(registry.FindOrCreate("R", c.show, false), nullptr);
        IRoomWindow* window = registry.FindOrCreate("R", c.show, true, 1, true);
        ASSERT_NE(window, nullptr);
        auto* fake = static_cast<FakeRoomWindow*>(window);
        EXPECT_EQ(fake->shows, std::vector<S>{c.expected});
        EXPECT_EQ(fake->firstNumber, c.firstNumber);
        ASSERT_NE(list.Find("R"), nullptr); // a bare entry when there was none
        EXPECT_EQ(list.Find("R")->pWindow, window);
        EXPECT_EQ(window->Entry(), list.Find("R"));
        EXPECT_EQ(windows.requests.front().liveGuest, 1);
        EXPECT_TRUE(windows.requests.front().fromList);
        // Found the second time: brought forward only for show mode 1.
        EXPECT_EQ(registry.FindOrCreate("R", 1, true), window);
        EXPECT_EQ(registry.FindOrCreate("R", 0, true), window);
        EXPECT_EQ(fake->shows.size(), c.locked ? 1u : 2u); // nothing comes forward while locked
        EXPECT_EQ(windows.windows.size(), 1u);
    }
}

TEST(RoomWindowRegistry, WhatWasAskedWhileLockedShowsAfterTheUnlock)
{
    using S = IRoomWindow::EShow;
    CListTalkBox list;
    CRoomWindowRegistry registry(list);
    FakeWindowFactory windows(registry);
    bool locked = true;
    registry.SetLockedSource([&] { return locked; });
    registry.SetShowIncomingSource([] { return false; });
    auto* first = static_cast<FakeRoomWindow*>(registry.FindOrCreate("R1", 0, true));
    auto* second = static_cast<FakeRoomWindow*>(registry.FindOrCreate("R2", 1, true));
    auto* gone = static_cast<FakeRoomWindow*>(registry.FindOrCreate("R3", 1, true));
    registry.FindOrCreate("R1", 1, true);
    EXPECT_EQ(first->shows, std::vector<S>{S::Hidden});
    EXPECT_EQ(second->shows, std::vector<S>{S::Hidden});
    registry.Unregister(gone);
    locked = false;
    registry.ReleaseQueued();
    EXPECT_EQ(first->shows, (std::vector<S>{S::Hidden, S::Minimized, S::Foreground}));
    EXPECT_EQ(second->shows, (std::vector<S>{S::Hidden, S::Foreground}));
    EXPECT_EQ(gone->shows, std::vector<S>{S::Hidden});
    registry.ReleaseQueued(); // once only
    EXPECT_EQ(second->shows.size(), 2u);
}

TEST(RoomWindowRegistry, FindsRoomsByMembers)
{
    CListTalkBox list;
    CRoomWindowRegistry registry(list);
    const auto add = [&list](const char* key, QStringList members) {
        list.Add(Entry(QString::fromLatin1(key) + ":1:r"))->memberKeys = members;
    };
    add("G1", {"U1", "U2"});
    add("P1", {"U2"});
    add("P2", {"U1"});
    add("G2", {"U3", "U1", "U2"});
    const ITEM* oneToOne = registry.FindOneToOne("U1");
    ASSERT_NE(oneToOne, nullptr);
    EXPECT_EQ(oneToOne->ROOMKEY, "P2");
    EXPECT_EQ(registry.FindOneToOne("U3"), nullptr);
    EXPECT_EQ(registry.FindOneToOne(QString()), nullptr);
    EXPECT_EQ(registry.FindRoomOf({"U2", "U1"}), "G1");
    EXPECT_EQ(registry.FindRoomOf({"U1", "U2", "U3"}), "G2");
    EXPECT_EQ(registry.FindRoomOf({"U1", "U4"}), QString());
}

} // namespace
