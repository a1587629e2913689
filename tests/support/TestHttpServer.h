#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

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
        // "Range: bytes=N-": Ignore answers 200 with the whole body, Honour answers 206 with
        // the rest from N, Refuse answers 416.
        enum class RangeMode
        {
            Ignore,
            Honour,
            Refuse
        } range = RangeMode::Ignore;
        // Added to the start that a 206 names in Content-Range (a server that gets it wrong).
        qsizetype contentRangeSkew = 0;
        // The first cutAnswers answers announce the whole length but close the connection
        // after cutAfter body bytes (-1: never cut; cutAnswers < 0: cut every answer).
        qsizetype cutAfter = -1;
        int cutAnswers = 1;
        // Send this many body bytes, then wait for ReleaseHeld() before the rest (-1: never).
        qsizetype holdAfter = -1;
    };

    explicit TestHttpServer(QObject* parent = nullptr);
    quint16 Port() const { return m_server.serverPort(); }
    QString HostPort() const { return QStringLiteral("127.0.0.1:%1").arg(Port()); }

    void SetResponse(const QByteArray& path, const Response& response) { m_responses[path] = response; }
    const QList<Request>& Requests() const { return m_requests; }
    // Sends the rest of every answer held by holdAfter.
    void ReleaseHeld();
    int HeldCount() const { return m_held.size(); }

signals:
    void requestReceived();

private:
    void OnConnection();

    QTcpServer m_server;
    QHash<QByteArray, Response> m_responses;
    QList<Request> m_requests;
    struct Held
    {
        QPointer<QTcpSocket> socket;
        QByteArray rest;
    };
    QList<Held> m_held;
};
