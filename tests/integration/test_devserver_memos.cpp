// Memos on the reference server: delivery to whoever is signed in, the unread ones
// handed out later, read marks, and the attachment files over the web side.
#include "DevServerHarness.h"

#include "support/EventWait.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace devtest;

namespace {

QString AttrOf(const QString& xml, const QString& name)
{
    const QRegularExpression re(QStringLiteral("\\b%1=\"([^\"]*)\"").arg(name));
    return re.match(xml).captured(1);
}

// A memo request as the client writes it: the recipients each followed by ",", the
// body as element text, the files as siblings after the memo element.
QString MemoRequest(const QString& recipients, const QString& sender, const QString& body,
                    const QString& files = {})
{
    return QStringLiteral("<XML><VER>20150915</VER><ALARM><MEMOSENDDATA USERKEY=\"%1\" SENDUSERKEY=\"%2\">%3"
                          "</MEMOSENDDATA>%4</ALARM></XML>")
        .arg(recipients, sender, body, files);
}

struct SHttpReply
{
    int status = 0;
    QByteArray head;
    QByteArray body;
    QByteArray Header(const QByteArray& name) const
    {
        for (const QByteArray& line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

// Sends bytes written by hand and reads one answer: its head, then as many body bytes
// as its Content-Length says.
SHttpReply Http(quint16 port, const QByteArray& request)
{
    SHttpReply reply;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!WaitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }))
        return reply;
    socket.write(request);
    QByteArray got;
    qsizetype headEnd = -1;
    qint64 length = -1;
    WaitUntil([&] {
        got += socket.readAll();
        if (headEnd < 0 && (headEnd = got.indexOf("\r\n\r\n")) >= 0) {
            reply.head = got.left(headEnd);
            const QByteArray cl = reply.Header("Content-Length");
            length = cl.isEmpty() ? -1 : cl.toLongLong();
        }
        if (headEnd >= 0 && length >= 0 && got.size() - headEnd - 4 >= length)
            return true;
        return socket.state() != QAbstractSocket::ConnectedState;
    });
    if (headEnd < 0)
        return reply;
    reply.status = reply.head.mid(9, 3).toInt();
    reply.body = got.mid(headEnd + 4);
    return reply;
}

// The upload exactly as the client sends it for a file "abc.txt" holding "xyz".
QByteArray UploadRequest(const QByteArray& token, const QByteArray& content = "xyz")
{
    const QByteArray body = "\r\n"
                            "----------------------123456789\r\n"
                            "Content-Disposition: form-data; name=\" userfile\"; filename=\"abc.txt\"\r\n"
                            "Content-Type: application/octet-stream\r\n"
                            "\r\n" +
                            content +
                            "\r\n"
                            "----------------------123456789--\r\n";
    QByteArray request = "POST /ngw/whisper/api/files HTTP/1.0\r\n"
                         "Content-Length: " +
                         QByteArray::number(body.size()) +
                         "\r\n"
                         "Content-Type: multipart/form-data; boundary=--------------------123456789\r\n"
                         "ORBELIN_USERKEY:U002,\r\n";
    if (!token.isNull())
        request += "Authorization: Token api_key='" + token + "'\r\n";
    return request + "\r\n" + body;
}

QByteArray DownloadRequest(const QString& fileKey, const QByteArray& token, const QByteArray& range = {})
{
    QByteArray request = "GET /ngw/whisper/api/files/" + fileKey.toLatin1() +
                         " HTTP/1.0\r\n"
                         "Content-Type: Content-Type: xml\r\n"
                         "ORBELIN_FILEKEY: " +
                         fileKey.toLatin1() +
                         "\r\n"
                         "Authorization: Token api_key='" +
                         token + "'\r\n";
    if (!range.isEmpty())
        request += "Range: " + range + "\r\n";
    return request + "\r\n";
}

// A one-time key for a memo file: kind 23 to upload, 18 to download.
QByteArray FileToken(CTestClient& who, int kind)
{
    who.Send(who.work.MakeWebAutoLogin(kind, QStringLiteral("7"), QStringLiteral("/home/me/abc.txt")));
    const QString answer = who.WaitFor(QStringLiteral("<WEBAUTOLOGIN"));
    EXPECT_EQ(AttrOf(answer, QStringLiteral("KIND")), QString::number(kind));
    return AttrOf(answer, QStringLiteral("KEY")).toLatin1();
}

// The file key out of an upload answer, read the way the client reads it.
QString KeyOf(const QByteArray& answer)
{
    if (!answer.contains("success"))
        return {};
    const qsizetype id = answer.indexOf("id");
    const qsizetype end = answer.indexOf('"', id + 5);
    return id < 0 || end < 0 ? QString() : QString::fromUtf8(answer.mid(id + 5, end - id - 5));
}

class DevServerMemos : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(files.isValid());
        SRV::SServerConfig config = TestConfig();
        config.fileDir = files.path();
        config.maxAttachmentBytes = 10;
        config.clock = [base = config.clock, this] { return base() + skewMs; };
        ASSERT_TRUE(server.Start(SampleCompany(), config));
        const char* const ids[] = {"arvid", "brana", "corin"};
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(c[i].Connect(server->Port()));
            ASSERT_TRUE(c[i].Login(QString::fromLatin1(ids[i]),
                                   QStringLiteral("orbelin") + QString::fromLatin1(ids[i])));
        }
    }

    // Uploads "xyz" as arvid and returns the file key.
    QString Upload(const QByteArray& content = "xyz")
    {
        const SHttpReply reply = Http(server->WebPort(), UploadRequest(FileToken(c[0], 23), content));
        EXPECT_EQ(reply.status, 200) << reply.body.constData();
        return KeyOf(reply.body);
    }

    QTemporaryDir files;
    qint64 skewMs = 0; // moves the server's clock
    SServer server;
    CTestClient c[3];
};

} // namespace

