// Remote support between the two members of a one-to-one room:
//
// - CHAT/REMOTE (MYKEY = the sender, OTHERKEY = whose screen is wanted, signed in):
//   the room of the two is found or made, a relay is opened for the request, and REMOTE
//   goes to both with ROOMKEY, an empty IP (the clients use this server's address) and
//   the relay's PORT. A newer request in the room replaces the older one and its relay.
// - CHAT/REMOTERESULT from the asked user, for that request, with RESULT "1" or "0":
//   passed on to the asker; an acceptance also goes back to the one who accepted (his
//   go to share); a refusal closes the relay.
// - CHAT/REMOTESTART from the user who accepted, once his screen reached the relay:
//   passed on to the asker, whose viewer then connects.
// Anything else (another room, another sender, a request already answered) is refused.
#include "CMessengerServer.h"

#include "SrvLog.h"

namespace SRV {

namespace {

QString RelayPort(const CRemoteRelay* relay)
{
    return relay ? QString::number(relay->Port()) : QString();
}

} // namespace

void CMessengerServer::HandleRemote(CSession* s, SRequest& r)
{
    if (!OwnKeyOrRefuse(s, r, "MYKEY"))
        return;
    const QString other = r.Attr("OTHERKEY");
    if (other == s->userKey || !m_company.UserByKey(other)) {
        Refuse(s, r, QStringLiteral("OTHERKEY \"%1\" is no colleague").arg(other));
        return;
    }
    if (!IsOnline(other)) {
        Refuse(s, r, QStringLiteral("%1 is not signed in").arg(other));
        return;
    }
    // The room of the two, as a chat between them finds it (made when they have none).
    QString roomKey;
    for (const QString& key : m_store.RoomsOf(s->userKey)) {
        const QStringList members = m_store.Members(key);
        if (members.size() == 2 && members.contains(other) && !m_store.Visitor(key)) {
            roomKey = key;
            break;
        }
    }
    if (roomKey.isEmpty())
        roomKey = m_store.CreateRoom({s->userKey, other}, QStringLiteral("1"), Now());
    if (roomKey.isEmpty()) {
        Log(0, QStringLiteral("remote support: no room for %1 and %2").arg(s->userKey, other));
        return;
    }
    // The relay takes the two users' connections only.
    QList<QHostAddress> allowed;
    for (const QString& user : {s->userKey, other}) {
        for (const CSession* session : m_byUser.values(user))
            allowed << session->Peer();
    }
    if (const auto old = m_remoteRequests.constFind(roomKey); old != m_remoteRequests.cend() && old->relay)
        old->relay->Finish();
    m_remoteRequests.remove(roomKey);
    m_relays.SetLimits(m_config.remoteRelays);
    QString why;
    CRemoteRelay* relay = m_relays.Open(s->userKey, QHostAddress(m_config.host), allowed, &why);
    if (!relay) {
        Refuse(s, r, why);
        return;
    }
    connect(relay, &CRemoteRelay::finished, this, [this, roomKey, relay] {
        const auto it = m_remoteRequests.find(roomKey);
        if (it != m_remoteRequests.end() && it->relay == relay)
            m_remoteRequests.erase(it);
    });
    m_remoteRequests.insert(roomKey, {s->userKey, other, relay, false, false});
    Log(2, QStringLiteral("remote support in room %1: %2 asks %3, relay on port %4")
               .arg(roomKey, s->userKey, other, RelayPort(relay)));
    m_out.StartRequest(QStringLiteral("CHAT"), QStringLiteral("REMOTE"));
    m_out.SetAttrib(QStringLiteral("MYKEY"), s->userKey);
    m_out.SetAttrib(QStringLiteral("OTHERKEY"), other);
    m_out.SetAttrib(QStringLiteral("ROOMKEY"), roomKey);
    m_out.SetAttrib(QStringLiteral("IP"), QString());
    m_out.SetAttrib(QStringLiteral("PORT"), RelayPort(relay));
    const QString xml = m_out.GetDoc();
    SendToUser(s->userKey, xml);
    SendToUser(other, xml);
}

void CMessengerServer::HandleRemoteResult(CSession* s, SRequest& r)
{
    const QString roomKey = r.Attr("ROOMKEY");
    if (!MemberOrRefuse(s, r, roomKey) || !OwnKeyOrRefuse(s, r, "MYKEY"))
        return;
    const auto it = m_remoteRequests.find(roomKey);
    if (it == m_remoteRequests.end() || it->answerer != s->userKey || it->asker != r.Attr("OTHERKEY") ||
        it->accepted || !it->relay) {
        Refuse(s, r,
               QStringLiteral("no open remote-support request for this user in room \"%1\"").arg(roomKey));
        return;
    }
    const QString result = r.Attr("RESULT");
    if (result != u"1" && result != u"0") {
        Refuse(s, r, QStringLiteral("RESULT \"%1\" is neither 1 nor 0").arg(result));
        return;
    }
    const SRemoteRequest request = *it;
    m_out.StartRequest(QStringLiteral("CHAT"), QStringLiteral("REMOTERESULT"));
    m_out.SetAttrib(QStringLiteral("ROOMKEY"), roomKey);
    m_out.SetAttrib(QStringLiteral("IP"), QString());
    m_out.SetAttrib(QStringLiteral("PORT"), RelayPort(request.relay));
    m_out.SetAttrib(QStringLiteral("MYKEY"), request.answerer);
    m_out.SetAttrib(QStringLiteral("OTHERKEY"), request.asker);
    m_out.SetAttrib(QStringLiteral("RESULT"), result);
    const QString xml = m_out.GetDoc();
    SendToUser(request.asker, xml);
    if (result == u"0") {
        m_remoteRequests.erase(it);
        request.relay->Finish();
        return;
    }
    it->accepted = true;
    SendToUser(request.answerer, xml);
}

void CMessengerServer::HandleRemoteStart(CSession* s, SRequest& r)
{
    const QString roomKey = r.Attr("ROOMKEY");
    if (!MemberOrRefuse(s, r, roomKey) || !OwnKeyOrRefuse(s, r, "MYKEY"))
        return;
    const auto it = m_remoteRequests.find(roomKey);
    if (it == m_remoteRequests.end() || it->answerer != s->userKey || it->asker != r.Attr("OTHERKEY") ||
        !it->accepted || it->started || !it->relay) {
        Refuse(s, r,
               QStringLiteral("no accepted remote-support request of this user in room \"%1\"").arg(roomKey));
        return;
    }
    it->started = true;
    m_out.StartRequest(QStringLiteral("CHAT"), QStringLiteral("REMOTESTART"));
    m_out.SetAttrib(QStringLiteral("ROOMKEY"), roomKey);
    m_out.SetAttrib(QStringLiteral("MYKEY"), it->answerer);
    m_out.SetAttrib(QStringLiteral("OTHERKEY"), it->asker);
    SendToUser(it->asker, m_out.GetDoc());
}

} // namespace SRV
