/*
 * Accepts messenger connections on a plain port and, when TLS is enabled, a TLS port, and wraps
 * each in a CSession whose signals lead back here. OnMessage parses each XML text into an SRequest
 * (category and operation), and Dispatch hands it to a handler by that pair. Sessions are kept by
 * id in m_sessions, by signed-in user key in m_byUser, and counted per peer address in
 * m_perAddress; OnClosed undoes all three and turns the user's presence off when his last session
 * goes. SetCertificate must come before Listen, which reads the certificate and key once when it
 * sets up the TLS port. The control methods (Push, Drop, Freeze, SetUnread) act only on signed-in
 * sessions in m_byUser.
 */
#include "CMessengerServer.h"

#include "SrvLog.h"
#include "net/MessageLog.h"

#include <QSslConfiguration>

namespace SRV {

namespace {

// The element names accepted directly inside the XML envelope as a request category; OnMessage
// takes the first child found in this list and skips any others before it.
const QStringList kCategories = {QStringLiteral("USER"),  QStringLiteral("CHAT"),
                                 QStringLiteral("ALARM"), QStringLiteral("FILE"),
                                 QStringLiteral("GUEST"), QStringLiteral("USERFOLDER")};

} // namespace

CMessengerServer::CMessengerServer(CCompany& company, CServerStore& store, const SServerConfig& config,
                                   QObject* parent)
    : QObject(parent), m_company(company), m_store(store), m_config(config), m_guard(config)
{
    // Nicknames are read from the store once, here; CurrentNickname prefers them over the
    // company's own nickname.
    m_nicknames = m_store.Nicknames();
    // The expired-file sweep runs once an hour: 60 * 60 * 1000 = 3,600,000 ms.
    m_fileSweep.setInterval(60 * 60 * 1000);
    connect(&m_fileSweep, &QTimer::timeout, this, &CMessengerServer::PurgeExpiredFiles);
    m_fileSweep.start();
    // Both ports share OnNewConnection; the flag tells it which kind of session to make.
    connect(&m_plain, &QTcpServer::pendingConnectionAvailable, this,
            [this] { OnNewConnection(&m_plain, false); });
    connect(&m_tls, &QTcpServer::pendingConnectionAvailable, this, [this] { OnNewConnection(&m_tls, true); });
    // TLS failures are only logged at level 1; no session is made for them.
    connect(&m_tls, &QSslServer::errorOccurred, this,
            [](QSslSocket* socket, QAbstractSocket::SocketError error) {
                Log(1, QStringLiteral("TLS connection from %1 failed: %2")
                           .arg(socket->peerAddress().toString())
                           .arg(int(error)));
            });
    connect(&m_tls, &QSslServer::handshakeInterruptedOnError, this, [](QSslSocket*, const QSslError& error) {
        Log(1, QStringLiteral("TLS: %1").arg(error.errorString()));
    });
}

CMessengerServer::~CMessengerServer()
{
    // Sessions are children; their closed() must not reach a half-destroyed server.
    for (auto& [id, session] : m_sessions)
        session->disconnect(this);
    // Uploads in progress keep what they have stored for a restart.
    for (auto& [key, upload] : m_uploads)
        RecordStored(upload);
}

void CMessengerServer::SetCertificate(const QSslCertificate& certificate, const QSslKey& key)
{
    m_certificate = certificate;
    m_key = key;
}

// The plain port is opened first, and nothing more is tried if it fails. A TLS listen failure
// returns false with the plain port already listening. error may be null.
bool CMessengerServer::Listen(QString* error)
{
    const QHostAddress address(m_config.host);
    if (!m_plain.listen(address, m_config.port)) {
        if (error)
            *error = QStringLiteral("messenger port: %1").arg(m_plain.errorString());
        return false;
    }
    if (m_config.tlsEnabled) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(m_certificate);
        tls.setPrivateKey(m_key);
        // Clients are not asked for a certificate of their own.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        tls.setProtocol(QSsl::TlsV1_2OrLater);
        m_tls.setSslConfiguration(tls);
        // A client that has not finished the handshake within 10,000 ms is dropped by the TLS
        // server.
        m_tls.setHandshakeTimeout(10000);
        if (!m_tls.listen(address, m_config.tlsPort)) {
            if (error)
                *error = QStringLiteral("messenger TLS port: %1").arg(m_tls.errorString());
            return false;
        }
    }
    return true;
}

