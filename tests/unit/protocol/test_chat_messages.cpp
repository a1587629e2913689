// Incoming CHAT messages: job codes, records, and what they do to the talk
// list and the open room windows.
#include "../chat/FakeRoomWindow.h"
#include "app/CMainData.h"
#include "chat/CChatRoom.h"
#include "protocol/CXmlWork.h"

#include "support/CReceiver.h"
#include "support/LogCapture.h"
#include "support/RecordFields.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <functional>

using COM_TXT::CXmlWork;

namespace {

// Chat wraps a fragment in the full envelope with its VER element and the CHAT category, so each
// case writes only the operation element.
QString Chat(const QString& inner)
{
    return QStringLiteral("<XML><VER>20150915</VER><CHAT>%1</CHAT></XML>").arg(inner);
}

// A signed-in user "ME" with colleagues U1..U6 (named "Name U1"...) and English texts.
struct ChatFixture
{
    // The initializer list binds windows to data.m_roomWindows. This works only because data is
    // declared before windows and receiver, so it is built first.
    ChatFixture() : windows(data.m_roomWindows)
    {
        data.m_session.myInfo.KEY = QStringLiteral("ME");
        data.m_session.strHost = QStringLiteral("chat.example:8080");
        data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
        // Every key, ME included, gets a directory node named "Name <key>". The expected "Name U1"
        // strings come from here, and keys outside this list, such as X9 or G5, stay unknown to
        // the directory.
        for (const char* key : {"ME", "U1", "U2", "U3", "U4", "U5", "U6"}) {
            auto node = std::make_unique<TreeCtrlItem>(QStringLiteral("Name ") + QString::fromLatin1(key));
            node->KEY = QString::fromLatin1(key);
            data.m_directory.AddUser(std::move(node));
        }
        // Photo paths become "photo/<key>", so the photos list of an entry can be compared as
        // plain strings.
        data.m_talkList.SetPhotoPath([](const TreeCtrlItem& u) { return QStringLiteral("photo/") + u.KEY; });
    }
    // Parse keeps only the job code from receiver.Job; cases that inspect the record call
    // receiver.Receive instead.
    int Parse(const QString& inner) { return receiver.Job(Chat(inner)); }

