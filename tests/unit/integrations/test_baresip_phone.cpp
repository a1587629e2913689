// The soft-phone over the SIP engine: its control connection's framing, the account line,
// the device lists, the configuration it writes, the commands and events against a
// stand-in engine here in the test, and once against the real engine when installed.
#include "integrations/CBaresipPhone.h"

#include "support/CRecordedChildProgram.h"
#include "support/EventWait.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "support/TestDirs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <gtest/gtest.h>

using Phone = COrbelinSoftPhoneEx;

// Netstring frames a payload as its byte length in decimal, a colon, the payload and a comma.
// "{\"a\":1}" is 7 bytes, so it becomes "7:{\"a\":1},", and the empty payload becomes "0:,". The
// table then checks what TakeNetstrings returns, which payloads it cuts out and which bytes it
// leaves in the buffer.
TEST(BaresipFraming, NetstringsAreCutWholeAndBadOnesRefused)
{
    EXPECT_EQ(CBaresipPhone::Netstring("{\"a\":1}"), QByteArray("7:{\"a\":1},"));
    EXPECT_EQ(CBaresipPhone::Netstring(""), QByteArray("0:,"));
    // Each case gives the input bytes, whether TakeNetstrings reports them as well formed, the
    // payloads taken in order and the bytes left behind. An unfinished message such as "5:hi" or
    // "12" stays in the buffer and still counts as fine. A malformed one (no comma, letters, a
    // sign, an empty length, a length over the cap, or too many digits before any colon) returns
    // false and leaves the whole buffer as it was.
    const struct
    {
        const char* name;
        QByteArray bytes;
        bool fine;
        QList<QByteArray> taken;
        QByteArray left;
    } cases[] = {
        {"one", "5:hello,", true, {"hello"}, ""},
        {"two and a part", "3:abc,4:defg,5:hi", true, {"abc", "defg"}, "5:hi"},
        {"empty message", "0:,", true, {""}, ""},
        {"length still arriving", "12", true, {}, "12"},
        {"nothing", "", true, {}, ""},
        {"payload with colon and comma", "5:a:b,c,", true, {"a:b,c"}, ""},
        {"no comma after the payload", "3:abcd", false, {}, "3:abcd"},
        {"letters for a length", "x:abc,", false, {}, "x:abc,"},
        {"signed length", "-3:abc,", false, {}, "-3:abc,"},
        {"empty length", ":abc,", false, {}, ":abc,"},
        {"absurd length", "99999999999:", false, {}, "99999999999:"},
        {"length over the cap", "300000:", false, {}, "300000:"},
        {"digits without end", "12345678901", false, {}, "12345678901"},
    };
    // The buffer is a fresh copy for each case because TakeNetstrings consumes what it parses
    // through the reference. Each case name is streamed so a failure points at its row.
    for (const auto& c : cases) {
        QByteArray buffer = c.bytes;
        QList<QByteArray> out;
        EXPECT_EQ(CBaresipPhone::TakeNetstrings(buffer, out), c.fine) << c.name;
        EXPECT_EQ(out, c.taken) << c.name;
        EXPECT_EQ(buffer, c.left) << c.name;
    }
}

