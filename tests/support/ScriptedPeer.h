#pragma once

#include "net/CFrameCodec.h"
#include "protocol/CMarkup.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

// A message of the given category in the envelope the server writes.
QString Msg(const char* category, const QString& inner);

// A messenger peer on 127.0.0.1 for tests of the session: every request received is
// recorded as "CATEGORY/OPERATION"; a reply rule per operation writes frames back.
class ScriptedPeer : public QObject
{
public:
    using Rule = std::function<QStringList(const QString& request)>;

    ScriptedPeer() { Listen(0); }
    bool Listen(quint16 port);
    quint16 Port() const { return m_server.serverPort(); }
    void Close() { m_server.close(); }
    void On(const QString& op, Rule rule) { m_rules[op] = std::move(rule); }
    void Silence(const QString& op)
    {
        m_rules[op] = [](const QString&) { return QStringList(); };
    }
    void Push(const QString& message);
    void DropClient() { m_pPeer->abort(); }

    QStringList ops;      // every request, in order
    QStringList requests; // their texts
    int Connections() const { return m_nConnections; }
    int Count(const QString& op) const { return int(ops.count(op)); }

private:
    void OnRead(QTcpSocket* peer);

    QTcpServer m_server;
    QTcpSocket* m_pPeer = nullptr;
    std::unique_ptr<COM_SOCKET::CFrameDecoder> m_decoder;
    QHash<QString, Rule> m_rules;
    int m_nConnections = 0;
};
