// Remote support in a room: the request box and its answer, sharing only what the user
// accepted here, the viewer only for what the user asked from here, the tries of a
// failing connection, the programs' argument lists, the checks of what goes to them and
// the shared block.
#include "app/CMainData.h"
#include "chat/CChatRoom.h"
#include "integrations/CRemoteBlock.h"
#include "integrations/CRemoteSupport.h"
#include "protocol/CXmlWork.h"

#include "support/CRecordedChildProgram.h"
#include "support/EventWait.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace {

using COM_TXT::SRemoteSupport;
using EDesktop = CRemotePrograms::EDesktop;
using EShare = CRemoteSupport::EShare;

// The request as "OPERATION attr=value ...".
QString Brief(const QString& request)
{
    // Captures the element name after <CHAT> and its attributes; the lazy match stops before an
    // optional "/>", so <CHAT><REMOTE MYKEY="U0" OTHERKEY="U1"/> gives REMOTE MYKEY="U0"
    // OTHERKEY="U1". Text that does not match is returned whole.
    static const QRegularExpression element(QStringLiteral("<CHAT>\\s*<(\\w+)([^>]*?)/?>"));
    const auto m = element.match(request);
    return m.hasMatch() ? m.captured(1) + m.captured(2) : request;
}

// Records every view call as a line of text, so tests compare the exact order of what the user was
// shown.
struct SView : IRemoteSupportView
{
    QStringList calls;
    void AddRemoteRequest(int id, const QString& text) override
    {
        calls << QStringLiteral("box %1 %2").arg(id).arg(text);
    }
    void RemoteRequestAnswered(int id) override { calls << QStringLiteral("answered %1").arg(id); }
    // The timestamp is ignored, so the line's text alone is compared.
    void AddRemoteLine(const QString& text, qint64) override { calls << QStringLiteral("line ") + text; }
    void ShowRemotePanel(bool shown) override { calls << QStringLiteral("panel %1").arg(shown); }
    void TellRemote(const QString& text) override { calls << QStringLiteral("tell ") + text; }
    // This window id comes back, little-endian, at the start of the shared block.
    quint32 RemoteWindowId() const override { return 0x01020304; }
};

// The first key is the sender and the second the one addressed, so Msg("U1", "U0") is U1 asking
// this user. Keys, address and port are read as UTF-8, letting tests pass spaces and control
// characters.
SRemoteSupport Msg(const char* my, const char* other, const char* ip = "", const char* port = "5500",
                   const char* result = "", const char* room = "R1")
{
    SRemoteSupport m;
    m.myKey = QString::fromUtf8(my);
    m.otherKey = QString::fromUtf8(other);
    m.roomKey = QString::fromLatin1(room);
    m.ip = QString::fromUtf8(ip);
    m.port = QString::fromUtf8(port);
    m.result = QString::fromLatin1(result);
    return m;
}

// A shared block name of its own per rig, so tests never meet another's block.
QString BlockName()
{
    // The process id plus a counter keeps every rig's block name apart, within one run and between
    // test processes running side by side.
    static int counter = 0;
    return QStringLiteral("/REVIZAVEVEVADA.test.%1.%2")
        .arg(QCoreApplication::applicationPid())
        .arg(++counter);
}

// The signed-in user U0 ("Me") in the one-to-one room R1 with U1 ("Name U1"), its
// first page loaded; the server is "chat.example"; programs recorded.
struct SRig
{
    CMainData data;
    COM_TXT::CXmlWork work{&data};
    QStringList sent;
    // When false, the send function returns -2, which is how tests model an offline session.
    bool connected = true;
    SRecordedPrograms programs;
    // The programs that find resolves, each to /usr/bin/<name>; taking one out makes that program
    // missing.
    QStringList installed{QStringLiteral("x11vnc"), QStringLiteral("vncviewer")};
    EDesktop desktop = EDesktop::X11;
    std::unique_ptr<CRemoteSupportDesk> desk;
    std::unique_ptr<CChatRoom> owned;
    CChatRoom* room = nullptr;
    CRemoteSupport* remote = nullptr;
    SView view;

