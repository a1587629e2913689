// The framed connection over real loopback sockets. The server side of each test is a
// plain QTcpServer that writes frames spelled out by hand from the wire format.
#include "net/CTcpSocketEx.h"

#include "support/EventWait.h"
#include "support/LogCapture.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <memory>

using namespace COM_SOCKET;

namespace {

// "<XML><VER>1</VER>abc" (20 bytes) and "<XML>abcdefghij>" (16 bytes) sealed with
//   openssl enc -aes-128-ecb -nopad -K 426C7565206F782072756E7320393038
const QByteArray kHex20 = "9931842477536A3D25375AD843CE9350CB39DEA71300627F347B29B54737B0A5";
const QByteArray kHex16 = "8579419BA98B82E448D26F369930FDEF";

QByteArray Bytes(const char* data, qsizetype size)
{
    return QByteArray(data, size);
}

class PeerServer
{
public:
    PeerServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            m_pPeer = m_server.nextPendingConnection();
            QObject::connect(m_pPeer, &QIODevice::readyRead, [this] { m_received += m_pPeer->readAll(); });
        });
    }
    quint16 Port() const { return m_server.serverPort(); }
    bool WaitPeer()
    {
        return WaitUntil([this] { return m_pPeer != nullptr; });
    }
    void Write(const QByteArray& bytes)
    {
        m_pPeer->write(bytes);
        m_pPeer->flush();
    }
    QTcpSocket* Peer() const { return m_pPeer; }
    const QByteArray& Received() const { return m_received; }
    bool WaitReceived(qsizetype n)
    {
        return WaitUntil([this, n] { return m_received.size() >= n; });
    }

private:
    QTcpServer m_server;
    QTcpSocket* m_pPeer = nullptr;
    QByteArray m_received;
};

// A connection with an owner that drains the queue on every notification, the way the
// session controller does, recording what it took.
struct Client
{
    CTrustedCertificates trusted;
    std::unique_ptr<CTcpSocketEx> socket;
    QStringList taken;
    QList<int> countAtNotification;

    explicit Client(Framing framing = Framing::LengthPrefixed, PayloadMode mode = PayloadMode::Message)
        : socket(std::make_unique<CTcpSocketEx>(trusted, false))
    {
        socket->SetFraming(framing);
        QObject::connect(socket.get(), &CTcpSocketEx::itemsQueued, [this] {
            const int count = socket->GetCount();
            countAtNotification << count;
            for (int i = 0; i < count; ++i) {
                const SData entry = socket->TakeFirst();
                taken << (entry.binary.isEmpty()
                              ? entry.strText
                              : QStringLiteral("bin:%1:%2").arg(entry.BinaryLength()).arg(entry.strText));
            }
        });
        m_mode = mode;
    }
    bool Connect(PeerServer& server)
    {
        QSignalSpy up(socket.get(), &CTcpSocketEx::connected);
        if (socket->ConnectTo(QStringLiteral("127.0.0.1"), server.Port(), m_mode) != 0)
            return false;
        return up.wait(10000) && server.WaitPeer();
    }
    PayloadMode m_mode;
};

TEST(TcpSocket, FramesInOneReadAndInPiecesAreQueuedInOrderEachAnnounced)
{
    PeerServer server;
    Client client;
    LogCapture log;
    ASSERT_TRUE(client.Connect(server));
    EXPECT_TRUE(log.Has(QStringLiteral("[MESS]Status: Connected to server.")));

    // Two frames in one segment, then a 4-byte payload (queues nothing), then a frame
    // whose length arrives as 1 byte + 3 bytes and whose body comes in pieces.
    server.Write(Bytes("\x0B\x00\x00\x00<XML></XML>\x05\x00\x00\x00<A/>x\x04\x00\x00\x00"
                       "abcd",
                       32));
    ASSERT_TRUE(WaitUntil([&] { return client.countAtNotification.size() == 3; }));
    server.Write(Bytes("\x0F", 1));
    DrainEvents();
    server.Write(Bytes("\x00\x00\x00<XML>", 8));
    DrainEvents();
    server.Write(QByteArray("<B/></XML>"));
    ASSERT_TRUE(WaitUntil([&] { return client.countAtNotification.size() == 4; }));

    EXPECT_EQ(client.taken, (QStringList{QStringLiteral("<XML></XML>"), QStringLiteral("<A/>x"),
                                         QStringLiteral("<XML><B/></XML>")}));
    // Synchronous per frame: each notification finds exactly its own entry (none for the short one).
    EXPECT_EQ(client.countAtNotification, (QList<int>{1, 1, 0, 1}));
}

