#include "CSessionController.h"

#include "OwnedRooms.h"

#include "chat/CChatRoom.h"
#include "integrations/CRemoteSupport.h"

#include "CMainData.h"
#include "CServerDiscovery.h"
#include "CSharedBlock.h"
#include "ISessionUi.h"
#include "protocol/ProtocolNumbers.h"
#include "resources/DiagLog.h"

using COM_SOCKET::CTcpSocketEx;
using COM_SOCKET::SData;
using COM_TXT::EJob;
using COM_TXT::SParsedMessage;

namespace {

void ApplyServerMinutes(int server, bool& check, int& minutes)
{
    // -1 leaves the user's choice alone, 0 switches the check off.
    if (server == -1)
        return;
    check = server != 0;
    if (server != 0)
        minutes = server;
}

} // namespace

CSessionController::CSessionController(CMainData& data, ISessionUi& ui,
                                       COM_SOCKET::CTrustedCertificates& trusted, STimings timings,
                                       QObject* parent)
    : QObject(parent), m_data(data), m_ui(ui), m_trusted(trusted), m_timings(timings), m_work(&data),
      m_router(data), m_files(data, m_work, trusted)
{
    m_fetch = [](const QString&, std::function<void(bool)> done) { done(false); };
    m_idle = [] { return qint64(0); };
    m_pRemote = std::make_unique<CRemoteSupportDesk>(
        SRemoteSupportContext{m_data.m_directory, m_data.m_lang, [this] { return m_data.m_session.OwnKey(); },
                              [this] { return CMessageRouter::ServerAddress(m_data.m_session.strHost); },
                              [this](const QString& request) { return Send(request); }, m_work});
    for (QTimer* timer : {&m_retryTimer, &m_silentTimer, &m_answerTimer})
        timer->setSingleShot(true);
    m_retryTimer.setInterval(m_timings.retryConnectMs);
    m_silentTimer.setInterval(m_timings.silentLoginLimitMs);
    m_keepAliveTimer.setInterval(m_timings.keepAliveMs);
    m_answerTimer.setInterval(m_timings.keepAliveAnswerMs);
    m_timecardTimer.setInterval(m_timings.timecardMs);
    m_idleTimer.setInterval(m_timings.idleCheckMs);
    m_reminders.SetGapMs(m_timings.reminderGapMs);
    m_reminders.SetMinuteMs(m_timings.reminderMinuteMs);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        if (m_pConnection)
            StartConnection(m_pConnection->ReloginMode());
    });
    connect(&m_silentTimer, &QTimer::timeout, this, [this] {
        // The silent login got no answer: back to the login dialog.
        m_bLoggingIn = false;
        Logout(true);
    });
    connect(&m_keepAliveTimer, &QTimer::timeout, this, &CSessionController::OnKeepAlive);
    connect(&m_answerTimer, &QTimer::timeout, this, &CSessionController::OnKeepAliveTimeout);
    connect(&m_timecardTimer, &QTimer::timeout, this, [this] {
        if (m_pConnection)
            Send(m_work.MakeTimecard());
    });
    connect(&m_idleTimer, &QTimer::timeout, this, &CSessionController::OnIdleCheck);
    m_data.m_roomWindows.SetLockedSource([this] { return m_bLocked; });
    m_data.m_roomWindows.SetShowIncomingSource([this] { return m_data.m_setting.m_bTalkPopup; });
    // Every room window the registry opens is a room of this session.
    m_data.m_roomWindows.SetFactory([this](const CRoomWindowRegistry::SNewWindow& w) -> IRoomWindow* {
        return NewRoom(w.roomKey, w.liveGuest, w.fromList);
    });

    // Files travel on connections of their own, made as this one is.
    m_files.SetSender([this](const QString& request) { return Send(request); });
    m_files.SetRoomSource([this](const QString& roomKey) {
        return dynamic_cast<CChatRoom*>(m_data.m_roomWindows.FindOrCreate(roomKey, 0, true));
    });
    m_files.SetEndpointSource([this] {
        CRoomFiles::SEndpoint endpoint;
        endpoint.host = m_data.m_session.strHost.section(QLatin1Char(':'), 0, 0);
        endpoint.port = m_nPort;
        endpoint.connection.useSsl = m_bSecure;
        endpoint.connection.framing = m_data.m_server.m_nNewVer == 0 ? COM_SOCKET::Framing::DecimalHeader
                                                                     : COM_SOCKET::Framing::LengthPrefixed;
        if (m_pConnection && m_bSecure)
            endpoint.connection.pinned = m_pConnection->Socket()->peerCertificate();
        return endpoint;
    });

    // Pictures and strokes go on this connection, between signed-in members of a room
    // the client knows.
    m_pictures.SetSender([this](QByteArrayView frame) {
        return m_pConnection ? m_pConnection->SendRaw(frame) : CTcpSocketEx::kConnectionLost;
    });
    m_pictures.SetOnlineSource(
        [this] { return m_pConnection && m_pConnection->IsConnected() && m_state == EState::Online; });
    m_pictures.SetOwnKeySource([this] { return m_data.m_session.OwnKey(); });
    m_pictures.SetMemberSource([this](const QString& roomKey) -> std::optional<QStringList> {
        if (const CChatRoom* room = Room(roomKey)) {
            const QStringList members = room->MemberKeys();
            if (!members.isEmpty())
                return members;
        }
        if (const CListTalkBox::ITEM* entry = m_data.m_talkList.Find(roomKey);
            entry && !entry->memberKeys.isEmpty())
            return entry->memberKeys;
        return std::nullopt;
    });
}