    explicit SRig(bool loaded = true)
    {
        data.m_session.myInfo.KEY = QStringLiteral("U0");
        data.m_session.myInfo.NAME = QStringLiteral("Me");
        data.m_session.strHost = QStringLiteral("chat.example:8080");
        data.m_talkList.SetOwnKey(QStringLiteral("U0"));
        data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
        for (const char* key : {"U1", "U2"}) {
            auto node = std::make_unique<TreeCtrlItem>(QStringLiteral("Name ") + QString::fromLatin1(key));
            node->KEY = QString::fromLatin1(key);
            data.m_directory.AddUser(std::move(node));
        }
        SRemotePrograms p;
        p.factory = programs.Factory();
        p.find = [this](const QString& name) {
            return installed.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
        };
        p.desktop = [this] { return desktop; };
        // Zero delays make the panel and each retry come on the next pass of the event loop, which
        // the tests reach with WaitUntil or DrainEvents.
        p.panelDelayMs = 0;
        p.retryMs = 0;
        p.blockName = BlockName();
        desk = std::make_unique<CRemoteSupportDesk>(
            SRemoteSupportContext{data.m_directory, data.m_lang, [this] { return data.m_session.OwnKey(); },
                                  [] { return QStringLiteral("chat.example"); },
                                  [this](const QString& request) {
                                      // Offline, nothing is recorded and -2 is returned; otherwise
                                      // the brief form is kept and the request's size is returned
                                      // as a successful send.
                                      if (!connected)
                                          return -2;
                                      sent << Brief(request);
                                      return int(request.size());
                                  },
                                  work},
            p);
        auto entry = std::make_unique<CListTalkBox::ITEM>();
        entry->ROOMKEY = QStringLiteral("R1");
        data.m_talkList.Add(std::move(entry));
        // The room window is made on demand here, and its remote support is taken from the desk,
        // so all rooms share the desk's programs and block.
        data.m_roomWindows.SetFactory([this](const CRoomWindowRegistry::SNewWindow& w) {
            owned = std::make_unique<CChatRoom>(
                data.RoomContext(), work,
                [this](const QString& request) { return connected ? int(request.size()) : -2; }, w.roomKey);
            owned->SetRemote(desk->ForRoom(*owned));
            return owned.get();
        });
        room = static_cast<CChatRoom*>(data.m_roomWindows.FindOrCreate(QStringLiteral("R1"), 2, true));
        remote = static_cast<CRemoteSupport*>(room->Remote());
        remote->SetView(&view);
        // One other member makes R1 a one-to-one room, which asking needs.
        room->SetMembers({{QStringLiteral("U1"), QStringLiteral("Name U1"), {}}}, false);
        if (loaded)
            Load();
    }
    // The room, whose remote support came from desk->ForRoom, is destroyed before the desk.
    ~SRig()
    {
        owned.reset();
        desk.reset();
    }
    // An empty, final first page of history; a request that arrives before it waits until this is
    // received.
    void Load()
    {
        SHistoryPage page;
        page.roomKey = QStringLiteral("R1");
        page.ascending = false;
        page.noMoreData = true;
        room->ReceiveHistory(page);
    }
    // U1 asks for this user's screen; returns the box's id.
    int Asked(const char* ip = "", const char* port = "5500")
    {
        // OpenRequest is 0 when the request opened no box, as with unusable addresses or keys.
        room->RemoteRequest(Msg("U1", "U0", ip, port));
        return remote->OpenRequest();
    }
    // Asked, accepted and the server's go: the sharer runs.
    CRecordedChildProgram* Sharing()
    {
        remote->Answer(Asked(), true);
        // The server's go names this user as the sender and U1 as the other, with RESULT 1; the
        // last recorded program is then the sharer.
        room->RemoteResult(Msg("U0", "U1", "", "5500", "1"));
        return programs.Last();
    }
    // This user asked U1 and the server echoed it.
    void AskedU1()
    {
        // Ask sends the request; only the server's echo of it, from U0 to U1, marks it as a
        // request sent from here.
        desk->Ask(QStringLiteral("U1"));
        room->RemoteRequest(Msg("U0", "U1"));
    }
    QStringList Runs() const
    {
        QStringList runs;
        // Entries whose program is gone are skipped.
        for (const auto& program : programs.made)
            if (program)
                runs << program->run.program + QLatin1Char(' ') +
                            program->run.arguments.join(QLatin1Char(' '));
        return runs;
    }
    int Made() const { return int(programs.made.size()); }
};

// The box text, built from U1's directory name and the loaded English strings.
const QString kBox = QStringLiteral("Name U1 wants to view and control your screen. Do you allow it?");

} // namespace

TEST(RemoteSupport, TheProgramsGetTheseArgumentLists)
{
    // The sharer connects out to the relay, listens on no port of its own (-rfbport 0), uses no
    // password and exits after one client; the viewer takes host and port joined by a double
    // colon.
    EXPECT_EQ(CRemotePrograms::SharerArguments(QStringLiteral("10.0.0.2"), QStringLiteral("5500")),
              (QStringList{"-connect_or_exit", "10.0.0.2:5500", "-rfbport", "0", "-nopw", "-once"}));
    EXPECT_EQ(CRemotePrograms::ViewerArguments(QStringLiteral("relay.example"), QStringLiteral("41000")),
              QStringList{"relay.example::41000"});
}

