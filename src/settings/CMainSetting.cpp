/*
 * Loads, saves and merges the main settings, an XML document stored in the file as AES-encrypted
 * hex. kKeys ties each element name to a member pointer, so BuildDocument and ApplyDocument walk
 * the same table in both directions through std::visit, with one lambda for each kind of member.
 * Load reads the file and falls back to the default document when the file is missing or broken.
 * ResolveSecrets then moves the two passwords to or from the secret store, and Save writes the
 * file while keeping the login password out of it. ApplyServerCopy runs the same parse on a copy
 * from the server and keeps the local passwords.
 */
#include "CMainSetting.h"

#include "ISecretStore.h"
#include "net/CAesEcb.h"
#include "protocol/CMarkup.h"
#include "resources/CPrivateFiles.h"
#include "resources/DiagLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>

// The default lists only some keys, so applying it leaves every other member as it was. It carries
// no ID or password.
const char* const CMainSetting::kDefaultDocument = "<XML>\r\n"
                                                   "<WINDOWSTART>0</WINDOWSTART>\r\n"
                                                   "<TOPWINDOWS>0</TOPWINDOWS>\r\n"
                                                   "<SENDFILEPATH/>"
                                                   "<NICKNAME/>"
                                                   "<SEATCHECK>5</SEATCHECK>\r\n"
                                                   "<SEATCHECKMIN>10</SEATCHECKMIN>\r\n"
                                                   "<FULLSCREENCHECK>0</FULLSCREENCHECK>\r\n"
                                                   "<MESSAGEROCKCHECK>0</MESSAGEROCKCHECK>\r\n"
                                                   "<MESSAGEROCKCHECKMIN>10</MESSAGEROCKCHECKMIN>\r\n"
                                                   "<LOGINONALARM>0</LOGINONALARM>\r\n"
                                                   "<LOGOFFALARM>0</LOGOFFALARM>\r\n"
                                                   "<DOCALARM>1</DOCALARM>\r\n"
                                                   "<MAILALARM>1</MAILALARM>\r\n"
                                                   "<AUTOLOGIN>0</AUTOLOGIN>\r\n"
                                                   "<SOUND>1</SOUND>\r\n"
                                                   "<PROXY>0</PROXY>\r\n"
                                                   "<PROXYKIND>SOCKS5</PROXYKIND>\r\n"
                                                   "<PROXYSERVER/>"
                                                   "<PROXYSERVERPORT/>"
                                                   "<PROXYUSER/>"
                                                   "<PROXYUSERPASS/>"
                                                   "</XML>";

