#pragma once

#include "SMenuEntry.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class CMainData;
struct TreeCtrlItem;

namespace COM_TXT {
class CXmlWork;
}

// Command ids of the main pane's directory commands.
namespace MainCommand {
enum : int
{
    GroupTalk = 41111,
    GroupWhisper = 41112,
    GroupMail = 41113,
    GroupSms = 41115,
    FavoritesAdd = 41116,
    FavoritesDelete = 41117,
    UserSearch = 41118,
    AddFolder = 41119,
    FolderRename = 41120,
    Talk = 41122,
    Whisper = 41125,
    Mail = 41126,
    SendFile = 41127,
    Sms = 41128,
    Remote = 41129,
    Format1 = 41130, // formats 1 to 8: 41130-41132, 41134-41138 (there is no 41133)
    SortByTitle = 41139,
    SortByName = 41140,
    LoginStaff = 41142,
    UserInfo = 32896,
    VoiceTalk = 32903,
    FavoritesEdit = 32904,
    FaceTalk = 32906,
    TodoSend = 41150,
    TalkLog = 41151,
    WhisperLog = 41152,
    TodoLog = 41153,
};
// The command of a display format (1-8) and back (0 when not a format command).
int FormatCommand(int format);
int FormatOf(int command);
} // namespace MainCommand

// What the user information popup shows of a colleague.
struct SUserInfoFields
{
    QString name, folder, position, nickname, email, mobile, phone, fax, extension;
    QString photoKey, photoTime; // whose photo
    // Who it is and how he can be reached now.
    QString key;
    int status = 0;
    QString pcLoginType, mobileLoginType;
};

// The directory commands of the main pane, free of widgets: what a command sends, how
// it changes the directory and the settings, and which menu entries a node offers.
class CMainCommands
{
public:
    // Sends one request on the session's connection; returns the connection's result.
    using Sender = std::function<int(const QString& request)>;
    // The single entry point of features that come with their own windows (memo,
    // SMS page, remote support, voice and video talk, file sending, user search):
    // the command and the keys it was given.
    using FeatureEntry = std::function<void(int command, const QStringList& keys)>;
    // Opens an address with the desktop's handler.
    using UrlOpener = std::function<void(const QUrl& url)>;

    CMainCommands(CMainData& data, COM_TXT::CXmlWork& work, Sender send);

