// Calls between real clients through the reference server: the call signalling goes
// over the server, the phones are in-process stand-ins on one exchange. Arvid calls
// Brana from the directory's menu; her window opens, she answers, one of them hangs up.
#include "DevServerDesk.h"

#include "integrations/CBaresipPhone.h"
#include "integrations/CCallDesk.h"
#include "integrations/CSipCall.h"
#include "ui/CDlgSipStart.h"

#include "support/CLoopbackPhone.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using DLG_UI::CDlgSipStart;
namespace MC = MainCommand;

namespace {

// Short ring, tick and close-delay intervals (milliseconds, going by the names) so the call steps
// in these tests pass quickly.
SCallTimings CallTimings()
{
    SCallTimings t;
    t.ringMs = 20;
    t.tickMs = 5;
    t.closeDelayMs = 10;
    return t;
}

struct SCallRoom
{
    SServer server;
    SLoopbackExchange exchange;

    // A failed start is only an expectation, so the test carries on and then fails at its first
    // login.
    SCallRoom() { EXPECT_TRUE(server.Start(Company())); }
    // Each test equips both clients before they log in, giving them phones from the shared
    // exchange and the short call timings.
    void Equip(SClient& client)
    {
        client.window->SetSoftPhoneFactory(exchange.Factory());
        client.window->Calls().SetTimings(CallTimings());
    }
    // Arvid calls Brana from the organization tree.
    void Call(SClient& arvid, int command)
    {
        // U002 is the callee's user key. The command acts on the tree's selection, so the
        // selection is made first.
        arvid.Select(arvid.Org(), {QStringLiteral("U002")});
        arvid.Pane()->RunCommand(command);
    }
};

} // namespace

TEST(CallsWithServer, ACallIsPlacedAnsweredAndHungUp)
{
    SCallRoom room;
    SClient arvid, brana;
    room.Equip(arvid);
    room.Equip(brana);
    ASSERT_TRUE(arvid.Login(room.server, "arvid"));
    ASSERT_TRUE(brana.Login(room.server, "brana"));
    // The login gave each of them the soft-phone account of the company file.
    EXPECT_EQ(arvid.data.m_session.strMySip, QStringLiteral("1001"));

    // FaceTalk places a video call, which the callee's IsVideo confirms below. The later VoiceTalk
    // call checks the opposite.
    room.Call(arvid, MC::FaceTalk);
    ASSERT_NE(arvid.window->CallWindow(), nullptr);
    QPointer<CDlgSipStart> caller = arvid.window->CallWindow();
    EXPECT_TRUE(caller->isVisible());
    EXPECT_EQ(caller->NameLabel()->text(), QStringLiteral("Brana Volkova"));

    // Brana's client opens its window for the call the server put through.
    ASSERT_TRUE(WaitUntil([&] { return brana.window->CallWindow() != nullptr; }));
    QPointer<CDlgSipStart> callee = brana.window->CallWindow();
    EXPECT_TRUE(callee->isVisible());
    EXPECT_EQ(callee->NameLabel()->text(), QStringLiteral("Arvid Kesselring"));
    CSipCall* theirs = callee->Call();
    CSipCall* ours = caller->Call();
    EXPECT_TRUE(theirs->IsVideo());
    EXPECT_EQ(theirs->From(), QStringLiteral("U001"));
    EXPECT_EQ(theirs->To(), QStringLiteral("U002"));
    // The callee's call shows the key first. The caller's call receives it later over the server,
    // hence the wait until both match and are non-empty.
    ASSERT_TRUE(WaitUntil([&] { return ours->SipKey() == theirs->SipKey() && !ours->SipKey().isEmpty(); }));

    // Her phone registered, she told the caller, his phone dialled hers with video.
    ASSERT_TRUE(WaitUntil([&] { return callee->AnswerButton()->isEnabled(); }));
    EXPECT_TRUE(room.exchange.journal.contains(QStringLiteral("1001: O_Phone_Call 1002 1")));
    QTest::mouseClick(callee->AnswerButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return ours->IsConnected() && theirs->IsConnected(); }));
    // Waiting for two counted seconds shows that the call timer runs before the state label is
    // compared with the talking text.
    ASSERT_TRUE(WaitUntil([&] { return ours->Seconds() >= 2; }));
    EXPECT_EQ(caller->StateLabel()->text(), arvid.data.Text(QStringLiteral("VOICETALKING")));

    // He hangs up: both windows go.
    QTest::mouseClick(caller->HangUpButton(), Qt::LeftButton);
    // A QPointer turns null once its window is deleted, so this waits for both windows to be
    // destroyed, not just hidden.
    ASSERT_TRUE(WaitUntil([&] { return caller.isNull() && callee.isNull(); }));
    // No current call on either side, which the second call below relies on.
    EXPECT_EQ(arvid.window->Calls().Current(), nullptr);
    EXPECT_EQ(brana.window->Calls().Current(), nullptr);

    // And the next call can begin.
    room.Call(arvid, MC::VoiceTalk);
    ASSERT_NE(arvid.window->CallWindow(), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return brana.window->CallWindow() != nullptr; }));
    EXPECT_FALSE(brana.window->CallWindow()->Call()->IsVideo());
}

