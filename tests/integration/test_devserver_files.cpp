// Files sent in chat rooms on the reference server: the offer, the upload over a
// file stream of its own, the offer to the other members, the download, and who
// may do what. Stream frames are written here byte by byte from the wire layout.
#include "DevServerHarness.h"
#include "SessionClient.h"

#include "SrvLog.h"
#include "app/CMainCommands.h"
#include "chat/CChatRoom.h"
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
        // One write: a length alone in a segment of its own holds the payload back
        // until the server's delayed acknowledgement.
        m_socket.write(QByteArray(length, 4) + payload);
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
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(SignIn(c[i], server->Port(), QString::fromLatin1(ids[i])));
        // arvid (U001) and brana (U002) share a room; corin (U003) is not in it.
        room = NewRoom(c[0], QStringLiteral("U002"), 1);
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
    // The others hear of it at once, before a byte of it is here.
    const QString offer = OneLine(c[1].WaitFor(QStringLiteral("<MFILEREQ")));
    const QByteArray content = Content(61540);
    CFileStream up;
    ASSERT_TRUE(up.Connect(server->Port()));
    up.Send(Chunk(key, "010", content.left(61440)));
    const QByteArray first = up.Next();
    EXPECT_TRUE(first.startsWith("<MDS>")) << first.left(40).constData();
    up.Send(Chunk(key, "0561440", content.mid(61440)));
    EXPECT_TRUE(up.Next().startsWith("<MDS>"));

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
        if (row.taken) {
            EXPECT_FALSE(c[0].WaitFor(QStringLiteral("<MFILERES")).isEmpty()) << row.size;
            EXPECT_FALSE(c[1].WaitFor(QStringLiteral("<MFILEREQ")).isEmpty()) << row.size;
        } else {
            EXPECT_TRUE(c[0].NothingLike(QStringLiteral("<MFILERES"))) << row.size;
        }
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
    // Part of the file, then a chunk past it, then the rest where it belongs.
    CFileStream up;
    ASSERT_TRUE(up.Connect(server->Port()));
    up.Send(Chunk(key, "010", content.left(150)));
    EXPECT_EQ(up.Next(), QByteArray("<MDS>") + key.toLatin1() + "03150");
    CFileStream past;
    ASSERT_TRUE(past.Connect(server->Port()));
    past.Send(Chunk(key, "03151", content.mid(151)));
    EXPECT_EQ(past.Next(), QByteArray("<MDE>") + key.toLatin1() + "00");
    EXPECT_TRUE(past.WaitClosed());
    EXPECT_EQ(QFile(StoredFile(key)).size(), 150);
    up.Send(Chunk(key, "03150", content.mid(150)));
    EXPECT_EQ(up.Next(), QByteArray("<MDS>") + key.toLatin1() + "03200");
    QFile stored(StoredFile(key));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), content);
    EXPECT_FALSE(c[1].WaitFor(QStringLiteral("<MFILEREQ")).isEmpty());
}

TEST_F(DevServerFiles, UploadResumesAtAnyOffsetUpToWhatIsStored)
{
    // 300 bytes, 200 of them stored; then a chunk from another stream at the offset
    // of each row. At or below what is stored the file is cut back there and written
    // on; one byte past it is refused and changes nothing.
    const QByteArray content = Content(300);
    const QByteArray stale(300, 'x'); // what the first stream sent, to be written over
    const struct
    {
        const char* offset; // offset length and offset
        int at;
        int bytes;
        const char* answer; // "<MDS>" + key + this, or "00": refused
        int onDisk;
    } cases[] = {
        {"03200", 200, 100, "03300", 300}, // where it left off: complete
        {"03199", 199, 101, "03300", 300}, // one below
        {"010", 0, 300, "03300", 300},     // from the start
        {"03100", 100, 50, "03150", 150},  // below, not to the end: the rest is cut off
        {"03201", 201, 99, "00", 200},     // one past: refused
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.offset);
        const QString key = AttrOf(Offer(QStringLiteral("300")), QStringLiteral("FILEKEY"));
        const QByteArray mds = QByteArray("<MDS>") + key.toLatin1();
        CFileStream first;
        ASSERT_TRUE(first.Connect(server->Port()));
        first.Send(Chunk(key, "010", stale.left(200)));
        ASSERT_EQ(first.Next(), mds + "03200");
        CFileStream resumed;
        ASSERT_TRUE(resumed.Connect(server->Port()));
        resumed.Send(Chunk(key, row.offset, content.mid(row.at, row.bytes)));
        const QByteArray answer = resumed.Next();
        QFile stored(StoredFile(key));
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        const QByteArray onDisk = stored.readAll();
        EXPECT_EQ(onDisk.size(), row.onDisk);
        if (QByteArray(row.answer) == "00") {
            EXPECT_EQ(answer, QByteArray("<MDE>") + key.toLatin1() + "00");
            EXPECT_TRUE(resumed.WaitClosed());
            EXPECT_EQ(onDisk, stale.left(200));
            continue;
        }
        EXPECT_EQ(answer, mds + row.answer);
        EXPECT_EQ(onDisk, stale.left(row.at) + content.mid(row.at, row.bytes));
        // Offered once, when it was taken, however the upload went.
        EXPECT_FALSE(c[1].WaitFor(QStringLiteral("<MFILEREQ")).isEmpty());
        EXPECT_TRUE(c[1].NothingLike(QStringLiteral("<MFILEREQ")));
    }
}