    void SetFeatureEntry(FeatureEntry entry) { m_feature = std::move(entry); }
    void SetUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }
    // What takes the one-time key of a kind that opens no page in the browser (the web
    // disk, the time card): asked for like a page, handed the key when it comes.
    using KeyTaker = std::function<void(const QString& key)>;
    void SetKeyTaker(int kind, KeyTaker taker) { m_keyTakers.insert(kind, std::move(taker)); }
    // Scheme and web host of the groupware ("http://host:port").
    void SetWebBase(const QString& base) { m_strWebBase = base; }
    // Whether a remote-support session runs now (remote support is greyed then).
    void SetRemoteRunning(std::function<bool()> running) { m_remoteRunning = std::move(running); }

    // ---- Feature switches of this login ----
    bool MemoEnabled() const;
    bool MailEnabled() const; // mail on and not left out of the menus
    bool SmsEnabled() const;
    bool FileEnabled() const;
    bool RemoteEnabled() const;
    bool VoiceEnabled() const;
    bool VideoEnabled() const;
    bool UserSearchEnabled() const;

    // Keys of the selection: a user gives its key, a department every user below every
    // department with its key. skipOthers leaves out the own key; duplicates go always.
    QStringList CollectKeys(const QList<TreeCtrlItem*>& selection, bool skipOwn) const;

    // Runs a command on the selection. Returns false when it did nothing.
    bool Execute(int command, const QList<TreeCtrlItem*>& selection);

    // Chat with these colleagues: their room when they have one, else a new one.
    bool StartChat(const QStringList& keys);
    // A double click on a colleague.
    bool OpenOneToOne(const TreeCtrlItem& user);
    bool AddFavorites(const QList<TreeCtrlItem*>& selection);
    bool DeleteFavorites(const QList<TreeCtrlItem*>& selection);
    // Folder dialog results: an empty name sends nothing.
    bool CreateFolder(const QString& name);
    bool RenameFolder(const TreeCtrlItem& folder, const QString& name);
    // Colleagues dropped on a node of a view.
    bool DropOn(TreeCtrlItem* target, const QStringList& keys);
    bool SetDisplayFormat(int format);
    bool SetSortMode(int mode);
    void ToggleOnlineView();
    bool SendNickname(const QString& nickname);
    // Asks the server for the whole directory again (it replaces what is shown).
    bool ReloadDirectory();
    // Mail and SMS pages: the keys wait for the web login answer.
    bool MailTo(const QStringList& keys);
    bool SmsTo(const QStringList& keys);
    // A groupware page opened signed in: the server is asked for a one-time key of the
    // page's kind (CGroupwareLinks), and the page opens with it when the answer comes.
    // The mail page opens the server description's mail template at once when it has
    // one. False when nothing could be asked or opened.
    bool OpenGroupwarePage(int kind, const QString& parameter = {});
    // A groupware notice was clicked (its popup kind and item reference): its page.
    bool OpenNoticePage(int popupKind, const QString& reference);
    // The server's web login answer (kind, key): opens the page waiting for it; an
    // answer nobody here asked for opens nothing.
    bool WebLoginAnswered(int kind, const QString& key);
    // The address of a web-login page, every value percent-encoded.
    QUrl WebLoginUrl(int kind, const QString& key, const QStringList& userKeys) const;

    // ---- Talk-list rows ----
    bool RenameRoom(const QString& roomKey, const QString& name);
    // Everything in the room read: told to the server, the row marked read at once.
    bool MarkRoomRead(const QString& roomKey);
    // Leaves the room; the row goes when the server confirms.
    bool LeaveRoom(const QString& roomKey);

    // ---- Nodes ----
    static bool IsOnFavoritesSide(const TreeCtrlItem& node);
    static bool IsUserFolder(const TreeCtrlItem& node);

    // ---- Menus ----
    QList<SMenuEntry> UserMenu(const TreeCtrlItem& user) const;
    QList<SMenuEntry> DepartmentMenu(const TreeCtrlItem& department) const;
    QList<SMenuEntry> FormatMenu() const;
    QList<SMenuEntry> SortMenu() const;

    SUserInfoFields UserInfoOf(const TreeCtrlItem& user) const;

private:
    SMenuEntry Entry(int id, const QString& key, const QString& suffix = {}, const QString& shortcut = {},
                     bool enabled = true) const;
    QList<SMenuEntry> DefaultUserMenu(const TreeCtrlItem& user) const;
    QList<SMenuEntry> ConfiguredMenu(const QStringList& names, bool department) const;
    void AppendFavoriteEntries(QList<SMenuEntry>& menu, const TreeCtrlItem& node) const;
    void ApplyGreying(QList<SMenuEntry>& menu, const TreeCtrlItem& user) const;
    bool SaveAndReload();
    int Send(const QString& request) { return m_send ? m_send(request) : -2; }

    CMainData& m_data;
    COM_TXT::CXmlWork& m_work;
    Sender m_send;
    FeatureEntry m_feature;
    UrlOpener m_openUrl;
    QString m_strWebBase;
    std::function<bool()> m_remoteRunning;
    // The colleagues of the last mail or SMS command, waiting for the web login key.
    QStringList m_mailKeys;
    QStringList m_smsKeys;
    QHash<int, KeyTaker> m_keyTakers;
    QHash<int, QStringList> m_pagesAsked; // web-login kind -> parameters waiting for keys, oldest first
};
