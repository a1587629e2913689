#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class ISecretStore;

// The user's own settings, kept as one XML document in "save_set.xml" under
// Documents/Messenger (always written encrypted) or on the groupware server.
// A plain record: every window reads and sets the fields directly, then calls Save.
class CMainSetting
{
public:
    struct SSizedText // an element with text and a SIZE attribute
    {
        QString text;
        QString size;
        bool operator==(const SSizedText&) const = default;
    };
    struct SFont
    {
        QString face;
        QString size;
        QString italic = QStringLiteral("0");
        QString bold = QStringLiteral("0");
        QString strikeout = QStringLiteral("0");
        QString underline = QStringLiteral("0");
        QString color = QStringLiteral("RGB(0,0,0)");
        bool operator==(const SFont&) const = default;
    };
    struct SSaveId
    {
        QString text;
        int nMSaveId = 0;
        bool operator==(const SSaveId&) const = default;
    };
    struct SAutoText
    {
        QString s[10]; // s[1]..s[9] are S1..S9, s[0] is S0
        bool operator==(const SAutoText&) const = default;
    };

    // Where the store reads and writes, and how the file is sealed.
    struct SConfig
    {
        QString filePath;   // ".../Documents/Messenger/save_set.xml"
        QString programDir; // for the default sound files
        QByteArray fileKey = kDefaultFileKey;
        // Where saved passwords go. Without one (null, or a store that does not work)
        // the login password is not saved and automatic login stays off.
        ISecretStore* secrets = nullptr;
    };

    // The key the settings file has always been sealed with; a setting so it can be changed.
    static constexpr const char* kDefaultFileKey = "red kite on hill";
    // A settings file larger than this is not a settings file.
    static constexpr qint64 kMaxFileBytes = 10 * 1024 * 1024;
    // The document written (plain) when no settings file exists yet.
    static const char* const kDefaultDocument;

    enum class LoadResult
    {
        Loaded,         // the file was read
        CreatedDefault, // no file: the built-in document was written and loaded
        ReplacedBroken, // unreadable file kept as .bad; the built-in document was written and loaded
    };

    CMainSetting() = default;
    explicit CMainSetting(SConfig config);

    void SetConfig(SConfig config) { m_config = std::move(config); }
    const SConfig& Config() const { return m_config; }

    // Loads the local file (never the server copy; see CSettingsServerCopy).
    LoadResult Load();
    // Writes the whole record to the local file, encrypted, atomically, mode 0600.
    bool Save();
    // Whether the login password can be kept (a secret store works), and with it
    // automatic login.
    bool CanSavePassword() const { return SecretsUsable(); }

    // The document of the record in key order. blankSecrets writes PASS and
    // PROXYUSERPASS empty: when they live in the secret store, and always in the
    // server copy.
    QByteArray BuildDocument(bool blankSecrets = false) const;
    // The encrypted hex text for the file or the server copy.
    QByteArray SealedDocument(bool blankSecrets = false) const;
    // Reads a document into the record (unknown keys ignored, later duplicates win).
    bool ApplyDocument(QByteArrayView utf8);
    // Takes a downloaded server copy: answers of 999 characters or fewer are ignored.
    bool ApplyServerCopy(QByteArrayView answer);

    QString DefaultSoundPath() const;
    static QStringList StoredKeys();

    // ---- the stored keys, in document order ----
    bool m_bWindowStart = false;
    bool m_bTopWindows = false;
    bool m_bNickView = true;
    bool m_bDocSave = false;
    bool m_bChatDocSave = false;
    QString m_strSendFilePath;
    // The received-files folder when one is set and exists, else empty.
    QString SendFileFolder() const;
    bool m_bFileUser = false;
    int m_nLanguage = -1;
    int m_nPopupStart = 1;
    bool m_bMutiMessenger = false;
    QString m_strNickName;
    bool m_bSeatCheck = false;
    int m_nSeatCheckMin = 0;
    bool m_bFullScreenCheck = false;
    bool m_bMessageRockCheck = false;
    bool m_bMessagerLogoff = false;
    int m_nMessageRockCheckMin = 0;
    bool m_bTalkPopup = false;
    bool m_bTalkUserCopy = false;
    bool m_bFirstTalkListSort = false;
    bool m_bLoginOnAlarm = false;
    bool m_bLogoffAlarm = false;
    bool m_bDocAlarm = false;
    bool m_bMailAlarm = false;
    bool m_bReAlarm = false;
    bool m_bContinueChatAlarm = false;
    bool m_bSound = false;
    QString m_strAlarmSound1;
    QString m_strAlarmSound2;
    QString m_strDomain;
    bool m_bAutoLogin = false;
    QString m_strId;
    QString m_strPass;
    SSaveId m_saveId;
    bool m_bProxy = false;
    QString m_strProxyKind;
    QString m_strProxyServer;
    QString m_strProxyServerPort;
    QString m_strProxyUser;
    QString m_strProxyUserPass;
    QString m_strAutoFunch;
    QString m_strVideoName;
    QString m_strAudioInput;
    QString m_strAudioOutput;
    int m_nTreeItemView = 3;
    int m_nTreeItemSort = 1;
    int m_nOnlineView = 0;
    int m_nChatImage = 1;
    int m_nChatTran = 0;
    SSizedText m_mainRect;
    SSizedText m_chatRect;
    SSizedText m_chatRectInput;
    SSizedText m_chatCf;
    SFont m_chatFont;
    SAutoText m_autoText;
    QString m_strHost; // read when present, never written

    // ---- held for the session, never stored ----
    int m_nReAlarmMinutes = 10;
    bool m_bLocked = false;
    bool m_bPushAlways = false;

private:
    LoadResult ReplaceWithDefault(bool keepBroken, const QString& why);
    void AfterParse();
    void ResolveSecrets();
    bool SecretsUsable() const;

    SConfig m_config;
};

// The value of a decimal text the way the file has always been read: leading
// blanks and a sign, then digits up to the first other character; 0 when none.
int SettingAtoi(QStringView text);
