// A call without windows: the phone driven in order, the call signalling sent and taken
// only when it belongs to the call, and the desk that lets one call in at a time.
#include "app/CMainData.h"
#include "integrations/CCallDesk.h"
#include "integrations/CSipCall.h"
#include "protocol/CXmlWork.h"

#include "support/CLoopbackPhone.h"
#include "support/CReceiver.h"
#include "support/EventWait.h"
#include "support/QtPrinters.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>

using COM_TXT::SSipSignal;
using Phone = COrbelinSoftPhoneEx;

namespace {

// Own user U0 (SIP 1000); U1 and U2 colleagues with phones; U3 without one.
constexpr const char* kCompany = "<XML><VER>20150915</VER><USER><USERLIST CUR=\"0\" TOTAL=\"0\">"
                                 "<DIR NAME=\"Top\" KEY=\"T\" PKEY=\"0\"/>"
                                 "<ITEM NAME=\"Me\" KEY=\"U0\" PKEY=\"T\" STATUS=\"1\" SIP=\"1000\"/>"
                                 "<ITEM NAME=\"Ann\" KEY=\"U1\" PKEY=\"T\" STATUS=\"1\" SIP=\"1001\"/>"
                                 "<ITEM NAME=\"Bo\" KEY=\"U2\" PKEY=\"T\" STATUS=\"1\" SIP=\"1002\"/>"
                                 "<ITEM NAME=\"Cy\" KEY=\"U3\" PKEY=\"T\" STATUS=\"1\"/>"
                                 "</USERLIST></USER></XML>";

// A request as the inner part of its category element, the writer's line breaks gone.
QString Inner(QString request)
{
    // Taking out the writer's line breaks first lets the anchored pattern span the whole request,
    // since "." does not cross a line break by default and the envelope would otherwise stay.
    request.remove(QStringLiteral("\r\n"));
    static const QRegularExpression envelope(
        QStringLiteral("^<XML><VER>20150915</VER><ALARM>(.*)</ALARM></XML>$"));
    const auto match = envelope.match(request);
    return match.hasMatch() ? match.captured(1) : request;
}

// Builds a signal as the desk or call would get it from the server. Result defaults to 0 and video
// to empty, so only the cases that care set them. For example, Signal("SIPRESULT", "K1", "U0",
// "U1", 1) is a yes for key K1 from U0 to U1.
SSipSignal Signal(const char* op, const char* key, const char* from, const char* to, int result = 0,
                  const char* video = "")
{
    SSipSignal s;
    s.operation = QString::fromLatin1(op);
    s.SIPKEY = QString::fromLatin1(key);
    s.FROM_USERKEY = QString::fromLatin1(from);
    s.TO_USERKEY = QString::fromLatin1(to);
    s.RESULT = result;
    s.VIDEO = QString::fromLatin1(video);
    return s;
}

// Shrinks every wait to milliseconds: a ring every 5 ms, a tick every 2 ms and a close 5 ms after
// hanging up. The no-answer time stays at 60 s so it never fires unless a test lowers it, as two
// tests do to 20.
SCallTimings Fast()
{
    SCallTimings t;
    t.ringMs = 5;
    t.noAnswerMs = 60000;
    t.tickMs = 2;
    t.closeDelayMs = 5;
    return t;
}

// One directory, one XML worker and one loopback exchange, shared by the calls the rig builds. The
// sent list collects every request a call hands out, reduced to its inner part.
struct SRig
{
    CMainData data;
    // The worker takes the address of data, so data must stay declared above it.
    COM_TXT::CXmlWork work{&data};
    SLoopbackExchange exchange;
    QStringList sent;
    // Each call copies the timings when it is made, so a test must change them before NewCall or
    // Calling.
    SCallTimings timings = Fast();

