// The visitor's side of guest chat against a scripted peer on 127.0.0.1: what the
// client asks in which order, what each answer does, and what it leaves alone.
#include "app/CGuestSession.h"
#include "app/CMainData.h"
#include "chat/CChatRoom.h"

#include "support/EventWait.h"
#include "support/FastTimings.h"
#include "support/QtPrinters.h"
#include "support/ScriptedPeer.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

using EState = CGuestSession::EState;

namespace {

// Wraps a visitor-side answer body in a GUEST message through Msg, the form in which the peer
// pushes or returns it.
QString GuestAnswer(const QString& inner)
{
    return Msg("GUEST", inner);
}

// A visitor's program with English texts, the server "-host:" named, and a peer that
// puts him on the waiting list as "G77".
struct GuestRig
{
    // Program state the session works on; this rig sets its language texts, host and server port.
    CMainData data;
    // Its ops and requests lists run in parallel, so an op's index finds its request text.
    ScriptedPeer peer;
    COM_SOCKET::CTrustedCertificates trusted;
    // Built in the constructor, only after the language and host are set.
    std::unique_ptr<CGuestSession> guest;
    // Counts calls of the replaced server fetch, so tests can tell whether a connect got that far.
    int fetches = 0;

    // The replaced server fetch points the server-info port at the scripted peer and reports
    // success, so every connect lands on the peer. GUESTADD is answered with key G77.
    explicit GuestRig(STimings timings = FastTimings())
    {
        // English texts are needed because tests compare system lines such as "Sam Staff joined
        // the chat."
        data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
        data.m_session.strHost = QStringLiteral("127.0.0.1:8080");
        guest = std::make_unique<CGuestSession>(data, trusted, timings);
        guest->SetServerFetch([this](const QString&, std::function<void(bool)> done) {
            ++fetches;
            data.m_server.m_nServerInfoPort = peer.Port();
            done(true);
        });
        peer.On("GUEST/GUESTADD", [](const QString&) {
            return QStringList{GuestAnswer(QStringLiteral("<GUESTADDRESULT KEY=\"G77\"/>"))};
        });
    }
    // Returns false when Waiting is not reached within WaitUntil's wait, so callers can ASSERT on
    // it.
    bool ConnectAndWait(const QString& name = QStringLiteral("Pat"))
    {
        guest->Connect(name);
        return WaitUntil([this] { return guest->State() == EState::Waiting; });
    }
    // Taken by "U5": the directory part and the room's members as the server sends them.
    void AnswerTheRoom()
    {
        // One directory part with CUR and TOTAL both 0, so a single request suffices; it names U5
        // as Sam Staff.
        peer.On("USER/USERLIST", [](const QString&) {
            return QStringList{
                Msg("USER", QStringLiteral("<USERLIST CUR=\"0\" TOTAL=\"0\"><ITEM NAME=\"Sam Staff\" "
                                           "KEY=\"U5\" PKEY=\"0\" STATUS=\"1\"/></USERLIST>"))};
        });
        // The room lists both the staff member and the visitor G77. The room's member keys later
        // hold only U5, so the visitor's own key is left out.
        peer.On("CHAT/ROOMONE", [](const QString&) {
            return QStringList{
                Msg("CHAT", QStringLiteral("<ROOMONE ROOMKEY=\"R9\" TYPE=\"1\" GUESTCHAT=\"1\" "
                                           "LIVECHAT=\"0\"><ROOM WHO=\"U5\" NAME=\"Sam Staff\" "
                                           "USERTYPE=\"USER\"/><ROOM WHO=\"G77\" NAME=\"Pat\" "
                                           "USERTYPE=\"GUEST\"/></ROOMONE>"))};
        });
        // No earlier talk, so the room's only lines at first are system lines.
        peer.On("CHAT/GETTALK", [](const QString&) {
            return QStringList{Msg(
                "CHAT", QStringLiteral(
                            "<GETTALK ROOMKEY=\"R9\" TALKCOUNT=\"0\" SORT=\"DESC\">NO TALK DATA</GETTALK>"))};
        });
    }
    // Pushes, unasked, the answer telling the visitor he was taken into room R9 by U5.
    void Take()
    {
        peer.Push(GuestAnswer(
            QStringLiteral("<GUESTROOMRESULTG ROOMKEY=\"R9\" USERKEY=\"U5\" USERNAME=\"Sam Staff\"/>")));
    }
    // Empty while no room exists; otherwise only System lines, in the room's order.
    QStringList SystemLines() const
    {
        QStringList lines;
        if (const CChatRoom* room = guest->Room())
            for (const SChatLine& line : room->Lines())
                if (line.kind == SChatLine::EKind::System)
                    lines << line.text;
        return lines;
    }
};

TEST(GuestSession, NameGoesFirstAndTheKeyBecomesTheVisitorsOwn)
{
    GuestRig rig;
    QSignalSpy states(rig.guest.get(), &CGuestSession::stateChanged);
    // The name mixes a pipe, angle brackets and an ampersand. It must travel as one XML attribute,
    // escaped, and come back unchanged from Name().
    ASSERT_TRUE(rig.ConnectAndWait(QStringLiteral("A|b <c> & d")));
    // Until taken, the visitor sends only GUESTADD.
    EXPECT_EQ(rig.peer.ops, QStringList{QStringLiteral("GUEST/GUESTADD")});
    // The name travels as one attribute, escaped and whole.
    EXPECT_TRUE(
        rig.peer.requests.at(0).contains(QStringLiteral("<GUESTADD NAME=\"A|b &lt;c&gt; &amp; d\"/>")))
        << rig.peer.requests.at(0).toStdString();
    EXPECT_EQ(rig.guest->GuestKey(), QStringLiteral("G77"));
    // The key from GUESTADDRESULT also becomes the session's own key, the USERKEY that later
    // requests carry.
    EXPECT_EQ(rig.data.m_session.OwnKey(), QStringLiteral("G77"));
    EXPECT_EQ(rig.guest->Name(), QStringLiteral("A|b <c> & d"));
    // At least two state changes are expected, Connecting first and Waiting last; the steps
    // between are not pinned.
    ASSERT_GE(states.size(), 2);
    EXPECT_EQ(states.at(0).at(0).value<EState>(), EState::Connecting);
    EXPECT_EQ(states.last().at(0).value<EState>(), EState::Waiting);
}

TEST(GuestSession, EmptyNameIsSentAsItIs)
{
    GuestRig rig;
    // An empty name is not refused locally; it still reaches the server as an empty attribute.
    ASSERT_TRUE(rig.ConnectAndWait(QString()));
    EXPECT_TRUE(rig.peer.requests.at(0).contains(QStringLiteral("<GUESTADD NAME=\"\"/>")))
        << rig.peer.requests.at(0).toStdString();
}

TEST(GuestSession, TakenVisitorAsksForTheDirectoryThenOpensTheRoomWithItsMembersAnnounced)
{
    GuestRig rig;
    ASSERT_TRUE(rig.ConnectAndWait());
    // The directory request goes unanswered, holding the session in Joining so the checks below
    // can see that state.
    rig.peer.Silence("USER/USERLIST");
    rig.Take();
    // Taking the visitor starts with exactly one directory request, before any room request.
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.Count("USER/USERLIST") == 1; }));
    EXPECT_EQ(rig.guest->State(), EState::Joining);
    EXPECT_EQ(rig.guest->RoomKey(), QStringLiteral("R9"));
    EXPECT_EQ(rig.guest->StaffKey(), QStringLiteral("U5"));
    EXPECT_EQ(rig.guest->StaffName(), QStringLiteral("Sam Staff"));
    // The directory request carries the visitor's key.
    EXPECT_TRUE(rig.peer.requests.last().contains(QStringLiteral("USERKEY=\"G77\"")));
    // No room before the directory is in.
    DrainEvents();
    // Events are drained first so that any early room would have appeared. None must, and ROOMONE
    // must not yet be sent.
    EXPECT_EQ(rig.guest->Room(), nullptr);
    EXPECT_EQ(rig.peer.Count("CHAT/ROOMONE"), 0);

    // The directory answer is pushed by hand because the earlier request was silenced. The
    // handlers AnswerTheRoom sets answer the ROOMONE and GETTALK requests that follow.
    rig.AnswerTheRoom();
    rig.peer.Push(
        Msg("USER", QStringLiteral("<USERLIST CUR=\"0\" TOTAL=\"0\"><ITEM NAME=\"Sam Staff\" KEY=\"U5\" "
                                   "PKEY=\"0\" STATUS=\"1\"/></USERLIST>")));
    // roomOpened is expected exactly once, so it must fire after this spy exists, while WaitUntil
    // runs events.
    QSignalSpy opened(rig.guest.get(), &CGuestSession::roomOpened);
    ASSERT_TRUE(WaitUntil([&] { return !rig.SystemLines().isEmpty(); }));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(rig.guest->State(), EState::InRoom);
    // The one system line announces the staff member; the visitor's own presence is not announced.
    EXPECT_EQ(rig.SystemLines(), QStringList{QStringLiteral("Sam Staff joined the chat.")});
    EXPECT_EQ(rig.guest->Room()->RoomKey(), QStringLiteral("R9"));
    EXPECT_EQ(rig.guest->Room()->MemberKeys(), QStringList{QStringLiteral("U5")});
    // History is asked for once when the room opens.
    EXPECT_EQ(rig.peer.Count("CHAT/GETTALK"), 1);
}

