// The file-transfer session against a scripted file server on 127.0.0.1 (plain TCP or
// TLS with the test certificates). The server's side cuts the frames it receives and
// answers with payloads spelled out by hand from the stream's wire layout:
//   uploader   -> server      "<MDQ>" key(16, zero padded) L(2 digits) offset(L digits) data
//   server     -> uploader    "<MDS>"...
//   downloader -> server      "<MDS>" key L offset
//   server     -> downloader  "<MDQ>" key(16) data; with no data it is the end
//   server     -> either      "<MDE>" key(16) code(2)
#include "transfer/CFileTrancProgress.h"

#include "net/CFrameCodec.h"

#include "support/EventWait.h"
#include "support/LogCapture.h"
#include "support/TestDirs.h"
#include "support/TestPki.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace COM_SOCKET;
using EState = CFileTrancProgress::EState;

namespace {

const QString kUploadKey = QStringLiteral("K1");
// The 16-byte key field of "K1".
const QByteArray kUploadKeyField = QByteArray("K1") + QByteArray(14, '\0');
// Download keys are 16 characters, so the field is the key itself.
const QString kDownloadKey = QStringLiteral("5F3A9C0B7E21D4A6");
const QByteArray kDownloadKeyField = "5F3A9C0B7E21D4A6";

// The server's answer to an upload chunk; each one lets one more chunk go.
const QByteArray kGoAhead = "<MDS>";
// 5 marker bytes and the 16-byte key with no data after them, which the downloader takes as the
// end.
const QByteArray kDownloadEnd = "<MDQ>5F3A9C0B7E21D4A6"; // 21 bytes

// Bytes (i * 31 + 7) mod 251, so 7, 38, 69 for i = 0, 1, 2. The pattern repeats only every 251
// bytes, and 61440 is no multiple of 251, so a chunk taken from the wrong offset never equals the
// expected one.
QByteArray Content(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + 7) % 251);
    return bytes;
}

// offsetField is a two-digit length L followed by L digits: offset 0 is "010" and 61440 is
// "0561440".
QByteArray UploadFrame(const QByteArray& offsetField, const QByteArray& data)
{
    return "<MDQ>" + kUploadKeyField + offsetField + data;
}

QByteArray DownloadData(const QByteArray& data)
{
    return "<MDQ>" + kDownloadKeyField + data;
}

// The same offset field as an upload chunk, here naming how many bytes the downloader already
// holds.
QByteArray Request(const QByteArray& offsetField)
{
    return "<MDS>" + kDownloadKeyField + offsetField;
}

// A port where nothing listens.
quint16 ClosedPort()
{
    // Port 0 lets the system pick a free port; the probe closes when it goes out of scope, and no
    // listener is left on the port.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The file server's end of every connection the session makes.
class FilePeer
{
public:
    using Reply = std::function<void(int connection, const QByteArray& payload)>;

    // framing must match what the session sends. A non-empty tlsLeaf names the Pki leaf the server
    // presents, and every connection is then TLS.
    explicit FilePeer(Framing framing = Framing::LengthPrefixed, const QString& tlsLeaf = {})
        : m_framing(framing)
    {
        if (!tlsLeaf.isEmpty()) {
            auto tls = std::make_unique<QSslServer>();
            tls->setSslConfiguration(Pki().ServerConfiguration(tlsLeaf));
            m_server = std::move(tls);
        } else {
            m_server = std::make_unique<QTcpServer>();
        }
        m_server->listen(QHostAddress::LocalHost, 0);
        // The loop takes every connection waiting behind one signal.
        QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket* socket = m_server->nextPendingConnection())
                Accept(socket);
        });
    }
    ~FilePeer()
    {
        // A socket still open says it was disconnected while the server deletes it.
        for (const auto& link : m_links)
            QObject::disconnect(link->socket, nullptr, nullptr, nullptr);
        // Reset here while m_links still exists: members are destroyed in reverse order, so
        // m_links would otherwise go before m_server.
        m_server.reset();
    }
    FilePeer(const FilePeer&) = delete;
    FilePeer& operator=(const FilePeer&) = delete;
    quint16 Port() const { return m_server->serverPort(); }
    // One handler at a time; a later OnFrame replaces the earlier one.
    void OnFrame(Reply reply) { m_reply = std::move(reply); }

    // One frame in the connection's framing around a payload.
    void Send(int connection, const QByteArray& payload)
    {
        QByteArray frame;
        // A four-byte little-endian length: a 27-byte payload gets 1b 00 00 00.
        if (m_framing == Framing::LengthPrefixed) {
            const quint32 n = quint32(payload.size());
            frame.append(char(n & 0xFF)).append(char((n >> 8) & 0xFF));
            frame.append(char((n >> 16) & 0xFF)).append(char((n >> 24) & 0xFF));
        } else {
            // The payload size plus one, zero-padded to five digits, then '0': a 27-byte payload
            // gets "000280".
            frame = QByteArray::number(payload.size() + 1).rightJustified(5, '0') + '0';
        }
        QTcpSocket* socket = m_links[size_t(connection)]->socket;
        socket->write(frame + payload);
        // Flushed so that the bytes leave now and not only at the next event loop turn.
        socket->flush();
    }
    void Abort(int connection) { m_links[size_t(connection)]->socket->abort(); }

    int Connections() const { return int(m_links.size()); }
    QList<QByteArray> Frames(int connection) const
    {
        // Checked against the count so that tests may ask before the connection has been accepted.
        return connection < Connections() ? m_links[size_t(connection)]->frames : QList<QByteArray>();
    }
    QByteArray Raw(int connection) const
    {
        return connection < Connections() ? m_links[size_t(connection)]->raw : QByteArray();
    }
    int FrameCount() const
    {
        int n = 0;
        for (const auto& link : m_links)
            n += int(link->frames.size());
        return n;
    }
    bool Closed(int connection) const
    {
        return connection < Connections() && m_links[size_t(connection)]->closed;
    }
    bool WaitFrames(int connection, int n)
    {
        // The condition captures by reference, so it sees frames added while WaitUntil keeps
        // events running.
        return WaitUntil([&] { return Frames(connection).size() >= n; });
    }
    bool WaitClosed(int connection)
    {
        return WaitUntil([&] { return Closed(connection); });
    }

    // Every upload chunk is confirmed.
    void ConfirmEveryChunk()
    {
        // Only chunks are answered; any other frame, such as a download request, gets no reply.
        OnFrame([this](int connection, const QByteArray& payload) {
            if (payload.startsWith("<MDQ>"))
                Send(connection, kGoAhead);
        });
    }
    // Each download request gets the next of these, across connections.
    void AnswerRequests(QList<QByteArray> answers)
    {
        m_answers = std::move(answers);
        OnFrame([this](int connection, const QByteArray& payload) {
            // The answers are shared by all connections, so a resumed download goes on with the
            // rest of the list; once the list is used up, further requests get nothing.
            if (payload.startsWith("<MDS>") && !m_answers.isEmpty())
                Send(connection, m_answers.takeFirst());
        });
    }

