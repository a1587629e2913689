#include "CGuestSession.h"

#include "OwnedRooms.h"

#include "CMainData.h"
#include "chat/CChatRoom.h"
#include "resources/DiagLog.h"

using COM_SOCKET::CTcpSocketEx;
using COM_SOCKET::SData;
using COM_TXT::EJob;
using COM_TXT::SParsedMessage;

namespace {

// What a visitor's connection takes in besides the guest answers: his directory (the
// people of his room), and what happens in his room. Anything else a server might send
// (a login answer, presence, notices) is not for a visitor and is left alone.
bool ForTheVisitor(const COM_TXT::SRecord& record)
{
    return std::holds_alternative<COM_TXT::SUserListPart>(record) ||
           std::holds_alternative<COM_TXT::SRoomMembers>(record) ||
           std::holds_alternative<COM_TXT::STypingNotice>(record) ||
           std::holds_alternative<COM_TXT::SRoomLeft>(record) ||
           std::holds_alternative<COM_TXT::STalkPage>(record) ||
           std::holds_alternative<COM_TXT::SReadMark>(record);
}

} // namespace

CGuestSession::CGuestSession(CMainData& data, COM_SOCKET::CTrustedCertificates& trusted, STimings timings,
                             QObject* parent)
    : QObject(parent), m_data(data), m_trusted(trusted), m_timings(timings), m_work(&data), m_router(data)
{
    m_fetch = [](const QString&, std::function<void(bool)> done) { done(false); };
    m_roomTimer.setSingleShot(true);
    m_roomTimer.setInterval(m_timings.guestRoomDelayMs);
    connect(&m_roomTimer, &QTimer::timeout, this, &CGuestSession::OpenRoom);

    // The room's window is this session's.
    m_data.m_roomWindows.SetFactory([this](const CRoomWindowRegistry::SNewWindow& w) -> IRoomWindow* {
        return NewRoom(w.roomKey, w.liveGuest, w.fromList);
    });

    // Pictures and drawings of the room travel on the visitor's connection.
    m_pictures.SetSender([this](QByteArrayView frame) {
        return m_pConnection ? m_pConnection->SendRaw(frame) : CTcpSocketEx::kConnectionLost;
    });
    m_pictures.SetOnlineSource([this] { return IsConnected() && m_state == EState::InRoom; });
    m_pictures.SetOwnKeySource([this] { return GuestKey(); });
    m_pictures.SetMemberSource([this](const QString& roomKey) -> std::optional<QStringList> {
        const CChatRoom* room = Room();
        if (!room || roomKey != m_strRoomKey || room->MemberKeys().isEmpty())
            return std::nullopt;
        return room->MemberKeys();
    });
}

CGuestSession::~CGuestSession()
{
    DropConnection();
    // The rooms go before the registry's factory points nowhere.
    m_data.m_roomWindows.SetFactory({});
    m_rooms.clear();
}

