#include "app/CMainData.h"
#include "resources/CImageFolders.h"
#include "resources/CPrivateFiles.h"
#include "settings/CKeychainSecretStore.h"
#include "ui/CShellWindow.h"

#include <QApplication>
#include <QLocale>
#include <QSettings>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orbelin"));
    QApplication::setApplicationName(QStringLiteral("orbelintalk"));
    QSettings::setDefaultFormat(QSettings::IniFormat);

    CMainData data;
    data.SetProgramDir(FindProgramFolder());

    const QString messengerDir = CMainData::DefaultMessengerDir();
    CPrivateFiles::EnsurePrivateDir(messengerDir);
    CPrivateFiles::EnsurePrivateDir(messengerDir + QStringLiteral("/Received File"));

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
    data.m_setting.Load();
    data.ChooseLanguage(QLocale::system());

    CShellWindow window(data);
    window.show();
    return app.exec();
}
