// Guest chat: a visitor without an account waits for staff, and a staff member takes
// him into a room of the two of them.
//
// - A connection that has not signed in may send GUEST/GUESTADD once. The name is
//   trimmed, line breaks and other control characters become spaces, and it is cut at
//   maxGuestNameChars. An empty name (after trimming) is refused, as is anyone beyond
//   maxWaitingGuests: the answer then carries an empty KEY and the connection stays
//   as it was (the client closes it). Otherwise the connection becomes the visitor's:
//   it gets a fresh key ("G" and 16 hexadecimal digits: no colleague's key and no "L",
//   the mark of live-chat visitors) and joins the waiting list.
// - A visitor's connection may ask for nothing but his room: its members, messages,
//   typing and read marks, leaving it, pictures and drawings in it, the directory (the
//   colleagues in his room, names only) and LIVE (answered without anyone's presence).
// - A visitor not taken within guestWaitMs is closed; a closed visitor leaves the
//   waiting list, and his room (its members are told he left).
// - GUESTLIST and GUESTROOM are for signed-in colleagues only. GUESTROOM takes the
//   visitor off the list into a new room with the colleague: RESULT "Y" to him and the
//   room to the visitor. A visitor already taken or gone is answered RESULT "N".
#include "CMessengerServer.h"

#include "PasswordHash.h"
#include "SrvLog.h"