TEST_F(DevServerFiles, CompleteFileIsNotWrittenAgain)
{
    // The uploader missed the answer to its last chunk and sends it again, or anything
    // else: the members may be reading the file already, so it stays as it is.
    const QByteArray content = Content(100);
    const QString key = OfferAndUpload(content);
    EXPECT_FALSE(c[1].WaitFor(QStringLiteral("<MFILEREQ")).isEmpty());
    for (const QByteArray& offset : {QByteArray("010"), QByteArray("0250"), QByteArray("03100")}) {
        CFileStream again;
        ASSERT_TRUE(again.Connect(server->Port()));
        again.Send(Chunk(key, offset, QByteArray(offset == "03100" ? 0 : 50, 'x')));
        EXPECT_EQ(again.Next(), QByteArray("<MDS>") + key.toLatin1() + "03100") << offset.constData();
    }
    QFile stored(StoredFile(key));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), content);
    EXPECT_TRUE(c[1].NothingLike(QStringLiteral("<MFILEREQ")));
}

TEST_F(DevServerFiles, StoredSizeRecordedNeverPastTheDiskAndAlwaysAtTheEnd)
{
    const QByteArray content = Content(3 * 61440);
    const QString key = AttrOf(Offer(QString::number(content.size())), QStringLiteral("FILEKEY"));
    const auto recorded = [&] { return server->Store().ChatFile(key)->stored; };
    CFileStream up;
    ASSERT_TRUE(up.Connect(server->Port()));
    up.Send(Chunk(key, "010", content.left(61440)));
    ASSERT_TRUE(up.Next().startsWith("<MDS>"));
    up.Send(Chunk(key, "0561440", content.mid(61440, 61440)));
    ASSERT_TRUE(up.Next().startsWith("<MDS>"));
    EXPECT_LE(recorded(), 2 * 61440);
    EXPECT_EQ(QFile(StoredFile(key)).size(), 2 * 61440);
    // The stream drops: what it stored is recorded.
    EXPECT_EQ(server->Messenger().DropFileStreams(QStringLiteral("U001")), 1);
    EXPECT_TRUE(up.WaitClosed());
    EXPECT_EQ(recorded(), 2 * 61440);

    // What a crash leaves: more on disk than recorded. The next chunk cuts it back.
    {
        QFile disk(StoredFile(key));
        ASSERT_TRUE(disk.open(QIODevice::Append));
        disk.write(QByteArray(1000, 'g'));
    }
    CFileStream resumed;
    ASSERT_TRUE(resumed.Connect(server->Port()));
    resumed.Send(Chunk(key, "06122880", content.mid(2 * 61440, 10)));
    EXPECT_EQ(resumed.Next(), QByteArray("<MDS>") + key.toLatin1() + "06122890");
    EXPECT_EQ(QFile(StoredFile(key)).size(), 2 * 61440 + 10);
    EXPECT_LE(recorded(), 2 * 61440 + 10);
    // Back below what is recorded: the record comes down with the file at once.
    resumed.Send(Chunk(key, "0561440", content.mid(61440, 10)));
    EXPECT_EQ(resumed.Next(), QByteArray("<MDS>") + key.toLatin1() + "0561450");
    EXPECT_EQ(QFile(StoredFile(key)).size(), 61440 + 10);
    EXPECT_LE(recorded(), 61440 + 10);
    resumed.Send(Chunk(key, "0561450", content.mid(61450, 61440)));
    EXPECT_EQ(resumed.Next(), QByteArray("<MDS>") + key.toLatin1() + "06122890");
    resumed.Send(Chunk(key, "06122890", content.mid(2 * 61440 + 10)));
    EXPECT_EQ(resumed.Next(), QByteArray("<MDS>") + key.toLatin1() + "06184320");
    // Complete: recorded at once, with the stream still open.
    EXPECT_EQ(recorded(), 3 * 61440);
    QFile stored(StoredFile(key));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), content);
}

