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
        QByteArray body;                       // empty when longer than the keep limit (SetBodyKeepLimit)
        qint64 bodySize = 0;                   // bytes received as the body
        QByteArray bodySha256;                 // of the whole body, kept or not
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
    // A response for the next request to path only; queued ones go first, in order, then
    // the one set with SetResponse.
    void QueueResponse(const QByteArray& path, const Response& response) { m_queued[path].append(response); }
    // Bodies longer than this are hashed and counted as they stream in but not kept, so a
    // large upload does not sit in the test's memory (-1: keep every body).
    void SetBodyKeepLimit(qint64 bytes) { m_nKeepBodyBytes = bytes; }
    // Stops taking a body in once this many of its bytes have arrived, so the sender is
    // held up by full buffers; ResumeReading() takes the rest (-1: never pause). Set it
    // before the connection is made.
    void SetPauseAfter(qint64 bodyBytes) { m_nPauseAfter = bodyBytes; }
    void ResumeReading();
    const QList<Request>& Requests() const { return m_requests; }
    // Sends the rest of every answer held by holdAfter.
    void ReleaseHeld();
    int HeldCount() const { return m_held.size(); }

signals:
    // The head of a request has arrived; its body may still be on the way.
    void requestHeadReceived();
    void requestReceived();
    // A connection has closed, from either side.
    void connectionClosed();
    // A body stopped being read (SetPauseAfter).
    void readingPaused();

private:
    void OnConnection();

    QTcpServer m_server;
    QHash<QByteArray, Response> m_responses;
    QHash<QByteArray, QList<Response>> m_queued;
    qint64 m_nKeepBodyBytes = -1;
    qint64 m_nPauseAfter = -1;
    QList<QPointer<QTcpSocket>> m_paused;
    QList<Request> m_requests;
    struct Held
    {
        QPointer<QTcpSocket> socket;
        QByteArray rest;
    };
    QList<Held> m_held;
};
