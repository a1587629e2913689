// Uploading a memo's attachments to a real HTTP server on 127.0.0.1: the exact form each
// file travels in, the file key taken from the answer, a file that fails while the others
// still go, cancel, and large files streamed from disk in pieces.
#include "app/CMemoUploadBody.h"
#include "app/CMemoUploadQueue.h"

#include "support/EventWait.h"
#include "support/Payload.h"
#include "support/TestDirs.h"
#include "support/TestHttpServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>

namespace {

// Every upload is posted to this path. Each test registers the server's answers under it and
// checks each recorded request against it.
const QByteArray kPath = "/ngw/whisper/api/files";

// The form for a file "abc.txt" holding "xyz", written out by hand: an empty line, "--" and
// the boundary, the part's two header lines, an empty line, the bytes, then the closing
// delimiter.
const QByteArray kThreeByteBody =
    "\r\n"
    "----------------------123456789\r\n"
    "Content-Disposition: form-data; name=\" userfile\"; filename=\"abc.txt\"\r\n"
    "Content-Type: application/octet-stream\r\n"
    "\r\n"
    "xyz"
    "\r\n"
    "----------------------123456789--\r\n";

// Builds the answer the server gives for a stored file, in the shape KeyFromAnswer reads. For
// example, Answer("k1") gives {"result":"success","id":"k1"}, from which the queue takes the key
// k1.
QByteArray Answer(const QByteArray& key)
{
    return "{\"result\":\"success\",\"id\":\"" + key + "\"}";
}

// Each test gets its own local server, its own temporary folder and its own queue. Members are
// destroyed in reverse order, so the spies and the queue go before the folder and the server they
// use.
class MemoUploadTest : public ::testing::Test
{
protected:
    // A zero interval lets every progress value through, so the first and last values the tests
    // check are always there. The throttling test raises it again.
    MemoUploadTest() { queue.SetProgressIntervalMs(0); }

    // Writes the bytes to a file in the temporary folder and pairs its path with their true size
    // and the file's own token. The attached size matches the disk unless a test changes the file
    // afterwards.
    SMemoUploadItem Item(const QString& name, const QByteArray& bytes, const QString& token)
    {
        return {name, dir.Write(name, bytes), bytes.size(), token};
    }
    // The base address Start is given. The queue appends the upload path to it.
    QString WebBase() const { return QStringLiteral("http://") + server.HostPort(); }
    // Waits through WaitUntil until allDone has fired once. Tests assert on its result, so a run
    // that never ends fails the test instead of passing silently.
    bool WaitDone()
    {
        return WaitUntil([&] { return !allDone.isEmpty(); });
    }
    // Collects the first argument of each itemProgress signal, which is the scaled value from 0 to
    // 10000 for the file in flight.
    QList<int> Progress() const
    {
        QList<int> values;
        for (const QList<QVariant>& signal : progress)
            values.append(signal.value(0).toInt());
        return values;
    }

    TestHttpServer server;
    TestDir dir;
    CMemoUploadQueue queue;
    // Arguments are the file's number counting from 1, the number of files, and the name.
    QSignalSpy started{&queue, &CMemoUploadQueue::itemStarted};
    QSignalSpy progress{&queue, &CMemoUploadQueue::itemProgress};
    // Arguments are the failed file's number counting from 1, and a reason text.
    QSignalSpy failed{&queue, &CMemoUploadQueue::itemFailed};
    // Arguments are the run's result code and the list of keys, one per file, in file order.
    QSignalSpy allDone{&queue, &CMemoUploadQueue::allDone};
};

TEST_F(MemoUploadTest, ThreeByteFileTravelsAsTheExactFormWithItsLength)
{
    server.SetResponse(kPath, {200, Answer("k1")});
    ASSERT_TRUE(queue.Start(WebBase(), "U002,U003,", {Item("abc.txt", "xyz", "t0k")}));
    EXPECT_TRUE(queue.IsRunning());
    ASSERT_TRUE(WaitDone());

    ASSERT_EQ(server.Requests().size(), 1);
    const TestHttpServer::Request& request = server.Requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, kPath);
    EXPECT_EQ(request.body, kThreeByteBody);
    // 187 is the size of kThreeByteBody: 184 bytes of head and tail plus the 3 file bytes. The
    // length therefore covers the whole form exactly.
    EXPECT_EQ(request.headers.value("content-length"), "187");
    // The header's boundary has two dashes fewer than the delimiter lines in the body, because
    // each delimiter is "--" followed by the boundary.
    EXPECT_EQ(request.headers.value("content-type"),
              "multipart/form-data; boundary=--------------------123456789");
    EXPECT_EQ(request.headers.value("orbelin_userkey"), "U002,U003,");
    EXPECT_EQ(request.headers.value("authorization"), "Token api_key='t0k'");