CSessionController::~CSessionController()
{
    DropConnection();
}

QDateTime CSessionController::NextAttempt() const
{
    if (!m_retryTimer.isActive())
        return {};
    return QDateTime::currentDateTime().addMSecs(m_retryTimer.remainingTime());
}

int CSessionController::OwnStatus() const
{
    return m_data.m_session.nMyStatus;
}

void CSessionController::SetOwnStatus(int status)
{
    m_data.m_session.nMyStatus = status;
}

void CSessionController::SetState(EState state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

int CSessionController::Send(const QString& request)
{
    return m_pConnection ? m_pConnection->SendText(request) : -1;
}

// ---- Login ----

void CSessionController::Login(const QString& id, const QString& password, const QString& server,
                               bool autoLogin)
{
    SSessionValues& session = m_data.m_session;
    CMainSetting& setting = m_data.m_setting;
    session.strLoginId = id;
    session.strPassword = password;
    session.strHost = server.trimmed();
    // The scheme prefix goes and the case is lowered, as the fetch does; a text that
    // is no host stays as typed (the fetch refuses it and says so).
    QString cleaned;
    if (CServerDiscovery::CleanHost(session.strHost, &cleaned))
        session.strHost = cleaned;
    setting.m_strDomain = session.strHost;
    setting.m_strId = id;
    m_ui.StartLoginAnimation();

    // A newer press of Login overtakes a fetch still running.
    const int generation = ++m_nFetchGeneration;
    m_fetch(session.strHost, [this, generation, autoLogin](bool ok) {
        if (generation == m_nFetchGeneration)
            AfterFetch(ok, autoLogin);
    });
}

void CSessionController::AfterFetch(bool ok, bool autoLogin)
{
    SSessionValues& session = m_data.m_session;
    CMainSetting& setting = m_data.m_setting;
    const CServerInfo& server = m_data.m_server;
    m_nPort = quint16(qBound(0, server.m_nServerInfoPort, 65535));
    if (!session.strHost.isEmpty() && !ok) {
        m_ui.StopLoginAnimation();
        m_ui.ShowMessage(QStringLiteral("IDS_FAULT_DOMAIN"), QStringLiteral("Connect"));
    }
    setting.m_strDomain = session.strHost;
    setting.m_strId = session.strLoginId;
    m_bSecure = server.m_nSsl == 1;
    StartConnection(0);

    // The saved password lives in the system's secret store, never in the file; it
    // goes when automatic login is turned off. Without a store there is nowhere to
    // keep it, so automatic login cannot be on (the login pane says why).
    setting.m_bAutoLogin = autoLogin && setting.CanSavePassword();
    setting.m_strPass = setting.m_bAutoLogin ? session.strPassword : QString();
    setting.Save();
}

void CSessionController::DropConnection()
{
    if (!m_pConnection)
        return;
    CTcpSocketEx* old = m_pConnection;
    m_pConnection = nullptr;
    ForgetCardQuestion();
    m_pictures.ConnectionLost();
    old->disconnect(this);
    old->Close();
    old->deleteLater();
}

void CSessionController::StartConnection(int reloginMode)
{
    DiagLog(QStringLiteral("[LoginProc] Start"));
    m_bLoggingIn = false;
    m_retryTimer.stop();
    DropConnection();

    const CServerInfo& server = m_data.m_server;
    auto* connection = new CTcpSocketEx(m_trusted, m_bSecure, this);
    connection->SetReloginMode(reloginMode);
    connection->SetFraming(server.m_nNewVer == 0 ? COM_SOCKET::Framing::DecimalHeader
                                                 : COM_SOCKET::Framing::LengthPrefixed);
    connection->SetExtraCaCertificates(m_extraCa);
    m_pConnection = connection;
    connect(connection, &CTcpSocketEx::connected, this, &CSessionController::OnConnected);
    connect(connection, &CTcpSocketEx::connectFailed, this, &CSessionController::OnConnectFailed);
    connect(connection, &CTcpSocketEx::closed, this, &CSessionController::OnClosed);
    connect(connection, &CTcpSocketEx::secureReady, this, &CSessionController::OnSecureReady);
    connect(connection, &CTcpSocketEx::itemsQueued, this, &CSessionController::OnItemsQueued);
    connect(connection, &CTcpSocketEx::writable, this, [this] { m_pictures.Writable(); });
    connect(connection, &CTcpSocketEx::certificateQuestion, this,
            [this](const COM_SOCKET::SCertificateInfo& info) { m_ui.AskCertificate(info); });

    quint16 port = m_nPort;
    if (m_bSecure && server.m_nSslPort != 0) {
        port = quint16(qBound(0, server.m_nSslPort, 65535));
        m_nPort = port;
    }
    SetState(EState::Connecting);
    // A "host:port" server field names the web server's port; the messenger port
    // comes from the server description.
    const QString host = m_data.m_session.strHost.section(QLatin1Char(':'), 0, 0);
    if (connection->ConnectTo(host, port, COM_SOCKET::PayloadMode::Message) != 0)
        OnConnectFailed(); // an empty host or port: retried like any failed attempt
}

bool CSessionController::SendLoginRequest()
{
    const SSessionValues& session = m_data.m_session;
    const bool relogin = m_pConnection && m_pConnection->ReloginMode() == 1;
    const QString request = relogin
                                ? m_work.MakeRelogin()
                                : m_work.MakeLogin(session.strLoginId, session.strPassword, session.strHost,
                                                   QString(), QString(), QStringLiteral("0"));
    const bool sent = Send(request) > 0;
    if (sent) {
        m_bLoggingIn = true;
        SetState(EState::Authenticating);
    }
    return sent;
}

void CSessionController::OnConnected()
{
    DiagDetail(QStringLiteral("OnSockConnect"));
    if (m_bSecure) {
        // The connection sends "START........" itself once the session is up.
        SetState(EState::Securing);
        return;
    }
    SendLoginRequest();
}

void CSessionController::OnConnectFailed()
{
    DiagLog(QStringLiteral("OnSockNotConnect..."));
    m_retryTimer.start(); // before the state, whose watchers ask when the next try is
    SetState(EState::WaitingRetry);
}

void CSessionController::OnClosed()
{
    if (OwnStatus() != 0) {
        StartConnection(1);
        return;
    }
    // Dropped before the login completed: nothing to keep alive; the user may press
    // Login again.
    ForgetCardQuestion();
    m_ui.StopLoginAnimation();
    SetState(EState::LoggedOut);
}

void CSessionController::OnSecureReady()
{
    DiagDetail(QStringLiteral("OnSockEstableish..."));
    if (m_bLoggingIn)
        return;
    const bool relogin = m_pConnection && m_pConnection->ReloginMode() == 1;
    if (SendLoginRequest())
        DiagDetail(relogin ? QStringLiteral("bReLonginning TRUE") : QStringLiteral("bLonginning TRUE"));
}

void CSessionController::AnswerCertificate(int questionId, bool accept)
{
    if (m_pConnection)
        m_pConnection->AnswerCertificate(questionId, accept);
}

// ---- Received items ----

void CSessionController::OnItemsQueued()
{
    DiagDetail(QStringLiteral("OnSockRev"));
    // A modal dialog opened while handling an item runs the event loop, and more
    // items may be announced meanwhile: the drain already running takes them, in
    // order, instead of a second drain starting inside the first.
    if (m_bDraining)
        return;
    m_bDraining = true;
    while (m_pConnection && !m_bCardAsked && m_pConnection->GetCount() > 0) {
        const SData item = m_pConnection->TakeFirst();
        HandleItem(item);
    }
    m_bDraining = false;
}

void CSessionController::HandleItem(const SData& item)
{
    if (item.binary.startsWith("<JPG>") || item.binary.startsWith("<GRA>")) {
        m_pictures.Receive(item.binary);
        return;
    }
    if (item.strText.isEmpty() && !item.binary.isEmpty())
        return; // a compressed frame that held no message
    SParsedMessage message = m_work.Parse(item.strText);
    m_router.Apply(message);
    HandleJob(message);
    emit jobHandled(int(message.job));
}

void CSessionController::HandleJob(const SParsedMessage& message)
{
    SSessionValues& session = m_data.m_session;
    switch (message.job) {
    case EJob::Login:
        m_bLoggingIn = false;
        if (session.strLoginResult != u"1") {
            m_ui.StopLoginAnimation();
            m_ui.ShowMessage(QStringLiteral("LOGINFAIL"), QStringLiteral("LOGIN"));
            SetState(EState::LoggedOut);
            return;
        }
        SetOwnStatus(1);
        m_ui.ShowOwnStatus(1);
        if (session.strLoginMode == u"SILENT")
            SilentLoginDone();
        else
            FullLogin();
        return;
    case EJob::DeviceCheck:
        AnswerDeviceCheck();
        return;
    case EJob::Relogin:
        m_bLoggingIn = false;
        if (const auto* relogin = message.As<COM_TXT::SReloginResult>(); relogin && relogin->RESULT == 1) {
            AfterRelogin();
            return;
        }
        SetState(EState::SilentLogin);
        Send(m_work.MakeLogin(session.strLoginId, session.strPassword, session.strHost, QString(),
                              QStringLiteral("SILENT"), QStringLiteral("0")));
        m_silentTimer.start();
        return;
    case EJob::UserList:
        DirectoryPart();
        return;
    case EJob::Close:
        Logout(false);
        return;
    case EJob::Status: {
        const auto* change = message.As<COM_TXT::SPresenceChange>();
        if (!change)
            return;
        if (change->USERKEY == session.OwnKey()) {
            const int code = change->state.toInt();
            m_ui.ShowOwnStatus(code == 0 ? 7 : code); // we are here, so at most away
        }
        m_ui.PresenceChanged(change->USERKEY);
        return;
    }
    case EJob::LogOnOff: {
        const auto* change = message.As<COM_TXT::SPresenceChange>();
        if (!change)
            return;
        const bool own = change->USERKEY == session.OwnKey();
        if (own && change->state == u"0") {
            Logout(true); // signed out elsewhere
            return;
        }
        m_ui.PresenceChanged(change->USERKEY);
        const bool signedIn = ProtocolNumber(change->state) != 0;
        const CMainSetting& setting = m_data.m_setting;
        if (!own && !change->USERKEY.isEmpty() && !m_bLocked &&
            (signedIn ? setting.m_bLoginOnAlarm : setting.m_bLogoffAlarm))
            emit colleagueNotice(change->USERKEY, signedIn);
        return;
    }
    case EJob::WebLogin:
        if (const auto* key = message.As<COM_TXT::SWebLoginKey>()) {
            // Keys for memo files go to the memo window that asked; the rest (mail,
            // SMS, groupware pages) to whoever waits for them.
            if (!m_data.m_memoWindows.Route(key->KIND, key->KEY, key->PARAMETER, key->PARAMETER2))
                emit webLoginKey(*key);
        }
        return;
    case EJob::RoomList:
        if (!m_pendingChat.people.isEmpty()) {
            // Once only: the list does not open the same chat at every room list.
            const SStartLink link = std::exchange(m_pendingChat, SStartLink());
            HandleLink(link);
        }
        return;
    case EJob::RoomCreate:
    case EJob::RoomInvite:
    case EJob::RoomOne:
    case EJob::Msg:
        HandleChatJob(message);
        return;
    case EJob::Password: {
        if (!m_bLockDialogOpen)
            return;
        const auto* result = message.As<COM_TXT::SPasswordResult>();
        const bool right = result && result->RESULT == 1;
        m_ui.LockPasswordChecked(right);
        if (right) {
            m_bLocked = false;
            m_bLockDialogOpen = false;
            ChangeOwnStatus(1); // back at the desk
            m_ui.ShowAfterUnlock();
            m_data.m_roomWindows.ReleaseQueued();
        }
        return;
    }
    case EJob::MFileRes:
        if (const auto* item = message.As<COM_TXT::SFileItem>())
            m_files.Accepted(*item);
        return;
    case EJob::MFileReq:
        if (const auto* item = message.As<COM_TXT::SFileItem>())
            m_files.Offered(*item);
        return;
    case EJob::MFileWant:
        if (const auto* want = message.As<COM_TXT::SFileWant>())
            m_files.Want(*want);
        return;
    case EJob::GuestList:
    case EJob::GuestRoomTaken:
        HandleGuestJob(message);
        return;
    case EJob::Alarm:
        if (message.operation == u"LIVE")
            m_answerTimer.stop(); // the server answered the keep-alive
        return;
    case EJob::Memo:
    case EJob::Doc:
    case EJob::Sip:
    case EJob::SipRes:
    case EJob::SipResult:
    case EJob::SipHangup:
    case EJob::SipClose:
    case EJob::RunResource:
        HandleAlarmJob(message);
        return;
    default:
        return;
    }
}

void CSessionController::AnswerDeviceCheck()
{
    // USB, MAC, CARD, CARDKEY; a proof not asked for goes as empty text.
    const QStringList& question = m_data.m_session.deviceQuestion;
    const auto asked = [&question](int field) { return ProtocolNumber(question.value(field)) == 1; };
    SetState(EState::DeviceCheck);
    DiagDetail(QStringLiteral("Before GetUsb.."));
    const QString usb = asked(0) ? m_devices.UsbText() : QString();
    DiagDetail(QStringLiteral("Before GetMac.."));
    const QString mac = asked(1) ? m_devices.MacText() : QString();
    const auto answer = [this, usb, mac](const QString& card) {
        if (Send(m_work.MakeLoginRes(usb, mac, card)) > 0)
            SetState(EState::Authenticating);
    };
    if (!asked(2)) {
        answer(QString());
        return;
    }
    // The dialog runs while the event loop goes on; what the server sends meanwhile
    // waits in the connection's queue and is handled, in order, after the answer.
    m_bCardAsked = true;
    const int token = ++m_nCardQuestion;
    QPointer<CSessionController> self(this);
    m_ui.AskSecurityCard(question.value(3), [self, token, answer](bool confirmed, const QString& card) {
        if (!self || token != self->m_nCardQuestion || !self->m_bCardAsked)
            return; // for a login that is over
        self->m_bCardAsked = false;
        if (!confirmed)
            return; // no answer: the login waits, the items with it until more arrive
        answer(card);
        self->OnItemsQueued();
    });
}

void CSessionController::ForgetCardQuestion()
{
    m_bCardAsked = false;
    ++m_nCardQuestion;
}

void CSessionController::FullLogin()
{
    SSessionValues& session = m_data.m_session;
    CMainSetting& setting = m_data.m_setting;
    const CServerInfo& server = m_data.m_server;
    DiagLog(QStringLiteral("signed in to %1; loading the directory").arg(session.strHost));
    if (!server.m_strTitle.isEmpty())
        m_ui.SetCaption(server.m_strTitle);
    DiagDetail(QStringLiteral("JOB_LOGIN_01"));
    DiagDetail(QStringLiteral("JOB_LOGIN_02"));
    ApplyServerMinutes(server.m_nIdleTime, setting.m_bSeatCheck, setting.m_nSeatCheckMin);
    DiagDetail(QStringLiteral("JOB_LOGIN_03"));
    ApplyServerMinutes(server.m_nLockTime, setting.m_bMessageRockCheck, setting.m_nMessageRockCheckMin);
    if (server.m_nLogoffTime != -1) {
        setting.m_bMessagerLogoff = server.m_nLogoffTime != 0;
        if (server.m_nLogoffTime != 0)
            setting.m_nMessageRockCheckMin = qMax(setting.m_nMessageRockCheckMin, server.m_nLogoffTime);
    }
    DiagDetail(QStringLiteral("JOB_LOGIN_04"));
    if (m_pSharedBlock) {
        DiagDetail(QStringLiteral("JOB_LOGIN_04_1"));
        m_pSharedBlock->Fill(session.strLoginId + QLatin1Char('@') + session.strDomain, session.strPassword,
                             session.strHost, session.OwnKey());
        DiagDetail(QStringLiteral("JOB_LOGIN_04_2"));
    }
    DiagDetail(QStringLiteral("JOB_LOGIN_04_3"));

    SetState(EState::LoadingDirectory);
    const QString request = m_work.MakeUserList(QString());
    Send(request);
    DiagDetail(request);
    DiagDetail(QStringLiteral("JOB_LOGIN_05"));
    m_idleTimer.start();
}

void CSessionController::DirectoryPart()
{
    if (m_router.DirectoryPartIgnored())
        return; // a stray part of a download that already ended
    if (!m_router.DirectoryComplete()) {
        DiagDetail(QStringLiteral("JOB_USERLIST.. FALSE"));
        Send(m_work.MakeUserList(QString())); // the next part
        return;
    }
    DiagDetail(QStringLiteral("JOB_USERLIST.. TRUE"));
    const bool first = !m_bLayoutDone;
    m_bLayoutDone = true;
    if (first)
        m_counters.FillFromLogin(m_data.m_session);
    m_ui.ShowMainPane(first);
    emit directoryLoaded();
    if (m_data.m_server.m_nNewMemo > 0)
        Send(m_work.MakeNewMemoReq(QString::number(m_data.m_server.m_nNewMemo)));
    Send(m_work.MakeTimecard());
    m_timecardTimer.start();
    Send(m_work.MakeLive());
    m_answerTimer.start();
    m_keepAliveTimer.start();
    RequestRoomList(first);
    if (first)
        m_reminders.Start();
    m_ui.StopLoginAnimation();
    SetState(EState::Online);
    if (m_router.DirectoryState() == CMessageRouter::EDirectory::Stopped) {
        // The user works on with the part that arrived; he is told it is not the whole
        // chart, so that a missing colleague is not a mystery.
        m_ui.ShowMessage(QStringLiteral("DIRECTORY_INCOMPLETE"), QStringLiteral("MAIN_TAB_ORI"));
    }
}

void CSessionController::RequestRoomList(bool firstLogin)
{
    if (firstLogin) {
        // The saved list first, so the server sends only what changed since its time.
        m_data.LoadTalkList();
        Send(m_work.MakeRoomList(QString(), m_data.m_talkList.StatusTime(), QString()));
        return;
    }
    // Logged in again: the open windows ask for what they missed.
    if (!CatchUpOpenRooms())
        Send(m_work.MakeRoomList(QString(), m_data.m_talkList.StatusTime(), QString()));
}

bool CSessionController::CatchUpOpenRooms()
{
    const qint64 newest = m_data.m_roomWindows.NewestMessageTime();
    if (newest <= 0)
        return false;
    Send(m_work.MakeRoomList(QString(), QString::number(newest), QStringLiteral("UPDATE")));
    return true;
}

void CSessionController::AfterRelogin()
{
    DiagLog(QStringLiteral("signed in again to %1").arg(m_data.m_session.strHost));
    Send(m_work.MakeLive());
    // What the open rooms missed while the connection was down (the server may also
    // have dropped a connection that fell too far behind).
    CatchUpOpenRooms();
    m_answerTimer.start();
    if (!m_keepAliveTimer.isActive())
        m_keepAliveTimer.start();
    SetState(EState::Online);
}

void CSessionController::SilentLoginDone()
{
    m_data.m_directory.SetAllOffline(); // the presence answer brings the real states back
    m_silentTimer.stop();
    AfterRelogin();
}

bool CSessionController::HandleLink(const SStartLink& link)
{
    const SSessionValues& session = m_data.m_session;
    // A link is for this session only: same server, same user, a chat.
    if (!IsLoggedIn() || link.host != session.strHost || link.id != session.strLoginId ||
        link.command != u"chat")
        return false;
    const QStringList people = link.PeopleList();
    if (people.isEmpty())
        return false;
    // The server answers with the room (an existing one when these people already
    // have one) and the chat window opens on that answer.
    Send(m_work.MakeRoomCreate(QString(), people.join(QLatin1Char('|')), int(people.size())));
    return true;
}

// ---- Keep-alive, idle ----

void CSessionController::OnKeepAlive()
{
    if (!m_pConnection)
        return;
    Send(m_work.MakeLive());
    m_answerTimer.start();
}

void CSessionController::OnKeepAliveTimeout()
{
    DebugOut(QStringLiteral("Time Out......................"));
    if (OwnStatus() != 0)
        StartConnection(1);
}

void CSessionController::OnIdleCheck()
{
    if (!m_pConnection)
        return;
    const CMainSetting& setting = m_data.m_setting;
    if (!(setting.m_bSeatCheck || setting.m_bFullScreenCheck || setting.m_bMessageRockCheck ||
          setting.m_bMessagerLogoff))
        return; // the groupware notice check runs here once it exists
    const qint64 idle = m_idle();
    // Away only when the away check itself is on; with only the lock configured the
    // away minutes are not the user's choice.
    if (setting.m_bSeatCheck) {
        const bool idleLong = idle > qint64(setting.m_nSeatCheckMin) * 60000;
        // Only online and idle change by themselves: a status the user chose stays.
        if (idleLong && OwnStatus() == 1)
            ChangeOwnStatus(2);
        else if (!idleLong && OwnStatus() == 2)
            ChangeOwnStatus(1);
    }
    if (setting.m_bMessagerLogoff && setting.m_bMessageRockCheck &&
        idle > qint64(setting.m_nMessageRockCheckMin) * 60000)
        Lock();
}

void CSessionController::ChangeOwnStatus(int code)
{
    SetOwnStatus(code);
    m_ui.ShowOwnStatus(code);
    if (m_pConnection && m_pConnection->IsConnected())
        Send(m_work.MakeStatus(code));
}

// ---- Lock ----

void CSessionController::Lock()
{
    if (m_bLocked)
        return;
    m_bLocked = true;
    m_ui.HideForLock();
}

void CSessionController::UnlockAndShow()
{
    if (m_bLocked) {
        if (!m_bLockDialogOpen) {
            m_bLockDialogOpen = true;
            m_ui.ShowLockDialog();
        }
        return;
    }
    m_ui.ShowAfterUnlock();
}

void CSessionController::CheckUnlockPassword(const QString& typed)
{
    if (!m_bLocked)
        return;
    if (Send(m_work.MakePassword(m_data.m_session.strLoginId, typed)) > 0)
        return; // the answer decides
    // Nothing could be sent: the password of this login decides.
    const bool right = typed == m_data.m_session.strPassword;
    m_ui.LockPasswordChecked(right);
    if (right) {
        m_bLocked = false;
        m_bLockDialogOpen = false;
        ChangeOwnStatus(1);
        m_ui.ShowAfterUnlock();
        m_data.m_roomWindows.ReleaseQueued();
    }
}

// ---- Logout ----

void CSessionController::Logout(bool tellServer)
{
    m_bLoggingIn = false;
    m_retryTimer.stop();
    m_silentTimer.stop();
    m_keepAliveTimer.stop();
    m_answerTimer.stop();
    m_timecardTimer.stop();
    m_idleTimer.stop();
    if (m_bLocked) {
        m_bLocked = false;
        m_bLockDialogOpen = false;
        m_ui.ShowAfterUnlock();
    }
    m_bLayoutDone = false;
    if (tellServer && m_pConnection)
        Send(m_work.MakeLogout());
    SetOwnStatus(0);
    DropConnection();
    // What arrived for this login is not the next one's.
    m_files.StopAll();
    m_pictures.StopAll();
    m_memos.clear();
    m_data.m_memoWindows.CloseAll();
    m_data.m_session.titledNotices.clear();
    m_data.m_session.untitledNotices.clear();
    m_reminders.Stop();
    m_counters.Clear();
    if (m_pSharedBlock)
        m_pSharedBlock->ClearPassword();
    CloseRooms();
    m_ui.DestroyMainPane();
    m_ui.ShowLoginPane();
    SetState(EState::LoggedOut);
}

void CSessionController::Shutdown()
{
    ++m_nFetchGeneration;
    if (IsLoggedIn())
        Logout(true);
    DropConnection();
    if (m_pSharedBlock)
        m_pSharedBlock->ClearPassword();
}

// ---- Rooms ----

CChatRoom* CSessionController::NewRoom(const QString& roomKey, int liveGuest, bool fromList)
{
    auto room = std::make_unique<CChatRoom>(
        m_data.RoomContext(), m_work, [this](const QString& request) { return Send(request); }, roomKey,
        liveGuest, fromList);
    CChatRoom* raw = KeepRoom(this, m_rooms, std::move(room), m_timings.roomReadCheckMs);
    raw->SetRemote(m_pRemote->ForRoom(*raw));
    if (m_roomViews)
        raw->SetView(m_roomViews(*raw));
    return raw;
}

CChatRoom* CSessionController::Room(const QString& roomKey) const
{
    return dynamic_cast<CChatRoom*>(m_data.m_roomWindows.Find(roomKey));
}

void CSessionController::CloseRooms()
{
    for (const auto& room : m_rooms)
        room->CloseRoom();
}

void CSessionController::HandleChatJob(const SParsedMessage& message)
{
    CRoomWindowRegistry& windows = m_data.m_roomWindows;
    switch (message.job) {
    case EJob::RoomCreate: {
        // The room the user asked for (new, or the one these people already share).
        const auto* created = message.As<COM_TXT::SRoomCreated>();
        if (!created)
            return;
        // Refused (someone the server does not know, or too many people): the user
        // asked for a chat and must not be left waiting for a window that never comes.
        // An answer without a result is taken as before, by its room key.
        if ((!created->RESULT.isEmpty() && created->RESULT != u"1") || created->ROOMKEY.isEmpty()) {
            DiagLog(QStringLiteral("room not made (result %1)").arg(created->RESULT));
            m_ui.ShowMessage(QStringLiteral("ROOMCREATE_FAILED"), QStringLiteral("MAIN_TAB_TALKLIST"));
            return;
        }
        if (auto* room = dynamic_cast<CChatRoom*>(windows.FindOrCreate(created->ROOMKEY, 1, true)))
            room->Created(created->ROOMKEY, created->TYPE);
        return;
    }
    case EJob::RoomInvite: {
        const auto* invited = message.As<COM_TXT::SRoomInvited>();
        if (invited && !invited->ROOMKEY.isEmpty() && windows.Find(invited->ROOMKEY))
            Send(m_work.MakeRoomOne(invited->ROOMKEY));
        return;
    }
    case EJob::RoomOne: {
        const auto* members = message.As<COM_TXT::SRoomMembers>();
        if (!members || members->ROOMKEY.isEmpty())
            return;
        auto* room = dynamic_cast<CChatRoom*>(
            windows.FindOrCreate(members->ROOMKEY, 0, true, members->liveGuest ? 1 : 0));
        if (!room)
            return;
        if (CListTalkBox::ITEM* entry = room->Entry())
            entry->TYPE = members->TYPE;
        // Members who join later are announced in the transcript.
        room->SetMembers(members->members, !room->MemberKeys().isEmpty());
        m_files.RoomReady(members->ROOMKEY);
        return;
    }
    case EJob::Msg: {
        const auto* chat = message.As<COM_TXT::SChatMessage>();
        if (!chat || chat->ROOMKEY.isEmpty())
            return;
        auto* room = dynamic_cast<CChatRoom*>(windows.FindOrCreate(chat->ROOMKEY, 0, true));
        if (room)
            room->AddMessage(*chat, true);
        Send(m_work.MakeMsgResult(chat->ROOMKEY, chat->NUMBER));
        NoticeChat(room, *chat);
        return;
    }
    default:
        return;
    }
}

QString CSessionController::NoticeLine(const QString& text)
{
    qsizetype end = 0;
    while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
        ++end;
    if (end > kNoticeLineChars) {
        end = kNoticeLineChars;
        if (text[end - 1].isHighSurrogate())
            --end;
    }
    return text.left(end);
}

void CSessionController::NoticeChat(const CChatRoom* room, const COM_TXT::SChatMessage& message)
{
    const QString& ownKey = m_data.m_session.OwnKey();
    if (m_bLocked || message.USERKEY.isEmpty() || message.USERKEY == ownKey)
        return;
    // The user reading the room in front needs no notice; a window behind others,
    // minimized or hidden does.
    const IChatRoomView* view = room ? room->View() : nullptr;
    if (view && view->IsActive())
        return;
    emit chatNotice(message.ROOMKEY, message.USERKEY, NoticeLine(message.text));
}

// ---- Alarms ----

void CSessionController::HandleAlarmJob(const SParsedMessage& message)
{
    switch (message.job) {
    case EJob::Memo:
        if (const auto* memo = message.As<COM_TXT::SMemoRecord>()) {
            // The body stays out of the log.
            DiagLog(QStringLiteral("memo %1 from %2 (%3 attachments, %4 copies)")
                        .arg(memo->INDEX, memo->USERKEY)
                        .arg(memo->attachments.size())
                        .arg(memo->ccKeys.size()));
            if (m_memos.size() >= kMaxKeptMemos)
                m_memos.removeFirst();
            m_memos.append(*memo);
            emit memoArrived(*memo);
        }
        return;
    case EJob::Doc:
        if (const auto* docs = message.As<COM_TXT::SDocNotices>()) {
            // A notice without a subject brings the new count of a category: its kind
            // names the counter, NEW the count. The others are announced.
            for (const COM_TXT::SDocNotice& doc : docs->notices) {
                bool number = false;
                const int count = doc.NEW.toInt(&number);
                if (doc.title.isEmpty() && number)
                    m_counters.ApplyUpdate(doc.KIND, count);
            }
            m_data.m_session.untitledNotices.clear();
            emit docNotices(docs->notices);
        }
        return;
    case EJob::Sip:
    case EJob::SipRes:
    case EJob::SipResult:
    case EJob::SipHangup:
    case EJob::SipClose:
        if (const auto* sip = message.As<COM_TXT::SSipSignal>()) {
            DiagLog(QStringLiteral("call signal %1 key %2 from %3 to %4 result %5")
                        .arg(sip->operation, sip->SIPKEY, sip->FROM_USERKEY, sip->TO_USERKEY)
                        .arg(sip->RESULT));
            emit sipSignal(*sip);
        }
        return;
    case EJob::RunResource:
        // Starting the program comes with the integrations; until then it is noted.
        DiagLog(QStringLiteral("the server asks to run the resource program"));
        emit runResource();
        return;
    default:
        return;
    }
}

// ---- Guest chat (staff) ----

void CSessionController::RequestGuestList()
{
    Send(m_work.MakeGuestList());
}

void CSessionController::TakeGuest(const QString& guestKey)
{
    if (guestKey.isEmpty())
        return;
    Send(m_work.MakeGuestRoom(guestKey));
    Send(m_work.MakeGuestList());
}

void CSessionController::HandleGuestJob(const SParsedMessage& message)
{
    if (const auto* list = message.As<COM_TXT::SGuestList>()) {
        emit guestList(list->guests);
        return;
    }
    const auto* taken = message.As<COM_TXT::SGuestRoomTaken>();
    if (!taken)
        return;
    if (!taken->Made() || taken->ROOMKEY.isEmpty()) {
        DiagLog(QStringLiteral("guest %1 not taken (result %2)").arg(taken->GUESTKEY, taken->RESULT));
        emit guestNotTaken(*taken);
        return;
    }
    // The room with the visitor is the user's now: its window comes to the front, and
    // the visitor joins its members as a guest, which makes it a guest room in the
    // talk list. Its members and history follow as for any room the window opens.
    auto* room = dynamic_cast<CChatRoom*>(m_data.m_roomWindows.FindOrCreate(taken->ROOMKEY, 1, true, 1));
    if (room)
        room->SetMembers({{taken->GUESTKEY, taken->GUESTNAME, QStringLiteral("GUEST")}}, false);
}