TEST(GuestSession, MessagesGoBothWaysInTheRoom)
{
    GuestRig rig;
    ASSERT_TRUE(rig.ConnectAndWait());
    rig.AnswerTheRoom();
    rig.Take();
    ASSERT_TRUE(WaitUntil([&] { return !rig.SystemLines().isEmpty(); }));
    CChatRoom* room = rig.guest->Room();
    ASSERT_NE(room, nullptr);

    // A staff message for R9, read by G77, that carries only the sender's key.
    rig.peer.Push(
        Msg("CHAT", QStringLiteral("<MSG ROOMKEY=\"R9\" USERKEY=\"U5\" READ=\"G77\" NUMBER=\"1\" "
                                   "TIME=\"1700000000000\" FONT=\"\" FORMAT=\"\" FONTSIZE=\"\">How can "
                                   "I help?</MSG>")));
    // The client answers a received message with CHAT/MSGRESULT, used here as the sign that the
    // message was handled.
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.Count("CHAT/MSGRESULT") == 1; }));
    const auto message = std::find_if(room->Lines().cbegin(), room->Lines().cend(),
                                      [](const SChatLine& l) { return l.kind == SChatLine::EKind::Message; });
    ASSERT_NE(message, room->Lines().cend());
    EXPECT_EQ(message->text, QStringLiteral("How can I help?"));
    // The sender's name is found from key U5, which the directory and room answered as Sam Staff.
    EXPECT_EQ(message->senderName, QStringLiteral("Sam Staff"));
    // Lines from the staff member are not marked as own.
    EXPECT_FALSE(message->own);

    ASSERT_TRUE(room->SendText(QStringLiteral("I need a hand")));
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.Count("CHAT/MSG") == 1; }));
    // ops and requests line up by index, so the first CHAT/MSG op finds its request text.
    const QString sent = rig.peer.requests.at(rig.peer.ops.indexOf(QStringLiteral("CHAT/MSG")));
    EXPECT_TRUE(sent.contains(QStringLiteral("ROOMKEY=\"R9\""))) << sent.toStdString();
    EXPECT_TRUE(sent.contains(QStringLiteral("USERKEY=\"G77\""))) << sent.toStdString();
    EXPECT_TRUE(sent.contains(QStringLiteral("I need a hand"))) << sent.toStdString();
}

