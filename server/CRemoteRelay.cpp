/*
 * Passes bytes between two TCP connections on a port of their own for one remote-support request,
 * and keeps the capped list of such relays. Listen opens the port and starts the wait timer;
 * OnNewConnection takes only allowed peers, holds the first end until a second comes, then stops
 * listening, and Pump moves bytes both ways through Carry with at most kBufferBytes waiting per
 * end. An end going away or a timeout leads to Finish, which gives the sockets a bounded life of
 * their own, emits finished once and deletes the relay. CRemoteRelays counts only unfinished
 * relays against its total and per-owner caps.
 */
#include "CRemoteRelay.h"

#include "SrvLog.h"

#include <QTcpSocket>

namespace SRV {

CRemoteRelay::CRemoteRelay(QList<QHostAddress> allowed, const SRelayLimits& limits, QObject* parent)
    : QObject(parent), m_allowed(std::move(allowed)), m_limits(limits)
{
    m_waitTimer.setSingleShot(true);
    m_unpairedTimer.setSingleShot(true);
    connect(&m_server, &QTcpServer::newConnection, this, &CRemoteRelay::OnNewConnection);
    connect(&m_waitTimer, &QTimer::timeout, this, [this] {
        if (!Paired()) {
            Log(1, QStringLiteral("remote relay on port %1: no pair in time, closed").arg(Port()));
            Finish();
        }
    });
    connect(&m_unpairedTimer, &QTimer::timeout, this, &CRemoteRelay::OnUnpaired);
}

CRemoteRelay::~CRemoteRelay()
{
    // Each socket is disconnected from the relay before abort, so a disconnected signal raised by
    // abort cannot reach OnEndGone while the relay is being destroyed.
    for (QTcpSocket* end : {m_pFirst.data(), m_pSecond.data()}) {
        if (end) {
            end->disconnect(this);
            end->abort();
        }
    }
}

bool CRemoteRelay::Listen(const QHostAddress& address, QString* error)
{
    // Port 0 lets the system choose a free port, which Port() then reports.
    if (!m_server.listen(address, 0)) {
        if (error)
            *error = m_server.errorString();
        return false;
    }
    m_waitTimer.start(m_limits.waitMs);
    return true;
}

bool CRemoteRelay::Allowed(const QHostAddress& peer) const
{
    for (const QHostAddress& address : m_allowed) {
        // With ConvertV4MappedToIPv4, a peer seen as an IPv4-mapped IPv6 address matches the plain
        // IPv4 address in the list.
        if (address.isEqual(peer, QHostAddress::ConvertV4MappedToIPv4))
            return true;
    }
    return false;
}

void CRemoteRelay::OnNewConnection()
{
    // One newConnection signal may stand for several waiting connections, so the loop takes all of
    // them.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        if (m_bFinished || Paired() || !Allowed(socket->peerAddress())) {
            Log(1, QStringLiteral("remote relay on port %1: connection from %2 refused")
                       .arg(Port())
                       .arg(socket->peerAddress().toString()));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        // With the read buffer capped, Qt stops reading from the system past this size, so the
        // sender's TCP window fills instead of server memory.
        socket->setReadBufferSize(kBufferBytes);
        connect(socket, &QTcpSocket::readyRead, this, &CRemoteRelay::Pump);
        // When the other end has written some of its queue, Pump runs again and reading resumes
        // below the cap.
        connect(socket, &QTcpSocket::bytesWritten, this, &CRemoteRelay::Pump);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { OnEndGone(socket); });
        if (!m_pFirst) {
            // Held until its partner comes: nothing is read from it meanwhile.
            m_pFirst = socket;
            m_unpairedTimer.start(m_limits.unpairedMs);
            continue;
        }
        m_pSecond = socket;
        m_unpairedTimer.stop();
        m_waitTimer.stop();
        m_server.close(); // one pair: nobody else gets in
        Log(2, QStringLiteral("remote relay on port %1: paired").arg(Port()));
        // Bytes the first end sent while it was held are carried now, without waiting for a
        // further signal.
        Pump();
    }
}

void CRemoteRelay::OnUnpaired()
{
    // The timer may still fire after pairing or after the first end already left.
    if (Paired() || !m_pFirst)
        return;
    Log(1, QStringLiteral("remote relay on port %1: an end without a partner dropped").arg(Port()));
    QTcpSocket* end = m_pFirst;
    m_pFirst = nullptr;
    end->disconnect(this);
    end->abort();
    end->deleteLater();
}