// The caller hangs up while the callee's answer button is enabled and before it is pressed. The
// callee's window must still close, which can only be learned through the server.
TEST(CallsWithServer, TheCallerGivingUpBeforeTheAnswerClosesTheCalleesWindow)
{
    SCallRoom room;
    SClient arvid, brana;
    room.Equip(arvid);
    room.Equip(brana);
    ASSERT_TRUE(arvid.Login(room.server, "arvid"));
    ASSERT_TRUE(brana.Login(room.server, "brana"));
    room.Call(arvid, MC::VoiceTalk);
    QPointer<CDlgSipStart> caller = arvid.window->CallWindow();
    ASSERT_TRUE(WaitUntil([&] { return brana.window->CallWindow() != nullptr; }));
    QPointer<CDlgSipStart> callee = brana.window->CallWindow();
    ASSERT_TRUE(WaitUntil([&] { return callee->AnswerButton()->isEnabled(); }));

    QTest::mouseClick(caller->HangUpButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return caller.isNull() && callee.isNull(); }));
}

TEST(CallsWithServer, ALockedColleagueTurnsTheCallDownAtOnce)
{
    SCallRoom room;
    SClient arvid, brana;
    room.Equip(arvid);
    room.Equip(brana);
    ASSERT_TRUE(arvid.Login(room.server, "arvid"));
    ASSERT_TRUE(brana.Login(room.server, "brana"));
    // The callee's session is locked before the call arrives. Afterwards no call window or current
    // call may exist on her side.
    brana.window->Session().Lock();
    room.Call(arvid, MC::VoiceTalk);
    QPointer<CDlgSipStart> caller = arvid.window->CallWindow();
    // The caller's window opens at once and closes only when the refusal comes back.
    ASSERT_FALSE(caller.isNull());
    ASSERT_TRUE(WaitUntil([&] { return caller.isNull(); })) << "the caller's window closes on the refusal";
    EXPECT_EQ(brana.window->CallWindow(), nullptr);
    EXPECT_EQ(brana.window->Calls().Current(), nullptr);
}