TEST(RemoteSupport, AcceptingSharesOnceToTheRelayStoredWhenAccepted)
{
    struct SCase
    {
        const char* ip;
        const char* port;
        const char* sentAddress; // IP of the answer
        const char* connect;     // where the sharer connects
    };
    const SCase cases[] = {
        // An empty address is the messenger server's.
        {"", "5500", "chat.example", "chat.example:5500"},
        {"10.0.0.9", "6000", "10.0.0.9", "10.0.0.9:6000"},
        {"relay-2.example.com", "65535", "relay-2.example.com", "relay-2.example.com:65535"},
    };
    for (const SCase& c : cases) {
        SRig r;
        const int id = r.Asked(c.ip, c.port);
        ASSERT_NE(id, 0) << c.ip;
        EXPECT_EQ(r.view.calls, QStringList{QStringLiteral("box %1 ").arg(id) + kBox});
        r.view.calls.clear();
        r.remote->Answer(id, true);
        // The answer carries the relay as stored at acceptance, with an empty address replaced by
        // the messenger server's host.
        EXPECT_EQ(r.sent, QStringList{QStringLiteral("REMOTERESULT ROOMKEY=\"R1\" IP=\"%1\" PORT=\"%2\" "
                                                     "MYKEY=\"U0\" OTHERKEY=\"U1\" RESULT=\"1\"")
                                          .arg(QLatin1String(c.sentAddress), QLatin1String(c.port))});
        EXPECT_EQ(r.view.calls, QStringList{QStringLiteral("answered %1").arg(id)});
        EXPECT_EQ(r.remote->Share(), EShare::None);
        EXPECT_EQ(r.Made(), 0) << "nothing runs before the server's go";

        // The go names another relay: the one stored when the user accepted is used.
        r.room->RemoteResult(Msg("U0", "U1", "203.0.113.66", "7", "1"));
        EXPECT_EQ(r.Runs(),
                  QStringList{QStringLiteral("/usr/bin/x11vnc -connect_or_exit %1 -rfbport 0 -nopw -once")
                                  .arg(QLatin1String(c.connect))});
        EXPECT_EQ(r.remote->Share(), EShare::Running);
        // Once.
        r.room->RemoteResult(Msg("U0", "U1", c.ip, c.port, "1"));
        r.remote->Answer(id, true);
        EXPECT_EQ(r.Made(), 1);
        EXPECT_EQ(r.sent.size(), 1);
    }
}

TEST(RemoteSupport, RefusingSendsResultZeroAndTheAskerReadsWhoRefused)
{
    SRig asked;
    const int id = asked.Asked();
    // Refusing sends RESULT 0 and closes the box, so the later acceptance and go below neither
    // send nor run anything.
    asked.remote->Answer(id, false);
    EXPECT_EQ(asked.sent,
              QStringList{"REMOTERESULT ROOMKEY=\"R1\" IP=\"chat.example\" PORT=\"5500\" MYKEY=\"U0\" "
                          "OTHERKEY=\"U1\" RESULT=\"0\""});
    EXPECT_TRUE(asked.view.calls.contains(QStringLiteral("answered %1").arg(id)));
    asked.remote->Answer(id, true); // the box is answered: its buttons do nothing more
    asked.room->RemoteResult(Msg("U0", "U1", "", "5500", "1"));
    EXPECT_EQ(asked.sent.size(), 1);
    EXPECT_EQ(asked.Made(), 0);

    // The asking side: the echo of its request, then the refusal.
    SRig asker;
    asker.AskedU1();
    // The refusal comes from U1 to this user with RESULT 0; the asker only shows it as a line and
    // runs nothing.
    asker.room->RemoteResult(Msg("U1", "U0", "", "5500", "0"));
    EXPECT_EQ(asker.sent, QStringList{"REMOTE MYKEY=\"U0\" OTHERKEY=\"U1\""});
    EXPECT_EQ(asker.view.calls,
              (QStringList{"line Name U1 has been asked to share their screen. Waiting for an answer...",
                           "line Name U1 declined the remote support request."}));
    EXPECT_EQ(asker.Made(), 0);
}

