// The session controller against the reference server over 127.0.0.1: the server
// description over real HTTP, the messenger port (plain and TLS), the directory in
// parts, and every recovery path the server can be made to take.
#include "DevServerHarness.h"
#include "SessionClient.h"

#include "app/CCommandLine.h"
#include "app/CMainCommands.h"
#include "app/CMainData.h"
#include "app/CServerDiscovery.h"
#include "app/CSessionController.h"
#include "chat/CChatRoom.h"

#include "support/EventWait.h"
#include "support/LogCapture.h"
#include "support/RecordingUi.h"
#include "support/TestDirs.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using devtest::SServer;
using State = CSessionController::EState;

namespace {

using Client = devtest::SessionClient;

SRV::SServerConfig SmallParts()
{
    SRV::SServerConfig config = devtest::TestConfig();
    config.userListPartRows = 10; // the sample's 40 people come in several parts
    return config;
}

// With the directory sent ten rows at a time, the sample's people arrive in at least four parts.
// The log is then checked for per-part progress, for a single first showing of the main pane, and
// for a password that never leaks.
TEST(SessionWithServer, FullLoginWithTheDirectoryInParts)
{
    SServer server;
    ASSERT_TRUE(server.Start(devtest::SampleCompany(), SmallParts()));
    Client client;
    LogCapture log;
    client.Login(server, QStringLiteral("arvid"), QStringLiteral("orbelinarvid"));
    ASSERT_TRUE(client.WaitState(State::Online));
    // With 40 people in ten-row parts, every part but the last logs FALSE, so at least three such
    // lines are expected. Exactly one part, the last, logs TRUE.
    EXPECT_GE(log.Matching(QStringLiteral("JOB_USERLIST.. FALSE")).size(), 3);
    EXPECT_EQ(log.Matching(QStringLiteral("JOB_USERLIST.. TRUE")).size(), 1);
    // The main pane is shown once for the whole login, not once per directory part.
    EXPECT_EQ(client.ui.calls.count("main-pane:first"), 1);
    // Keys are gathered into a set, so a person met more than once counts once toward the 40.
    QSet<QString> people;
    for (const auto& user : client.data.m_directory.Users())
        people.insert(user->KEY);
    EXPECT_GE(people.size(), 40);
    EXPECT_EQ(client.data.m_session.myInfo.NAME.isEmpty(), false);
    // The password must appear in no captured line at all; the streamed line names the offending
    // one on failure.
    for (const QString& line : log.Lines())
        EXPECT_FALSE(line.contains(QStringLiteral("orbelinarvid"))) << line.toStdString();
}

TEST(SessionWithServer, WrongPasswordShowsTheFailure)
{
    SServer server;
    ASSERT_TRUE(server.Start());
    Client client;
    client.Login(server, QStringLiteral("arvid"), QStringLiteral("not-it"));
    // The refusal surfaces only as a UI message, so the test polls the recorded UI calls rather
    // than a state.
    ASSERT_TRUE(WaitUntil([&] { return client.ui.calls.contains("message:LOGINFAIL/LOGIN"); }));
    // A refused password leaves the session logged out instead of retrying.
    EXPECT_EQ(client.session->State(), State::LoggedOut);
}

TEST(SessionWithServer, UnreachableMessengerPortIsRetriedUntilTheServerComes)
{
    // The description names a messenger port nobody listens on yet.
    SServer server;
    SRV::SServerConfig config = devtest::TestConfig();
    {
        // Listening on port 0 lets the OS pick a free port. The probe closes at the end of the
        // block, so the port is known yet unlistened until the server below starts on it.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        config.port = probe.serverPort();
    }
    config.tlsEnabled = false;
    SServer web;
    ASSERT_TRUE(web.Start(devtest::SampleCompany(), [&] {
        SRV::SServerConfig c = devtest::TestConfig();
        c.tlsEnabled = false;
        return c;
    }()));
    Client client;
    // The description fetch is replaced: it reports success at once and hands the client the
    // probed port, as a real description naming that port would.
    client.session->SetServerFetch([&](const QString&, std::function<void(bool)> done) {
        client.data.m_server.m_nServerInfoPort = config.port; // as the description says
        done(true);
    });
    client.session->Login(QStringLiteral("arvid"), QStringLiteral("orbelinarvid"),
                          QStringLiteral("127.0.0.1"), false);
    ASSERT_TRUE(client.seen->WaitEntered(State::WaitingRetry, 3));
    EXPECT_EQ(client.session->State(), State::WaitingRetry);
    // Only now does something listen on the probed port; the client, already retrying, must reach
    // it and finish the login.
    ASSERT_TRUE(server.Start(devtest::SampleCompany(), config));
    ASSERT_TRUE(client.WaitState(State::Online));
}

TEST(SessionWithServer, DropWhileOnlineComesBackWithRelogin)
{
    SServer server;
    ASSERT_TRUE(server.Start());
    Client client;
    client.Login(server, QStringLiteral("arvid"), QStringLiteral("orbelinarvid"));
    ASSERT_TRUE(client.WaitState(State::Online));
    // Clearing what was seen so far makes the waits and counts below see only the recovery.
    client.seen->Clear();
    // The drop must hit exactly one session, the client's own.
    ASSERT_EQ(server->Messenger().Drop(client.data.m_session.OwnKey()), 1);
    ASSERT_TRUE(client.seen->WaitHandled(COM_TXT::EJob::Relogin));
    ASSERT_TRUE(client.WaitState(State::Online));
    // Recovery after a drop must not bring back the login dialog.
    EXPECT_FALSE(client.ui.calls.contains("login-pane"));
    // After the relogin the server holds one session for the user, not the dropped one beside a
    // new one.
    EXPECT_EQ(server->Messenger().SessionCount(), 1);
}

TEST(SessionWithServer, RefusedReloginFallsBackToTheSilentLogin)
{
    // A server that restarts knows nothing of the lost session: the relogin is refused,
    // the silent login brings the user back without the login dialog.
    TestDir dir;
    // Both server runs use the same database file, so the restarted server has the same company
    // and users.
    const QString db = dir.Path(QStringLiteral("server.db"));
    SRV::SServerConfig config = devtest::TestConfig();
    config.tlsEnabled = false;
    auto server = std::make_unique<SServer>();
    ASSERT_TRUE(server->Start(devtest::SampleCompany(), config, db));
    // The ports the first server got are written into the config, so the restarted server listens
    // where the client reconnects.
    config.webPort = (*server)->WebPort();
    config.port = (*server)->Port();
    Client client;
    client.Login(*server, QStringLiteral("arvid"), QStringLiteral("orbelinarvid"));
    ASSERT_TRUE(client.WaitState(State::Online));
    client.seen->Clear();
    // Destroying the server cuts the client's connection, and with it the session the server knew.
    server.reset();
    server = std::make_unique<SServer>();
    ASSERT_TRUE(server->Start(devtest::SampleCompany(), config, db));
    // The relogin is refused by the fresh server, and the controller then enters the silent login.
    ASSERT_TRUE(client.seen->WaitEntered(State::SilentLogin));
    ASSERT_TRUE(client.WaitState(State::Online));
    EXPECT_FALSE(client.ui.calls.contains("login-pane"));
    EXPECT_GE(client.seen->Handled(COM_TXT::EJob::Relogin), 1); // refused first
}

TEST(SessionWithServer, UnansweredKeepAliveRelogs)
{
    SServer server;
    ASSERT_TRUE(server.Start());
    Client client;
    client.Login(server, QStringLiteral("arvid"), QStringLiteral("orbelinarvid"));
    ASSERT_TRUE(client.WaitState(State::Online));
    client.seen->Clear();
    // The server stops answering keep-alives, so the client's check goes unanswered.
    server->Messenger().SetAnswerLive(false);
    // No answer in time: the connection is made anew.
    ASSERT_TRUE(client.seen->WaitEntered(State::Connecting));
    // Answers are switched back on so the relogin on the new connection can succeed.
    server->Messenger().SetAnswerLive(true);
    ASSERT_TRUE(client.seen->WaitHandled(COM_TXT::EJob::Relogin));
    ASSERT_TRUE(client.WaitState(State::Online));
}

TEST(SessionWithServer, SignedInElsewhereClosesTheEarlierSession)
{
    SServer server;
    ASSERT_TRUE(server.Start());
    Client first;
    first.Login(server, QStringLiteral("arvid"), QStringLiteral("orbelinarvid"));
    ASSERT_TRUE(first.WaitState(State::Online));
    Client second;
    second.Login(server, QStringLiteral("arvid"), QStringLiteral("orbelinarvid"));
    ASSERT_TRUE(second.WaitState(State::Online));
    // The first is told to close: out, without a LOGOUT of its own.
    ASSERT_TRUE(first.WaitState(State::LoggedOut));
    // The closed session ends on the login pane, unlike a drop, which recovers silently.
    EXPECT_TRUE(first.ui.calls.contains("login-pane"));
    // The newer session is not disturbed by the closing of the older one.
    EXPECT_EQ(second.session->State(), State::Online);
}

TEST(SessionWithServer, SecureModeEndToEnd)
{
    SServer server;
    ASSERT_TRUE(server.Start());
    // The company switches secure mode on; the server's certificate is its own
    // self-signed one, so the user is asked once and accepts.
    for (SRV::SOption& option : server->Company().options)
        if (option.name == u"ssl")
            option.text = QStringLiteral("1");
    Client client;
    // The handler accepts the certificate question by its id; it is counted in the UI calls as
    // "certificate".
    client.ui.onCertificate = [&](const COM_SOCKET::SCertificateInfo& info) {
        client.session->AnswerCertificate(info.questionId, true);
    };
    LogCapture log;
    client.Login(server, QStringLiteral("arvid"), QStringLiteral("orbelinarvid"));
    ASSERT_TRUE(client.WaitState(State::Online));
    // The secure flag comes from the company option set above, through the server description.
    EXPECT_EQ(client.data.m_server.m_nSsl, 1);
    EXPECT_TRUE(client.session->Connection()->UsesSsl());
    EXPECT_EQ(client.ui.calls.count("certificate"), 1);
    EXPECT_TRUE(log.Has(QStringLiteral("[MESS]SSL connection established")));
    EXPECT_TRUE(log.Has(QStringLiteral("[MESS]bLonginning TRUE")));

    // A drop: the relogin goes over TLS again, without a second question.
    client.seen->Clear();
    server->Messenger().Drop(client.data.m_session.OwnKey());
    ASSERT_TRUE(client.seen->WaitHandled(COM_TXT::EJob::Relogin));
    ASSERT_TRUE(client.WaitState(State::Online));
    EXPECT_GE(client.seen->Entered(State::Securing), 1);
    EXPECT_TRUE(log.Has(QStringLiteral("[MESS]bReLonginning TRUE")));
    // Still one question in total: the accepted certificate is not asked about again on the
    // relogin.
    EXPECT_EQ(client.ui.calls.count("certificate"), 1);
}

TEST(SessionWithServer, PresenceChangesReachTheOthersDirectories)
{
    SServer server;
    ASSERT_TRUE(server.Start());
    Client arvid, brana, corin;
    arvid.Login(server, QStringLiteral("arvid"), QStringLiteral("orbelinarvid"));
    brana.Login(server, QStringLiteral("brana"), QStringLiteral("orbelinbrana"));
    ASSERT_TRUE(arvid.WaitState(State::Online));
    ASSERT_TRUE(brana.WaitState(State::Online));
    corin.Login(server, QStringLiteral("corin"), QStringLiteral("orbelincorin"));
    ASSERT_TRUE(corin.WaitState(State::Online));
    const QString arvidKey = arvid.data.m_session.OwnKey();
    const QString corinKey = corin.data.m_session.OwnKey();

    // Every placement of a person in every other client's directory follows, and
    // each department counts him once.
    const auto statusIn = [](Client& client, const QString& key) {
        // Every placement of the key in this client's tree is collected. The result is their
        // common status, or -1 if they disagree or there are none. Statuses {1,1} give 1, {1,0}
        // give -1, and an empty set gives -1.
        QList<TreeCtrlItem*> placements;
        client.data.m_directory.CollectPlacements(key, placements);
        QSet<int> statuses;
        for (const TreeCtrlItem* node : placements)
            statuses.insert(node->STATUS);
        return statuses.size() == 1 ? *statuses.begin() : -1;
    };
    // Corin signed in last, so the test waits until both earlier clients show every placement of
    // him online (status 1).
    ASSERT_TRUE(WaitUntil([&] { return statusIn(brana, corinKey) == 1 && statusIn(arvid, corinKey) == 1; }));

    arvid.session->ChangeOwnStatus(4); // in a meeting
    ASSERT_TRUE(WaitUntil([&] { return statusIn(brana, arvidKey) == 4 && statusIn(corin, arvidKey) == 4; }));
    // The server's own presence record holds the new status too, not only the other clients.
    EXPECT_EQ(server->Messenger().PresenceOf(arvidKey).status, 4);

    const TreeCtrlItem* root = nullptr;
    for (const auto& department : brana.data.m_directory.Departments())
        if (department->nodeType == 0 && department->parent == nullptr) {
            root = department.get();
            break;
        }
    ASSERT_NE(root, nullptr);
    const int onlineBefore = root->onlineCount;
    // Three people are signed in, so the root counts three online.
    EXPECT_EQ(onlineBefore, 3);

    corin.session->Logout(true);
    ASSERT_TRUE(WaitUntil([&] { return statusIn(brana, corinKey) == 0 && statusIn(arvid, corinKey) == 0; }));
    // A logout lowers the online count by one, while the total stays at the directory's 40.
    EXPECT_EQ(root->onlineCount, onlineBefore - 1);
    EXPECT_EQ(root->totalCount, 40);
}

TEST(SessionWithServer, RoomsReachTheOthersTalkListAndFollowReadRenameAndLeave)
{
    SServer server;
    ASSERT_TRUE(server.Start());
    Client arvid, brana;
    arvid.Login(server, QStringLiteral("arvid"), QStringLiteral("orbelinarvid"));
    brana.Login(server, QStringLiteral("brana"), QStringLiteral("orbelinbrana"));
    ASSERT_TRUE(arvid.WaitState(State::Online));
    ASSERT_TRUE(brana.WaitState(State::Online));
    // Builds a command object bound to one client's data and work, sending through that client's
    // session.
    const auto commands = [](Client& c) {
        return std::make_unique<CMainCommands>(
            c.data, c.session->Work(), [&c](const QString& request) { return c.session->Send(request); });
    };
    auto arvidCommands = commands(arvid);
    auto branaCommands = commands(brana);
    // Brana already has a room with someone else; the new one must come first.
    brana.session->Send(brana.session->Work().MakeRoomCreate(QString(), QStringLiteral("U003"), 1));
    // Brana's list must hold that earlier room before Arvid's is made, so the ordering check below
    // means something.
    ASSERT_TRUE(WaitUntil([&] { return brana.data.m_talkList.Count() == 1; }));

    // Arvid starts a chat with Brana and writes.
    ASSERT_TRUE(arvidCommands->StartChat({QStringLiteral("U002")}));
    ASSERT_TRUE(
        WaitUntil([&] { return !arvid.session->Rooms().empty() && arvid.session->Rooms()[0]->RoomAsked(); }));
    CChatRoom* room = arvid.session->Rooms()[0].get();
    const QString roomKey = room->RoomKey();
    ASSERT_FALSE(roomKey.isEmpty());
    // The member list holds only the other person, never the room's own user.
    ASSERT_TRUE(WaitUntil([&] { return room->MemberKeys() == QStringList{"U002"}; }));
    ASSERT_TRUE(room->SendText(QStringLiteral("Lunch at noon?")));

    // Brana's talk list: the room, unread, first, with the message.
    ASSERT_TRUE(WaitUntil([&] {
        const CListTalkBox::ITEM* entry = brana.data.m_talkList.Find(roomKey);
        return entry && entry->MSG == u"Lunch at noon?";
    }));
    const CListTalkBox::ITEM* entry = brana.data.m_talkList.Find(roomKey);
    // The new room arrives unread (0) on her side and at row 0, ahead of her older room.
    EXPECT_EQ(entry->read, 0);
    EXPECT_EQ(brana.data.m_talkList.Row(0), entry);
    // Arvid's own copy of the message comes back into his transcript, unread by her.
    ASSERT_TRUE(WaitUntil([&] { return room->Loaded() && room->HasMessages(); }));
    ASSERT_TRUE(WaitUntil([&] {
        return std::any_of(room->Lines().cbegin(), room->Lines().cend(), [](const SChatLine& line) {
            return line.text == u"Lunch at noon?" && line.unreadBy == QStringList{"U002"};
        });
    }));

    // She marks it read: read on her side, no longer unread by her on his.
    ASSERT_TRUE(branaCommands->MarkRoomRead(roomKey));
    // No wait is used here, so the read mark must show on her side as soon as MarkRoomRead
    // returns.
    entry = brana.data.m_talkList.Find(roomKey);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->read, 1);
    // Every line of his transcript must drop her from its unread list, not only the last one.
    ASSERT_TRUE(WaitUntil([&] {
        return std::all_of(room->Lines().cbegin(), room->Lines().cend(),
                           [](const SChatLine& line) { return line.unreadBy.isEmpty(); });
    }));