private:
    // One accepted connection. The link does not own the socket; frames holds the decoded payloads
    // and raw every byte, framing included.
    struct Link
    {
        QTcpSocket* socket = nullptr;
        std::unique_ptr<CFrameDecoder> decoder;
        QList<QByteArray> frames;
        QByteArray raw;
        bool closed = false;
    };

    void Accept(QTcpSocket* socket)
    {
        // The index is the connection's place in accept order. The lambdas capture it by value and
        // look the link up again, which stays valid because links are never removed and the vector
        // holds pointers.
        const int index = Connections();
        auto link = std::make_unique<Link>();
        link->socket = socket;
        link->decoder = std::make_unique<CFrameDecoder>(m_framing, PayloadMode::Raw);
        m_links.push_back(std::move(link));
        QObject::connect(socket, &QIODevice::readyRead, [this, index] { Read(index); });
        QObject::connect(socket, &QAbstractSocket::disconnected,
                         [this, index] { m_links[size_t(index)]->closed = true; });
        // Bytes already buffered when the connection is taken would otherwise wait until more data
        // brings the next readyRead.
        if (socket->bytesAvailable() > 0)
            Read(index);
    }
    void Read(int index)
    {
        Link& link = *m_links[size_t(index)];
        const QByteArray bytes = link.socket->readAll();
        link.raw += bytes;
        QList<QByteArray> payloads;
        // Payloads are collected first and answered afterwards, so a reply never runs inside Feed;
        // an empty optional is stored as an empty payload.
        link.decoder->Feed(bytes, [&payloads](std::optional<SData>&& entry) {
            payloads << (entry ? entry->binary : QByteArray());
        });
        for (const QByteArray& payload : payloads) {
            // The frame is recorded before the handler runs, so a handler that counts Frames
            // already sees the current one.
            link.frames << payload;
            if (m_reply)
                m_reply(index, payload);
        }
    }

    Framing m_framing;
    std::unique_ptr<QTcpServer> m_server;
    std::vector<std::unique_ptr<Link>> m_links;
    Reply m_reply;
    QList<QByteArray> m_answers;
};

// Fixed sender, receiver, room key, number and time; the resume test expects the room key, number
// and time back in resumeWanted.
STransferItem Item(const QString& key, const QString& localPath, const QString& size)
{
    STransferItem item;
    item.fileName = QFileInfo(localPath).fileName();
    item.localPath = localPath;
    item.size = size;
    item.fileKey = key;
    item.sender = QStringLiteral("U1");
    item.receiver = QStringLiteral("U2");
    item.roomKey = QStringLiteral("R1");
    item.number = QStringLiteral("42");
    item.time = QStringLiteral("1700000000000");
    return item;
}

// A 5 ms resume interval lets the resume-limit tests get through all their requests quickly, and
// intervals of 0 report progress and measure speed at every frame.
STransferTimings Fast()
{
    STransferTimings timings;
    timings.resumeIntervalMs = 5;
    timings.idleTimeoutMs = 5000;
    timings.progressIntervalMs = 0;
    timings.speedIntervalMs = 0;
    return timings;
}

// A session with its signals recorded.
struct Transfer
{
    // Declared before session, which is built with a reference to it, so it is built first and
    // outlives the session.
    CTrustedCertificates trusted;
    CFileTrancProgress session;
    // Member spies built right after session, so they catch every signal from the first start on.
    QSignalSpy progress, started, ended, expired, finish, resume;
    QStringList statuses;
    QList<int> percents;
    QStringList speeds;

    Transfer(const STransferItem& item, quint16 port, const STransferTimings& timings = Fast(),
             const STransferConnection& connection = STransferConnection())
        : session(item, QStringLiteral("127.0.0.1"), port, trusted, connection, timings),
          progress(&session, &CFileTrancProgress::progress), started(&session, &CFileTrancProgress::started),
          ended(&session, &CFileTrancProgress::ended), expired(&session, &CFileTrancProgress::expired),
          finish(&session, &CFileTrancProgress::finishToSend),
          resume(&session, &CFileTrancProgress::resumeWanted)
    {
        session.SetExpiredText(QStringLiteral("The file has expired."));
        // Records the session's texts at each progress signal, so tests can compare the whole
        // sequence and not just the last value.
        QObject::connect(&session, &CFileTrancProgress::progress, [this] {
            statuses << session.StatusText();
            percents << session.PercentX100();
            speeds << session.SpeedText();
        });
    }
    bool WaitState(EState state)
    {
        return WaitUntil([&] { return session.State() == state; });
    }
};

// ---------------------------------------------------------------- upload

struct UploadCase
{
    const char* name;
    qsizetype size;
    QList<QByteArray> offsetFields; // of every chunk, in order
    QList<qsizetype> chunkBytes;
};