TEST(TcpSocket, DecimalFramingBothWays)
{
    PeerServer server;
    Client client(Framing::DecimalHeader);
    ASSERT_TRUE(client.Connect(server));

    const QByteArray ten = Bytes("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10);
    EXPECT_EQ(client.socket->SendText(QStringLiteral("<XML><VER>1</VER>abc")), 70);
    EXPECT_EQ(client.socket->SendRaw(ten), 16);
    ASSERT_TRUE(server.WaitReceived(86));
    EXPECT_EQ(server.Received(), "000651" + kHex20 + "000110" + ten);

    // Encrypted and plain frames in one read; the decimal header split across reads.
    server.Write("000331" + kHex16 + "000060<A/>y");
    ASSERT_TRUE(WaitUntil([&] { return client.taken.size() == 2; }));
    server.Write("000");
    DrainEvents();
    server.Write("060<JPGx");
    ASSERT_TRUE(WaitUntil([&] { return client.taken.size() == 3; }));
    EXPECT_EQ(client.taken, (QStringList{QStringLiteral("<XML>abcdefghij>"), QStringLiteral("<A/>y"),
                                         QStringLiteral("bin:5:")}));
}

TEST(TcpSocket, SendTextLengthPrefixedExactBytesAndLogLine)
{
    PeerServer server;
    Client client;
    ASSERT_TRUE(client.Connect(server));
    LogCapture log;
    EXPECT_EQ(
        client.socket->SendText(QStringLiteral("<XML><USER><LOGIN ID=\"kim\" PASS=\"pw\"/></USER></XML>")),
        4 + 51);
    EXPECT_EQ(client.socket->SendText(QStringLiteral("<XML>é</XML>")), 17);
    ASSERT_TRUE(server.WaitReceived(72));
    EXPECT_EQ(server.Received(), Bytes("\x33\x00\x00\x00", 4) +
                                     "<XML><USER><LOGIN ID=\"kim\" PASS=\"pw\"/></USER></XML>" +
                                     Bytes("\x0D\x00\x00\x00<XML>\xC3\xA9</XML>", 17));
    EXPECT_EQ(log.Lines().first(),
              QStringLiteral("[MESS][SEND]____><XML><USER><LOGIN ID=\"kim\" PASS=\"****\"/></USER></XML>"));

    // Only the first 500 characters are logged.
    const QString longText =
        QStringLiteral("<XML>") + QString(600, QLatin1Char('x')) + QStringLiteral("</XML>");
    client.socket->SendText(longText);
    EXPECT_EQ(log.Lines().last(), QStringLiteral("[MESS][SEND]____>") + longText.left(500));
}

TEST(TcpSocket, BrokenStreamsCloseTheConnectionAndTellTheOwner)
{
    const std::pair<Framing, QByteArray> cases[] = {
        // A length far above the limit (and one that would wrap when 1 is added).
        {Framing::LengthPrefixed, Bytes("\x01\x04\x00\x00", 4)},
        {Framing::LengthPrefixed, Bytes("\xFF\xFF\xFF\xFF", 4)},
        {Framing::DecimalHeader, QByteArray("0000a1xxxxxx")},
        {Framing::DecimalHeader, QByteArray("000000xxxxxx")},
    };
    for (const auto& [framing, bytes] : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        PeerServer server;
        Client client(framing);
        SCodecLimits limits;
        limits.maxFrameBytes = 1024;
        client.socket->SetLimits(limits);
        ASSERT_TRUE(client.Connect(server));
        QSignalSpy closed(client.socket.get(), &CTcpSocketEx::closed);
        // A good frame first: it is still delivered.
        server.Write((framing == Framing::LengthPrefixed
                          ? Bytes("\x04\x00\x00\x00<A/>", 8) + Bytes("\x05\x00\x00\x00<B/>z", 9)
                          : QByteArray("000060<B/>z")) +
                     bytes);
        ASSERT_TRUE(closed.wait(10000));
        EXPECT_EQ(client.taken, QStringList{QStringLiteral("<B/>z")});
        EXPECT_FALSE(client.socket->IsConnected());
        EXPECT_TRUE(WaitUntil([&] { return server.Peer()->state() == QAbstractSocket::UnconnectedState; }));
        DrainEvents();
        EXPECT_EQ(closed.size(), 1);
    }
}

TEST(TcpSocket, PeerCloseIsReportedOnceAndSendsFailAfterwards)
{
    PeerServer server;
    Client client;
    ASSERT_TRUE(client.Connect(server));
    QSignalSpy closed(client.socket.get(), &CTcpSocketEx::closed);
    server.Peer()->disconnectFromHost();
    ASSERT_TRUE(closed.wait(10000));
    DrainEvents();
    EXPECT_EQ(closed.size(), 1);

    LogCapture log;
    EXPECT_EQ(client.socket->SendRaw(QByteArray("12345")), CTcpSocketEx::kConnectionLost);
    EXPECT_EQ(client.socket->SendText(QStringLiteral("<XML/>")), -1);
    EXPECT_EQ(log.Matching(QStringLiteral("WriteData.SockErrer:")).size(), 1);
    EXPECT_TRUE(log.Has(QStringLiteral("[MESS]SocketSendError : -1")));
}

TEST(TcpSocket, ConnectFailures)
{
    // A port nobody listens on, and a name that cannot be resolved.
    quint16 freePort = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        freePort = probe.serverPort();
    }
    const std::pair<QString, quint16> targets[] = {{QStringLiteral("127.0.0.1"), freePort},
                                                   {QStringLiteral("no-such-host.invalid"), 7}};
    for (const auto& [host, port] : targets) {
        SCOPED_TRACE(host.toStdString());
        CTrustedCertificates trusted;
        CTcpSocketEx socket(trusted, false);
        QSignalSpy failed(&socket, &CTcpSocketEx::connectFailed);
        QSignalSpy up(&socket, &CTcpSocketEx::connected);
        QSignalSpy closed(&socket, &CTcpSocketEx::closed);
        LogCapture log;
        ASSERT_EQ(socket.ConnectTo(host, port, PayloadMode::Message), 0);
        ASSERT_TRUE(failed.wait(10000));
        DrainEvents();
        EXPECT_EQ(failed.size(), 1);
        EXPECT_EQ(up.size(), 0);
        EXPECT_EQ(closed.size(), 0);
        EXPECT_TRUE(log.Has(QStringLiteral("[MESS]Error: Could not connect to server.")));
    }

    CTrustedCertificates trusted;
    CTcpSocketEx socket(trusted, false);
    EXPECT_EQ(socket.ConnectTo(QString(), 80, PayloadMode::Message), -1);
    EXPECT_EQ(socket.ConnectTo(QStringLiteral("127.0.0.1"), 0, PayloadMode::Message), -1);
}