    // The own key is set in the session and the directory before the company list is fed in.
    SRig()
    {
        data.m_session.myInfo.KEY = QStringLiteral("U0");
        data.m_directory.SetOwnKey(QStringLiteral("U0"));
        CReceiver(data).Job(QString::fromLatin1(kCompany));
    }
    SCallSetup Setup() const
    {
        SCallSetup setup;
        setup.ownKey = QStringLiteral("U0");
        setup.server = QStringLiteral("10.0.0.5");
        setup.port = QStringLiteral("5060");
        setup.number = QStringLiteral("1000");
        setup.password = QStringLiteral("pw");
        setup.speaker = QStringLiteral("Headset");
        setup.microphone = QStringLiteral("Headset mic");
        setup.camera = QStringLiteral("Front camera (/dev/video0)");
        return setup;
    }
    // The send function records the inner text and returns the request's length as the count the
    // call gets back.
    std::unique_ptr<CSipCall> NewCall()
    {
        return std::make_unique<CSipCall>(
            work,
            [this](const QString& request) {
                sent << Inner(request);
                return int(request.size());
            },
            data.m_directory, Setup(), timings);
    }
    // A call from U0 to U1, started, its phone registered (the SIP request sent) and
    // its key K1 given by the server.
    std::unique_ptr<CSipCall> Calling(bool video = false)
    {
        auto call = NewCall();
        call->SetOutgoing(QStringLiteral("U1"), video);
        call->Start(exchange.Factory()());
        // Registration is reported by the loopback after Start returns, so the wait is needed
        // before the SIP request is out.
        WaitUntil([&] { return call->IsSent(); }, 2000);
        // The server's SIPRES gives the call its key K1; clearing sent afterwards leaves tests
        // only what follows.
        call->HandleSignal(Signal("SIPRES", "K1", "U0", "U1"));
        sent.clear();
        return call;
    }
    // A call from U1 to U0 with key K7, started and registered.
    std::unique_ptr<CSipCall> Called(bool video = false)
    {
        // No SIPRES is fed here: an incoming call already carries its key K7.
        auto call = NewCall();
        call->SetIncoming(QStringLiteral("K7"), QStringLiteral("U1"), video);
        call->Start(exchange.Factory()());
        WaitUntil([&] { return call->IsSent(); }, 2000);
        sent.clear();
        return call;
    }
    // Becomes null once the phone has been deleted, which several tests check.
    CLoopbackPhone* Phone() const { return exchange.Last(); }
};

} // namespace

