/*
 * Serves HTTP on the loopback interface for tests and answers one request per connection. Each new
 * socket gets shared parser state, which the readyRead handler walks through in order. It gathers
 * the head up to the blank line, splits it into method, path and lower-cased headers, then streams
 * the body while hashing it. Once the body is complete it records the request and picks a
 * response: a queued one first, then the one set for the path, else 404. The answer can honour a
 * byte range, cut the body short, or hold its tail until ReleaseHeld. Leaving data unread pauses
 * the sender, and ResumeReading re-fires readyRead to continue.
 */
#include "TestHttpServer.h"

#include <QCryptographicHash>
#include <QTcpSocket>

#include <algorithm>
#include <memory>
#include <utility>

TestHttpServer::TestHttpServer(QObject* parent) : QObject(parent)
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &TestHttpServer::OnConnection);
}

void TestHttpServer::OnConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // One request at a time per connection: the head, then the body as it streams in.
        struct Incoming
        {
            QByteArray buffer;
            bool inBody = false;
            qint64 remaining = 0;
            bool keep = true;
            Request request;
            QCryptographicHash hash{QCryptographicHash::Sha256};
        };
        // A shared pointer lets the lambda keep this state for as long as the connection's handler
        // exists.
        auto in = std::make_shared<Incoming>();
        if (m_nPauseAfter >= 0)
            socket->setReadBufferSize(256 * 1024); // else Qt would take in everything for us
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, in] {
            // The check runs before reading, so bodySize can already pass the limit. With a pause
            // at 100 and a first body chunk of 4096 bytes, all 4096 are taken and the next
            // readyRead stops.
            if (m_nPauseAfter >= 0 && in->inBody && in->request.bodySize >= m_nPauseAfter) {
                // Each socket is listed once, so readingPaused fires once per paused connection.
                if (!m_paused.contains(socket)) {
                    m_paused.append(socket);
                    emit readingPaused();
                }
                return;
            }
            in->buffer.append(socket->readAll());
            if (!in->inBody) {
                const qsizetype headEnd = in->buffer.indexOf("\r\n\r\n");
                // Until the blank line arrives, bytes just accumulate in the buffer.
                if (headEnd < 0)
                    return;
                Request request;
                const QList<QByteArray> lines = in->buffer.left(headEnd).split('\n');
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                request.method = first.value(0);
                request.path = first.value(1);
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const qsizetype colon = lines[i].indexOf(':');
                    if (colon > 0)
                        request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                               lines[i].mid(colon + 1).trimmed());
                }
                // Without Content-Length the body is empty, so a request with no body completes as
                // soon as its head is in.
                in->remaining = request.headers.value("content-length", "0").toLongLong();
                // Decided from the announced length before any body arrives. With a keep limit of
                // 1000, a 1001-byte body is hashed and counted but its bytes are dropped.
                in->keep = m_nKeepBodyBytes < 0 || in->remaining <= m_nKeepBodyBytes;
                in->request = request;
                in->hash.reset();
                in->inBody = true;
                // Drops the head and its four-byte blank line, keeping any body bytes that came in
                // the same read.
                in->buffer.remove(0, headEnd + 4);
                emit requestHeadReceived();
            }
            // Never takes more than the announced remainder. Any bytes past it are thrown away
            // when the request completes.
            const qsizetype take = qsizetype(std::min<qint64>(in->buffer.size(), in->remaining));
            const QByteArrayView piece(in->buffer.constData(), take);
            in->hash.addData(piece);
            if (in->keep)
                in->request.body.append(piece);
            in->request.bodySize += take;
            in->remaining -= take;
            in->buffer.remove(0, take);
            if (in->remaining > 0)
                return; // body not complete yet
            in->inBody = false;
            in->buffer.clear();
            // Moves the finished request out and leaves an empty one for the next request on this
            // socket.
            Request request = std::exchange(in->request, Request{});
            request.bodySha256 = in->hash.result();
            m_requests.append(request);
            Response response = m_responses.value(request.path, Response{404, "not found", false});
            // A queued response is used once and beats the one set for the path.
            if (auto queued = m_queued.find(request.path); queued != m_queued.end() && !queued->isEmpty())
                response = queued->takeFirst();
            // Emitted before any answer is written, including for neverAnswer, so a waiting test
            // sees the request even when no reply follows.
            emit requestReceived();
            if (response.neverAnswer)
                return;
            int status = response.status;
            QByteArray body = response.body;
            QByteArray extra;
            const QByteArray range = request.headers.value("range");
            if (status == 200 && range.startsWith("bytes=") &&
                response.range != Response::RangeMode::Ignore) {
                // Reads the N of "bytes=N-": "bytes=10-" gives 10, and text that is not a number
                // gives 0.
                const qsizetype from = range.mid(6, range.indexOf('-') - 6).toLongLong();
                if (response.range == Response::RangeMode::Refuse || from >= body.size()) {
                    status = 416;
                    extra = "Content-Range: bytes */" + QByteArray::number(response.body.size()) + "\r\n";
                    body = "range not satisfiable";
                } else {
                    status = 206;
                    extra = "Content-Range: bytes " + QByteArray::number(from + response.contentRangeSkew) +
                            "-" + QByteArray::number(body.size() - 1) + "/" +
                            QByteArray::number(body.size()) + "\r\n";
                    body = body.mid(from);
                }
            }
            QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " X\r\n";
            out += "Content-Type: application/octet-stream\r\n";
            out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
            out += extra;
            out += "Connection: close\r\n\r\n";
            // A cut happens only when cutAfter falls inside the body. For example, cutAfter 5 on a
            // 20-byte body sends a head announcing 20 bytes, then 5 bytes, then closes.
            const bool cut =
                response.cutAfter >= 0 && response.cutAnswers != 0 && response.cutAfter < body.size();
            // The count is taken from the response set for the path. A negative count is never
            // decremented, so every answer is cut.
            if (cut && response.cutAnswers > 0)
                --m_responses[request.path].cutAnswers;
            if (cut) {
                socket->write(out + body.left(response.cutAfter));
                socket->disconnectFromHost();
                return;
            }
            // A held answer leaves the connection open, and ReleaseHeld later sends the rest and
            // closes it.
            if (response.holdAfter >= 0 && response.holdAfter < body.size()) {
                socket->write(out + body.left(response.holdAfter));
                m_held.append(Held{socket, body.mid(response.holdAfter)});
                return;
            }
            out += body;
            socket->write(out);
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, this, &TestHttpServer::connectionClosed);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TestHttpServer::ResumeReading()
{
    // Clearing the limit first makes the re-fired readyRead read the data instead of pausing
    // again.
    m_nPauseAfter = -1;
    const QList<QPointer<QTcpSocket>> paused = std::exchange(m_paused, {});
    for (const QPointer<QTcpSocket>& socket : paused)
        if (socket)
            emit socket->readyRead();
}

void TestHttpServer::ReleaseHeld()
{
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held& h : held) {
        // Tails for sockets that were deleted or have closed are dropped.
        if (!h.socket || h.socket->state() != QAbstractSocket::ConnectedState)
            continue;
        h.socket->write(h.rest);
        h.socket->disconnectFromHost();
    }
}