    // The pieces on their own are the same bytes around the file.
    EXPECT_EQ(CMemoUploadQueue::PartHead("abc.txt") + "xyz" + CMemoUploadQueue::PartTail(), kThreeByteBody);

    ASSERT_EQ(allDone.size(), 1);
    // A finished run reports 1 even when files failed, as the later tests show. A cancelled run
    // reports 7.
    EXPECT_EQ(allDone[0].value(0).toInt(), 1);
    EXPECT_EQ(allDone[0].value(1).toStringList(), QStringList{"k1"});
    EXPECT_EQ(queue.Keys(), QStringList{"k1"});
    EXPECT_EQ(queue.Result(), 1);
    EXPECT_FALSE(queue.IsRunning());
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0], (QList<QVariant>{1, 1, QStringLiteral("abc.txt")}));
    EXPECT_TRUE(failed.isEmpty());
    ASSERT_FALSE(progress.isEmpty());
    // Each file's progress is reset to 0 when it starts and ends at the full scale of 10000.
    EXPECT_EQ(Progress().first(), 0);
    EXPECT_EQ(Progress().last(), 10000);
}

TEST_F(MemoUploadTest, EmptyFileGoesAsHeadAndTailAndEndsAtFullScale)
{
    server.SetResponse(kPath, {200, Answer("k0")});
    ASSERT_TRUE(queue.Start(WebBase(), "U002,", {Item("abc.txt", "", "t")}));
    ASSERT_TRUE(WaitDone());
    ASSERT_EQ(server.Requests().size(), 1);
    QByteArray expected = kThreeByteBody;
    // Takes the three file bytes out of the expected form, leaving head and tail only: 187 minus 3
    // gives the 184 checked below.
    expected.remove(expected.indexOf("xyz"), 3);
    EXPECT_EQ(server.Requests()[0].body, expected);
    EXPECT_EQ(server.Requests()[0].headers.value("content-length"), "184");
    EXPECT_EQ(queue.Keys(), QStringList{"k0"});
    EXPECT_EQ(Progress().last(), 10000);
}

// A quote would end the name early and a line break would start a header line of the
// sender's choosing: quotes are sent as %22, CR and LF dropped.
TEST(MemoUploadForm, FileNamesCannotLeaveTheirHeaderLine)
{
    struct Case
    {
        QString name;
        QByteArray sent;
    };
    // Quotes become %22 and CR and LF are dropped. Non-ASCII names go as their UTF-8 bytes, and a
    // literal "%" is not escaped, so "%22" in a sent name always stands for a quote.
    const Case cases[] = {
        {"plain.txt", "plain.txt"},
        {"say \"hi\".txt", "say %22hi%22.txt"},
        {"a\r\nContent-Type: text/html\r\n\r\n<b>.txt", "aContent-Type: text/html<b>.txt"},
        {"x\ry\nz", "xyz"},
        {"\"\r\n", "%22"},
        {"\r\n", ""},
        {QString::fromUtf8("Bericht \xc3\xbc.txt"), "Bericht \xc3\xbc.txt"},
        {"100%.txt", "100%.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The head is everything before the file's bytes. Only the filename inside it varies from
        // case to case.
        EXPECT_EQ(CMemoUploadQueue::PartHead(c.name),
                  "\r\n----------------------123456789\r\n"
                  "Content-Disposition: form-data; name=\" userfile\"; filename=\"" +
                      c.sent +
                      "\"\r\n"
                      "Content-Type: application/octet-stream\r\n\r\n");
    }
    // The tail is the same for every file: a line break and the closing delimiter.
    EXPECT_EQ(CMemoUploadQueue::PartTail(), "\r\n----------------------123456789--\r\n");
}

TEST_F(MemoUploadTest, NameWithQuotesAndLineBreaksReachesTheServerDefused)
{
    server.SetResponse(kPath, {200, Answer("k1")});
    SMemoUploadItem item = Item("plain.bin", "xyz", "t");
    // The name is replaced after the file is written, so the disk holds plain.bin while the
    // cleaned name is what travels.
    item.name = "a\"b\r\nX-Evil: 1.txt";
    ASSERT_TRUE(queue.Start(WebBase(), "U002,", {item}));
    ASSERT_TRUE(WaitDone());
    ASSERT_EQ(server.Requests().size(), 1);
    const QByteArray body = server.Requests()[0].body;
    EXPECT_TRUE(
        body.contains("; filename=\"a%22bX-Evil: 1.txt\"\r\nContent-Type: application/octet-stream\r\n"))
        << body.constData();
    // No line of the body starts with the header the name tried to add.
    EXPECT_FALSE(body.contains("\r\nX-Evil"));
    // The length is worked out from the cleaned head, so it still matches the bytes actually sent.
    EXPECT_EQ(server.Requests()[0].headers.value("content-length"), QByteArray::number(body.size()));
    EXPECT_EQ(queue.Keys(), QStringList{"k1"});
}

TEST(MemoUploadAnswer, KeyIsTheTextAfterIdWhenTheAnswerSaysSuccess)
{
    struct Case
    {
        const char* name;
        QByteArray answer;
        QString key;
    };
    // A key is taken only when "success" appears and the text after "id":" up to the next quote is
    // not empty. The order of the two fields does not matter, and an answer lacking either gives
    // an empty key.
    const Case cases[] = {
        {"success with id", R"({"result":"success","id":"9f3a01"})", "9f3a01"},
        {"id first", R"({"id":"9f3a01","result":"success"})", "9f3a01"},
        {"no success", R"({"result":"failure","id":"9f3a01"})", ""},
        {"missing id", R"({"result":"success"})", ""},
        {"unterminated", R"({"result":"success","id":"9f3a01)", ""},
        {"empty id", R"({"result":"success","id":""})", ""},
        {"empty answer", "", ""},
        {"key ends at the next quote", R"({"result":"success","id":"ab"cd"})", "ab"},
        {"UTF-8 key", "{\"result\":\"success\",\"id\":\"\xc3\xbc-1\"}", QString::fromUtf8("\xc3\xbc-1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CMemoUploadQueue::KeyFromAnswer(c.answer), c.key);
    }
}

// Only the first 50,000 bytes of an answer count: a key whose closing quote is byte
// 50,000 is read, one a byte later is not.
TEST(MemoUploadAnswer, OnlyTheFirst50000BytesAreRead)
{
    const QByteArray before = R"({"result":"success","pad":")";
    // The answer is padded so that the key's closing quote is exactly the length-th byte, and a
    // "}" follows it.
    const QByteArray after = R"(","id":"k")"; // the closing quote of the key is its last byte
    for (const qsizetype length : {49999, 50000, 50001}) {
        SCOPED_TRACE(length);
        const QByteArray answer =
            before + QByteArray(length - before.size() - after.size(), 'x') + after + "}";
        // indexOf gives the position of the quote that opens the key. Adding 3 gives the number of
        // bytes up to and including its closing quote, which must equal the length under test.
        ASSERT_EQ(answer.indexOf("\"k\"") + 3, length);
        EXPECT_EQ(CMemoUploadQueue::KeyFromAnswer(answer), length <= 50000 ? QStringLiteral("k") : QString());
    }
    // "success" beyond the bound does not count either.
    EXPECT_EQ(CMemoUploadQueue::KeyFromAnswer(R"({"id":"k","pad":")" + QByteArray(50000, 'x') + "success\"}"),
              QString());
}

