// Files sent in chat rooms on the reference server: the offer, the upload over a
// file stream of its own, the offer to the other members, the download, and who
// may do what. Stream frames are written here byte by byte from the wire layout.
#include "DevServerHarness.h"

#include "SrvLog.h"
#include "support/EventWait.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace devtest;

namespace {

QString AttrOf(const QString& xml, const QString& name)
{
    const QRegularExpression re(QStringLiteral("\\b%1=\"([^\"]*)\"").arg(name));
    return re.match(xml).captured(1);
}

// A file offer as the client writes it: the thumbnail as the text of FILE, an empty
// THUMBNAIL, the request, and the thumbnail again.
QString FileRequest(const QString& room, const QString& size, const QString& name, const QString& thumb = {})
{
    return QStringLiteral("<XML><VER>20150915</VER><FILE>%5<THUMBNAIL/><MFILEREQ SIZE=\"%1\" ROOMKEY=\"%2\" "
                          "PATH=\"/home/me/%3\" NAME=\"%3\" RECVER=\"U002\" FILETYPE=\"ETC\"/>"
                          "<THUMBNAIL>%4</THUMBNAIL></FILE></XML>")
        .arg(size, room, name, thumb, thumb);
}

QString WantRequest(const QString& room, const QString& number)
{
    return QStringLiteral("<XML><VER>20150915</VER><FILE><MFILEWANT ROOMKEY=\"%1\" NUMBER=\"%2\" "
                          "TIMESTAMP=\"1700000000000\"/></FILE></XML>")
        .arg(room, number);
}

// File content that shows where every byte came from.
QByteArray Content(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// A file-stream connection speaking length-prefixed frames (4 bytes, little-endian).
class CFileStream
{
public:
    bool Connect(quint16 port, const QHostAddress& from = {})
    {
        if (!from.isNull() && !m_socket.bind(from))
            return false;
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        return WaitUntil([&] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }
    // TLS from the first byte, then the text frame that opens a file stream.
    bool ConnectTls(quint16 port)
    {
        m_socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        if (!WaitUntil([&] { return m_socket.isEncrypted(); }, 5000))
            return false;
        Send("FILESTART....");
        return true;
    }
    void Send(const QByteArray& payload)
    {
        const auto n = quint32(payload.size());
        const char length[4] = {char(n & 0xff), char((n >> 8) & 0xff), char((n >> 16) & 0xff), char(n >> 24)};
        m_socket.write(length, 4);
        m_socket.write(payload);
        m_socket.flush();
    }
    // The next frame's payload; null when none comes within the bound.
    QByteArray Next(int boundMs = 5000)
    {
        QByteArray payload;
        WaitUntil(
            [&] {
                m_buffer += m_socket.readAll();
                if (m_buffer.size() < 4)
                    return false;
                const quint32 n = quint8(m_buffer[0]) | quint8(m_buffer[1]) << 8 | quint8(m_buffer[2]) << 16 |
                                  quint32(quint8(m_buffer[3])) << 24;
                if (m_buffer.size() < 4 + qsizetype(n))
                    return false;
                payload = m_buffer.mid(4, n);
                if (payload.isNull())
                    payload = QByteArray("");
                m_buffer.remove(0, 4 + n);
                return true;
            },
            boundMs);
        return payload;
    }
    bool WaitClosed()
    {
        return WaitUntil([&] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, 5000);
    }

private:
    QSslSocket m_socket;
    QByteArray m_buffer;
};

// "<MDQ>" + key (16 bytes) + offset length (2 digits) + offset + data.
QByteArray Chunk(const QString& key, const QByteArray& lengthAndOffset, const QByteArray& data)
{
    return QByteArray("<MDQ>") + key.toLatin1() + lengthAndOffset + data;
}

// "<MDS>" + key + offset length + offset.
QByteArray Ask(const QString& key, const QByteArray& lengthAndOffset)
{
    return QByteArray("<MDS>") + key.toLatin1() + lengthAndOffset;
}

class DevServerFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(files.isValid());
        SRV::SServerConfig config = TestConfig();
        config.fileDir = files.path();
        config.clock = [base = config.clock, this] { return base() + skewMs; };
        ASSERT_TRUE(server.Start(SampleCompany(), config));
        const char* const ids[] = {"arvid", "brana", "corin"};
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(c[i].Connect(server->Port()));
            ASSERT_TRUE(c[i].Login(QString::fromLatin1(ids[i]),
                                   QStringLiteral("orbelin") + QString::fromLatin1(ids[i])));
        }
        // arvid (U001) and brana (U002) share a room; corin (U003) is not in it.
        c[0].Send(c[0].work.MakeRoomCreate(QStringLiteral("t"), QStringLiteral("U002"), 1));
        room = AttrOf(c[0].WaitFor(QStringLiteral("<ROOMCREATE")), QStringLiteral("ROOMKEY"));
        ASSERT_FALSE(room.isEmpty());
    }

