#pragma once

#include "CChildProgram.h"
#include "COrbelinSoftPhoneEx.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

class QTcpSocket;

// How a CBaresipPhone runs its engine.
struct SBaresipConfig
{
    QString program = QStringLiteral("baresip");
    QString moduleDir = QStringLiteral("/usr/lib/baresip/modules");
    // How SIP travels to the server: "udp" (also when empty), "tcp" or "tls".
    QString transport;
    // Sound from a sine source and no sound output, for machines without sound
    // devices (tests); the real devices otherwise.
    bool silentMedia = false;
    // Where the device lists are read (the kernel's views of sound cards and cameras).
    QString procRoot = QStringLiteral("/proc");
    QString sysRoot = QStringLiteral("/sys");
    // The engine's output goes here, appended (0600); none when empty.
    QString logFile;
    // Waiting for the engine's control port: a try every retryMs, for at most startLimitMs.
    int retryMs = 100;
    int startLimitMs = 10000;
    // Parent of the private configuration folder (the system's temporary folder when empty).
    QString tempRoot;
};

// The soft-phone over the SIP engine "baresip", run as a program of its own: a crash in
// its media cannot take the messenger down. Each phone object starts its own engine with
// a private configuration folder (0700, removed with the object) whose account list is
// empty: the account, password included, is handed over on the engine's control
// connection (ctrl_tcp on 127.0.0.1, netstring-framed JSON), so the password never
// touches the disk or a log. The engine's events become the phone's signals.
class CBaresipPhone : public COrbelinSoftPhoneEx
{
    Q_OBJECT
public:
    using SConfig = SBaresipConfig;

    explicit CBaresipPhone(SBaresipConfig config = {},
                           ChildProgramFactory programs = CProcessChildProgram::Factory(),
                           QObject* parent = nullptr);
    ~CBaresipPhone() override;

    void SetServerInfo(const QString& server, const QString& port, const QString& number,
                       const QString& password) override;
    int O_Phone_Start() override;
    void O_Phone_Account() override;
    void SetDeviceInfo(const QString& speaker, const QString& microphone) override;
    void SetDeviceVideoInfo(const QString& camera) override;
    int O_Phone_Call(const QString& number, int video = 0) override;
    int O_Phone_Answer(int video = 0) override;
    int O_Phone_Decline() override;
    int O_Phone_Close() override;
    void SetMute(bool on) override;
    void GetDeviceNameInfo(QString& speakers, QString& microphones) override;
    void GetVideoDeviceNameInfo(QString& cameras) override;

    // The configuration folder while the engine runs (empty before and after).
    QString ConfigDir() const;
    // The control port the engine was told to listen on.
    quint16 ControlPort() const { return m_nControlPort; }

    // ---- the pieces, public for tests ----
    // The engine's configuration file for this phone.
    static QByteArray ConfigText(const SBaresipConfig& config, quint16 controlPort, const QString& sipListen,
                                 const QStringList& availableModules);
    // One netstring: "<length>:<bytes>,".
    static QByteArray Netstring(const QByteArray& payload);
    // Takes every whole netstring off the front of buffer; false when the buffer holds
    // something that is not one (the connection is then useless).
    static bool TakeNetstrings(QByteArray& buffer, QList<QByteArray>& out);
    // The SIP status at the front of an engine text ("401 Unauthorized" -> 401), or 0.
    static int LeadingStatus(const QString& text);
    // The account line for uanew, or empty when a value cannot be put into one.
    static QString AccountLine(const QString& server, const QString& number, const QString& password,
                               const QString& transport = {});
    // The device the engine is given for a name from the lists: "Name (plughw:1,0)" ->
    // "plughw:1,0"; any other text as it is; empty stays empty (the default).
    static QString DeviceOf(const QString& listName);
    // Sound devices by direction, and cameras, as "Name (device)".
    static QStringList SoundDevices(const QString& procRoot, bool capture);
    static QStringList Cameras(const QString& sysRoot);

private:
    void Send(const QString& command, const QString& params = {});
    void SendQueued();
    void TryConnect();
    void OnReadable();
    void OnEvent(const QJsonObject& event);
    void OnResponse(const QJsonObject& response);
    void Ended(const QString& why);
    void LetEngineGo();
    void Post(std::function<void()> what);
    // A line for the diagnostic log (an event, or a detail) and the engine's log file.
    void Log(const QString& line, bool event = true);
    QString SipListenAddress() const;

    SBaresipConfig m_config;
    ChildProgramFactory m_programs;
    std::unique_ptr<CChildProgram> m_pProgram;
    std::unique_ptr<QTemporaryDir> m_pDir;
    QPointer<QTcpSocket> m_pControl;
    QTimer m_retry;
    int m_nTries = 0;
    quint16 m_nControlPort = 0;
    QByteArray m_inbox;
    struct SCommand
    {
        QString command;
        QString params;
    };
    QList<SCommand> m_outbox;  // waiting for the control connection
    QList<QString> m_awaiting; // commands sent, oldest first, whose answer is due
    QString m_strServer;       // address:port
    QString m_strNumber;
    QString m_strPassword;
    bool m_bClosed = false;
    bool m_bEnded = false;
    bool m_bInCall = false;
    bool m_bMuted = false;
};