void CMessengerServer::OnNewConnection(QTcpServer* server, bool tls)
{
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        const QString address = socket->peerAddress().toString();
        // operator[] inserts a zero count on an address's first connection; the reference is used
        // both to check the limit and to count the new one.
        int& open = m_perAddress[address];
        // A limit of zero or less turns the check off. With a limit of 3 and 3 open, the fourth is
        // aborted and the count stays 3, since it is only raised for accepted connections.
        if (m_config.maxConnectionsPerAddress > 0 && open >= m_config.maxConnectionsPerAddress) {
            Log(1, QStringLiteral("connection from %1 refused: %2 connections from this address are open")
                       .arg(address)
                       .arg(open));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++open;
        // Ids start at 1 and only grow, so a closed session's id is never reused. The session is a
        // child of this server.
        auto* session = new CSession(socket, tls, m_config, m_nNextSession++, this);
        m_sessions.emplace(session->Id(), session);
        connect(session, &CSession::messageReceived, this, &CMessengerServer::OnMessage);
        connect(session, &CSession::closed, this, &CMessengerServer::OnClosed);
        connect(session, &CSession::fileFrame, this, &CMessengerServer::OnFileFrame);
        connect(session, &CSession::roomFrame, this, &CMessengerServer::OnRoomFrame);
        Log(2, QStringLiteral("session %1: %2 connection from %3")
                   .arg(session->Id())
                   .arg(tls ? QStringLiteral("TLS") : QStringLiteral("plain"),
                        socket->peerAddress().toString()));
    }
}

// Runs on a session's closed signal and clears it from every table that names it; the session is
// deleted later, after the signal returns.
void CMessengerServer::OnClosed(CSession* session)
{
    m_sessions.erase(session->Id());
    // The closed session's peak is kept so PeakQueuedBytes still covers it.
    m_nClosedPeakQueued = qMax(m_nClosedPeakQueued, session->PeakQueuedBytes());
    // The per-address count is erased at zero, so the hash holds only addresses with open
    // connections and ConnectionsFrom gives 0 for the others.
    if (const auto it = m_perAddress.find(session->Peer().toString()); it != m_perAddress.end() && --*it <= 0)
        m_perAddress.erase(it);
    if (const auto stream = m_fileStreams.find(session->Id()); stream != m_fileStreams.end()) {
        // The stream lets go of its file before its entry, which owns it, is erased.
        LeaveFile(stream->second);
        m_fileStreams.erase(stream);
        if (const auto it = m_filePerAddress.find(session->Peer().toString());
            it != m_filePerAddress.end() && --*it <= 0)
            m_filePerAddress.erase(it);
    }
    if (session->visitor)
        VisitorGone(session);
    const QString key = session->userKey;
    // Only the user's last session ends his presence: remove must take this session out and leave
    // no other under the key.
    if (!key.isEmpty() && m_byUser.remove(key, session) > 0 && !m_byUser.contains(key)) {
        // The lost record reads the presence status before SetPresence removes it; RELOGIN uses
        // the peer, time and status.
        m_lost.insert(key, {session->Peer().toString(), Now(), m_presence.value(key).status});
        SetPresence(key, 0, QStringLiteral("0"), true);
    }
    Log(2, QStringLiteral("session %1 closed").arg(session->Id()));
    // Deleted later, as the session is still emitting the signal that brought us here.
    session->deleteLater();
}