    // arvid offers a file; returns the MFILERES answer.
    QString Offer(const QString& size, const QString& name = QStringLiteral("a.bin"))
    {
        c[0].Send(FileRequest(room, size, name));
        return c[0].WaitFor(QStringLiteral("<MFILERES"));
    }

    // Uploads `content` in chunks of at most 61,440 bytes; returns the upload key.
    QString OfferAndUpload(const QByteArray& content, const QString& name = QStringLiteral("a.bin"))
    {
        const QString key = AttrOf(Offer(QString::number(content.size()), name), QStringLiteral("FILEKEY"));
        CFileStream up;
        EXPECT_TRUE(up.Connect(server->Port()));
        for (qsizetype at = 0; at < content.size() || at == 0; at += 61440) {
            const QByteArray offset = QByteArray::number(at);
            up.Send(Chunk(key, QByteArray::number(offset.size()).rightJustified(2, '0') + offset,
                          content.mid(at, 61440)));
            EXPECT_TRUE(up.Next().startsWith("<MDS>"));
            if (content.isEmpty())
                break;
        }
        return key;
    }

    QString StoredFile(const QString& key) const
    {
        return QDir(files.path()).filePath(QStringLiteral("chat/") + key);
    }

    QTemporaryDir files;
    qint64 skewMs = 0;
    SServer server;
    CTestClient c[3];
    QString room;
};

} // namespace

TEST_F(DevServerFiles, OfferUploadOfferToMemberAndDownloadByteForByte)
{
    // A name with a space and letters outside ASCII, and a path that must not stay.
    const QString res = Offer(QStringLiteral("61540"), QStringLiteral("r\u00e9sum\u00e9 1.txt"));
    const QString key = AttrOf(res, QStringLiteral("FILEKEY"));
    EXPECT_EQ(key.size(), 16);
    EXPECT_EQ(AttrOf(res, QStringLiteral("NAME")), QStringLiteral("r\u00e9sum\u00e9 1.txt"));
    EXPECT_EQ(AttrOf(res, QStringLiteral("SIZE")), QStringLiteral("61540"));
    EXPECT_EQ(AttrOf(res, QStringLiteral("SENDER")), QStringLiteral("U001"));
    EXPECT_EQ(AttrOf(res, QStringLiteral("ROOMKEY")), room);
    EXPECT_EQ(AttrOf(res, QStringLiteral("PATH")), QString());
    const QString number = AttrOf(res, QStringLiteral("NUMBER"));
    const QString time = AttrOf(res, QStringLiteral("TIME"));
    EXPECT_EQ(number, QStringLiteral("1")); // the room's first numbered line
    EXPECT_GE(time.toLongLong(), 1700000000000LL);
    // Nobody hears of it before the file is there.
    EXPECT_TRUE(c[1].NothingLike(QStringLiteral("<MFILEREQ")));

    const QByteArray content = Content(61540);
    CFileStream up;
    ASSERT_TRUE(up.Connect(server->Port()));
    up.Send(Chunk(key, "010", content.left(61440)));
    const QByteArray first = up.Next();
    EXPECT_TRUE(first.startsWith("<MDS>")) << first.left(40).constData();
    EXPECT_TRUE(c[1].NothingLike(QStringLiteral("<MFILEREQ")));
    up.Send(Chunk(key, "0561440", content.mid(61440)));
    EXPECT_TRUE(up.Next().startsWith("<MDS>"));

    const QString offer = OneLine(c[1].WaitFor(QStringLiteral("<MFILEREQ")));
    const QString ticket = AttrOf(offer, QStringLiteral("FILEKEY"));
    EXPECT_EQ(ticket.size(), 16);
    EXPECT_NE(ticket, key);
    EXPECT_EQ(offer,
              QStringLiteral("<XML><VER>20150915</VER><FILE><MFILEREQ NAME=\"r%C3%A9sum%C3%A9%201.txt\" "
                             "URLENCODE=\"1\" SIZE=\"61540\" FILEKEY=\"%1\" SENDER=\"U001\" RECVER=\"U002\" "
                             "ROOMKEY=\"%2\" IP=\"127.0.0.1\" PORT=\"%3\" TIME=\"%4\" NUMBER=\"1\"/>"
                             "</FILE></XML>")
                  .arg(ticket, room)
                  .arg(server->Port())
                  .arg(time));
    EXPECT_TRUE(c[2].NothingLike(QStringLiteral("<MFILEREQ")));
    EXPECT_TRUE(c[0].NothingLike(QStringLiteral("<MFILEREQ")));
    QFile stored(StoredFile(key));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), content);

    CFileStream down;
    ASSERT_TRUE(down.Connect(server->Port()));
    down.Send(Ask(ticket, "010"));
    QByteArray piece = down.Next();
    ASSERT_EQ(piece.size(), 21 + 61440);
    EXPECT_EQ(piece.left(21), QByteArray("<MDQ>") + ticket.toLatin1());
    EXPECT_EQ(piece.mid(21), content.left(61440));
    down.Send(Ask(ticket, "0561440"));
    piece = down.Next();
    EXPECT_EQ(piece, QByteArray("<MDQ>") + ticket.toLatin1() + content.mid(61440));
    down.Send(Ask(ticket, "0561540"));
    EXPECT_EQ(down.Next(), QByteArray("<MDQ>") + ticket.toLatin1()); // 21 bytes: the end

    // A resumed download from the middle.
    CFileStream resumed;
    ASSERT_TRUE(resumed.Connect(server->Port()));
    resumed.Send(Ask(ticket, "0561000"));
    EXPECT_EQ(resumed.Next(), QByteArray("<MDQ>") + ticket.toLatin1() + content.mid(61000));
}

