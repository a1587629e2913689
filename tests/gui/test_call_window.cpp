// The call window on the offscreen screen with in-process phones: what each side shows
// and plays, its buttons, a refused account, and the device page of the settings.
#include "app/CMainData.h"
#include "integrations/CSipCall.h"
#include "protocol/CXmlWork.h"
#include "ui/CDlgConfig_Sip.h"
#include "ui/CDlgMessageBox.h"
#include "ui/CDlgSipStart.h"

#include "support/CLoopbackPhone.h"
#include "support/CReceiver.h"
#include "support/EventWait.h"
#include "support/QtPrinters.h"
#include "support/TestDirs.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

using DLG_UI::CDlgConfig_Sip;
using DLG_UI::CDlgSipStart;
using Phone = COrbelinSoftPhoneEx;

namespace {

// Company directory that the rig feeds to CReceiver. It holds one top folder with the own user U0
// (SIP 1000) and Ann Lee as U1 (SIP 1001), so the window has a display name for U1 and the other
// phone has a number to register.
constexpr const char* kCompany = "<XML><VER>20150915</VER><USER><USERLIST CUR=\"0\" TOTAL=\"0\">"
                                 "<DIR NAME=\"Top\" KEY=\"T\" PKEY=\"0\"/>"
                                 "<ITEM NAME=\"Me\" KEY=\"U0\" PKEY=\"T\" STATUS=\"1\" SIP=\"1000\"/>"
                                 "<ITEM NAME=\"Ann Lee\" KEY=\"U1\" PKEY=\"T\" STATUS=\"1\" SIP=\"1001\"/>"
                                 "</USERLIST></USER></XML>";

// Reduces a sent request to its inner element so tests can compare plain strings. The CRLF pairs
// are removed first because the envelope pattern is anchored with ^ and $ and would not match
// across them. A request without the ALARM envelope comes back unchanged rather than empty, so an
// unexpected request still shows up in a failure message.
QString Inner(QString request)
{
    request.remove(QStringLiteral("\r\n"));
    // Static, so the pattern is built once and shared by every call. The greedy (.*) keeps
    // everything between the first opening ALARM tag and the last closing one.
    static const QRegularExpression envelope(
        QStringLiteral("^<XML><VER>20150915</VER><ALARM>(.*)</ALARM></XML>$"));
    const auto match = envelope.match(request);
    return match.hasMatch() ? match.captured(1) : request;
}

// Builds a signal in the shape CSipCall::HandleSignal receives from the server. The result
// defaults to 0; only the SIPRESULT signal in these tests passes 1.
COM_TXT::SSipSignal Signal(const char* op, const char* key, const char* from, const char* to, int result = 0)
{
    COM_TXT::SSipSignal s;
    s.operation = QString::fromLatin1(op);
    s.SIPKEY = QString::fromLatin1(key);
    s.FROM_USERKEY = QString::fromLatin1(from);
    s.TO_USERKEY = QString::fromLatin1(to);
    s.RESULT = result;
    return s;
}

// One side of a call under test. Settings go to a file in a temporary directory and the directory
// is loaded from kCompany. CSipCall's outgoing requests and the window's sounds are recorded in
// sent and played instead of leaving the process.
struct SWindowRig
{
    TestDir dir;
    CMainData data;
    COM_TXT::CXmlWork work{&data};
    SLoopbackExchange exchange;
    QStringList sent;
    QStringList played;
    std::unique_ptr<CSipCall> call;
    // A QPointer because the window deletes itself when the call ends. Tests wait for it to become
    // null, and the destructor then has nothing left to delete.
    QPointer<CDlgSipStart> window;