TEST(FileSessionUpload, SendsEveryChunkAndIsDoneOnTheLastGoAhead)
{
    // Chunks start every 61440 bytes, and the offset field spells the start: 0 is "010", 61440 is
    // "0561440", 122880 is "06122880". The last chunk of 150000 bytes holds 150000 - 122880 =
    // 27120. An empty file still sends one chunk.
    const UploadCase cases[] = {
        {"empty file: one chunk with no data", 0, {"010"}, {0}},
        {"under the 1000 bytes of the old percent", 1000, {"010"}, {1000}},
        {"exactly one full chunk", 61440, {"010"}, {61440}},
        {"one byte over a chunk", 61441, {"010", "0561440"}, {61440, 1}},
        {"three chunks", 150000, {"010", "0561440", "06122880"}, {61440, 61440, 27120}},
    };
    for (const UploadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        const QByteArray content = Content(c.size);
        const QString path = dir.Write(QStringLiteral("send.bin"), content);
        FilePeer peer;
        peer.ConfirmEveryChunk();
        Transfer t(Item(kUploadKey, path, QString::number(c.size)), peer.Port());
        t.session.StartUpload();
        ASSERT_TRUE(t.WaitState(EState::Done));
        // The session closes its connection after the last go-ahead, which the peer sees as a
        // disconnect.
        ASSERT_TRUE(peer.WaitClosed(0));

        QList<QByteArray> expected;
        qsizetype at = 0;
        for (int i = 0; i < c.offsetFields.size(); ++i) {
            expected << UploadFrame(c.offsetFields[i], content.mid(at, c.chunkBytes[i]));
            at += c.chunkBytes[i];
        }
        EXPECT_EQ(peer.Frames(0), expected);
        EXPECT_EQ(peer.Connections(), 1);
        EXPECT_EQ(t.session.Offset(), c.size);
        EXPECT_EQ(t.session.StatusText(), QStringLiteral("100.00%"));
        EXPECT_EQ(t.session.PercentX100(), 10000);
        ASSERT_EQ(t.finish.size(), 1);
        EXPECT_EQ(t.finish.first().first().toString(), kUploadKey);
        EXPECT_EQ(t.ended.size(), 1);
        EXPECT_EQ(t.started.size(), 1);
        ASSERT_FALSE(t.statuses.isEmpty());
        EXPECT_EQ(t.statuses.last(), QStringLiteral("100.00%"));
        EXPECT_EQ(t.resume.size(), 0);
        EXPECT_FALSE(t.session.IsActive());
        // The file is left as it was.
        EXPECT_EQ(TestDir::Read(path), content);
        // A late go-ahead does not send it again.
        t.session.StartUpload();
        DrainEvents();
        EXPECT_EQ(t.session.State(), EState::Done);
        EXPECT_EQ(peer.Connections(), 1);
    }
}

// Chunks go ahead of the answers up to the configured number, never more, and each
// answer lets exactly one more go; with 1 every chunk waits for its answer.
TEST(FileSessionUpload, ChunksOnTheWayNeverExceedTheWindow)
{
    for (const int window : {1, 4}) {
        SCOPED_TRACE(window);
        TestDir dir;
        const qsizetype size = 61440 * 6 + 100; // seven chunks
        const QByteArray content = Content(size);
        const QString path = dir.Write(QStringLiteral("send.bin"), content);
        FilePeer peer; // answers only when told
        STransferConnection connection;
        connection.uploadChunksInFlight = window;
        Transfer t(Item(kUploadKey, path, QString::number(size)), peer.Port(), Fast(), connection);
        t.session.StartUpload();
        // Waits for the window to fill, then runs events so that any chunk sent beyond the window
        // would show up.
        ASSERT_TRUE(peer.WaitFrames(0, window));
        DrainEvents();
        EXPECT_EQ(peer.Frames(0).size(), window) << "no more than the window before an answer";
        peer.Send(0, kGoAhead);
        ASSERT_TRUE(peer.WaitFrames(0, window + 1));
        DrainEvents();
        EXPECT_EQ(peer.Frames(0).size(), window + 1);
        EXPECT_EQ(t.session.Offset(), 61440) << "only what the server confirmed counts";
        // From here each new chunk is confirmed as it arrives; the chunks already out still need
        // the answers sent in the loop below.
        peer.ConfirmEveryChunk();
        for (int i = 0; i < window; ++i)
            peer.Send(0, kGoAhead); // the answers owed for the chunks already out
        ASSERT_TRUE(t.WaitState(EState::Done));
        QList<QByteArray> expected;
        for (qsizetype at = 0; at < size; at += 61440) {
            const QByteArray offset = QByteArray::number(at);
            // The offset field of each chunk start: the two-digit length, then the digits, as in
            // "06122880".
            expected << UploadFrame(QByteArray::number(offset.size()).rightJustified(2, '0') + offset,
                                    content.mid(at, 61440));
        }
        EXPECT_EQ(peer.Frames(0), expected) << "every chunk once, in order";
    }
}