TEST_F(DevServerFiles, DownloadPiecesNeverLookLikeTheEnd)
{
    // 61,443 bytes: a full chunk would leave 3, which a reader taking frames of 26
    // bytes and less as the end would lose; the first piece is cut shorter instead.
    const QByteArray content = Content(61443);
    OfferAndUpload(content);
    const QString ticket = AttrOf(c[1].WaitFor(QStringLiteral("<MFILEREQ")), QStringLiteral("FILEKEY"));
    CFileStream down;
    ASSERT_TRUE(down.Connect(server->Port()));
    down.Send(Ask(ticket, "010"));
    const QByteArray first = down.Next();
    EXPECT_EQ(first.size(), 21 + 61437);
    down.Send(Ask(ticket, "0561437"));
    const QByteArray second = down.Next();
    EXPECT_EQ(second, QByteArray("<MDQ>") + ticket.toLatin1() + content.mid(61437));
    EXPECT_EQ(second.size(), 27);
    EXPECT_EQ(first.mid(21) + second.mid(21), content);
}

TEST_F(DevServerFiles, EmptyFileIsOfferedAtOnceAndEndsTheDownloadRightAway)
{
    const QString key = AttrOf(Offer(QStringLiteral("0")), QStringLiteral("FILEKEY"));
    const QString offer = c[1].WaitFor(QStringLiteral("<MFILEREQ"));
    EXPECT_EQ(AttrOf(offer, QStringLiteral("SIZE")), QStringLiteral("0"));
    // The uploader's one empty chunk is still answered.
    CFileStream up;
    ASSERT_TRUE(up.Connect(server->Port()));
    up.Send(Chunk(key, "010", {}));
    EXPECT_TRUE(up.Next().startsWith("<MDS>"));
    CFileStream down;
    ASSERT_TRUE(down.Connect(server->Port()));
    const QString ticket = AttrOf(offer, QStringLiteral("FILEKEY"));
    down.Send(Ask(ticket, "010"));
    EXPECT_EQ(down.Next(), QByteArray("<MDQ>") + ticket.toLatin1());
}

