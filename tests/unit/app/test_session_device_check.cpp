// The device check at login against a scripted peer: the server's USER/LOGINREQ is
// answered with the proofs it asked for, the security card through the window's card
// dialog, and a dialog closed without confirming answers nothing.
#include "app/CSessionController.h"

#include "support/EventWait.h"
#include "support/FakeSystemTree.h"
#include "support/FastTimings.h"
#include "support/LogCapture.h"
#include "support/PeerRig.h"
#include "support/RecordingUi.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using State = CSessionController::EState;

// Builds the USER message that asks the device question; each of USB, MAC and CARD is "1" to ask
// for that proof or "0" not to, and the card key is what the dialog opens with, recorded by the UI
// as "security-card:" followed by it.
QString Question(const char* usb, const char* mac, const char* card, const char* cardKey)
{
    return Msg("USER",
               QStringLiteral("<LOGINREQ USB=\"%1\" MAC=\"%2\" CARD=\"%3\" CARDKEY=\"%4\"/>")
                   .arg(QLatin1String(usb), QLatin1String(mac), QLatin1String(card), QLatin1String(cardKey)));
}

// A successful LOGIN reply for user key U1; the rig sends it for every login after the first and
// for every device answer, and it is what takes the session to Online.
QString Welcome()
{
    return Msg("USER",
               QStringLiteral("<LOGIN RESULT=\"1\" USERKEY=\"U1\" ID=\"dana\" USERNAME=\"Dana Kim\"/>"));
}

// A colleague presence change; placed in the same reply as the question, it shows whether later
// messages are held back until the question is answered.
QString SignedOn(const char* key)
{
    return Msg("USER", QStringLiteral("<LOGONOFF USERKEY=\"%1\" LOGIN=\"1\"/>").arg(QLatin1String(key)));
}

// A session whose peer asks the device question at the first login and lets every
// answer in; this computer has one USB stick and one network adapter.
struct DeviceRig : PeerRig
{
    RecordingUi ui;
    COM_SOCKET::CTrustedCertificates trusted;
    FakeSystemTree system;
    std::unique_ptr<CSessionController> session;
    QStringList firstAnswer; // what the peer sends after the first LOGIN
    // How often the adapter list was read; each case expects one read when MAC is asked and none
    // otherwise.
    int adapterReads = 0;

    DeviceRig()
    {
        system.UsbDevice(QStringLiteral("pci0000:00/usb1/1-2"), "0781", "5567");
        // The disk's path lies under the USB device's path, which ties sdb, and so the volume on
        // it, to that stick.
        system.Disk(QStringLiteral("pci0000:00/usb1/1-2/1-2:1.0/host3"), QStringLiteral("sdb"), true);
        system.Volume(QStringLiteral("DEAD-BEEF"), QStringLiteral("sdb"));
        session = std::make_unique<CSessionController>(data, ui, trusted, FastTimings());
        session->SetServerFetch(Fetch());
        // Drives are looked up under the fake tree rather than the real system, so every case sees
        // the same single stick.
        session->DeviceAnswers().SetSystemRoot(system.Root());
        session->DeviceAnswers().SetAdapterSource([this] {
            ++adapterReads;
            // Two adapters; only the second, flagged false, shows up in the expected MAC answer.
            return QList<CDeviceAnswers::SAdapter>{{"00:00:00:00:00:00", true}, {"0A:1B:2C:3D:4E:5F", false}};
        });
        peer.On("USER/LOGIN", [this](const QString&) {
            // Count already includes the request being answered, so it is 1 for the first LOGIN,
            // which gets the scripted answer; every later login, as in the tests that log in
            // again, gets a plain welcome.
            return peer.Count("USER/LOGIN") == 1 ? firstAnswer : QStringList{Welcome()};
        });
        peer.On("USER/LOGINRES", [](const QString&) { return QStringList{Welcome()}; });
    }
    void Login()
    {
        session->Login(QStringLiteral("dana"), QStringLiteral("right"), QStringLiteral("127.0.0.1"), false);
    }
    // The text of the device answer the peer received.
    QString LoginRes() const
    {
        // ops and requests run in step, so the index of the first LOGINRES operation picks its
        // request text; an empty string means none was sent.
        const qsizetype at = peer.ops.indexOf(QStringLiteral("USER/LOGINRES"));
        return at < 0 ? QString() : peer.requests.value(at);
    }
};