TEST(FileSessionUpload, FirstChunkOnTheWireInEitherFraming)
{
    struct Case
    {
        const char* name;
        Framing framing;
        QByteArray wire;
    } cases[] = {
        {"length-prefixed", Framing::LengthPrefixed,
         QByteArray("\x1b\x00\x00\x00<MDQ>K1", 11) + QByteArray(14, '\0') + "010abc"},
        {"decimal header", Framing::DecimalHeader,
         QByteArray("000280<MDQ>K1") + QByteArray(14, '\0') + "010abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        FilePeer peer(c.framing);
        peer.ConfirmEveryChunk();
        STransferConnection connection;
        connection.framing = c.framing;
        Transfer t(Item(kUploadKey, dir.Write(QStringLiteral("a.txt"), "abc"), QStringLiteral("3")),
                   peer.Port(), Fast(), connection);
        t.session.StartUpload();
        ASSERT_TRUE(t.WaitState(EState::Done));
        EXPECT_EQ(peer.Raw(0), c.wire);
    }
}

TEST(FileSessionUpload, ResumesFromTheLastConfirmedChunkAfterADrop)
{
    TestDir dir;
    const QByteArray content = Content(150000);
    const QString path = dir.Write(QStringLiteral("big.bin"), content);
    FilePeer peer;
    // The first connection confirms one chunk and breaks on the second.
    peer.OnFrame([&peer](int connection, const QByteArray& payload) {
        if (!payload.startsWith("<MDQ>"))
            return;
        // Frames(0) already holds the payload being handled, so size 2 means the second chunk has
        // just arrived; it gets no answer, and the connection drops.
        if (connection == 0 && peer.Frames(0).size() == 2)
            peer.Abort(0);
        else
            peer.Send(connection, kGoAhead);
    });
    LogCapture log;
    Transfer t(Item(kUploadKey, path, QStringLiteral("150000")), peer.Port());
    t.session.StartUpload();
    // Waiting to resume, with only the confirmed first chunk counted; the unanswered second one is
    // not.
    ASSERT_TRUE(t.WaitState(EState::WaitingResume));
    EXPECT_TRUE(t.session.IsActive());
    EXPECT_EQ(t.session.Offset(), 61440);
    EXPECT_EQ(t.finish.size(), 0);
    EXPECT_EQ(t.ended.size(), 0);
    EXPECT_TRUE(log.Has(QStringLiteral("[MESS]CFileTrancProgress::OnClose.......................")));

    // The owner asks the server to go on, naming the item.
    ASSERT_TRUE(WaitUntil([&] { return t.resume.size() >= 2; }));
    EXPECT_EQ(t.resume.first().at(0).toString(), QStringLiteral("R1"));
    EXPECT_EQ(t.resume.first().at(1).toString(), QStringLiteral("42"));
    EXPECT_EQ(t.resume.first().at(2).toULongLong(), 1700000000000ULL);

    // The server's go-ahead restarts it on a new connection.
    t.session.StartUpload();
    // A start resets the resume counter and stops the requests before the new connection is up.
    EXPECT_EQ(t.session.ResumeRequests(), 0);
    EXPECT_FALSE(t.session.ResumeRequestsRunning());
    ASSERT_TRUE(t.WaitState(EState::Done));
    ASSERT_EQ(peer.Connections(), 2);
    // The chunk lost with the first connection goes again.
    EXPECT_EQ(peer.Frames(1), (QList<QByteArray>{UploadFrame("0561440", content.mid(61440, 61440)),
                                                 UploadFrame("06122880", content.mid(122880))}));
    // The first connection got the first chunk intact before the abort.
    EXPECT_EQ(peer.Frames(0).first(), UploadFrame("010", content.left(61440)));
    EXPECT_EQ(t.started.size(), 2);
    EXPECT_EQ(t.finish.size(), 1);
    EXPECT_EQ(t.ended.size(), 1);
}

TEST(FileSessionUpload, AFileThatCannotBeSentFailsAndNothingIsSent)
{
    struct Case
    {
        const char* name;
        const char* file; // written with 1000 bytes unless null
        const char* path;
        const char* size;
        QString key;
    } cases[] = {
        {"missing file", nullptr, "gone.bin", "1000", kUploadKey},
        {"a folder, not a file", nullptr, "", "1000", kUploadKey},
        {"size text that is not a number", "a.bin", "a.bin", "1000x", kUploadKey},
        {"negative size text", "a.bin", "a.bin", "-1", kUploadKey},
        {"file larger than offered", "a.bin", "a.bin", "999", kUploadKey},
        {"file smaller than offered", "a.bin", "a.bin", "1001", kUploadKey},
        {"key longer than its 16 bytes", "a.bin", "a.bin", "1000", QStringLiteral("0123456789ABCDEFG")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        if (c.file)
            dir.Write(QString::fromLatin1(c.file), Content(1000));
        const QString path = dir.Path(QString::fromLatin1(c.path));
        FilePeer peer;
        peer.ConfirmEveryChunk();
        Transfer t(Item(c.key, path, QString::fromLatin1(c.size)), peer.Port());
        t.session.StartUpload();
        // Fails before any frame reaches the peer; FailureText must say why.
        ASSERT_TRUE(t.WaitState(EState::Failed));
        DrainEvents();
        EXPECT_FALSE(t.session.FailureText().isEmpty());
        EXPECT_EQ(t.ended.size(), 1);
        EXPECT_EQ(peer.FrameCount(), 0);
        EXPECT_EQ(t.finish.size(), 0);
        EXPECT_FALSE(t.session.ResumeRequestsRunning());
        EXPECT_FALSE(t.session.IsActive());
        // Only for the missing file: checks that opening it to read did not create it.
        if (!c.file && *c.path) {
            EXPECT_FALSE(QFileInfo::exists(path)) << "the upload created the file it was to read";
        }
    }
}

TEST(FileSessionUpload, AChunkTheConnectionCannotTakeYetGoesWhenItIsWritable)
{
    TestDir dir;
    const QByteArray content = Content(61441);
    FilePeer peer;
    peer.ConfirmEveryChunk();
    Transfer t(Item(kUploadKey, dir.Write(QStringLiteral("b.bin"), content), QStringLiteral("61441")),
               peer.Port());
    t.session.StartUpload();
    CTcpSocketEx* connection = t.session.Connection();
    ASSERT_NE(connection, nullptr);
    // A negative high water makes the socket hold back every frame, as if its send buffer were
    // full.
    connection->SetSendHighWater(-1); // every frame has to wait
    // Connection() is already set right after StartUpload, so the spy can watch the connection
    // being made.
    QSignalSpy up(connection, &CTcpSocketEx::connected);
    ASSERT_TRUE(up.wait(10000));
    ASSERT_TRUE(WaitUntil([&] { return peer.Connections() == 1; }));
    DrainEvents();
    // Connected, yet nothing sent: the held chunk waits for the next writable notice.
    EXPECT_EQ(peer.FrameCount(), 0);
    EXPECT_EQ(t.session.State(), EState::Transferring);

    // Back to a high water that a chunk fits under, so the held chunk can go on the next notice.
    connection->SetSendHighWater(4 * 1024 * 1024);
    emit connection->writable();
    emit connection->writable(); // a second notice sends nothing twice
    ASSERT_TRUE(t.WaitState(EState::Done));
    EXPECT_EQ(peer.Frames(0), (QList<QByteArray>{UploadFrame("010", content.left(61440)),
                                                 UploadFrame("0561440", content.mid(61440))}));
}

// ---------------------------------------------------------------- download

struct DownloadCase
{
    const char* name;
    qint64 total;
    QList<QByteArray> answers;  // to each request, in order
    QList<QByteArray> requests; // expected, byte for byte
    QByteArray content;
};

TEST(FileSessionDownload, PiecesAreDataByTheSizeAndTheEndCompletesTheFile)
{
    // Request offsets are the bytes held so far: 0 is "010", 6 is "016", 11 is "0211". A piece
    // holds the frame's length minus 21 bytes: "abcdef" makes a 27-byte frame and "ghijk" a
    // 26-byte one.
    const DownloadCase cases[] = {
        {"a 27-byte frame writes 6 bytes",
         6,
         {DownloadData("abcdef"), kDownloadEnd},
         {Request("010"), Request("016")},
         "abcdef"},
        {"a 26-byte frame once every byte is there is the end",
         6,
         {DownloadData("abcdef"), DownloadData("vwxyz")},
         {Request("010"), Request("016")},
         "abcdef"},
        {"a 3-byte file in a 24-byte frame",
         3,
         {DownloadData("xyz"), kDownloadEnd},
         {Request("010"), Request("013")},
         "xyz"},
        {"a last piece of 5 bytes",
         11,
         {DownloadData("abcdef"), DownloadData("ghijk"), kDownloadEnd},
         {Request("010"), Request("016"), Request("0211")},
         "abcdefghijk"},
        {"an empty file", 0, {kDownloadEnd}, {Request("010")}, ""},
    };
    for (const DownloadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        const QString path = dir.Path(QStringLiteral("got.txt"));
        FilePeer peer;
        peer.AnswerRequests(c.answers);
        Transfer t(Item(kDownloadKey, path, QString::number(c.total)), peer.Port());
        t.session.StartDownload();
        ASSERT_TRUE(t.WaitState(EState::Done));
        ASSERT_TRUE(peer.WaitClosed(0));
        EXPECT_EQ(peer.Frames(0), c.requests);
        EXPECT_EQ(TestDir::Read(path), c.content);
        // The data goes to a .part file next to the target, and only the finished file gets the
        // final name, so no .part is left.
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".part")));
        EXPECT_EQ(t.session.Item().localPath, path);
        EXPECT_EQ(t.session.Offset(), c.total);
        EXPECT_EQ(t.session.StatusText(), QStringLiteral("100.00%"));
        EXPECT_EQ(t.session.PercentX100(), 10000);
        ASSERT_EQ(t.finish.size(), 1);
        EXPECT_EQ(t.finish.first().first().toString(), kDownloadKey);
        EXPECT_EQ(t.ended.size(), 1);
        EXPECT_EQ(t.started.size(), 1);
        EXPECT_EQ(t.resume.size(), 0);
        // Received files are data: no execute bits.
        const QFile::Permissions permissions = QFileInfo(path).permissions();
        EXPECT_FALSE(permissions & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
    }
}