TEST_F(DevServerFiles, SizeLimitAndWhoMayOffer)
{
    // The default limit is 2 GiB.
    const struct
    {
        const char* size;
        bool taken;
    } cases[] = {
        {"2147483647", true}, {"2147483648", true}, {"2147483649", false}, {"-1", false}, {"x", false}};
    for (const auto& row : cases) {
        ServerLog log;
        c[0].Send(FileRequest(room, QString::fromLatin1(row.size), QStringLiteral("big.iso")));
        if (row.taken)
            EXPECT_FALSE(c[0].WaitFor(QStringLiteral("<MFILERES")).isEmpty()) << row.size;
        else
            EXPECT_TRUE(c[0].NothingLike(QStringLiteral("<MFILERES"))) << row.size;
        EXPECT_EQ(log.Matching(QStringLiteral("MFILEREQ refused")).isEmpty(), row.taken) << row.size;
    }
    // Someone outside the room, and a room that does not exist.
    for (const QString& where : {room, QStringLiteral("R99999999")}) {
        ServerLog log;
        c[2].Send(FileRequest(where, QStringLiteral("10"), QStringLiteral("x.txt")));
        EXPECT_TRUE(c[2].NothingLike(QStringLiteral("<MFILERES")));
        EXPECT_EQ(log.Matching(QStringLiteral("MFILEREQ refused: not a member")).size(), 1);
    }
    EXPECT_TRUE(c[1].NothingLike(QStringLiteral("<MFILEREQ")));
}

TEST_F(DevServerFiles, OnlyTheSenderUploadsAndOnlyMembersDownload)
{
    const QByteArray content = Content(100);
    const QString key = AttrOf(Offer(QStringLiteral("100")), QStringLiteral("FILEKEY"));
    const QByteArray end = QByteArray("<MDE>") + key.toLatin1() + "-1";

    // From an address where the sender is not signed in: the key alone is not enough.
    {
        CFileStream elsewhere;
        ASSERT_TRUE(elsewhere.Connect(server->Port(), QHostAddress(QStringLiteral("127.0.0.2"))));
        elsewhere.Send(Chunk(key, "010", content));
        EXPECT_EQ(elsewhere.Next(), end);
        EXPECT_TRUE(elsewhere.WaitClosed());
    }
    // A key nobody was given.
    {
        CFileStream guess;
        ASSERT_TRUE(guess.Connect(server->Port()));
        guess.Send(Chunk(QStringLiteral("0123456789ABCDEF"), "010", content));
        EXPECT_EQ(guess.Next(), QByteArray("<MDE>0123456789ABCDEF-1"));
    }
    QFile stored(StoredFile(key));
    EXPECT_EQ(stored.size(), 0);

    // The real upload, then the receiver's key cannot write to it.
    {
        CFileStream up;
        ASSERT_TRUE(up.Connect(server->Port()));
        up.Send(Chunk(key, "010", content));
        EXPECT_TRUE(up.Next().startsWith("<MDS>"));
    }
    const QString ticket = AttrOf(c[1].WaitFor(QStringLiteral("<MFILEREQ")), QStringLiteral("FILEKEY"));
    {
        CFileStream receiver;
        ASSERT_TRUE(receiver.Connect(server->Port()));
        receiver.Send(Chunk(ticket, "03100", "more"));
        EXPECT_EQ(receiver.Next(), QByteArray("<MDE>") + ticket.toLatin1() + "-1");
    }
    EXPECT_EQ(stored.size(), 100);

    // The receiver's key from an address where the receiver is not signed in.
    {
        CFileStream elsewhere;
        ASSERT_TRUE(elsewhere.Connect(server->Port(), QHostAddress(QStringLiteral("127.0.0.2"))));
        elsewhere.Send(Ask(ticket, "010"));
        EXPECT_EQ(elsewhere.Next(), QByteArray("<MDE>") + ticket.toLatin1() + "-1");
    }
    // Once she has left the room her key opens nothing.
    c[1].Send(c[1].work.MakeRoomOut(room, QStringLiteral("U002")));
    EXPECT_TRUE(c[1].NothingLike(QStringLiteral("<MFILEREQ"))); // a round trip: the leaving is done
    {
        CFileStream left;
        ASSERT_TRUE(left.Connect(server->Port()));
        left.Send(Ask(ticket, "010"));
        EXPECT_EQ(left.Next(), QByteArray("<MDE>") + ticket.toLatin1() + "-1");
    }
    // Outsiders do not learn about the room's files.
    c[2].Send(WantRequest(room, QStringLiteral("1")));
    EXPECT_TRUE(c[2].NothingLike(QStringLiteral("<MFILEWANT")));
}