    CMainData data;
    FakeWindowFactory windows;
    CReceiver receiver{data};
};

// Each room has USERS "ME,U1", LAST_MESSAGE_NUMBER 5, STATUSTIME 100 and MSG "m<key>". read goes
// into IREAD, where "0" lists the room as unread, and extra is pasted in raw as more attributes,
// e.g. UNREAD="4".
QString Room(const char* key, const char* lastTime, const char* read = "1", const char* extra = "")
{
    return QStringLiteral("<ROOM ROOMKEY=\"%1\" USERS=\"ME,U1\" LAST_MESSAGE_NUMBER=\"5\" LASTTIME=\"%2\" "
                          "MSG=\"m%1\" IREAD=\"%3\" STATUSTIME=\"100\" %4/>")
        .arg(QString::fromLatin1(key), QString::fromLatin1(lastTime), QString::fromLatin1(read),
             QString::fromLatin1(extra));
}

// Order gives the room keys in list position, joined by spaces, e.g. "A B C".
QString Order(const CListTalkBox& list)
{
    QStringList keys;
    for (int i = 0; i < list.Count(); ++i)
        keys << list.At(i)->ROOMKEY;
    return keys.join(u' ');
}

// Row describes one table case. setup runs on a fresh fixture before the message, and a null check
// skips the follow-up expectations.
struct Row
{
    const char* name;
    std::function<void(ChatFixture&)> setup;
    QString message; // inside CHAT
    int code;
    // The field strings are those RecordFields prints for the parsed record; an empty list means
    // no record.
    QStringList fields; // the record, as the application completed it
    std::function<void(ChatFixture&)> check;
};

TEST(ChatMessages, CodesRecordsAndEffects)
{
    const auto none = [](ChatFixture&) {};
    // threeRooms lists A, B and C as read with LASTTIME 3000, 2000 and 1000, so the list starts as
    // "A B C".
    const auto threeRooms = [](ChatFixture& f) {
        f.Parse("<ROOMLIST>" + Room("A", "3000") + Room("B", "2000") + Room("C", "1000") + "</ROOMLIST>");
    };
    const Row rows[] = {
        {"room created",
         none,
         R"(<ROOMCREATE RESULT="1" ROOMKEY="R1" TYPE="N"/>)",
         201,
         {"ROOMKEY=R1", "TYPE=N", "RESULT=1"},
         nullptr},
        {"room refused", none, R"(<ROOMCREATE RESULT="0" TAG=""/>)", 201, {"RESULT=0"}, nullptr},
        {"invited",
         none,
         R"(<ROOMINVITE ROOMKEY="R1" WHOS="U1|U2"/>)",
         202,
         {"ROOMKEY=R1", "WHOS=U1|U2"},
         nullptr},
        {"room members: unknown colleague dropped, guest kept, empty name from the directory",
         none,
         R"(<ROOMONE ROOMKEY="R1" TYPE="N"><ITEM WHO="U1" NAME="" USERTYPE="USER"/>)"
         R"(<ITEM WHO="X9" NAME="Gone" USERTYPE="USER"/><ITEM WHO="G5" NAME="Visitor" USERTYPE="GUEST"/>)"
         R"(<ITEM WHO="L5" NAME="" USERTYPE="LIVE"/><ITEM WHO="U2" NAME="Bo" USERTYPE=""/></ROOMONE>)",
         203,
         {"ROOMKEY=R1", "TYPE=N", "member U1/Name U1/USER", "member G5/Visitor/GUEST", "member L5//LIVE",
          "member U2/Bo/"},
         nullptr},
        {"guest room members",
         none,
         R"(<ROOMONE ROOMKEY="R1" GUESTCHAT="1" TYPE="G"/>)",
         203,
         {"ROOMKEY=R1", "TYPE=G", "liveGuest=1"},
         nullptr},
        {"live room members",
         none,
         R"(<ROOMONE ROOMKEY="R1" LIVECHAT="1"/>)",
         203,
         {"ROOMKEY=R1", "liveGuest=1"},
         nullptr},
        {"message: number kept as sent",
         none,
         R"x(<MSG ROOMKEY="R1" USERKEY="U1" READ="2" NUMBER="0042" TIME="1700000000000" )x"
         R"x(FONT="Sans|9|RGB(1,2,3)" FORMAT="0" FONTSIZE="9">hi &amp; bye</MSG>)x",
         204,
         {"ROOMKEY=R1", "USERKEY=U1", "READ=2", "text=hi & bye", "NUMBER=0042", "TIME=1700000000000",
          "FONT=Sans|9|RGB(1,2,3)", "FORMAT=0", "FONTSIZE=9"},
         nullptr},
        {"typing reaches the open window",
         [](ChatFixture& f) { f.windows.Open("R1"); },
         R"(<TYPING ROOMKEY="R1" USERKEY="U1" STATUS="1" USERNAME="Name U1"/>)",
         205,
         {"ROOMKEY=R1", "USERKEY=U1", "STATUS=1", "USERNAME=Name U1"},
         [](ChatFixture& f) { EXPECT_EQ(f.windows.windows[0]->calls, QStringList{"typing U1 1 Name U1"}); }},
        {"typing without a window",
         none,
         R"(<TYPING ROOMKEY="R1" USERKEY="U1" STATUS="1"/>)",
         205,
         {"ROOMKEY=R1", "USERKEY=U1", "STATUS=1"},
         nullptr},
        {"own ROOMOUT without a window removes the room only",
         threeRooms,
         R"(<ROOMOUT ROOMKEY="B" USERKEY="ME"/>)",
         206,
         {"ROOMKEY=B", "USERKEY=ME"},
         [](ChatFixture& f) {
             // Removing our own room B leaves A and C in their order. With no window open, no
             // window is created either.
             EXPECT_EQ(Order(f.data.m_talkList), "A C");
             EXPECT_TRUE(f.windows.windows.empty());
         }},
        {"own ROOMOUT closes the window",
         [threeRooms](ChatFixture& f) {
             // The window is opened before the list arrives, so the list links entry B to it.
             f.windows.Open("B");
             threeRooms(f);
         },
         R"(<ROOMOUT ROOMKEY="B" USERKEY="ME"/>)",
         206,
         {"ROOMKEY=B", "USERKEY=ME"},
         [](ChatFixture& f) {
             // The room leaves both the talk list and the window registry, and the window is told
             // to close.
             EXPECT_EQ(Order(f.data.m_talkList), "A C");
             EXPECT_TRUE(f.windows.windows[0]->closed);
             EXPECT_EQ(f.data.m_roomWindows.Find("B"), nullptr);
         }},
        {"another member leaves: notice in the window, the room stays",
         [threeRooms](ChatFixture& f) {
             f.windows.Open("B");
             threeRooms(f);
         },
         R"(<ROOMOUT ROOMKEY="B" USERKEY="U1" TIME="5"/>)",
         206,
         {"ROOMKEY=B", "USERKEY=U1", "TIME=5"},
         [](ChatFixture& f) {
             // A ROOMOUT for another member leaves the talk list unchanged and only posts a
             // notice, built from the directory name, to the window.
             EXPECT_EQ(Order(f.data.m_talkList), "A B C");
             EXPECT_EQ(f.windows.windows[0]->calls, QStringList{"left U1 Name U1 left the chat."});
             // The stamp is compared with a lower bound because it comes from the local clock; the
             // TIME="5" in the message is not used.
             EXPECT_GT(f.windows.windows[0]->leftStamp, 1600000000000); // our clock, not TIME
         }},
        {"message read",
         [](ChatFixture& f) { f.windows.Open("R1"); },
         R"(<MSGREAD ROOMKEY="R1" USERKEY="U1" MESSAGE_NUMBER="77"/>)",
         209,
         {"ROOMKEY=R1", "USERKEY=U1", "MESSAGE_NUMBER=77"},
         [](ChatFixture& f) { EXPECT_EQ(f.windows.windows[0]->calls, QStringList{"read U1 77"}); }},
        {"all read by me elsewhere marks the room read",
         [](ChatFixture& f) {
             // B is listed with IREAD "0", so the list has one unread room before ALLREAD arrives.
             f.Parse("<ROOMLIST>" + Room("A", "3000") + Room("B", "2000", "0") + "</ROOMLIST>");
             f.windows.Open("B");
         },
         R"(<ALLREAD ROOMKEY="B" USERKEY="ME" TIMESTAMP="9000000000000"/>)",
         0,
         {"all=1", "ROOMKEY=B", "USERKEY=ME", "TIMESTAMP=9000000000000"},
         [](ChatFixture& f) {
             // ALLREAD has job code 0 yet still reaches the window and clears B's unread state.
             // The order stays "A B" because A is newer anyway.
             EXPECT_EQ(f.windows.windows[0]->calls, QStringList{"allread ME 9000000000000"});
             EXPECT_FALSE(f.data.m_talkList.AnyUnread());
             EXPECT_EQ(Order(f.data.m_talkList), "A B");
         }},
        {"rename accepted",
         threeRooms,
         R"(<ROOMNAME NAME="Team" ROOMKEY="B" RESULT="1"/>)",
         0,
         {"RESULT=1", "ROOMKEY=B", "NAME=Team"},
         [](ChatFixture& f) {
             // A RESULT of "1" stores NAME as the entry's ALIAS.
             const CListTalkBox::ITEM* b = f.data.m_talkList.Find("B");
             ASSERT_NE(b, nullptr);
             EXPECT_EQ(b->ALIAS, "Team");
         }},
        {"rename refused",
         threeRooms,
         R"(<ROOMNAME NAME="Team" ROOMKEY="B" RESULT="0"/>)",
         0,
         {"RESULT=0", "ROOMKEY=B", "NAME=Team"},
         [](ChatFixture& f) {
             // A refused rename leaves the ALIAS empty, as the room list set it.
             const CListTalkBox::ITEM* b = f.data.m_talkList.Find("B");
             ASSERT_NE(b, nullptr);
             EXPECT_EQ(b->ALIAS, "");
         }},
        {"remote request: relay defaults to the server, window opened",
         none,
         R"(<REMOTE MYKEY="ME" OTHERKEY="U1" ROOMKEY="R1" PORT="5500" IP=""/>)",
         501,
         {"myKey=ME", "otherKey=U1", "roomKey=R1", "port=5500", "ip=chat.example"},
         [](ChatFixture& f) {
             // An empty IP falls back to the host part of strHost: "chat.example:8080" gives
             // "chat.example", without the port. The request also opens a window for R1 that did
             // not exist before.
             ASSERT_EQ(f.windows.windows.size(), 1u);
             EXPECT_EQ(f.windows.windows[0]->calls, QStringList{"remote chat.example 5500"});
         }},
        {"remote answer",
         [](ChatFixture& f) { f.windows.Open("R1"); },
         R"(<REMOTERESULT MYKEY="ME" OTHERKEY="U1" ROOMKEY="R1" RESULT="1"/>)",
         502,
         {"myKey=ME", "otherKey=U1", "roomKey=R1", "result=1"},
         [](ChatFixture& f) { EXPECT_EQ(f.windows.windows[0]->calls, QStringList{"remoteresult 1"}); }},
        {"remote start",
         [](ChatFixture& f) { f.windows.Open("R1"); },
         R"(<REMOTESTART MYKEY="ME" OTHERKEY="U1" ROOMKEY="R1"/>)",
         503,
         {"myKey=ME", "otherKey=U1", "roomKey=R1"},
         [](ChatFixture& f) { EXPECT_EQ(f.windows.windows[0]->calls, QStringList{"remotestart U1"}); }},
        {"history for a room without a window",
         none,
         R"(<GETTALK ROOMKEY="R1" SORT="DESC">NO TALK DATA</GETTALK>)",
         208,
         {"ROOMKEY=R1", "noTalkData=1"},
         nullptr},
        {"unknown operation", none, R"(<SOMETHING ROOMKEY="R1"/>)", 0, {}, nullptr},
    }; // namespace
    // Each row builds its own fixture, so rooms and windows from one case never reach the next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChatFixture f;
        row.setup(f);
        // Receive returns the whole parsed message. The job is cast to int because the table holds
        // plain codes, with 0 for operations that have no job code.
        const COM_TXT::SParsedMessage parsed = f.receiver.Receive(Chat(row.message));
        EXPECT_EQ(int(parsed.job), row.code);
        EXPECT_EQ(RecordFields(parsed), row.fields);
        if (row.check)
            row.check(f);
    }
}

