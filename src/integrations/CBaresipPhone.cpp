#include "CBaresipPhone.h"

#include "resources/CPrivateFiles.h"
#include "resources/DiagLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

namespace {

// Nothing the engine says on its control connection comes near this; a longer message
// means the connection is not what we think it is.
constexpr qsizetype kMaxMessageBytes = 256 * 1024;

// A free port on 127.0.0.1 for the engine's control connection (asked of the system by
// binding to port 0; the engine takes it over a moment later).
quint16 FreeLocalPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Characters a SIP user part and our account line can carry as they are.
bool IsPlainSipUser(const QString& text)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._!~*'()&=+$,-]+$"));
    return plain.match(text).hasMatch();
}

bool IsHostAndPort(const QString& text)
{
    static const QRegularExpression hostPort(QStringLiteral("^[A-Za-z0-9.-]+(:[0-9]{1,5})?$"));
    return hostPort.match(text).hasMatch();
}

// The password goes into one account parameter: it ends at ";" and the line at ">" or
// a line break, and quotes are the line's own. Printable ASCII without those passes.
bool IsPlainPassword(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E || c == u';' || c == u'"' || c == u'<' || c == u'>' ||
            c == u'\\')
            return false;
    return !text.isEmpty();
}

QString ReadSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(64 * 1024));
}

} // namespace

CBaresipPhone::CBaresipPhone(SConfig config, ChildProgramFactory programs, QObject* parent)
    : COrbelinSoftPhoneEx(parent), m_config(std::move(config)), m_programs(std::move(programs))
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &CBaresipPhone::TryConnect);
}

CBaresipPhone::~CBaresipPhone()
{
    m_bClosed = true;
    if (m_pControl)
        m_pControl->abort();
    LetEngineGo();
}

void CBaresipPhone::LetEngineGo()
{
    if (!m_pProgram)
        return;
    // Asked to end, the engine signs the account off first; it may take a moment, which
    // the phone object does not wait for. The program object goes when the engine has
    // gone (or with the application).
    CChildProgram* program = m_pProgram.release();
    program->disconnect(this);
    if (!program->IsRunning()) {
        program->deleteLater();
        return;
    }
    if (QCoreApplication* app = QCoreApplication::instance())
        program->setParent(app);
    connect(program, &CChildProgram::finished, program, &QObject::deleteLater);
    connect(program, &CChildProgram::failedToStart, program, &QObject::deleteLater);
    program->Stop(2000);
}

QString CBaresipPhone::ConfigDir() const
{
    return m_pDir ? m_pDir->path() : QString();
}

void CBaresipPhone::SetServerInfo(const QString& server, const QString&, const QString& number,
                                  const QString& password)
{
    m_strServer = server;
    m_strNumber = number;
    m_strPassword = password;
}

QString CBaresipPhone::SipListenAddress() const
{
    // The address of the interface that leads to the SIP server, so the engine names a
    // reachable address in its contact; a free port on it. Unknown (a host name not
    // resolved here): the engine picks.
    const QString host = m_strServer.section(QLatin1Char(':'), 0, 0);
    const QHostAddress server(host);
    if (server.isNull() || server.protocol() != QAbstractSocket::IPv4Protocol)
        return {};
    if (server.isLoopback())
        return QStringLiteral("127.0.0.1:0");
    QUdpSocket probe;
    probe.connectToHost(server, 5060);
    const QHostAddress local = probe.localAddress();
    if (local.isNull() || local.protocol() != QAbstractSocket::IPv4Protocol)
        return {};
    return local.toString() + QStringLiteral(":0");
}