// Checks three text helpers that need no running engine: LeadingStatus, AccountLine and DeviceOf.
TEST(BaresipText, StatusAccountLineAndDevice)
{
    // LeadingStatus reads a three-digit code only at the start of the text, after leading spaces.
    // "4011 Odd" gives 0 because the digits run to four, and "Timeout 408" gives 0 because the
    // code is not first. A bare "100" with nothing after it still counts, and text with no code
    // gives 0.
    const struct
    {
        const char* text;
        int status;
    } statuses[] = {
        {"200 OK", 200},
        {"401 Unauthorized", 401},
        {"403 Forbidden", 403},
        {"Connection refused", 0},
        {"", 0},
        {"4011 Odd", 0},
        {"100", 100},
        {" 503 Service Unavailable", 503},
        {"Timeout 408", 0},
    };
    for (const auto& s : statuses)
        EXPECT_EQ(CBaresipPhone::LeadingStatus(QString::fromLatin1(s.text)), s.status) << s.text;

    // An empty expected line means AccountLine refuses the input and returns an empty string. An
    // empty or UDP transport adds nothing, while tcp and tls in any case go into the URI in lower
    // case, and any other transport is refused. Passwords with ';', '>', a space or a quote are
    // refused, as are empty ones, numbers with '@' or empty numbers, and servers with '/' or '>'.
    // Otherwise "pw;regint=1" would add a parameter of its own to the line.
    const struct
    {
        const char* server;
        const char* number;
        const char* password;
        const char* transport;
        const char* line; // empty: refused
    } accounts[] = {
        {"10.0.0.5:5060", "1001", "s3cret", "",
         "<sip:1001@10.0.0.5:5060>;auth_pass=s3cret;answermode=manual"},
        {"pbx.example.test:5060", "1001", "a.B-c_9", "UDP",
         "<sip:1001@pbx.example.test:5060>;auth_pass=a.B-c_9;answermode=manual"},
        {"10.0.0.5:5060", "1001", "pw", "tcp",
         "<sip:1001@10.0.0.5:5060;transport=tcp>;auth_pass=pw;answermode=manual"},
        {"10.0.0.5:5061", "1001", "pw", "TLS",
         "<sip:1001@10.0.0.5:5061;transport=tls>;auth_pass=pw;answermode=manual"},
        {"10.0.0.5:5060", "1001", "pw", "sctp", ""},
        {"10.0.0.5:5060", "1001", "pw;regint=1", "", ""},
        {"10.0.0.5:5060", "1001", "p>w", "", ""},
        {"10.0.0.5:5060", "1001", "p w", "", ""},
        {"10.0.0.5:5060", "1001", "p\"w", "", ""},
        {"10.0.0.5:5060", "1001", "", "", ""},
        {"10.0.0.5:5060", "10@01", "pw", "", ""},
        {"10.0.0.5:5060", "", "pw", "", ""},
        {"10.0.0.5/x:5060", "1001", "pw", "", ""},
        {"10.0.0.5:5060>;x=1", "1001", "pw", "", ""},
    };
    // All three inputs are streamed because several rows share a server and a number.
    for (const auto& a : accounts)
        EXPECT_EQ(CBaresipPhone::AccountLine(QString::fromLatin1(a.server), QString::fromLatin1(a.number),
                                             QString::fromLatin1(a.password),
                                             QString::fromLatin1(a.transport)),
                  QString::fromLatin1(a.line))
            << a.server << " " << a.number << " " << a.password;

    // DeviceOf takes the text inside parentheses that close the name. Without them the trimmed
    // name is used whole, so "  default " gives "default". "Odd (name) here" also stays whole
    // because its parentheses do not end the name.
    const struct
    {
        const char* name;
        const char* device;
    } devices[] = {
        {"ALC892 Analog (plughw:0,0)", "plughw:0,0"},
        {"USB Camera (/dev/video2)", "/dev/video2"},
        {"pulse", "pulse"},
        {"  default ", "default"},
        {"", ""},
        {"Odd (name) here", "Odd (name) here"},
    };
    for (const auto& d : devices)
        EXPECT_EQ(CBaresipPhone::DeviceOf(QString::fromLatin1(d.name)), QString::fromLatin1(d.device))
            << d.name;
}