// Each visitor is sent with the known user U1 in front of it, so the visitor is always member
// index 1.
TEST(ChatMembers, VisitorNamesReachTheRoomWhole)
{
    // Guest and live-chat visitors name themselves on a web page: whatever the name
    // holds stays the name, and the visitor stays a visitor.
    const struct
    {
        const char* name;
        // This is the raw attribute text, entities included, as it appears inside NAME.
        const char* attribute; // as the server escapes it
        // shown is the name after parsing, which only unescapes the XML entities; bars and markup
        // stay in it.
        const char* shown;
        const char* type;
    } cases[] = {
        {"bar", "Ann|LIVE", "Ann|LIVE", "GUEST"},
        {"bars around", "|U1|USER|", "|U1|USER|", "LIVE"},
        {"markup", "&lt;b&gt;Bo&lt;/b&gt;", "<b>Bo</b>", "GUEST"},
        {"ampersand and bar", "Cy &amp; Co | Ltd", "Cy & Co | Ltd", "LIVE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChatFixture f;
        const COM_TXT::SParsedMessage parsed = f.receiver.Receive(
            Chat(QStringLiteral(R"(<ROOMONE ROOMKEY="R1"><ITEM WHO="U1" NAME="" USERTYPE="USER"/>)"
                                R"(<ITEM WHO="G9" NAME="%1" USERTYPE="%2"/></ROOMONE>)")
                     .arg(QString::fromUtf8(c.attribute), QString::fromLatin1(c.type))));
        const auto* room = parsed.As<COM_TXT::SRoomMembers>();
        ASSERT_NE(room, nullptr);
        ASSERT_EQ(room->members.size(), 2);
        // The type given as USERTYPE survives even when the name itself contains "|LIVE" or
        // "|USER|".
        EXPECT_EQ(room->members[1], (COM_TXT::SRoomMember{"G9", QString::fromUtf8(c.shown), c.type}));

        // The room shares the fixture's data and parser, so SetMembers below writes into the same
        // talk list's guest table.
        CChatRoom chat(f.data.RoomContext(), f.receiver.Work(), nullptr, QStringLiteral("R1"));
        chat.SetMembers(room->members, false);
        // U1 sent an empty NAME, so its name comes from the directory, while G9 keeps exactly what
        // the visitor typed.
        EXPECT_EQ(chat.MemberKeys(), (QStringList{"U1", "G9"}));
        EXPECT_EQ(chat.MemberNames(), (QStringList{"Name U1", QString::fromUtf8(c.shown)}));
        ASSERT_TRUE(f.data.m_talkList.Guests().contains("G9"));
        EXPECT_EQ(f.data.m_talkList.Guests()["G9"].name, QString::fromUtf8(c.shown));
        EXPECT_EQ(f.data.m_talkList.Guests()["G9"].type, QString::fromLatin1(c.type));
        // Only visitors enter the guest table; a directory user such as U1 never does.
        EXPECT_FALSE(f.data.m_talkList.Guests().contains("U1"));
    }
}

TEST(ChatRoomList, FullListBuildsOrderedEntries)
{
    ChatFixture f;
    // LogCapture collects log lines written during the Parse below; the insert count is checked at
    // the end.
    LogCapture log;
    const int code = f.Parse(
        "<ROOMLIST>" + Room("A", "1000") + Room("B", "3000", "0", "UNREAD=\"4\"") +
        R"(<ROOM ROOMKEY="C" USERS="ME,U1,U2,U3,U4,U5" LASTTIME="2000" IREAD="1" STATUSTIME="900" ALIAS="Five"/>)"
        R"(<ROOM ROOMKEY="D" USERS="U1,G7" LASTTIME="500" IREAD="0" GUESTCHAT="1" NAME="Guest Ann" USERKEY="G7" STATUSTIME="50"/>)"
        R"(<OTHER ROOMKEY="X"/></ROOMLIST>)");
    EXPECT_EQ(code, 207);
    const CListTalkBox& list = f.data.m_talkList;
    // Unread rooms come first: B (3000) and then D (500). After them come the read rooms C (2000)
    // and A (1000).
    EXPECT_EQ(Order(list), "B D C A"); // unread first, each group newest first
    // "900" is C's STATUSTIME, the largest of 100, 100, 900 and 50. D's later value of 50 does not
    // replace it.
    EXPECT_EQ(list.StatusTime(), "900");
    const CListTalkBox::ITEM* five = list.Find("C");
    ASSERT_NE(five, nullptr);
    // ME is left out of the names: USERS lists six keys, but only the five colleagues are named.
    EXPECT_EQ(five->strMemberNames, "Name U1,Name U2,Name U3,Name U4,Name U5");
    EXPECT_EQ(five->memberKeys.size(), 5);
    // Of the five members only the first four get a photo.
    EXPECT_EQ(five->photos, (QStringList{"photo/U1", "photo/U2", "photo/U3", "photo/U4"}));
    EXPECT_EQ(five->ALIAS, "Five");
    const CListTalkBox::ITEM* b = list.Find("B");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->unreadCount, 4);
    EXPECT_EQ(b->read, 0);
    // UNREAD="4" sets unreadCount, IREAD="0" sets read to 0, and MSG is kept as the last message.
    EXPECT_EQ(b->MSG, "mB");
    // "%m-%d %H:%M" of LASTTIME in local time.
    EXPECT_EQ(b->strTimeText, QDateTime::fromMSecsSinceEpoch(3000).toString(QStringLiteral("MM-dd HH:mm")));
    // D is a guest room: NAME "Guest Ann" with USERKEY G7 names the visitor, and G7 is recorded in
    // the guest table as GUEST.
    const CListTalkBox::ITEM* guest = list.Find("D");
    ASSERT_NE(guest, nullptr);
    EXPECT_EQ(guest->liveGuest, 1);
    EXPECT_EQ(guest->strMemberNames, "Name U1,Guest Ann");
    EXPECT_EQ(guest->memberKeys, (QStringList{"U1", "G7"}));
    EXPECT_EQ(list.Guests().value("G7").type, "GUEST");
    // One insert is logged per ROOM element (four); the OTHER element adds nothing.
    EXPECT_EQ(log.Matching("insert: ").size(), 4);

    // Pure time order from the setting.
    ChatFixture pure;
    // With this setting unread rooms are no longer grouped first: B at 3000 goes ahead of C and A
    // only because it is newest.
    pure.data.m_setting.m_bFirstTalkListSort = true;
    pure.Parse("<ROOMLIST>" + Room("A", "1000") + Room("B", "3000", "0") + Room("C", "2000") + "</ROOMLIST>");
    EXPECT_EQ(Order(pure.data.m_talkList), "B C A");
}