TEST_F(DevServerFiles, DroppingFileStreamsByUserOrAll)
{
    const QByteArray content = Content(61440 + 100);
    OfferAndUpload(content);
    const QString ticket = AttrOf(c[1].WaitFor(QStringLiteral("<MFILEREQ")), QStringLiteral("FILEKEY"));
    const QString other = AttrOf(Offer(QStringLiteral("500")), QStringLiteral("FILEKEY"));
    CFileStream up; // arvid's
    ASSERT_TRUE(up.Connect(server->Port()));
    up.Send(Chunk(other, "010", Content(100)));
    ASSERT_TRUE(up.Next().startsWith("<MDS>"));
    CFileStream down; // brana's
    ASSERT_TRUE(down.Connect(server->Port()));
    down.Send(Ask(ticket, "010"));
    ASSERT_EQ(down.Next().size(), 21 + 61440);
    ASSERT_EQ(server->Messenger().FileStreamCount(), 2);

    // Someone with no stream open: nothing happens.
    EXPECT_EQ(server->Messenger().DropFileStreams(QStringLiteral("U003")), 0);
    EXPECT_EQ(server->Messenger().FileStreamCount(), 2);
    // Brana's only; her main connection stays.
    EXPECT_EQ(server->Messenger().DropFileStreams(QStringLiteral("U002")), 1);
    EXPECT_TRUE(down.WaitClosed());
    EXPECT_EQ(server->Messenger().FileStreamCount(), 1);
    EXPECT_FALSE(c[1].IsClosed());
    EXPECT_TRUE(server->Messenger().IsOnline(QStringLiteral("U002")));
    // Arvid's upload goes on meanwhile.
    up.Send(Chunk(other, "03100", Content(500).mid(100, 100)));
    EXPECT_EQ(up.Next(), QByteArray("<MDS>") + other.toLatin1() + "03200");

    // The same from the control port: one user, then everybody.
    const QString token = QStringLiteral("TOKEN ") + server->ControlToken();
    EXPECT_EQ(Control(*server.server, {token, QStringLiteral("DROPFILES U002")}), QStringLiteral("OK 0"));
    EXPECT_EQ(Control(*server.server, {token, QStringLiteral("DROPFILES U001")}), QStringLiteral("OK 1"));
    EXPECT_TRUE(up.WaitClosed());
    CFileStream again;
    ASSERT_TRUE(again.Connect(server->Port()));
    again.Send(Ask(ticket, "0561440"));
    EXPECT_EQ(again.Next(), QByteArray("<MDQ>") + ticket.toLatin1() + content.mid(61440));
    EXPECT_EQ(Control(*server.server, {token, QStringLiteral("DROPFILES")}), QStringLiteral("OK 1"));
    EXPECT_TRUE(again.WaitClosed());
    EXPECT_EQ(server->Messenger().FileStreamCount(), 0);
    EXPECT_EQ(Control(*server.server, {token, QStringLiteral("DROPFILES *")}), QStringLiteral("OK 0"));
    // The messenger connections are all still there.
    for (CTestClient& client : c)
        EXPECT_FALSE(client.IsClosed());
}