    // She names the room: both lists show the name.
    ASSERT_TRUE(brana.data.m_session.bSupportRoomName);
    // The name is given padded with spaces; both lists must show it trimmed, "  Lunch  " becoming
    // "Lunch".
    ASSERT_TRUE(branaCommands->RenameRoom(roomKey, QStringLiteral("  Lunch  ")));
    ASSERT_TRUE(WaitUntil([&] {
        const CListTalkBox::ITEM* a = arvid.data.m_talkList.Find(roomKey);
        const CListTalkBox::ITEM* b = brana.data.m_talkList.Find(roomKey);
        return a && b && a->ALIAS == u"Lunch" && b->ALIAS == u"Lunch";
    }));

    // She leaves: gone from her list, and his room says so.
    ASSERT_TRUE(branaCommands->LeaveRoom(roomKey));
    // Leaving removes the room from her talk list and closes any window she had for it.
    ASSERT_TRUE(WaitUntil([&] { return brana.data.m_talkList.Find(roomKey) == nullptr; }));
    EXPECT_EQ(brana.data.m_roomWindows.Find(roomKey), nullptr);
    // His room learns of the leave: its member list empties and a system line ends the transcript.
    ASSERT_TRUE(WaitUntil([&] { return room->MemberKeys().isEmpty(); }));
    EXPECT_EQ(room->Lines().last().kind, SChatLine::EKind::System);
    // The room stays in his own list after she leaves.
    EXPECT_TRUE(arvid.data.m_talkList.Find(roomKey) != nullptr);
}