namespace {

using COM_TXT::CMarkup;
using S = CMainSetting;

using Member = std::variant<bool S::*, int S::*, QString S::*, S::SSizedText S::*, S::SSaveId S::*,
                            S::SFont S::*, S::SAutoText S::*>;

struct SKey
{
    const char* name;
    Member member;
};

// Document order of the stored keys.
const SKey kKeys[] = {
    {"WINDOWSTART", &S::m_bWindowStart},
    {"TOPWINDOWS", &S::m_bTopWindows},
    {"NICKVIEW", &S::m_bNickView},
    {"DOCSAVE", &S::m_bDocSave},
    {"CHATDOCSAVE", &S::m_bChatDocSave},
    {"SENDFILEPATH", &S::m_strSendFilePath},
    {"FILEUSER", &S::m_bFileUser},
    {"LANGUAGE", &S::m_nLanguage},
    {"POPUPSTART", &S::m_nPopupStart},
    {"MUTIMESSENGER", &S::m_bMutiMessenger},
    {"NICKNAME", &S::m_strNickName},
    {"SEATCHECK", &S::m_bSeatCheck},
    {"SEATCHECKMIN", &S::m_nSeatCheckMin},
    {"FULLSCREENCHECK", &S::m_bFullScreenCheck},
    {"MESSAGEROCKCHECK", &S::m_bMessageRockCheck},
    {"MESSAGERLOGOFF", &S::m_bMessagerLogoff},
    {"MESSAGEROCKCHECKMIN", &S::m_nMessageRockCheckMin},
    {"TALKPOPUP", &S::m_bTalkPopup},
    {"TALKUSERCOPY", &S::m_bTalkUserCopy},
    {"FIRSTTALKLISTSORT", &S::m_bFirstTalkListSort},
    {"LOGINONALARM", &S::m_bLoginOnAlarm},
    {"LOGOFFALARM", &S::m_bLogoffAlarm},
    {"DOCALARM", &S::m_bDocAlarm},
    {"MAILALARM", &S::m_bMailAlarm},
    {"REALARM", &S::m_bReAlarm},
    {"CONTINUECHATARARM", &S::m_bContinueChatAlarm},
    {"SOUND", &S::m_bSound},
    {"ARARMSOUND1", &S::m_strAlarmSound1},
    {"ARARMSOUND2", &S::m_strAlarmSound2},
    {"DOMAIN", &S::m_strDomain},
    {"AUTOLOGIN", &S::m_bAutoLogin},
    {"ID", &S::m_strId},
    {"PASS", &S::m_strPass},
    {"SAVEID", &S::m_saveId},
    {"PROXY", &S::m_bProxy},
    {"PROXYKIND", &S::m_strProxyKind},
    {"PROXYSERVER", &S::m_strProxyServer},
    {"PROXYSERVERPORT", &S::m_strProxyServerPort},
    {"PROXYUSER", &S::m_strProxyUser},
    {"PROXYUSERPASS", &S::m_strProxyUserPass},
    {"AUTOFUNCH", &S::m_strAutoFunch},
    {"VIDEONAME", &S::m_strVideoName},
    {"AUDIOINPUT", &S::m_strAudioInput},
    {"AUDIOOUTPUT", &S::m_strAudioOutput},
    {"TREEITEMVIEW", &S::m_nTreeItemView},
    {"TREEITEMSORT", &S::m_nTreeItemSort},
    {"ONLINEVIEW", &S::m_nOnlineView},
    {"CHATIMAGE", &S::m_nChatImage},
    {"CHATTRAN", &S::m_nChatTran},
    {"MAINRECT", &S::m_mainRect},
    {"CHATRECT", &S::m_chatRect},
    {"CHATRECTINPUT", &S::m_chatRectInput},
    {"CHATCF", &S::m_chatCf},
    {"CHATFONT", &S::m_chatFont},
    {"AUTOTEXT", &S::m_autoText},
};

// The passwords that live in the secret store when there is one.
struct SSecret
{
    const char* name;
    QString S::*member;
};
// These names also serve as the entry names in the secret store, and they match their element
// names in kKeys.
const SSecret kSecrets[] = {{"PASS", &S::m_strPass}, {"PROXYUSERPASS", &S::m_strProxyUserPass}};

// Overloaded merges the lambdas below into one visitor with an operator() for each Member
// alternative.
template <class... Ts> struct Overloaded : Ts...
{
    using Ts::operator()...;
};
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

// The attributes are written in this order. AutoTextSlot maps each position to its slot.
const QString kAutoTextNames[10] = {QStringLiteral("S1"), QStringLiteral("S2"), QStringLiteral("S3"),
                                    QStringLiteral("S4"), QStringLiteral("S5"), QStringLiteral("S6"),
                                    QStringLiteral("S7"), QStringLiteral("S8"), QStringLiteral("S9"),
                                    QStringLiteral("S0")};
// S1..S9 are slots 1..9, S0 is slot 0.
int AutoTextSlot(int written)
{
    // Example: position 0 ("S1") gives slot 1, position 8 ("S9") gives slot 9, and position 9
    // ("S0") gives slot 0.
    return written == 9 ? 0 : written + 1;
}

// This is shared by every instance, so a missing store is logged once per process.
bool g_bSaidNoSecretStore = false;

} // namespace

// Parses like atoi: skips leading whitespace, takes one optional sign, then reads digits up to the
// first non-digit. Text with no digits gives 0.
int SettingAtoi(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\r' || text[i] == u'\n'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        // Stopping at INT_MAX + 1 keeps value inside qint64 and still lets "-2147483648" reach
        // INT_MIN exactly.
        if (value > qint64(std::numeric_limits<int>::max()) + 1)
            break;
    }
    if (negative)
        value = -value;
    // Example: "99999999999" stops early and clamps to INT_MAX, and "-99999999999" clamps to
    // INT_MIN.
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

CMainSetting::CMainSetting(SConfig config) : m_config(std::move(config)) {}

QStringList CMainSetting::StoredKeys()
{
    // The keys come in document order, with HOST excluded.
    QStringList keys;
    for (const SKey& key : kKeys)
        keys << QString::fromLatin1(key.name);
    return keys;
}

QString CMainSetting::DefaultSoundPath() const
{
    return m_config.programDir + QStringLiteral("/Media/notify.wav");
}

bool CMainSetting::SecretsUsable() const
{
    return m_config.secrets && m_config.secrets->IsAvailable();
}