// Far from the end the downloader asks for up to four pieces before the first comes;
// near the end it asks for one at a time. A server that answers with a shorter piece
// than asked for (this one does, once) leaves the pieces asked for ahead of it at the
// wrong place: they are let go and the file still comes out whole.
TEST(FileSessionDownload, PiecesAreAskedForAheadAndAShortPieceLosesNothing)
{
    const qsizetype total = 61440 * 5 + 100;
    const QByteArray content = Content(total);
    for (const bool shortFirst : {false, true}) {
        SCOPED_TRACE(shortFirst ? "first piece short" : "full pieces");
        TestDir dir;
        const QString path = dir.Path(QStringLiteral("got.bin"));
        FilePeer peer;
        QList<qint64> offsets;
        int unanswered = 0, mostUnanswered = 0;
        QList<QByteArray> queue; // requests waiting for their answer, answered a turn later
        peer.OnFrame([&](int connection, const QByteArray& payload) {
            // "<MDS>" + key + 2 digits + offset
            const qint64 offset = payload.mid(5 + kDownloadKeyField.size() + 2).toLongLong();
            offsets << offset;
            mostUnanswered = qMax(mostUnanswered, ++unanswered);
            // Each answer waits one event loop turn so that further requests can come in first;
            // unanswered counts the requests waiting at the same time.
            QTimer::singleShot(0, [&, connection, offset] {
                --unanswered;
                // With shortFirst, the request at 0 gets 1000 bytes instead of 61440.
                const qint64 piece = shortFirst && offset == 0 ? 1000 : 61440;
                peer.Send(connection,
                          offset >= total ? kDownloadEnd : DownloadData(content.mid(offset, piece)));
            });
        });
        STransferConnection connection;
        connection.downloadPiecesAhead = 4;
        Transfer t(Item(kDownloadKey, path, QString::number(total)), peer.Port(), Fast(), connection);
        t.session.StartDownload();
        ASSERT_TRUE(t.WaitState(EState::Done));
        EXPECT_EQ(TestDir::Read(path), content);
        EXPECT_EQ(offsets.first(), 0);
        EXPECT_EQ(offsets.last(), total) << "the last request asks past the end";
        EXPECT_GT(mostUnanswered, 1) << "pieces asked for ahead";
        EXPECT_LE(mostUnanswered, 4);
        if (shortFirst)
            EXPECT_TRUE(offsets.contains(1000)) << "asked again from where the short piece ended";
        else
            EXPECT_EQ(offsets, (QList<qint64>{0, 61440, 122880, 184320, 245760, 307200, total}));
    }
}

TEST(FileSessionDownload, AnEndBeforeTheSizeIsNeverDoneAndTheResumeAppends)
{
    TestDir dir;
    const QString path = dir.Path(QStringLiteral("got.txt"));
    const QString part = path + QStringLiteral(".part");
    FilePeer peer;
    // The first two answers go to the first connection and the last two to the resumed one.
    peer.AnswerRequests({DownloadData("abcdef"), kDownloadEnd, DownloadData("ghij"), kDownloadEnd});
    Transfer t(Item(kDownloadKey, path, QStringLiteral("10")), peer.Port());
    t.session.StartDownload();
    // Only 6 of the 10 bytes came before the end frame, so this is a drop, not a finish.
    ASSERT_TRUE(t.WaitState(EState::WaitingResume));
    EXPECT_EQ(t.finish.size(), 0);
    EXPECT_EQ(t.ended.size(), 0);
    EXPECT_NE(t.session.StatusText(), QStringLiteral("100.00%"));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(TestDir::Read(part), "abcdef");
    ASSERT_TRUE(WaitUntil([&] { return t.resume.size() >= 1; }));

    t.session.StartDownload();
    ASSERT_TRUE(t.WaitState(EState::Done));
    ASSERT_EQ(peer.Connections(), 2);
    // The resumed connection asks from 6, then from 10 once "ghij" has arrived.
    EXPECT_EQ(peer.Frames(1), (QList<QByteArray>{Request("016"), Request("0210")}));
    EXPECT_EQ(TestDir::Read(path), "abcdefghij");
    EXPECT_EQ(t.finish.size(), 1);
}

TEST(FileSessionDownload, MoreDataThanTheSizeFailsAndKeepsThePartialFile)
{
    TestDir dir;
    const QString path = dir.Path(QStringLiteral("got.txt"));
    FilePeer peer;
    // 3 + 6 = 9 bytes for a 5-byte file.
    peer.AnswerRequests({DownloadData("abc"), DownloadData("defghi")});
    Transfer t(Item(kDownloadKey, path, QStringLiteral("5")), peer.Port());
    t.session.StartDownload();
    ASSERT_TRUE(t.WaitState(EState::Failed));
    EXPECT_FALSE(t.session.FailureText().isEmpty());
    EXPECT_EQ(t.finish.size(), 0);
    EXPECT_EQ(t.ended.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(path));
    // The piece that ran past the size is not written; .part keeps the 3 bytes before it.
    EXPECT_EQ(TestDir::Read(path + QStringLiteral(".part")), "abc");
    EXPECT_FALSE(t.session.ResumeRequestsRunning());
    ASSERT_TRUE(peer.WaitClosed(0));
}

TEST(FileSessionDownload, AFreshDownloadStartsAnOldPartialFileAgain)
{
    TestDir dir;
    const QString path = dir.Path(QStringLiteral("got.txt"));
    // A .part file from another run; a fresh start asks from offset 0 and does not append to it.
    dir.Write(QStringLiteral("got.txt.part"), "left over from before");
    FilePeer peer;
    peer.AnswerRequests({DownloadData("abcdef"), kDownloadEnd});
    Transfer t(Item(kDownloadKey, path, QStringLiteral("6")), peer.Port());
    t.session.StartDownload();
    ASSERT_TRUE(t.WaitState(EState::Done));
    EXPECT_EQ(peer.Frames(0).first(), Request("010"));
    EXPECT_EQ(TestDir::Read(path), "abcdef");
}

