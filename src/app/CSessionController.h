#pragma once

#include "CAlarmCheck.h"
#include "CCommandLine.h"
#include "CDeviceAnswers.h"
#include "CMessageRouter.h"
#include "CRoomFiles.h"
#include "CRoomPictures.h"
#include "CUnreadCounters.h"
#include "STimings.h"
#include "net/CTcpSocketEx.h"
#include "protocol/CXmlWork.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class CChatRoom;
class IChatRoomView;

class CMainData;
class ISessionUi;
class CSharedBlock;
class CRemoteSupportDesk;

// The session: the one connection to the messenger server, the login, every received
// message turned into the program's reaction, staying connected across losses, lock,
// logout. The main window owns it and implements ISessionUi.
class CSessionController : public QObject
{
    Q_OBJECT
public:
    enum class EState
    {
        LoggedOut,
        Connecting,
        WaitingRetry,
        Securing,
        Authenticating,
        DeviceCheck,
        SilentLogin,
        LoadingDirectory,
        Online,
    };
    Q_ENUM(EState)

    // Fetches the server description for a host and reports success; the real one
    // is CServerDiscovery, tests may answer at once.
    using ServerFetch = std::function<void(const QString& host, std::function<void(bool ok)> done)>;
    // Milliseconds since the user's last keyboard or mouse input.
    using IdleSource = std::function<qint64()>;

    CSessionController(CMainData& data, ISessionUi& ui, COM_SOCKET::CTrustedCertificates& trusted,
                       STimings timings = {}, QObject* parent = nullptr);
    ~CSessionController() override;

    void SetServerFetch(ServerFetch fetch) { m_fetch = std::move(fetch); }
    void SetIdleSource(IdleSource idle) { m_idle = std::move(idle); }
    void SetSharedBlock(CSharedBlock* block) { m_pSharedBlock = block; }
    // How much of a directory one download takes (tests shrink it).
    void SetDirectoryLimits(const SDirectoryLimits& limits) { m_router.SetDirectoryLimits(limits); }
    // CA certificates trusted beside the system's (a company CA; tests).
    void SetExtraCaCertificates(const QList<QSslCertificate>& certificates) { m_extraCa = certificates; }

    // The Login button: ID, password and server as typed; autoLogin is the check box.
    void Login(const QString& id, const QString& password, const QString& server, bool autoLogin);
    // Logs out; tellServer sends USER/LOGOUT first.
    void Logout(bool tellServer);
    // Ends the session for good (exit): logs out when logged in.
    void Shutdown();

    // The user (or the idle check) changes the own status: shown, and sent when connected.
    void ChangeOwnStatus(int code);

    void Lock();
    // Unlock and show: runs the lock dialog when locked.
    void UnlockAndShow();
    // The lock dialog's password: asks the server, or compares locally when nothing
    // could be sent.
    void CheckUnlockPassword(const QString& typed);
    bool IsLocked() const { return m_bLocked; }

    void AnswerCertificate(int questionId, bool accept);

    // A chat link that no running copy took at start: acted on once, when the room
    // list arrives after login.
    void SetPendingChat(const SStartLink& link) { m_pendingChat = link; }
    const SStartLink& PendingChat() const { return m_pendingChat; }
    // A chat link handed over by a later start. Returns whether it was acted on.
    bool HandleLink(const SStartLink& link);

    // Sends a request on the main connection; returns the connection's result.
    int Send(const QString& request);

    // Guest chat, the staff's side: asks for the visitors waiting (the answer comes as
    // guestList()), and takes one into a room by his key (then asks for the list again,
    // which no longer holds him once the server has taken him off).
    void RequestGuestList();
    void TakeGuest(const QString& guestKey);

    // Makes the window on the screen for a room (null: the room lives without one).
    using RoomViewFactory = std::function<IChatRoomView*(CChatRoom& room)>;
    void SetRoomViewFactory(RoomViewFactory factory) { m_roomViews = std::move(factory); }
    // The rooms open in this session.
    const std::vector<std::unique_ptr<CChatRoom>>& Rooms() const { return m_rooms; }
    CChatRoom* Room(const QString& roomKey) const;

    // The memos received in this session, oldest first, at most kMaxKeptMemos (the
    // oldest go first). Emptied at logout.
    static constexpr int kMaxKeptMemos = 200;
    const QList<COM_TXT::SMemoRecord>& ReceivedMemos() const { return m_memos; }

    // The first line of a chat message as a notice shows it: up to the first line
    // break, at most kNoticeLineChars characters (a character pair is never split).
    static constexpr int kNoticeLineChars = 100;
    static QString NoticeLine(const QString& text);

