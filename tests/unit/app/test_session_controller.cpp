// The session state machine against a scripted peer on 127.0.0.1: the peer answers
// each request as a test tells it to (or not at all), so every recovery path can be
// reached with timings shrunk to milliseconds.
#include "app/CMainData.h"
#include "app/CSessionController.h"
#include "app/ISessionUi.h"
#include "net/CFrameCodec.h"

#include "../chat/FakeRoomWindow.h"
#include "support/EventWait.h"
#include "support/FastTimings.h"
#include "support/LogCapture.h"
#include "support/PeerRig.h"
#include "support/RecordingUi.h"
#include "support/ScriptedPeer.h"
#include "support/SessionRecorder.h"
#include "support/TestDirs.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace COM_SOCKET;

namespace {

// A session with its data, its fake windows and a peer that answers a normal login.
struct Rig : PeerRig
{
    RecordingUi ui;
    CTrustedCertificates trusted;
    // The session is declared after ui and trusted, so it is built after them and destroyed before
    // them. It keeps references to both, and to the rig's data.
    std::unique_ptr<CSessionController> session;

    // The timings default to FastTimings, which shrink every wait to milliseconds; a test can pass
    // other timings.
    explicit Rig(STimings timings = FastTimings())
    {
        session = std::make_unique<CSessionController>(data, ui, trusted, timings);
        // The rig's fetch callback is the default. Tests that need another server description, or
        // a failed fetch, replace it with SetServerFetch.
        session->SetServerFetch(Fetch());
    }
    // The result is whether the state reached Online within WaitUntil's limit. The password
    // defaults to the one the rig's peer accepts.
    bool LoginOnline(const char* password = "right")
    {
        session->Login(QStringLiteral("dana"), QString::fromLatin1(password), QStringLiteral("127.0.0.1"),
                       false);
        return WaitUntil([this] { return session->State() == CSessionController::EState::Online; });
    }
};

TEST(SessionController, FullLoginLoadsTheDirectoryInPartsAndGoesOnline)
{
    Rig rig;
    LogCapture log;
    ASSERT_TRUE(rig.LoginOnline());
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.Count("CHAT/ROOMLIST") == 1; }));
    // mid(0, 8) returns at most eight entries, and seven are expected. So the check also proves
    // that no eighth request had arrived when the room list came.
    EXPECT_EQ(rig.peer.ops.mid(0, 8),
              (QStringList{"USER/LOGIN", "USER/USERLIST", "USER/USERLIST", "USER/USERLIST", "ALARM/TIMECARD",
                           "ALARM/LIVE", "CHAT/ROOMLIST"}));
    EXPECT_EQ(rig.ui.calls.count("main-pane:first"), 1);
    EXPECT_EQ(rig.session->OwnStatus(), 1);
    // Three users come from the peer's default three-part directory answer.
    EXPECT_EQ(rig.data.m_directory.Users().size(), 3u);
    EXPECT_EQ(rig.data.m_setting.m_strId, "dana");
    EXPECT_EQ(rig.data.m_setting.m_strDomain, "127.0.0.1");
    // The LIVE answer applied its presence list.
    ASSERT_TRUE(WaitUntil([&] {
        const TreeCtrlItem* k0 = rig.data.m_directory.FindUser("K0");
        return k0 && k0->STATUS == 5;
    }));
    // The password never reaches the log.
    for (const QString& line : log.Lines())
        EXPECT_FALSE(line.contains(QStringLiteral("right"))) << line.toStdString();
    EXPECT_TRUE(log.Has(QStringLiteral("[MESS]JOB_USERLIST.. TRUE")));
}