TEST(RemoteSupport, AnAnswerForNothingAcceptedHereSharesNothing)
{
    struct SCase
    {
        const char* what;
        std::function<void(SRig&)> before;
        SRemoteSupport go;
    };
    // No case leaves an accepted request that matches the go in all of sender, other member, room
    // and RESULT 1, so none may start the sharer.
    const SCase cases[] = {
        {"no request at all", [](SRig&) {}, Msg("U0", "U1", "", "5500", "1")},
        {"a request not answered yet", [](SRig& r) { r.Asked(); }, Msg("U0", "U1", "", "5500", "1")},
        {"a refused request", [](SRig& r) { r.remote->Answer(r.Asked(), false); },
         Msg("U0", "U1", "", "5500", "1")},
        {"another colleague's go", [](SRig& r) { r.remote->Answer(r.Asked(), true); },
         Msg("U0", "U2", "", "5500", "1")},
        {"another room's go", [](SRig& r) { r.remote->Answer(r.Asked(), true); },
         Msg("U0", "U1", "", "5500", "1", "R2")},
        {"the colleague's acceptance of this user's own request", [](SRig& r) { r.AskedU1(); },
         Msg("U1", "U0", "", "5500", "1")},
        {"a go that is no acceptance", [](SRig& r) { r.remote->Answer(r.Asked(), true); },
         Msg("U0", "U1", "", "5500", "0")},
    };
    for (const SCase& c : cases) {
        SRig r;
        c.before(r);
        r.room->RemoteResult(c.go);
        EXPECT_EQ(r.Made(), 0) << c.what;
        EXPECT_FALSE(r.remote->Sharing()) << c.what;
    }
}

TEST(RemoteSupport, TheViewerRunsOnlyForARequestSentFromHere)
{
    struct SCase
    {
        const char* what;
        std::function<void(SRig&)> before;
        SRemoteSupport start;
        QStringList runs;
    };
    // A start from U1 to this user runs the viewer only after Ask plus the server's echo; with no
    // relay from U1's acceptance it uses the messenger server's host and the port 5500.
    const SCase cases[] = {
        {"asked, echoed, started",
         [](SRig& r) { r.AskedU1(); },
         Msg("U1", "U0"),
         {"/usr/bin/vncviewer chat.example::5500"}},
        {"the relay of the colleague's acceptance",
         [](SRig& r) {
             r.AskedU1();
             r.room->RemoteResult(Msg("U1", "U0", "10.1.2.3", "5901", "1"));
         },
         Msg("U1", "U0"),
         {"/usr/bin/vncviewer 10.1.2.3::5901"}},
        {"nothing asked", [](SRig&) {}, Msg("U1", "U0"), {}},
        {"asked elsewhere (no request sent from here)",
         [](SRig& r) { r.room->RemoteRequest(Msg("U0", "U1")); },
         Msg("U1", "U0"),
         {}},
        {"asked but not echoed yet", [](SRig& r) { r.desk->Ask(QStringLiteral("U1")); }, Msg("U1", "U0"), {}},
        {"started by another colleague", [](SRig& r) { r.AskedU1(); }, Msg("U2", "U0"), {}},
        {"for another user", [](SRig& r) { r.AskedU1(); }, Msg("U1", "U2"), {}},
        {"in another room", [](SRig& r) { r.AskedU1(); }, Msg("U1", "U0", "", "", "", "R2"), {}},
        {"refused before",
         [](SRig& r) {
             r.AskedU1();
             r.room->RemoteResult(Msg("U1", "U0", "", "5500", "0"));
         },
         Msg("U1", "U0"),
         {}},
    };
    for (const SCase& c : cases) {
        SRig r;
        c.before(r);
        r.room->RemoteStart(c.start);
        EXPECT_EQ(r.Runs(), c.runs) << c.what;
        // A second identical start runs no second viewer.
        r.room->RemoteStart(c.start); // once
        EXPECT_EQ(r.Runs(), c.runs) << c.what;
    }
}