TEST(FileSessionDownload, ANameTakenMeanwhileGetsTheNextFreeNumber)
{
    struct Case
    {
        const char* name;
        QStringList existing;
        const char* wanted;
        const char* written;
    } cases[] = {
        {"the name is free", {}, "report.pdf", "report.pdf"},
        {"name and (1) taken", {"report.pdf", "report(1).pdf"}, "report.pdf", "report(2).pdf"},
        {"no extension", {"notes"}, "notes", "notes(1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        FilePeer peer;
        // The other files appear while the download runs.
        peer.OnFrame([&](int connection, const QByteArray& payload) {
            // The other files appear on the first request, after the download has picked its name,
            // so the name has to be checked again when the file is put in place.
            if (peer.Frames(connection).size() == 1) {
                for (const QString& name : c.existing)
                    dir.Write(name, "someone else's");
                peer.Send(connection, DownloadData("abcdef"));
            } else if (payload.startsWith("<MDS>")) {
                peer.Send(connection, kDownloadEnd);
            }
        });
        const QString wanted = dir.Path(QString::fromLatin1(c.wanted));
        Transfer t(Item(kDownloadKey, wanted, QStringLiteral("6")), peer.Port());
        t.session.StartDownload();
        ASSERT_TRUE(t.WaitState(EState::Done));
        const QString written = dir.Path(QString::fromLatin1(c.written));
        // Item() reports the name actually written, in both the path and the file name.
        EXPECT_EQ(t.session.Item().localPath, written);
        EXPECT_EQ(t.session.Item().fileName, QString::fromLatin1(c.written));
        EXPECT_EQ(TestDir::Read(written), "abcdef");
        for (const QString& name : c.existing)
            EXPECT_EQ(TestDir::Read(dir.Path(name)), "someone else's");
    }
}

// ---------------------------------------------------------------- ends, drops, limits

TEST(FileSession, TheServersEndFrameExpiresOrDrops)
{
    struct Case
    {
        const char* name;
        CFileTrancProgress::EDirection direction;
        QByteArray end;
        EState state;
    } cases[] = {
        {"upload, code -1", CFileTrancProgress::EDirection::Upload, "<MDE>" + kUploadKeyField + "-1",
         EState::Expired},
        {"download, code -1", CFileTrancProgress::EDirection::Download, "<MDE>" + kDownloadKeyField + "-1",
         EState::Expired},
        {"upload, code 00", CFileTrancProgress::EDirection::Upload, "<MDE>" + kUploadKeyField + "00",
         EState::WaitingResume},
        {"download, code 00", CFileTrancProgress::EDirection::Download, "<MDE>" + kDownloadKeyField + "00",
         EState::WaitingResume},
        {"no code at all", CFileTrancProgress::EDirection::Upload, "<MDE>" + kUploadKeyField + "0",
         EState::WaitingResume},
        {"a code that is no number", CFileTrancProgress::EDirection::Download,
         "<MDE>" + kDownloadKeyField + "x1", EState::WaitingResume},
        {"the marker alone", CFileTrancProgress::EDirection::Upload, "<MDE>", EState::WaitingResume},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        const bool upload = c.direction == CFileTrancProgress::EDirection::Upload;
        const QString path =
            upload ? dir.Write(QStringLiteral("f.bin"), Content(100)) : dir.Path(QStringLiteral("f"));
        FilePeer peer;
        // Every frame, chunk or request, is answered with the end frame.
        peer.OnFrame([&](int connection, const QByteArray&) { peer.Send(connection, c.end); });
        Transfer t(Item(upload ? kUploadKey : kDownloadKey, path, QStringLiteral("100")), peer.Port());
        upload ? t.session.StartUpload() : t.session.StartDownload();
        ASSERT_TRUE(t.WaitState(c.state));
        ASSERT_TRUE(peer.WaitClosed(0));
        EXPECT_EQ(t.finish.size(), 0);
        if (c.state == EState::Expired) {
            EXPECT_EQ(t.session.StatusText(), QStringLiteral("The file has expired."));
            // On expiry PercentX100 is 100, and the status is the text given to SetExpiredText.
            EXPECT_EQ(t.session.PercentX100(), 100);
            EXPECT_EQ(t.expired.size(), 1);
            EXPECT_EQ(t.ended.size(), 1);
            ASSERT_FALSE(t.statuses.isEmpty());
            EXPECT_EQ(t.statuses.last(), QStringLiteral("The file has expired."));
            EXPECT_FALSE(t.session.ResumeRequestsRunning());
            EXPECT_EQ(t.resume.size(), 0);
            // A later start leaves an expired session alone and opens no connection.
            upload ? t.session.StartUpload() : t.session.StartDownload();
            DrainEvents();
            EXPECT_EQ(t.session.State(), EState::Expired);
            EXPECT_EQ(peer.Connections(), 1);
        } else {
            EXPECT_EQ(t.expired.size(), 0);
            EXPECT_EQ(t.ended.size(), 0);
            EXPECT_TRUE(WaitUntil([&] { return t.resume.size() >= 1; }));
        }
    }
}

TEST(FileSession, NoFrameForTheIdleTimeIsADrop)
{
    TestDir dir;
    FilePeer peer; // takes the chunk and never answers
    STransferTimings timings = Fast();
    // 100 ms without a frame from the server counts as a drop.
    timings.idleTimeoutMs = 100;
    LogCapture log;
    Transfer t(Item(kUploadKey, dir.Write(QStringLiteral("f.bin"), Content(10)), QStringLiteral("10")),
               peer.Port(), timings);
    t.session.StartUpload();
    ASSERT_TRUE(peer.WaitFrames(0, 1));
    ASSERT_TRUE(t.WaitState(EState::WaitingResume));
    EXPECT_TRUE(peer.WaitClosed(0));
    EXPECT_TRUE(log.Has(
        QStringLiteral("[MESS]...........................TimeOut...................................")));
    EXPECT_TRUE(log.Has(QStringLiteral("[MESS]CFileTrancProgress::OnClose.......................")));
    EXPECT_TRUE(WaitUntil([&] { return t.resume.size() >= 1; }));
    EXPECT_EQ(t.ended.size(), 0);
}

TEST(FileSession, ResumeRequestsStopAtTheLimitAndCountAgainAfterARestart)
{
    TestDir dir;
    // Nothing listens: every start is a drop at once.
    Transfer t(Item(kUploadKey, dir.Write(QStringLiteral("f.bin"), Content(10)), QStringLiteral("10")),
               ClosedPort());
    t.session.StartUpload();
    // 22 is the default maxResumeRequests; Fast() keeps it and shortens only the interval.
    ASSERT_TRUE(WaitUntil([&] { return t.resume.size() >= 22; }));
    ASSERT_TRUE(WaitUntil([&] { return !t.session.ResumeRequestsRunning(); }));
    DrainEvents();
    EXPECT_EQ(t.resume.size(), 22);
    EXPECT_EQ(t.session.ResumeRequests(), 22);
    EXPECT_EQ(t.session.State(), EState::WaitingResume);

    // A restart counts from 0 again, so a second drop asks as often as the first.
    t.session.StartUpload();
    EXPECT_EQ(t.session.ResumeRequests(), 0);
    ASSERT_TRUE(WaitUntil([&] { return t.resume.size() >= 44; }));
    ASSERT_TRUE(WaitUntil([&] { return !t.session.ResumeRequestsRunning(); }));
    DrainEvents();
    EXPECT_EQ(t.resume.size(), 44);
    EXPECT_EQ(t.session.ResumeRequests(), 22);

    // The server's refusal stops them at once.
    t.session.StartUpload();
    ASSERT_TRUE(WaitUntil([&] { return t.resume.size() >= 45; }));
    t.session.StopResumeRequests();
    EXPECT_FALSE(t.session.ResumeRequestsRunning());
    const qsizetype stoppedAt = t.resume.size();
    DrainEvents();
    // No request follows the stop, even after events have run.
    EXPECT_EQ(t.resume.size(), stoppedAt);
}

TEST(FileSession, CancelClosesEverythingAndKeepsThePartialDownload)
{
    TestDir dir;
    const QString path = dir.Path(QStringLiteral("got.txt"));
    FilePeer peer;
    peer.AnswerRequests({DownloadData("abcdef")}); // then silence
    Transfer t(Item(kDownloadKey, path, QStringLiteral("12")), peer.Port());
    t.session.StartDownload();
    // The second frame is the request after "abcdef", which gets no answer, so the download stops
    // partway.
    ASSERT_TRUE(peer.WaitFrames(0, 2));
    t.session.Cancel();
    // Cancel takes effect at once: the state is Cancelled before any event runs.
    EXPECT_EQ(t.session.State(), EState::Cancelled);
    EXPECT_FALSE(t.session.IsActive());
    EXPECT_EQ(t.ended.size(), 1);
    ASSERT_TRUE(peer.WaitClosed(0));
    EXPECT_EQ(TestDir::Read(path + QStringLiteral(".part")), "abcdef");
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(t.finish.size(), 0);
    // A second Cancel does not emit ended again.
    t.session.Cancel();
    EXPECT_EQ(t.ended.size(), 1);
    // A go-ahead that comes late does not bring it back.
    t.session.StartDownload();
    DrainEvents();
    EXPECT_EQ(t.session.State(), EState::Cancelled);
    EXPECT_EQ(peer.Connections(), 1);

    // Cancelled while waiting to resume: the requests stop.
    Transfer waiting(Item(kUploadKey, dir.Write(QStringLiteral("f.bin"), Content(10)), QStringLiteral("10")),
                     ClosedPort());
    waiting.session.StartUpload();
    ASSERT_TRUE(WaitUntil([&] { return waiting.resume.size() >= 1; }));
    waiting.session.Cancel();
    EXPECT_EQ(waiting.session.State(), EState::Cancelled);
    EXPECT_FALSE(waiting.session.ResumeRequestsRunning());
    EXPECT_EQ(waiting.ended.size(), 1);
}

TEST(FileSession, ProgressIsRateLimitedAndTheEndIsAlwaysReported)
{
    struct Case
    {
        const char* name;
        int intervalMs;
        QStringList statuses;
    } cases[] = {
        {"every frame", 0, {"40.96%", "81.92%", "100.00%"}},
        {"an hour apart: the end alone", 3600000, {"100.00%"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        FilePeer peer;
        peer.ConfirmEveryChunk();
        STransferTimings timings = Fast();
        timings.progressIntervalMs = c.intervalMs;
        Transfer t(
            Item(kUploadKey, dir.Write(QStringLiteral("f.bin"), Content(150000)), QStringLiteral("150000")),
            peer.Port(), timings);
        t.session.StartUpload();
        ASSERT_TRUE(t.WaitState(EState::Done));
        EXPECT_EQ(t.statuses, c.statuses);
    }
}

TEST(FileSession, PercentAndSpeedTexts)
{
    // Small files show a real percent, and nothing reads 100 % before the last byte.
    TestDir dir;
    {
        FilePeer peer;
        peer.AnswerRequests({DownloadData(Content(100)), DownloadData(Content(400)), kDownloadEnd});
        Transfer t(Item(kDownloadKey, dir.Path(QStringLiteral("small")), QStringLiteral("500")), peer.Port());
        t.session.StartDownload();
        ASSERT_TRUE(t.WaitState(EState::Done));
        // 100 of 500 bytes is 20.00%; the end frame reports 100.00% a second time.
        EXPECT_EQ(t.statuses, (QStringList{"20.00%", "100.00%", "100.00%"}));
        EXPECT_EQ(t.percents, (QList<int>{2000, 10000, 10000}));
    }
    {
        FilePeer peer;
        peer.ConfirmEveryChunk();
        Transfer t(
            Item(kUploadKey, dir.Write(QStringLiteral("f.bin"), Content(61441)), QStringLiteral("61441")),
            peer.Port());
        t.session.StartUpload();
        ASSERT_TRUE(t.WaitState(EState::Done));
        // 61440 of 61441 is 99.998%, shown as 99.99%: the value is cut, not rounded, so 100.00%
        // waits for the last byte.
        EXPECT_EQ(t.statuses, (QStringList{"99.99%", "100.00%"}));
        EXPECT_EQ(t.percents, (QList<int>{9999, 10000}));
        // Measured at every frame here: the 60 KiB of the first chunk.
        ASSERT_FALSE(t.speeds.isEmpty());
        EXPECT_EQ(t.speeds.first(), QStringLiteral("60kb"));
    }
}

TEST(FileSession, EverySessionHasANumberOfItsOwnAndTheDefaultsAreTheHouseValues)
{
    CTrustedCertificates trusted;
    const STransferItem item = Item(kUploadKey, QStringLiteral("/nonexistent"), QStringLiteral("1"));
    // No start is called, so nothing connects to port 1; the two sessions exist only for their
    // numbers.
    CFileTrancProgress first(item, QStringLiteral("127.0.0.1"), 1, trusted, STransferConnection());
    CFileTrancProgress second(item, QStringLiteral("127.0.0.1"), 1, trusted, STransferConnection());
    // Each session built takes the next number, one more than the session built before it.
    EXPECT_EQ(second.SessionNumber(), first.SessionNumber() + 1);
    EXPECT_EQ(first.State(), EState::Idle);

    const STransferTimings timings;
    EXPECT_EQ(timings.resumeIntervalMs, 3000);
    EXPECT_EQ(timings.maxResumeRequests, 22);
    EXPECT_EQ(timings.idleTimeoutMs, 10000);
    EXPECT_EQ(timings.progressIntervalMs, 500);
    EXPECT_EQ(timings.speedIntervalMs, 1000);
}

TEST(FileSession, DestroyingTheSessionClosesItsConnection)
{
    TestDir dir;
    FilePeer peer; // never answers
    auto t = std::make_unique<Transfer>(
        Item(kUploadKey, dir.Write(QStringLiteral("f.bin"), Content(10)), QStringLiteral("10")), peer.Port());
    t->session.StartUpload();
    ASSERT_TRUE(peer.WaitFrames(0, 1));
    // Destroying the Transfer destroys the session, which must close the connection the peer still
    // holds open.
    t.reset();
    EXPECT_TRUE(peer.WaitClosed(0));
}

// ---------------------------------------------------------------- TLS

class FileSessionTls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipped, not failed, where Qt has no TLS backend.
        if (!QSslSocket::supportsSsl())
            GTEST_SKIP() << "no TLS backend";
        ASSERT_TRUE(Pki().Ok()) << "openssl could not make the test certificates";
    }
};

TEST_F(FileSessionTls, ThePinnedCertificateIsTakenAndFileStartIsTheFirstFrame)
{
    TestDir dir;
    // The server presents the "loopback" leaf, and the session pins that same certificate.
    FilePeer peer(Framing::LengthPrefixed, QStringLiteral("loopback"));
    peer.ConfirmEveryChunk();
    STransferConnection connection;
    connection.useSsl = true;
    connection.pinned = Pki().Certificate(QStringLiteral("loopback"));
    Transfer t(Item(kUploadKey, dir.Write(QStringLiteral("a.txt"), "abc"), QStringLiteral("3")), peer.Port(),
               Fast(), connection);
    t.session.StartUpload();
    // Connection() exists once StartUpload has run; with a matching pin, no certificate question
    // may be asked.
    QSignalSpy question(t.session.Connection(), &CTcpSocketEx::certificateQuestion);
    ASSERT_TRUE(t.WaitState(EState::Done));
    EXPECT_EQ(question.size(), 0);
    // 0x0d is 13, the length of the start frame text, which goes on the wire ahead of the first
    // chunk.
    EXPECT_EQ(peer.Raw(0), QByteArray("\x0d\x00\x00\x00"
                                      "FILESTART....",
                                      17) +
                               QByteArray("\x1b\x00\x00\x00<MDQ>K1", 11) + QByteArray(14, '\0') + "010abc");
}

TEST_F(FileSessionTls, AnyOtherCertificateIsRefusedWithoutAQuestion)
{
    struct Case
    {
        const char* name;
        const char* serverLeaf;
        const char* pinnedLeaf; // null: nothing pinned
    } cases[] = {
        {"another certificate", "elsewhere", "loopback"},
        {"no certificate pinned", "loopback", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        FilePeer peer(Framing::LengthPrefixed, QString::fromLatin1(c.serverLeaf));
        peer.ConfirmEveryChunk();
        STransferConnection connection;
        connection.useSsl = true;
        if (c.pinnedLeaf)
            connection.pinned = Pki().Certificate(QString::fromLatin1(c.pinnedLeaf));
        LogCapture log;
        Transfer t(Item(kUploadKey, dir.Write(QStringLiteral("a.txt"), "abc"), QStringLiteral("3")),
                   peer.Port(), Fast(), connection);
        t.session.StartUpload();
        QSignalSpy question(t.session.Connection(), &CTcpSocketEx::certificateQuestion);
        // A refused certificate is handled as a drop: the session waits to resume, and nothing
        // reaches the server.
        ASSERT_TRUE(t.WaitState(EState::WaitingResume));
        DrainEvents();
        EXPECT_EQ(question.size(), 0);
        EXPECT_EQ(peer.FrameCount(), 0);
        EXPECT_TRUE(log.Has(QStringLiteral("[MESS]Could not verify SSL certificate")));
        EXPECT_EQ(t.finish.size(), 0);
    }
}

TEST_F(FileSessionTls, APinnedConnectionRefusesACertificateThatVerifiesButIsNotThePin)
{
    struct Case
    {
        const char* name;
        const char* pinnedLeaf;
        bool secure;
    } cases[] = {
        {"verified and pinned", "loopback", true},
        {"verified, another pinned", "elsewhere", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilePeer peer(Framing::LengthPrefixed, QStringLiteral("loopback"));
        CTrustedCertificates trusted;
        CTcpSocketEx socket(trusted, true);
        socket.SetExtraCaCertificates(Pki().Ca()); // so verification itself passes
        socket.SetStartFrame(QStringLiteral("FILESTART...."));
        // The CA is trusted, so verification passes, and only the pin decides.
        socket.SetPinnedCertificate(Pki().Certificate(QString::fromLatin1(c.pinnedLeaf)));
        QSignalSpy secure(&socket, &CTcpSocketEx::secureReady);
        QSignalSpy closed(&socket, &CTcpSocketEx::closed);
        QSignalSpy question(&socket, &CTcpSocketEx::certificateQuestion);
        socket.ConnectTo(QStringLiteral("127.0.0.1"), peer.Port(), PayloadMode::Raw);
        // Ends on whichever comes first, the secure connection or its close.
        ASSERT_TRUE(WaitUntil([&] { return !secure.isEmpty() || !closed.isEmpty(); }));
        EXPECT_EQ(secure.size(), c.secure ? 1 : 0);
        EXPECT_EQ(question.size(), 0);
        if (c.secure) {
            ASSERT_TRUE(peer.WaitFrames(0, 1));
            EXPECT_EQ(peer.Frames(0).first(), "FILESTART....");
        } else {
            DrainEvents();
            EXPECT_EQ(peer.FrameCount(), 0);
            // After the refusal, any send on the socket returns kConnectionLost.
            EXPECT_EQ(socket.SendRaw("<MDQ>"), CTcpSocketEx::kConnectionLost);
        }
    }
}

} // namespace