TEST(SessionController, EndlessDirectoryStopsAtItsLimitsAndTheSessionGoesOn)
{
    // Each case scripts a directory answer of rowsPerPart rows per part and gives the requests,
    // users and incomplete-directory message expected afterwards.
    struct SCase
    {
        const char* name;
        SDirectoryLimits limits;
        int rowsPerPart;
        int lastPart; // -1: the server never sends a last part
        int expectedRequests;
        size_t expectedUsers;
        bool told;
    };
    // Parts are numbered from CUR=0, so TOTAL=t means t+1 parts. With a part limit of 40: TOTAL 38
    // gives 39 requests, TOTAL 39 gives exactly 40, and TOTAL 40 would need 41, so the session
    // stops at 40 and shows the message. With ten rows per part and a row limit of 25, the third
    // part brings the count past 25, so only 25 users are kept.
    const SCase cases[] = {
        {"endless, stopped by the part limit", {40, 100000}, 1, -1, 40, 40, true},
        {"endless, stopped by the row limit", {40, 25}, 10, -1, 3, 25, true},
        {"last part one below the part limit", {40, 100000}, 1, 38, 39, 39, false},
        {"last part at the part limit", {40, 100000}, 1, 39, 40, 40, false},
        {"last part one above the part limit", {40, 100000}, 1, 40, 40, 40, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.session->SetDirectoryLimits(c.limits);
        rig.peer.On("USER/USERLIST", [&rig, &c](const QString&) {
            // The part number is the count of USERLIST requests so far minus one, so the first
            // answer is part 0.
            const int part = rig.peer.Count("USER/USERLIST") - 1;
            QString rows;
            for (int i = 0; i < c.rowsPerPart; ++i)
                rows += QStringLiteral("<ITEM NAME=\"P\" KEY=\"K%1-%2\" PKEY=\"D1\"/>").arg(part).arg(i);
            // An endless server is imitated with a TOTAL far above any limit.
            const QString total = c.lastPart < 0 ? QStringLiteral("1000000000") : QString::number(c.lastPart);
            return QStringList{Msg("USER", QStringLiteral("<USERLIST CUR=\"%1\" TOTAL=\"%2\">%3</USERLIST>")
                                               .arg(part)
                                               .arg(total, rows))};
        });
        ASSERT_TRUE(rig.LoginOnline());
        // Still signed in and in touch with the server: the keep-alive goes on, and no
        // further part is asked for.
        ASSERT_TRUE(WaitUntil([&] { return rig.peer.Count("ALARM/LIVE") >= 2; }));
        EXPECT_EQ(rig.peer.Count("USER/USERLIST"), c.expectedRequests);
        EXPECT_EQ(rig.data.m_directory.Users().size(), c.expectedUsers);
        EXPECT_EQ(rig.session->State(), CSessionController::EState::Online);
        EXPECT_EQ(rig.session->OwnStatus(), 1);
        EXPECT_EQ(rig.ui.calls.count("main-pane:first"), 1);
        EXPECT_EQ(rig.peer.Count("CHAT/ROOMLIST"), 1);
        // The incomplete-directory message is expected only when a limit cut the directory short,
        // not when the last part fell within the part limit.
        EXPECT_EQ(rig.ui.calls.contains("message:DIRECTORY_INCOMPLETE/MAIN_TAB_ORI"), c.told);
        // What arrived is linked and usable.
        EXPECT_NE(rig.data.m_directory.FindUser(QStringLiteral("K0-0")), nullptr);
        // A single connection shows that hitting a limit did not drop or reopen the link.
        EXPECT_EQ(rig.peer.Connections(), 1);
    }
}

TEST(SessionController, WrongPasswordShowsTheLoginFailure)
{
    Rig rig;
    // The rig's peer refuses this password. The session must go back to LoggedOut with status 0
    // and never ask for the directory.
    rig.session->Login(QStringLiteral("dana"), QStringLiteral("wrong"), QStringLiteral("127.0.0.1"), false);
    ASSERT_TRUE(WaitUntil([&] { return rig.ui.calls.contains("message:LOGINFAIL/LOGIN"); }));
    EXPECT_EQ(rig.session->State(), CSessionController::EState::LoggedOut);
    EXPECT_EQ(rig.session->OwnStatus(), 0);
    EXPECT_EQ(rig.peer.Count("USER/USERLIST"), 0);
}

TEST(SessionController, UnreachableServerIsRetriedUntilItComes)
{
    Rig rig;
    // The port is kept before closing the peer so the same port can be listened on again later.
    // The fetch callback keeps pointing the session at it.
    const quint16 port = rig.peer.Port();
    rig.peer.Close();
    rig.fetchOk = false; // the description cannot be fetched either: the box, then the login goes on
    rig.session->SetServerFetch([&](const QString&, std::function<void(bool)> done) {
        rig.data.m_server.m_nServerInfoPort = port;
        done(false);
    });
    SessionRecorder seen(*rig.session);
    rig.session->Login(QStringLiteral("dana"), QStringLiteral("right"), QStringLiteral("127.0.0.1"), false);
    // The session must enter WaitingRetry and show the connect fault before the server exists.
    ASSERT_TRUE(seen.WaitEntered(CSessionController::EState::WaitingRetry, 3));
    EXPECT_TRUE(rig.ui.calls.contains("message:IDS_FAULT_DOMAIN/Connect"));
    // Listening again on the remembered port lets the pending retry reach the peer without a new
    // Login call.
    ASSERT_TRUE(rig.peer.Listen(port));
    ASSERT_TRUE(WaitUntil([&] { return rig.session->State() == CSessionController::EState::Online; }));
    // Still a first login: LOGIN, never RELOGIN.
    EXPECT_EQ(rig.peer.ops.first(), "USER/LOGIN");
    EXPECT_EQ(rig.peer.Count("USER/RELOGIN"), 0);
}

// After a relogin the open rooms ask for what they missed, from their newest message;
// with no room open nothing more is asked.
TEST(SessionController, ReloginCatchesUpTheOpenRooms)
{
    for (const bool roomOpen : {false, true}) {
        SCOPED_TRACE(roomOpen);
        Rig rig;
        FakeWindowFactory windows(rig.data.m_roomWindows);
        if (roomOpen)
            windows.Open(QStringLiteral("R1"))->newestTime = 1765432100000;
        ASSERT_TRUE(rig.LoginOnline());
        // Both lists are cleared so the checks below see only the traffic that follows the drop.
        rig.peer.requests.clear();
        rig.peer.ops.clear();
        // DropClient closes the connection from the peer's side, which makes the session relogin.
        rig.peer.DropClient();
        // The relogin, its LIVE, then the room list or the next keep-alive (which may
        // also have come before the drop).
        const auto afterRelogin = [&] { return rig.peer.ops.mid(rig.peer.ops.indexOf("USER/RELOGIN")); };
        ASSERT_TRUE(
            WaitUntil([&] { return rig.peer.ops.contains("USER/RELOGIN") && afterRelogin().size() >= 3; }));
        EXPECT_EQ(afterRelogin().mid(0, 3),
                  QStringList({"USER/RELOGIN", "ALARM/LIVE", roomOpen ? "CHAT/ROOMLIST" : "ALARM/LIVE"}));
        const QStringList asked = rig.peer.requests.filter(QStringLiteral("<ROOMLIST"));
        ASSERT_EQ(asked.size(), roomOpen ? 1 : 0);
        if (roomOpen) {
            EXPECT_TRUE(asked[0].contains(QStringLiteral("MODE=\"UPDATE\""))) << asked[0].toStdString();
            EXPECT_TRUE(asked[0].contains(QStringLiteral("1765432100000"))) << asked[0].toStdString();
        }
    }
}

TEST(SessionController, DropWhileOnlineRelogsAndARefusedReloginFallsBackToASilentLogin)
{
    Rig rig;
    ASSERT_TRUE(rig.LoginOnline());
    // A RESULT of 0 refuses the relogin. The session must then fall back to a login with
    // MODE="SILENT" instead of showing the login pane.
    rig.peer.On("USER/RELOGIN", [](const QString&) {
        return QStringList{Msg("USER", QStringLiteral("<RELOGIN RESULT=\"0\"/>"))};
    });
    // The UI calls are cleared so the login-pane check covers only the recovery after the drop.
    rig.ui.calls.clear();
    rig.peer.DropClient();
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.Count("USER/RELOGIN") == 1; }));
    ASSERT_TRUE(WaitUntil([&] {
        return !rig.peer.requests.filter(QStringLiteral("MODE=\"SILENT\"")).isEmpty() &&
               rig.session->State() == CSessionController::EState::Online;
    }));
    // Two connections means the refused relogin and the silent login used the same reconnection.
    EXPECT_EQ(rig.peer.Connections(), 2);
    EXPECT_FALSE(rig.ui.calls.contains("login-pane"));
    EXPECT_EQ(rig.session->OwnStatus(), 1);
    // Everybody was marked offline; the presence answer brings the states back.
    ASSERT_TRUE(WaitUntil([&] {
        const TreeCtrlItem* k0 = rig.data.m_directory.FindUser("K0");
        return k0 && k0->STATUS == 5;
    }));
    // K1 still reads 0, the offline state set at the drop.
    const TreeCtrlItem* k1 = rig.data.m_directory.FindUser("K1");
    ASSERT_NE(k1, nullptr);
    EXPECT_EQ(k1->STATUS, 0);
}