TEST_F(MemoUploadTest, SecondFileRefusedLeavesItsKeyEmptyAndTheThirdStillGoes)
{
    // Queued answers are used one per request, in order. A failed middle file must therefore not
    // consume an answer meant for the third.
    server.QueueResponse(kPath, {200, Answer("k1")});
    server.QueueResponse(kPath, {500, "broken"});
    server.QueueResponse(kPath, {200, Answer("k3")});
    ASSERT_TRUE(queue.Start(
        WebBase(), "U002,",
        {Item("one.txt", "1", "t1"), Item("two.txt", "22", "t2"), Item("three.txt", "333", "t3")}));
    ASSERT_TRUE(WaitDone());
    // The failed file keeps its slot with an empty key, so each key still lines up with its file
    // by position.
    const QStringList expected{"k1", "", "k3"};
    ASSERT_EQ(allDone.size(), 1);
    EXPECT_EQ(allDone[0].value(0).toInt(), 1);
    EXPECT_EQ(allDone[0].value(1).toStringList(), expected);
    EXPECT_EQ(queue.Keys(), expected);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0].value(0).toInt(), 2);
    const QString reason = failed[0].value(1).toString();
    // The reason names both the file and the HTTP status, so a user can tell which file failed and
    // why.
    EXPECT_TRUE(reason.contains("two.txt") && reason.contains("500")) << reason.toStdString();
    ASSERT_EQ(started.size(), 3);
    const char* const names[] = {"one.txt", "two.txt", "three.txt"};
    // A file that fails is still announced as started, with its number and the total of 3.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(started[i], (QList<QVariant>{i + 1, 3, QString::fromLatin1(names[i])}));
    // Each file with its own key, all to the same recipients.
    ASSERT_EQ(server.Requests().size(), 3);
    // Each request carries its own file's token, while every request carries the same recipient
    // string.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(server.Requests()[i].headers.value("authorization"),
                  "Token api_key='t" + QByteArray::number(i + 1) + "'");
        EXPECT_EQ(server.Requests()[i].headers.value("orbelin_userkey"), "U002,");
    }
    EXPECT_TRUE(server.Requests()[2].body.contains("filename=\"three.txt\"\r\n"));
    EXPECT_TRUE(server.Requests()[2].body.contains("\r\n\r\n333\r\n"));
}