TEST_F(DevServerFiles, ChunkAtTheWrongOffsetChangesNothing)
{
    const QByteArray content = Content(200);
    const QString key = AttrOf(Offer(QStringLiteral("200")), QStringLiteral("FILEKEY"));
    const struct
    {
        const char* offset; // offset length and offset
        int bytes;
    } wrong[] = {{"0150", 50}, {"021", 50}, {"010", 201}, {"00", 10}, {"2a", 10}};
    for (const auto& row : wrong) {
        CFileStream up;
        ASSERT_TRUE(up.Connect(server->Port()));
        up.Send(Chunk(key, row.offset, Content(row.bytes)));
        EXPECT_EQ(up.Next(), QByteArray("<MDE>") + key.toLatin1() + "00") << row.offset;
        EXPECT_TRUE(up.WaitClosed()) << row.offset;
        EXPECT_EQ(QFile(StoredFile(key)).size(), 0) << row.offset;
    }
    // Part of the file, then a chunk that repeats it, then the rest where it belongs.
    CFileStream up;
    ASSERT_TRUE(up.Connect(server->Port()));
    up.Send(Chunk(key, "010", content.left(150)));
    EXPECT_EQ(up.Next(), QByteArray("<MDS>") + key.toLatin1() + "03150");
    CFileStream again;
    ASSERT_TRUE(again.Connect(server->Port()));
    again.Send(Chunk(key, "010", content.left(150)));
    EXPECT_EQ(again.Next(), QByteArray("<MDE>") + key.toLatin1() + "00");
    up.Send(Chunk(key, "03150", content.mid(150)));
    EXPECT_EQ(up.Next(), QByteArray("<MDS>") + key.toLatin1() + "03200");
    QFile stored(StoredFile(key));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), content);
    EXPECT_FALSE(c[1].WaitFor(QStringLiteral("<MFILEREQ")).isEmpty());
}

TEST_F(DevServerFiles, WantAnswersPresentAndMissingFiles)
{
    const QString key = OfferAndUpload(Content(10));
    const QString ticket = AttrOf(c[1].WaitFor(QStringLiteral("<MFILEREQ")), QStringLiteral("FILEKEY"));
    c[1].Send(WantRequest(room, QStringLiteral("1")));
    EXPECT_EQ(
        OneLine(c[1].WaitFor(QStringLiteral("<MFILEWANT"))),
        QStringLiteral("<XML><VER>20150915</VER><FILE><MFILEWANT FILEKEY=\"%1\" NUMBER=\"1\" ROOMKEY=\"%2\" "
                       "RESULT=\"1\"/></FILE></XML>")
            .arg(ticket, room));
    // The sender gets his upload key back to resume.
    c[0].Send(WantRequest(room, QStringLiteral("1")));
    EXPECT_EQ(AttrOf(c[0].WaitFor(QStringLiteral("<MFILEWANT")), QStringLiteral("FILEKEY")), key);
    c[1].Send(WantRequest(room, QStringLiteral("2")));
    EXPECT_EQ(
        OneLine(c[1].WaitFor(QStringLiteral("<MFILEWANT"))),
        QStringLiteral("<XML><VER>20150915</VER><FILE><MFILEWANT FILEKEY=\"\" NUMBER=\"2\" ROOMKEY=\"%1\" "
                       "RESULT=\"0\"/></FILE></XML>")
            .arg(room));
    // A transfer that ends is only noted.
    ServerLog log;
    const int level = SRV::LogLevel();
    SRV::SetLogLevel(2);
    c[1].Send(c[1].work.MakeMFileFinish(ticket));
    EXPECT_TRUE(WaitUntil([&] { return !log.Matching(QStringLiteral("finished")).isEmpty(); }, 5000));
    SRV::SetLogLevel(level);
}

TEST_F(DevServerFiles, FilesExpireAfterTheirDays)
{
    const QString key = OfferAndUpload(Content(10));
    const QString ticket = AttrOf(c[1].WaitFor(QStringLiteral("<MFILEREQ")), QStringLiteral("FILEKEY"));
    // Just under seven days: still there.
    skewMs = 7LL * 24 * 60 * 60 * 1000 - 60 * 1000;
    {
        CFileStream down;
        ASSERT_TRUE(down.Connect(server->Port()));
        down.Send(Ask(ticket, "010"));
        EXPECT_EQ(down.Next().size(), 31);
    }
    skewMs = 7LL * 24 * 60 * 60 * 1000 + 60 * 1000;
    {
        CFileStream down;
        ASSERT_TRUE(down.Connect(server->Port()));
        down.Send(Ask(ticket, "010"));
        EXPECT_EQ(down.Next(), QByteArray("<MDE>") + ticket.toLatin1() + "-1");
    }
    EXPECT_FALSE(QFile::exists(StoredFile(key)));
    c[1].Send(WantRequest(room, QStringLiteral("1")));
    EXPECT_EQ(AttrOf(c[1].WaitFor(QStringLiteral("<MFILEWANT")), QStringLiteral("RESULT")),
              QStringLiteral("0"));
}