    const STimings& Timings() const { return m_timings; }
    EState State() const { return m_state; }
    int OwnStatus() const;
    bool IsLoggedIn() const { return OwnStatus() != 0; }
    // Signed in, but the connection is down and being made again.
    bool IsReconnecting() const { return IsLoggedIn() && m_state != EState::Online; }
    // When the next attempt to connect starts, while one is waited for; else invalid.
    QDateTime NextAttempt() const;
    COM_SOCKET::CTcpSocketEx* Connection() const { return m_pConnection; }
    COM_TXT::CXmlWork& Work() { return m_work; }
    // The files of the rooms and their transfers.
    CRoomFiles& Files() { return m_files; }
    // The pictures shared in the rooms and the strokes drawn on them.
    CRoomPictures& Pictures() { return m_pictures; }
    // The unread groupware items of this login, and the reminders of them.
    CUnreadCounters& Counters() { return m_counters; }
    CAlarmCheck& Reminders() { return m_reminders; }
    // Where the proofs of this computer come from when the server asks for them.
    CDeviceAnswers& DeviceAnswers() { return m_devices; }
    // Remote support: every room's, and the requests to colleagues.
    CRemoteSupportDesk& Remote() { return *m_pRemote; }

signals:
    void stateChanged(CSessionController::EState state);
    // Every job code the parse returned, after the controller acted on it.
    void jobHandled(int job);
    // The whole directory arrived (after a login, or when it was asked for again) and
    // the main pane shows it.
    void directoryLoaded();
    // A key for a groupware page arrived (the answer to USER/WEBAUTOLOGIN).
    void webLoginKey(const COM_TXT::SWebLoginKey& key);
    // A memo arrived or was delivered on request. The memo window shows it (hidden
    // while locked).
    void memoArrived(const COM_TXT::SMemoRecord& memo);
    // Groupware document notices, in the order they came.
    void docNotices(const QList<COM_TXT::SDocNotice>& notices);
    // Call signalling for the voice and video talk.
    void sipSignal(const COM_TXT::SSipSignal& signal);
    // The server asks for the resource program to be started.
    void runResource();
    // The visitors waiting for staff, in the server's order (empty: none waits).
    void guestList(const QList<COM_TXT::SGuestEntry>& guests);
    // A visitor the user asked for was not given to him (taken by someone else, gone).
    void guestNotTaken(const COM_TXT::SGuestRoomTaken& answer);
    // A colleague signed in or out and the user wants to hear of it (never while
    // locked, never about the user himself).
    void colleagueNotice(const QString& userKey, bool signedIn);
    // A live message from someone else in a room whose window is not in front (or
    // that has none); never while locked.
    void chatNotice(const QString& roomKey, const QString& senderKey, const QString& firstLine);

private:
    void SetState(EState state);
    CChatRoom* NewRoom(const QString& roomKey, int liveGuest, bool fromList);
    void HandleChatJob(const COM_TXT::SParsedMessage& message);
    void HandleAlarmJob(const COM_TXT::SParsedMessage& message);
    void HandleGuestJob(const COM_TXT::SParsedMessage& message);
    void NoticeChat(const CChatRoom* room, const COM_TXT::SChatMessage& message);
    void CloseRooms();
    void AfterFetch(bool ok, bool autoLogin);
    void StartConnection(int reloginMode);
    void DropConnection();
    bool SendLoginRequest();
    void OnConnected();
    void OnConnectFailed();
    void OnClosed();
    void OnSecureReady();
    void OnItemsQueued();
    void HandleItem(const COM_SOCKET::SData& item);
    void HandleJob(const COM_TXT::SParsedMessage& message);
    void AnswerDeviceCheck();
    // A card question still open is no longer answered (the connection it was for is gone).
    void ForgetCardQuestion();
    void FullLogin();
    void DirectoryPart();
    void RequestRoomList(bool firstLogin);
    // CHAT/ROOMLIST in update mode from the newest message of the open rooms; false
    // when no open room has any.
    bool CatchUpOpenRooms();
    void AfterRelogin();
    void SilentLoginDone();
    void OnKeepAlive();
    void OnKeepAliveTimeout();
    void OnIdleCheck();
    void SetOwnStatus(int status);

    CMainData& m_data;
    ISessionUi& m_ui;
    COM_SOCKET::CTrustedCertificates& m_trusted;
    STimings m_timings;
    COM_TXT::CXmlWork m_work;
    CMessageRouter m_router;
    CRoomFiles m_files;
    CRoomPictures m_pictures;
    CUnreadCounters m_counters;
    CAlarmCheck m_reminders{m_data, m_counters};
    CDeviceAnswers m_devices;
    std::unique_ptr<CRemoteSupportDesk> m_pRemote;
    ServerFetch m_fetch;
    IdleSource m_idle;
    CSharedBlock* m_pSharedBlock = nullptr;
    QList<QSslCertificate> m_extraCa;

    QPointer<COM_SOCKET::CTcpSocketEx> m_pConnection;
    EState m_state = EState::LoggedOut;
    bool m_bSecure = false;
    quint16 m_nPort = 0;
    bool m_bLoggingIn = false;
    bool m_bLocked = false;
    bool m_bLockDialogOpen = false;
    bool m_bLayoutDone = false;
    bool m_bDraining = false;
    int m_nFetchGeneration = 0;
    // The card dialog is open: received items wait until it is answered.
    bool m_bCardAsked = false;
    int m_nCardQuestion = 0; // which card question an answer belongs to
    SStartLink m_pendingChat;

    QTimer m_retryTimer;     // a failed connection is retried
    QTimer m_silentTimer;    // a silent login must be answered in time
    QTimer m_keepAliveTimer; // LIVE while online
    QTimer m_answerTimer;    // ... and its answer
    QTimer m_timecardTimer;
    QTimer m_idleTimer;
    RoomViewFactory m_roomViews;
    std::vector<std::unique_ptr<CChatRoom>> m_rooms;
    QList<COM_TXT::SMemoRecord> m_memos;
};