QByteArray CBaresipPhone::ConfigText(const SConfig& config, quint16 controlPort, const QString& sipListen,
                                     const QStringList& availableModules)
{
    QStringList lines;
    lines << QStringLiteral("poll_method epoll");
    if (!sipListen.isEmpty())
        lines << QStringLiteral("sip_listen %1").arg(sipListen);
    // One call at a time: a second caller hears busy.
    lines << QStringLiteral("call_max_calls 1");
    // The call window rings by itself: the engine finds no ring files in its folder and
    // plays no ring-back.
    lines << QStringLiteral("ringback_disabled yes");
    // No call status line rewritten in place every second: it is never a whole line.
    lines << QStringLiteral("statmode_default off");
    lines << QStringLiteral("module_path %1").arg(config.moduleDir);

    const auto module = [&](const QString& kind, const QString& name) {
        if (availableModules.contains(name))
            lines << QStringLiteral("%1 %2").arg(kind, name);
    };
    module(QStringLiteral("module"), QStringLiteral("opus.so"));
    module(QStringLiteral("module"), QStringLiteral("g711.so"));
    if (config.silentMedia) {
        // The sine source gives 48 kHz stereo only; the engine resamples for the codec.
        // Nothing plays: no player module answers to "aufile", and the engine carries on
        // without one.
        lines << QStringLiteral("audio_player aufile,/dev/null")
              << QStringLiteral("audio_alert aufile,/dev/null");
        lines << QStringLiteral("audio_source ausine,440") << QStringLiteral("ausrc_srate 48000")
              << QStringLiteral("ausrc_channels 2") << QStringLiteral("auplay_srate 48000")
              << QStringLiteral("auplay_channels 2");
        module(QStringLiteral("module"), QStringLiteral("ausine.so"));
        module(QStringLiteral("module"), QStringLiteral("aufile.so"));
    } else {
        lines << QStringLiteral("audio_player alsa,default") << QStringLiteral("audio_source alsa,default")
              << QStringLiteral("audio_alert alsa,default");
        module(QStringLiteral("module"), QStringLiteral("alsa.so"));
    }
    // No video module here: a voice call offers no video at all. A video call loads
    // them when it names its camera (SetDeviceVideoInfo).
    lines << QStringLiteral("module_app menu.so") << QStringLiteral("module_app ctrl_tcp.so");
    lines << QStringLiteral("ctrl_tcp_listen 127.0.0.1:%1").arg(controlPort);
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

int CBaresipPhone::O_Phone_Start()
{
    if (m_pProgram || m_bClosed)
        return -1;
    const QString program = CChildProgram::Find(m_config.program);
    const QString root = m_config.tempRoot.isEmpty() ? QDir::tempPath() : m_config.tempRoot;
    m_pDir = std::make_unique<QTemporaryDir>(root + QStringLiteral("/orbelin-phone-XXXXXX"));
    m_nControlPort = FreeLocalPort();
    if (program.isEmpty() || !m_pDir->isValid() || m_nControlPort == 0) {
        Log(program.isEmpty() ? QStringLiteral("the SIP engine \"%1\" is not installed").arg(m_config.program)
                              : QStringLiteral("no configuration folder or control port for the SIP engine"));
        Post([this] { Ended(QStringLiteral("not started")); });
        return -1;
    }
    QFile::setPermissions(m_pDir->path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QStringList modules = QDir(m_config.moduleDir).entryList({QStringLiteral("*.so")}, QDir::Files);
    const QByteArray config = ConfigText(m_config, m_nControlPort, SipListenAddress(), modules);
    if (!CPrivateFiles::WriteFileAtomic(m_pDir->filePath(QStringLiteral("config")), config) ||
        !CPrivateFiles::WriteFileAtomic(m_pDir->filePath(QStringLiteral("accounts")), {})) {
        Log(QStringLiteral("the SIP engine's configuration could not be written"));
        Post([this] { Ended(QStringLiteral("not started")); });
        return -1;
    }

    m_pProgram = m_programs();
    connect(m_pProgram.get(), &CChildProgram::started, this, [this] {
        m_nTries = 0;
        m_retry.start(m_config.retryMs);
    });
    connect(m_pProgram.get(), &CChildProgram::failedToStart, this, [this](const QString& why) {
        Log(QStringLiteral("the SIP engine did not start: %1").arg(why));
        Ended(QStringLiteral("not started"));
    });
    // What the engine prints is a detail (the events above are what matters); its own
    // log file has it all.
    connect(m_pProgram.get(), &CChildProgram::outputLine, this,
            [this](const QString& line) { Log(line, false); });
    connect(m_pProgram.get(), &CChildProgram::finished, this, [this](int code, bool crashed) {
        Log(crashed ? QStringLiteral("the SIP engine crashed")
                    : QStringLiteral("the SIP engine ended (%1)").arg(code));
        Ended(QStringLiteral("engine gone"));
    });
    m_pProgram->Start(program, {QStringLiteral("-f"), m_pDir->path()});
    return 0;
}

void CBaresipPhone::TryConnect()
{
    if (m_bClosed || m_bEnded)
        return;
    ++m_nTries;
    auto* socket = new QTcpSocket(this);
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        m_pControl = socket;
        Log(QStringLiteral("control connection to the SIP engine open"));
        SendQueued();
    });
    connect(socket, &QTcpSocket::readyRead, this, &CBaresipPhone::OnReadable);
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError) {
        socket->deleteLater();
        if (m_pControl == socket) {
            // It was open and is gone: without it the engine can no longer be told anything.
            m_pControl = nullptr;
            if (!m_bClosed)
                Ended(QStringLiteral("control connection lost"));
            return;
        }
        if (m_nTries * m_config.retryMs >= m_config.startLimitMs) {
            Log(QStringLiteral("the SIP engine's control port did not open"));
            Ended(QStringLiteral("no control port"));
            return;
        }
        m_retry.start(m_config.retryMs);
    });
    socket->connectToHost(QHostAddress::LocalHost, m_nControlPort);
}