// A chat link names people by login ID (or key) as the README says: the server makes the
// room with their keys; a room it cannot make is told to the user instead of nothing.
TEST(SessionWithServer, ChatLinksByLoginIdOpenTheRoomOrSayWhyNot)
{
    SServer server;
    ASSERT_TRUE(server.Start());
    // Each case pairs the people as the link gives them with the member keys the room must get. An
    // empty list means the room is refused. A key and a login ID may be mixed, so "U002,corin"
    // gives the same members as "brana,corin".
    const struct
    {
        const char* people;
        QStringList members; // empty: refused
    } cases[] = {
        {"brana", {"U002"}},
        {"brana,corin", {"U002", "U003"}},
        {"U002,corin", {"U002", "U003"}},
        {"nobody", {}},
        {"nobody,nobody2", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.people);
        // A fresh client per case, so Rooms()[0] is always the room made by this case's link.
        Client arvid;
        arvid.Login(server, QStringLiteral("arvid"), QStringLiteral("orbelinarvid"));
        ASSERT_TRUE(arvid.WaitState(State::Online));
        SStartLink link;
        link.host = arvid.data.m_session.strHost;
        link.id = QStringLiteral("arvid");
        link.command = QStringLiteral("chat");
        link.people = QString::fromLatin1(c.people);
        // Clearing the recorded calls keeps a failure message from an earlier step from satisfying
        // this case.
        arvid.ui.calls.clear();
        // HandleLink accepts the link even when the people are unknown; the refusal comes later as
        // a message.
        ASSERT_TRUE(arvid.session->HandleLink(link));
        if (c.members.isEmpty()) {
            ASSERT_TRUE(WaitUntil(
                [&] { return arvid.ui.calls.contains("message:ROOMCREATE_FAILED/MAIN_TAB_TALKLIST"); }));
            EXPECT_TRUE(arvid.session->Rooms().empty());
            continue;
        }
        ASSERT_TRUE(WaitUntil([&] { return !arvid.session->Rooms().empty(); }));
        CChatRoom* room = arvid.session->Rooms()[0].get();
        ASSERT_TRUE(WaitUntil([&] { return room->MemberKeys() == c.members; }));
        EXPECT_FALSE(arvid.ui.calls.contains("message:ROOMCREATE_FAILED/MAIN_TAB_TALKLIST"));
    }
}

