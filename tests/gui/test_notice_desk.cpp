// The desk's notices against a signed-in session: quiet while locked or busy, groupware
// items one a tick oldest first with the sound, dropped after sign-out; clicks asked for.
#include "ui/CNoticeDesk.h"

#include "MessengerDesk.h"

#include "support/ScriptedPeer.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using DLG_UI::CNoticeDesk;
using DLG_UI::INoticeDisplay;
using DLG_UI::SNotice;

namespace {

// Keeps every notice handed to it, in order, so a test can check what would have reached the
// screen without opening any window.
struct SShown : INoticeDisplay
{
    QList<SNotice> notices;
    void ShowNotice(const SNotice& notice) override { notices << notice; }
    // Returns the titles in the order the notices were shown, so a comparison of whole lists
    // checks both the count and the order.
    QStringList Titles() const
    {
        QStringList titles;
        for (const SNotice& n : notices)
            titles << n.title;
        return titles;
    }
};

// Pairs a signed-in desk with the recording display and a log of sound paths; notices stays null
// until SignIn succeeds, which is why every test asserts SignIn first.
struct SNoticeRig
{
    Desk desk;
    SShown shown;
    QStringList played;
    std::unique_ptr<CNoticeDesk> notices;
    // Builds nothing and returns false if the desk cannot sign in. Otherwise it turns on document
    // notices and sounds with a known path, creates the notice desk over the live session, sends
    // every notice to the recording display, logs sound paths instead of playing them, and sets a
    // groupware interval of 5.
    bool SignIn()
    {
        if (!desk.SignIn())
            return false;
        desk.rig.data.m_setting.m_bDocAlarm = true;
        desk.rig.data.m_setting.m_bSound = true;
        desk.rig.data.m_setting.m_strAlarmSound1 = QStringLiteral("/sounds/notice.wav");
        notices = std::make_unique<CNoticeDesk>(desk.rig.data, desk.window->Session());
        notices->SetDisplayFor([this](const SNotice&) { return &shown; });
        notices->SetSoundPlayer([this](const QString& path) { played << path; });
        notices->SetGroupwareInterval(5);
        return true;
    }
};

// Trace: kind 6 is shown at once; kind 3 is unknown and dropped; kind 9 is queued; kind 5 yields
// no notice because the circular switch is 0. Once the queue drains, only the board post and the
// calendar reminder have been shown, each with one sound.
TEST(NoticeDesk, GroupwareItemsOneATickOldestFirstWithTheSound)
{
    SNoticeRig r;
    ASSERT_TRUE(r.SignIn());
    // Board, unknown kind (dropped), calendar, circular switched off on the server.
    r.desk.rig.data.m_server.m_nCirular = 0;
    r.notices->Groupware(6, QStringLiteral("Ann"), QStringLiteral("Lunch"), QStringLiteral("B1"));
    EXPECT_EQ(r.shown.Titles(), QStringList{"New board post"}); // the first at once
    r.notices->Groupware(3, QStringLiteral("Ann"), QStringLiteral("?"), QStringLiteral("X"));
    r.notices->Groupware(9, QString(), QStringLiteral("Review"), QStringLiteral("C1"));
    r.notices->Groupware(5, QString(), QStringLiteral("Memo"), QStringLiteral("M1"));
    // Only the board post is out yet; the calendar item waits for a tick.
    EXPECT_EQ(r.shown.notices.size(), 1); // the rest wait for the ticks
    ASSERT_TRUE(WaitUntil([&] { return r.notices->QueuedGroupware() == 0; }));
    EXPECT_EQ(r.shown.Titles(), (QStringList{"New board post", "Calendar reminder"}));
    EXPECT_EQ(r.played, (QStringList{"/sounds/notice.wav", "/sounds/notice.wav"}));
    // Sounds off: shown without.
    r.desk.rig.data.m_setting.m_bSound = false;
    // With sounds off, this item still reaches the display, so the count goes to 3 while the sound
    // log stays at 2.
    r.notices->Groupware(9, QString(), QStringLiteral("Again"), QStringLiteral("C2"));
    ASSERT_TRUE(WaitUntil([&] { return r.shown.notices.size() == 3; }));
    EXPECT_EQ(r.played.size(), 2);
}

// A locked session shows nothing of any kind, and the groupware item stays in the queue (count 1)
// rather than being dropped.
TEST(NoticeDesk, NothingWhileLockedAndQueuedItemsWaitForTheUnlock)
{
    SNoticeRig r;
    ASSERT_TRUE(r.SignIn());
    r.desk.window->Session().Lock();
    ASSERT_TRUE(r.desk.window->Session().IsLocked());
    r.notices->Colleague(QStringLiteral("U2"), true);
    r.notices->Chat(QStringLiteral("R1"), QStringLiteral("U2"), QStringLiteral("hi"));
    r.notices->Groupware(9, QString(), QStringLiteral("Review"), QStringLiteral("C1"));
    // Running the event loop once lets any due tick fire, so an empty display means the notices
    // were held back, not merely not yet due.
    QCoreApplication::processEvents();
    EXPECT_TRUE(r.shown.notices.isEmpty());
    EXPECT_EQ(r.notices->QueuedGroupware(), 1u);
}

// Each round clears the display, and the colleague notice always adds one. The expected totals are
// therefore 1 or 0 for the chat notice, then 2 or 1 after the colleague notice.
TEST(NoticeDesk, ChatNoticesKeepQuietWhenBusyOrTurnedOff)
{
    SNoticeRig r;
    ASSERT_TRUE(r.SignIn());
    struct SCase
    {
        int status;
        bool on;
        bool shown;
    };
    // For example, {3, true, false}: a busy status silences the chat notice (0 shown), and the
    // colleague notice still brings the count to 1. The last case switches chat notices off while
    // the status is ordinary.
    for (const SCase c : {SCase{1, true, true}, SCase{2, true, true}, SCase{3, true, false},
                          SCase{4, true, false}, SCase{7, true, true}, SCase{1, false, false}}) {
        SCOPED_TRACE(testing::Message() << "status " << c.status << " on " << c.on);
        r.shown.notices.clear();
        r.desk.window->Session().ChangeOwnStatus(c.status);
        r.notices->SetChatNotices(c.on);
        r.notices->Chat(QStringLiteral("R1"), QStringLiteral("U2"), QStringLiteral("hi"));
        EXPECT_EQ(r.shown.notices.size(), c.shown ? 1 : 0);
        // Colleague notices are not chat notices: the status does not hold them back.
        r.notices->Colleague(QStringLiteral("U2"), false);
        EXPECT_EQ(r.shown.notices.size(), c.shown ? 2 : 1);
    }
}

// Two items are queued and the first is shown at once; signing out empties the queue without
// showing the second, so exactly one notice ever reaches the display.
TEST(NoticeDesk, SignedOutDropsWhatWaitsAndClicksAskForTheirWindows)
{
    SNoticeRig r;
    ASSERT_TRUE(r.SignIn());
    r.notices->Groupware(9, QString(), QStringLiteral("one"), QStringLiteral("C1"));
    r.notices->Groupware(9, QString(), QStringLiteral("two"), QStringLiteral("C2"));
    r.desk.window->Session().Logout(true);
    ASSERT_TRUE(WaitUntil([&] { return r.notices->QueuedGroupware() == 0; }));
    EXPECT_EQ(r.shown.notices.size(), 1);

    QSignalSpy chat(r.notices.get(), &CNoticeDesk::chatWithRequested);
    QSignalSpy room(r.notices.get(), &CNoticeDesk::roomRequested);
    QSignalSpy groupware(r.notices.get(), &CNoticeDesk::groupwareRequested);
    // Each kind maps to its own signal: 0 with a key asks for a chat with that user, kChat asks
    // for the room, and a groupware kind sends its kind. With an empty key nothing is emitted, so
    // each spy records exactly one call.
    r.notices->Clicked(0, QStringLiteral("U2"));
    r.notices->Clicked(SNotice::kChat, QStringLiteral("R1"));
    r.notices->Clicked(2, QStringLiteral("mail-7"));
    r.notices->Clicked(0, QString()); // nothing to open
    ASSERT_EQ(chat.size(), 1);
    EXPECT_EQ(chat[0][0].toString(), "U2");
    ASSERT_EQ(room.size(), 1);
    EXPECT_EQ(room[0][0].toString(), "R1");
    ASSERT_EQ(groupware.size(), 1);
    EXPECT_EQ(groupware[0][0].toInt(), 2);
}

// From the wire to the display: a groupware notice with a subject and a colleague
// signing in (the sign-in notice turned on) reach the display; one without a subject
// does not.
TEST(NoticeDesk, WhatTheServerSendsReachesTheDisplay)
{
    SNoticeRig r;
    ASSERT_TRUE(r.SignIn());
    r.desk.rig.data.m_setting.m_bLoginOnAlarm = true;
    // Two calendar items arrive; the second has no body and so no subject, and it never reaches
    // the display. The first item's escaped markup arrives decoded as plain text in line2.
    r.desk.rig.peer.Push(
        Msg("ALARM", QStringLiteral("<DOC KIND=\"9\" NEW=\"1\" SENDER=\"Ann\" URL=\"c/1\">"
                                    "Planning &lt;b&gt;day&lt;/b&gt;</DOC>"
                                    "<DOC KIND=\"9\" NEW=\"1\" SENDER=\"Ann\" URL=\"c/2\"/>")));
    ASSERT_TRUE(WaitUntil([&] { return !r.shown.notices.isEmpty(); }));
    EXPECT_EQ(r.shown.notices[0].title, "Calendar reminder");
    EXPECT_EQ(r.shown.notices[0].line2, "Subject : Planning <b>day</b>");
    EXPECT_EQ(r.shown.notices[0].key, "c/1");
    r.desk.rig.peer.Push(
        Msg("USER", QStringLiteral("<LOGONOFF USERKEY=\"U2\" LOGIN=\"1\" LOGINTYPE=\"1\"/>")));
    ASSERT_TRUE(WaitUntil([&] { return r.shown.notices.size() >= 2; }));
    // Running the event loop once more gives any stray extra notice time to arrive, so the exact
    // count of 2 shows the subjectless item really was dropped.
    QCoreApplication::processEvents();
    ASSERT_EQ(r.shown.notices.size(), 2);
    EXPECT_EQ(r.shown.notices[1].kind, 0);
    EXPECT_EQ(r.shown.notices[1].title, "Login");
    EXPECT_EQ(r.shown.notices[1].key, "U2");
}

// The whole program with its own popups: a colleague signing in slides out the
// colleague popup, a click on its text asks the server for the chat; a groupware item
// gets a popup of its own; while locked nothing slides out.
TEST(NoticeDesk, TheProgramsOwnPopupsAnnounceAndOpen)
{
    // The program's own popups replace the recording display here, so the test inspects real popup
    // windows.
    Desk desk;
    desk.window->SetNoticeStyle(ENoticeStyle::Popup);
    ASSERT_TRUE(desk.SignIn());
    desk.rig.data.m_setting.m_bLoginOnAlarm = true;
    desk.rig.data.m_setting.m_bDocAlarm = true;
    QStringList asked;
    desk.rig.peer.On("CHAT/ROOMCREATE", [&](const QString& request) {
        asked << request;
        return QStringList{};
    });
    desk.rig.peer.Push(Msg("USER", QStringLiteral("<LOGONOFF USERKEY=\"U2\" LOGIN=\"1\" LOGINTYPE=\"1\"/>")));
    ASSERT_TRUE(WaitUntil([&] { return desk.window->ColleaguePopup() != nullptr; }));
    DLG_UI::CTaskbarNotifier* popup = desk.window->ColleaguePopup();
    EXPECT_EQ(popup->Title(), "Login");
    EXPECT_EQ(popup->Key(), "U2");
    EXPECT_NE(popup->State(), 0);
    // The click lands on the popup's text; the peer's CHAT/ROOMCREATE handler records the request,
    // and that request must name the colleague U2.
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(120, 60));
    ASSERT_TRUE(WaitUntil([&] { return !asked.isEmpty(); }));
    EXPECT_TRUE(asked[0].contains(QStringLiteral("U2"))) << asked[0].toStdString();

    desk.rig.peer.Push(
        Msg("ALARM", QStringLiteral("<DOC KIND=\"9\" NEW=\"1\" SENDER=\"Ann\" URL=\"c/1\">Review</DOC>")));
    ASSERT_TRUE(WaitUntil([&] { return desk.window->NewestPopup() != nullptr; }));
    EXPECT_NE(desk.window->NewestPopup(), popup);
    EXPECT_EQ(desk.window->NewestPopup()->Title(), "Calendar reminder");

    // Locked: the next sign-in slides nothing out.
    desk.window->Session().Lock();
    // Waiting for jobHandled proves the U3 sign-in was processed, so the unchanged key U2 means
    // the locked session slid nothing out, not that the message had not yet arrived.
    QSignalSpy heard(&desk.window->Session(), &CSessionController::jobHandled);
    desk.rig.peer.Push(Msg("USER", QStringLiteral("<LOGONOFF USERKEY=\"U3\" LOGIN=\"1\" LOGINTYPE=\"1\"/>")));
    ASSERT_TRUE(WaitUntil([&] { return !heard.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(popup->Key(), "U2");
}

} // namespace
