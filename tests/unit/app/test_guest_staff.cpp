// The staff's side of guest chat in the session: asking for the waiting visitors, taking
// one, and what the answers do to the rooms and the talk list.
#include "app/CMainData.h"
#include "app/CSessionController.h"
#include "chat/CChatRoom.h"

#include "support/EventWait.h"
#include "support/FastTimings.h"
#include "support/PeerRig.h"
#include "support/QtPrinters.h"
#include "support/RecordingUi.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

using COM_TXT::SGuestEntry;

namespace {

// Adds a staff session on top of PeerRig's data and scripted peer. The session is logged in as
// dana at construction, with PeerRig's Fetch as its server fetch.
struct StaffRig : PeerRig
{
    RecordingUi ui;
    COM_SOCKET::CTrustedCertificates trusted;
    std::unique_ptr<CSessionController> session;

    StaffRig()
    {
        // English texts, as in the visitor tests.
        data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
        session = std::make_unique<CSessionController>(data, ui, trusted, FastTimings());
        session->SetServerFetch(Fetch());
        // Login starts here, so every test must wait for Online before pushing or asking.
        session->Login(QStringLiteral("dana"), QStringLiteral("right"), QStringLiteral("127.0.0.1"), false);
    }
    bool Online()
    {
        return WaitUntil([this] { return session->State() == CSessionController::EState::Online; });
    }
    // ops and requests are parallel lists; this collects, in order, the request texts sent under
    // one op.
    QStringList Sent(const QString& op) const
    {
        QStringList sent;
        for (qsizetype i = 0; i < peer.ops.size(); ++i)
            if (peer.ops[i] == op)
                sent << peer.requests[i];
        return sent;
    }
};

TEST(GuestStaff, ListAnswersArriveAsEntriesInTheServersOrder)
{
    StaffRig rig;
    ASSERT_TRUE(rig.Online());
    // Count includes the request being answered, so only the first list holds visitors.
    rig.peer.On("GUEST/GUESTLIST", [&rig](const QString&) {
        // The first list holds two visitors, the next none.
        const bool first = rig.peer.Count("GUEST/GUESTLIST") == 1;
        return QStringList{
            Msg("GUEST", first ? QStringLiteral("<GUESTLISTRESULT><GUESTITEM NAME=\"A|b &lt;c&gt; "
                                                "&amp; d\" KEY=\"G1\"/><GUESTITEM NAME=\"Bo\" "
                                                "KEY=\"G2\"/></GUESTLISTRESULT>")
                               : QStringLiteral("<GUESTLISTRESULT/>"))};
    });
    QSignalSpy lists(rig.session.get(), &CSessionController::guestList);
    rig.session->RequestGuestList();
    ASSERT_TRUE(WaitUntil([&] { return lists.size() == 1; }));
    // Entries keep the server's order, and the escaped name arrives unescaped as "A|b <c> & d".
    EXPECT_EQ(lists.at(0).at(0).value<QList<SGuestEntry>>(),
              (QList<SGuestEntry>{{QStringLiteral("A|b <c> & d"), QStringLiteral("G1")},
                                  {QStringLiteral("Bo"), QStringLiteral("G2")}}));
    rig.session->RequestGuestList();
    ASSERT_TRUE(WaitUntil([&] { return lists.size() == 2; }));
    // An empty list still emits guestList, carrying an empty list.
    EXPECT_TRUE(lists.at(1).at(0).value<QList<SGuestEntry>>().isEmpty());
    // The request itself is a bare GUESTLIST element.
    EXPECT_TRUE(rig.Sent(QStringLiteral("GUEST/GUESTLIST")).at(0).contains(QStringLiteral("<GUESTLIST/>")));
}

TEST(GuestStaff, TakingAVisitorAsksForHisRoomThenForTheListAgain)
{
    StaffRig rig;
    ASSERT_TRUE(rig.Online());
    rig.session->TakeGuest(QStringLiteral("G1"));
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.Count("GUEST/GUESTLIST") == 1; }));
    const qsizetype room = rig.peer.ops.indexOf(QStringLiteral("GUEST/GUESTROOM"));
    ASSERT_GE(room, 0);
    // The list request follows GUESTROOM directly, with no other request between.
    EXPECT_EQ(rig.peer.ops.indexOf(QStringLiteral("GUEST/GUESTLIST")), room + 1);
    EXPECT_TRUE(rig.peer.requests[room].contains(QStringLiteral("<GUESTROOM GUESTKEY=\"G1\"/>")))
        << rig.peer.requests[room].toStdString();
    // Nothing to take without a key.
    rig.session->TakeGuest(QString());
    // After draining events, the empty key has produced no second GUESTROOM.
    DrainEvents();
    EXPECT_EQ(rig.peer.Count("GUEST/GUESTROOM"), 1);
}