// However the middle file fails, its key stays empty, it is reported with its number, and
// the files around it are uploaded.
TEST_F(MemoUploadTest, EveryWayTheMiddleFileFailsLeavesOnlyItsKeyEmpty)
{
    // Same leaves the middle file as attached. Gone deletes it after it is attached. OtherSize
    // rewrites it with 4 bytes while 3 are attached.
    enum class Disk
    {
        Same,
        Gone,
        OtherSize
    };
    struct Case
    {
        const char* name;
        std::optional<TestHttpServer::Response> answer; // none: the request never leaves
        Disk disk;
        QString key;
    };
    const Case cases[] = {
        {"500", TestHttpServer::Response{500, Answer("no")}, Disk::Same, ""},
        {"403 with a success body", TestHttpServer::Response{403, Answer("no")}, Disk::Same, ""},
        {"404", TestHttpServer::Response{404, "not found"}, Disk::Same, ""},
        {"200 without success", TestHttpServer::Response{200, R"({"result":"error","id":"no"})"}, Disk::Same,
         ""},
        {"200 without an id", TestHttpServer::Response{200, R"({"result":"success"})"}, Disk::Same, ""},
        {"answer cut short", TestHttpServer::Response{200, Answer("no"), false, {}, 0, 10}, Disk::Same, ""},
        {"file gone", std::nullopt, Disk::Gone, ""},
        {"file of another size", std::nullopt, Disk::OtherSize, ""},
        // Any 2xx with a key is a success.
        {"201", TestHttpServer::Response{201, Answer("k2")}, Disk::Same, "k2"},
    };
    // A fresh server, folder and queue for each case, so no queued answer or recorded request
    // carries over between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer http;
        TestDir folder;
        CMemoUploadQueue one;
        QSignalSpy bad(&one, &CMemoUploadQueue::itemFailed);
        QSignalSpy done(&one, &CMemoUploadQueue::allDone);
        http.QueueResponse(kPath, {200, Answer("k1")});
        // A middle answer is queued only when a request is expected to leave. A file failing on
        // disk sends nothing, so the next answer, k3, goes to the third file.
        if (c.answer)
            http.QueueResponse(kPath, *c.answer);
        http.QueueResponse(kPath, {200, Answer("k3")});
        QList<SMemoUploadItem> items;
        for (const char* name : {"one.txt", "two.txt", "three.txt"})
            items.append({name, folder.Write(name, "abc"), 3, "t"});
        if (c.disk == Disk::Gone)
            QFile::remove(items[1].path);
        if (c.disk == Disk::OtherSize)
            folder.Write("two.txt", "abcd");
        ASSERT_TRUE(one.Start(QStringLiteral("http://") + http.HostPort(), "U002,", items));
        ASSERT_TRUE(WaitUntil([&] { return !done.isEmpty(); }));
        ASSERT_EQ(done.size(), 1);
        EXPECT_EQ(done[0].value(0).toInt(), 1);
        EXPECT_EQ(one.Keys(), (QStringList{"k1", c.key, "k3"}));
        // A file that fails on disk is rejected before any request, which leaves two requests
        // instead of three.
        EXPECT_EQ(http.Requests().size(), c.answer ? 3 : 2);
        if (c.key.isEmpty()) {
            ASSERT_EQ(bad.size(), 1);
            EXPECT_EQ(bad[0].value(0).toInt(), 2);
            EXPECT_TRUE(bad[0].value(1).toString().contains("two.txt"))
                << bad[0].value(1).toString().toStdString();
        } else {
            EXPECT_TRUE(bad.isEmpty());
        }
    }
}

TEST_F(MemoUploadTest, ServerThatIsGoneFailsEachFileAndTheRunStillEnds)
{
    // The server lives only inside this block, so its port has no server behind it by the time the
    // run starts.
    quint16 port = 0;
    {
        TestHttpServer gone;
        port = gone.Port();
    }
    ASSERT_TRUE(queue.Start(QStringLiteral("http://127.0.0.1:%1").arg(port), "U002,",
                            {Item("one.txt", "1", "t1"), Item("two.txt", "2", "t2")}));
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(allDone[0].value(0).toInt(), 1);
    // Both files fail, yet the run still ends with result 1 and one empty key per file.
    EXPECT_EQ(queue.Keys(), (QStringList{"", ""}));
    ASSERT_EQ(failed.size(), 2);
    EXPECT_EQ(failed[0].value(0).toInt(), 1);
    EXPECT_EQ(failed[1].value(0).toInt(), 2);
    EXPECT_FALSE(failed[0].value(1).toString().isEmpty());
}

