#include "TestHttpServer.h"

#include <QTcpSocket>

#include <utility>

TestHttpServer::TestHttpServer(QObject* parent) : QObject(parent)
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &TestHttpServer::OnConnection);
}

void TestHttpServer::OnConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        auto* buffer = new QByteArray;
        connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            Request request;
            const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                           lines[i].mid(colon + 1).trimmed());
            }
            const qsizetype length = request.headers.value("content-length", "0").toLongLong();
            if (buffer->size() - headEnd - 4 < length)
                return; // body not complete yet
            request.body = buffer->mid(headEnd + 4, length);
            buffer->clear();
            m_requests.append(request);
            const Response response = m_responses.value(request.path, Response{404, "not found", false});
            emit requestReceived();
            if (response.neverAnswer)
                return;
            int status = response.status;
            QByteArray body = response.body;
            QByteArray extra;
            const QByteArray range = request.headers.value("range");
            if (status == 200 && range.startsWith("bytes=") &&
                response.range != Response::RangeMode::Ignore) {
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
            const bool cut =
                response.cutAfter >= 0 && response.cutAnswers != 0 && response.cutAfter < body.size();
            if (cut && response.cutAnswers > 0)
                --m_responses[request.path].cutAnswers;
            if (cut) {
                socket->write(out + body.left(response.cutAfter));
                socket->disconnectFromHost();
                return;
            }
            if (response.holdAfter >= 0 && response.holdAfter < body.size()) {
                socket->write(out + body.left(response.holdAfter));
                m_held.append(Held{socket, body.mid(response.holdAfter)});
                return;
            }
            out += body;
            socket->write(out);
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TestHttpServer::ReleaseHeld()
{
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held& h : held) {
        if (!h.socket || h.socket->state() != QAbstractSocket::ConnectedState)
            continue;
        h.socket->write(h.rest);
        h.socket->disconnectFromHost();
    }
}