// The device lists are read from files under procRoot and sysRoot, so TestDir lays out a made-up
// kernel listing for them.
TEST(BaresipDevices, SoundCardsAndCamerasFromTheKernelsLists)
{
    // Each pcm line starts with "card-device:" and then a name. A line with "playback" is listed
    // as a speaker and one with "capture" as a microphone. The numbers become plughw:card,device
    // without leading zeros, so "00-03" gives "plughw:0,3". The garbage line has no such prefix
    // and yields nothing.
    TestDir dir;
    dir.Write(QStringLiteral("proc/asound/pcm"),
              "00-00: ALC892 Analog : ALC892 Analog : playback 1 : capture 1\n"
              "00-03: HDMI 0 : HDMI 0 : playback 1\n"
              "01-00: USB Audio : USB Audio : capture 1\n"
              "garbage line\n");
    // video0 and video1 share a name, but only video0 appears in the expected list. video1 is the
    // one whose index is not 0.
    dir.Write(QStringLiteral("sys/class/video4linux/video0/name"), "Integrated Camera\n");
    dir.Write(QStringLiteral("sys/class/video4linux/video0/index"), "0\n");
    dir.Write(QStringLiteral("sys/class/video4linux/video1/name"), "Integrated Camera\n");
    dir.Write(QStringLiteral("sys/class/video4linux/video1/index"), "1\n");
    // The expected name is "USBCam" because '|' separates the entries and is removed from names.
    dir.Write(QStringLiteral("sys/class/video4linux/video10/name"), "USB|Cam\n");
    dir.Write(QStringLiteral("sys/class/video4linux/video10/index"), "0\n");

    SBaresipConfig config;
    config.procRoot = dir.Path(QStringLiteral("proc"));
    config.sysRoot = dir.Path(QStringLiteral("sys"));
    CBaresipPhone phone(config, SRecordedPrograms().Factory());
    QString speakers, microphones, cameras;
    phone.GetDeviceNameInfo(speakers, microphones);
    phone.GetVideoDeviceNameInfo(cameras);
    // Every list starts with "default", and each entry reads "name (device)" followed by '|',
    // including the last one.
    EXPECT_EQ(speakers, QStringLiteral("default|ALC892 Analog (plughw:0,0)|HDMI 0 (plughw:0,3)|"));
    EXPECT_EQ(microphones, QStringLiteral("default|ALC892 Analog (plughw:0,0)|USB Audio (plughw:1,0)|"));
    EXPECT_EQ(cameras, QStringLiteral("default|Integrated Camera (/dev/video0)|USBCam (/dev/video10)|"));

    // A machine without any: the default entry alone.
    config.procRoot = dir.Path(QStringLiteral("none"));
    // The "none" directory is never written, so both roots point at paths that do not exist.
    config.sysRoot = dir.Path(QStringLiteral("none"));
    CBaresipPhone bare(config, SRecordedPrograms().Factory());
    bare.GetDeviceNameInfo(speakers, microphones);
    bare.GetVideoDeviceNameInfo(cameras);
    EXPECT_EQ(speakers, QStringLiteral("default|"));
    EXPECT_EQ(microphones, QStringLiteral("default|"));
    EXPECT_EQ(cameras, QStringLiteral("default|"));
}

// ConfigText takes the config, the control port, the SIP listen address and the installed modules,
// and returns the engine's configuration file as bytes.
TEST(BaresipConfig, OnlyTheModulesNeededAndTheControlPortOnLoopback)
{
    // These are the module files present in moduleDir. The configuration may name only modules
    // from this list.
    const QStringList available = {QStringLiteral("ctrl_tcp.so"), QStringLiteral("menu.so"),
                                   QStringLiteral("g711.so"),     QStringLiteral("alsa.so"),
                                   QStringLiteral("ausine.so"),   QStringLiteral("aufile.so"),
                                   QStringLiteral("v4l2.so"),     QStringLiteral("vp8.so")};
    SBaresipConfig config;
    config.moduleDir = QStringLiteral("/mods");
    // The text is split on newlines with empty lines dropped, so each expectation below matches a
    // whole line.
    const QStringList lines =
        QString::fromUtf8(CBaresipPhone::ConfigText(config, 4711, QStringLiteral("10.1.2.3:0"), available))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const char* line : {"sip_listen 10.1.2.3:0", "module_path /mods", "module g711.so", "module alsa.so",
                             "module_app menu.so", "module_app ctrl_tcp.so", "ctrl_tcp_listen 127.0.0.1:4711",
                             "call_max_calls 1", "ringback_disabled yes"})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(line))) << line;
    // Not installed: not named. Video: only when a video call asks for it. No account.
    for (const char* absent : {"opus.so", "ausine.so", "v4l2.so", "vp8.so", "uanew", "auth_pass", "0.0.0.0"})
        EXPECT_TRUE(lines.filter(QString::fromLatin1(absent)).isEmpty()) << absent;

    // With silentMedia the ausine module and audio source take the place of every alsa line. The
    // empty listen address drops sip_listen entirely.
    config.silentMedia = true;
    const QString silent = QString::fromUtf8(CBaresipPhone::ConfigText(config, 4711, {}, available));
    EXPECT_TRUE(silent.contains(QStringLiteral("module ausine.so\n")));
    EXPECT_TRUE(silent.contains(QStringLiteral("audio_source ausine,440\n")));
    EXPECT_FALSE(silent.contains(QStringLiteral("alsa")));
    EXPECT_FALSE(silent.contains(QStringLiteral("sip_listen")));
}