void CMessengerServer::OnMessage(CSession* session, const QString& text)
{
    // Texts are logged only at level 3, and with secrets masked.
    if (LogLevel() >= 3)
        Log(3, QStringLiteral("session %1 [RECV] %2").arg(session->Id()).arg(COM_SOCKET::MaskSecrets(text)));
    COM_TXT::CMarkup doc;
    if (!doc.SetDoc(text)) {
        Log(1, QStringLiteral("session %1: not an XML document, ignored").arg(session->Id()));
        return;
    }
    doc.ResetPos();
    if (!doc.FindElem(QStringLiteral("XML")) || !doc.IntoElem()) {
        Log(1, QStringLiteral("session %1: no XML envelope, ignored").arg(session->Id()));
        return;
    }
    SRequest request;
    // FindElem with no name walks the envelope's children in order, stopping at the first known
    // category.
    while (doc.FindElem()) {
        if (kCategories.contains(doc.GetTagName())) {
            request.category = doc.GetTagName();
            break;
        }
    }
    // The operation is the first element inside the category element.
    if (request.category.isEmpty() || !doc.IntoElem() || !doc.FindElem()) {
        Log(1, QStringLiteral("session %1: no category or operation, ignored").arg(session->Id()));
        return;
    }
    request.operation = doc.GetTagName();
    // doc is local to this call, so the request's pointer is valid only while Dispatch and its
    // handler run.
    request.doc = &doc;
    Dispatch(session, request);
}