TEST(SessionController, SilentLoginWithoutAnAnswerLogsOut)
{
    Rig rig;
    ASSERT_TRUE(rig.LoginOnline());
    rig.peer.On("USER/RELOGIN", [](const QString&) {
        return QStringList{Msg("USER", QStringLiteral("<RELOGIN RESULT=\"0\"/>"))};
    });
    // Silence makes the peer record LOGIN requests without answering them. The silent login then
    // ends in a full logout with no connection left.
    rig.peer.Silence("USER/LOGIN");
    rig.peer.DropClient();
    ASSERT_TRUE(WaitUntil([&] { return rig.ui.calls.contains("login-pane"); }));
    EXPECT_EQ(rig.session->State(), CSessionController::EState::LoggedOut);
    EXPECT_EQ(rig.session->OwnStatus(), 0);
    // After the logout the session holds no connection at all, not just a closed one.
    EXPECT_EQ(rig.session->Connection(), nullptr);
}

TEST(SessionController, UnansweredKeepAliveRelogs)
{
    Rig rig;
    ASSERT_TRUE(rig.LoginOnline());
    LogCapture log;
    // Once LIVE goes unanswered, the keep-alive timeout must log "Time Out" and reopen the link
    // with a relogin, giving a second connection.
    rig.peer.Silence("ALARM/LIVE");
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.Count("USER/RELOGIN") >= 1; }));
    EXPECT_TRUE(log.Has(QStringLiteral("Time Out......................")));
    EXPECT_EQ(rig.peer.Connections(), 2);
}