namespace {

// The engine's side of the control connection, played by the test.
struct SFakeEngine
{
    // Accepts the phone's control connection on loopback, on the port the phone reports as
    // ControlPort.
    QTcpServer server;
    // A QPointer reads as null once the socket object is deleted, so Command stops reading instead
    // of touching a dead socket.
    QPointer<QTcpSocket> peer;
    // Holds the bytes read but not yet returned as commands. It may hold several netstrings, or
    // one still partly arriving.
    QByteArray inbox;

    bool Listen(quint16 port) { return server.listen(QHostAddress::LocalHost, port); }
    // Waits up to 5 s for the phone to connect and keeps that socket as peer. It returns false if
    // nothing arrives in time.
    bool Accept()
    {
        if (!WaitUntil([&] { return server.hasPendingConnections(); }, 5000))
            return false;
        peer = server.nextPendingConnection();
        return peer != nullptr;
    }
    // The next command the phone sent, as a JSON object.
    QJsonObject Command()
    {
        QList<QByteArray> out;
        // The poll parses a copy, so a pass that finds nothing complete leaves inbox intact. If
        // the 5 s run out, out stays empty and an empty object comes back, so the caller's
        // comparison fails instead of hanging.
        WaitUntil(
            [&] {
                if (peer)
                    inbox += peer->readAll();
                QByteArray copy = inbox;
                QList<QByteArray> taken;
                CBaresipPhone::TakeNetstrings(copy, taken);
                return !taken.isEmpty();
            },
            5000);
        // TakeNetstrings takes every complete message at once, not just the first.
        CBaresipPhone::TakeNetstrings(inbox, out);
        if (out.isEmpty())
            return {};
        // Put back what came after the first.
        for (qsizetype i = out.size() - 1; i >= 1; --i)
            inbox.prepend(CBaresipPhone::Netstring(out.at(i)));
        // A payload that is not a JSON object gives an empty object.
        return QJsonDocument::fromJson(out.first()).object();
    }
    // Writes one framed message as the engine would. It needs a successful Accept first, since
    // peer is used without a check.
    void Say(const QByteArray& json) { peer->write(CBaresipPhone::Netstring(json)); }
};

// Joins the command and its params with one space, for example "dial sip:…". When params is
// missing or empty, only the command is returned, such as "mute".
QString CommandText(const QJsonObject& command)
{
    const QString params = command.value(QStringLiteral("params")).toString();
    return command.value(QStringLiteral("command")).toString() +
           (params.isEmpty() ? QString() : u' ' + params);
}

// Records every signal of the phone as one line of text in arrival order, so a test can compare
// the whole sequence. States go through StateName so expectations read as names.
struct SHeard
{
    QStringList events;
    explicit SHeard(Phone& phone)
    {
        QObject::connect(&phone, &Phone::phoneEvent, [this](int kind, int status) {
            events << QStringLiteral("phone %1 %2").arg(kind).arg(status);
        });
        QObject::connect(&phone, &Phone::callEvent,
                         [this](int what) { events << QStringLiteral("call %1").arg(what); });
        QObject::connect(&phone, &Phone::callState,
                         [this](int state) { events << QStringLiteral("state ") + Phone::StateName(state); });
    }
};

} // namespace