TEST(RemoteSupport, UnusableAddressesPortsAndKeysStartNothing)
{
    struct SCase
    {
        const char* ip;
        const char* port;
        const char* asker;
    };
    // Each case is unusable in one way: an option-like or shell-like address, a space, IPv6, a
    // short dotted form, an empty label, a leading hyphen, port 0 or 65536, a signed, suffixed or
    // empty port, or a key with a space, tab or control character.
    const SCase cases[] = {
        {"-display", "5500", "U1"},   {"10.0.0.1;reboot", "5500", "U1"}, {"relay example", "5500", "U1"},
        {"::1", "5500", "U1"},        {"1.2.3", "5500", "U1"},           {"a..b", "5500", "U1"},
        {"-a.example", "5500", "U1"}, {"10.0.0.1", "0", "U1"},           {"10.0.0.1", "65536", "U1"},
        {"10.0.0.1", "+80", "U1"},    {"10.0.0.1", "80x", "U1"},         {"10.0.0.1", "", "U1"},
        {"10.0.0.1", "5500", "U 1"},  {"10.0.0.1", "5500", "U\t1"},      {"10.0.0.1", "5500", "U\x01"},
    };
    for (const SCase& c : cases) {
        SRig r;
        r.room->RemoteRequest(Msg(c.asker, "U0", c.ip, c.port));
        EXPECT_EQ(r.remote->OpenRequest(), 0) << c.ip << " " << c.port << " " << c.asker;
        // Answering box 1 blindly and then sending a go must still send nothing and run nothing.
        r.remote->Answer(1, true);
        r.room->RemoteResult(Msg("U0", c.asker, c.ip, c.port, "1"));
        EXPECT_TRUE(r.sent.isEmpty()) << c.ip << " " << c.port;
        EXPECT_EQ(r.Made(), 0) << c.ip << " " << c.port;

        // Nor does the viewing side run its program to it.
        SRig asker;
        // The same address, port and key on the viewing side: asked, echoed and started, yet no
        // viewer runs.
        asker.desk->Ask(QString::fromUtf8(c.asker));
        asker.room->RemoteRequest(Msg("U0", c.asker, c.ip, c.port));
        asker.room->RemoteStart(Msg(c.asker, "U0"));
        EXPECT_EQ(asker.Made(), 0) << c.ip << " " << c.port << " " << c.asker;
    }
}

TEST(RemoteSupport, AddressPortAndKeyRules)
{
    // Accepted hosts are dotted-quad IPv4 in plain decimal, or names whose labels use letters,
    // digits and inner hyphens, a single label included.
    for (const char* host :
         {"10.0.0.1", "127.0.0.1", "chat.example", "relay-2.example.com", "localhost", "a"})
        EXPECT_TRUE(CRemotePrograms::IsRelayHost(QString::fromLatin1(host))) << host;
    // Among the rejected forms: an IPv4 address with a leading zero, hex or a single number, any
    // IPv6 form, underscores, slashes, a port suffix and non-ASCII letters.
    for (const char* host : {"",
                             "-x",
                             "x-",
                             "a..b",
                             ".a",
                             "a.",
                             "1.2.3",
                             "1.2.3.4.5",
                             "256.1.1.1",
                             "010.0.0.1",
                             "0x7f.0.0.1",
                             "0x7f000001",
                             "2130706433",
                             "::1",
                             "[::1]",
                             "fe80::1",
                             "::ffff:10.0.0.1",
                             "a b",
                             "a_b",
                             "a/b",
                             "a:1",
                             "ü.example"})
        EXPECT_FALSE(CRemotePrograms::IsRelayHost(QString::fromUtf8(host))) << host;
    // A label of 64 characters is too long; 63 is accepted.
    EXPECT_FALSE(CRemotePrograms::IsRelayHost(QString(64, QLatin1Char('a')) + QStringLiteral(".example")));
    EXPECT_TRUE(CRemotePrograms::IsRelayHost(QString(63, QLatin1Char('a')) + QStringLiteral(".example")));

    for (const char* port : {"1", "5500", "65535"})
        EXPECT_TRUE(CRemotePrograms::IsPort(QString::fromLatin1(port))) << port;
    // A port is plain digits with a value from 1 to 65535, so 00000 fails as zero, and signs,
    // spaces, hex and six digits fail.
    for (const char* port : {"", "0", "00000", "65536", "99999", "-1", "+1", " 1", "1 ", "0x10", "123456"})
        EXPECT_FALSE(CRemotePrograms::IsPort(QString::fromLatin1(port))) << port;

    // Keys may hold any visible characters, an at sign or Hangul among them.
    for (const char* key : {"U1", "1000023", "user@example", "키123"})
        EXPECT_TRUE(CRemotePrograms::IsKey(QString::fromUtf8(key))) << key;
    // The literal is split after \xa0 so the following 1 is not read as part of the hex escape;
    // the key holds a no-break space and fails like other spaces.
    for (const char* key : {"", " ", "U 1", "U1\n", "\tU1", "U\x7f",
                            "U\xc2\xa0"
                            "1"})
        EXPECT_FALSE(CRemotePrograms::IsKey(QString::fromUtf8(key))) << key;
}