TEST(SessionController, AnsweredKeepAliveKeepsTheConnection)
{
    Rig rig;
    ASSERT_TRUE(rig.LoginOnline());
    // Four answered keep-alives on one connection show that answered LIVEs never trigger a
    // reconnect.
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.Count("ALARM/LIVE") >= 4; }));
    EXPECT_EQ(rig.peer.Connections(), 1);
    EXPECT_EQ(rig.peer.Count("USER/RELOGIN"), 0);
}

TEST(SessionController, ServerOrdersAndOwnLogoffNotice)
{
    // USER/CLOSE: out without telling the server.
    {
        Rig rig;
        ASSERT_TRUE(rig.LoginOnline());
        // Push sends an unrequested message from the peer to the session.
        rig.peer.Push(Msg("USER", QStringLiteral("<CLOSE/>")));
        ASSERT_TRUE(WaitUntil([&] { return rig.session->State() == CSessionController::EState::LoggedOut; }));
        // Events are drained before counting LOGOUT, so a logout sent late would still be counted.
        DrainEvents();
        EXPECT_EQ(rig.peer.Count("USER/LOGOUT"), 0);
        EXPECT_TRUE(rig.ui.calls.contains("login-pane"));
    }
    // Our own key signed off elsewhere: out, telling the server.
    {
        Rig rig;
        ASSERT_TRUE(rig.LoginOnline());
        // K2 is another user, so its notice only updates presence. U1 is the session's own key,
        // and that notice forces the logout with a LOGOUT sent to the server.
        rig.peer.Push(Msg("USER", QStringLiteral("<LOGONOFF USERKEY=\"K2\" LOGIN=\"0\"/>")));
        rig.peer.Push(Msg("USER", QStringLiteral("<LOGONOFF USERKEY=\"U1\" LOGIN=\"0\"/>")));
        ASSERT_TRUE(WaitUntil([&] { return rig.peer.Count("USER/LOGOUT") == 1; }));
        EXPECT_EQ(rig.session->State(), CSessionController::EState::LoggedOut);
        EXPECT_TRUE(rig.ui.calls.contains("presence:K2"));
    }
}

