#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>

// A small real HTTP/1.x server on 127.0.0.1 for tests: it records each request and
// answers with the response set for its path (404 when none).
class TestHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    struct Response
    {
        int status = 200;
        QByteArray body;
        bool neverAnswer = false; // accept the request and keep silent
    };

    explicit TestHttpServer(QObject* parent = nullptr);
    quint16 Port() const { return m_server.serverPort(); }
    QString HostPort() const { return QStringLiteral("127.0.0.1:%1").arg(Port()); }

    void SetResponse(const QByteArray& path, const Response& response) { m_responses[path] = response; }
    const QList<Request>& Requests() const { return m_requests; }

signals:
    void requestReceived();

private:
    void OnConnection();

    QTcpServer m_server;
    QHash<QByteArray, Response> m_responses;
    QList<Request> m_requests;
};