TEST(RemoteSupport, AFailingConnectionIsTriedTwentyTimesMoreThenReported)
{
    SRig r;
    CRecordedChildProgram* first = r.Sharing();
    ASSERT_TRUE(first);
    // Each retry must repeat the first run's arguments.
    const QStringList arguments = first->run.arguments; // each run has a program object of its own
    // Each run ends without having connected (x11vnc could not reach the relay).
    for (int failure = 1; failure <= 20; ++failure) {
        // Each failed run is followed by a new program on the next event pass; Attempts counts the
        // failures so far.
        r.programs.Last()->End(1);
        ASSERT_TRUE(WaitUntil([&] { return r.Made() == failure + 1; })) << failure;
        EXPECT_EQ(r.remote->Attempts(), failure);
        EXPECT_EQ(r.programs.Last()->run.arguments, arguments);
    }
    // Retries are silent: no line is shown while they last.
    EXPECT_TRUE(r.view.calls.filter(QStringLiteral("line ")).isEmpty());
    // The 21st failure: the message, and nothing runs any more.
    r.programs.Last()->End(1);
    ASSERT_TRUE(WaitUntil([&] { return r.remote->Share() == EShare::Failed; }));
    DrainEvents();
    EXPECT_EQ(r.Made(), 21);
    EXPECT_EQ(r.view.calls.filter(QStringLiteral("line ")),
              QStringList{"line The remote support connection failed. Please try again later."});
    EXPECT_FALSE(r.desk->AnySharing());
}

TEST(RemoteSupport, ConnectedTellsTheViewerOnceAndTheSessionEndsWithTheProgram)
{
    SRig r;
    CRecordedChildProgram* sharer = r.Sharing();
    ASSERT_TRUE(sharer);
    r.sent.clear();
    // Once the sharer reports it started, the panel appears after panelDelayMs.
    sharer->SayStarted();
    // Sharing is running: the panel comes after its delay.
    ASSERT_TRUE(WaitUntil([&] { return r.remote->PanelShown(); }));
    EXPECT_TRUE(r.view.calls.contains(QStringLiteral("panel 1")));
    EXPECT_TRUE(r.desk->AnySharing());
    // x11vnc's own lines, as it prints them.
    sharer->Print(
        QStringLiteral("14/12/2026 21:50:39 Making connection to client on host 127.0.0.1 port 5977"));
    sharer->Print(QStringLiteral("14/12/2026 21:50:39 reverse_connect: turning on auth for 127.0.0.1"));
    EXPECT_TRUE(r.sent.isEmpty());
    // Only the "reverse_connect: ... OK" line counts as connected; it sends REMOTESTART to the
    // viewer, while the earlier lines send nothing.
    sharer->Print(QStringLiteral("14/12/2026 21:50:39 reverse_connect: 127.0.0.1:5977/127.0.0.1 OK"));
    EXPECT_EQ(r.sent, QStringList{"REMOTESTART ROOMKEY=\"R1\" MYKEY=\"U0\" OTHERKEY=\"U1\""});
    EXPECT_EQ(r.remote->Share(), EShare::Connected);
    // A repeated OK line sends no second REMOTESTART.
    sharer->Print(QStringLiteral("14/12/2026 21:50:40 reverse_connect: 127.0.0.1:5977/127.0.0.1 OK"));
    EXPECT_EQ(r.sent.size(), 1);

    // The viewer left: x11vnc (-once) ends, the panel goes, nothing is tried again.
    sharer->End(0);
    DrainEvents();
    EXPECT_EQ(r.remote->Share(), EShare::Ended);
    EXPECT_FALSE(r.remote->PanelShown());
    EXPECT_EQ(r.view.calls.filter(QStringLiteral("panel")), (QStringList{"panel 1", "panel 0"}));
    EXPECT_EQ(r.Made(), 1);
    EXPECT_FALSE(r.desk->AnySharing());
}

TEST(RemoteSupport, ThePanelsCloseButtonEndsTheSharing)
{
    // The close button behaves the same before and after the sharer has connected.
    for (const bool connected : {false, true}) {
        SRig r;
        CRecordedChildProgram* sharer = r.Sharing();
        ASSERT_TRUE(sharer);
        sharer->SayStarted();
        ASSERT_TRUE(WaitUntil([&] { return r.remote->PanelShown(); }));
        if (connected)
            sharer->Print(QStringLiteral("reverse_connect: 10.0.0.1:5500/10.0.0.1 OK"));
        // End asks the program to stop once and sets Ended at once, without waiting for it to
        // exit.
        r.remote->End();
        EXPECT_EQ(sharer->stops, 1) << connected;
        EXPECT_FALSE(r.remote->PanelShown());
        EXPECT_EQ(r.remote->Share(), EShare::Ended);
        // Its end, when it comes, is no failure to try again.
        sharer->End(143);
        DrainEvents();
        EXPECT_EQ(r.Made(), 1) << connected;
        EXPECT_TRUE(r.view.calls.filter(QStringLiteral("line ")).isEmpty());
    }
}

