#pragma once

#include <QString>
#include <QStringList>

class QSettings;

// Deployment values of the server description fetch. They are settings so that a
// company can run its own server; the defaults are what our own server uses.
struct SDiscoveryConfig
{
    // Shared with the server: an answer counts only when it carries this key.
    static constexpr const char* kDefaultPageKey = "76626387E0B4B7E53C5085EF5DFB8FDD";
    // The address the installer puts into the server field, and the groupware web
    // host that serves it.
    static constexpr const char* kDefaultAddress = "messenger.orbelin.example";
    static constexpr const char* kDefaultWebHost = "groupware.orbelin.example";

    QString pageKey = QString::fromLatin1(kDefaultPageKey);
    QString defaultAddress = QString::fromLatin1(kDefaultAddress);
    QString defaultWebHost = QString::fromLatin1(kDefaultWebHost);

    // "Server/PageKey", "Server/DefaultAddress", "Server/DefaultWebHost"; absent values
    // give the defaults, and a page key that is not 32 hex digits is logged and replaced
    // by the default (every fetch would fail with it).
    static SDiscoveryConfig Load(const QSettings& settings);
    static bool IsPageKey(const QString& key);
};

// The web server ports an administrator may set ("sslWebPort" and "WebPort" at the
// root of the settings); empty when absent.
struct SWebPorts
{
    static constexpr qsizetype kMaxLength = 512;

    QString sslWebPort;
    QString webPort;

    static SWebPorts Load(const QSettings& settings);
};

// The server description record (server.xml) that the rest of the program reads.
// Integer fields are named m_n + key, text fields m_str + key; an attribute adds its
// name. Fields marked "kept" survive ResetToDefaults (they hold the previous fetch's
// value, or 0 / empty before the first).
class CServerInfo
{
public:
    // Everything but the kept fields back to the defaults, default main menu included.
    void ResetToDefaults();
    // Applies a server description (the answer already accepted by HasPageKey). Malformed
    // text is used as far as it could be read. connectionHost (without its port) fills an
    // empty sip address, and the TLS choice is remembered for it (KeepTlsAfterFailure).
    void ParseDocument(const QString& xml, const QString& connectionHost);
    // "<pagekey>" key "</pagekey>" is in the text, and not at its very first character.
    static bool HasPageKey(const QString& text, const QString& key);

    // After a failed fetch for connectionHost: a failed fetch must not silently drop TLS
    // for a host that had it, so ssl and its port come back from the last successful
    // fetch of the same host (https is a kept field anyway). Another host keeps the
    // defaults.
    void KeepTlsAfterFailure(const QString& connectionHost);

    // "https://" when https is 1, else "http://".
    QString WebScheme() const;
    // Host (and port) of the groupware web server for the connection host: setdomain
    // when set; the default web host for the default address; a "host:port" connection
    // host as it stands (its port addresses the web server, so it wins over the
    // registry ports); else the host with the registry port of the scheme, if any.
    QString WebHost(const QString& connectionHost, const SDiscoveryConfig& defaults,
                    const SWebPorts& registryPorts) const;
    // The same for the settings domain, without the default-address substitution.
    QString SettingsWebHost(const QString& domain, const SWebPorts& registryPorts) const;
    // The address for a file or remote-control message that came without one.
    const QString& PeerAddress() const { return m_strServerInfoIp; }
    // The messenger port for secure mode: ssl port, or the serverinfo port when 0.
    int SecurePort() const { return m_nSslPort != 0 ? m_nSslPort : m_nServerInfoPort; }

    // The host without a trailing ":port".
    static QString BareHost(const QString& connectionHost);

    // Main menu groups: "file", "actions", "tool".
    static bool IsAcceptedMainMenuItem(const QString& group, const QString& item);
    static QStringList DefaultMainMenuFile();
    static QStringList DefaultMainMenuActions();
    static QStringList DefaultMainMenuTool();

