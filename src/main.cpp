#include "app/CCommandLine.h"
#include "app/CGuestSession.h"
#include "app/CInstanceChannel.h"
#include "app/CMainData.h"
#include "app/CServerDiscovery.h"
#include "app/CSessionController.h"
#include "app/CTermSignals.h"
#include "app/SNoticeStyle.h"
#include "resources/CImageFolders.h"
#include "resources/CPrivateFiles.h"
#include "resources/DiagLog.h"
#include "settings/CKeychainSecretStore.h"
#include "ui/CAppIcon.h"
#include "ui/CDlgGuestLogin.h"
#include "ui/CDlgLogin.h"
#include "ui/CNoticeDesk.h"
#include "ui/CPellanorDlg.h"

#include <QApplication>
#include <QLocale>
#include <QSettings>

namespace {

// The program as a visitor: language, the server named by "-host:", the guest window.
// The server description is fetched when he connects; the program ends when the window
// (or, once he is in his room, the room's window) closes.
int RunGuest(QApplication& app, CMainData& data, const CCommandLine& commandLine)
{
    data.ChooseLanguage(QLocale::system());
    QString host = commandLine.HasHost() ? commandLine.Host() : QString();
    if (QString cleaned; CServerDiscovery::CleanHost(host, &cleaned))
        host = cleaned;
    data.m_session.strHost = host;

    QSettings registry;
    COM_SOCKET::CTrustedCertificates trusted; // accepted in this run, memory only
    CServerDiscovery discovery(data.m_server, SDiscoveryConfig::Load(registry));
    CGuestSession guest(data, trusted);
    guest.SetServerFetch([&discovery](const QString& server, std::function<void(bool)> done) {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(&discovery, &CServerDiscovery::finished, [connection, done](bool ok) {
            QObject::disconnect(*connection);
            done(ok);
        });
        discovery.Fetch(server);
    });
    DLG_UI::CDlgGuestLogin window(data, guest);
    QObject::connect(&window, &QDialog::finished, &app, &QCoreApplication::quit);
    // The desktop's logout ends the visit as the close button does.
    CTermSignals termSignals;
    QObject::connect(&termSignals, &CTermSignals::terminationRequested, &window, &QDialog::reject);
    window.show();
    return app.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orbelin"));
    QApplication::setApplicationName(QStringLiteral("orbelintalk"));
    QApplication::setApplicationVersion(QStringLiteral(ORB_VERSION));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // The window hides on close and lives on in the tray: only Exit ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    const CCommandLine commandLine = CCommandLine::FromArguments(QCoreApplication::arguments());
    CInstanceChannel channel;

    // 1. A chat link goes to the copy already running, if there is one.
    SStartLink pending;
    if (commandLine.HasLink()) {
        const QString linkText = commandLine.LinkText();
        if (channel.SendLink(linkText))
            return 0;
        pending = CCommandLine::ParseLink(linkText);
    }

    CMainData data;
    data.SetProgramDir(FindProgramFolder());
    QApplication::setWindowIcon(
        CAppIcon::Window(data.ImagePath(CImageFolders::LoginView, QStringLiteral("orbelintalk.svg"))));

    // 5. The folders under Documents, for the user only.
    const QString messengerDir = CMainData::DefaultMessengerDir();
    CPrivateFiles::EnsurePrivateDir(messengerDir);
    CPrivateFiles::EnsurePrivateDir(messengerDir + QStringLiteral("/Received File"));
    CPrivateFiles::EnsurePrivateDir(messengerDir + QStringLiteral("/dump"));
    data.m_strTalkListPath = messengerDir + QStringLiteral("/HRlist.dat");

    // The key that seals the settings file is a setting of its own; the default is the
    // key every existing settings file was written with.
    QSettings registry;
    CKeychainSecretStore secrets;
    CMainSetting::SConfig config;
    config.filePath = messengerDir + QStringLiteral("/save_set.xml");
    config.programDir = data.ProgramDir();
    config.fileKey = registry
                         .value(QStringLiteral("Security/SettingsFileKey"),
                                QString::fromLatin1(CMainSetting::kDefaultFileKey))
                         .toString()
                         .toUtf8();
    config.secrets = &secrets;
    data.m_setting.SetConfig(config);

    // 7. A visitor's start: the guest window in place of the login, and nothing of a
    // member's start (his settings file, the single instance, the main window).
    if (commandLine.IsGuest())
        return RunGuest(app, data, commandLine);

    // 10. Settings and language. 6. "-host:" names the server for this start: it goes
    // into the loaded settings (the user's other settings stay as they are).
    data.m_setting.Load();
    if (commandLine.HasHost()) {
        data.m_setting.m_strDomain = commandLine.Host();
        data.m_setting.Save();
    }
    data.ChooseLanguage(QLocale::system());

    // 15. One messenger per user unless several are allowed: a second start shows the
    // first and ends.
    if (!data.m_setting.m_bMutiMessenger) {
        if (channel.SendShow())
            return 0;
        if (!channel.Listen())
            DiagLog(QStringLiteral("instance channel %1 could not be opened").arg(channel.Name()));
    }

    DLG_UI::CPellanorDlg window(data);
    // Notices: where they go, and whether chat messages in rooms not in front announce
    // themselves; the user's own settings beside the settings file.
    window.SetNoticeStyle(LoadNoticeStyle(registry));
    window.Notices().SetChatNotices(registry.value(QStringLiteral("Notices/Chat"), true).toBool());
    // The desktop's logout sends SIGTERM: log out and write the files as Exit does.
    CTermSignals termSignals;
    window.ExitOn(termSignals);
    CSessionController& session = window.Session();
    session.SetPendingChat(pending);
    QObject::connect(&channel, &CInstanceChannel::showRequested, &window,
                     &DLG_UI::CPellanorDlg::UnlockAndShow);
    QObject::connect(&channel, &CInstanceChannel::linkReceived, &window, [&session](const QString& text) {
        const bool acted = session.HandleLink(CCommandLine::ParseLink(text));
        DiagLog(acted ? QStringLiteral("link from a later start opened a chat")
                      : QStringLiteral("link from a later start is not for this session; ignored"));
    });

    // 11/12. The server description for the server in the settings; when it cannot
    // be fetched the user is told and the login dialog lets him correct the server.
    const QString host = data.m_setting.m_strDomain.trimmed();
    if (!host.isEmpty()) {
        QObject::connect(
            &window.Discovery(), &CServerDiscovery::finished, &window,
            [&window](bool ok) {
                if (!ok && window.Session().State() == CSessionController::EState::LoggedOut)
                    window.ShowMessage(QStringLiteral("IDS_FAULT_DOMAIN"), QStringLiteral("Connect"));
            },
            Qt::SingleShotConnection);
        window.Discovery().Fetch(host);
    }

    window.resize(360, 650);
    window.show();
    window.LoginPane()->Open();
    return app.exec();
}
