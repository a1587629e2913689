#pragma once

// An in-process reference server on 127.0.0.1 and test clients built from the
// client's own connection, request builders and message parse.
#include "CDevServer.h"

#include "app/CMainData.h"
#include "net/CTcpSocketEx.h"
#include "protocol/CXmlWork.h"
#include "support/CReceiver.h"

#include <QSslCertificate>
#include <QStringList>

#include <deque>
#include <memory>

namespace devtest {

// The sample company shipped in data/company (every password "orbelin" + ID).
SRV::CCompany SampleCompany();
// A company written in the test: two departments, three people.
SRV::CCompany TinyCompany();

// A config with a clock that moves 10 ms forward on every reading, from a fixed start.
SRV::SServerConfig TestConfig(COM_SOCKET::Framing framing = COM_SOCKET::Framing::LengthPrefixed);

struct SServer
{
    std::unique_ptr<SRV::CDevServer> server;
    bool Start(SRV::CCompany company = SampleCompany(), SRV::SServerConfig config = TestConfig(),
               const QString& db = QStringLiteral(":memory:"));
    SRV::CDevServer* operator->() { return server.get(); }
};

// Removes the line breaks the document writer puts between elements, so answers can
// be compared with golden documents written on one line.
QString OneLine(QString xml);

class CTestClient
{
public:
    explicit CTestClient(COM_SOCKET::Framing framing = COM_SOCKET::Framing::LengthPrefixed, bool tls = false,
                         bool zip = false);
    ~CTestClient();

    // Connects (and for TLS waits for the session); extra CA certificates are trusted.
    bool Connect(quint16 port, const QList<QSslCertificate>& ca = {});
    void Send(const QString& xml) { m_socket->SendText(xml); }
    // One block of bytes as one frame (pictures and drawings).
    int SendRaw(const QByteArray& payload) { return m_socket->SendRaw(payload); }
    bool IsClosed() const { return m_bClosed; }

    // The first unread message containing `needle`, removed from the unread ones;
    // empty when none arrives within the bound.
    QString WaitFor(const QString& needle, int boundMs = 5000);
    // True when no unread message contains `needle` after a LIVE round trip (the
    // server answers in order, so anything sent before would be here by then).
    bool NothingLike(const QString& needle);
    // Frames received with a binary block (compressed answers keep their archive).
    int CompressedFrames() const { return m_nCompressed; }
    QStringList& Unread() { return m_unread; }
    // Picture and drawing frames received, in order.
    QList<QByteArray>& RoomFrames() { return m_roomFrames; }
    // Waits until at least `count` of them have come.
    bool WaitRoomFrames(qsizetype count, int boundMs = 5000);

    // LOGIN with the builders; parses the answer into the session values.
    bool Login(const QString& id, const QString& password, const QString& autoLoginKey = {});
    // A fresh one-time web-login key (USER/WEBAUTOLOGIN); empty when none comes.
    QString WebKey();
    // Downloads the whole directory part by part; returns the number of parts.
    int DownloadDirectory(QStringList* partTexts = nullptr);
    QString Key() const { return data.m_session.OwnKey(); }

    CMainData data;
    COM_TXT::CXmlWork work{&data};
    // Received messages read and applied as the session does it.
    CReceiver receiver{data};
    COM_SOCKET::CTrustedCertificates trusted;
    std::unique_ptr<COM_SOCKET::CTcpSocketEx> m_socket;
    int certificateQuestions = 0;
    bool answerQuestions = false;

private:
    QStringList m_unread;
    QList<QByteArray> m_roomFrames;
    bool m_bClosed = false;
    bool m_bSecure = false;
    int m_nCompressed = 0;
};

// The text of the operation element of a message (a chat line, a notice title).
QString OpText(const QString& xml);

// Collects the server's log lines while it exists.
class ServerLog
{
public:
    ServerLog();
    ~ServerLog();
    QStringList Matching(const QString& text) const { return m_lines.filter(text); }

private:
    QStringList m_lines;
};

// A line on the control port; returns the answer line.
QString Control(SRV::CDevServer& server, const QStringList& lines);

// Connects and signs in one of the sample's people (the password is "orbelin" + ID).
bool SignIn(CTestClient& client, quint16 port, const QString& id);
// A new room of `client` with the members (keys joined by "|"); its key, empty when the
// server does not answer.
QString NewRoom(CTestClient& client, const QString& members, int count);

} // namespace devtest