TEST(RemoteSupport, MissingProgramsNameTheirDebianPackages)
{
    SRig sharing;
    // Only the viewer is installed, so accepting finds no x11vnc, tells the user and sends no
    // answer.
    sharing.installed = {QStringLiteral("vncviewer")};
    const int id = sharing.Asked();
    sharing.remote->Answer(id, true);
    EXPECT_EQ(
        sharing.view.calls.filter(QStringLiteral("tell")),
        QStringList{"tell Remote support needs the program x11vnc, which is not installed.\nPlease install "
                    "the package x11vnc (for example: sudo apt install x11vnc) and try again."});
    EXPECT_TRUE(sharing.sent.isEmpty());
    // The box stays: once the program is there, accepting works.
    EXPECT_EQ(sharing.remote->OpenRequest(), id);
    sharing.installed << QStringLiteral("x11vnc");
    sharing.remote->Answer(id, true);
    EXPECT_EQ(sharing.sent.size(), 1);

    SRig viewing;
    // Ask fails without vncviewer; the message names the package tigervnc-viewer, which differs
    // from the program's name.
    viewing.installed = {QStringLiteral("x11vnc")};
    EXPECT_FALSE(viewing.remote->Ask());
    EXPECT_EQ(viewing.view.calls,
              QStringList{
                  "tell Remote support needs the program vncviewer, which is not installed.\nPlease install "
                  "the package tigervnc-viewer (for example: sudo apt install tigervnc-viewer) and try "
                  "again."});
    EXPECT_TRUE(viewing.sent.isEmpty());

    // A program that will not start says the same.
    SRig broken;
    CRecordedChildProgram* sharer = broken.Sharing();
    ASSERT_TRUE(sharer);
    // A failure to start sets Failed, tells the user once and is not retried: no second program
    // appears after the events drain.
    sharer->FailToStart(QStringLiteral("No such file or directory"));
    EXPECT_EQ(broken.remote->Share(), EShare::Failed);
    EXPECT_EQ(broken.view.calls.filter(QStringLiteral("tell")).size(), 1);
    DrainEvents();
    EXPECT_EQ(broken.Made(), 1);
}

TEST(RemoteSupport, OnWaylandOrWithoutADisplayTheScreenIsNotShared)
{
    struct SCase
    {
        EDesktop desktop;
        const char* told;
    };
    const SCase cases[] = {
        {EDesktop::Wayland, "tell Your screen cannot be shared: this desktop session runs on Wayland, and "
                            "screen sharing works only "
                            "in an X11 session.\nSign in to an X11 (Xorg) session to share your screen."},
        {EDesktop::None, "tell Your screen cannot be shared: no X11 display was found."},
    };
    for (const SCase& c : cases) {
        // Log lines are captured so the test can count them.
        LogCapture log(LogCapture::Level::Events);
        SRig r;
        r.desktop = c.desktop;
        const int id = r.Asked();
        r.remote->Answer(id, true);
        // Accepting twice tells the user both times, but the log records the reason only once.
        r.remote->Answer(id, true);
        EXPECT_EQ(r.view.calls.filter(QStringLiteral("tell")), (QStringList{c.told, c.told}));
        EXPECT_EQ(log.Matching(QStringLiteral("remote support: ")).size(), 1) << "said once in the log";
        EXPECT_TRUE(r.sent.isEmpty());
        EXPECT_EQ(r.Made(), 0);
    }
}

TEST(RemoteSupport, TheDesktopKindComesFromTheEnvironment)
{
    struct SCase
    {
        const char* session;
        const char* display;
        const char* wayland;
        EDesktop desktop;
    };
    const SCase cases[] = {
        {"x11", ":0", "", EDesktop::X11},
        {"", ":0", "", EDesktop::X11},
        {"wayland", ":0", "wayland-0", EDesktop::Wayland}, // XWayland shows only its own windows
        {"wayland", ":0", "", EDesktop::Wayland},
        {"", ":0", "wayland-0", EDesktop::Wayland},
        {"x11", "", "", EDesktop::None},
        {"tty", "", "", EDesktop::None},
        {"", "", "", EDesktop::None},
    };
    for (const SCase& c : cases) {
        QProcessEnvironment environment;
        // An empty value is left out of the environment rather than set empty, so each case tests
        // a variable's absence.
        for (const auto& [name, value] : {std::pair{"XDG_SESSION_TYPE", c.session},
                                          {"DISPLAY", c.display},
                                          {"WAYLAND_DISPLAY", c.wayland}})
            if (*value)
                environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
        // A Wayland session type or WAYLAND_DISPLAY gives Wayland even when DISPLAY is set, and no
        // DISPLAY gives None even with session type x11.
        EXPECT_EQ(CRemotePrograms::DesktopOf(environment), c.desktop) << c.session << "|" << c.display;
    }
}