void CRemoteRelay::Pump()
{
    if (!Paired() || m_bFinished)
        return;
    Carry(m_pFirst, m_pSecond);
    Carry(m_pSecond, m_pFirst);
}

void CRemoteRelay::Carry(QTcpSocket* from, QTcpSocket* to)
{
    // While the other end has a buffer's worth to write, this end waits (and the
    // sender's TCP window fills up).
    while (from->bytesAvailable() > 0 && to->bytesToWrite() < kBufferBytes) {
        // Reads only the room left under the cap: with 200 KiB still queued on the other end, at
        // most 56 KiB is read.
        const QByteArray bytes = from->read(kBufferBytes - to->bytesToWrite());
        if (bytes.isEmpty())
            break;
        to->write(bytes);
    }
}

void CRemoteRelay::OnEndGone(QTcpSocket* end)
{
    if (!Paired()) {
        // The only end went before a partner came: the relay waits on for another.
        if (end == m_pFirst) {
            m_pFirst = nullptr;
            m_unpairedTimer.stop();
        }
        end->deleteLater();
        return;
    }
    // What it sent last still goes to the other end, then that one is closed too.
    QTcpSocket* other = end == m_pFirst ? m_pSecond.data() : m_pFirst.data();
    if (other && other->state() == QAbstractSocket::ConnectedState) {
        // This last drain writes past the buffer cap.
        while (end->bytesAvailable() > 0)
            other->write(end->readAll());
        other->disconnectFromHost();
    }
    Finish();
}

void CRemoteRelay::Finish()
{
    if (m_bFinished)
        return;
    m_bFinished = true;
    m_server.close();
    m_waitTimer.stop();
    m_unpairedTimer.stop();
    for (QTcpSocket* end : {m_pFirst.data(), m_pSecond.data()}) {
        if (!end)
            continue;
        end->disconnect(this);
        // It outlives the relay to write what it still holds, for a bounded time.
        end->setParent(nullptr);
        connect(end, &QTcpSocket::disconnected, end, &QObject::deleteLater);
        QTimer::singleShot(m_limits.unpairedMs, end, [end] {
            end->abort();
            end->deleteLater();
        });
        if (end->state() == QAbstractSocket::ConnectedState)
            end->disconnectFromHost();
        // A socket that is already closed, or that disconnectFromHost closed at once, is deleted
        // here, since its disconnected signal may already have gone out.
        if (end->state() == QAbstractSocket::UnconnectedState)
            end->deleteLater();
    }
    m_pFirst = nullptr;
    m_pSecond = nullptr;
    emit finished();
    // Finish can run inside this relay's own slots, so deletion waits for the event loop.
    deleteLater();
}

// ---------------------------------------------------------------- the relays

void CRemoteRelays::Prune()
{
    // Drops entries whose relay was deleted (the QPointer is null) or is finished, so the caps
    // count only live relays.
    m_open.removeIf([](const SOpen& open) { return !open.relay || open.relay->IsFinished(); });
}

int CRemoteRelays::Count() const
{
    int count = 0;
    for (const SOpen& open : m_open)
        count += open.relay && !open.relay->IsFinished() ? 1 : 0;
    return count;
}

int CRemoteRelays::CountOf(const QString& owner) const
{
    int count = 0;
    for (const SOpen& open : m_open)
        count += open.relay && !open.relay->IsFinished() && open.owner == owner ? 1 : 0;
    return count;
}

CRemoteRelay* CRemoteRelays::Open(const QString& owner, const QHostAddress& address,
                                  const QList<QHostAddress>& allowed, QString* why)
{
    Prune();
    // With maxRelays 64 and 64 live relays, the 65th request is refused here.
    if (Count() >= m_limits.maxRelays) {
        if (why)
            *why = QStringLiteral("%1 remote relays are open").arg(m_limits.maxRelays);
        return nullptr;
    }
    if (CountOf(owner) >= m_limits.maxRelaysPerUser) {
        if (why)
            *why = QStringLiteral("%1 remote relays of this user are open").arg(m_limits.maxRelaysPerUser);
        return nullptr;
    }
    auto* relay = new CRemoteRelay(allowed, m_limits, this);
    QString error;
    if (!relay->Listen(address, &error)) {
        if (why)
            *why = QStringLiteral("the relay cannot listen: %1").arg(error);
        // A relay that never listened holds no sockets, so it is deleted directly and finished is
        // never emitted.
        delete relay;
        return nullptr;
    }
    m_open.append({owner, relay});
    return relay;
}

} // namespace SRV