TEST(GuestSession, DirectoryInPartsIsAskedForUntilTheLastPart)
{
    GuestRig rig;
    ASSERT_TRUE(rig.ConnectAndWait());
    rig.AnswerTheRoom();
    // Registered after AnswerTheRoom, this handler answers the directory requests. Count already
    // includes the request being answered, so part is 0 for the first and 1 for the second; part 0
    // names U5 and part 1 names U6.
    rig.peer.On("USER/USERLIST", [&rig](const QString&) {
        const int part = rig.peer.Count("USER/USERLIST") - 1;
        return QStringList{Msg("USER", QStringLiteral("<USERLIST CUR=\"%1\" TOTAL=\"1\"><ITEM NAME=\"P%1\" "
                                                      "KEY=\"U%2\" PKEY=\"0\" STATUS=\"1\"/></USERLIST>")
                                           .arg(part)
                                           .arg(part == 0 ? 5 : 6))};
    });
    rig.Take();
    // CUR 0 of TOTAL 1 must make the client ask once more, and CUR 1 ends it. So two requests are
    // expected and both users land in the directory.
    ASSERT_TRUE(WaitUntil([&] { return rig.guest->State() == EState::InRoom; }));
    EXPECT_EQ(rig.peer.Count("USER/USERLIST"), 2);
    EXPECT_NE(rig.data.m_directory.FindUser(QStringLiteral("U5")), nullptr);
    EXPECT_NE(rig.data.m_directory.FindUser(QStringLiteral("U6")), nullptr);
}

// A label for SCOPED_TRACE and the message the peer pushes.
struct StrayCase
{
    const char* name;
    QString message;
};