TEST_F(DevServerFiles, SmallFilesAndTailsGoOutWhole)
{
    // Files of 1 to 5 bytes have nothing else to send: the piece carries them as they
    // are (the downloader goes by the size it knows). From 6 bytes on no piece is that
    // small.
    const struct
    {
        int size;
        const char* resumeAt; // a resumed download's offset field
        int resumeOffset;
    } cases[] = {{1, "010", 0}, {5, "010", 0}, {5, "014", 4}, {6, "010", 0}, {61443, "0561440", 61440}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.size);
        const QByteArray content = Content(row.size);
        OfferAndUpload(content);
        const QString ticket = AttrOf(c[1].WaitFor(QStringLiteral("<MFILEREQ")), QStringLiteral("FILEKEY"));
        const QByteArray head = QByteArray("<MDQ>") + ticket.toLatin1();
        CFileStream down;
        ASSERT_TRUE(down.Connect(server->Port()));
        down.Send(Ask(ticket, row.resumeAt));
        EXPECT_EQ(down.Next(), head + content.mid(row.resumeOffset));
        const QByteArray end = QByteArray::number(row.size);
        down.Send(Ask(ticket, QByteArray::number(end.size()).rightJustified(2, '0') + end));
        EXPECT_EQ(down.Next(), head);
    }
}

TEST_F(DevServerFiles, DownloadRunsWhileTheUploadArrives)
{
    // Two full chunks and 3 bytes: brana asks before anything is here, and ahead of
    // what is here; every answer comes in the order asked, as the chunks arrive.
    const QByteArray content = Content(2 * 61440 + 3);
    const QString key = AttrOf(Offer(QString::number(content.size())), QStringLiteral("FILEKEY"));
    const QString ticket = AttrOf(c[1].WaitFor(QStringLiteral("<MFILEREQ")), QStringLiteral("FILEKEY"));
    const QByteArray mdq = QByteArray("<MDQ>") + ticket.toLatin1();
    CFileStream down;
    ASSERT_TRUE(down.Connect(server->Port()));
    down.Send(Ask(ticket, "010"));
    down.Send(Ask(ticket, "0561440"));
    EXPECT_TRUE(down.Next(200).isNull()); // nothing is stored yet

    CFileStream up;
    ASSERT_TRUE(up.Connect(server->Port()));
    up.Send(Chunk(key, "010", content.left(61440)));
    ASSERT_TRUE(up.Next().startsWith("<MDS>"));
    EXPECT_EQ(down.Next(), mdq + content.left(61440));
    // The second piece would leave 3 bytes, so it is 3 bytes shorter; still waiting.
    EXPECT_TRUE(down.Next(200).isNull());
    up.Send(Chunk(key, "0561440", content.mid(61440, 61440)));
    ASSERT_TRUE(up.Next().startsWith("<MDS>"));
    EXPECT_EQ(down.Next(), mdq + content.mid(61440, 61437));
    // The end cannot be told before the last byte is here.
    down.Send(Ask(ticket, "06122877"));
    down.Send(Ask(ticket, "06122883"));
    EXPECT_TRUE(down.Next(200).isNull());
    up.Send(Chunk(key, "06122880", content.mid(122880)));
    ASSERT_TRUE(up.Next().startsWith("<MDS>"));
    EXPECT_EQ(down.Next(), mdq + content.mid(122877));
    EXPECT_EQ(down.Next(), mdq);
}

TEST_F(DevServerFiles, WaitingRequestsAreBounded)
{
    const QString key = AttrOf(Offer(QStringLiteral("8000000")), QStringLiteral("FILEKEY"));
    const QString ticket = AttrOf(c[1].WaitFor(QStringLiteral("<MFILEREQ")), QStringLiteral("FILEKEY"));
    // Sixty-four may wait; the sixty-fifth ends the stream.
    for (const int count : {64, 65}) {
        SCOPED_TRACE(count);
        CFileStream down;
        ASSERT_TRUE(down.Connect(server->Port()));
        for (int i = 0; i < count; ++i) {
            const QByteArray offset = QByteArray::number(i * 61440);
            down.Send(Ask(ticket, QByteArray::number(offset.size()).rightJustified(2, '0') + offset));
        }
        if (count == 64) {
            EXPECT_TRUE(down.Next(200).isNull());
        } else {
            EXPECT_EQ(down.Next(), QByteArray("<MDE>") + ticket.toLatin1() + "00");
            EXPECT_TRUE(down.WaitClosed());
        }
    }
    EXPECT_FALSE(key.isEmpty());
}