TEST_F(DevServerMemos, MemoReachesSignedInRecipientsAtOnceWithEveryField)
{
    const QString fileKey = Upload();
    ASSERT_EQ(fileKey.size(), 32);
    c[0].Send(MemoRequest(QStringLiteral("U003,U002,"), QStringLiteral("U001"),
                          QStringLiteral("see &lt;this&gt;"),
                          QStringLiteral("<FILE FILEKEY=\"%1\" SIZE=\"3\">abc.txt</FILE>").arg(fileKey)));
    for (CTestClient* to : {&c[1], &c[2]}) {
        const QString memo = OneLine(to->WaitFor(QStringLiteral("<MEMOREVDATA")));
        const QString sendTime = AttrOf(memo, QStringLiteral("SENDTIME"));
        // Whole seconds since 1970 of the test's clock, which starts at 1700000000000 ms.
        EXPECT_GE(sendTime.toLongLong(), 1700000000LL);
        EXPECT_LT(sendTime.toLongLong(), 1700000100LL);
        EXPECT_EQ(memo, QStringLiteral(
                            "<XML><VER>20150915</VER><ALARM><MEMOREVDATA USERKEY=\"U001\" SENDTIME=\"%1\" "
                            "INDEX=\"1\" MEMO=\"see &lt;this&gt;\" CHECK=\"0\" TODO=\"0\" TYPE=\"normal\">"
                            "<FILE FILEKEY=\"%2\" SIZE=\"3\">abc.txt</FILE><CC USERKEY=\"U003\"/>"
                            "<CC USERKEY=\"U002\"/></MEMOREVDATA></ALARM></XML>")
                            .arg(sendTime, fileKey));
        // And the client reads it as a memo with its attachment and copies.
        const COM_TXT::SParsedMessage parsed = to->receiver.Receive(memo);
        EXPECT_EQ(parsed.job, COM_TXT::EJob::Memo);
    }
    EXPECT_TRUE(c[0].NothingLike(QStringLiteral("<MEMOREVDATA")));
}

TEST_F(DevServerMemos, SenderIsTheSignedInUserWhateverTheRequestSays)
{
    c[0].Send(MemoRequest(QStringLiteral("U002,"), QStringLiteral("U003"), QStringLiteral("from whom?")));
    const QString memo = c[1].WaitFor(QStringLiteral("<MEMOREVDATA"));
    EXPECT_EQ(AttrOf(memo, QStringLiteral("USERKEY")), QStringLiteral("U001"));
    // Stored that way too: the copy handed out later names the same sender.
    c[1].Send(c[1].work.MakeNewMemoReq(QStringLiteral("7")));
    EXPECT_EQ(AttrOf(c[1].WaitFor(QStringLiteral("<NEWMEMORES")), QStringLiteral("USERKEY")),
              QStringLiteral("U001"));
}