TEST(RemoteSupport, TheSharedBlockHoldsTheWindowAndTheKeyForTheOwnerOnly)
{
    // 208 bytes: window id (little-endian), four zero bytes, the key zero-padded to 200.
    QByteArray expected = QByteArray::fromHex("04030201"
                                              "00000000") +
                          QByteArray("U0");
    // Zero bytes pad the record to its full 208.
    expected += QByteArray(208 - expected.size(), '\0');
    EXPECT_EQ(CRemoteBlock::Record(0x01020304, QStringLiteral("U0")), expected);
    // At most 50 characters of the key.
    const QByteArray cut = CRemoteBlock::Record(7, QString(60, QLatin1Char('k')));
    EXPECT_EQ(cut.size(), 208);
    EXPECT_EQ(cut.mid(8, 51), QByteArray(50, 'k') + QByteArray(1, '\0'));

    SRig r;
    // The desk makes the block under /dev/shm with its name, readable and writable by the owner
    // only, 10240 bytes long and all zero before any sharing.
    std::shared_ptr<CRemoteBlock> block = r.desk->Block();
    ASSERT_TRUE(block->IsOpen());
    const QString path = QStringLiteral("/dev/shm") + block->Name();
    struct stat st = {};
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 10240);
    EXPECT_EQ(block->Bytes(), QByteArray(10240, '\0'));

    // Written before the sharer starts.
    ASSERT_TRUE(r.Sharing());
    const QByteArray bytes = block->Bytes();
    EXPECT_EQ(bytes.left(208), expected);
    EXPECT_EQ(bytes.mid(208), QByteArray(10240 - 208, '\0'));

    // Every room's window shares the one block; it goes with the last of them.
    EXPECT_EQ(r.desk->Block(), block);
    block.reset();
    EXPECT_TRUE(QFileInfo::exists(path));
    r.owned.reset();
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(RemoteSupport, ARequestBeforeTheFirstPageWaitsForIt)
{
    // The rig is built without loading the first page of history.
    SRig r(false);
    // The request is held: no box opens until the first page arrives, and then exactly one does.
    r.room->RemoteRequest(Msg("U1", "U0"));
    EXPECT_TRUE(r.view.calls.isEmpty());
    EXPECT_EQ(r.remote->OpenRequest(), 0);
    r.Load();
    EXPECT_EQ(r.view.calls.size(), 1);
    EXPECT_NE(r.remote->OpenRequest(), 0);
}

TEST(RemoteSupport, TheButtonAsksTheOtherMemberOfATwoPersonRoomOnly)
{
    SRig r;
    // With one other member, Ask sends REMOTE addressed to that member.
    EXPECT_TRUE(r.remote->Ask());
    EXPECT_EQ(r.sent, QStringList{"REMOTE MYKEY=\"U0\" OTHERKEY=\"U1\""});
    r.sent.clear();
    // A third member: not one-to-one any more.
    r.room->SetMembers({{QStringLiteral("U2"), QStringLiteral("Name U2"), {}}}, false);
    EXPECT_FALSE(r.remote->Ask());
    EXPECT_TRUE(r.sent.isEmpty());
    // Not connected: nothing is counted as asked.
    SRig offline;
    // Offline, the send returns -2, so Ask fails and the request is not counted as asked; its
    // later echo therefore opens nothing.
    offline.connected = false;
    EXPECT_FALSE(offline.remote->Ask());
    offline.room->RemoteRequest(Msg("U0", "U1"));
    EXPECT_TRUE(offline.view.calls.isEmpty());
}

TEST(RemoteSupport, ANewerRequestTakesTheOlderBoxsPlace)
{
    SRig r;
    const int first = r.Asked();
    const int second = r.Asked("10.0.0.5", "6001");
    EXPECT_NE(first, second);
    EXPECT_TRUE(r.view.calls.contains(QStringLiteral("answered %1").arg(first)));
    r.remote->Answer(first, true);
    EXPECT_TRUE(r.sent.isEmpty());
    r.remote->Answer(second, true);
    r.room->RemoteResult(Msg("U0", "U1", "", "", "1"));
    EXPECT_EQ(r.Runs(), QStringList{"/usr/bin/x11vnc -connect_or_exit 10.0.0.5:6001 -rfbport 0 -nopw -once"});
}