TEST(SessionController, IdleLocksAndThePasswordUnlocks)
{
    Rig rig;
    // Locking on idle is switched on with a five-minute limit. The peer's PASSWORD answer is 1
    // only for the right password.
    rig.data.m_setting.m_bMessagerLogoff = true;
    rig.data.m_setting.m_bMessageRockCheck = true;
    rig.data.m_setting.m_nMessageRockCheckMin = 5;
    qint64 idle = 0;
    rig.session->SetIdleSource([&] { return idle; });
    rig.peer.On("USER/PASSWORD", [](const QString& request) {
        const bool right = request.contains(QStringLiteral("VALUE=\"right\""));
        return QStringList{Msg("USER", QStringLiteral("<PASSWORD RESULT=\"%1\"/>").arg(right ? 1 : 0))};
    });
    ASSERT_TRUE(rig.LoginOnline());
    DrainEvents();
    EXPECT_FALSE(rig.session->IsLocked());
    // 5 * 60000 + 1 = 300001 ms, one millisecond past the five-minute lock limit.
    idle = 5 * 60000 + 1;
    ASSERT_TRUE(WaitUntil([&] { return rig.session->IsLocked(); }));
    EXPECT_EQ(rig.ui.calls.count("hide-for-lock"), 1);

    rig.session->UnlockAndShow();
    rig.session->UnlockAndShow(); // a second request does not open a second dialog
    EXPECT_EQ(rig.ui.calls.count("lock-dialog"), 1);
    rig.session->CheckUnlockPassword(QStringLiteral("wrong"));
    ASSERT_TRUE(WaitUntil([&] { return rig.ui.calls.contains("password-wrong"); }));
    EXPECT_TRUE(rig.session->IsLocked());
    // Idle time is reset before the right password so the lock does not close again at once.
    idle = 0;
    rig.session->CheckUnlockPassword(QStringLiteral("right"));
    ASSERT_TRUE(WaitUntil([&] { return !rig.session->IsLocked(); }));
    EXPECT_TRUE(rig.ui.calls.contains("show-after-unlock"));

    // Nothing can be sent: the password of this login decides.
    idle = 5 * 60000 + 1;
    ASSERT_TRUE(WaitUntil([&] { return rig.session->IsLocked(); }));
    rig.session->UnlockAndShow();
    // The listener is closed before the client is dropped, so the session cannot reconnect. The
    // password check then has no server to ask.
    rig.peer.Close();
    rig.peer.DropClient();
    ASSERT_TRUE(
        WaitUntil([&] { return !rig.session->Connection() || !rig.session->Connection()->IsConnected(); }));
    rig.ui.calls.clear();
    // Both results are checked without waiting. With no connection the answer is given at once,
    // against the password used for this login.
    rig.session->CheckUnlockPassword(QStringLiteral("nope"));
    EXPECT_TRUE(rig.ui.calls.contains("password-wrong"));
    rig.session->CheckUnlockPassword(QStringLiteral("right"));
    EXPECT_FALSE(rig.session->IsLocked());
}