// What a default run writes to the journal: events, never what people wrote, the
// messages themselves, or the directory's contents.
TEST(SessionWithServer, DefaultLogHoldsEventsOnly)
{
    SServer server;
    ASSERT_TRUE(server.Start(devtest::SampleCompany(), SmallParts()));
    Client arvid, brana;
    // Capturing at the Events level shows what a default run would write.
    LogCapture log(LogCapture::Level::Events);
    arvid.Login(server, QStringLiteral("arvid"), QStringLiteral("orbelinarvid"));
    brana.Login(server, QStringLiteral("brana"), QStringLiteral("orbelinbrana"));
    ASSERT_TRUE(arvid.WaitState(State::Online));
    ASSERT_TRUE(brana.WaitState(State::Online));
    CMainCommands commands(arvid.data, arvid.session->Work(),
                           [&arvid](const QString& request) { return arvid.session->Send(request); });
    ASSERT_TRUE(commands.StartChat({QStringLiteral("U002")}));
    ASSERT_TRUE(
        WaitUntil([&] { return !arvid.session->Rooms().empty() && arvid.session->Rooms()[0]->RoomAsked(); }));
    CChatRoom* room = arvid.session->Rooms()[0].get();
    ASSERT_TRUE(WaitUntil([&] { return room->MemberKeys() == QStringList{"U002"}; }));
    ASSERT_TRUE(room->SendText(QStringLiteral("The merger is off, tell no one")));
    ASSERT_TRUE(WaitUntil([&] {
        const CListTalkBox::ITEM* entry = brana.data.m_talkList.Find(room->RoomKey());
        return entry && entry->MSG == u"The merger is off, tell no one";
    }));

    // A capture with no lines would pass every check below trivially.
    ASSERT_FALSE(log.Lines().isEmpty());
    const QString branaName = brana.data.m_session.myInfo.NAME;
    ASSERT_FALSE(branaName.isEmpty());
    for (const QString& line : log.Lines()) {
        SCOPED_TRACE(line.toStdString());
        // None of these may appear: the message text, the shared password prefix, raw protocol
        // text, the directory list, or a colleague's name.
        for (const QString& secret :
             {QStringLiteral("merger"), QStringLiteral("orbelin"), QStringLiteral("<XML"),
              QStringLiteral("[SEND]"), QStringLiteral("USERLIST"), branaName})
            EXPECT_FALSE(line.contains(secret));
    }
    // The events a reader of the journal needs are there.
    EXPECT_EQ(log.Matching(QStringLiteral("signed in to 127.0.0.1")).size(), 2);
    EXPECT_FALSE(log.Matching(QStringLiteral("Status: Connected to server.")).isEmpty());
    // The sample comes in parts of 10 rows here: a line for each part, for each of the
    // two, the last one saying so.
    const QStringList parts = log.Matching(QStringLiteral("directory part "));
    // The two captures are the part number and the part count; a line where they are equal is a
    // final part.
    const QRegularExpression line(
        QStringLiteral("^\\[MESS\\]directory part (\\d+) of (\\d+) loaded \\(\\d+ rows\\)$"));
    int last = 0;
    for (const QString& part : parts) {
        const QRegularExpressionMatch m = line.match(part);
        ASSERT_TRUE(m.hasMatch()) << part.toStdString();
        last += m.captured(1) == m.captured(2) ? 1 : 0;
    }
    // Ten-row parts of 40 or more people give at least four parts per client, and there are two
    // clients.
    EXPECT_GE(parts.size(), 2 * 4);
    // Exactly one final-part line per client.
    EXPECT_EQ(last, 2);
}