TEST_F(MemoUploadTest, CancelDuringTheSecondOfThreeStopsThereAndSaysSoOnce)
{
    server.QueueResponse(kPath, {200, Answer("k1")});
    // The third field holds the answer back, so the second request stays open until the queue
    // drops it.
    server.QueueResponse(kPath, {200, Answer("k2"), true}); // held: never answered
    server.QueueResponse(kPath, {200, Answer("k3")});
    ASSERT_TRUE(
        queue.Start(WebBase(), "U002,",
                    {Item("one.txt", "1", "t1"), Item("two.txt", "2", "t2"), Item("three.txt", "3", "t3")}));
    // Waiting for the second request to be recorded puts the cancel in the middle of the second
    // file.
    ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() == 2; }));
    // The spy is created before Cancel so that the dropped connection cannot be missed.
    QSignalSpy closed(&server, &TestHttpServer::connectionClosed);
    // Cancel ends the run at once: allDone is checked right after it, without waiting for events.
    queue.Cancel();
    EXPECT_FALSE(queue.IsRunning());
    EXPECT_EQ(queue.Result(), 7);
    ASSERT_EQ(allDone.size(), 1);
    EXPECT_EQ(allDone[0].value(0).toInt(), 7);
    EXPECT_EQ(allDone[0].value(1).toStringList(), (QStringList{"k1", "", ""}));
    // The held request's connection is dropped, and nothing more is asked.
    ASSERT_TRUE(WaitUntil([&] { return !closed.isEmpty(); }));
    // A second Cancel on a run that has already ended must not emit allDone again.
    queue.Cancel();
    DrainEvents();
    EXPECT_EQ(server.Requests().size(), 2);
    EXPECT_EQ(allDone.size(), 1);
    EXPECT_EQ(started.size(), 2);
    // A cancel is reported through allDone with result 7, never as a file failure.
    EXPECT_TRUE(failed.isEmpty());
}

TEST_F(MemoUploadTest, CancelBeforeTheFirstFileSendsNothing)
{
    server.SetResponse(kPath, {200, Answer("k")});
    ASSERT_TRUE(queue.Start(WebBase(), "U002,", {Item("one.txt", "1", "t1"), Item("two.txt", "2", "t2")}));
    // Cancel comes before any event has run, so no file has begun.
    queue.Cancel();
    ASSERT_EQ(allDone.size(), 1);
    EXPECT_EQ(allDone[0].value(0).toInt(), 7);
    EXPECT_EQ(allDone[0].value(1).toStringList(), (QStringList{"", ""}));
    // Lets any work the cancelled run had queued run now. It must send nothing.
    DrainEvents();
    EXPECT_TRUE(server.Requests().isEmpty());
    EXPECT_TRUE(started.isEmpty());

    // A new run may follow and is not disturbed by the cancelled one.
    ASSERT_TRUE(queue.Start(WebBase(), "U002,", {Item("three.txt", "3", "t3")}));
    ASSERT_TRUE(WaitUntil([&] { return allDone.size() == 2; }));
    EXPECT_EQ(allDone[1].value(0).toInt(), 1);
    EXPECT_EQ(queue.Keys(), QStringList{"k"});
    EXPECT_EQ(server.Requests().size(), 1);
}