TEST(SessionController, ServerMinutesOverrideTheUsersChecks)
{
    struct Case
    {
        int idle, lock, logoff;
        bool seat;
        int seatMin;
        bool lockOn;
        int lockMin;
        bool logoffOn;
    };
    // A server value of -1 leaves the user's setting alone and 0 switches the check off. A
    // positive value switches it on with that many minutes. The lock minutes become the larger of
    // lock and logoff, so 40 and 30 give 40, and 20 and 30 give 30.
    const Case cases[] = {
        {-1, -1, -1, true, 9, true, 9, false}, // left alone
        {0, 0, 0, false, 9, false, 9, false},  // switched off
        {15, 20, 30, true, 15, true, 30, true},
        {-1, 40, 30, true, 9, true, 40, true}, // the larger of lock and logoff minutes
    };
    for (const Case& c : cases) {
        Rig rig;
        CMainSetting& s = rig.data.m_setting;
        s.m_bSeatCheck = true;
        s.m_nSeatCheckMin = 9;
        s.m_bMessageRockCheck = true;
        s.m_nMessageRockCheckMin = 9;
        s.m_bMessagerLogoff = false;
        // The fetch succeeds and writes the server's idle, lock and logoff minutes before login.
        // The settings are then compared after Online.
        rig.session->SetServerFetch([&](const QString&, std::function<void(bool)> done) {
            rig.data.m_server.m_nServerInfoPort = rig.peer.Port();
            rig.data.m_server.m_nIdleTime = c.idle;
            rig.data.m_server.m_nLockTime = c.lock;
            rig.data.m_server.m_nLogoffTime = c.logoff;
            done(true);
        });
        // A constant idle time of zero keeps the idle checks from changing status or locking
        // during the test.
        rig.session->SetIdleSource([] { return qint64(0); });
        ASSERT_TRUE(rig.LoginOnline());
        EXPECT_EQ(s.m_bSeatCheck, c.seat) << c.idle;
        EXPECT_EQ(s.m_nSeatCheckMin, c.seatMin) << c.idle;
        EXPECT_EQ(s.m_bMessageRockCheck, c.lockOn) << c.lock;
        EXPECT_EQ(s.m_nMessageRockCheckMin, c.lockMin) << c.lock;
        EXPECT_EQ(s.m_bMessagerLogoff, c.logoffOn) << c.logoff;
    }
}