TEST_F(DevServerMemos, RefusedMemosReachNobody)
{
    const QString foreign = Upload(); // arvid's file
    const struct
    {
        const char* name;
        QString request;
    } cases[] = {
        {"a recipient outside the company",
         MemoRequest(QStringLiteral("U002,U999,"), {}, QStringLiteral("x"))},
        {"no recipient", MemoRequest(QStringLiteral(","), {}, QStringLiteral("x"))},
        {"someone else's file",
         MemoRequest(QStringLiteral("U002,"), {}, QStringLiteral("x"),
                     QStringLiteral("<FILE FILEKEY=\"%1\" SIZE=\"3\">a</FILE>").arg(foreign))},
        {"a file never uploaded",
         MemoRequest(
             QStringLiteral("U002,"), {}, QStringLiteral("x"),
             QStringLiteral("<FILE FILEKEY=\"0123456789abcdef0123456789abcdef\" SIZE=\"3\">a</FILE>"))},
        {"a text over 65536 characters",
         MemoRequest(QStringLiteral("U002,"), {}, QString(65537, QLatin1Char('a')))},
    };
    for (const auto& k : cases) {
        c[2].Send(k.request); // corin writes
        EXPECT_TRUE(c[1].NothingLike(QStringLiteral("<MEMOREVDATA"))) << k.name;
    }
    // At the text limit it goes.
    c[2].Send(MemoRequest(QStringLiteral("U002,"), {}, QString(65536, QLatin1Char('a'))));
    EXPECT_FALSE(c[1].WaitFor(QStringLiteral("<MEMOREVDATA")).isEmpty());

    // Five attachments go, a sixth refuses the memo.
    QString fileItems;
    for (int i = 0; i < 6; ++i)
        fileItems += QStringLiteral("<FILE FILEKEY=\"%1\" SIZE=\"3\">f%2</FILE>").arg(Upload()).arg(i);
    c[0].Send(MemoRequest(QStringLiteral("U002,"), {}, QStringLiteral("six"), fileItems));
    EXPECT_TRUE(c[1].NothingLike(QStringLiteral("<MEMOREVDATA")));
    fileItems.truncate(fileItems.lastIndexOf(QStringLiteral("<FILE")));
    c[0].Send(MemoRequest(QStringLiteral("U002,"), {}, QStringLiteral("five"), fileItems));
    EXPECT_EQ(c[1].WaitFor(QStringLiteral("<MEMOREVDATA")).count(QStringLiteral("<FILE ")), 5);
}

TEST_F(DevServerMemos, OfflineRecipientGetsTheMemoAtLoginUntilHeReadsIt)
{
    c[0].Send(MemoRequest(QStringLiteral("U004,"), {}, QStringLiteral("while you were out")));
    EXPECT_TRUE(c[0].NothingLike(QStringLiteral("<MEMOREVDATA"))); // processed, kept
    const QString index = QStringLiteral("1");

    CTestClient later;
    ASSERT_TRUE(later.Connect(server->Port()));
    ASSERT_TRUE(later.Login(QStringLiteral("dalia"), QStringLiteral("orbelindalia")));
    ASSERT_EQ(later.Key(), QStringLiteral("U004"));
    EXPECT_EQ(later.data.m_session.nMemo, 1) << "the login answer counts his unread memos";
    later.Send(later.work.MakeNewMemoReq(QStringLiteral("3")));
    const QString memo = later.WaitFor(QStringLiteral("<NEWMEMORES"));
    EXPECT_EQ(AttrOf(memo, QStringLiteral("INDEX")), index);
    EXPECT_EQ(AttrOf(memo, QStringLiteral("MEMO")), QStringLiteral("while you were out"));
    EXPECT_EQ(later.receiver.Receive(memo).job, COM_TXT::EJob::Memo);

    // Someone else's read mark changes nothing for him.
    c[1].Send(c[1].work.MakeMemoRevDataResult(index));
    later.Send(later.work.MakeNewMemoReq(QStringLiteral("3")));
    EXPECT_EQ(AttrOf(later.WaitFor(QStringLiteral("<NEWMEMORES")), QStringLiteral("INDEX")), index);

    later.Send(later.work.MakeMemoRevDataResult(index));
    later.Send(later.work.MakeNewMemoReq(QStringLiteral("3")));
    EXPECT_TRUE(later.NothingLike(QStringLiteral("<NEWMEMORES")));
}