TEST(ChatRoomList, ListedRoomOlderEqualOrNewer)
{
    struct Case
    {
        const char* name;
        const char* lastTime;
        const char* order;
        bool inserted;
        const char* lastMessage;
    };
    // B holds LASTTIME 2000 before each update, so "1500" is older, "2000" equal and "5000" newer.
    const Case cases[] = {
        {"older keeps entry and position", "1500", "A B C", false, "mB"},
        {"equal updates in place", "2000", "A B C", false, "new"},
        {"newer re-inserts", "5000", "B A C", true, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatFixture f;
        f.Parse("<ROOMLIST>" + Room("A", "3000") + Room("B", "2000") + Room("C", "1000") + "</ROOMLIST>");
        // TYPE comes from a window's answer, never from a room list: it survives only in place.
        CListTalkBox::ITEM* before = f.data.m_talkList.Find("B");
        ASSERT_NE(before, nullptr);
        // The marker in TYPE shows whether the entry object is kept or replaced, since a room list
        // never sets TYPE.
        before->TYPE = "kept";
        LogCapture log;
        f.Parse(
            QStringLiteral(
                R"(<ROOMLIST><ROOM ROOMKEY="B" USERS="U2" LASTTIME="%1" MSG="new" IREAD="1"/></ROOMLIST>)")
                .arg(QString::fromLatin1(c.lastTime)));
        EXPECT_EQ(Order(f.data.m_talkList), QString::fromLatin1(c.order));
        const CListTalkBox::ITEM* after = f.data.m_talkList.Find("B");
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->TYPE, c.inserted ? "" : "kept");
        // Only a newer LASTTIME removes and re-inserts the entry, which logs one insert and moves
        // B to the front. An older time leaves even MSG untouched.
        EXPECT_EQ(log.Matching("insert: ").size(), c.inserted ? 1 : 0);
        EXPECT_EQ(after->MSG, QString::fromLatin1(c.lastMessage));
        // Whatever the time, the member names are rebuilt from the update's USERS.
        EXPECT_EQ(after->strMemberNames, "Name U2"); // members always follow USERS
    }
}