// Drives one session against a recorded program and SFakeEngine: start, the written folder, queued
// commands, registration events, a call out, a call in and the close.
TEST(BaresipPhone, CommandsAndEventsOverTheControlConnection)
{
    TestDir dir;
    SRecordedPrograms programs;
    SBaresipConfig config;
    config.program = QStringLiteral("true"); // found on the path; the stand-in runs instead
    config.tempRoot = dir.Path(QString());
    config.logFile = dir.Path(QStringLiteral("log/sip.log"));
    config.retryMs = 5;
    auto phone = std::make_unique<CBaresipPhone>(config, programs.Factory());
    SHeard heard(*phone);
    // Collects the log lines written during the test, so the end can check that none of them holds
    // the password.
    LogCapture log;

    phone->SetServerInfo(QStringLiteral("127.0.0.1:5060"), QStringLiteral("5060"), QStringLiteral("1001"),
                         QStringLiteral("s3cret"));
    // Account and SetDeviceInfo run before any control connection exists. Their commands wait and
    // must later go out in this order.
    ASSERT_EQ(phone->O_Phone_Start(), 0);
    phone->O_Phone_Account();
    phone->SetDeviceInfo(QStringLiteral("Desk (plughw:1,0)"), QString());

    // The engine's private folder: its own, the account list empty, no password anywhere.
    const QString folder = phone->ConfigDir();
    ASSERT_FALSE(folder.isEmpty());
    // The folder must carry all the owner's bits and none for group or others, which is mode 0700.
    const QFileDevice::Permissions mode = QFileInfo(folder).permissions();
    EXPECT_TRUE(mode.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    EXPECT_FALSE(mode & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                         QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
    // The account list stays empty because the account is sent over the control connection. The
    // password therefore appears in neither written file.
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/accounts")).size(), 0);
    QFile configFile(folder + QStringLiteral("/config"));
    ASSERT_TRUE(configFile.open(QIODevice::ReadOnly));
    const QByteArray written = configFile.readAll();
    EXPECT_FALSE(written.contains("s3cret"));
    EXPECT_TRUE(written.contains("ctrl_tcp_listen 127.0.0.1:" + QByteArray::number(phone->ControlPort())));
    CRecordedChildProgram* engine = programs.Last();
    ASSERT_NE(engine, nullptr);
    // The configured name is resolved to a path with Find, and the engine is pointed at the folder
    // with "-f".
    EXPECT_EQ(engine->run.program, CChildProgram::Find(QStringLiteral("true")));
    EXPECT_EQ(engine->run.arguments, (QStringList{QStringLiteral("-f"), folder}));

    SFakeEngine fake;
    // The test listens before SayStarted, so the phone's connection to ControlPort finds the fake
    // engine.
    ASSERT_TRUE(fake.Listen(phone->ControlPort()));
    engine->SayStarted();
    ASSERT_TRUE(fake.Accept());
    // What waited for the connection goes in order.
    const QJsonObject first = fake.Command();
    EXPECT_EQ(CommandText(first),
              QStringLiteral("uanew <sip:1001@127.0.0.1:5060>;auth_pass=s3cret;answermode=manual"));
    // The uanew command carries a token naming itself, which the engine's response echoes back.
    EXPECT_EQ(first.value(QStringLiteral("token")).toString(), QStringLiteral("uanew"));
    // "Desk (plughw:1,0)" becomes alsa plus the device DeviceOf extracts. The empty microphone
    // becomes "default".
    EXPECT_EQ(CommandText(fake.Command()), QStringLiteral("auplay alsa,plughw:1,0"));
    EXPECT_EQ(CommandText(fake.Command()), QStringLiteral("ausrc alsa,default"));

    // The engine's answer repeats the account line: never logged.
    fake.Say("{\"response\":true,\"ok\":true,\"data\":\"Creating UA for "
             "<sip:1001@127.0.0.1:5060>;auth_pass=s3cret "
             "...\",\"token\":\"uanew\"}");
    // Events as the engine writes them, one cut in two.
    fake.Say("{\"event\":true,\"type\":\"REGISTERING\",\"class\":\"register\",\"accountaor\":\"sip:1001@127."
             "0.0.1:5060\"}");
    // The message is framed by hand so it can be written in two parts. The phone then has to hold
    // a half message until the rest arrives.
    const QByteArray fail =
        CBaresipPhone::Netstring("{\"event\":true,\"type\":\"REGISTER_FAIL\",\"class\":\"register\","
                                 "\"accountaor\":\"sip:1001@127.0.0.1:5060\","
                                 "\"param\":\"403 Forbidden\"}");
    fake.peer->write(fail.left(20));
    fake.peer->flush();
    // Runs the event loop so the phone reads the first 20 bytes on their own before the rest is
    // written.
    DrainEvents();
    fake.peer->write(fail.mid(20));
    fake.Say("{\"event\":true,\"type\":\"REGISTER_OK\",\"class\":\"register\",\"accountaor\":\"sip:1001@127."
             "0.0.1:5060\","
             "\"param\":\"200 OK\"}");
    // REGISTERING adds no line. REGISTER_FAIL and REGISTER_OK each report their leading status,
    // 403 and then 200.
    ASSERT_TRUE(WaitUntil([&] { return heard.events.size() >= 2; }, 5000));
    EXPECT_EQ(heard.events, (QStringList{QStringLiteral("phone 100 403"), QStringLiteral("phone 100 200")}));

    // A call out: dialled at the account's server.
    heard.events.clear();
    // The dialled URI joins the number with the account's server host and port.
    EXPECT_EQ(phone->O_Phone_Call(QStringLiteral("1002")), 0);
    EXPECT_EQ(CommandText(fake.Command()), QStringLiteral("dial sip:1002@127.0.0.1:5060"));
    fake.Say("{\"event\":true,\"type\":\"CALL_RINGING\",\"class\":\"call\",\"accountaor\":\"sip:1001@127.0.0."
             "1:5060\","
             "\"direction\":\"outgoing\",\"peeruri\":\"sip:1002@127.0.0.1:5060\",\"id\":\"c1\",\"param\":"
             "\"sip:1002@127."
             "0.0.1:5060\"}");
    fake.Say("{\"event\":true,\"type\":\"CALL_ESTABLISHED\",\"class\":\"call\",\"accountaor\":\"sip:1001@127."
             "0.0.1:5060\","
             "\"direction\":\"outgoing\",\"peeruri\":\"sip:1002@127.0.0.1:5060\",\"id\":\"c1\",\"param\":"
             "\"sip:1002@127."
             "0.0.1:5060\"}");
    // The dial and the two events together give these four lines. CONFIRMED is followed by one
    // call event.
    ASSERT_TRUE(WaitUntil([&] { return heard.events.size() >= 4; }, 5000));
    EXPECT_EQ(heard.events,
              (QStringList{QStringLiteral("state INV_STATE_CALLING"), QStringLiteral("state INV_STATE_EARLY"),
                           QStringLiteral("state INV_STATE_CONFIRMED"), QStringLiteral("call 5")}));
    // Muting twice sends a single "mute", because the phone skips a command when that state is
    // already set. The next command seen is therefore hangup.
    phone->SetMute(true);
    phone->SetMute(true);
    EXPECT_EQ(CommandText(fake.Command()), QStringLiteral("mute"));
    phone->O_Phone_Decline();
    EXPECT_EQ(CommandText(fake.Command()), QStringLiteral("hangup")) << "a second mute is not a toggle back";
    fake.Say("{\"event\":true,\"type\":\"CALL_CLOSED\",\"class\":\"call\",\"accountaor\":\"sip:1001@127.0.0."
             "1:5060\","
             "\"direction\":\"outgoing\",\"peeruri\":\"sip:1002@127.0.0.1:5060\",\"id\":\"c1\",\"param\":"
             "\"Connection "
             "reset by user\"}");
    // CALL_CLOSED reports DISCONNECTED and then "call 6". The next test waits for that same line
    // when the engine dies.
    ASSERT_TRUE(WaitUntil([&] { return heard.events.size() >= 6; }, 5000));
    EXPECT_EQ(heard.events.mid(4),
              (QStringList{QStringLiteral("state INV_STATE_DISCONNECTED"), QStringLiteral("call 6")}));

    // A call in: answered with accept.
    heard.events.clear();
    fake.Say("{\"event\":true,\"type\":\"CALL_INCOMING\",\"class\":\"call\",\"accountaor\":\"sip:1001@127.0."
             "0.1:5060\","
             "\"direction\":\"incoming\",\"peeruri\":\"sip:1002@127.0.0.1:5060\",\"id\":\"c2\",\"param\":"
             "\"sip:1002@127."
             "0.0.1:5060\"}");
    ASSERT_TRUE(WaitUntil([&] { return !heard.events.isEmpty(); }, 5000));
    // An incoming call only changes the state, and Answer then sends accept.
    EXPECT_EQ(heard.events, QStringList{QStringLiteral("state INV_STATE_INCOMING")});
    EXPECT_EQ(phone->O_Phone_Answer(), 0);
    EXPECT_EQ(CommandText(fake.Command()), QStringLiteral("accept"));

    // Closing stops the engine; nothing is reported afterwards; the folder goes with the phone.
    heard.events.clear();
    // Close asks the recorded engine to stop exactly once. The test then ends it itself, and that
    // exit must report nothing because the phone is already closed.
    EXPECT_EQ(phone->O_Phone_Close(), 0);
    EXPECT_EQ(engine->stops, 1);
    engine->End(0);
    DrainEvents();
    EXPECT_TRUE(heard.events.isEmpty());
    // Destroying the phone removes its private folder.
    phone.reset();
    EXPECT_FALSE(QFileInfo::exists(folder));

    for (const QString& line : log.Lines())
        EXPECT_FALSE(line.contains(QStringLiteral("s3cret"))) << line.toStdString();
    // The engine's log may not have been written, so it is checked only when it opens.
    QFile engineLog(config.logFile);
    if (engineLog.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(engineLog.readAll().contains("s3cret"));
    }
}

// Covers four ways the engine can fail after Start returned 0: a crash, an exit, a failed launch,
// and a start with nobody on the control port. Each must end the call with exactly one "call 6".
// The last case depends on the phone's own limit, kept short here by startLimitMs.
TEST(BaresipPhone, AnEngineThatGoesOrNeverStartsEndsTheCall)
{
    const struct
    {
        const char* name;
        std::function<void(CRecordedChildProgram&)> fate;
    } cases[] = {
        {"crash", [](CRecordedChildProgram& p) { p.End(0, true); }},
        {"exit", [](CRecordedChildProgram& p) { p.End(1); }},
        {"cannot start", [](CRecordedChildProgram& p) { p.FailToStart(QStringLiteral("no such file")); }},
        {"no control port", [](CRecordedChildProgram& p) { p.SayStarted(); }},
    };
    for (const auto& c : cases) {
        TestDir dir;
        SRecordedPrograms programs;
        SBaresipConfig config;
        config.program = QStringLiteral("true");
        config.tempRoot = dir.Path(QString());
        config.retryMs = 2;
        config.startLimitMs = 20;
        CBaresipPhone phone(config, programs.Factory());
        SHeard heard(phone);
        phone.SetServerInfo(QStringLiteral("127.0.0.1:5060"), QStringLiteral("5060"), QStringLiteral("1001"),
                            QStringLiteral("pw"));
        ASSERT_EQ(phone.O_Phone_Start(), 0) << c.name;
        c.fate(*programs.Last());
        ASSERT_TRUE(WaitUntil([&] { return heard.events.contains(QStringLiteral("call 6")); }, 5000))
            << c.name;
        // Exactly one is allowed, even where more than one path could notice the failure.
        EXPECT_EQ(heard.events.count(QStringLiteral("call 6")), 1) << c.name;
    }

    // Not installed at all: refused at once, the end reported later.
    SBaresipConfig missing;
    missing.program = QStringLiteral("no-such-sip-engine-here");
    SRecordedPrograms programs;
    CBaresipPhone phone(missing, programs.Factory());
    SHeard heard(phone);
    // Find cannot resolve the name, so Start returns -1 without making any program and emits
    // nothing during the call. The end arrives later from the event loop.
    EXPECT_EQ(phone.O_Phone_Start(), -1);
    EXPECT_TRUE(heard.events.isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return heard.events.contains(QStringLiteral("call 6")); }, 5000));
    EXPECT_EQ(programs.made.size(), 0);
}