TEST(TcpSocket, NoNotificationAfterTheProgramCloses)
{
    PeerServer server;
    Client client;
    ASSERT_TRUE(client.Connect(server));
    QSignalSpy closed(client.socket.get(), &CTcpSocketEx::closed);
    server.Write(Bytes("\x04\x00\x00\x00<A/>", 8));
    client.socket->Close();
    server.Peer()->disconnectFromHost();
    DrainEvents();
    EXPECT_TRUE(WaitUntil([&] { return server.Peer()->state() == QAbstractSocket::UnconnectedState; }));
    DrainEvents();
    EXPECT_EQ(closed.size(), 0);
    EXPECT_TRUE(client.taken.isEmpty());
}

TEST(TcpSocket, WhatWasSentBeforeCloseStillArrives)
{
    // A logout is sent and the connection closed at once; the server must see it.
    PeerServer server;
    Client client;
    ASSERT_TRUE(client.Connect(server));
    const QByteArray logout = "<XML><USER><LOGOUT PUNCH=\"0\"/></USER></XML>";
    client.socket->SendText(QString::fromLatin1(logout));
    client.socket->Close();
    ASSERT_TRUE(server.WaitReceived(4 + logout.size()));
    EXPECT_EQ(server.Received().mid(4), logout);
}

TEST(TcpSocket, OwnerMayDestroyTheConnectionWhileDraining)
{
    PeerServer server;
    Client client;
    ASSERT_TRUE(client.Connect(server));
    int notifications = 0;
    QObject::connect(client.socket.get(), &CTcpSocketEx::itemsQueued, [&] {
        ++notifications;
        client.socket.reset(); // e.g. the server told us to close
    });
    server.Write(Bytes("\x04\x00\x00\x00<A/>\x04\x00\x00\x00<B/>", 16));
    ASSERT_TRUE(WaitUntil([&] { return notifications > 0; }));
    DrainEvents();
    EXPECT_EQ(notifications, 1);
}