// The order of the checks matters: a visitor's connection goes to DispatchVisitor whatever it
// asks; guest add and the three login operations are served without a sign-in; all else needs a
// user key.
void CMessengerServer::Dispatch(CSession* s, SRequest& r)
{
    // A file offer opens with an empty THUMBNAIL; the request is the element after it.
    if (r.category == u"FILE" && r.operation == u"THUMBNAIL" && r.doc->FindElem(QStringLiteral("MFILEREQ")))
        r.operation = r.doc->GetTagName();
    const QString& c = r.category;
    const QString& op = r.operation;
    Log(2, QStringLiteral("session %1 (%2): %3/%4").arg(s->Id()).arg(s->userKey, c, op));

    // A visitor's connection asks nothing but his room; a connection without an account
    // may ask to become one.
    if (s->visitor)
        return DispatchVisitor(s, r);
    if (c == u"GUEST" && op == u"GUESTADD")
        return HandleGuestAdd(s, r);
    if (c == u"USER" && op == u"LOGIN")
        return HandleLogin(s, r);
    if (c == u"USER" && op == u"LOGINRES")
        return HandleLoginRes(s, r);
    if (c == u"USER" && op == u"RELOGIN")
        return HandleRelogin(s, r);
    if (s->userKey.isEmpty()) {
        Refuse(s, r, QStringLiteral("not signed in"));
        return;
    }

    using Handler = void (CMessengerServer::*)(CSession*, SRequest&);
    struct SRoute
    {
        const char* category;
        const char* operation;
        Handler handler;
    };
    // Searched in order and the first match wins. Operations that share a handler (the SIP
    // signals, the folder operations) are told apart by the handler from r.operation.
    static const SRoute kRoutes[] = {
        {"USER", "USERLIST", &CMessengerServer::HandleUserList},
        {"USER", "STATUS", &CMessengerServer::HandleStatus},
        {"USER", "NICKNAME", &CMessengerServer::HandleNickname},
        {"USER", "LOGOUT", &CMessengerServer::HandleLogout},
        {"USER", "PASSWORD", &CMessengerServer::HandlePassword},
        {"USER", "WEBAUTOLOGIN", &CMessengerServer::HandleWebAutoLogin},
        {"USER", "PUSHALWAYS", &CMessengerServer::HandlePushAlways},
        {"ALARM", "FAVORITE", &CMessengerServer::HandleFavorite},
        {"ALARM", "MEMOSENDDATA", &CMessengerServer::HandleMemoSend},
        {"ALARM", "NEWMEMOREQ", &CMessengerServer::HandleNewMemoReq},
        {"ALARM", "MEMOREVDATARESULT", &CMessengerServer::HandleMemoRead},
        {"ALARM", "SIP", &CMessengerServer::HandleSip},
        {"ALARM", "SIPRESULT", &CMessengerServer::HandleCallSignal},
        {"ALARM", "SIPANSWER", &CMessengerServer::HandleCallSignal},
        {"ALARM", "SIPHANGUP", &CMessengerServer::HandleCallSignal},
        {"ALARM", "SIPCLOSE", &CMessengerServer::HandleCallSignal},
        {"USERFOLDER", "FOLDERCREATE", &CMessengerServer::HandleFolder},
        {"USERFOLDER", "USERADD", &CMessengerServer::HandleFolder},
        {"USERFOLDER", "USERDEL", &CMessengerServer::HandleFolder},
        {"USERFOLDER", "FOLDERDEL", &CMessengerServer::HandleFolder},
        {"CHAT", "ROOMCREATE", &CMessengerServer::HandleRoomCreate},
        {"CHAT", "ROOMINVITE", &CMessengerServer::HandleRoomInvite},
        {"CHAT", "ROOMONE", &CMessengerServer::HandleRoomOne},
        {"CHAT", "MSG", &CMessengerServer::HandleMsg},
        {"CHAT", "ALLREAD", &CMessengerServer::HandleAllRead},
        {"CHAT", "TYPING", &CMessengerServer::HandleTyping},
        {"CHAT", "ROOMOUT", &CMessengerServer::HandleRoomOut},
        {"CHAT", "ROOMNAME", &CMessengerServer::HandleRoomName},
        {"CHAT", "ROOMLIST", &CMessengerServer::HandleRoomList},
        {"CHAT", "GETTALK", &CMessengerServer::HandleGetTalk},
        {"CHAT", "REMOTE", &CMessengerServer::HandleRemote},
        {"CHAT", "REMOTERESULT", &CMessengerServer::HandleRemoteResult},
        {"CHAT", "REMOTESTART", &CMessengerServer::HandleRemoteStart},
        {"FILE", "MFILEREQ", &CMessengerServer::HandleFileReq},
        {"FILE", "MFILEFINISH", &CMessengerServer::HandleFileFinish},
        {"FILE", "MFILEWANT", &CMessengerServer::HandleFileWant},
        {"GUEST", "GUESTLIST", &CMessengerServer::HandleGuestList},
        {"GUEST", "GUESTROOM", &CMessengerServer::HandleGuestRoom},
    };
    for (const SRoute& route : kRoutes)
        if (c == QLatin1String(route.category) && op == QLatin1String(route.operation))
            return (this->*route.handler)(s, r);

    // These two handlers take no request, so they are outside the table.
    if (c == u"ALARM" && op == u"LIVE")
        return HandleLive(s);
    if (c == u"ALARM" && op == u"TIMECARD")
        return HandleTimecard(s);
    // Known requests this server has nothing to say to.
    static const QStringList kQuiet = {
        QStringLiteral("CHAT/MSGRESULT"),
        QStringLiteral("CHAT/ACTIVEDROOM"),
    };
    // Matched as "CATEGORY/OPERATION", e.g. "CHAT/MSGRESULT".
    if (kQuiet.contains(c + QLatin1Char('/') + op))
        return;
    // Refuse only logs; the client gets no answer.
    Refuse(s, r, QStringLiteral("unknown operation"));
}

// Writes a level-1 log line naming the session, its user ("-" when not signed in), its address,
// the request and the reason.
void CMessengerServer::Refuse(CSession* s, const SRequest& r, const QString& why)
{
    Log(1, QStringLiteral("session %1 (%2) from %3: %4/%5 refused: %6")
               .arg(s->Id())
               .arg(s->userKey.isEmpty() ? QStringLiteral("-") : s->userKey, s->Peer().toString(), r.category,
                    r.operation, why));
}