TEST(SessionWithServer, VisitorRoomsShowAsVisitorsInTheTalkList)
{
    SServer server;
    ASSERT_TRUE(server.Start());
    Client arvid;
    arvid.Login(server, QStringLiteral("arvid"), QStringLiteral("orbelinarvid"));
    ASSERT_TRUE(arvid.WaitState(State::Online));
    QString guestKey, liveKey;
    // Visitor rooms are opened on the server for U001, and each one's visitor key is handed back.
    const QString guestRoom = server->Messenger().OpenVisitorRoom(
        QStringLiteral("GUEST"), QStringLiteral("U001"), QStringLiteral("Pat"), &guestKey);
    const QString liveRoom = server->Messenger().OpenVisitorRoom(
        QStringLiteral("LIVE"), QStringLiteral("U001"), QStringLiteral("Sam"), &liveKey);
    ASSERT_FALSE(guestRoom.isEmpty());
    // A GUEST visitor's key starts with G and holds no L, while a LIVE visitor's starts with GL.
    EXPECT_TRUE(guestKey.startsWith(u'G') && !guestKey.contains(u'L'));
    EXPECT_TRUE(liveKey.startsWith(QStringLiteral("GL")));
    // Nobody from outside the company may open one.
    EXPECT_TRUE(server->Messenger()
                    .OpenVisitorRoom(QStringLiteral("GUEST"), QStringLiteral("NOBODY"), QStringLiteral("x"))
                    .isEmpty());

    // The visitor writes while the colleague is online.
    ASSERT_TRUE(server->Messenger().VisitorSays(guestRoom, QStringLiteral("Is anyone there?")));
    ASSERT_TRUE(WaitUntil([&] {
        const CListTalkBox::ITEM* entry = arvid.data.m_talkList.Find(guestRoom);
        // The room shows as a live guest under the visitor's name, unread.
        return entry && entry->liveGuest == 1 && entry->strMemberNames == u"Pat" && entry->read == 0;
    }));
    // The guest entry is stored under the visitor key with the kind it was opened as.
    EXPECT_EQ(arvid.data.m_talkList.Guests().value(guestKey).type, "GUEST");

    // At the next login the room list says the same.
    Client again;
    // The first session is logged out before the second login, so the room list comes from a fresh
    // login.
    arvid.session->Logout(true);
    again.Login(server, QStringLiteral("arvid"), QStringLiteral("orbelinarvid"));
    ASSERT_TRUE(again.WaitState(State::Online));
    // Only the live room is waited for; the guest room is then expected already present.
    ASSERT_TRUE(WaitUntil([&] { return again.data.m_talkList.Find(liveRoom) != nullptr; }));
    const CListTalkBox::ITEM* guest = again.data.m_talkList.Find(guestRoom);
    const CListTalkBox::ITEM* live = again.data.m_talkList.Find(liveRoom);
    ASSERT_TRUE(guest);
    EXPECT_EQ(guest->liveGuest, 1);
    EXPECT_EQ(guest->strMemberNames, "Pat");
    EXPECT_EQ(guest->MSG, "Is anyone there?");
    EXPECT_EQ(live->liveGuest, 1);
    EXPECT_EQ(live->strVisitorName, "Sam");
}

} // namespace