// With blankSecrets, the PASS and PROXYUSERPASS elements are still written, but empty.
QByteArray CMainSetting::BuildDocument(bool blankSecrets) const
{
    CMarkup doc;
    doc.AddElem(QStringLiteral("XML"));
    doc.IntoElem();
    for (const SKey& key : kKeys) {
        const QString name = QString::fromLatin1(key.name);
        std::visit(Overloaded{
                       [&](bool S::*m) { doc.AddElem(name, QString::number((this->*m) ? 1 : 0)); },
                       [&](int S::*m) { doc.AddElem(name, QString::number(this->*m)); },
                       [&](QString S::*m) {
                           const bool secret =
                               blankSecrets && (m == &S::m_strPass || m == &S::m_strProxyUserPass);
                           doc.AddElem(name, secret ? QString() : this->*m);
                       },
                       [&](SSizedText S::*m) {
                           doc.AddElem(name, (this->*m).text);
                           // SIZE is kept as text and written back as it was read.
                           doc.SetAttrib(QStringLiteral("SIZE"), (this->*m).size);
                       },
                       [&](SSaveId S::*m) {
                           doc.AddElem(name, (this->*m).text);
                           // The number goes through qint64 to pick the integer overload of
                           // SetAttrib.
                           doc.SetAttrib(QStringLiteral("MSAVEID"), qint64((this->*m).nMSaveId));
                       },
                       [&](SFont S::*m) {
                           const SFont& f = this->*m;
                           doc.AddElem(name, f.face);
                           doc.SetAttrib(QStringLiteral("SIZE"), f.size);
                           doc.SetAttrib(QStringLiteral("ITALIC"), f.italic);
                           doc.SetAttrib(QStringLiteral("BOLD"), f.bold);
                           doc.SetAttrib(QStringLiteral("STRIKEOUT"), f.strikeout);
                           doc.SetAttrib(QStringLiteral("UNDERLINE"), f.underline);
                           doc.SetAttrib(QStringLiteral("COLOR"), f.color);
                       },
                       [&](SAutoText S::*m) {
                           doc.AddElem(name);
                           // Position i is written under name i and taken from slot
                           // AutoTextSlot(i).
                           for (int i = 0; i < 10; ++i)
                               doc.SetAttrib(kAutoTextNames[i], (this->*m).s[AutoTextSlot(i)]);
                       },
                   },
                   key.member);
    }
    return doc.GetDocUtf8();
}

QByteArray CMainSetting::SealedDocument(bool blankSecrets) const
{
    // The sealed form is m_config.fileKey's AES encryption of the UTF-8 document, in hex.
    return COM_ENCRYPTION::CAesEcb(m_config.fileKey).EncryptToHex(BuildDocument(blankSecrets));
}

bool CMainSetting::ApplyDocument(QByteArrayView utf8)
{
    CMarkup doc;
    // The first FindElem finds the root element, whose name is not checked.
    if (!doc.SetDocUtf8(utf8) || !doc.FindElem())
        return false;
    doc.IntoElem();
    while (doc.FindElem()) {
        const QString tag = doc.GetTagName();
        // HOST is read but is not in kKeys, so BuildDocument never writes it back.
        if (tag == u"HOST") {
            m_strHost = doc.GetData();
            continue;
        }
        const SKey* key = nullptr;
        // The tag is matched against kKeys by name. Tags that are not listed are skipped, and for
        // a repeated tag the last one wins.
        for (const SKey& k : kKeys) {
            if (tag == QLatin1String(k.name)) {
                key = &k;
                break;
            }
        }
        if (!key)
            continue;
        const QString data = doc.GetData();
        std::visit(Overloaded{
                       [&](bool S::*m) { this->*m = SettingAtoi(data) != 0; },
                       [&](int S::*m) {
                           // An empty POPUPSTART means "open the main window at start".
                           this->*m = (m == &S::m_nPopupStart && data.isEmpty()) ? 1 : SettingAtoi(data);
                       },
                       [&](QString S::*m) { this->*m = data; },
                       [&](SSizedText S::*m) {
                           (this->*m).text = data;
                           (this->*m).size = doc.GetAttrib(QStringLiteral("SIZE"));
                       },
                       [&](SSaveId S::*m) {
                           (this->*m).text = data;
                           (this->*m).nMSaveId = SettingAtoi(doc.GetAttrib(QStringLiteral("MSAVEID")));
                       },
                       [&](SFont S::*m) {
                           // The font attributes are kept as strings, exactly as read.
                           SFont& f = this->*m;
                           f.face = data;
                           f.size = doc.GetAttrib(QStringLiteral("SIZE"));
                           f.italic = doc.GetAttrib(QStringLiteral("ITALIC"));
                           f.bold = doc.GetAttrib(QStringLiteral("BOLD"));
                           f.strikeout = doc.GetAttrib(QStringLiteral("STRIKEOUT"));
                           f.underline = doc.GetAttrib(QStringLiteral("UNDERLINE"));
                           f.color = doc.GetAttrib(QStringLiteral("COLOR"));
                       },
                       [&](SAutoText S::*m) {
                           // Slots are filled from the attributes in the same position-to-slot
                           // mapping that BuildDocument uses.
                           for (int i = 0; i < 10; ++i)
                               (this->*m).s[AutoTextSlot(i)] = doc.GetAttrib(kAutoTextNames[i]);
                       },
                   },
                   key->member);
    }
    // AfterParse runs after every successful apply, the default document included.
    AfterParse();
    return true;
}