// Passes only when the named attribute equals the connection's own user key; otherwise logs the
// refusal with the given value.
bool CMessengerServer::OwnKeyOrRefuse(CSession* s, const SRequest& r, const char* attribute)
{
    const QString given = r.Attr(attribute);
    if (given == s->userKey)
        return true;
    Refuse(s, r,
           QStringLiteral("%1 \"%2\" is not the connection's own key").arg(QLatin1String(attribute), given));
    return false;
}

// An empty room key is refused without asking the store.
bool CMessengerServer::MemberOrRefuse(CSession* s, const SRequest& r, const QString& roomKey)
{
    if (!roomKey.isEmpty() && m_store.IsMember(roomKey, s->userKey))
        return true;
    Refuse(s, r, QStringLiteral("not a member of room \"%1\"").arg(roomKey));
    return false;
}

// Visitors are not in m_byUser, so a visitor's connection is added from m_visitors.
QList<CSession*> CMessengerServer::SessionsOf(const QString& userKey) const
{
    QList<CSession*> sessions = m_byUser.values(userKey);
    if (CSession* visitor = m_visitors.value(userKey))
        sessions << visitor;
    return sessions;
}

void CMessengerServer::SendToUser(const QString& userKey, const QString& xml)
{
    const QList<CSession*> sessions = SessionsOf(userKey);
    for (CSession* session : sessions)
        session->SendText(xml);
}

// Only signed-in sessions are reached, not visitors; a user with several sessions gets one copy on
// each.
void CMessengerServer::SendToOthers(const QString& exceptUserKey, const QString& xml)
{
    for (auto it = m_byUser.cbegin(); it != m_byUser.cend(); ++it)
        if (it.key() != exceptUserKey)
            it.value()->SendText(xml);
}

void CMessengerServer::SendToMembers(const QString& roomKey, const QString& xml)
{
    for (const QString& member : m_store.Members(roomKey))
        SendToUser(member, xml);
}

// Status 0 means offline: the entry is removed and the user's calls are ended. Any other status
// replaces the entry. The broadcast goes to every other signed-in session.
void CMessengerServer::SetPresence(const QString& userKey, int status, const QString& loginType,
                                   bool broadcastLogOnOff)
{
    if (status == 0) {
        m_presence.remove(userKey);
        EndCallsOf(userKey);
    } else {
        m_presence.insert(userKey, {status, loginType});
    }
    if (!broadcastLogOnOff)
        return;
    m_out.StartRequest(QStringLiteral("USER"), QStringLiteral("LOGONOFF"));
    m_out.SetAttrib(QStringLiteral("USERKEY"), userKey);
    m_out.SetAttrib(QStringLiteral("LOGIN"), QString::number(status));
    m_out.SetAttrib(QStringLiteral("LOGINTYPE"), loginType);
    SendToOthers(userKey, m_out.GetDoc());
}

// Each online user becomes "key:status:loginType|", e.g. "a:1:0|b:2:1|" with count 2; the order is
// the hash's.
QString CMessengerServer::PresenceList(int* count) const
{
    QString list;
    int n = 0;
    for (auto it = m_presence.cbegin(); it != m_presence.cend(); ++it) {
        list += it.key() + QLatin1Char(':') + QString::number(it->status) + QLatin1Char(':') + it->loginType +
                QLatin1Char('|');
        ++n;
    }
    if (count)
        *count = n;
    return list;
}

QString CMessengerServer::CurrentNickname(const SUser& user) const
{
    return m_nicknames.value(user.key, user.nickname);
}