TEST_F(DevServerFiles, AFileItsSenderStoppedSendingIsNotWaitedForForever)
{
    // Half of it came, then the sender went. For 90 seconds after his stream closed
    // the others may still wait and resume; then the file is as good as gone for them.
    const QByteArray content = Content(200);
    const QString key = AttrOf(Offer(QStringLiteral("200")), QStringLiteral("FILEKEY"));
    const QString ticket = AttrOf(c[1].WaitFor(QStringLiteral("<MFILEREQ")), QStringLiteral("FILEKEY"));
    {
        CFileStream up;
        ASSERT_TRUE(up.Connect(server->Port()));
        up.Send(Chunk(key, "010", content.left(100)));
        ASSERT_TRUE(up.Next().startsWith("<MDS>"));
        up.Send("x"); // a round trip: the chunk above is written
    }
    ASSERT_TRUE(WaitUntil([&] { return server->Messenger().FileStreamCount() == 0; }, 5000));
    const struct
    {
        qint64 afterMs;
        const char* want; // RESULT of MFILEWANT
        bool waits;       // the download waits for the rest, or is told the file is gone
    } cases[] = {{89 * 1000, "1", true}, {91 * 1000, "0", false}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.afterMs);
        skewMs = row.afterMs;
        c[1].Send(WantRequest(room, QStringLiteral("1")));
        EXPECT_EQ(AttrOf(c[1].WaitFor(QStringLiteral("<MFILEWANT")), QStringLiteral("RESULT")),
                  QString::fromLatin1(row.want));
        CFileStream down;
        ASSERT_TRUE(down.Connect(server->Port()));
        down.Send(Ask(ticket, "010"));
        if (row.waits)
            EXPECT_TRUE(down.Next(200).isNull());
        else
            EXPECT_EQ(down.Next(), QByteArray("<MDE>") + ticket.toLatin1() + "-1");
    }
    // The sender himself may still send the rest, and then it is there for everyone.
    c[0].Send(WantRequest(room, QStringLiteral("1")));
    EXPECT_EQ(AttrOf(c[0].WaitFor(QStringLiteral("<MFILEWANT")), QStringLiteral("FILEKEY")), key);
    CFileStream up;
    ASSERT_TRUE(up.Connect(server->Port()));
    up.Send(Chunk(key, "03100", content.mid(100)));
    ASSERT_TRUE(up.Next().startsWith("<MDS>"));
    CFileStream down;
    ASSERT_TRUE(down.Connect(server->Port()));
    down.Send(Ask(ticket, "010"));
    EXPECT_EQ(down.Next(), QByteArray("<MDQ>") + ticket.toLatin1() + content);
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

namespace {

// A history page as the client reads it: one line a row, "kind number key name size
// ip:port thumbnail" for files, "talk number body" for messages.
QStringList Rows(CTestClient& client, const QString& answer)
{
    const COM_TXT::SParsedMessage parsed = client.work.Parse(answer);
    const COM_TXT::STalkPage* page = parsed.As<COM_TXT::STalkPage>();
    if (!page)
        return {QStringLiteral("not a page")};
    QStringList rows;
    using EKind = COM_TXT::STalkRow::EKind;
    for (const COM_TXT::STalkRow& row : page->rows) {
        switch (row.kind) {
        case EKind::FileSend:
        case EKind::FileRev:
            rows << QStringLiteral("%1 %2 %3 %4 %5 %6 %7:%8 %9")
                        .arg(row.kind == EKind::FileSend ? QStringLiteral("send") : QStringLiteral("rev"),
                             row.NUMBER, row.userKey, row.FILEKEY, row.FILENAME, row.fileSize, row.IP)
                        .arg(row.PORT)
                        .arg(row.THUMBNAIL);
            break;
        case EKind::Talk:
            rows << QStringLiteral("talk %1 %2").arg(row.NUMBER, row.text);
            break;
        default:
            break; // members coming and going
        }
    }
    if (page->TALKCOUNT != rows.size())
        rows << QStringLiteral("TALKCOUNT %1").arg(page->TALKCOUNT);
    return rows;
}

} // namespace