TEST(SessionController, PendingChatLinkIsActedOnOnceAfterLogin)
{
    const auto roomListAnswer = [](const QString&) {
        return QStringList{Msg("CHAT", QStringLiteral("<ROOMLIST/>"))};
    };
    struct Case
    {
        const char* name;
        const char* link;
        int roomCreates;
    };
    // A link is host|user|kind|people. Only a chat link for this host and user leads to a room
    // being created.
    const Case cases[] = {
        {"for this user and server", "127.0.0.1|dana|chat|kim,lee/", 1},
        {"another user", "127.0.0.1|someone|chat|kim", 0},
        {"another server", "elsewhere.test|dana|chat|kim", 0},
        {"not a chat", "127.0.0.1|dana|memo|kim", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.peer.On("CHAT/ROOMLIST", roomListAnswer);
        rig.session->SetPendingChat(CCommandLine::ParseLink(QString::fromUtf8(c.link)));
        ASSERT_TRUE(rig.LoginOnline());
        ASSERT_TRUE(WaitUntil([&] { return rig.peer.Count("CHAT/ROOMLIST") == 1; }));
        // A second room list does not open the chat again.
        rig.peer.Push(Msg("CHAT", QStringLiteral("<ROOMLIST/>")));
        rig.session->Send(rig.session->Work().MakeLive());
        ASSERT_TRUE(WaitUntil([&] { return rig.peer.Count("ALARM/LIVE") >= 2; }));
        EXPECT_EQ(rig.peer.Count("CHAT/ROOMCREATE"), c.roomCreates);
        if (c.roomCreates) {
            // requests and ops are filled together, so the same index finds the ROOMCREATE request
            // text.
            const QString request = rig.peer.requests[rig.peer.ops.indexOf("CHAT/ROOMCREATE")];
            EXPECT_TRUE(request.contains(QStringLiteral("WHO=\"kim\"")));
            EXPECT_TRUE(request.contains(QStringLiteral("WHO=\"lee\"")));
        }
        // The pending chat is emptied in every case, whether it was acted on or not.
        EXPECT_TRUE(rig.session->PendingChat().people.isEmpty());
    }
}

TEST(SessionController, IdleTurnsOnlineToAwayAndBackButLeavesAChosenStatus)
{
    Rig rig;
    rig.data.m_setting.m_bSeatCheck = true;
    rig.data.m_setting.m_nSeatCheckMin = 2;
    qint64 idle = 0;
    rig.session->SetIdleSource([&] { return idle; });
    ASSERT_TRUE(rig.LoginOnline());
    // This lists every status change sent so far. The test counts it to see each new STATUS
    // request.
    const auto statuses = [&] { return rig.peer.requests.filter(QStringLiteral("<STATUS STATE=")); };

    // 2 * 60000 + 1 = 120001 ms is one past the two-minute seat limit, so Online (1) becomes Away
    // (2).
    idle = 2 * 60000 + 1;
    ASSERT_TRUE(WaitUntil([&] { return statuses().size() == 1; }));
    EXPECT_TRUE(statuses().last().contains(QStringLiteral("STATE=\"2\" USERKEY=\"U1\"")));
    EXPECT_EQ(rig.session->OwnStatus(), 2);
    EXPECT_TRUE(rig.ui.calls.contains("own-status:2"));
    // Any idle time below the limit counts as input again and sends STATUS 1.
    idle = 10; // input again
    ASSERT_TRUE(WaitUntil([&] { return statuses().size() == 2; }));
    EXPECT_TRUE(statuses().last().contains(QStringLiteral("STATE=\"1\"")));

    // Busy, chosen by the user, survives any idle time.
    rig.session->ChangeOwnStatus(3);
    ASSERT_TRUE(WaitUntil([&] { return statuses().size() == 3; }));
    idle = 60 * 60000;
    // Sending a LIVE and waiting for it to reach the peer gives the idle check time to run. The
    // status count must still be 3, because a status chosen by the user is never replaced by Away.
    rig.session->Send(rig.session->Work().MakeLive());
    const int lives = rig.peer.Count("ALARM/LIVE");
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.Count("ALARM/LIVE") > lives; }));
    DrainEvents();
    EXPECT_EQ(statuses().size(), 3);
    EXPECT_EQ(rig.session->OwnStatus(), 3);
}

TEST(SessionController, OwnKeyReportedLoggedOutShowsOut)
{
    Rig rig;
    ASSERT_TRUE(rig.LoginOnline());
    // The server reports the own key U1 as logged out (STATE 0). The UI shows status 7, while
    // OwnStatus keeps 1.
    rig.peer.Push(Msg("USER", QStringLiteral("<STATUS USERKEY=\"U1\" STATE=\"0\"/>")));
    ASSERT_TRUE(WaitUntil([&] { return rig.ui.calls.contains("own-status:7"); }));
    EXPECT_EQ(rig.session->OwnStatus(), 1); // only the button shows it
}

} // namespace