    SWindowRig()
    {
        // The English language file supplies the texts that Text() returns. Expectations therefore
        // follow the loaded strings rather than literals.
        data.SetProgramDir(QStringLiteral(ORB_DATA_DIR));
        data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
        CMainSetting::SConfig config;
        config.filePath = dir.Path(QStringLiteral("save_set.xml"));
        data.m_setting.SetConfig(config);
        // The own key U0 is set in both the session and the directory, matching setup.ownKey
        // below, so U1 is always the other party.
        data.m_session.myInfo.KEY = QStringLiteral("U0");
        data.m_directory.SetOwnKey(QStringLiteral("U0"));
        CReceiver(data).Job(QString::fromLatin1(kCompany));
    }
    ~SWindowRig() { delete window.data(); }
    // Any exchange.status entry must already be in place when this runs, as in the refused-account
    // test, because the phone is started on the exchange at the end of Open.
    void Open(bool calling, bool video = false)
    {
        SCallSetup setup;
        setup.ownKey = QStringLiteral("U0");
        setup.server = QStringLiteral("127.0.0.1");
        setup.port = QStringLiteral("5060");
        setup.number = QStringLiteral("1000");
        setup.password = QStringLiteral("pw");
        SCallTimings timings;
        // Short timings make the ring sound repeat well within the 2000 ms waits, so two plays can
        // be seen, and keep the delay before the window closes small.
        timings.ringMs = 5;
        timings.tickMs = 3;
        timings.closeDelayMs = 5;
        call = std::make_unique<CSipCall>(
            work,
            [this](const QString& request) {
                sent << Inner(request);
                return int(request.size());
            },
            data.m_directory, setup, timings);
        // The outgoing side gets only the callee's key. The incoming side also gets the SIP key K7
        // that all its replies carry.
        if (calling)
            call->SetOutgoing(QStringLiteral("U1"), video);
        else
            call->SetIncoming(QStringLiteral("K7"), QStringLiteral("U1"), video);
        window = new CDlgSipStart(data, *call);
        // Only the file name of each played sound is kept, e.g. ringout.wav, so expectations do
        // not depend on the data directory.
        window->SetSoundPlayer([this](const QString& path) { played << QFileInfo(path).fileName(); });
        window->show();
        // The phone comes from the shared in-process exchange, which is how an SOtherPhone on the
        // same exchange can ring and answer it.
        call->Start(exchange.Factory()());
    }
    QString Text(const char* key) const { return data.Text(QString::fromLatin1(key)); }
};

// The other side's phone, registered as 1001 on the same exchange.
struct SOtherPhone
{
    CLoopbackPhone phone;
    explicit SOtherPhone(SLoopbackExchange& exchange) : phone(exchange)
    {
        phone.SetServerInfo(QStringLiteral("127.0.0.1:5060"), QStringLiteral("5060"), QStringLiteral("1001"),
                            QStringLiteral("x"));
        // Started and then given its account, so calls to 1001 reach this phone as soon as the
        // constructor returns.
        phone.O_Phone_Start();
        phone.O_Phone_Account();
    }
};

} // namespace

// Walks one outgoing voice call. The window rings out before the server replies. SIPRES and then
// SIPRESULT with RESULT 1 let the phone dial 1001. After the answer the talk timer counts, and
// mute reaches the phone. Hang-up sends SIPHANGUP and takes the window away.
TEST(CallWindow, TheCallerRingsOutTalksWithTheTimeAndHangsUp)
{
    SWindowRig rig;
    SOtherPhone other(rig.exchange);
    bool otherRings = false;
    QObject::connect(&other.phone, &Phone::callState,
                     [&](int state) { otherRings = otherRings || state == Phone::INV_STATE_INCOMING; });
    rig.Open(true);
    CDlgSipStart* window = rig.window;
    EXPECT_EQ(window->windowTitle(), rig.Text("VOICETALK"));
    EXPECT_FALSE(window->windowTitle().isEmpty());
    EXPECT_EQ(window->NameLabel()->text(), QStringLiteral("Ann Lee"));
    EXPECT_EQ(window->StateLabel()->text(), rig.Text("TOVOICETALK"));
    EXPECT_FALSE(window->AnswerButton()->isVisible()) << "the caller has nothing to answer";
    EXPECT_EQ(window->HangUpButton()->text(), QStringLiteral("Cancle"));
    EXPECT_EQ(window->HangUpButton()->objectName(), QStringLiteral("command:33177"));
    EXPECT_EQ(window->size(), QSize(300, 300));
    EXPECT_FALSE(window->PhotoLabel()->pixmap().isNull()) << "the default picture when there is no photo";
    // At least two plays show that the ring-out sound repeats rather than playing once.
    ASSERT_TRUE(WaitUntil([&] { return rig.played.size() >= 2; }, 2000));
    EXPECT_EQ(rig.played.first(), QStringLiteral("ringout.wav"));

    // The server's reply and then its result, both under key K1. The other phone only rings after
    // these two.
    rig.call->HandleSignal(Signal("SIPRES", "K1", "U0", "U1"));
    rig.call->HandleSignal(Signal("SIPRESULT", "K1", "U0", "U1", 1));
    ASSERT_TRUE(WaitUntil([&] { return otherRings; }, 2000));
    other.phone.O_Phone_Answer(0);
    ASSERT_TRUE(WaitUntil([&] { return rig.call->IsConnected(); }, 2000));
    EXPECT_EQ(window->StateLabel()->text(), rig.Text("VOICETALKING"));
    // The timer reads "( minutes : two-digit seconds )". Reaching 0 : 02 shows that it counts
    // while the call is connected.
    ASSERT_TRUE(WaitUntil([&] { return window->TimeLabel()->text() == QStringLiteral("( 0 : 02 )"); }, 2000));
    // Sounds played up to now. The count is compared after hang-up to show that no ring played
    // during the talk.
    const qsizetype rings = rig.played.size();
    EXPECT_TRUE(window->MuteButton()->isEnabled());
    QTest::mouseClick(window->MuteButton(), Qt::LeftButton);
    // The journal lists each phone call made through the exchange, prefixed with the phone's
    // number. One click gives exactly one SetMute, with 1.
    EXPECT_EQ(rig.exchange.journal.filter(QStringLiteral("SetMute")),
              QStringList{QStringLiteral("1000: SetMute 1")});

    // Cleared so the check below sees only what the hang-up sends.
    rig.sent.clear();
    QTest::mouseClick(window->HangUpButton(), Qt::LeftButton);
    EXPECT_EQ(rig.sent, QStringList{QStringLiteral(
                            "<SIPHANGUP SIPKEY=\"K1\" FROM_USERKEY=\"U0\" TO_USERKEY=\"U1\"/>")});
    // Hidden at once on hang-up, then deleted after the close delay, which the wait below covers.
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return rig.window.isNull(); }, 2000)) << "the window goes with the call";
    EXPECT_EQ(rig.played.size(), rings) << "no ringing while talking";
    // The other phone has no peer left, so the hang-up ended the call on both sides.
    EXPECT_TRUE(other.phone.peer.isNull());
}