TEST(GuestStaff, RoomMadeWithTheVisitorOpensAsAGuestRoom)
{
    StaffRig rig;
    ASSERT_TRUE(rig.Online());
    QSignalSpy refused(rig.session.get(), &CSessionController::guestNotTaken);
    // An accepted room answer (RESULT Y) for room R9 and visitor G1, pushed unasked.
    rig.peer.Push(Msg("GUEST", QStringLiteral("<GUESTROOMRESULTA ROOMKEY=\"R9\" GUESTKEY=\"G1\" "
                                              "GUESTNAME=\"A|b &lt;c&gt; &amp; d\" RESULT=\"Y\"/>")));
    ASSERT_TRUE(WaitUntil([&] { return rig.session->Room(QStringLiteral("R9")) != nullptr; }));
    const CChatRoom* room = rig.session->Room(QStringLiteral("R9"));
    // The room's only member is the visitor, with the escaped name decoded.
    EXPECT_EQ(room->MemberKeys(), QStringList{QStringLiteral("G1")});
    EXPECT_EQ(room->MemberNames(), QStringList{QStringLiteral("A|b <c> & d")});
    const CListTalkBox::ITEM* entry = rig.data.m_talkList.Find(QStringLiteral("R9"));
    ASSERT_NE(entry, nullptr);
    // The talk-list entry marks the room as a guest chat and keeps the visitor's name and key. The
    // visitor is also recorded under G1 with type GUEST.
    EXPECT_EQ(entry->liveGuest, 1);
    EXPECT_EQ(entry->GUESTCHAT, QStringLiteral("1"));
    EXPECT_EQ(entry->strVisitorName, QStringLiteral("A|b <c> & d"));
    EXPECT_EQ(entry->USERKEY, QStringLiteral("G1"));
    EXPECT_EQ(rig.data.m_talkList.Guests().value(QStringLiteral("G1")).type, QStringLiteral("GUEST"));
    // The window asks for the room as any window does.
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.Count("CHAT/ROOMONE") == 1; }));
    EXPECT_EQ(refused.size(), 0);
}

TEST(GuestStaff, VisitorNotGivenOpensNothing)
{
    // Each answer must count as not taken: RESULT N, a lowercase y, and Y with an empty room key.
    // The lowercase row shows the result is compared case-sensitively.
    const char* answers[] = {
        "<GUESTROOMRESULTA ROOMKEY=\"\" GUESTKEY=\"G1\" GUESTNAME=\"\" RESULT=\"N\"/>",
        "<GUESTROOMRESULTA ROOMKEY=\"R9\" GUESTKEY=\"G1\" GUESTNAME=\"Pat\" RESULT=\"y\"/>",
        "<GUESTROOMRESULTA ROOMKEY=\"\" GUESTKEY=\"G1\" GUESTNAME=\"Pat\" RESULT=\"Y\"/>",
    };
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        // A fresh rig per answer, so no room from an earlier row can linger.
        StaffRig rig;
        ASSERT_TRUE(rig.Online());
        QSignalSpy refused(rig.session.get(), &CSessionController::guestNotTaken);
        rig.peer.Push(Msg("GUEST", QString::fromLatin1(answer)));
        ASSERT_TRUE(WaitUntil([&] { return refused.size() == 1; }));
        EXPECT_TRUE(rig.session->Rooms().empty());
        EXPECT_EQ(rig.data.m_talkList.Find(QStringLiteral("R9")), nullptr);
        // The refusal signal carries the visitor's key.
        EXPECT_EQ(refused.at(0).at(0).value<COM_TXT::SGuestRoomTaken>().GUESTKEY, QStringLiteral("G1"));
    }
}

TEST(GuestStaff, VisitorsAnswersDoNotTouchAStaffSession)
{
    StaffRig rig;
    ASSERT_TRUE(rig.Online());
    QSignalSpy jobs(rig.session.get(), &CSessionController::jobHandled);
    // Answers meant for a visitor: a new key G5 and a visitor-side room answer.
    rig.peer.Push(Msg("GUEST", QStringLiteral("<GUESTADDRESULT KEY=\"G5\"/>")));
    rig.peer.Push(
        Msg("GUEST", QStringLiteral("<GUESTROOMRESULTG ROOMKEY=\"R3\" USERKEY=\"U1\" USERNAME=\"x\"/>")));
    ASSERT_TRUE(WaitUntil([&] { return jobs.size() >= 2; }));
    // The staff session's own key stays U1 and no room opens.
    EXPECT_EQ(rig.data.m_session.OwnKey(), QStringLiteral("U1"));
    EXPECT_TRUE(rig.session->Rooms().empty());
}

} // namespace