TEST_F(DevServerMemos, UploadNeedsAFreshKeyOfItsOwnKind)
{
    EXPECT_EQ(Http(server->WebPort(), UploadRequest(QByteArray())).status, 401);

    const QByteArray token = FileToken(c[0], 23);
    const SHttpReply first = Http(server->WebPort(), UploadRequest(token));
    EXPECT_EQ(first.status, 200);
    EXPECT_TRUE(first.body.contains("success"));
    const QString key = KeyOf(first.body);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(key).hasMatch())
        << first.body.constData();
    // Stored under that key, the bytes between the part head and the closing line.
    QFile stored(files.filePath(key));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), QByteArray("xyz"));

    EXPECT_EQ(Http(server->WebPort(), UploadRequest(token)).status, 403) << "used once already";
    EXPECT_EQ(Http(server->WebPort(), UploadRequest("0123456789abcdef0123456789abcdef")).status, 403);
    EXPECT_EQ(Http(server->WebPort(), UploadRequest(FileToken(c[0], 18))).status, 403) << "a download key";

    // A key is good only while its user is signed in.
    const QByteArray orphan = FileToken(c[0], 23);
    server->Messenger().Drop(QStringLiteral("U001"));
    ASSERT_TRUE(WaitUntil([&] { return !server->Messenger().IsOnline(QStringLiteral("U001")); }));
    EXPECT_EQ(Http(server->WebPort(), UploadRequest(orphan)).status, 403) << "signed out";
}

TEST_F(DevServerMemos, UploadSizeCapAtAndAboveTheEdge)
{
    // The test server takes files of at most 10 bytes.
    const struct
    {
        QByteArray content;
        int status;
    } cases[] = {{QByteArray(9, 'a'), 200}, {QByteArray(10, 'b'), 200}, {QByteArray(11, 'c'), 413}};
    for (const auto& k : cases) {
        const SHttpReply reply = Http(server->WebPort(), UploadRequest(FileToken(c[0], 23), k.content));
        EXPECT_EQ(reply.status, k.status) << k.content.size();
        if (k.status == 200) {
            QFile stored(files.filePath(KeyOf(reply.body)));
            ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
            EXPECT_EQ(stored.readAll(), k.content);
        }
    }
}

TEST_F(DevServerMemos, DownloadWholeFromTheMiddleAndPastTheEnd)
{
    const QString fileKey = Upload("0123456789");
    ASSERT_FALSE(fileKey.isEmpty());
    c[0].Send(MemoRequest(QStringLiteral("U002,"), {}, QStringLiteral("a file"),
                          QStringLiteral("<FILE FILEKEY=\"%1\" SIZE=\"10\">n.txt</FILE>").arg(fileKey)));
    ASSERT_FALSE(c[1].WaitFor(QStringLiteral("<MEMOREVDATA")).isEmpty());

    const struct
    {
        const char* range;
        int status;
        QByteArray body;
        QByteArray contentRange;
    } cases[] = {
        {"", 200, "0123456789", ""},
        {"bytes=4-", 206, "456789", "bytes 4-9/10"},
        {"bytes=9-", 206, "9", "bytes 9-9/10"},
        {"bytes=10-", 416, "", "bytes */10"},
        {"bytes=99-", 416, "", "bytes */10"},
    };
    for (const auto& k : cases) {
        // The recipient and the sender may fetch it.
        for (CTestClient* who : {&c[1], &c[0]}) {
            const SHttpReply reply =
                Http(server->WebPort(), DownloadRequest(fileKey, FileToken(*who, 18), k.range));
            EXPECT_EQ(reply.status, k.status) << k.range;
            EXPECT_EQ(reply.body, k.body) << k.range;
            EXPECT_EQ(reply.Header("Content-Length"), QByteArray::number(k.body.size())) << k.range;
            EXPECT_EQ(reply.Header("Content-Range"), k.contentRange) << k.range;
        }
    }
}