// Incoming video call. The window replies SIPRESULT RESULT 1 under K7 and keeps Answer disabled
// until the caller really dials. It then plays ringin.wav. Answering sends SIPANSWER and answers
// the phone.
TEST(CallWindow, TheCalleeAnswersOnceTheCallRings)
{
    SWindowRig rig;
    SOtherPhone other(rig.exchange);
    rig.Open(false, true);
    CDlgSipStart* window = rig.window;
    EXPECT_EQ(window->StateLabel()->text(), rig.Text("FROMVOICETALK"));
    EXPECT_TRUE(window->AnswerButton()->isVisible());
    EXPECT_FALSE(window->AnswerButton()->isEnabled()) << "nothing rings yet";
    EXPECT_EQ(window->AnswerButton()->objectName(), QStringLiteral("command:33146"));
    ASSERT_TRUE(WaitUntil([&] { return rig.call->IsSent(); }, 2000));
    // The keys keep the direction of the incoming call, from U1 to U0, although this reply goes
    // the other way.
    EXPECT_EQ(rig.sent,
              QStringList{QStringLiteral(
                  "<SIPRESULT SIPKEY=\"K7\" RESULT=\"1\" FROM_USERKEY=\"U1\" TO_USERKEY=\"U0\"/>")});
    // No ring sound before the phone actually rings.
    EXPECT_TRUE(rig.played.isEmpty());

    // The caller dials.
    other.phone.O_Phone_Call(QStringLiteral("1000"), 1);
    ASSERT_TRUE(WaitUntil([&] { return window->AnswerButton()->isEnabled(); }, 2000));
    EXPECT_EQ(window->size(), QSize(300, 300));
    ASSERT_TRUE(WaitUntil([&] { return rig.played.size() >= 2; }, 2000));
    EXPECT_EQ(rig.played.first(), QStringLiteral("ringin.wav"));

    rig.sent.clear();
    QTest::mouseClick(window->AnswerButton(), Qt::LeftButton);
    EXPECT_EQ(rig.sent, QStringList{QStringLiteral(
                            "<SIPANSWER SIPKEY=\"K7\" FROM_USERKEY=\"U1\" TO_USERKEY=\"U0\"/>")});
    // The answer reaches the phone as well, with 1 as its argument in this video call.
    EXPECT_TRUE(rig.exchange.journal.contains(QStringLiteral("1000: O_Phone_Answer 1")));
    EXPECT_FALSE(window->AnswerButton()->isVisible());
    EXPECT_EQ(window->StateLabel()->text(), rig.Text("VOICETALKING"));
    ASSERT_TRUE(WaitUntil([&] { return rig.call->IsConnected(); }, 2000));

    // The caller hangs up: the phone ends the call and the window goes.
    other.phone.O_Phone_Decline();
    ASSERT_TRUE(WaitUntil([&] { return rig.window.isNull(); }, 2000));
}

// Closing after SIPRES but before any answer sends SIPCLOSE, not SIPHANGUP, using the key the
// server gave.
TEST(CallWindow, ClosingTheWindowBeforeTheAnswerIsHangingUp)
{
    SWindowRig rig;
    rig.Open(true);
    // Waits until the first request has gone out, so the close does not race it.
    ASSERT_TRUE(WaitUntil([&] { return rig.call->IsSent(); }, 2000));
    rig.call->HandleSignal(Signal("SIPRES", "K1", "U0", "U1"));
    rig.sent.clear();
    rig.window->close();
    EXPECT_EQ(rig.sent,
              QStringList{QStringLiteral("<SIPCLOSE SIPKEY=\"K1\" FROM_USERKEY=\"U0\" TO_USERKEY=\"U1\"/>")});
    ASSERT_TRUE(WaitUntil([&] { return rig.window.isNull(); }, 2000));
}