TEST(GuestSession, WhatIsNotForAVisitorChangesNothing)
{
    GuestRig rig;
    ASSERT_TRUE(rig.ConnectAndWait());
    // Messages a waiting visitor must ignore: a staff login answer, a second key G99, the staff
    // side's room answer, a visitor room answer with an empty room key, a directory part while not
    // joining, and a message for room R1.
    const StrayCase cases[] = {
        {"a login answer",
         Msg("USER", QStringLiteral("<LOGIN RESULT=\"1\" USERKEY=\"U1\" USERNAME=\"Dana\"/>"))},
        {"a second key", GuestAnswer(QStringLiteral("<GUESTADDRESULT KEY=\"G99\"/>"))},
        {"a staff member's answer",
         GuestAnswer(QStringLiteral("<GUESTROOMRESULTA ROOMKEY=\"R1\" GUESTKEY=\"G77\" "
                                    "GUESTNAME=\"Pat\" RESULT=\"Y\"/>"))},
        {"a room without a key",
         GuestAnswer(QStringLiteral("<GUESTROOMRESULTG ROOMKEY=\"\" USERKEY=\"U5\"/>"))},
        {"a directory part while waiting", Msg("USER", QStringLiteral("<USERLIST CUR=\"0\" TOTAL=\"0\"/>"))},
        {"a message of another room", Msg("CHAT", QStringLiteral("<MSG ROOMKEY=\"R1\" USERKEY=\"U5\" "
                                                                 "NUMBER=\"1\">hi</MSG>"))},
    };
    for (const StrayCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh spy per case, so one handled job means this case's message has been processed.
        QSignalSpy jobs(rig.guest.get(), &CGuestSession::jobHandled);
        rig.peer.Push(c.message);
        ASSERT_TRUE(WaitUntil([&] { return jobs.size() == 1; }));
        // After each stray message the visitor is still waiting as G77, has no room, and has sent
        // nothing past GUESTADD.
        EXPECT_EQ(rig.guest->State(), EState::Waiting);
        EXPECT_EQ(rig.guest->GuestKey(), QStringLiteral("G77"));
        EXPECT_TRUE(rig.guest->RoomKey().isEmpty());
        EXPECT_EQ(rig.peer.ops, QStringList{QStringLiteral("GUEST/GUESTADD")});
    }
}

TEST(GuestSession, OneRoomPerVisitor)
{
    GuestRig rig;
    ASSERT_TRUE(rig.ConnectAndWait());
    rig.AnswerTheRoom();
    rig.Take();
    ASSERT_TRUE(WaitUntil([&] { return rig.guest->State() == EState::InRoom; }));
    QSignalSpy jobs(rig.guest.get(), &CGuestSession::jobHandled);
    // A second take, into R10 by U6, arrives while the visitor is already in R9.
    rig.peer.Push(
        GuestAnswer(QStringLiteral("<GUESTROOMRESULTG ROOMKEY=\"R10\" USERKEY=\"U6\" USERNAME=\"X\"/>")));
    ASSERT_TRUE(WaitUntil([&] { return jobs.size() == 1; }));
    // The first room and staff member stay, and no second directory request is sent.
    EXPECT_EQ(rig.guest->RoomKey(), QStringLiteral("R9"));
    EXPECT_EQ(rig.guest->StaffKey(), QStringLiteral("U5"));
    EXPECT_EQ(rig.peer.Count("USER/USERLIST"), 1);
}

TEST(GuestSession, RefusedVisitorIsBackAtHisNameAndMayTryAgainOnANewConnection)
{
    GuestRig rig;
    // Count includes the request being answered. So the first GUESTADD gets an empty key, which is
    // a refusal, and the second gets G78.
    rig.peer.On("GUEST/GUESTADD", [&rig](const QString&) {
        const bool first = rig.peer.Count("GUEST/GUESTADD") == 1;
        return QStringList{GuestAnswer(first ? QStringLiteral("<GUESTADDRESULT KEY=\"\"/>")
                                             : QStringLiteral("<GUESTADDRESULT KEY=\"G78\"/>"))};
    });
    QSignalSpy refused(rig.guest.get(), &CGuestSession::refused);
    // A blank name; the refusal comes from the empty key the peer returns.
    rig.guest->Connect(QStringLiteral("   "));
    ASSERT_TRUE(WaitUntil([&] { return refused.size() == 1; }));
    EXPECT_EQ(rig.guest->State(), EState::NameEntry);
    // Refusal closes the connection and clears the key.
    EXPECT_FALSE(rig.guest->IsConnected());
    EXPECT_TRUE(rig.guest->GuestKey().isEmpty());

    ASSERT_TRUE(rig.ConnectAndWait(QStringLiteral("Pat")));
    // The retry opens a second connection rather than reusing the first.
    EXPECT_EQ(rig.peer.Connections(), 2);
    EXPECT_EQ(rig.guest->GuestKey(), QStringLiteral("G78"));
}