QByteArray CBaresipPhone::Netstring(const QByteArray& payload)
{
    return QByteArray::number(payload.size()) + ':' + payload + ',';
}

bool CBaresipPhone::TakeNetstrings(QByteArray& buffer, QList<QByteArray>& out)
{
    for (;;) {
        const qsizetype colon = buffer.indexOf(':');
        if (colon < 0)
            return buffer.size() <= 10; // a length still arriving, never more than ten digits
        if (colon == 0 || colon > 10)
            return false;
        bool number = false;
        const qlonglong length = buffer.left(colon).toLongLong(&number);
        for (qsizetype i = 0; i < colon; ++i)
            if (buffer.at(i) < '0' || buffer.at(i) > '9')
                return false;
        if (!number || length > kMaxMessageBytes)
            return false;
        if (buffer.size() < colon + 1 + length + 1)
            return true; // not all there yet
        if (buffer.at(colon + 1 + length) != ',')
            return false;
        out << buffer.mid(colon + 1, length);
        buffer.remove(0, colon + 1 + length + 1);
    }
}

int CBaresipPhone::LeadingStatus(const QString& text)
{
    static const QRegularExpression status(QStringLiteral("^\\s*([1-6][0-9][0-9])(\\s|$)"));
    const QRegularExpressionMatch match = status.match(text);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

QString CBaresipPhone::AccountLine(const QString& server, const QString& number, const QString& password,
                                   const QString& transport)
{
    if (!IsHostAndPort(server) || !IsPlainSipUser(number) || !IsPlainPassword(password))
        return {};
    const QString how = transport.trimmed().toLower();
    if (!how.isEmpty() && how != u"udp" && how != u"tcp" && how != u"tls")
        return {};
    const QString uri = how == u"tcp" || how == u"tls"
                            ? QStringLiteral("sip:%1@%2;transport=%3").arg(number, server, how)
                            : QStringLiteral("sip:%1@%2").arg(number, server);
    return QStringLiteral("<%1>;auth_pass=%2;answermode=manual").arg(uri, password);
}

void CBaresipPhone::O_Phone_Account()
{
    const QString line = AccountLine(m_strServer, m_strNumber, m_strPassword, m_config.transport);
    if (line.isEmpty()) {
        // The engine cannot take this account; to the user it is as good as refused.
        Log(QStringLiteral("the SIP account (server \"%1\", number \"%2\") cannot be given to the engine")
                .arg(m_strServer, m_strNumber));
        Post([this] { emit phoneEvent(kRegistration, 401); });
        return;
    }
    Send(QStringLiteral("uanew"), line);
}

QString CBaresipPhone::DeviceOf(const QString& listName)
{
    static const QRegularExpression named(QStringLiteral("\\(([^()]+)\\)$"));
    const QString text = listName.trimmed();
    const QRegularExpressionMatch match = named.match(text);
    return match.hasMatch() ? match.captured(1) : text;
}

void CBaresipPhone::SetDeviceInfo(const QString& speaker, const QString& microphone)
{
    if (m_config.silentMedia)
        return;
    const QString out = DeviceOf(speaker), in = DeviceOf(microphone);
    Send(QStringLiteral("auplay"),
         QStringLiteral("alsa,") + (out.isEmpty() ? QStringLiteral("default") : out));
    Send(QStringLiteral("ausrc"), QStringLiteral("alsa,") + (in.isEmpty() ? QStringLiteral("default") : in));
}

void CBaresipPhone::SetDeviceVideoInfo(const QString& camera)
{
    // Video only from here on: the codec, the camera source and, when the engine's X11
    // package is installed, the window that shows the other side.
    const QStringList available = QDir(m_config.moduleDir).entryList({QStringLiteral("*.so")}, QDir::Files);
    QStringList modules{QStringLiteral("vp8.so")};
    modules << (m_config.silentMedia ? QStringLiteral("fakevideo.so") : QStringLiteral("v4l2.so"));
    modules << QStringLiteral("x11.so");
    for (const QString& module : std::as_const(modules))
        if (available.contains(module))
            Send(QStringLiteral("insmod"), module);
    if (m_config.silentMedia) {
        Send(QStringLiteral("vidsrc"), QStringLiteral("fakevideo,nil"));
        return;
    }
    QString device = DeviceOf(camera);
    if (device.isEmpty()) {
        const QStringList cameras = Cameras(m_config.sysRoot);
        device = cameras.isEmpty() ? QString() : DeviceOf(cameras.first());
    }
    if (!device.isEmpty())
        Send(QStringLiteral("vidsrc"), QStringLiteral("v4l2,") + device);
}

int CBaresipPhone::O_Phone_Call(const QString& number, int video)
{
    const QString host = m_strServer;
    if (!IsPlainSipUser(number) || !IsHostAndPort(host)) {
        Log(QStringLiteral("cannot call \"%1\" at \"%2\"").arg(number, host));
        Post([this] { Ended(QStringLiteral("bad number")); });
        return -1;
    }
    m_bInCall = true;
    // Video goes with the call when the video modules were loaded (SetDeviceVideoInfo).
    Q_UNUSED(video);
    Send(QStringLiteral("dial"), QStringLiteral("sip:%1@%2").arg(number, host));
    Post([this] { emit callState(INV_STATE_CALLING); });
    return 0;
}

int CBaresipPhone::O_Phone_Answer(int)
{
    if (!m_bInCall)
        return -1;
    Send(QStringLiteral("accept"));
    Post([this] { emit callState(INV_STATE_CONNECTING); });
    return 0;
}

int CBaresipPhone::O_Phone_Decline()
{
    if (!m_bInCall)
        return -1;
    Send(QStringLiteral("hangup"));
    return 0;
}

int CBaresipPhone::O_Phone_Close()
{
    if (m_bClosed)
        return -1;
    m_bClosed = true;
    m_outbox.clear();
    if (m_pControl)
        m_pControl->abort();
    LetEngineGo();
    return 0;
}

void CBaresipPhone::SetMute(bool on)
{
    // The engine's command turns muting over, for the call in progress only.
    if (!m_bInCall || on == m_bMuted)
        return;
    m_bMuted = on;
    Send(QStringLiteral("mute"));
}

void CBaresipPhone::Send(const QString& command, const QString& params)
{
    if (m_bClosed)
        return;
    m_outbox.append({command, params});
    SendQueued();
}

void CBaresipPhone::SendQueued()
{
    if (!m_pControl || m_pControl->state() != QAbstractSocket::ConnectedState)
        return;
    for (const SCommand& c : std::as_const(m_outbox)) {
        QJsonObject object{{QStringLiteral("command"), c.command}, {QStringLiteral("token"), c.command}};
        if (!c.params.isEmpty())
            object.insert(QStringLiteral("params"), c.params);
        m_pControl->write(Netstring(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        // The command's name only: the account line carries the password.
        DiagDetail(QStringLiteral("sip engine <- %1").arg(c.command));
    }
    m_outbox.clear();
}

void CBaresipPhone::OnReadable()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket || socket != m_pControl)
        return;
    m_inbox += socket->readAll();
    QList<QByteArray> messages;
    const bool fine = TakeNetstrings(m_inbox, messages);
    for (const QByteArray& message : std::as_const(messages)) {
        const QJsonObject object = QJsonDocument::fromJson(message).object();
        if (object.value(QStringLiteral("event")).toBool())
            OnEvent(object);
        else if (object.value(QStringLiteral("response")).toBool())
            OnResponse(object);
        if (m_bClosed)
            return;
    }
    if (!fine) {
        Log(QStringLiteral("the SIP engine's control connection carries something else; closed"));
        m_inbox.clear();
        socket->abort();
    }
}

void CBaresipPhone::OnEvent(const QJsonObject& event)
{
    const QString type = event.value(QStringLiteral("type")).toString();
    const QString param = event.value(QStringLiteral("param")).toString();
    DiagDetail(QStringLiteral("sip engine -> %1 %2").arg(type, param));
    if (type == u"REGISTER_OK") {
        const int status = LeadingStatus(param);
        emit phoneEvent(kRegistration, status ? status : 200);
    } else if (type == u"REGISTER_FAIL") {
        Log(QStringLiteral("registration failed: %1").arg(param));
        emit phoneEvent(kRegistration, LeadingStatus(param));
    } else if (type == u"CALL_INCOMING") {
        m_bInCall = true;
        emit callState(INV_STATE_INCOMING);
    } else if (type == u"CALL_RINGING" || type == u"CALL_PROGRESS") {
        emit callState(INV_STATE_EARLY);
    } else if (type == u"CALL_ESTABLISHED") {
        emit callState(INV_STATE_CONFIRMED);
        emit callEvent(kEstablished);
    } else if (type == u"CALL_CLOSED") {
        m_bInCall = false;
        m_bMuted = false;
        emit callState(INV_STATE_DISCONNECTED);
        emit callEvent(kEnded);
    }
}

void CBaresipPhone::OnResponse(const QJsonObject& response)
{
    const QString command = response.value(QStringLiteral("token")).toString();
    if (response.value(QStringLiteral("ok")).toBool())
        return;
    // The answer's text is not logged: the engine repeats the account line in it.
    Log(QStringLiteral("the SIP engine refused \"%1\"").arg(command));
    if (command == u"uanew")
        emit phoneEvent(kRegistration, 0);
    else if (command == u"dial")
        Ended(QStringLiteral("call refused"));
}

void CBaresipPhone::Ended(const QString& why)
{
    if (m_bClosed || m_bEnded)
        return;
    m_bEnded = true;
    m_bInCall = false;
    m_retry.stop();
    DiagLog(QStringLiteral("sip engine: %1").arg(why));
    emit callState(INV_STATE_DISCONNECTED);
    emit callEvent(kEnded);
}

void CBaresipPhone::Post(std::function<void()> what)
{
    QMetaObject::invokeMethod(
        this,
        [this, what = std::move(what)] {
            if (!m_bClosed)
                what();
        },
        Qt::QueuedConnection);
}

void CBaresipPhone::Log(const QString& line, bool event)
{
    // Nothing the engine prints carries the password (it never sees it in a file or an
    // argument), but a line that names the account parameter is cut there all the same.
    QString text = line;
    const qsizetype secret = text.indexOf(QLatin1String("auth_pass"));
    if (secret >= 0)
        text = text.left(secret) + QStringLiteral("auth_pass=****");
    if (event)
        DiagLog(QStringLiteral("sip: ") + text);
    else
        DiagDetail(QStringLiteral("sip: ") + text);
    if (m_config.logFile.isEmpty())
        return;
    QFile file(m_config.logFile);
    const bool existed = file.exists();
    if (!existed && !CPrivateFiles::EnsurePrivateDir(QFileInfo(m_config.logFile).absolutePath()))
        return;
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return;
    if (!existed)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(text.toUtf8() + '\n');
}

QStringList CBaresipPhone::SoundDevices(const QString& procRoot, bool capture)
{
    // Lines as "00-00: ALC892 Analog : ALC892 Analog : playback 1 : capture 1".
    QStringList devices;
    const QString pcm = ReadSmallFile(procRoot + QStringLiteral("/asound/pcm"));
    static const QRegularExpression line(QStringLiteral("^(\\d+)-(\\d+):\\s*([^:]*?)\\s*:(.*)$"));
    for (const QString& row : pcm.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = line.match(row);
        if (!match.hasMatch())
            continue;
        const QString directions = match.captured(4);
        if (!directions.contains(capture ? QLatin1String("capture") : QLatin1String("playback")))
            continue;
        QString name = match.captured(3);
        name.remove(QLatin1Char('|'));
        devices << QStringLiteral("%1 (plughw:%2,%3)")
                       .arg(name.isEmpty() ? QStringLiteral("Sound device") : name)
                       .arg(match.captured(1).toInt())
                       .arg(match.captured(2).toInt());
    }
    return devices;
}

QStringList CBaresipPhone::Cameras(const QString& sysRoot)
{
    // A camera shows as several nodes; its pictures come from the one with index 0.
    QStringList cameras;
    QDir folder(sysRoot + QStringLiteral("/class/video4linux"));
    QStringList nodes =
        folder.entryList({QStringLiteral("video*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    std::sort(nodes.begin(), nodes.end(),
              [](const QString& a, const QString& b) { return a.mid(5).toInt() < b.mid(5).toInt(); });
    for (const QString& node : std::as_const(nodes)) {
        const QString index = ReadSmallFile(folder.filePath(node) + QStringLiteral("/index")).trimmed();
        if (!index.isEmpty() && index != u"0")
            continue;
        QString name = ReadSmallFile(folder.filePath(node) + QStringLiteral("/name")).trimmed();
        name.remove(QLatin1Char('|'));
        cameras << QStringLiteral("%1 (/dev/%2)").arg(name.isEmpty() ? QStringLiteral("Camera") : name, node);
    }
    return cameras;
}

void CBaresipPhone::GetDeviceNameInfo(QString& speakers, QString& microphones)
{
    speakers = JoinDeviceNames(SoundDevices(m_config.procRoot, false));
    microphones = JoinDeviceNames(SoundDevices(m_config.procRoot, true));
}

void CBaresipPhone::GetVideoDeviceNameInfo(QString& cameras)
{
    cameras = JoinDeviceNames(Cameras(m_config.sysRoot));
}