TEST_F(DevServerFiles, FileStreamsUnderTlsAndOffersNameTheTlsPort)
{
    CTestClient dalia(COM_SOCKET::Framing::LengthPrefixed, true);
    ASSERT_TRUE(dalia.Connect(server->TlsPort(), {server->Certificate()}));
    ASSERT_TRUE(dalia.Login(QStringLiteral("dalia"), QStringLiteral("orbelindalia")));
    c[0].Send(c[0].work.MakeRoomCreate(QStringLiteral("t"), dalia.Key(), 1));
    const QString tlsRoom = AttrOf(c[0].WaitFor(QStringLiteral("<ROOMCREATE")), QStringLiteral("ROOMKEY"));
    c[0].Send(FileRequest(tlsRoom, QStringLiteral("100"), QStringLiteral("t.txt")));
    const QString key = AttrOf(c[0].WaitFor(QStringLiteral("<MFILERES")), QStringLiteral("FILEKEY"));
    const QByteArray content = Content(100);
    CFileStream up;
    ASSERT_TRUE(up.ConnectTls(server->TlsPort()));
    up.Send(Chunk(key, "010", content));
    EXPECT_EQ(up.Next(), QByteArray("<MDS>") + key.toLatin1() + "03100");

    const QString offer = dalia.WaitFor(QStringLiteral("<MFILEREQ"));
    EXPECT_EQ(AttrOf(offer, QStringLiteral("PORT")), QString::number(server->TlsPort()));
    const QString ticket = AttrOf(offer, QStringLiteral("FILEKEY"));
    CFileStream down;
    ASSERT_TRUE(down.ConnectTls(server->TlsPort()));
    down.Send(Ask(ticket, "010"));
    EXPECT_EQ(down.Next(), QByteArray("<MDQ>") + ticket.toLatin1() + content);
}

TEST_F(DevServerFiles, FileStreamsAreBoundedPerAddressAndInFrameSize)
{
    OfferAndUpload(Content(10));
    const QString ticket = AttrOf(c[1].WaitFor(QStringLiteral("<MFILEREQ")), QStringLiteral("FILEKEY"));
    // The default allows 8 open streams from one address: the ninth is closed unanswered.
    std::vector<std::unique_ptr<CFileStream>> streams;
    for (int i = 0; i < 9; ++i) {
        streams.push_back(std::make_unique<CFileStream>());
        ASSERT_TRUE(streams.back()->Connect(server->Port()));
        streams.back()->Send(Ask(ticket, "010"));
        if (i < 8)
            EXPECT_EQ(streams.back()->Next().size(), 31) << i;
        else
            EXPECT_TRUE(streams.back()->WaitClosed());
    }
    streams.front().reset();
    EXPECT_TRUE(WaitUntil([&] {
        return server->Messenger().ConnectionsFrom(QHostAddress::LocalHost) == 3 + 8 - 1;
    })) << server->Messenger().ConnectionsFrom(QHostAddress::LocalHost);
    CFileStream again;
    ASSERT_TRUE(again.Connect(server->Port()));
    again.Send(Ask(ticket, "010"));
    EXPECT_EQ(again.Next().size(), 31);
    streams.clear();

    // A frame of 61,483 payload bytes (a full chunk with a 20-digit offset) is read;
    // one byte more closes the stream.
    const QString key = AttrOf(Offer(QStringLiteral("70000")), QStringLiteral("FILEKEY"));
    for (const int payload : {61483, 61484}) {
        CFileStream up;
        ASSERT_TRUE(up.Connect(server->Port()));
        const QByteArray frame = Chunk(key, "010", Content(payload - 24));
        ASSERT_EQ(frame.size(), payload);
        up.Send(frame);
        if (payload == 61483) { // read, and refused as more than one chunk of data
            EXPECT_EQ(up.Next(), QByteArray("<MDE>") + key.toLatin1() + "00");
        }
        EXPECT_TRUE(up.WaitClosed());
        if (payload == 61484) {
            EXPECT_TRUE(up.Next(0).isNull());
        }
    }
}