TEST_F(DevServerFiles, HistoryPagesCarryTheRoomsFilesInNumberOrder)
{
    // 1 a message, 2 arvid's file with a thumbnail, 3 brana's file, 4 brana's file not
    // uploaded yet (arriving, as far as anyone knows), 5 a message.
    ASSERT_TRUE(server->Messenger().Says(room, QStringLiteral("U001"), QStringLiteral("one")));
    c[0].Send(FileRequest(room, QStringLiteral("10"), QStringLiteral("a b.bin"), QStringLiteral("VGh1bWI=")));
    const QString mine = AttrOf(c[0].WaitFor(QStringLiteral("<MFILERES")), QStringLiteral("FILEKEY"));
    {
        CFileStream up;
        ASSERT_TRUE(up.Connect(server->Port()));
        up.Send(Chunk(mine, "010", Content(10)));
        ASSERT_TRUE(up.Next().startsWith("<MDS>"));
    }
    const QString branaGot = AttrOf(c[1].WaitFor(QStringLiteral("<MFILEREQ")), QStringLiteral("FILEKEY"));
    c[1].Send(FileRequest(room, QStringLiteral("20"), QStringLiteral("b.txt")));
    const QString hers = AttrOf(c[1].WaitFor(QStringLiteral("<MFILERES")), QStringLiteral("FILEKEY"));
    {
        CFileStream up;
        ASSERT_TRUE(up.Connect(server->Port()));
        up.Send(Chunk(hers, "010", Content(20)));
        ASSERT_TRUE(up.Next().startsWith("<MDS>"));
    }
    const QString arvidGot = AttrOf(c[0].WaitFor(QStringLiteral("<MFILEREQ")), QStringLiteral("FILEKEY"));
    c[1].Send(FileRequest(room, QStringLiteral("30"), QStringLiteral("c.bin")));
    const QString pending = AttrOf(c[1].WaitFor(QStringLiteral("<MFILERES")), QStringLiteral("FILEKEY"));
    const QString arvidWaits = AttrOf(c[0].WaitFor(QStringLiteral("<MFILEREQ")), QStringLiteral("FILEKEY"));
    ASSERT_TRUE(server->Messenger().Says(room, QStringLiteral("U002"), QStringLiteral("two")));
    const QString at = QStringLiteral(" 127.0.0.1:%1 ").arg(server->Port());

    const auto page = [&](int who, qint64 from, int count, const char* sort) {
        c[who].Send(
            c[who].work.MakeGetTalk(room, from, QStringLiteral("0"), count, QString::fromLatin1(sort)));
        return Rows(c[who], c[who].WaitFor(QStringLiteral("<GETTALK")));
    };
    // The sender sees his own file as sent, with his upload key and the others as
    // receivers; the others' files as received, with his own download key (the one
    // his offer named) and where to fetch them.
    EXPECT_EQ(page(0, 0, 20, "DESC"),
              (QStringList{QStringLiteral("talk 1 one"),
                           QStringLiteral("send 2 U002 %1 a b.bin 10 :0 VGh1bWI=").arg(mine),
                           QStringLiteral("rev 3 U002 %1 b.txt 20").arg(arvidGot) + at,
                           QStringLiteral("rev 4 U002 %1 c.bin 30").arg(arvidWaits) + at,
                           QStringLiteral("talk 5 two")}));
    EXPECT_EQ(page(1, 0, 20, "DESC"),
              (QStringList{QStringLiteral("talk 1 one"),
                           QStringLiteral("rev 2 U001 %1 a b.bin 10").arg(branaGot) + at + "VGh1bWI=",
                           QStringLiteral("send 3 U001 %1 b.txt 20 :0 ").arg(hers),
                           QStringLiteral("send 4 U001 %1 c.bin 30 :0 ").arg(pending),
                           QStringLiteral("talk 5 two")}));
    // Paging counts files and messages together.
    EXPECT_EQ(page(0, 0, 2, "DESC"),
              (QStringList{QStringLiteral("rev 4 U002 %1 c.bin 30").arg(arvidWaits) + at,
                           QStringLiteral("talk 5 two")}));
    EXPECT_EQ(page(0, 0, 2, "ASC"),
              (QStringList{QStringLiteral("talk 1 one"),
                           QStringLiteral("send 2 U002 %1 a b.bin 10 :0 VGh1bWI=").arg(mine)}));
    EXPECT_EQ(page(1, 3, 2, "ASC"),
              (QStringList{QStringLiteral("send 3 U001 %1 b.txt 20 :0 ").arg(hers),
                           QStringLiteral("send 4 U001 %1 c.bin 30 :0 ").arg(pending)}));
    // The key in the history downloads the file.
    CFileStream down;
    ASSERT_TRUE(down.Connect(server->Port()));
    down.Send(Ask(arvidGot, "010"));
    EXPECT_EQ(down.Next(), QByteArray("<MDQ>") + arvidGot.toLatin1() + Content(20));
    // Someone outside the room gets no page.
    c[2].Send(c[2].work.MakeGetTalk(room, 0, QStringLiteral("0"), 20, QStringLiteral("DESC")));
    EXPECT_TRUE(c[2].NothingLike(QStringLiteral("<GETTALK")));
    // A file its sender never sent leaves the others' pages once nobody can expect it
    // any more (90 seconds); the sender still sees it.
    skewMs = 89 * 1000;
    EXPECT_EQ(page(0, 4, 1, "ASC"),
              (QStringList{QStringLiteral("rev 4 U002 %1 c.bin 30").arg(arvidWaits) + at}));
    skewMs = 91 * 1000;
    EXPECT_EQ(page(0, 4, 1, "ASC"), (QStringList{QStringLiteral("talk 5 two")}));
    EXPECT_EQ(page(1, 4, 1, "ASC"),
              (QStringList{QStringLiteral("send 4 U001 %1 c.bin 30 :0 ").arg(pending)}));
}

