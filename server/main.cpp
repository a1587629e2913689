// orbelintalk-devserver: the reference messenger server for tests, benchmarks and demos.
#include "CDevServer.h"
#include "SrvLog.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orbelintalk-devserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Reference messenger server (development and tests)"));
    parser.addHelpOption();
    const QCommandLineOption company(QStringLiteral("company"), QStringLiteral("Company file"),
                                     QStringLiteral("FILE"));
    const QCommandLineOption db(QStringLiteral("db"), QStringLiteral("SQLite file, or :memory:"),
                                QStringLiteral("PATH"), QStringLiteral(":memory:"));
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Address to listen on"),
                                  QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption webPort(QStringLiteral("web-port"), QStringLiteral("Web port (0: any free)"),
                                     QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Messenger port (0: any free)"),
                                  QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption tlsPort(QStringLiteral("tls-port"),
                                     QStringLiteral("Messenger TLS port (0: any free, -1: none)"),
                                     QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption controlPort(QStringLiteral("control-port"),
                                         QStringLiteral("Control port on 127.0.0.1 (0: any free)"),
                                         QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption sipPort(QStringLiteral("sip-port"),
                                     QStringLiteral("SIP registrar's UDP port (0: any free, -1: none)"),
                                     QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption framing(QStringLiteral("framing"), QStringLiteral("length or decimal"),
                                     QStringLiteral("KIND"), QStringLiteral("length"));
    const QCommandLineOption cert(QStringLiteral("cert"), QStringLiteral("PEM certificate"),
                                  QStringLiteral("FILE"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("PEM private key"),
                                 QStringLiteral("FILE"));
    const QCommandLineOption pageKey(QStringLiteral("page-key"),
                                     QStringLiteral("server.xml page key (32 hex)"), QStringLiteral("HEX32"),
                                     QString::fromLatin1(SRV::kDefaultPageKey));
    const QCommandLineOption frameKey(
        QStringLiteral("frame-key"), QStringLiteral("Key of encrypted frames (decimal framing)"),
        QStringLiteral("TEXT"), QString::fromLatin1(COM_SOCKET::CFrameCodec::kDefaultFrameKey));
    const QCommandLineOption photos(QStringLiteral("photos"), QStringLiteral("Folder of user photos"),
                                    QStringLiteral("DIR"));
    const QCommandLineOption files(
        QStringLiteral("files"),
        QStringLiteral("Folder of memo attachments (default: the database path + .files)"),
        QStringLiteral("DIR"));
    const QCommandLineOption partRows(QStringLiteral("userlist-part"),
                                      QStringLiteral("Rows per directory part"), QStringLiteral("N"),
                                      QStringLiteral("500"));
    const QCommandLineOption logLevel(QStringLiteral("log-level"),
                                      QStringLiteral("0 errors .. 3 every message"), QStringLiteral("N"),
                                      QStringLiteral("1"));
    parser.addOptions({company, db, host, webPort, port, tlsPort, controlPort, sipPort, framing, cert, key,
                       pageKey, frameKey, photos, files, partRows, logLevel});

    // The limits that keep one client from taking the server down: each a whole
    // number, written into the config it names.
    SRV::SServerConfig config;
    struct SLimit
    {
        const char* name;
        const char* help;
        std::function<void(qint64)> set;
        qint64 value;
        qint64 min;
        // Most limits land in an int.
        qint64 max = std::numeric_limits<int>::max();
    };
    const std::vector<SLimit> limits = {
        {"max-queued-bytes", "Bytes waiting for one connection before it is dropped (0: no cap)",
         [&](qint64 v) { config.maxQueuedBytes = v; }, config.maxQueuedBytes, 0},
        {"rate-frames", "Frames one session may send per window (0: no cap)",
         [&](qint64 v) { config.rateFrames = int(v); }, config.rateFrames, 0},
        {"rate-bytes", "Bytes one session may send per window (0: no cap)",
         [&](qint64 v) { config.rateBytes = v; }, config.rateBytes, 0},
        {"rate-window-ms", "Length of the rate window (0: no rate limit)",
         [&](qint64 v) { config.rateWindowMs = v; }, config.rateWindowMs, 0},
        {"sign-in-timeout-ms", "Time to sign in before the connection is closed (0: none)",
         [&](qint64 v) { config.signInTimeoutMs = int(v); }, config.signInTimeoutMs, 0},
        {"max-frame-before-sign-in", "Largest frame before sign-in, bytes",
         [&](qint64 v) { config.maxFrameBytesBeforeSignIn = quint32(v); }, config.maxFrameBytesBeforeSignIn,
         64},
        {"max-frame", "Largest frame after sign-in, bytes",
         [&](qint64 v) { config.maxFrameBytes = quint32(v); }, config.maxFrameBytes, 1024},
        {"max-connections-per-address", "Open messenger connections from one address (0: no cap)",
         [&](qint64 v) { config.maxConnectionsPerAddress = int(v); }, config.maxConnectionsPerAddress, 0},
        {"close-grace-ms", "Time a closing connection has to take its last answer",
         [&](qint64 v) { config.closeGraceMs = int(v); }, config.closeGraceMs, 0},
        {"login-delay-after", "Failed sign-ins of an account or address before answers are held back",
         [&](qint64 v) { config.loginDelayAfter = int(v); }, config.loginDelayAfter, 0},
        {"login-delay-ms", "How long each sign-in answer is then held back",
         [&](qint64 v) { config.loginDelayMs = int(v); }, config.loginDelayMs, 0},
        {"login-lock-after", "Failed sign-ins of an account or address that lock it (0: never)",
         [&](qint64 v) { config.loginLockAfter = int(v); }, config.loginLockAfter, 0},
        {"login-lock-ms", "How long a lock lasts", [&](qint64 v) { config.loginLockMs = v; },
         config.loginLockMs, 0},
        {"relogin-window-ms", "How long after a lost connection RELOGIN is honoured",
         [&](qint64 v) { config.reloginWindowMs = v; }, config.reloginWindowMs, 0},
        {"web-key-ms", "Lifetime of a one-time web-login key", [&](qint64 v) { config.webLoginKeyMs = v; },
         config.webLoginKeyMs, 0},
        {"web-session-ms", "Lifetime of a groupware web session (time card)",
         [&](qint64 v) { config.webSessionMs = v; }, config.webSessionMs, 0},
        {"max-web-sessions", "Groupware web sessions kept at once (the oldest goes first)",
         [&](qint64 v) { config.maxWebSessions = int(v); }, config.maxWebSessions, 1},
        {"max-memo-chars", "Characters of one memo's text", [&](qint64 v) { config.maxMemoChars = int(v); },
         config.maxMemoChars, 1},
        {"max-memo-recipients", "Recipients of one memo",
         [&](qint64 v) { config.maxMemoRecipients = int(v); }, config.maxMemoRecipients, 1},
        {"max-attachment-bytes", "Size of one memo attachment",
         [&](qint64 v) { config.maxAttachmentBytes = v; }, config.maxAttachmentBytes, 0},
        {"max-file-bytes", "Size of one file sent in a chat room", [&](qint64 v) { config.maxFileBytes = v; },
         config.maxFileBytes, 0, std::numeric_limits<qint64>::max()},
        {"file-days", "Days a file sent in a chat room is kept", [&](qint64 v) { config.fileDays = int(v); },
         config.fileDays, 1},
        {"max-file-connections", "Open file-transfer connections from one address",
         [&](qint64 v) { config.maxFileConnectionsPerAddress = int(v); }, config.maxFileConnectionsPerAddress,
         0},
        {"file-idle-ms", "A file-transfer connection silent this long is closed",
         [&](qint64 v) { config.fileIdleMs = int(v); }, config.fileIdleMs, 0},
        {"max-picture-bytes",
         "Size of one picture shared in a chat room; the rest of a larger one is dropped",
         [&](qint64 v) { config.maxPictureBytes = v; }, config.maxPictureBytes, 0,
         std::numeric_limits<qint64>::max()},
        {"remote-wait-ms", "A remote-support relay waits this long for its two ends",
         [&](qint64 v) { config.remoteRelays.waitMs = int(v); }, config.remoteRelays.waitMs, 1},
        {"remote-unpaired-ms", "An end at a remote-support relay without a partner this long is dropped",
         [&](qint64 v) { config.remoteRelays.unpairedMs = int(v); }, config.remoteRelays.unpairedMs, 1},
        {"max-remote-relays", "Remote-support relays open at once (0: none)",
         [&](qint64 v) { config.remoteRelays.maxRelays = int(v); }, config.remoteRelays.maxRelays, 0},
        {"max-remote-relays-per-user", "Remote-support relays one user's requests may hold open",
         [&](qint64 v) { config.remoteRelays.maxRelaysPerUser = int(v); },
         config.remoteRelays.maxRelaysPerUser, 0},
        {"max-waiting-guests", "Visitors on the guest chat's waiting list at once",
         [&](qint64 v) { config.maxWaitingGuests = int(v); }, config.maxWaitingGuests, 0},
        {"guest-wait-ms", "A visitor no staff member took within this time is closed (0: no limit)",
         [&](qint64 v) { config.guestWaitMs = int(v); }, config.guestWaitMs, 0},
        {"max-guest-name", "Characters of a visitor's name; a longer one is cut",
         [&](qint64 v) { config.maxGuestNameChars = int(v); }, config.maxGuestNameChars, 1},
    };
    std::vector<QCommandLineOption> limitOptions;
    for (const SLimit& l : limits) {
        limitOptions.emplace_back(QString::fromLatin1(l.name), QString::fromLatin1(l.help),
                                  QStringLiteral("N"), QString::number(l.value));
        parser.addOption(limitOptions.back());
    }
    parser.process(app);

    const auto fail = [](const QString& text) {
        std::fprintf(stderr, "orbelintalk-devserver: %s\n", qPrintable(text));
        return 2;
    };
    const auto portOf = [&](const QCommandLineOption& o, bool* ok) {
        const int v = parser.value(o).toInt(ok);
        *ok = *ok && v >= -1 && v <= 65535;
        return v;
    };

    if (!parser.isSet(company))
        return fail(QStringLiteral("--company FILE is needed"));
    SRV::CCompany c;
    QString error;
    if (!c.Load(parser.value(company), &error))
        return fail(error);

    bool ok = true;
    for (size_t i = 0; i < limits.size(); ++i) {
        bool number = false;
        const qint64 v = parser.value(limitOptions[i]).toLongLong(&number);
        if (!number || v < limits[i].min || v > limits[i].max)
            return fail(QStringLiteral("--%1 is a whole number from %2 to %3")
                            .arg(QLatin1String(limits[i].name))
                            .arg(limits[i].min)
                            .arg(limits[i].max));
        limits[i].set(v);
    }
    config.host = parser.value(host);
    if (QHostAddress(config.host).isNull())
        return fail(QStringLiteral("--host must be an IP address"));
    config.webPort = quint16(qMax(0, portOf(webPort, &ok)));
    bool ok2 = true, ok3 = true, ok4 = true;
    config.port = quint16(qMax(0, portOf(port, &ok2)));
    const int tls = portOf(tlsPort, &ok3);
    config.tlsEnabled = tls >= 0;
    config.tlsPort = quint16(qMax(0, tls));
    config.controlPort = quint16(qMax(0, portOf(controlPort, &ok4)));
    bool ok5 = true;
    const int sip = portOf(sipPort, &ok5);
    config.sipEnabled = sip >= 0;
    config.sipPort = quint16(qMax(0, sip));
    if (!ok || !ok2 || !ok3 || !ok4 || !ok5)
        return fail(QStringLiteral("ports are numbers from 0 to 65535"));
    if (parser.value(framing) == u"decimal")
        config.framing = COM_SOCKET::Framing::DecimalHeader;
    else if (parser.value(framing) != u"length")
        return fail(QStringLiteral("--framing is length or decimal"));
    static const QRegularExpression kHex32(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    if (!kHex32.match(parser.value(pageKey)).hasMatch())
        return fail(QStringLiteral("--page-key is 32 hexadecimal digits"));
    config.pageKey = parser.value(pageKey);
    config.frameKey = parser.value(frameKey).toUtf8();
    config.photoDir = parser.value(photos);
    config.fileDir = parser.value(files);
    config.userListPartRows = qMax(1, parser.value(partRows).toInt());
    SRV::SetLogLevel(parser.value(logLevel).toInt());

    SRV::CDevServer server(std::move(c), config);
    if (parser.isSet(cert) || parser.isSet(key)) {
        QFile certFile(parser.value(cert));
        QFile keyFile(parser.value(key));
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("--cert and --key must both be readable PEM files"));
        const QByteArray keyPem = keyFile.readAll();
        QSslKey sslKey(keyPem, QSsl::Ec);
        if (sslKey.isNull())
            sslKey = QSslKey(keyPem, QSsl::Rsa);
        const QSslCertificate sslCert(certFile.readAll(), QSsl::Pem);
        if (sslKey.isNull() || sslCert.isNull())
            return fail(QStringLiteral("cannot read the certificate or key"));
        server.SetCertificate(sslCert, sslKey);
    }
    if (!server.Start(parser.value(db), &error))
        return fail(error);

    std::printf("web %s:%u\n", qPrintable(config.host), server.WebPort());
    std::printf("messenger %s:%u\n", qPrintable(config.host), server.Port());
    if (config.tlsEnabled)
        std::printf("messenger-tls %s:%u\n", qPrintable(config.host), server.TlsPort());
    if (server.SipPort())
        std::printf("sip %s:%u\n", qPrintable(config.host), server.SipPort());
    std::printf("control 127.0.0.1:%u token %s\n", server.ControlPort(), qPrintable(server.ControlToken()));
    std::fflush(stdout);
    return app.exec();
}