    // serverinfo
    QString m_strServerInfoIp; // kept
    int m_nServerInfoPort = 0; // kept
    // update
    QString m_strUpdateVersion;  // kept
    QString m_strUpdateFileName; // kept
    QString m_strUpdateFileSize; // kept
    QString m_strTitle;          // kept
    int m_nHttps = 0;            // kept
    int m_nSsl = 0;
    int m_nSslPort = 0;
    int m_nZip = 0;    // compressed frames offered in USER/LOGIN and USER/RELOGIN
    int m_nNewVer = 1; // frame format of new connections: 1 length-prefixed, 0 decimal header
    int m_nGroupware = 1;
    int m_nUserList = 1;
    int m_nMail = 1;
    int m_nMailNotMailUserMenu = 0;
    QString m_strMailUrl;
    int m_nMemo = 1;
    int m_nMemoMx = 400;
    int m_nMemoMy = 400;
    int m_nMemoSt = 0;
    int m_nMemoMemoTop = 1;
    int m_nMemoMemoConfirm = 0;
    int m_nMemoMemoTitleTime = 0;
    int m_nDocument = 1;
    int m_nReport = 1;
    int m_nTodo = 1;
    int m_nChatTodo = 0;
    int m_nCirular = 1;
    int m_nBoard = 1;
    int m_nPunch = 1;
    int m_nFileTrans = 1;
    int m_nFileTransKind = 1;
    int m_nPcScreen = 1;
    int m_nAutoLogonOff = 0;
    int m_nWebDisk = 1;
    int m_nPostit = 1;
    int m_nEncription = 1;
    int m_nRemoteControl = 1;
    int m_nCapture = 1;
    int m_nGuest = 1;
    int m_nVideoChat = 1;
    int m_nVoiceChat = 1;
    int m_nCast = 1;
    int m_nChatLog = 1;
    int m_nMemoLoginEnable = 0;
    QStringList m_mainMenuFile = DefaultMainMenuFile();
    QStringList m_mainMenuActions = DefaultMainMenuActions();
    QStringList m_mainMenuTool = DefaultMainMenuTool();
    QStringList m_mainLeftMenu;
    QStringList m_trayMenu;
    QStringList m_mainPopupMenuGroup;
    QStringList m_mainPopupMenu;
    int m_nChangeSortFormKanaName = 0;
    QStringList m_popUserInfo;
    int m_nTreeOneLevelClose = 0;
    int m_nMemoOpened = 1;
    int m_nRemoteControlReverse = 0;
    int m_nServerHtml = 0;
    // The session copies these two into the user's REALARM setting and repeat minutes.
    int m_nRealarm = 0;
    int m_nRealarmMin = 0;
    int m_nVideoTalk = 1;
    int m_nVideoTalkQuality = 0; // kept
    int m_nSms = 1;
    QString m_strSmsUrl;
    int m_nFax = 0;
    int m_nBottomBanner = 0;
    QString m_strBottomBannerUrl;
    int m_nTiger = 1;
    int m_nServerGateFile = 0;
    int m_nServerGateTele = 0;
    int m_nSkype = 0;
    int m_nValmere = 0;
    int m_nInCheck = 0;
    int m_nOutCheck = 0;
    int m_nServerSetting = 0;
    int m_nUserSearch = 0;
    int m_nUserSearchMenu = 0;
    QString m_strSetDomain;
    int m_nMyDocFile = 0;
    int m_nIdleTime = -1;
    int m_nLockTime = -1;
    int m_nLogoffTime = -1;
    int m_nNewMemo = 0;
    int m_nScreenShare = 1;
    int m_nWindowStart = 0;
    int m_nTabChat = 0;
    int m_nMobileFileAll = 0;
    int m_nChatEnter = 1;
    int m_nMemoTopHide = 1;
    int m_nSaveLog = 1;
    int m_nSaveLogFileSize = 5242880;
    int m_nServerPhoto = 0;
    int m_nNickname = 0;         // kept
    QString m_strMessengerStyle; // kept
    int m_nBalloonInfo = 1;
    int m_nShowMyImage = 0; // kept
    int m_nTreePhoto = 0;   // kept
    QString m_strManualUrl; // kept
    int m_nChatWindowListUserInfo = 0;
    int m_nAlarmDelayMail = 7;
    int m_nLocalChatSaveView = 0;
    int m_nHtmlEditor = 0; // kept
    int m_nFavTab = 0;
    int m_nSip = 0;
    QString m_strSipIp;
    QString m_strSipPort;
    QString m_strSipProtocol;
    int m_nSipVideo = 0;

private:
    QString WebHostFor(const QString& host, const SWebPorts& registryPorts) const;

    // The TLS choice of the last successful fetch and the host it was for.
    QString m_strTlsHost;
    int m_nTlsSsl = 0;
    int m_nTlsSslPort = 0;
};