// Company users are looked up first, then visitors; an unknown key gives an empty name.
QString CMessengerServer::DisplayName(const QString& userKey) const
{
    if (const SUser* user = m_company.UserByKey(userKey))
        return user->name;
    const CSession* visitor = m_visitors.value(userKey);
    return visitor ? visitor->visitorName : QString();
}

QStringList CMessengerServer::OnlineUsers() const
{
    return m_presence.keys();
}

// Counts sessions, not users: a user signed in twice adds 2. Visitors are never reached.
int CMessengerServer::Push(const QString& xml, const QString& userKey)
{
    int sent = 0;
    for (auto it = m_byUser.cbegin(); it != m_byUser.cend(); ++it) {
        if (userKey.isEmpty() || it.key() == userKey) {
            it.value()->SendText(xml);
            ++sent;
        }
    }
    return sent;
}

// The update identifier indexes a 7-slot array, so only 0 to 6 pass. With update 3 and count 5,
// slot 3 becomes 5 (a new user's other slots start at zero) and his sessions get ALARM/DOC with
// KIND 3 and NEW 5.
bool CMessengerServer::SetUnread(const QString& userKey, int update, int count)
{
    if (!m_company.UserByKey(userKey) || update < 0 || update >= 7 || count < 0)
        return false;
    m_unread[userKey][update] = count;
    // A notice without a subject: the kind names the counter, NEW the count.
    COM_TXT::CXmlWork out;
    out.StartRequest(QStringLiteral("ALARM"), QStringLiteral("DOC"));
    out.SetAttrib(QStringLiteral("KIND"), QString::number(update));
    out.SetAttrib(QStringLiteral("NEW"), QString::number(count));
    out.SetAttrib(QStringLiteral("SENDER"), QString());
    out.SetAttrib(QStringLiteral("URL"), QString());
    Push(out.GetDoc(), userKey);
    return true;
}

int CMessengerServer::Drop(const QString& userKey)
{
    // values() returns a list of its own, so the loop is unaffected if aborting changes m_byUser.
    const QList<CSession*> sessions = m_byUser.values(userKey);
    for (CSession* session : sessions)
        session->Abort();
    return int(sessions.size());
}

int CMessengerServer::Freeze(const QString& userKey, bool frozen)
{
    const QList<CSession*> sessions = m_byUser.values(userKey);
    for (CSession* session : sessions)
        session->SetFrozen(frozen);
    return int(sessions.size());
}

// Returns the login ID for the key or empty. The key is erased before its age is checked, so an
// expired key is used up too, and kind is set even then.
QString CMessengerServer::TakeWebLoginKey(const QString& key, int* kind)
{
    const auto it = m_webKeys.constFind(key);
    if (it == m_webKeys.cend()) {
        Log(1, QStringLiteral("web-login key refused: unknown or already used"));
        return {};
    }
    // Copied out because the erase below invalidates the iterator.
    const auto [id, issued, keyKind] = *it;
    if (kind)
        *kind = keyKind;
    m_webKeys.erase(it); // once, whatever comes of it
    // With a lifetime of 30,000 ms, a key issued 40,000 ms ago is refused.
    if (Now() - issued > m_config.webLoginKeyMs) {
        Log(1, QStringLiteral("web-login key of \"%1\" refused: issued %2 ms ago, lapses after %3 ms")
                   .arg(id)
                   .arg(Now() - issued)
                   .arg(m_config.webLoginKeyMs));
        return {};
    }
    return id;
}

qint64 CMessengerServer::QueuedBytes() const
{
    qint64 total = 0;
    for (const auto& [id, session] : m_sessions)
        total += session->QueuedBytes();
    return total;
}

// Includes the peak of sessions already closed, kept by OnClosed.
qint64 CMessengerServer::PeakQueuedBytes() const
{
    qint64 peak = m_nClosedPeakQueued;
    for (const auto& [id, session] : m_sessions)
        peak = qMax(peak, session->PeakQueuedBytes());
    return peak;
}

} // namespace SRV