namespace SRV {

namespace {

// The name as the waiting list shows it: one line, no white space around it, at most
// `limit` characters (a character pair is never split).
QString GuestName(const QString& typed, int limit)
{
    QString name = typed;
    for (QChar& c : name)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    name = name.trimmed();
    if (limit >= 0 && name.size() > limit) {
        qsizetype end = limit;
        if (end > 0 && name[end - 1].isHighSurrogate())
            --end;
        name = name.left(end).trimmed();
    }
    return name;
}

} // namespace

QStringList CMessengerServer::WaitingGuests() const
{
    QStringList keys;
    for (const SWaitingGuest& guest : m_guestQueue)
        keys << guest.key;
    return keys;
}

bool CMessengerServer::StaffOrRefuse(CSession* s, const SRequest& r)
{
    if (!s->visitor && !s->userKey.isEmpty() && m_company.UserByKey(s->userKey))
        return true;
    Refuse(s, r, QStringLiteral("for signed-in staff only"));
    return false;
}

void CMessengerServer::HandleGuestAdd(CSession* s, SRequest& r)
{
    if (!s->userKey.isEmpty()) {
        Refuse(s, r, QStringLiteral("a signed-in connection is no visitor"));
        return;
    }
    const QString name = GuestName(r.Attr("NAME"), m_config.maxGuestNameChars);
    QString why;
    if (name.isEmpty())
        why = QStringLiteral("the name is empty");
    else if (m_guestQueue.size() >= m_config.maxWaitingGuests)
        why = QStringLiteral("%1 visitors are waiting already").arg(m_guestQueue.size());
    m_out.StartRequest(QStringLiteral("GUEST"), QStringLiteral("GUESTADDRESULT"));
    if (!why.isEmpty()) {
        Refuse(s, r, why);
        m_out.SetAttrib(QStringLiteral("KEY"), QString());
        s->SendText(m_out.GetDoc());
        return;
    }
    QString key;
    do
        key = QLatin1Char('G') + RandomHex(8).toUpper();
    while (m_company.UserByKey(key) || m_visitors.contains(key));
    s->visitor = true;
    s->userKey = key;
    s->visitorName = name;
    s->MarkVisitor(m_config.guestWaitMs);
    m_visitors.insert(key, s);
    m_guestQueue.append({key, name, s});
    m_out.SetAttrib(QStringLiteral("KEY"), key);
    s->SendText(m_out.GetDoc());
    Log(1, QStringLiteral("session %1 from %2: visitor %3 waiting (%4 on the list)")
               .arg(s->Id())
               .arg(s->Peer().toString(), key)
               .arg(m_guestQueue.size()));
}

void CMessengerServer::HandleGuestList(CSession* s, SRequest& r)
{
    if (!StaffOrRefuse(s, r))
        return;
    m_out.StartRequest(QStringLiteral("GUEST"), QStringLiteral("GUESTLISTRESULT"));
    if (!m_guestQueue.isEmpty())
        m_out.IntoElem();
    for (const SWaitingGuest& guest : std::as_const(m_guestQueue)) {
        m_out.AddElem(QStringLiteral("GUESTITEM"));
        m_out.SetAttrib(QStringLiteral("NAME"), guest.name);
        m_out.SetAttrib(QStringLiteral("KEY"), guest.key);
    }
    s->SendText(m_out.GetDoc());
}

void CMessengerServer::HandleGuestRoom(CSession* s, SRequest& r)
{
    if (!StaffOrRefuse(s, r))
        return;
    const QString guestKey = r.Attr("GUESTKEY");
    const auto waiting = std::find_if(m_guestQueue.begin(), m_guestQueue.end(),
                                      [&](const SWaitingGuest& g) { return g.key == guestKey; });
    QString roomKey;
    if (waiting != m_guestQueue.end()) {
        roomKey = m_store.CreateRoom({s->userKey}, QStringLiteral("1"), Now());
        if (roomKey.isEmpty() || !m_store.AddMember(roomKey, guestKey, Now()) ||
            !m_store.SetVisitor(roomKey, {QStringLiteral("GUEST"), guestKey, waiting->name})) {
            Log(0, QStringLiteral("visitor %1: room could not be stored").arg(guestKey));
            roomKey.clear();
        }
    }
    m_out.StartRequest(QStringLiteral("GUEST"), QStringLiteral("GUESTROOMRESULTA"));
    if (roomKey.isEmpty()) {
        if (waiting == m_guestQueue.end())
            Refuse(s, r,
                   QStringLiteral("visitor \"%1\" is not waiting (taken or gone)").arg(guestKey.left(40)));
        m_out.SetAttrib(QStringLiteral("ROOMKEY"), QString());
        m_out.SetAttrib(QStringLiteral("GUESTKEY"), guestKey);
        m_out.SetAttrib(QStringLiteral("GUESTNAME"), QString());
        m_out.SetAttrib(QStringLiteral("RESULT"), QStringLiteral("N"));
        s->SendText(m_out.GetDoc());
        return;
    }
    const SWaitingGuest guest = *waiting;
    m_guestQueue.erase(waiting);
    guest.session->visitorRoom = roomKey;
    guest.session->MarkTaken();

    m_out.SetAttrib(QStringLiteral("ROOMKEY"), roomKey);
    m_out.SetAttrib(QStringLiteral("GUESTKEY"), guest.key);
    m_out.SetAttrib(QStringLiteral("GUESTNAME"), guest.name);
    m_out.SetAttrib(QStringLiteral("RESULT"), QStringLiteral("Y"));
    s->SendText(m_out.GetDoc());

    m_out.StartRequest(QStringLiteral("GUEST"), QStringLiteral("GUESTROOMRESULTG"));
    m_out.SetAttrib(QStringLiteral("ROOMKEY"), roomKey);
    m_out.SetAttrib(QStringLiteral("USERKEY"), s->userKey);
    m_out.SetAttrib(QStringLiteral("USERNAME"), DisplayName(s->userKey));
    guest.session->SendText(m_out.GetDoc());
    Log(1, QStringLiteral("session %1: %2 took visitor %3 into room %4")
               .arg(s->Id())
               .arg(s->userKey, guest.key, roomKey));
}

void CMessengerServer::DispatchVisitor(CSession* s, SRequest& r)
{
    using Handler = void (CMessengerServer::*)(CSession*, SRequest&);
    static const struct
    {
        const char* category;
        const char* operation;
        Handler handler;
    } kRoutes[] = {
        {"USER", "USERLIST", &CMessengerServer::HandleVisitorUserList},
        {"CHAT", "ROOMONE", &CMessengerServer::HandleRoomOne},
        {"CHAT", "GETTALK", &CMessengerServer::HandleGetTalk},
        {"CHAT", "MSG", &CMessengerServer::HandleMsg},
        {"CHAT", "TYPING", &CMessengerServer::HandleTyping},
        {"CHAT", "ALLREAD", &CMessengerServer::HandleAllRead},
        {"CHAT", "ROOMOUT", &CMessengerServer::HandleRoomOut},
    };
    const QString& c = r.category;
    const QString& op = r.operation;
    for (const auto& route : kRoutes)
        if (c == QLatin1String(route.category) && op == QLatin1String(route.operation))
            return (this->*route.handler)(s, r);
    if (c == u"ALARM" && op == u"LIVE")
        return HandleVisitorLive(s);
    if (c == u"CHAT" && (op == u"MSGRESULT" || op == u"ACTIVEDROOM"))
        return;
    Refuse(s, r, QStringLiteral("not for a visitor"));
}

void CMessengerServer::HandleVisitorUserList(CSession* s, SRequest& r)
{
    if (!OwnKeyOrRefuse(s, r, "USERKEY"))
        return;
    // One part: the colleagues in his room, by name. Nothing else of the company.
    COM_TXT::CXmlWork out;
    out.StartRequest(QStringLiteral("USER"), QStringLiteral("USERLIST"));
    out.SetAttrib(QStringLiteral("CUR"), QStringLiteral("0"));
    out.SetAttrib(QStringLiteral("TOTAL"), QStringLiteral("0"));
    bool inside = false;
    const QStringList members = s->visitorRoom.isEmpty() ? QStringList() : m_store.Members(s->visitorRoom);
    for (const QString& member : members) {
        const SUser* user = m_company.UserByKey(member);
        if (!user)
            continue;
        if (!inside)
            inside = out.IntoElem();
        const SPresence presence = m_presence.value(user->key);
        out.AddElem(QStringLiteral("ITEM"));
        const std::pair<const char*, QString> fields[] = {
            {"NAME", user->name},
            {"NICKNAME", CurrentNickname(*user)},
            {"KEY", user->key},
            {"PKEY", QStringLiteral("0")},
            {"LOGINTYPE", presence.loginType},
            {"STATUS", QString::number(presence.status)},
            {"SEX", QString::number(user->sex)},
            {"PHOTOTIME", QStringLiteral("0")},
        };
        for (const auto& [name, value] : fields)
            out.SetAttrib(QString::fromLatin1(name), value);
    }
    s->SendText(out.GetDoc());
}

void CMessengerServer::HandleVisitorLive(CSession* s)
{
    if (!m_bAnswerLive)
        return;
    m_out.StartRequest(QStringLiteral("ALARM"), QStringLiteral("LIVE"));
    m_out.SetAttrib(QStringLiteral("STATUS"), QString());
    m_out.SetAttrib(QStringLiteral("COUNT"), QStringLiteral("0"));
    s->SendText(m_out.GetDoc());
}

void CMessengerServer::VisitorGone(CSession* s)
{
    const QString key = s->userKey;
    m_guestQueue.removeIf([s](const SWaitingGuest& g) { return g.session == s; });
    if (m_visitors.value(key) == s)
        m_visitors.remove(key);
    const QString roomKey = s->visitorRoom;
    Log(1, QStringLiteral("session %1: visitor %2 gone%3")
               .arg(s->Id())
               .arg(key, roomKey.isEmpty() ? QString() : QStringLiteral(" from room ") + roomKey));
    if (roomKey.isEmpty() || !m_store.IsMember(roomKey, key))
        return;
    // He cannot come back to it: the others see him leave.
    const qint64 now = Now();
    m_store.RemoveMember(roomKey, key, now);
    m_out.StartRequest(QStringLiteral("CHAT"), QStringLiteral("ROOMOUT"));
    m_out.SetAttrib(QStringLiteral("ROOMKEY"), roomKey);
    m_out.SetAttrib(QStringLiteral("USERKEY"), key);
    m_out.SetAttrib(QStringLiteral("TIME"), QString::number(now));
    SendToMembers(roomKey, m_out.GetDoc());
}

} // namespace SRV