TEST(TcpSocket, RawSendsReportBackpressureAndWhenToRetry)
{
    PeerServer server;
    Client client(Framing::LengthPrefixed, PayloadMode::Raw);
    ASSERT_TRUE(client.Connect(server));
    client.socket->SetSendHighWater(0);
    QSignalSpy writable(client.socket.get(), &CTcpSocketEx::writable);
    LogCapture log;

    EXPECT_EQ(client.socket->SendRaw(QByteArray(1000, 'a')), 1004);
    EXPECT_EQ(client.socket->SendRaw(QByteArray(1000, 'b')), CTcpSocketEx::kWouldBlock);
    ASSERT_TRUE(writable.wait(10000));
    EXPECT_TRUE(log.Has(QStringLiteral("[MESS]OnSend")));
    EXPECT_EQ(client.socket->SendRaw(QByteArray(1000, 'c')), 1004);
    ASSERT_TRUE(server.WaitReceived(2008));
    EXPECT_EQ(server.Received().mid(4, 1000), QByteArray(1000, 'a'));
    EXPECT_EQ(server.Received().mid(1008, 1000), QByteArray(1000, 'c'));

    // Raw mode keeps every frame as bytes, with its first bytes as text.
    server.Write(Bytes("\x0C\x00\x00\x00", 4) + "FILEDATA0123");
    ASSERT_TRUE(WaitUntil([&] { return client.taken.size() == 1; }));
    EXPECT_EQ(client.taken.first(), QStringLiteral("bin:12:FILEDATA01"));
}

} // namespace

// File streams lend their frames out of the read buffer. Raw frames of 61,445 bytes
// (a 5-byte marker and a chunk), more than a read piece of them sent at once: an owner
// that takes each frame in its slot sees the right bytes, and one that leaves frames
// in the queue for later finds them intact after the buffer was read into again.
TEST(TcpSocket, LentRawFramesAreRightWhileTakenAndCopiedWhenLeftInTheQueue)
{
    constexpr int kFrames = 40; // 2.4 MB: more than two read pieces of 1 MiB
    constexpr qsizetype kPayload = 61445;
    QByteArray wire;
    QList<QByteArray> payloads;
    for (int i = 0; i < kFrames; ++i) {
        QByteArray payload = "<MDS>";
        payload += QByteArray(kPayload - 5, char('a' + i % 26));
        payload[5] = char(i); // the frame's number, first byte of its chunk
        const quint32 length = quint32(payload.size());
        wire += QByteArray(reinterpret_cast<const char*>(&length), 4); // little-endian on this machine
        wire += payload;
        payloads << payload;
    }
    for (const bool takeInSlot : {true, false}) {
        SCOPED_TRACE(takeInSlot ? "taken in the slot" : "left in the queue");
        PeerServer server;
        CTrustedCertificates trusted;
        CTcpSocketEx socket(trusted, false);
        socket.SetFraming(Framing::LengthPrefixed);
        socket.SetLendFrames(true);
        QList<QByteArray> taken;
        int notified = 0;
        QObject::connect(&socket, &CTcpSocketEx::itemsQueued, [&] {
            ++notified;
            if (takeInSlot)
                while (socket.GetCount() > 0) {
                    const SData entry = socket.TakeFirst();
                    // Lent: valid now, so copied for the comparison later.
                    taken << QByteArray(entry.binary.constData(), entry.binary.size());
                }
        });
        QSignalSpy up(&socket, &CTcpSocketEx::connected);
        ASSERT_EQ(socket.ConnectTo(QStringLiteral("127.0.0.1"), server.Port(), PayloadMode::Raw), 0);
        ASSERT_TRUE(up.wait(10000) && server.WaitPeer());
        server.Write(wire);
        ASSERT_TRUE(WaitUntil([&] { return notified == kFrames; }));
        if (!takeInSlot)
            while (socket.GetCount() > 0)
                taken << socket.TakeFirst().binary;
        ASSERT_EQ(taken.size(), kFrames);
        for (int i = 0; i < kFrames; ++i)
            ASSERT_TRUE(taken[i] == payloads[i]) << "frame " << i;
    }
}