TEST(ChatRoomList, LeavedAndOpenWindows)
{
    ChatFixture f;
    FakeRoomWindow* open = f.windows.Open("B");
    f.Parse("<ROOMLIST>" + Room("A", "3000") + Room("B", "2000") + Room("C", "1000") + "</ROOMLIST>");
    ASSERT_NE(f.data.m_talkList.Find("B"), nullptr);
    // Entry and window point at each other once the list has arrived, even though the window was
    // opened first.
    EXPECT_EQ(open->Entry(), f.data.m_talkList.Find("B")); // linked when the list arrives
    EXPECT_EQ(f.data.m_talkList.Find("B")->pWindow, open);

    // A full list's LEAVED removes the room; its window stays (the window closes on ROOMOUT).
    EXPECT_EQ(f.Parse(R"(<ROOMLIST><LEAVED ROOMKEY="A" STATUSTIME="1"/></ROOMLIST>)"), 207);
    EXPECT_EQ(Order(f.data.m_talkList), "B C");

    // Update mode: only rooms with an open window count.
    FakeRoomWindow* other = f.windows.Open("Z");
    // Update mode returns job 0. Z's window is told to fetch MSGCOUNT 12, and C's ROOM and LEAVED
    // are ignored because C has no window. LEAVED B closes B's window and drops entry B.
    EXPECT_EQ(
        f.Parse(R"(<ROOMLIST MODE="UPDATE"><ROOM ROOMKEY="Z" MSGCOUNT="12"/><ROOM ROOMKEY="C" MSGCOUNT="3"/>)"
                R"(<LEAVED ROOMKEY="C"/><LEAVED ROOMKEY="B"/></ROOMLIST>)"),
        0);
    EXPECT_EQ(other->calls, QStringList{"fetch 12"});
    EXPECT_TRUE(open->closed);
    EXPECT_EQ(Order(f.data.m_talkList), "C"); // C has no window: untouched
}

