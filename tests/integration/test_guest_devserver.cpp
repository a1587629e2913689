// Guest chat end to end on the reference server: a visitor's program in the guest role
// and a colleague's session, each with the server description over real HTTP. The
// colleague lists the waiting visitors, takes one, both get the room, and they talk.
#include "DevServerHarness.h"
#include "SessionClient.h"

#include "app/CGuestSession.h"
#include "chat/CChatRoom.h"

#include "support/EventWait.h"
#include "support/FastTimings.h"
#include "support/QtPrinters.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>

using devtest::SServer;
using EGuest = CGuestSession::EState;
using State = CSessionController::EState;

namespace {

// The visitor's name mixes a bar, angle brackets and an ampersand, so each check that compares
// names on both sides also shows these characters come through the server and protocol unaltered.
const QString kName = QStringLiteral("A|b <c> & d");

// The program started with "-guest -host:127.0.0.1:<web port>".
struct GuestClient
{
    CMainData data;
    COM_SOCKET::CTrustedCertificates trusted;
    // Fetches the server description over HTTP; the fetch hook below reaches it through this, so
    // it must outlive the guest session.
    std::unique_ptr<CServerDiscovery> discovery;
    // Declared after data, trusted and discovery, so it is destroyed before all three, which it or
    // its fetch hook use.
    std::unique_ptr<CGuestSession> guest;
    // Counts certificate prompts: the TLS mode expects exactly one, and the plain modes expect
    // none.
    int certificateQuestions = 0;

