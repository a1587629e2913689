#pragma once

// A session bus of the test's own (a dbus-daemon started with a private configuration,
// so the desktop's real services are neither seen nor started) and a stand-in for the
// desktop's notification service on it that records every call.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariantMap>

#include <optional>

class PrivateSessionBus
{
public:
    // activatable: service names the bus claims it can start (their program fails).
    explicit PrivateSessionBus(const QStringList& activatable = {})
    {
        const QString dir = m_dir.path();
        QDir().mkpath(dir + QStringLiteral("/services"));
        for (const QString& name : activatable) {
            QFile service(dir + QStringLiteral("/services/") + name + QStringLiteral(".service"));
            if (service.open(QIODevice::WriteOnly))
                service.write("[D-BUS Service]\nName=" + name.toUtf8() + "\nExec=/bin/false\n");
        }
        QFile config(dir + QStringLiteral("/bus.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return;
        const QByteArray root = dir.toUtf8();
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig>\n"
                     "  <type>session</type>\n"
                     "  <listen>unix:dir=" +
                     root +
                     "</listen>\n"
                     "  <auth>EXTERNAL</auth>\n"
                     "  <servicedir>" +
                     root +
                     "/services</servicedir>\n"
                     "  <policy context=\"default\">\n"
                     "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                     "    <allow eavesdrop=\"true\"/>\n"
                     "    <allow own=\"*\"/>\n"
                     "  </policy>\n"
                     "</busconfig>\n");
        config.close();
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        m_daemon.setArguments({QStringLiteral("--config-file=") + config.fileName(),
                               QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                               QStringLiteral("--print-address=1")});
        m_daemon.start();
        if (!m_daemon.waitForStarted(5000))
            return;
        // The daemon prints its address once it listens.
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }

    ~PrivateSessionBus()
    {
        for (const QString& name : std::as_const(m_names))
            QDBusConnection::disconnectFromBus(name);
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }

    QString Address() const { return m_address; }

    // A connection of its own (one per name), as a second program on the bus would have.
    QDBusConnection Connect()
    {
        const QString name = QStringLiteral("test-bus-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_names << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/bus-XXXXXX")};
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

// One Notify call as the service saw it.
struct SNotifyCall
{
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints; // image-data is taken out into image below
    int expireTimeout = 0;
    uint id = 0; // the id answered

    struct SImage
    {
        QString signature;
        int width = 0, height = 0, rowStride = 0;
        bool hasAlpha = false;
        int bitsPerSample = 0, channels = 0;
        QByteArray bytes;
    };
    std::optional<SImage> image;
};

class FakeNotificationService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit FakeNotificationService(QDBusConnection bus) : m_bus(std::move(bus)) {}

    // Takes the service's name on the bus; false when the bus refused.
    bool Register()
    {
        return m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                    QDBusConnection::ExportAllSlots) &&
               m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    // Held calls get no answer until AnswerHeld().
    void SetHoldAnswers(bool hold) { m_hold = hold; }
    void AnswerHeld()
    {
        for (auto& [message, id] : m_held)
            m_bus.send(message.createReply(QVariant::fromValue(id)));
        m_held.clear();
    }

    void EmitActionInvoked(uint id, const QString& key) { EmitFrom(m_bus, id, key); }
    // The same signal from another program on the bus.
    static void EmitFrom(QDBusConnection bus, uint id, const QString& key)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << key;
        bus.send(signal);
    }
    void EmitClosed(uint id, uint reason = 2)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("NotificationClosed"));
        signal << id << reason;
        m_bus.send(signal);
    }

    QList<SNotifyCall> calls;

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout)
    {
        SNotifyCall call;
        call.appName = appName;
        call.replacesId = replacesId;
        call.appIcon = appIcon;
        call.summary = summary;
        call.body = body;
        call.actions = actions;
        call.hints = hints;
        call.expireTimeout = expireTimeout;
        const auto image = hints.constFind(QStringLiteral("image-data"));
        if (image != hints.cend()) {
            const QDBusArgument arg = image->value<QDBusArgument>();
            SNotifyCall::SImage seen;
            seen.signature = arg.currentSignature();
            arg.beginStructure();
            arg >> seen.width >> seen.height >> seen.rowStride >> seen.hasAlpha >> seen.bitsPerSample >>
                seen.channels >> seen.bytes;
            arg.endStructure();
            call.image = seen;
            call.hints.remove(QStringLiteral("image-data"));
        }
        // As the desktop does: a replaced notice keeps its id.
        call.id = replacesId != 0 ? replacesId : m_nextId++;
        calls << call;
        if (m_hold) {
            setDelayedReply(true);
            m_held.append({message(), call.id});
        }
        return call.id;
    }

    void CloseNotification(uint) {}
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("actions")}; }

private:
    QDBusConnection m_bus;
    uint m_nextId = 41; // not 0 or 1, so a stray default cannot pass for an answer
    bool m_hold = false;
    QList<std::pair<QDBusMessage, uint>> m_held;
};