// Uses real baresip engines and the server's own SIP registrar in place of the loopback exchange.
// The test is skipped unless both the program and its ctrl_tcp module are found, and each wait is
// allowed 20 seconds.
TEST(CallsWithServer, ARealCallBetweenTwoSipEnginesThroughTheServersRegistrar)
{
    if (CChildProgram::Find(QStringLiteral("baresip")).isEmpty() ||
        !QFileInfo::exists(SBaresipConfig().moduleDir + QStringLiteral("/ctrl_tcp.so")))
        GTEST_SKIP() << "the SIP engine is not installed";
    SServer server;
    ASSERT_TRUE(server.Start(Company()));
    // The registrar's port must be known, since both engines register there.
    ASSERT_NE(server->SipPort(), 0);
    // Real engines without sound devices: a tone goes out, nothing plays.
    const SoftPhoneFactory engines = [] {
        SBaresipConfig config;
        config.silentMedia = true;
        return std::unique_ptr<COrbelinSoftPhoneEx>(std::make_unique<CBaresipPhone>(config));
    };
    SClient arvid, brana;
    for (SClient* client : {&arvid, &brana}) {
        client->window->SetSoftPhoneFactory(engines);
        client->window->Calls().SetTimings(CallTimings());
    }
    ASSERT_TRUE(arvid.Login(server, "arvid"));
    ASSERT_TRUE(brana.Login(server, "brana"));
    // The login passes the server's SIP port into the client's settings as text.
    EXPECT_EQ(arvid.data.m_server.m_strSipPort, QString::number(server->SipPort()));

    arvid.Select(arvid.Org(), {QStringLiteral("U002")});
    arvid.Pane()->RunCommand(MC::VoiceTalk);
    QPointer<CDlgSipStart> caller = arvid.window->CallWindow();
    ASSERT_FALSE(caller.isNull());
    ASSERT_TRUE(WaitUntil([&] { return brana.window->CallWindow() != nullptr; }, 20000));
    QPointer<CDlgSipStart> callee = brana.window->CallWindow();
    // Both engines registered, the caller's dialled through the registrar, hers rings.
    ASSERT_TRUE(WaitUntil([&] { return callee->AnswerButton()->isEnabled(); }, 20000));
    QTest::mouseClick(callee->AnswerButton(), Qt::LeftButton);
    ASSERT_TRUE(
        WaitUntil([&] { return caller->Call()->IsConnected() && callee->Call()->IsConnected(); }, 20000));

    // She hangs up: the engines end the call, both windows go.
    QTest::mouseClick(callee->HangUpButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return caller.isNull() && callee.isNull(); }, 20000));
}

// Registers one engine directly, with no client window, once with the right password and once with
// a wrong one. Only the first registration status is compared: 200 for accepted, 403 for refused.
TEST(CallsWithServer, TheServersRegistrarTellsARealEngineWhetherItsPasswordIsRight)
{
    if (CChildProgram::Find(QStringLiteral("baresip")).isEmpty() ||
        !QFileInfo::exists(SBaresipConfig().moduleDir + QStringLiteral("/ctrl_tcp.so")))
        GTEST_SKIP() << "the SIP engine is not installed";
    SServer server;
    ASSERT_TRUE(server.Start(Company()));
    const QString at = QStringLiteral("127.0.0.1:%1").arg(server->SipPort());
    const struct
    {
        const char* password;
        int status;
    } cases[] = {{"sip-arvid", 200}, {"guess", 403}};
    for (const auto& c : cases) {
        SBaresipConfig config;
        config.silentMedia = true;
        // A new phone for each case, so the first registration cannot carry over into the second.
        CBaresipPhone phone(config);
        QList<int> statuses;
        QObject::connect(&phone, &COrbelinSoftPhoneEx::phoneEvent, [&](int kind, int status) {
            if (kind == COrbelinSoftPhoneEx::kRegistration)
                statuses << status;
        });
        // 1001 is the soft-phone account the first test saw assigned to the caller at login.
        phone.SetServerInfo(at, QString::number(server->SipPort()), QStringLiteral("1001"),
                            QString::fromLatin1(c.password));
        // Start has to return 0 before the account is registered. The status then arrives later as
        // a phoneEvent.
        ASSERT_EQ(phone.O_Phone_Start(), 0);
        phone.O_Phone_Account();
        ASSERT_TRUE(WaitUntil([&] { return !statuses.isEmpty(); }, 20000)) << c.password;
        EXPECT_EQ(statuses.first(), c.status) << c.password;
        // The phone is closed at the end of each case, before it is destroyed, so the next case
        // starts its own engine.
        phone.O_Phone_Close();
    }
}