QString CMainSetting::SendFileFolder() const
{
    // "/" alone means not set, because AfterParse turns an empty path into "/".
    if (m_strSendFilePath.isEmpty() || m_strSendFilePath == u"/" || !QFileInfo(m_strSendFilePath).isDir())
        return {};
    return m_strSendFilePath;
}

void CMainSetting::AfterParse()
{
    // Received-files folder: always ends with a separator ("/" alone means "not set").
    if (!m_strSendFilePath.endsWith(QLatin1Char('/')))
        m_strSendFilePath += QLatin1Char('/');
    // An empty or whitespace-only sound path becomes programDir + "/Media/notify.wav".
    for (QString* sound : {&m_strAlarmSound1, &m_strAlarmSound2}) {
        *sound = sound->trimmed();
        if (sound->isEmpty())
            *sound = DefaultSoundPath();
    }
    // Only the server's policy turns locking on logoff on, for one session.
    m_bMessagerLogoff = false;
}

// With a usable store, a password that is in memory is written to the store and an empty one is
// read from it. If any write succeeds, Save rewrites the file so that the store now holds the
// password and the file does not.
void CMainSetting::ResolveSecrets()
{
    if (SecretsUsable()) {
        bool migrated = false;
        for (const SSecret& secret : kSecrets) {
            QString& value = this->*secret.member;
            if (!value.isEmpty()) {
                // A password still in the file moves to the secret store once.
                migrated |= m_config.secrets->Write(QString::fromLatin1(secret.name), value);
            } else {
                // When Read fails it leaves value empty, because Read clears it first.
                m_config.secrets->Read(QString::fromLatin1(secret.name), value);
            }
        }
        if (migrated)
            Save();
        // A failed Read or Write may have marked the store unavailable, so this is checked again.
        if (SecretsUsable())
            return;
        // The store failed on first use: as good as none.
    }
    if (!g_bSaidNoSecretStore) {
        DiagLog(QStringLiteral("no secret store: the login password is not saved"));
        g_bSaidNoSecretStore = true;
    }
    if (m_bAutoLogin || !m_strPass.isEmpty()) {
        // Automatic login needs the password saved, and the file would keep it under a
        // key every copy of the program knows. A password found in the file is used
        // for this run only and goes from the file now.
        m_bAutoLogin = false;
        DiagLog(QStringLiteral("no secret store: automatic login turned off"));
        // With no usable store, Save leaves the login password out of the file, but m_strPass
        // stays in memory for this run.
        Save();
    }
}

// keepBroken moves the current file to ".bad" before the default is written. Without it, the
// default is simply created.
CMainSetting::LoadResult CMainSetting::ReplaceWithDefault(bool keepBroken, const QString& why)
{
    const QString& path = m_config.filePath;
    bool mayWrite = true;
    if (keepBroken) {
        const QString badPath = path + QStringLiteral(".bad");
        // An older .bad is dropped so the rename can succeed, which keeps only the latest
        // unreadable file.
        QFile::remove(badPath);
        if (QFile::rename(path, badPath)) {
            DiagLog(QStringLiteral("settings file unreadable (%1); kept as %2").arg(why, badPath));
        } else {
            // Never write over a file we could not put aside.
            DiagLog(
                QStringLiteral("settings file unreadable (%1) and could not be kept aside; not overwritten")
                    .arg(why));
            mayWrite = false;
        }
    }
    if (mayWrite) {
        CPrivateFiles::EnsurePrivateDir(QFileInfo(path).absolutePath());
        QString error;
        if (!CPrivateFiles::WriteFileAtomic(path, QByteArray(kDefaultDocument), &error))
            DiagLog(QStringLiteral("default settings not written: %1").arg(error));
    }
    // The default is applied in memory even when it could not be written, so the program still
    // runs with defaults.
    ApplyDocument(QByteArrayView(kDefaultDocument));
    ResolveSecrets();
    // The result tells callers whether a broken file was replaced or a missing one was created.
    return keepBroken ? LoadResult::ReplacedBroken : LoadResult::CreatedDefault;
}