TEST(ChatHistory, PagesReachTheWindow)
{
    ChatFixture f;
    FakeRoomWindow* window = f.windows.Open("R1");
    // Any FILEREV whose TIME equals the window's reference time, 777 here, is left out of the
    // page.
    window->referenceTime = 777;
    EXPECT_EQ(
        f.Parse(
            R"(<GETTALK ROOMKEY="R1" TALKCOUNT="20" SORT="DESC">)"
            R"(<ROOMIN USERKEY="U1" TIME="10"/>)"
            R"x(<TALK USERKEY="U2" NUMBER="9007199254740993" READED="1" UNREADED="U3|ME|U4" )x"
            R"x(FONT="Serif|11|RGB(255,0,16)" TIME="20">hello</TALK>)x"
            R"(<TALK USERKEY="X9" NUMBER="5" TIME="21">from a stranger</TALK>)"
            R"(<FILEREV FILENAME="a.txt" FILESIZE="3" IP="10.0.0.1" PORT="7000" FILEKEY="F1" SENDUSERKEY="U1" TIME="777" NUMBER="6"/>)"
            R"(<FILEREV FILENAME="b.txt" FILESIZE="4" IP="10.0.0.1" PORT="7000" FILEKEY="F2" SENDUSERKEY="U1" TIME="778" NUMBER="7"><THUMBNAIL>QUJD</THUMBNAIL></FILEREV>)"
            R"(<FILESEND FILENAME="c.txt" SIZE="5" FILEKEY="F3" REVUSERKEY="U2" TIME="30" NUMBER="8"/>)"
            R"(<ROOMOUT USERKEY="U3" TIME="40"/><JUNK/></GETTALK>)"),
        208);
    ASSERT_EQ(window->pages.size(), 1u);
    const SHistoryPage& page = window->pages[0];
    EXPECT_FALSE(page.ascending);
    EXPECT_FALSE(page.noMoreData);
    EXPECT_EQ(page.talkCount, 20);
    // Of the eight children only five become rows: the TALK from the unknown X9, the FILEREV at
    // 777 and the JUNK element are dropped.
    ASSERT_EQ(page.rows.size(), 5);
    using K = SHistoryRow::EKind;
    EXPECT_EQ(page.rows[0].kind, K::RoomIn);
    EXPECT_EQ(page.rows[0].text, "Name U1 joined the chat.");
    const SHistoryRow& talk = page.rows[1];
    EXPECT_EQ(talk.kind, K::Talk);
    // The number is kept both as text and as a 64-bit integer; this value lies above 2^53, so a
    // double could not hold it exactly.
    EXPECT_EQ(talk.number, "9007199254740993");
    EXPECT_EQ(talk.numberValue, 9007199254740993LL);
    // UNREADED is split on "|". ME is taken out of the list and turned into the unreadByMe flag,
    // leaving U3 and U4.
    EXPECT_EQ(talk.unreadBy, (QStringList{"U3", "U4"}));
    EXPECT_TRUE(talk.unreadByMe);
    EXPECT_EQ(talk.fontFace, "Serif");
    EXPECT_EQ(talk.fontSize, 11);
    // RGB(255,0,16) packs red into the high byte: 0xFF, 0x00, 0x10 gives 0xFF0010.
    EXPECT_EQ(talk.fontColour, 0xFF0010u);
    EXPECT_EQ(talk.text, "hello");
    EXPECT_EQ(page.rows[2].kind, K::FileRev); // the one at the reference time is left out
    EXPECT_EQ(page.rows[2].fileKey, "F2");
    EXPECT_EQ(page.rows[2].port, 7000);
    EXPECT_EQ(page.rows[2].thumbnail, "QUJD");
    EXPECT_EQ(page.rows[3].kind, K::FileSend);
    EXPECT_EQ(page.rows[3].userKey, "U2");
    EXPECT_EQ(page.rows[4].kind, K::RoomOut);
    EXPECT_EQ(page.rows[4].text, "Name U3 left the chat.");

    // "NO TALK DATA" as the body gives a page with noMoreData set and no rows.
    EXPECT_EQ(f.Parse(R"(<GETTALK ROOMKEY="R1" SORT="DESC">NO TALK DATA</GETTALK>)"), 208);
    ASSERT_EQ(window->pages.size(), 2u);
    EXPECT_TRUE(window->pages[1].noMoreData);
    EXPECT_TRUE(window->pages[1].rows.isEmpty());
    // SORT="ASC" sets ascending on the page; the empty body adds a third page.
    EXPECT_EQ(f.Parse(R"(<GETTALK ROOMKEY="R1" SORT="ASC"></GETTALK>)"), 208);
    EXPECT_TRUE(window->pages[2].ascending);
}

} // namespace