TEST_F(DevServerMemos, CutDownloadGoesOnWithItsKeyForThatFileAWhile)
{
    const QString fileKey = Upload("0123456789");
    const QString other = Upload("abc");
    c[0].Send(MemoRequest(QStringLiteral("U002,"), {}, QStringLiteral("two files"),
                          QStringLiteral("<FILE FILEKEY=\"%1\" SIZE=\"10\">n.txt</FILE>"
                                         "<FILE FILEKEY=\"%2\" SIZE=\"3\">m.txt</FILE>")
                              .arg(fileKey, other)));
    ASSERT_FALSE(c[1].WaitFor(QStringLiteral("<MEMOREVDATA")).isEmpty());
    const QByteArray token = FileToken(c[1], 18);
    EXPECT_EQ(Http(server->WebPort(), DownloadRequest(fileKey, token)).body, QByteArray("0123456789"));

    const struct
    {
        const char* name;
        qint64 skewMs;
        bool otherFile;
        const char* range;
        int status;
    } cases[] = {
        {"the rest of the same file", 0, false, "bytes=4-", 206},
        {"again, later on", 9 * 60 * 1000, false, "bytes=8-", 206},
        {"the whole file again", 0, false, "", 403},
        {"another file of the memo", 0, true, "bytes=1-", 403},
        {"after ten minutes", 10 * 60 * 1000 + 1000, false, "bytes=4-", 403},
    };
    for (const auto& k : cases) {
        skewMs = k.skewMs;
        EXPECT_EQ(
            Http(server->WebPort(), DownloadRequest(k.otherFile ? other : fileKey, token, k.range)).status,
            k.status)
            << k.name;
    }
}

TEST_F(DevServerMemos, DownloadRefusedToAnyoneNotOnTheMemo)
{
    const QString fileKey = Upload();
    c[0].Send(MemoRequest(QStringLiteral("U002,"), {}, QStringLiteral("a file"),
                          QStringLiteral("<FILE FILEKEY=\"%1\" SIZE=\"3\">abc.txt</FILE>").arg(fileKey)));
    ASSERT_FALSE(c[1].WaitFor(QStringLiteral("<MEMOREVDATA")).isEmpty());

    const SHttpReply stranger = Http(server->WebPort(), DownloadRequest(fileKey, FileToken(c[2], 18)));
    EXPECT_EQ(stranger.status, 403);
    EXPECT_FALSE(stranger.body.contains("xyz"));
    EXPECT_EQ(Http(server->WebPort(), DownloadRequest(fileKey, FileToken(c[1], 23))).status, 403)
        << "an upload key";
    EXPECT_EQ(Http(server->WebPort(), DownloadRequest(fileKey, "")).status, 401);

    // Nor can the stranger put it on a memo of his own to reach it.
    c[2].Send(MemoRequest(QStringLiteral("U003,"), {}, QStringLiteral("mine now"),
                          QStringLiteral("<FILE FILEKEY=\"%1\" SIZE=\"3\">abc.txt</FILE>").arg(fileKey)));
    EXPECT_TRUE(c[2].NothingLike(QStringLiteral("<MEMOREVDATA")));
    EXPECT_EQ(Http(server->WebPort(), DownloadRequest(fileKey, FileToken(c[2], 18))).status, 403);
}

TEST(DevServerMemoRestart, UnreadMemoAndItsFileSurviveARestart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString db = dir.filePath(QStringLiteral("memos.db"));
    QString fileKey;
    {
        SServer server;
        ASSERT_TRUE(server.Start(SampleCompany(), TestConfig(), db));
        CTestClient arvid;
        ASSERT_TRUE(arvid.Connect(server->Port()));
        ASSERT_TRUE(arvid.Login(QStringLiteral("arvid"), QStringLiteral("orbelinarvid")));
        const SHttpReply up = Http(server->WebPort(), UploadRequest(FileToken(arvid, 23)));
        ASSERT_EQ(up.status, 200);
        fileKey = KeyOf(up.body);
        arvid.Send(
            MemoRequest(QStringLiteral("U002,"), {}, QStringLiteral("kept"),
                        QStringLiteral("<FILE FILEKEY=\"%1\" SIZE=\"3\">abc.txt</FILE>").arg(fileKey)));
        EXPECT_TRUE(arvid.NothingLike(QStringLiteral("<MEMOREVDATA")));
    }
    SServer server;
    ASSERT_TRUE(server.Start(SampleCompany(), TestConfig(), db));
    CTestClient brana;
    ASSERT_TRUE(brana.Connect(server->Port()));
    ASSERT_TRUE(brana.Login(QStringLiteral("brana"), QStringLiteral("orbelinbrana")));
    brana.Send(brana.work.MakeNewMemoReq(QString()));
    const QString memo = brana.WaitFor(QStringLiteral("<NEWMEMORES"));
    EXPECT_EQ(AttrOf(memo, QStringLiteral("MEMO")), QStringLiteral("kept"));
    EXPECT_TRUE(memo.contains(fileKey));
    const SHttpReply down = Http(server->WebPort(), DownloadRequest(fileKey, FileToken(brana, 18)));
    EXPECT_EQ(down.status, 200);
    EXPECT_EQ(down.body, QByteArray("xyz"));
}