CMainSetting::LoadResult CMainSetting::Load()
{
    const QString& path = m_config.filePath;
    if (!QFileInfo::exists(path))
        return ReplaceWithDefault(false, QString());

    QByteArray bytes;
    QString error;
    if (!CPrivateFiles::ReadFileLimited(path, kMaxFileBytes, bytes, &error))
        return ReplaceWithDefault(true, error);

    QByteArray text;
    // Bytes 1 to 3 reading "XML", as in "<XML>", mark the unencrypted form, which is used without
    // decrypting.
    if (bytes.mid(1, 3) == "XML") {
        text = COM_ENCRYPTION::CAesEcb::CutAtZero(bytes); // the plain form
    } else if (!COM_ENCRYPTION::CAesEcb(m_config.fileKey).DecryptHex(bytes.trimmed(), text)) {
        return ReplaceWithDefault(true, QStringLiteral("not an encrypted settings document"));
    }
    // A decrypted text that does not parse is also moved aside and replaced.
    if (!ApplyDocument(text))
        return ReplaceWithDefault(true, QStringLiteral("not a settings document"));
    ResolveSecrets();
    return LoadResult::Loaded;
}

bool CMainSetting::Save()
{
    // After the first failed store write, the later writes are skipped and secretsStored stays
    // false.
    bool secretsStored = SecretsUsable();
    for (const SSecret& secret : kSecrets) {
        if (secretsStored && !m_config.secrets->Write(QString::fromLatin1(secret.name), this->*secret.member))
            secretsStored = false; // the store failed: the proxy password stays in the file this time
    }
    QByteArray sealed;
    if (secretsStored) {
        // With both passwords in the store, the file carries them blank and keeps AUTOLOGIN as
        // set.
        sealed = SealedDocument(true);
    } else {
        // The login password never goes into the file: sealed with the built-in key
        // it would be as good as plain text. Without it automatic login cannot work,
        // so the file does not claim it either.
        const QString pass = std::exchange(m_strPass, QString());
        // The members are cleared only while the document is built and are restored afterwards, so
        // the settings in memory do not change.
        const bool autoLogin = std::exchange(m_bAutoLogin, false);
        sealed = SealedDocument(false);
        m_strPass = pass;
        m_bAutoLogin = autoLogin;
    }
    const QString& path = m_config.filePath;
    CPrivateFiles::EnsurePrivateDir(QFileInfo(path).absolutePath());
    QString error;
    // A failed write leaves the previous file in place, because WriteFileAtomic only replaces it
    // by rename.
    if (!CPrivateFiles::WriteFileAtomic(path, sealed, &error)) {
        DiagLog(QStringLiteral("settings not saved: %1").arg(error));
        return false;
    }
    return true;
}

bool CMainSetting::ApplyServerCopy(QByteArrayView answer)
{
    // An answer of 999 bytes or fewer is rejected before it is decrypted.
    if (answer.size() <= 999)
        return false; // too short to be a settings copy; keep what we have
    QByteArray text;
    // The server copy never carries passwords: keep the ones we have.
    const QString pass = m_strPass;
    const QString proxyPass = m_strProxyUserPass;
    // ApplyDocument parses before it touches a field, so a broken copy changes nothing.
    if (!COM_ENCRYPTION::CAesEcb(m_config.fileKey).DecryptHex(answer.trimmed(), text) ||
        !ApplyDocument(text)) {
        DiagLog(QStringLiteral("server copy of the settings is unreadable; kept the current settings"));
        return false;
    }
    // A password the copy does carry replaces the local one.
    if (m_strPass.isEmpty())
        m_strPass = pass;
    if (m_strProxyUserPass.isEmpty())
        m_strProxyUserPass = proxyPass;
    // This re-syncs the passwords with the store and, when there is none, turns automatic login
    // off.
    ResolveSecrets();
    return true;
}