TEST_F(MemoUploadTest, StartIsRefusedForValuesThatWouldBreakTheRequest)
{
    server.SetResponse(kPath, {200, Answer("k")});
    const SMemoUploadItem good = Item("one.txt", "1", "t1");
    SMemoUploadItem tokenCr = good;
    tokenCr.token = "t\r";
    SMemoUploadItem tokenLf = good;
    tokenLf.token = "t\nX-Evil: 1";
    struct Case
    {
        const char* name;
        QString web;
        QString recipients;
        QList<SMemoUploadItem> items;
    };
    // Each case would let a value end a header line early, would leave no web address, or would
    // give no files. Start refuses all of them before anything is sent.
    const Case cases[] = {
        {"no files", WebBase(), "U002,", {}},
        {"CR in the recipients", WebBase(), "U002,\r", {good}},
        {"LF in the recipients", WebBase(), "U002,\nX-Evil: 1", {good}},
        {"CR in a key", WebBase(), "U002,", {good, tokenCr}},
        {"LF in a key", WebBase(), "U002,", {tokenLf}},
        {"LF in the address", WebBase() + "\n", "U002,", {good}},
        {"not a web address", "ftp://" + server.HostPort(), "U002,", {good}},
        {"no address", "", "U002,", {good}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(queue.Start(c.web, c.recipients, c.items));
        EXPECT_FALSE(queue.IsRunning());
    }
    DrainEvents();
    EXPECT_TRUE(server.Requests().isEmpty());
    EXPECT_TRUE(started.isEmpty());
    EXPECT_TRUE(allDone.isEmpty());

    // One run at a time.
    ASSERT_TRUE(queue.Start(WebBase(), "U002,", {good}));
    // While a run is going, a second Start is refused and leaves the first run alone.
    EXPECT_FALSE(queue.Start(WebBase(), "U002,", {good}));
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(server.Requests().size(), 1);
}

TEST_F(MemoUploadTest, ProgressIsHeldBackWithinTheIntervalButTheLastValueAlwaysComes)
{
    server.SetResponse(kPath, {200, Answer("k")});
    // An hour-long interval holds back every value except those the queue always sends: the reset
    // at a file's start and its final value.
    queue.SetProgressIntervalMs(3600 * 1000);
    ASSERT_TRUE(
        queue.Start(WebBase(), "U002,",
                    {Item("one.bin", Payload(512 * 1024), "t1"), Item("two.bin", Payload(1000, 7), "t2")}));
    ASSERT_TRUE(WaitDone());
    // Per file: the reset to 0 when it starts, then only its last value.
    EXPECT_EQ(Progress(), (QList<int>{0, 10000, 0, 10000}));
}

// Sent bytes on the 0-10000 scale: the head before the file does not count, nor does the
// tail after it; an empty file is done when the whole body has gone.
TEST(MemoUploadProgress, OnlyTheFilesOwnBytesCount)
{
    struct Case
    {
        qint64 sent, total, head, file;
        int scaled;
    };
    // The file's bytes are sent minus the head, over the file's size, times 10000. Take head 100,
    // file 1000 and total 1140 (a tail of 40): sending 600 means 500 file bytes, which gives 5000.
    // Sending 1099 gives 999 file bytes and 9990. Sending the tail stays at 10000.
    const Case cases[] = {
        {0, 1140, 100, 1000, 0},
        {50, 1140, 100, 1000, 0},
        {100, 1140, 100, 1000, 0},
        {101, 1140, 100, 1000, 10},
        {600, 1140, 100, 1000, 5000},
        {1099, 1140, 100, 1000, 9990},
        {1100, 1140, 100, 1000, 10000},
        {1140, 1140, 100, 1000, 10000},
        // 102400000 bytes, the largest attachment: no overflow on the way.
        {180 + 51200000, 102400220, 180, 102400000, 5000},
        {180 + 102400000 - 10240, 102400220, 180, 102400000, 9999},
        // An empty file.
        {0, 220, 180, 0, 0},
        {219, 220, 180, 0, 0},
        {220, 220, 180, 0, 10000},
    };
    // 102400000 times 10000 is about 1e12, which is past 32 bits, so the product needs 64 bits. An
    // empty file reaches 10000 only once the whole body has been sent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        EXPECT_EQ(CMemoUploadQueue::ScaledProgress(c.sent, c.total, c.head, c.file), c.scaled);
    }
}

// Cancel while a large file is still on its way: its connection goes at once, the server
// never gets the whole body, and the progress never claims the file was done.
TEST_F(MemoUploadTest, CancelInTheMiddleOfALargeFileDropsItsConnection)
{
    server.SetResponse(kPath, {200, Answer("k")});
    // The server keeps no body bytes, and the test only needs to know whether a request arrived
    // whole.
    server.SetBodyKeepLimit(0);
    // The server stops reading after 1 MiB, so the cancel is sure to land while the 24 MiB file is
    // still being sent.
    server.SetPauseAfter(1024 * 1024);
    QSignalSpy paused(&server, &TestHttpServer::readingPaused);
    QSignalSpy closed(&server, &TestHttpServer::connectionClosed);
    ASSERT_TRUE(queue.Start(WebBase(), "U002,",
                            {Item("big.bin", Payload(24 * 1024 * 1024), "t1"), Item("two.txt", "2", "t2")}));
    ASSERT_TRUE(WaitUntil([&] { return !paused.isEmpty(); }));
    queue.Cancel();
    ASSERT_EQ(allDone.size(), 1);
    EXPECT_EQ(allDone[0].value(0).toInt(), 7);
    EXPECT_EQ(allDone[0].value(1).toStringList(), (QStringList{"", ""}));
    // The server takes what was on its way, then finds the connection closed.
    server.ResumeReading();
    ASSERT_TRUE(WaitUntil([&] { return !closed.isEmpty(); }));
    DrainEvents();
    // No request is recorded, because the body never arrived whole.
    EXPECT_TRUE(server.Requests().isEmpty());
    // The second file never started after the cancel.
    EXPECT_EQ(started.size(), 1);
    EXPECT_TRUE(failed.isEmpty());
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_LT(Progress().last(), 10000);
}