    explicit GuestClient(SServer& server)
    {
        data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
        // Mirrors the program's -host argument: the server's web port, where the description is
        // served, not the chat port.
        data.m_session.strHost = QStringLiteral("127.0.0.1:%1").arg(server->WebPort());
        discovery = std::make_unique<CServerDiscovery>(data.m_server, SDiscoveryConfig());
        // Bypassing any system proxy keeps the loopback request direct; the 2000 ms timeout ends a
        // failed fetch well inside the 10000 ms state wait.
        discovery->SetUseSystemProxy(false);
        discovery->SetTimeoutMs(2000);
        guest = std::make_unique<CGuestSession>(data, trusted, FastTimings());
        // The guest session asks for the server description through this hook; each call connects
        // a one-shot handler to finished and then starts a fetch for the given host.
        guest->SetServerFetch([this](const QString& host, std::function<void(bool)> done) {
            // The connection handle sits in a shared_ptr that the handler captures, so the handler
            // can disconnect itself; without this, a later fetch's finished would call earlier
            // done callbacks again.
            auto connection = std::make_shared<QMetaObject::Connection>();
            *connection =
                QObject::connect(discovery.get(), &CServerDiscovery::finished, [connection, done](bool ok) {
                    // Disconnect before calling done, so this done runs once even if finished
                    // fires again later.
                    QObject::disconnect(*connection);
                    done(ok);
                });
            discovery->Fetch(host);
        });
        // The visitor accepts the server's own certificate when asked.
        QObject::connect(guest.get(), &CGuestSession::certificateQuestion,
                         [this](const COM_SOCKET::SCertificateInfo& info) {
                             ++certificateQuestions;
                             // Always answers yes, so the TLS handshake goes on; the count is
                             // taken first so it is there even if the answer moves the state on at
                             // once.
                             guest->AnswerCertificate(info.questionId, true);
                         });
    }
    // Polls the guest state until it equals the wanted one or boundMs passes, and returns what
    // WaitUntil reports, false on timeout.
    bool WaitState(EGuest state, int boundMs = 10000)
    {
        return WaitUntil([&] { return guest->State() == state; }, boundMs);
    }
};

// Finds the first line whose text matches exactly; a null room or no match gives nullptr, so it
// also serves as a WaitUntil predicate while the room may not exist yet.
const SChatLine* FindLine(const CChatRoom* room, const QString& text)
{
    if (!room)
        return nullptr;
    const auto it = std::find_if(room->Lines().cbegin(), room->Lines().cend(),
                                 [&](const SChatLine& line) { return line.text == text; });
    return it == room->Lines().cend() ? nullptr : &*it;
}

// One transport variant that the guest test repeats over: a trace label, whether the company's ssl
// option is on, and the framing.
struct SMode
{
    const char* name;
    bool tls;
    COM_SOCKET::Framing framing;
};

TEST(GuestWithServer, ColleagueTakesTheVisitorAndTheyTalk)
{
    // Three modes: both framings without TLS, and TLS with length-prefixed framing only.
    const SMode modes[] = {
        {"plain, length-prefixed", false, COM_SOCKET::Framing::LengthPrefixed},
        {"TLS, length-prefixed", true, COM_SOCKET::Framing::LengthPrefixed},
        {"plain, decimal header", false, COM_SOCKET::Framing::DecimalHeader},
    };
    // Each mode builds a fresh server and fresh clients inside the loop, so nothing carries
    // between runs; an ASSERT failure returns from the whole test and skips the later modes.
    for (const SMode& mode : modes) {
        SCOPED_TRACE(mode.name);
        SServer server;
        ASSERT_TRUE(server.Start(devtest::SampleCompany(), devtest::TestConfig(mode.framing)));
        // The ssl option is switched after Start but before any client connects, which picks TLS
        // or plain for this mode.
        for (SRV::SOption& option : server->Company().options)
            if (option.name == u"ssl")
                option.text = mode.tls ? QStringLiteral("1") : QStringLiteral("0");

        devtest::SessionClient arvid;
        arvid.data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
        // The colleague also accepts the certificate, which the TLS mode needs before he can come
        // online.
        arvid.ui.onCertificate = [&](const COM_SOCKET::SCertificateInfo& info) {
            arvid.session->AnswerCertificate(info.questionId, true);
        };
        arvid.Login(server, QStringLiteral("arvid"), QStringLiteral("orbelinarvid"));
        ASSERT_TRUE(arvid.WaitState(State::Online));

        GuestClient visitor(server);
        visitor.guest->Connect(kName);
        ASSERT_TRUE(visitor.WaitState(EGuest::Waiting));
        // One certificate prompt under TLS, none in plain.
        EXPECT_EQ(visitor.certificateQuestions, mode.tls ? 1 : 0);
        // The key the server gave the visitor, which must match the list entry and later the
        // sender key of his messages.
        const QString guestKey = visitor.guest->GuestKey();
        ASSERT_FALSE(guestKey.isEmpty());

        // The colleague sees him waiting, by name, and takes him.
        QSignalSpy lists(arvid.session.get(), &CSessionController::guestList);
        // The spy already exists before the request, so an answer that arrives during the wait is
        // counted.
        arvid.session->RequestGuestList();
        ASSERT_TRUE(WaitUntil([&] { return lists.size() == 1; }));
        // The first argument of the first guestList emission; it has exactly one entry because
        // only this visitor is waiting.
        const auto waiting = lists.at(0).at(0).value<QList<COM_TXT::SGuestEntry>>();
        ASSERT_EQ(waiting.size(), 1);
        EXPECT_EQ(waiting.at(0).NAME, kName);
        EXPECT_EQ(waiting.at(0).KEY, guestKey);
        arvid.session->TakeGuest(waiting.at(0).KEY);

        // Both sides get the room.
        ASSERT_TRUE(visitor.WaitState(EGuest::InRoom));
        // The room key from the visitor's side, used to find the same room in the colleague's
        // session.
        const QString roomKey = visitor.guest->RoomKey();
        // The join notice carries the colleague's display name, not his login name.
        ASSERT_TRUE(WaitUntil([&] {
            return FindLine(visitor.guest->Room(), QStringLiteral("Arvid Kesselring joined the chat."));
        }));
        EXPECT_EQ(visitor.guest->StaffName(), QStringLiteral("Arvid Kesselring"));
        EXPECT_EQ(visitor.guest->Room()->MemberNames(), QStringList{QStringLiteral("Arvid Kesselring")});
        // The colleague's session may get the room after the visitor does, so this waits instead
        // of checking at once.
        ASSERT_TRUE(WaitUntil([&] { return arvid.session->Room(roomKey) != nullptr; }));
        CChatRoom* staffRoom = arvid.session->Room(roomKey);
        EXPECT_EQ(staffRoom->MemberNames(), QStringList{kName});
        // The talk list entry for the room marks a live guest and keeps the visitor's name exactly
        // as he sent it.
        const CListTalkBox::ITEM* entry = arvid.data.m_talkList.Find(roomKey);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->liveGuest, 1);
        EXPECT_EQ(entry->strVisitorName, kName);
        // The list asked for after the taking no longer holds him.
        ASSERT_TRUE(WaitUntil([&] { return lists.size() == 2; }));
        // The second guestList comes with no further call here, and it lists nobody because the
        // visitor has been taken.
        EXPECT_TRUE(lists.at(1).at(0).value<QList<COM_TXT::SGuestEntry>>().isEmpty());

        // A message each way, each side naming the other.
        ASSERT_TRUE(visitor.guest->Room()->SendText(QStringLiteral("Is anyone there?")));
        // Waits for the message to reach the colleague; the lambda's result is not kept, so the
        // next line looks the line up again.
        ASSERT_TRUE(WaitUntil([&] { return FindLine(staffRoom, QStringLiteral("Is anyone there?")); }));
        const SChatLine* fromVisitor = FindLine(staffRoom, QStringLiteral("Is anyone there?"));
        EXPECT_EQ(fromVisitor->senderName, kName);
        // On the colleague's side the sender key is the visitor's guest key.
        EXPECT_EQ(fromVisitor->senderKey, guestKey);
        EXPECT_FALSE(fromVisitor->own);
        ASSERT_TRUE(staffRoom->SendText(QStringLiteral("Yes, how can I help?")));
        ASSERT_TRUE(WaitUntil(
            [&] { return FindLine(visitor.guest->Room(), QStringLiteral("Yes, how can I help?")); }));
        const SChatLine* fromStaff = FindLine(visitor.guest->Room(), QStringLiteral("Yes, how can I help?"));
        EXPECT_EQ(fromStaff->senderName, QStringLiteral("Arvid Kesselring"));
        // Lines that come from the other side are never flagged as own.
        EXPECT_FALSE(fromStaff->own);
        // His own line is his.
        const SChatLine* own = FindLine(visitor.guest->Room(), QStringLiteral("Is anyone there?"));
        ASSERT_NE(own, nullptr);
        // The visitor's sent line shows up in his own room, flagged as his.
        EXPECT_TRUE(own->own);

        // The visitor ends his visit: the colleague sees him leave, by name.
        visitor.guest->Finish();
        // The leave notice is built from the visitor's name, special characters included.
        ASSERT_TRUE(
            WaitUntil([&] { return FindLine(staffRoom, kName + QStringLiteral(" left the chat.")); }));
    }
}

