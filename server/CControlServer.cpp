/*
 * Runs a text command port on loopback only. Each accepted socket starts unauthorized and must
 * first send the exact token line. After that, each line names a command from a table keyed by its
 * upper-cased name, and that command's leading words are split off before its handler runs. Every
 * reply is one line written back on the same socket.
 */
#include "CControlServer.h"

#include "PasswordHash.h"
#include "SrvLog.h"

#include <QTcpSocket>

#include <openssl/crypto.h>

namespace SRV {

namespace {
// readLine takes at most this much per call, and more unread bytes than this with no newline close
// the socket.
constexpr qsizetype kMaxLineBytes = 1024 * 1024;
}

// The token is random for each instance, so a client can only learn it through Token().
CControlServer::CControlServer(QObject* parent) : QObject(parent), m_strToken(RandomHex(16))
{
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, &CControlServer::OnConnection);
}

void CControlServer::AddCommand(const QString& name, int fixedWords, Command command)
{
    // Names are stored upper-cased and OnLine upper-cases the first word, so matching ignores
    // case. Adding the same name again replaces the earlier command.
    m_commands.insert(name.toUpper(), {fixedWords, std::move(command)});
}

bool CControlServer::Listen(quint16 port, QString* error)
{
    // Loopback only, whatever address the messenger ports use.
    if (!m_server.listen(QHostAddress::LocalHost, port)) {
        if (error)
            *error = QStringLiteral("control port: %1").arg(m_server.errorString());
        return false;
    }
    return true;
}

// Takes every pending connection. The "authorized" property is per-socket state read by OnLine,
// and each socket deletes itself once it disconnects.
void CControlServer::OnConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        socket->setProperty("authorized", false);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // Handles every complete line already buffered; a partial line waits for more data.
            while (socket->canReadLine())
                OnLine(socket, socket->readLine(kMaxLineBytes).trimmed());
            if (socket->bytesAvailable() > kMaxLineBytes) {
                Log(1, QStringLiteral("control: line too long, closing"));
                socket->abort();
            }
        });
    }
}

void CControlServer::OnLine(QTcpSocket* socket, const QByteArray& line)
{
    const QString text = QString::fromUtf8(line);
    if (!socket->property("authorized").toBool()) {
        // Only an equal-length line is compared, in constant time. For example, with token "ab"
        // the trimmed line must be exactly "TOKEN ab", and anything else closes the socket.
        const QByteArray expected = "TOKEN " + m_strToken.toLatin1();
        if (line.size() == expected.size() &&
            CRYPTO_memcmp(line.constData(), expected.constData(), size_t(line.size())) == 0) {
            socket->setProperty("authorized", true);
            socket->write("OK\n");
        } else {
            Log(1, QStringLiteral("control: wrong token, closing"));
            socket->write("ERR token\n");
            socket->disconnectFromHost();
        }
        return;
    }
    // QUIT is checked before the table, so a registered QUIT command would never run.
    const QString name = text.section(QLatin1Char(' '), 0, 0).toUpper();
    if (name == u"QUIT") {
        socket->write("OK\n");
        socket->disconnectFromHost();
        return;
    }
    const auto it = m_commands.constFind(name);
    if (it == m_commands.cend()) {
        socket->write("ERR unknown command\n");
        return;
    }
    const QString args = text.section(QLatin1Char(' '), 1);
    QStringList words;
    QString rest = args;
    // Always yields exactly fixedWords entries, and empty strings pad a short line. For example,
    // "SAY r1 u2 hi there" with 2 fixed words gives words r1 and u2, with rest "hi there".
    for (int i = 0; i < it->fixedWords; ++i) {
        rest = rest.trimmed();
        const qsizetype space = rest.indexOf(QLatin1Char(' '));
        words << (space < 0 ? rest : rest.left(space));
        rest = space < 0 ? QString() : rest.mid(space + 1);
    }
    Log(2, QStringLiteral("control: %1").arg(name));
    const QString answer = it->run(words, rest.trimmed());
    socket->write(answer.toUtf8() + '\n');
}

} // namespace SRV