// Peak memory of this process (kB); the peak can be reset to the present size.
qint64 StatusKb(const QByteArray& field)
{
    // Reads a field of /proc/self/status, a Linux file, and returns its number. It returns -1 when
    // the file cannot be read or the field is absent.
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // For example, the line "VmHWM:   123456 kB" loses its "VmHWM:" prefix, is trimmed to "123456
    // kB", and is split at the space, giving 123456.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ":"))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

bool ResetPeakMemory()
{
    // Writing "5" to clear_refs sets the peak resident size back to the present one. When the
    // write fails, the memory check below is skipped.
    QFile clear("/proc/self/clear_refs");
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

TEST_F(MemoUploadTest, LargeFileIsStreamedFromDiskInPieces)
{
    constexpr qint64 kSize = 20 * 1024 * 1024;
    const QString path = dir.Path("big.bin");
    QCryptographicHash expected(QCryptographicHash::Sha256);
    // The expected digest is built piece by piece as the file is written, so the test never holds
    // the whole 20 MiB at once.
    expected.addData(CMemoUploadQueue::PartHead("big.bin"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (quint32 i = 0; i < 20; ++i) {
            // Each 1 MiB piece uses its own seed, so no two pieces are alike and a piece sent
            // twice or out of order changes the digest.
            const QByteArray piece = Payload(1024 * 1024, 2463534242u + i);
            expected.addData(piece);
            ASSERT_EQ(file.write(piece), piece.size());
        }
    }
    expected.addData(CMemoUploadQueue::PartTail());
    server.SetResponse(kPath, {200, Answer("big")});
    // The server keeps at most 64 KiB of the body but hashes all of it, so the digest check covers
    // every byte.
    server.SetBodyKeepLimit(64 * 1024); // the server side hashes and forgets

    const bool peakReset = ResetPeakMemory();
    const qint64 before = StatusKb("VmRSS");
    QElapsedTimer took;
    took.start();
    // The default interval is used here, so this test measures the throttle the application really
    // gets.
    queue.SetProgressIntervalMs(CMemoUploadQueue::kDefaultProgressIntervalMs);
    ASSERT_TRUE(queue.Start(WebBase(), "U002,", {{"big.bin", path, kSize, "t"}}));
    // Up to 60 seconds are allowed for the 20 MiB upload, well beyond the default wait.
    ASSERT_TRUE(WaitUntil([&] { return !allDone.isEmpty(); }, 60000));
    const qint64 peak = StatusKb("VmHWM");
    const qint64 ms = took.elapsed();

    ASSERT_EQ(server.Requests().size(), 1);
    const TestHttpServer::Request& request = server.Requests()[0];
    EXPECT_EQ(request.headers.value("content-length"), QByteArray::number(request.bodySize));
    EXPECT_EQ(request.bodySha256, expected.result());
    EXPECT_EQ(queue.Keys(), QStringList{"big"});
    // Throttled: far fewer signals than pieces, at most about one per 100 ms; rising to
    // the full scale.
    const QList<int> values = Progress();
    // The bound is one signal per 100 ms of run time plus 3, which allows for the reset to 0, the
    // final value and one signal at the edge.
    EXPECT_LE(values.size(), ms / 100 + 3);
    EXPECT_EQ(values.first(), 0);
    EXPECT_EQ(values.last(), 10000);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    // Read in pieces of at most 16384 bytes, each byte once.
    EXPECT_LE(queue.LargestFileRead(), 16384);
    EXPECT_GE(queue.FileReads(), kSize / 16384);
    // The memory check runs only when the peak could be reset and both readings were available.
    if (peakReset && before > 0 && peak > 0) {
        std::cout << "[ memory  ] peak grew by " << (peak - before) << " kB for a " << kSize / 1024
                  << " kB file in " << ms << " ms\n";
        // The peak may grow by less than half the file, that is 10240 kB, so a file held whole in
        // memory fails the check.
        EXPECT_LT(peak - before, kSize / 1024 / 2) << "the file was held in memory";
    }
}

TEST_F(MemoUploadTest, DeletingTheQueueMidUploadStopsTheRequest)
{
    // The network manager outlives the queue, so only the queue's own deletion can be what stops
    // the request.
    QNetworkAccessManager network; // shared: outlives the queue and its request
    auto doomed = std::make_unique<CMemoUploadQueue>(&network);
    server.SetBodyKeepLimit(0);
    server.SetResponse(kPath, {200, Answer("k")});
    QSignalSpy closed(&server, &TestHttpServer::connectionClosed);
    // The queue is deleted as soon as the server has the request's head, while the 8 MiB body is
    // still being sent.
    QObject::connect(&server, &TestHttpServer::requestHeadReceived, &server, [&] { doomed.reset(); });
    ASSERT_TRUE(doomed->Start(WebBase(), "U002,", {Item("big.bin", Payload(8 * 1024 * 1024), "t")}));
    ASSERT_TRUE(WaitUntil([&] { return !doomed; }));
    ASSERT_TRUE(WaitUntil([&] { return !closed.isEmpty(); }));
    DrainEvents();
    // The body never arrived whole: the request went with the queue.
    EXPECT_TRUE(server.Requests().isEmpty());
}

} // namespace

namespace {

class MemoUploadBodyTest : public ::testing::Test
{
protected:
    // Writes the bytes to f.bin and wraps them between "HEAD" and "TAIL". A size other than the
    // real one stands for an attachment whose file has since changed.
    std::unique_ptr<CMemoUploadBody> Body(const QByteArray& bytes, qint64 size = -1)
    {
        path = dir.Write("f.bin", bytes);
        return std::make_unique<CMemoUploadBody>("HEAD", path, size < 0 ? bytes.size() : size, "TAIL");
    }
    // Reads as the network layer does: asks for up to 32 KiB at a time.
    static QByteArray ReadAll(QIODevice& device, qint64* largest = nullptr)
    {
        QByteArray all;
        for (;;) {
            QByteArray piece(32 * 1024, Qt::Uninitialized);
            const qint64 n = device.read(piece.data(), piece.size());
            if (n <= 0)
                return n < 0 ? QByteArray("ERROR:") + all : all;
            if (largest)
                *largest = std::max(*largest, n);
            all += piece.left(n);
        }
    }

    TestDir dir;
    QString path;
};

TEST_F(MemoUploadBodyTest, HeadFileAndTailComeInOrderAndAgainAfterARewind)
{
    const QByteArray bytes = Payload(100000);
    auto body = Body(bytes);
    ASSERT_TRUE(body->OpenBody());
    // The body can be sought, so the network layer may go back and send it again from any point.
    EXPECT_FALSE(body->isSequential());
    // The size counts the 4 bytes of head, the 100000 bytes of file and the 4 bytes of tail.
    EXPECT_EQ(body->size(), 4 + 100000 + 4);
    qint64 largest = 0;
    EXPECT_EQ(ReadAll(*body, &largest), "HEAD" + bytes + "TAIL");
    EXPECT_TRUE(body->atEnd());
    EXPECT_LE(body->LargestFileRead(), 16384);
    // Even when 32 KiB is asked for, a single read returns at most 16384 bytes.
    EXPECT_LE(largest, 16384);
    // 100000 / 16384 is about 6.1, so the file is read in 7 pieces: six full ones and one of 1696
    // bytes.
    EXPECT_EQ(body->FileReads(), 7); // 100000 bytes in pieces of 16384
    // Sent again from the start, as after a dropped connection.
    ASSERT_TRUE(body->seek(0));
    EXPECT_EQ(ReadAll(*body), "HEAD" + bytes + "TAIL");
    // 4 + 99990 is past the head and 99990 bytes into the file, so what remains is the file's last
    // 10 bytes and then the tail.
    ASSERT_TRUE(body->seek(4 + 99990));
    EXPECT_EQ(ReadAll(*body), bytes.right(10) + "TAIL");
    EXPECT_EQ(body->Failure(), CMemoUploadBody::EFailure::None);
}

TEST_F(MemoUploadBodyTest, FileThatIsNotAsAttachedIsNotSent)
{
    {
        // The attached size is 4 but the file holds 3 bytes, so the body refuses to open.
        auto body = Body("abc", 4);
        EXPECT_FALSE(body->OpenBody());
        EXPECT_EQ(body->Failure(), CMemoUploadBody::EFailure::SizeChanged);
    }
    {
        auto body = Body("abc");
        QFile::remove(path);
        EXPECT_FALSE(body->OpenBody());
        EXPECT_EQ(body->Failure(), CMemoUploadBody::EFailure::Missing);
        // Opening reads the file and never creates it, so a missing file stays missing.
        EXPECT_FALSE(QFile::exists(path)); // never created by the attempt
    }
    {
        auto body = Body("abc");
        QFile::remove(path);
        // A folder where the file was counts as a missing file.
        QDir(dir.Path()).mkdir("f.bin");
        EXPECT_FALSE(body->OpenBody());
        EXPECT_EQ(body->Failure(), CMemoUploadBody::EFailure::Missing);
    }
}

// A file that shrinks or grows while it is read makes the read fail, so the request
// never ends with a mix of old and new bytes.
TEST_F(MemoUploadBodyTest, FileChangingWhileReadMakesTheReadFail)
{
    // The file is both shrunk and grown after reading has begun, and each way the read must fail.
    for (const qint64 newSize : {qint64(50000), qint64(100001)}) {
        SCOPED_TRACE(newSize);
        auto body = Body(Payload(100000));
        ASSERT_TRUE(body->OpenBody());
        QByteArray first(1000, Qt::Uninitialized);
        // A read stops at the end of the head, so the first 4 bytes come alone and the next read
        // starts inside the file.
        ASSERT_EQ(body->read(first.data(), 4), 4); // the head
        ASSERT_EQ(body->read(first.data(), first.size()), 1000);
        {
            QFile file(path);
            // The file is resized in place on disk while the body still has it open.
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.resize(newSize));
        }
        // The rest of the read fails instead of sending old bytes followed by new ones.
        EXPECT_TRUE(ReadAll(*body).startsWith("ERROR:"));
        EXPECT_EQ(body->Failure(), CMemoUploadBody::EFailure::SizeChanged);
        // The failure comes with a text that can be shown for the file.
        EXPECT_FALSE(body->FailureText().isEmpty());
    }
}

} // namespace