// Each row is a different mix of proofs; the card dialog is expected only when CARD is "1", and a
// proof that was not asked for comes back empty.
TEST(SessionDeviceCheck, AnswersWithTheProofsAskedFor)
{
    struct SCase
    {
        const char* name;
        const char *usb, *mac, *card, *cardKey;
        const char* loginAuth;
        bool dialog;
    };
    const SCase cases[] = {
        {"nothing asked", "0", "0", "0", "", R"(<LOGINAUTH USB="" MAC="" CARD=""/>)", false},
        {"drives and adapters", "1", "1", "0", "",
         R"(<LOGINAUTH USB="3735928559VID_0781PID_5567," MAC="0A:1B:2C:3D:4E:5F," CARD=""/>)", false},
        {"adapters only", "0", "1", "0", "", R"(<LOGINAUTH USB="" MAC="0A:1B:2C:3D:4E:5F," CARD=""/>)",
         false},
        {"the card", "0", "0", "1", "03:17", R"(<LOGINAUTH USB="" MAC="" CARD="03:07,17:42"/>)", true},
        {"all three", "1", "1", "1", "03:17",
         R"(<LOGINAUTH USB="3735928559VID_0781PID_5567," MAC="0A:1B:2C:3D:4E:5F," CARD="03:07,17:42"/>)",
         true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRig rig;
        LogCapture log;
        rig.firstAnswer = {Question(c.usb, c.mac, c.card, c.cardKey)};
        // The dialog stub confirms at once, and its text is passed on unchanged as
        // CARD="03:07,17:42" in the expected answers.
        rig.ui.onSecurityCard = [](const QString&, const ISessionUi::CardAnswer& answer) {
            answer(true, QStringLiteral("03:07,17:42"));
        };
        rig.Login();
        ASSERT_TRUE(WaitUntil([&] { return rig.session->State() == State::Online; }));
        EXPECT_EQ(rig.peer.Count("USER/LOGINRES"), 1);
        EXPECT_TRUE(rig.LoginRes().contains(QLatin1String(c.loginAuth))) << rig.LoginRes().toStdString();
        // Without a card question cardKey is empty, so no "security-card:" call may be recorded at
        // all.
        EXPECT_EQ(rig.ui.calls.contains(QStringLiteral("security-card:%1").arg(QLatin1String(c.cardKey))),
                  c.dialog);
        EXPECT_EQ(rig.adapterReads, QByteArrayView(c.mac) == "1" ? 1 : 0);
        // Both steps are logged whether asked or not; the card answer never is.
        const QStringList usbLine = log.Matching(QStringLiteral("Before GetUsb.."));
        const QStringList macLine = log.Matching(QStringLiteral("Before GetMac.."));
        ASSERT_EQ(usbLine.size(), 1);
        ASSERT_EQ(macLine.size(), 1);
        // The USB step is logged before the MAC step.
        EXPECT_LT(log.Lines().indexOf(usbLine[0]), log.Lines().indexOf(macLine[0]));
        // No log line may contain part of the card text the user entered.
        for (const QString& line : log.Lines())
            EXPECT_FALSE(line.contains(QStringLiteral("17:42"))) << line.toStdString();
    }
}

TEST(SessionDeviceCheck, WhatCameAfterTheQuestionWaitsForTheCardAnswer)
{
    DeviceRig rig;
    // The presence change for K2 arrives in the same reply as the card question.
    rig.firstAnswer = {Question("0", "0", "1", "05:09"), SignedOn("K2")};
    rig.Login();
    ASSERT_TRUE(WaitUntil([&] { return rig.ui.calls.contains("security-card:05:09"); }));
    // The dialog is open and the event loop runs: nothing else is handled meanwhile.
    DrainEvents();
    // The session stays in DeviceCheck for as long as the dialog is open.
    EXPECT_EQ(rig.session->State(), State::DeviceCheck);
    EXPECT_FALSE(rig.ui.calls.contains("presence:K2"));
    EXPECT_EQ(rig.peer.Count("USER/LOGINRES"), 0);

    // The stored callback stands for the user confirming; the presence check right after it does
    // not wait, so the held messages are handled within this call.
    rig.ui.cardAnswer(true, QStringLiteral("05:11,09:22"));
    // The answer first, then what waited, in order.
    EXPECT_TRUE(rig.ui.calls.contains("presence:K2"));
    ASSERT_TRUE(WaitUntil([&] { return rig.session->State() == State::Online; }));
    EXPECT_TRUE(rig.LoginRes().contains(QStringLiteral("CARD=\"05:11,09:22\"")));
    // Index 1 makes the answer the second request of all, right after the first LOGIN, with
    // nothing sent in between.
    EXPECT_EQ(rig.peer.ops.indexOf("USER/LOGINRES"), 1);
    // A second call of the same answer changes nothing.
    rig.ui.cardAnswer(true, QStringLiteral("05:11,09:22"));
    DrainEvents();
    EXPECT_EQ(rig.peer.Count("USER/LOGINRES"), 1);
}

TEST(SessionDeviceCheck, ClosedCardDialogSendsNothingAndTheLoginWaits)
{
    DeviceRig rig;
    rig.firstAnswer = {Question("1", "1", "1", ""), SignedOn("K2")};
    rig.Login();
    ASSERT_TRUE(WaitUntil([&] { return rig.ui.calls.contains("security-card:"); }));
    // false is a dialog closed without confirming; the text is then ignored.
    rig.ui.cardAnswer(false, QString());
    DrainEvents();
    EXPECT_EQ(rig.peer.Count("USER/LOGINRES"), 0);
    EXPECT_EQ(rig.session->State(), State::DeviceCheck);
    // No own status is taken while the login waits.
    EXPECT_EQ(rig.session->OwnStatus(), 0);
    // What waited behind the question is handled with the next arrival.
    EXPECT_FALSE(rig.ui.calls.contains("presence:K2"));
    // A later arrival releases K2, which is then handled before K3.
    rig.peer.Push(SignedOn("K3"));
    ASSERT_TRUE(WaitUntil([&] { return rig.ui.calls.contains("presence:K3"); }));
    EXPECT_LT(rig.ui.calls.indexOf("presence:K2"), rig.ui.calls.indexOf("presence:K3"));
    // Without this the check above would also pass if K2 never came, since indexOf returns -1.
    EXPECT_NE(rig.ui.calls.indexOf("presence:K2"), -1);

    // Login again: a new connection, a normal login.
    rig.Login();
    ASSERT_TRUE(WaitUntil([&] { return rig.session->State() == State::Online; }));
    EXPECT_EQ(rig.peer.Count("USER/LOGINRES"), 0);
    // The second login opened a new connection and, not being the first LOGIN, was welcomed
    // without a question.
    EXPECT_EQ(rig.peer.Connections(), 2);
}

TEST(SessionDeviceCheck, AnswerForAnEarlierLoginIsNotSent)
{
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(dropped ? "the server closed the connection" : "a new login");
        DeviceRig rig;
        rig.firstAnswer = {Question("0", "0", "1", "01:02")};
        rig.Login();
        ASSERT_TRUE(WaitUntil([&] { return rig.ui.calls.contains("security-card:01:02"); }));
        // The first dialog's callback is kept before the next login replaces the one the UI
        // stores.
        const ISessionUi::CardAnswer late = rig.ui.cardAnswer;
        if (dropped) {
            // The peer closes the connection; the session must reach LoggedOut before logging in
            // again.
            rig.peer.DropClient();
            ASSERT_TRUE(WaitUntil([&] { return rig.session->State() == State::LoggedOut; }));
        }
        rig.Login();
        ASSERT_TRUE(WaitUntil([&] { return rig.session->State() == State::Online; }));
        // Calling the old callback once the new login is Online sends nothing and leaves the state
        // alone.
        late(true, QStringLiteral("01:00,02:00"));
        DrainEvents();
        EXPECT_EQ(rig.peer.Count("USER/LOGINRES"), 0);
        EXPECT_EQ(rig.session->State(), State::Online);
    }
}

} // namespace
