#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

namespace SRV {

// A line protocol on a loopback port for tests and demos. The first line must be
// "TOKEN <token>"; then one command per line, each answered "OK ..." or "ERR ...".
class CControlServer : public QObject
{
    Q_OBJECT
public:
    // A command's words after its name, and the rest of the line after the first
    // `words` words (for commands that end in free text).
    using Command = std::function<QString(const QStringList& words, const QString& rest)>;

    explicit CControlServer(QObject* parent = nullptr);

    void AddCommand(const QString& name, int fixedWords, Command command);
    bool Listen(quint16 port, QString* error);
    quint16 Port() const { return m_server.serverPort(); }
    const QString& Token() const { return m_strToken; }

private:
    void OnConnection();
    void OnLine(QTcpSocket* socket, const QByteArray& line);

    struct SCommand
    {
        int fixedWords = 0;
        Command run;
    };
    QTcpServer m_server;
    QString m_strToken;
    QHash<QString, SCommand> m_commands;
};

} // namespace SRV