// Minutes are written unpadded and seconds to two digits. For example, 75 is 1 minute 15 seconds
// and gives "( 1 : 15 )", and 600 gives "( 10 : 00 )".
TEST(SipCallTime, MinutesAndTwoDigitSeconds)
{
    const struct
    {
        int seconds;
        const char* text;
    } cases[] = {
        {0, "( 0 : 00 )"}, {9, "( 0 : 09 )"}, {59, "( 0 : 59 )"}, {75, "( 1 : 15 )"}, {600, "( 10 : 00 )"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CSipCall::TimeText(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST(SipCall, TheCallerReadiesThePhoneInOrderAndSaysSipOnceRegistered)
{
    // Each mode gets its own rig, since the phone, the exchange and sent all belong to one rig.
    for (const bool video : {false, true}) {
        SRig rig;
        auto call = rig.NewCall();
        call->SetOutgoing(QStringLiteral("U1"), video);
        QSignalSpy rings(call.get(), &CSipCall::ring);
        call->Start(rig.exchange.Factory()());
        // Server, start, account, then the audio devices; the camera is added only for a video
        // call.
        QStringList expected = {QStringLiteral("SetServerInfo 10.0.0.5:5060 5060 1000"),
                                QStringLiteral("O_Phone_Start"), QStringLiteral("O_Phone_Account"),
                                QStringLiteral("SetDeviceInfo Headset|Headset mic")};
        if (video)
            expected << QStringLiteral("SetDeviceVideoInfo Front camera (/dev/video0)");
        EXPECT_EQ(rig.Phone()->ops, expected);
        EXPECT_EQ(rig.Phone()->password, QStringLiteral("pw"));
        // The phone's operations are made within Start, but the SIP request waits for the
        // registration.
        EXPECT_TRUE(rig.sent.isEmpty()) << "nothing is said before the registration";

        ASSERT_TRUE(WaitUntil([&] { return call->IsSent(); }, 2000));
        EXPECT_EQ(
            rig.sent,
            QStringList{video ? QStringLiteral("<SIP FROM_USERKEY=\"U0\" TO_USERKEY=\"U1\" VIDEO=\"1\"/>")
                              : QStringLiteral("<SIP FROM_USERKEY=\"U0\" TO_USERKEY=\"U1\" VIDEO=\"0\"/>")});
        // The caller rings out from the start.
        EXPECT_TRUE(WaitUntil([&] { return rings.count() >= 2; }, 2000));
        EXPECT_EQ(rings.first().at(0).toBool(), true);
    }
}

// Only 401, 403 and 200 change anything: the first two refuse and close, and 200 sends the SIP
// request.
TEST(SipCall, RegistrationStatusesDecideAloneWhatHappens)
{
    const struct
    {
        int status;
        const char* box; // the message box, or empty
        bool closes;
        bool tells; // the other side hears (SIP sent)
    } cases[] = {
        {100, "", false, false}, // Trying: nothing changes
        {180, "", false, false},
        {408, "", false, false},
        {500, "", false, false},
        {0, "", false, false},
        {403, "PBX FORBIDDEN", true, false},
        {401, "PBX UNAUTHORIZED", true, false},
        {200, "", false, true},
    };
    for (const auto& c : cases) {
        SRig rig;
        auto call = rig.NewCall();
        call->SetOutgoing(QStringLiteral("U1"), false);
        QSignalSpy refused(call.get(), &CSipCall::refused);
        QSignalSpy closed(call.get(), &CSipCall::closed);
        // Status 999 for number 1000 keeps the loopback from reporting a registration itself, so
        // only the emitted event decides.
        rig.exchange.status.insert(QStringLiteral("1000"), 999); // no answer of its own
        call->Start(rig.exchange.Factory()());
        DrainEvents();
        // Any other kind of event is not about the registration.
        emit rig.Phone()->phoneEvent(101, 403);
        emit rig.Phone()->phoneEvent(Phone::kRegistration, c.status);
        DrainEvents();
        // The first character tells an empty box from a named one.
        EXPECT_EQ(refused.count(), *c.box ? 1 : 0) << c.status;
        if (*c.box) {
            EXPECT_EQ(refused.first().at(0).toString(), QString::fromLatin1(c.box));
        }
        EXPECT_EQ(closed.count(), c.closes ? 1 : 0) << c.status;
        EXPECT_EQ(call->IsClosed(), c.closes) << c.status;
        EXPECT_EQ(rig.sent.size(), c.tells ? 1 : 0) << c.status;
        if (c.closes) {
            // The phone goes once its own signal has returned.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_EQ(rig.Phone(), nullptr) << "the phone is closed and gone";
        }
    }
}

// Calling already registered and sent; a second 200 must not send the SIP request again.
TEST(SipCall, ARepeatedRegistrationSaysNothingAgain)
{
    SRig rig;
    auto call = rig.Calling();
    emit rig.Phone()->phoneEvent(Phone::kRegistration, 200);
    DrainEvents();
    EXPECT_TRUE(rig.sent.isEmpty());
}

// A signal is acted on only when its key is K1 and its users are exactly U0 then U1. A SIPRES for
// another key must not replace K1.
TEST(SipCall, OnlyTheCallsOwnSignalsAreActedOn)
{
    // Against a caller U0 -> U1 whose key is K1.
    const struct
    {
        const char* name;
        SSipSignal signal;
        bool dials;
        bool closes;
    } cases[] = {
        {"result 1", Signal("SIPRESULT", "K1", "U0", "U1", 1), true, false},
        {"result 0", Signal("SIPRESULT", "K1", "U0", "U1", 0), false, true},
        {"result 2", Signal("SIPRESULT", "K1", "U0", "U1", 2), false, true},
        {"result with another key", Signal("SIPRESULT", "K2", "U0", "U1", 1), false, false},
        {"result without key", Signal("SIPRESULT", "", "U0", "U1", 1), false, false},
        {"result with the users swapped", Signal("SIPRESULT", "K1", "U1", "U0", 1), false, false},
        {"result naming a third user", Signal("SIPRESULT", "K1", "U2", "U1", 1), false, false},
        {"result for another callee", Signal("SIPRESULT", "K1", "U0", "U2", 1), false, false},
        {"hang-up", Signal("SIPHANGUP", "K1", "U0", "U1"), false, true},
        {"close", Signal("SIPCLOSE", "K1", "U0", "U1"), false, true},
        {"hang-up with another key", Signal("SIPHANGUP", "K9", "U0", "U1"), false, false},
        {"close from a third user", Signal("SIPCLOSE", "K1", "U2", "U1"), false, false},
        {"hang-up with a key too short", Signal("SIPHANGUP", "K", "U0", "U1"), false, false},
        {"another call's key", Signal("SIPRES", "K5", "U0", "U1"), false, false},
        {"an incoming call", Signal("SIP", "K1", "U1", "U0", 0, "1"), false, false},
    };
    for (const auto& c : cases) {
        SRig rig;
        // Ann's phone is there to ring.
        CLoopbackPhone ann(rig.exchange);
        ann.SetServerInfo(QStringLiteral("10.0.0.5:5060"), QStringLiteral("5060"), QStringLiteral("1001"),
                          {});
        ann.O_Phone_Account();
        auto call = rig.Calling();
        ASSERT_EQ(call->SipKey(), QStringLiteral("K1"));
        call->HandleSignal(c.signal);
        DrainEvents();
        EXPECT_EQ(call->IsClosed(), c.closes) << c.name;
        // 1001 is U1's number, and the trailing 0 means no video.
        const bool dialled = rig.exchange.journal.contains(QStringLiteral("1000: O_Phone_Call 1001 0"));
        EXPECT_EQ(dialled, c.dials) << c.name;
        EXPECT_EQ(call->SipKey(), QStringLiteral("K1")) << c.name << ": the key is taken once";
    }
}

// A SIPRES is taken only when both users match the call: K4 names another callee and K5 another
// caller, while K6 matches.
TEST(SipCall, TheKeyOfAnotherCallIsNotTaken)
{
    SRig rig;
    auto call = rig.NewCall();
    call->SetOutgoing(QStringLiteral("U1"), false);
    call->Start(rig.exchange.Factory()());
    call->HandleSignal(Signal("SIPRES", "K4", "U0", "U2"));
    call->HandleSignal(Signal("SIPRES", "K5", "U3", "U1"));
    EXPECT_TRUE(call->SipKey().isEmpty());
    call->HandleSignal(Signal("SIPRES", "K6", "U0", "U1"));
    EXPECT_EQ(call->SipKey(), QStringLiteral("K6"));
}

TEST(SipCall, AVideoResultDialsTheCalleesNumberWithVideoAndStartsTheNoAnswerTime)
{
    SRig rig;
    rig.timings.noAnswerMs = 20;
    // Ann's phone rings, and nobody answers it.
    CLoopbackPhone ann(rig.exchange);
    ann.SetServerInfo(QStringLiteral("10.0.0.5:5060"), QStringLiteral("5060"), QStringLiteral("1001"), {});
    ann.O_Phone_Account();
    bool rang = false;
    QObject::connect(&ann, &Phone::callState,
                     [&](int state) { rang = rang || state == Phone::INV_STATE_INCOMING; });
    auto call = rig.Calling(true);
    QSignalSpy closed(call.get(), &CSipCall::closed);
    call->HandleSignal(Signal("SIPRESULT", "K1", "U0", "U1", 1));
    // U1's number with 1 for video.
    EXPECT_EQ(rig.Phone()->ops.last(), QStringLiteral("O_Phone_Call 1001 1"));
    ASSERT_TRUE(WaitUntil([&] { return closed.count() == 1; }, 5000));
    EXPECT_TRUE(rang);
    // Running out of time sends nothing; sent was cleared in Calling.
    EXPECT_TRUE(rig.sent.isEmpty());
}

TEST(SipCall, HangingUpBeforeTheAnswerClosesAndAfterItHangsUp)
{
    {
        SRig rig;
        auto call = rig.Calling();
        QSignalSpy hide(call.get(), &CSipCall::hideRequested);
        QSignalSpy closed(call.get(), &CSipCall::closed);
        // Not yet connected: hanging up sends SIPCLOSE and does not decline the phone. It asks to
        // hide at once and closes after closeDelayMs.
        call->HangUp();
        EXPECT_EQ(rig.sent, QStringList{QStringLiteral(
                                "<SIPCLOSE SIPKEY=\"K1\" FROM_USERKEY=\"U0\" TO_USERKEY=\"U1\"/>")});
        EXPECT_FALSE(rig.Phone()->ops.contains(QStringLiteral("O_Phone_Decline")));
        EXPECT_EQ(hide.count(), 1);
        EXPECT_FALSE(call->IsClosed()) << "it goes a moment later";
        ASSERT_TRUE(WaitUntil([&] { return closed.count() == 1; }, 2000));
        // A hang-up after the close sends nothing more.
        call->HangUp();
        EXPECT_EQ(rig.sent.size(), 1) << "once";
    }
    {
        SRig rig;
        auto call = rig.Calling();
        CLoopbackPhone* phone = rig.Phone();
        // Once established, hanging up sends SIPHANGUP instead and declines the phone.
        emit phone->callEvent(Phone::kEstablished);
        ASSERT_TRUE(call->IsConnected());
        call->HangUp();
        EXPECT_EQ(rig.sent, QStringList{QStringLiteral(
                                "<SIPHANGUP SIPKEY=\"K1\" FROM_USERKEY=\"U0\" TO_USERKEY=\"U1\"/>")});
        EXPECT_TRUE(phone->ops.contains(QStringLiteral("O_Phone_Decline")));
    }
}

TEST(SipCall, EstablishedStopsRingingAndCountsTheTime)
{
    SRig rig;
    auto call = rig.Calling();
    QSignalSpy rings(call.get(), &CSipCall::ring);
    emit rig.Phone()->callEvent(Phone::kEstablished);
    EXPECT_TRUE(call->IsConnected());
    rings.clear();
    // Seconds reaches 3 well within 2000 ms, so each tick of tickMs adds one to it.
    ASSERT_TRUE(WaitUntil([&] { return call->Seconds() >= 3; }, 2000));
    EXPECT_EQ(rings.count(), 0);
}

TEST(SipCall, TheEndOfTheCallClosesAndDeclinesOnlyAConnectedOne)
{
    for (const bool connected : {false, true}) {
        SRig rig;
        auto call = rig.Calling();
        if (connected)
            emit rig.Phone()->callEvent(Phone::kEstablished);
        // The journal is cleared so only the operations caused by the end are compared.
        rig.exchange.journal.clear();
        emit rig.Phone()->callEvent(Phone::kEnded);
        EXPECT_TRUE(call->IsClosed());
        EXPECT_TRUE(rig.sent.isEmpty()) << "the other side learns it from its own phone";
        QStringList expected;
        if (connected)
            expected << QStringLiteral("1000: O_Phone_Decline");
        expected << QStringLiteral("1000: O_Phone_Close");
        EXPECT_EQ(rig.exchange.journal, expected) << connected;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(rig.Phone(), nullptr) << "the phone went with the call's end";
    }
}

TEST(SipCall, TheCalleeTellsTheCallerOnceRegisteredAndAnswersOnlyARingingCall)
{
    for (const bool video : {false, true}) {
        SRig rig;
        auto call = rig.NewCall();
        call->SetIncoming(QStringLiteral("K7"), QStringLiteral("U1"), video);
        QSignalSpy rings(call.get(), &CSipCall::ring);
        QSignalSpy ringing(call.get(), &CSipCall::incomingRinging);
        call->Start(rig.exchange.Factory()());
        ASSERT_TRUE(WaitUntil([&] { return call->IsSent(); }, 2000));
        // The callee answers RESULT=1 with the caller's direction kept, FROM U1 TO U0.
        EXPECT_EQ(rig.sent,
                  QStringList{QStringLiteral(
                      "<SIPRESULT SIPKEY=\"K7\" RESULT=\"1\" FROM_USERKEY=\"U1\" TO_USERKEY=\"U0\"/>")});
        EXPECT_EQ(call->PeerKey(), QStringLiteral("U1"));
        rig.sent.clear();
        DrainEvents();
        EXPECT_EQ(rings.count(), 0) << "the callee rings when the call comes in";

        // Too early: the call has not come in yet.
        call->Answer();
        EXPECT_TRUE(rig.sent.isEmpty());
        EXPECT_FALSE(call->CanAnswer());

        emit rig.Phone()->callState(Phone::INV_STATE_INCOMING);
        EXPECT_EQ(ringing.count(), 1);
        ASSERT_TRUE(WaitUntil([&] { return rings.count() >= 2; }, 2000));
        // false marks the callee's ring, started only by the incoming state.
        EXPECT_EQ(rings.first().at(0).toBool(), false);
        EXPECT_TRUE(call->CanAnswer());

        call->Answer();
        EXPECT_EQ(rig.sent, QStringList{QStringLiteral(
                                "<SIPANSWER SIPKEY=\"K7\" FROM_USERKEY=\"U1\" TO_USERKEY=\"U0\"/>")});
        EXPECT_EQ(rig.Phone()->ops.last(),
                  video ? QStringLiteral("O_Phone_Answer 1") : QStringLiteral("O_Phone_Answer 0"));
        rings.clear();
        // The count starts at the answer, and ringing stops there.
        ASSERT_TRUE(WaitUntil([&] { return call->Seconds() >= 2; }, 2000))
            << "the call time runs from the answer";
        EXPECT_EQ(rings.count(), 0);
        // A second Answer is ignored.
        call->Answer();
        EXPECT_EQ(rig.sent.size(), 1) << "answered once";
    }
}

TEST(SipCall, ACalleeWhosePhoneEndsBeforeRegisteringTurnsTheCallDown)
{
    SRig rig;
    // Without a registration, the phone ending before the call is set up makes the callee send
    // RESULT=0 and close.
    rig.exchange.status.insert(QStringLiteral("1000"), 999);
    auto call = rig.NewCall();
    call->SetIncoming(QStringLiteral("K7"), QStringLiteral("U1"), false);
    call->Start(rig.exchange.Factory()());
    emit rig.Phone()->callEvent(Phone::kEnded);
    EXPECT_TRUE(call->IsClosed());
    EXPECT_EQ(rig.sent,
              QStringList{QStringLiteral(
                  "<SIPRESULT SIPKEY=\"K7\" RESULT=\"0\" FROM_USERKEY=\"U1\" TO_USERKEY=\"U0\"/>")});
}

// U3 has no SIP number, so a yes from the server cannot be dialled and the caller sends SIPCLOSE
// instead.
TEST(SipCall, ACalleeWithoutANumberIsNotDialled)
{
    SRig rig;
    auto call = rig.NewCall();
    call->SetOutgoing(QStringLiteral("U3"), false);
    call->Start(rig.exchange.Factory()());
    ASSERT_TRUE(WaitUntil([&] { return call->IsSent(); }, 2000));
    call->HandleSignal(Signal("SIPRES", "K3", "U0", "U3"));
    rig.sent.clear();
    call->HandleSignal(Signal("SIPRESULT", "K3", "U0", "U3", 1));
    EXPECT_TRUE(call->IsClosed());
    EXPECT_EQ(rig.sent,
              QStringList{QStringLiteral("<SIPCLOSE SIPKEY=\"K3\" FROM_USERKEY=\"U0\" TO_USERKEY=\"U3\"/>")});
}

// ---- the desk ----

namespace {

// The rig is declared before the desk because the desk's initializer uses the rig's worker and
// directory. The desk reads locked and ready through functions, so cases can change them after
// construction.
struct SDesk
{
    SRig rig;
    bool locked = false;
    bool ready = true;
    CCallDesk desk{rig.work,
                   [this](const QString& request) {
                       rig.sent << Inner(request);
                       return int(request.size());
                   },
                   rig.data.m_directory};
    QList<CSipCall*> started;

    SDesk()
    {
        desk.SetSetupSource([this] { return rig.Setup(); });
        desk.SetPhoneFactory(rig.exchange.Factory());
        desk.SetTimings(rig.timings);
        desk.SetLockedSource([this] { return locked; });
        desk.SetReadySource([this] { return ready; });
        // Records each call the desk opens, in order.
        QObject::connect(&desk, &CCallDesk::callStarted, [this](CSipCall* call) { started << call; });
    }
};

} // namespace

// Locked or busy refuses aloud with RESULT=0 for K8. Every other unwanted signal is dropped
// without an answer.
TEST(CallDesk, AnIncomingCallOpensOnlyForAKnownCallerToUsWhenFree)
{
    const char* kRefusal = "<SIPRESULT SIPKEY=\"K8\" RESULT=\"0\" FROM_USERKEY=\"U1\" TO_USERKEY=\"U0\"/>";
    const struct
    {
        const char* name;
        SSipSignal signal;
        bool locked;
        bool ready;
        bool busy;
        bool opens;
        const char* answer; // sent at once, or empty
    } cases[] = {
        {"known caller", Signal("SIP", "K8", "U1", "U0", 0, "1"), false, true, false, true, ""},
        {"caller not in the directory", Signal("SIP", "K8", "U99", "U0", 0, "0"), false, true, false, false,
         ""},
        {"a call for someone else", Signal("SIP", "K8", "U1", "U2", 0, "0"), false, true, false, false, ""},
        {"no key", Signal("SIP", "", "U1", "U0", 0, "0"), false, true, false, false, ""},
        {"no main pane", Signal("SIP", "K8", "U1", "U0", 0, "0"), false, false, false, false, ""},
        {"locked", Signal("SIP", "K8", "U1", "U0", 0, "0"), true, true, false, false, kRefusal},
        {"busy", Signal("SIP", "K8", "U1", "U0", 0, "0"), false, true, true, false, kRefusal},
    };
    for (const auto& c : cases) {
        SDesk d;
        CSipCall* running = nullptr;
        if (c.busy) {
            // A running outgoing call to U2 makes the desk busy; it is taken out of started so
            // only the new signal counts.
            running = d.desk.Call(QStringLiteral("U2"), false);
            ASSERT_NE(running, nullptr);
            d.started.clear();
        }
        d.rig.sent.clear();
        d.locked = c.locked;
        d.ready = c.ready;
        d.desk.HandleSignal(c.signal);
        EXPECT_EQ(d.started.size(), c.opens ? 1 : 0) << c.name;
        EXPECT_EQ(d.rig.sent, *c.answer ? QStringList{QString::fromLatin1(c.answer)} : QStringList{})
            << c.name;
        if (c.opens) {
            CSipCall* call = d.started.first();
            EXPECT_EQ(call->Direction(), CSipCall::kCalled);
            EXPECT_EQ(call->SipKey(), QStringLiteral("K8"));
            EXPECT_EQ(call->From(), QStringLiteral("U1"));
            EXPECT_EQ(call->To(), QStringLiteral("U0"));
            // VIDEO="1" in the known-caller case makes the opened call a video call.
            EXPECT_TRUE(call->IsVideo());
            EXPECT_EQ(d.desk.Current(), call);
        }
        if (running) {
            EXPECT_EQ(d.desk.Current(), running) << c.name << ": the running call stays";
        }
    }
}

TEST(CallDesk, OneCallAtATimeAndSignalsReachTheRunningOne)
{
    SDesk d;
    CSipCall* call = d.desk.Call(QStringLiteral("U1"), false);
    ASSERT_NE(call, nullptr);
    // While one call runs, a second Call returns nullptr.
    EXPECT_EQ(d.desk.Call(QStringLiteral("U2"), true), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return call->IsSent(); }, 2000));
    d.desk.HandleSignal(Signal("SIPRES", "K1", "U0", "U1"));
    EXPECT_EQ(call->SipKey(), QStringLiteral("K1"));
    QPointer<CSipCall> watched(call);
    d.desk.HandleSignal(Signal("SIPCLOSE", "K1", "U0", "U1"));
    EXPECT_TRUE(call->IsClosed());
    ASSERT_TRUE(WaitUntil(
        [&] {
            // The close is delayed and the call is removed with a deferred delete, so posted
            // deletions are flushed on every check.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return watched.isNull();
        },
        2000))
        << "a call over is gone";
    // A new call can begin only after the old one has been deleted.
    EXPECT_NE(d.desk.Call(QStringLiteral("U2"), false), nullptr) << "the next call can begin";
}

TEST(SipCall, ACalleeWhoseCallNeverComesInStopsWaiting)
{
    SRig rig;
    // Lowered so the callee stops waiting when the phone never reports an incoming call.
    rig.timings.noAnswerMs = 20;
    auto call = rig.NewCall();
    call->SetIncoming(QStringLiteral("K7"), QStringLiteral("U1"), false);
    QSignalSpy closed(call.get(), &CSipCall::closed);
    call->Start(rig.exchange.Factory()());
    ASSERT_TRUE(WaitUntil([&] { return call->IsSent(); }, 2000));
    ASSERT_TRUE(WaitUntil([&] { return closed.count() == 1; }, 5000));
    // Only the RESULT=1 sent on registration; giving up sends nothing more.
    EXPECT_EQ(rig.sent.size(), 1) << "the result only";
}