// For each refused status registered for 1000, a box named sipRefused shows the matching text. The
// window then closes by itself and nothing is sent to the server.
TEST(CallWindow, ARefusedAccountIsToldAndTheWindowCloses)
{
    const struct
    {
        int status;
        const char* text;
    } cases[] = {{403, "PBX FORBIDDEN"}, {401, "PBX UNAUTHORIZED"}};
    for (const auto& c : cases) {
        SWindowRig rig;
        rig.exchange.status.insert(QStringLiteral("1000"), c.status);
        rig.Open(true);
        DLG_UI::CDlgMessageBox* box = nullptr;
        ASSERT_TRUE(WaitUntil(
            [&] {
                // The box is not looked up under the call window; it is searched for among all
                // top-level widgets, and only a visible one counts.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* found = qobject_cast<DLG_UI::CDlgMessageBox*>(w);
                        found && found->objectName() == u"sipRefused" && found->isVisible())
                        box = found;
                return box != nullptr;
            },
            2000));
        EXPECT_EQ(box->Text(), QString::fromLatin1(c.text));
        ASSERT_TRUE(WaitUntil([&] { return rig.window.isNull(); }, 2000));
        EXPECT_TRUE(rig.sent.isEmpty());
        // The box outlives the window and the rig, so the test deletes it.
        delete box;
    }
}

// Entries drops the first field whatever it holds ("x|Only" gives Only). It takes the following
// fields only up to the first empty one, so "default|A||B|" gives just A. The page then fills its
// boxes from the exchange's phone, selects the stored speaker and saves on Apply.
TEST(DevicePage, ListsFromTheSecondEntryAndTheCameraOnlyWithVideo)
{
    const struct
    {
        const char* list;
        QStringList entries;
    } lists[] = {
        {"default|Desk speaker|Headset|", {"Desk speaker", "Headset"}},
        {"default|A||B|", {"A"}},
        {"default|", {}},
        {"", {}},
        {"x|Only", {"Only"}},
    };
    for (const auto& l : lists)
        EXPECT_EQ(CDlgConfig_Sip::Entries(QString::fromLatin1(l.list)), l.entries) << l.list;

    for (const bool video : {false, true}) {
        SWindowRig rig;
        // The stored speaker is one the exchange lists, so it can be selected. The stored camera
        // name is not among the offered cameras.
        rig.data.m_setting.m_strAudioOutput = QStringLiteral("Headset");
        rig.data.m_setting.m_strVideoName = QStringLiteral("Old camera");
        CDlgConfig_Sip page(rig.data, rig.exchange.Factory()(), video);
        page.show();
        QStringList speakers;
        for (int i = 0; i < page.SpeakerBox()->count(); ++i)
            speakers << page.SpeakerBox()->itemText(i);
        EXPECT_EQ(speakers, (QStringList{QStringLiteral("Desk speaker"), QStringLiteral("Headset")}));
        EXPECT_EQ(page.SpeakerBox()->currentText(), QStringLiteral("Headset"));
        EXPECT_EQ(page.MicrophoneBox()->count(), 1);
        EXPECT_EQ(page.MicrophoneBox()->itemText(0), QStringLiteral("Headset mic"));
        // Editable, so a device that is not listed, like pulse below, can still be typed in.
        EXPECT_TRUE(page.SpeakerBox()->isEditable());
        EXPECT_EQ(page.CameraBox()->isVisible(), video);
        EXPECT_EQ(page.CameraLabel()->isVisible(), video);

        page.SpeakerBox()->setCurrentText(QStringLiteral("Desk speaker"));
        page.MicrophoneBox()->setCurrentText(QStringLiteral("pulse"));
        // Set even without video, where the camera box is hidden. The reread shows the stored
        // camera name is kept in that case.
        page.CameraBox()->setCurrentIndex(0);
        page.Apply();
        // Saved: a fresh store reads the choices back.
        CMainSetting reread;
        // A separate store on the same file proves that Apply wrote to disk, not just into
        // rig.data.
        reread.SetConfig(rig.data.m_setting.Config());
        reread.Load();
        EXPECT_EQ(reread.m_strAudioOutput, QStringLiteral("Desk speaker"));
        EXPECT_EQ(reread.m_strAudioInput, QStringLiteral("pulse"));
        EXPECT_EQ(reread.m_strVideoName,
                  video ? QStringLiteral("Front camera (/dev/video0)") : QStringLiteral("Old camera"));
    }
}