TEST(GuestSession, ConnectIsIgnoredWhileConnectingOrWaiting)
{
    GuestRig rig;
    // The second Connect comes while the first is still connecting, the third once it waits.
    // Neither may fetch, send or connect again.
    rig.guest->Connect(QStringLiteral("Pat"));
    rig.guest->Connect(QStringLiteral("Pat again"));
    ASSERT_TRUE(WaitUntil([&] { return rig.guest->State() == EState::Waiting; }));
    rig.guest->Connect(QStringLiteral("Pat thrice"));
    DrainEvents();
    EXPECT_EQ(rig.fetches, 1);
    EXPECT_EQ(rig.peer.Count("GUEST/GUESTADD"), 1);
    EXPECT_EQ(rig.peer.Connections(), 1);
}

TEST(GuestSession, WithoutAServerNothingIsTried)
{
    GuestRig rig;
    // With no host, Connect fails at once. connectFailed is counted without waiting for events,
    // and no fetch is made.
    rig.data.m_session.strHost.clear();
    QSignalSpy failed(rig.guest.get(), &CGuestSession::connectFailed);
    rig.guest->Connect(QStringLiteral("Pat"));
    EXPECT_EQ(failed.size(), 1);
    EXPECT_EQ(rig.guest->State(), EState::NameEntry);
    EXPECT_EQ(rig.fetches, 0);
}

TEST(GuestSession, UnreachableServerIsReported)
{
    GuestRig rig;
    // This fetch reports failure and leaves the port at 0.
    rig.guest->SetServerFetch([&rig](const QString&, std::function<void(bool)> done) {
        rig.data.m_server.m_nServerInfoPort = 0; // nothing listens there
        done(false);
    });
    QSignalSpy failed(rig.guest.get(), &CGuestSession::connectFailed);
    rig.guest->Connect(QStringLiteral("Pat"));
    ASSERT_TRUE(WaitUntil([&] { return failed.size() == 1; }));
    // A failed connect returns the visitor to name entry.
    EXPECT_EQ(rig.guest->State(), EState::NameEntry);
}

TEST(GuestSession, LostWhileWaitingGoesBackToTheName)
{
    GuestRig rig;
    ASSERT_TRUE(rig.ConnectAndWait());
    QSignalSpy lost(rig.guest.get(), &CGuestSession::connectionLost);
    // Dropping the client while waiting yields one connectionLost, a return to name entry and an
    // empty key.
    rig.peer.DropClient();
    ASSERT_TRUE(WaitUntil([&] { return lost.size() == 1; }));
    EXPECT_EQ(rig.guest->State(), EState::NameEntry);
    EXPECT_TRUE(rig.guest->GuestKey().isEmpty());
}

TEST(GuestSession, LostInTheRoomKeepsTheRoom)
{
    GuestRig rig;
    ASSERT_TRUE(rig.ConnectAndWait());
    rig.AnswerTheRoom();
    rig.Take();
    ASSERT_TRUE(WaitUntil([&] { return !rig.SystemLines().isEmpty(); }));
    QSignalSpy lost(rig.guest.get(), &CGuestSession::connectionLost);
    rig.peer.DropClient();
    ASSERT_TRUE(WaitUntil([&] { return lost.size() == 1; }));
    // In the room, a lost connection ends in Closed, yet the room and its lines stay for the
    // visitor to read.
    EXPECT_EQ(rig.guest->State(), EState::Closed);
    ASSERT_NE(rig.guest->Room(), nullptr);
    EXPECT_EQ(rig.SystemLines(), QStringList{QStringLiteral("Sam Staff joined the chat.")});
}

TEST(GuestSession, FinishLeavesTheRoom)
{
    GuestRig rig;
    ASSERT_TRUE(rig.ConnectAndWait());
    rig.AnswerTheRoom();
    rig.Take();
    ASSERT_TRUE(WaitUntil([&] { return rig.guest->State() == EState::InRoom; }));
    // Finish sends ROOMOUT with room R9 and key G77, then disconnects and leaves the state Closed.
    rig.guest->Finish();
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.Count("CHAT/ROOMOUT") == 1; }));
    const QString out = rig.peer.requests.at(rig.peer.ops.indexOf(QStringLiteral("CHAT/ROOMOUT")));
    EXPECT_TRUE(out.contains(QStringLiteral("ROOMKEY=\"R9\""))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("USERKEY=\"G77\""))) << out.toStdString();
    EXPECT_FALSE(rig.guest->IsConnected());
    EXPECT_EQ(rig.guest->State(), EState::Closed);
}

} // namespace