void CGuestSession::SetState(EState state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

bool CGuestSession::IsConnected() const
{
    return m_pConnection && m_pConnection->IsConnected();
}

QString CGuestSession::GuestKey() const
{
    return m_data.m_session.OwnKey();
}

CChatRoom* CGuestSession::Room() const
{
    return dynamic_cast<CChatRoom*>(m_data.m_roomWindows.Find(m_strRoomKey));
}

int CGuestSession::Send(const QString& request)
{
    return m_pConnection ? m_pConnection->SendText(request) : -1;
}

// ---- Connecting ----

void CGuestSession::Connect(const QString& name)
{
    if (m_state != EState::NameEntry)
        return;
    m_strName = name;
    SetState(EState::Connecting);
    const QString host = m_data.m_session.strHost.trimmed();
    if (host.isEmpty()) {
        DiagLog(QStringLiteral("guest: no server to connect to"));
        OnConnectFailed();
        return;
    }
    // The server description names the port, TLS and framing; whatever comes of the
    // fetch, the connection is tried with what is known then.
    const int generation = ++m_nFetchGeneration;
    m_fetch(host, [this, generation](bool ok) {
        if (generation != m_nFetchGeneration || m_state != EState::Connecting)
            return;
        if (!ok)
            DiagLog(QStringLiteral("guest: server description not fetched; trying the known port"));
        AfterFetch();
    });
}

void CGuestSession::AfterFetch()
{
    const CServerInfo& server = m_data.m_server;
    DropConnection();
    m_bSecure = server.m_nSsl == 1;
    quint16 port = quint16(qBound(0, server.m_nServerInfoPort, 65535));
    if (m_bSecure && server.m_nSslPort != 0)
        port = quint16(qBound(0, server.m_nSslPort, 65535));
    auto* connection = new CTcpSocketEx(m_trusted, m_bSecure, this);
    connection->SetFraming(server.m_nNewVer == 0 ? COM_SOCKET::Framing::DecimalHeader
                                                 : COM_SOCKET::Framing::LengthPrefixed);
    connection->SetExtraCaCertificates(m_extraCa);
    m_pConnection = connection;
    m_bAddSent = false;
    connect(connection, &CTcpSocketEx::connected, this, [this] {
        // Under TLS "START........" goes first, once the session is up.
        if (!m_bSecure)
            SendGuestAdd();
    });
    connect(connection, &CTcpSocketEx::secureReady, this, &CGuestSession::SendGuestAdd);
    connect(connection, &CTcpSocketEx::connectFailed, this, &CGuestSession::OnConnectFailed);
    connect(connection, &CTcpSocketEx::closed, this, &CGuestSession::OnClosed);
    connect(connection, &CTcpSocketEx::itemsQueued, this, &CGuestSession::OnItemsQueued);
    connect(connection, &CTcpSocketEx::writable, this, [this] { m_pictures.Writable(); });
    connect(connection, &CTcpSocketEx::certificateQuestion, this, &CGuestSession::certificateQuestion);
    // A "host:port" server names the web server's port; the messenger port is the
    // description's.
    const QString host = m_data.m_session.strHost.trimmed().section(QLatin1Char(':'), 0, 0);
    DiagLog(QStringLiteral("guest: connecting to %1 port %2%3")
                .arg(host)
                .arg(port)
                .arg(m_bSecure ? QStringLiteral(" (TLS)") : QString()));
    if (connection->ConnectTo(host, port, COM_SOCKET::PayloadMode::Message) != 0)
        OnConnectFailed();
}

void CGuestSession::SendGuestAdd()
{
    if (m_bAddSent || m_state != EState::Connecting)
        return;
    m_bAddSent = true;
    if (Send(m_work.MakeGuestAdd(m_strName)) <= 0)
        OnConnectFailed();
}

void CGuestSession::AnswerCertificate(int questionId, bool accept)
{
    if (m_pConnection)
        m_pConnection->AnswerCertificate(questionId, accept);
}

void CGuestSession::DropConnection()
{
    m_roomTimer.stop();
    if (!m_pConnection)
        return;
    CTcpSocketEx* old = m_pConnection;
    m_pConnection = nullptr;
    m_pictures.ConnectionLost();
    old->disconnect(this);
    old->Close();
    old->deleteLater();
}

void CGuestSession::OnConnectFailed()
{
    DiagLog(QStringLiteral("guest: the server could not be reached"));
    DropConnection();
    SetState(EState::NameEntry);
    emit connectFailed();
}

void CGuestSession::OnClosed()
{
    const EState was = m_state;
    DiagLog(QStringLiteral("guest: connection closed"));
    if (was == EState::Connecting) {
        OnConnectFailed(); // refused before it was ever answered (TLS, a full server)
        return;
    }
    DropConnection();
    if (was == EState::InRoom) {
        // The window stays with what was said; nothing more can be sent.
        SetState(EState::Closed);
    } else {
        // Off the waiting list: the visitor may connect again, as someone new.
        m_strRoomKey.clear();
        m_strStaffKey.clear();
        m_strStaffName.clear();
        m_data.m_session.myInfo.KEY.clear();
        SetState(EState::NameEntry);
    }
    emit connectionLost();
}

void CGuestSession::Finish()
{
    if (CChatRoom* room = Room(); room && IsConnected())
        Send(m_work.MakeRoomOut(m_strRoomKey, GuestKey()));
    ++m_nFetchGeneration;
    DropConnection();
    if (m_state != EState::NameEntry)
        SetState(EState::Closed);
}

// ---- Received items ----

void CGuestSession::OnItemsQueued()
{
    if (m_bDraining)
        return;
    m_bDraining = true;
    while (m_pConnection && m_pConnection->GetCount() > 0)
        HandleItem(m_pConnection->TakeFirst());
    m_bDraining = false;
}

void CGuestSession::HandleItem(const SData& item)
{
    if (item.binary.startsWith("<JPG>") || item.binary.startsWith("<GRA>")) {
        m_pictures.Receive(item.binary);
        return;
    }
    if (item.strText.isEmpty())
        return;
    SParsedMessage message = m_work.Parse(item.strText);
    if (ForTheVisitor(message.record))
        m_router.Apply(message);
    HandleJob(message);
    emit jobHandled(int(message.job));
}

void CGuestSession::HandleJob(SParsedMessage& message)
{
    switch (message.job) {
    case EJob::GuestAdd: {
        if (m_state != EState::Connecting)
            return;
        const auto* added = message.As<COM_TXT::SGuestAdded>();
        if (!added || added->KEY.isEmpty()) {
            DiagLog(QStringLiteral("guest: the server did not take the name"));
            ++m_nFetchGeneration;
            DropConnection();
            SetState(EState::NameEntry);
            emit refused();
            return;
        }
        // From here on the visitor speaks as this key.
        SSessionValues& session = m_data.m_session;
        session.myInfo.KEY = added->KEY;
        session.myInfo.NAME = m_strName;
        m_data.m_directory.SetOwnKey(added->KEY);
        DiagLog(QStringLiteral("guest: waiting as %1").arg(added->KEY));
        SetState(EState::Waiting);
        return;
    }
    case EJob::GuestRoomOpened: {
        const auto* opened = message.As<COM_TXT::SGuestRoomOpened>();
        // One room per visitor: a second answer (or one without a room) changes nothing.
        if (m_state != EState::Waiting || !opened || opened->ROOMKEY.isEmpty())
            return;
        m_strRoomKey = opened->ROOMKEY;
        m_strStaffKey = opened->USERKEY;
        m_strStaffName = opened->USERNAME;
        DiagLog(QStringLiteral("guest: taken by %1 into room %2").arg(m_strStaffKey, m_strRoomKey));
        SetState(EState::Joining);
        // The staff member's entry, so the room can name him.
        Send(m_work.MakeUserList(QString()));
        return;
    }
    case EJob::UserList:
        if (m_state != EState::Joining || m_router.DirectoryPartIgnored())
            return;
        if (!m_router.DirectoryComplete()) {
            Send(m_work.MakeUserList(QString()));
            return;
        }
        m_roomTimer.start();
        return;
    case EJob::RoomOne: {
        const auto* members = message.As<COM_TXT::SRoomMembers>();
        CChatRoom* room = Room();
        if (!members || !room || members->ROOMKEY != m_strRoomKey)
            return;
        // Everyone in the room is announced to the visitor, those there before him too.
        room->SetMembers(members->members, true);
        return;
    }
    case EJob::Msg: {
        const auto* chat = message.As<COM_TXT::SChatMessage>();
        CChatRoom* room = Room();
        // Before the window is open the room's first page brings the message.
        if (!chat || !room || chat->ROOMKEY != m_strRoomKey)
            return;
        room->AddMessage(*chat, true);
        Send(m_work.MakeMsgResult(chat->ROOMKEY, chat->NUMBER));
        return;
    }
    default:
        return;
    }
}

// ---- The room ----

void CGuestSession::OpenRoom()
{
    if (m_state != EState::Joining)
        return;
    // Opened in front: the window asks for the room's members and its newest page.
    auto* room = dynamic_cast<CChatRoom*>(m_data.m_roomWindows.FindOrCreate(m_strRoomKey, 1, true, 1));
    if (!room)
        return;
    SetState(EState::InRoom);
    emit roomOpened(room);
}

CChatRoom* CGuestSession::NewRoom(const QString& roomKey, int liveGuest, bool fromList)
{
    auto room = std::make_unique<CChatRoom>(
        m_data.RoomContext(), m_work, [this](const QString& request) { return Send(request); }, roomKey,
        liveGuest, fromList);
    CChatRoom* raw = KeepRoom(this, m_rooms, std::move(room), m_timings.roomReadCheckMs);
    if (m_roomViews)
        raw->SetView(m_roomViews(*raw));
    return raw;
}