// A password with ';' makes AccountLine refuse the account. The phone reports status 401 as a
// refusing server would, and does so only after O_Phone_Account has returned.
TEST(BaresipPhone, AnAccountTheEngineCannotTakeIsRefusedLikeAWrongPassword)
{
    SBaresipConfig config;
    config.program = QStringLiteral("true");
    SRecordedPrograms programs;
    CBaresipPhone phone(config, programs.Factory());
    SHeard heard(phone);
    phone.SetServerInfo(QStringLiteral("127.0.0.1:5060"), QStringLiteral("5060"), QStringLiteral("1001"),
                        QStringLiteral("semi;colon"));
    phone.O_Phone_Account();
    EXPECT_TRUE(heard.events.isEmpty()) << "reported later, as the engine would";
    ASSERT_TRUE(WaitUntil([&] { return !heard.events.isEmpty(); }, 5000));
    EXPECT_EQ(heard.events, QStringList{QStringLiteral("phone 100 401")});
}

namespace {

// A SIP server that turns every REGISTER down with one status (over UDP).
struct SRefusingRegistrar
{
    // Binds to a free loopback port, and the phone is pointed at localPort.
    QUdpSocket socket;
    int status;
    const char* reason;
    int requests = 0;

    SRefusingRegistrar(int code, const char* text) : status(code), reason(text)
    {
        socket.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&socket, &QUdpSocket::readyRead, [this] {
            while (socket.hasPendingDatagrams()) {
                QHostAddress from;
                quint16 port = 0;
                QByteArray datagram(int(socket.pendingDatagramSize()), '\0');
                socket.readDatagram(datagram.data(), datagram.size(), &from, &port);
                // Datagrams that are not REGISTER requests are read and dropped.
                if (!datagram.startsWith("REGISTER "))
                    continue;
                ++requests;
                QByteArray answer = "SIP/2.0 " + QByteArray::number(status) + ' ' + reason + "\r\n";
                // A SIP response echoes Via, From, Call-ID and CSeq from the request and adds a
                // tag to To. This lets the engine match the refusal to its request.
                for (const QByteArray& line : datagram.split('\n')) {
                    const QByteArray header = line.trimmed();
                    for (const char* name : {"Via:", "From:", "Call-ID:", "CSeq:"})
                        if (header.startsWith(name))
                            answer += header + "\r\n";
                    if (header.startsWith("To:"))
                        answer += header + ";tag=refuse1\r\n";
                }
                // The blank line after Content-Length ends the headers of this empty response.
                answer += "Content-Length: 0\r\n\r\n";
                socket.writeDatagram(answer, from, port);
            }
        });
    }
};

} // namespace

