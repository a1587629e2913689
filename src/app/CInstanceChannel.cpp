/*
 * Lets two copies of the messenger run by one user talk over a single local socket. The first copy
 * calls Listen and holds the name; a later copy connects, writes one newline-ended line and hangs
 * up. Only "SHOW" and "LINK <text>" lines are acted on, and the listener turns them into
 * showRequested and linkReceived.
 */
#include "CInstanceChannel.h"

#include "resources/DiagLog.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace {

// Both the connect wait and the write wait in Send use this limit.
constexpr int kWaitMs = 2000;
// Cap for a single line read, and the most unread bytes a sender may leave pending before it is
// cut off.
constexpr qint64 kMaxMessageBytes = 8192;

} // namespace

CInstanceChannel::CInstanceChannel(const QString& name, QObject* parent) : QObject(parent), m_strName(name)
{
    if (m_strName.isEmpty()) {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (folder.isEmpty())
            folder = QDir::tempPath();
        // The user id in the name gives each user a separate socket when the runtime folder is
        // shared, as the temp folder can be.
        m_strName = QStringLiteral("%1/orbelintalk-%2.sock").arg(folder).arg(quint32(::getuid()));
    }
    // Limits the socket to the user who created it.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &CInstanceChannel::OnConnection);
}

bool CInstanceChannel::Send(const QByteArray& message) const
{
    QLocalSocket socket;
    socket.connectToServer(m_strName);
    if (!socket.waitForConnected(kWaitMs))
        return false;
    socket.write(message);
    // Success means a copy accepted the connection; the write's outcome does not change the
    // result.
    socket.waitForBytesWritten(kWaitMs);
    socket.disconnectFromServer();
    return true;
}

bool CInstanceChannel::SendShow() const
{
    return Send("SHOW\n");
}

bool CInstanceChannel::SendLink(const QString& linkText) const
{
    return Send("LINK " + linkText.toUtf8() + '\n');
}

bool CInstanceChannel::Listen()
{
    if (m_server.listen(m_strName))
        return true;
    // A name left behind by a copy that crashed: nobody answers on it.
    QLocalSocket probe;
    probe.connectToServer(m_strName);
    // A copy that answers within 500 ms is alive, so the name stays its own; otherwise the stale
    // name is removed and listening is tried once more.
    if (probe.waitForConnected(500))
        return false;
    QLocalServer::removeServer(m_strName);
    return m_server.listen(m_strName);
}

void CInstanceChannel::OnConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        // A later start writes one line and hangs up at once: read what is there on
        // every notice, and before the socket goes.
        const auto read = [this, socket] {
            // Only complete lines are taken; a partial line stays buffered until the rest arrives.
            while (socket->canReadLine()) {
                // Only the two known messages are taken; anything else is dropped.
                const QByteArray line = socket->readLine(kMaxMessageBytes).trimmed();
                if (line == "SHOW")
                    emit showRequested();
                else if (line.startsWith("LINK "))
                    emit linkReceived(QString::fromUtf8(line.mid(5)));
                else
                    DiagLog(QStringLiteral("instance channel: unknown message dropped"));
            }
            // Pending data this large without a newline ends the connection.
            if (socket->bytesAvailable() > kMaxMessageBytes)
                socket->abort();
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        connect(socket, &QLocalSocket::disconnected, this, [socket, read] {
            // The last line can arrive together with the hang-up, so the buffer is read once more
            // before the socket is freed.
            read();
            socket->deleteLater();
        });
        // Data may already be buffered when the connection is taken, before any readyRead.
        read();
    }
}