TEST(GuestWithServer, SecondColleagueIsToldTheVisitorIsTaken)
{
    SServer server;
    // This test uses the server's default company and configuration.
    ASSERT_TRUE(server.Start());
    devtest::SessionClient arvid, brana;
    arvid.Login(server, QStringLiteral("arvid"), QStringLiteral("orbelinarvid"));
    brana.Login(server, QStringLiteral("brana"), QStringLiteral("orbelinbrana"));
    ASSERT_TRUE(arvid.WaitState(State::Online));
    ASSERT_TRUE(brana.WaitState(State::Online));
    GuestClient visitor(server);
    visitor.guest->Connect(QStringLiteral("Pat"));
    ASSERT_TRUE(visitor.WaitState(EGuest::Waiting));
    const QString key = visitor.guest->GuestKey();

    // The spy on the second colleague exists before either take, so the refusal cannot be missed.
    QSignalSpy refused(brana.session.get(), &CSessionController::guestNotTaken);
    arvid.session->TakeGuest(key);
    ASSERT_TRUE(visitor.WaitState(EGuest::InRoom));
    // The second take is sent only after the visitor is in a room, so the first take has already
    // won.
    brana.session->TakeGuest(key);
    ASSERT_TRUE(WaitUntil([&] { return refused.size() == 1; }));
    // The refusal names the same guest key that the second colleague tried.
    EXPECT_EQ(refused.at(0).at(0).value<COM_TXT::SGuestRoomTaken>().GUESTKEY, key);
    EXPECT_EQ(brana.session->Room(visitor.guest->RoomKey()), nullptr);
    // The refused colleague gets no room at all, not even an empty one.
    EXPECT_TRUE(brana.session->Rooms().empty());
    // The visitor may hear of his room before Arvid does.
    EXPECT_TRUE(WaitUntil([&] { return arvid.session->Room(visitor.guest->RoomKey()) != nullptr; }));
}

} // namespace