// Runs only where the engine and its control module are installed. It uses real processes, with
// silentMedia so no sound hardware is used.
TEST(BaresipPhone, TheRealEngineReportsARefusedRegistration)
{
    if (CChildProgram::Find(QStringLiteral("baresip")).isEmpty() ||
        !QFileInfo::exists(SBaresipConfig().moduleDir + QStringLiteral("/ctrl_tcp.so")))
        GTEST_SKIP() << "the SIP engine is not installed";

    // Nobody at the registrar's address: the connection is refused, no SIP status at all.
    {
        // Listening on port 0 and then closing leaves a port that was just free, so a TCP
        // connection to it is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 closedPort = probe.serverPort();
        probe.close();
        SBaresipConfig config;
        config.silentMedia = true;
        config.transport = QStringLiteral("tcp");
        CBaresipPhone phone(config);
        SHeard heard(phone);
        phone.SetServerInfo(QStringLiteral("127.0.0.1:%1").arg(closedPort), QString::number(closedPort),
                            QStringLiteral("1001"), QStringLiteral("pw"));
        ASSERT_EQ(phone.O_Phone_Start(), 0);
        phone.O_Phone_Account();
        ASSERT_TRUE(WaitUntil([&] { return !heard.events.isEmpty(); }, 15000)) << "no word from the engine";
        // A refusal without any SIP response is reported with status 0. LeadingStatus also gives 0
        // for text such as "Connection refused".
        EXPECT_EQ(heard.events.first(), QStringLiteral("phone 100 0"));
        phone.O_Phone_Close();
    }
    // A registrar that says 403: the status reaches the phone's user.
    {
        SRefusingRegistrar registrar(403, "Forbidden");
        SBaresipConfig config;
        config.silentMedia = true;
        CBaresipPhone phone(config);
        SHeard heard(phone);
        const quint16 port = registrar.socket.localPort();
        phone.SetServerInfo(QStringLiteral("127.0.0.1:%1").arg(port), QString::number(port),
                            QStringLiteral("1001"), QStringLiteral("pw"));
        ASSERT_EQ(phone.O_Phone_Start(), 0);
        phone.O_Phone_Account();
        ASSERT_TRUE(WaitUntil([&] { return !heard.events.isEmpty(); }, 15000)) << "no word from the engine";
        // The registrar's 403 reaches the phone's signal unchanged, and at least one REGISTER must
        // have arrived, since the engine may send more.
        EXPECT_EQ(heard.events.first(), QStringLiteral("phone 100 403"));
        EXPECT_GE(registrar.requests, 1);
        phone.O_Phone_Close();
    }
}