TEST(DevServerFileHistory, ReopenedRoomShowsItsFiles)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    SRV::SServerConfig config = TestConfig();
    config.fileDir = files.path();
    SServer server;
    ASSERT_TRUE(server.Start(SampleCompany(), config));
    // A room with history from before: a message, a file of each, a message.
    SRV::CServerStore& store = server->Store();
    const QString room = store.CreateRoom({QStringLiteral("U001"), QStringLiteral("U002")},
                                          QStringLiteral("1"), 1700000000000LL);
    ASSERT_FALSE(room.isEmpty());
    ASSERT_TRUE(server->Messenger().Says(room, QStringLiteral("U002"), QStringLiteral("here it is")));
    const auto addFile = [&](const QString& key, const QString& sender, const QString& name) {
        SRV::SChatFile file;
        file.fileKey = key;
        file.roomKey = room;
        file.sender = sender;
        file.size = file.stored = 1234;
        file.name = name;
        file.timeMs = store.LastMessage(room)->timeMs + 1000;
        file.number = store.NextNumber(room, file.timeMs);
        return file.number > 0 && store.AddChatFile(file);
    };
    ASSERT_TRUE(
        addFile(QStringLiteral("00000000000000A1"), QStringLiteral("U002"), QStringLiteral("plan.pdf")));
    ASSERT_TRUE(
        addFile(QStringLiteral("00000000000000A2"), QStringLiteral("U001"), QStringLiteral("notes.txt")));
    ASSERT_TRUE(server->Messenger().Says(room, QStringLiteral("U001"), QStringLiteral("thanks")));

    SessionClient arvid;
    arvid.Login(server, QStringLiteral("arvid"), QStringLiteral("orbelinarvid"));
    ASSERT_TRUE(arvid.WaitState(SessionClient::State::Online));
    ASSERT_TRUE(WaitUntil([&] { return arvid.data.m_talkList.Find(room) != nullptr; }));
    CMainCommands commands(arvid.data, arvid.session->Work(),
                           [&arvid](const QString& request) { return arvid.session->Send(request); });
    ASSERT_TRUE(commands.StartChat({QStringLiteral("U002")}));
    ASSERT_TRUE(WaitUntil([&] { return arvid.session->Room(room) && arvid.session->Room(room)->Loaded(); }));
    const CChatRoom* chat = arvid.session->Room(room);
    QStringList shown;
    for (const SChatLine& line : chat->Lines()) {
        if (line.kind == SChatLine::EKind::Message)
            shown << QStringLiteral("%1 %2").arg(line.number).arg(line.text);
        else if (line.kind == SChatLine::EKind::FileSend || line.kind == SChatLine::EKind::FileRev)
            shown << QStringLiteral("%1 %2 %3 %4 %5")
                         .arg(line.number)
                         .arg(line.kind == SChatLine::EKind::FileSend ? QStringLiteral("sent")
                                                                      : QStringLiteral("received"),
                              line.fileName, line.fileSize, line.fileKey);
    }
    // Arvid's own download key for Brana's file, made for him by this page.
    const QString ticket = store.FileTicketOf(QStringLiteral("00000000000000A1"), QStringLiteral("U001"));
    ASSERT_EQ(ticket.size(), 16);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("1 here it is"),
                                  QStringLiteral("2 received plan.pdf 1234 %1").arg(ticket),
                                  QStringLiteral("3 sent notes.txt 1234 00000000000000A2"),
                                  QStringLiteral("4 thanks")}));
}
