// Downloading one attachment from a real HTTP server on 127.0.0.1: the bytes that land on
// disk, resuming after a cut connection, servers that ignore or refuse ranges, cancel,
// the part file that stands in until the end, and the names taken from the server.
#include "app/CDownloadQueue.h"
#include "app/CFileDownload.h"

#include "support/EventWait.h"
#include "support/Payload.h"
#include "support/TestDirs.h"
#include "support/TestHttpServer.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

namespace {

using Mode = TestHttpServer::Response::RangeMode;

const QByteArray kPath = "/ngw/whisper/api/files/k1";

// Hidden and system entries are listed too, so a left-over part file or a hidden file is caught.
// Names are sorted so that lists compare in a fixed order.
QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

class FileDownloadTest : public ::testing::Test
{
protected:
    // With no delay between retries and no holding back of progress, tests run without waiting and
    // see every progress step, unless a test sets its own values.
    FileDownloadTest()
    {
        download.SetRetryDelayMs(0);
        download.SetProgressIntervalMs(0);
    }
    QUrl Url(const QByteArray& path = kPath) const
    {
        return QUrl(QStringLiteral("http://%1%2").arg(server.HostPort(), QString::fromLatin1(path)));
    }
    void Serve(TestHttpServer::Response response) { server.SetResponse(kPath, response); }
    // True once either finished or failed has fired, false if WaitUntil gives up first.
    bool WaitEnd(QSignalSpy& done, QSignalSpy& failed)
    {
        return WaitUntil([&] { return done.size() + failed.size() > 0; });
    }

    TestHttpServer server;
    TestDir dir;
    CFileDownload download;
    // The spies are declared after download, so each connects to an object that already exists.
    QSignalSpy done{&download, &CFileDownload::finished};
    QSignalSpy failed{&download, &CFileDownload::failed};
    QSignalSpy progress{&download, &CFileDownload::progress};
};

TEST_F(FileDownloadTest, WholeFileArrivesByteForByteUnderTheServerName)
{
    const QByteArray body = Payload(300 * 1024 + 7);
    Serve({200, body});
    // The header goes out as given; below it is read back from the server's record under its
    // lower-case name.
    ASSERT_TRUE(download.AddHeader("ORBELIN_FILEKEY", "k1"));
    ASSERT_TRUE(download.Start(Url(), dir.Path(), "report.pdf"));
    ASSERT_TRUE(WaitEnd(done, failed));
    // On failure, the reason carried by the first failed signal is printed.
    ASSERT_EQ(failed.size(), 0) << failed.value(0).value(0).toString().toStdString();
    EXPECT_EQ(done.value(0).value(0).toString(), dir.Path("report.pdf"));
    EXPECT_EQ(TestDir::Read(dir.Path("report.pdf")), body);
    EXPECT_EQ(Entries(dir.Path()), QStringList{"report.pdf"});
    // A plain 200 answer takes one request, and the first request carries no Range header.
    ASSERT_EQ(server.Requests().size(), 1);
    EXPECT_EQ(server.Requests()[0].method, "GET");
    EXPECT_EQ(server.Requests()[0].headers.value("orbelin_filekey"), "k1");
    EXPECT_FALSE(server.Requests()[0].headers.contains("range"));
    ASSERT_FALSE(progress.isEmpty());
    // progress carries the bytes received and the total; the last signal reports both as the full
    // size, 307207 bytes.
    EXPECT_EQ(progress.last().value(0).toLongLong(), body.size());
    EXPECT_EQ(progress.last().value(1).toLongLong(), body.size());
}

TEST_F(FileDownloadTest, ProgressIsHeldBackWithinTheIntervalButAlwaysGivenAtTheEnd)
{
    const QByteArray body = Payload(200 * 1024);
    Serve({200, body});
    // With an hour between reports no intermediate progress gets through. The single signal seen
    // is the one given at the end, with the full size.
    download.SetProgressIntervalMs(3600 * 1000);
    ASSERT_TRUE(download.Start(Url(), dir.Path(), "a.bin"));
    ASSERT_TRUE(WaitEnd(done, failed));
    ASSERT_EQ(progress.size(), 1);
    EXPECT_EQ(progress[0].value(0).toLongLong(), body.size());
    EXPECT_EQ(progress[0].value(1).toLongLong(), body.size());
}

TEST_F(FileDownloadTest, ProgressNeverGoesBackwardsWithinOneAnswer)
{
    const QByteArray body = Payload(400 * 1024);
    Serve({200, body});
    ASSERT_TRUE(download.Start(Url(), dir.Path(), "a.bin"));
    ASSERT_TRUE(WaitEnd(done, failed));
    qint64 last = 0;
    // Within one 200 answer the received count never drops, and the total stays the body size.
    for (const QList<QVariant>& signal : progress) {
        EXPECT_GE(signal.value(0).toLongLong(), last);
        EXPECT_EQ(signal.value(1).toLongLong(), body.size());
        last = signal.value(0).toLongLong();
    }
    EXPECT_EQ(last, body.size());
}

// A cut connection is taken up again from where it stopped: the server that honours
// Range answers 206 and the rest is appended; one that ignores it answers 200 and the
// file starts over. Either way the result is the server's file, never a doubled half.
TEST_F(FileDownloadTest, CutConnectionIsResumedAndEndsIdentical)
{
    struct Case
    {
        const char* name;
        Mode mode;
        qsizetype size;
        qsizetype cut;
    };
    // Each server cuts its first answer after the given number of bytes, and the resume asks from
    // exactly that offset, as bytes=131072- in the first case. With Ignore, the 200 answer
    // replaces what was kept.
    const Case cases[] = {
        {"206 from the middle", Mode::Honour, 256 * 1024, 128 * 1024},
        {"206 after one byte", Mode::Honour, 100 * 1024, 1},
        {"206 for the last byte", Mode::Honour, 100 * 1024, 100 * 1024 - 1},
        {"200 restarts", Mode::Ignore, 256 * 1024, 128 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer http;
        TestDir folder;
        CFileDownload one;
        one.SetRetryDelayMs(0);
        QSignalSpy ok(&one, &CFileDownload::finished);
        QSignalSpy bad(&one, &CFileDownload::failed);
        const QByteArray body = Payload(c.size);
        TestHttpServer::Response response{200, body};
        response.range = c.mode;
        response.cutAfter = c.cut;
        http.SetResponse(kPath, response);
        ASSERT_TRUE(
            one.Start(QUrl(QStringLiteral("http://%1%2").arg(http.HostPort(), QString::fromLatin1(kPath))),
                      folder.Path(), "data.bin"));
        ASSERT_TRUE(WaitUntil([&] { return ok.size() + bad.size() > 0; }));
        ASSERT_EQ(bad.size(), 0) << bad.value(0).value(0).toString().toStdString();
        EXPECT_EQ(TestDir::Read(folder.Path("data.bin")), body);
        EXPECT_EQ(Entries(folder.Path()), QStringList{"data.bin"});
        // Exactly two requests are made: the first without Range, the second with a Range starting
        // at the cut.
        ASSERT_EQ(http.Requests().size(), 2);
        EXPECT_FALSE(http.Requests()[0].headers.contains("range"));
        EXPECT_EQ(http.Requests()[1].headers.value("range"), "bytes=" + QByteArray::number(c.cut) + "-");
    }
}

TEST_F(FileDownloadTest, RetryWaitsForTheDelay)
{
    TestHttpServer::Response response{200, Payload(64 * 1024)};
    response.range = Mode::Honour;
    response.cutAfter = 1000;
    Serve(response);
    // An hour's delay leaves the download waiting after the first cut.
    download.SetRetryDelayMs(3600 * 1000);
    ASSERT_TRUE(download.Start(Url(), dir.Path(), "a.bin"));
    ASSERT_TRUE(WaitUntil([&] { return download.GetState() == CFileDownload::State::WaitingToRetry; }));
    // Pending events are processed to show that no second request goes out before the delay is
    // over.
    DrainEvents();
    EXPECT_EQ(server.Requests().size(), 1);
    // While it waits, the bytes received so far stay in the part file, named as the final file
    // plus .part.
    EXPECT_EQ(Entries(dir.Path()), QStringList{"a.bin.part"});
    // Cancel during the wait removes the part file at once and gives neither finished nor failed.
    download.Cancel();
    EXPECT_TRUE(Entries(dir.Path()).isEmpty());
    EXPECT_EQ(done.size() + failed.size(), 0);
}

// Answers that cannot give the file end the download with a reason and leave the folder
// as it was: no final file, no part file.
TEST_F(FileDownloadTest, RefusedAnswersFailAndLeaveNothing)
{
    struct Case
    {
        const char* name;
        bool missing;
        Mode mode;
        qsizetype skew;
        int requests;
    };
    // A 404 fails on the first request. The other cases cut after 32 KiB and fail on the resume.
    // Refuse answers 416, and a Content-Range starting one byte after or before the requested
    // offset is rejected rather than appended.
    const Case cases[] = {
        {"404", true, Mode::Ignore, 0, 1},
        {"416 on resume", false, Mode::Refuse, 0, 2},
        {"206 from another offset", false, Mode::Honour, 1, 2},
        {"206 from an earlier offset", false, Mode::Honour, -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer http;
        TestDir folder;
        CFileDownload one;
        one.SetRetryDelayMs(0);
        QSignalSpy ok(&one, &CFileDownload::finished);
        QSignalSpy bad(&one, &CFileDownload::failed);
        if (!c.missing) {
            TestHttpServer::Response response{200, Payload(64 * 1024)};
            response.range = c.mode;
            response.contentRangeSkew = c.skew;
            response.cutAfter = 32 * 1024;
            http.SetResponse(kPath, response);
        }
        ASSERT_TRUE(
            one.Start(QUrl(QStringLiteral("http://%1%2").arg(http.HostPort(), QString::fromLatin1(kPath))),
                      folder.Path(), "data.bin"));
        ASSERT_TRUE(WaitUntil([&] { return ok.size() + bad.size() > 0; }));
        EXPECT_EQ(ok.size(), 0);
        ASSERT_EQ(bad.size(), 1);
        // The failed signal carries a non-empty reason, and the state is Failed afterwards.
        EXPECT_FALSE(bad[0].value(0).toString().isEmpty());
        EXPECT_EQ(one.GetState(), CFileDownload::State::Failed);
        EXPECT_TRUE(Entries(folder.Path()).isEmpty()) << Entries(folder.Path()).join(", ").toStdString();
        EXPECT_EQ(http.Requests().size(), c.requests);
    }
}

TEST_F(FileDownloadTest, FinalNameAppearsOnlyWhenComplete)
{
    const QByteArray body = Payload(128 * 1024);
    TestHttpServer::Response response{200, body};
    // The server stops after 50 KiB until ReleaseHeld, so the download can be seen midway.
    response.holdAfter = 50 * 1024;
    Serve(response);
    ASSERT_TRUE(download.Start(Url(), dir.Path(), "a.txt"));
    // Received counts the bytes written so far. At this point only the part file exists; the final
    // name appears only once the rest has arrived.
    ASSERT_TRUE(WaitUntil([&] { return download.Received() == 50 * 1024; }));
    EXPECT_FALSE(QFileInfo::exists(dir.Path("a.txt")));
    EXPECT_EQ(Entries(dir.Path()), QStringList{"a.txt.part"});
    EXPECT_EQ(download.PartPath(), dir.Path("a.txt.part"));
    EXPECT_EQ(done.size(), 0);
    server.ReleaseHeld();
    ASSERT_TRUE(WaitEnd(done, failed));
    EXPECT_EQ(TestDir::Read(dir.Path("a.txt")), body);
    EXPECT_EQ(Entries(dir.Path()), QStringList{"a.txt"});
}

TEST_F(FileDownloadTest, CancelMidwayLeavesNothingAndSaysNothing)
{
    TestHttpServer::Response response{200, Payload(128 * 1024)};
    response.holdAfter = 10 * 1024;
    Serve(response);
    ASSERT_TRUE(download.Start(Url(), dir.Path(), "a.txt"));
    ASSERT_TRUE(WaitUntil([&] { return download.Received() == 10 * 1024; }));
    download.Cancel();
    // Cancel takes effect at once: the state is Cancelled and the part file is gone before the
    // server sends more.
    EXPECT_EQ(download.GetState(), CFileDownload::State::Cancelled);
    EXPECT_TRUE(Entries(dir.Path()).isEmpty());
    server.ReleaseHeld();
    // Releasing the held bytes and draining events must not recreate a file or fire any signal.
    DrainEvents();
    EXPECT_TRUE(Entries(dir.Path()).isEmpty());
    EXPECT_EQ(done.size() + failed.size(), 0);
}

// Each retry that gets no further counts; after the last one the download fails and the
// part file is gone. Retries counts the attempts after the first.
TEST_F(FileDownloadTest, RetriesRunOutThenFails)
{
    for (int retries : {0, 1, 3}) {
        SCOPED_TRACE(retries);
        TestHttpServer http;
        TestDir folder;
        CFileDownload one;
        one.SetRetryDelayMs(0);
        one.SetMaxRetries(retries);
        QSignalSpy ok(&one, &CFileDownload::finished);
        QSignalSpy bad(&one, &CFileDownload::failed);
        TestHttpServer::Response response{200, Payload(8 * 1024)};
        response.range = Mode::Honour;
        // cutAfter 0 sends only the head before dropping, and cutAnswers -1 cuts every answer, so
        // no attempt gets even one byte further.
        response.cutAfter = 0; // the head, then the connection drops
        response.cutAnswers = -1;
        http.SetResponse(kPath, response);
        ASSERT_TRUE(
            one.Start(QUrl(QStringLiteral("http://%1%2").arg(http.HostPort(), QString::fromLatin1(kPath))),
                      folder.Path(), "data.bin"));
        ASSERT_TRUE(WaitUntil([&] { return ok.size() + bad.size() > 0; }));
        EXPECT_EQ(ok.size(), 0);
        ASSERT_EQ(bad.size(), 1);
        // With 3 retries that makes 4 requests and 4 attempts; with 0, the first attempt fails at
        // once.
        EXPECT_EQ(http.Requests().size(), retries + 1);
        EXPECT_EQ(one.Attempts(), retries + 1);
        EXPECT_TRUE(Entries(folder.Path()).isEmpty());
    }
}

TEST_F(FileDownloadTest, DefaultRetriesAreFiveAgainstAServerThatIsGone)
{
    // The server is destroyed at the end of the block, leaving nothing listening on its port, so
    // every connection is refused.
    quint16 port = 0;
    {
        TestHttpServer gone;
        port = gone.Port();
    }
    ASSERT_TRUE(download.Start(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port)), dir.Path(), "a.txt"));
    ASSERT_TRUE(WaitEnd(done, failed));
    ASSERT_EQ(failed.size(), 1);
    // Six attempts, the first plus five default retries, and the part file is removed after the
    // last.
    EXPECT_EQ(download.Attempts(), 6);
    EXPECT_TRUE(Entries(dir.Path()).isEmpty());
}

TEST_F(FileDownloadTest, EachAttemptThatGetsFurtherEarnsFreshRetries)
{
    // Every answer is cut after 10 KiB; with one retry allowed the download still ends
    // because each resume brings new bytes.
    const QByteArray body = Payload(50 * 1024);
    TestHttpServer::Response response{200, body};
    response.range = Mode::Honour;
    response.cutAfter = 10 * 1024;
    // Four answers are each cut 10 KiB in, ending at 10, 20, 30 and 40 KiB, and the fifth brings
    // the last 10 KiB. Each resume brings new bytes, so the allowance of one retry is given anew
    // each time and the download ends after five requests.
    response.cutAnswers = 4;
    Serve(response);
    download.SetMaxRetries(1);
    ASSERT_TRUE(download.Start(Url(), dir.Path(), "a.bin"));
    ASSERT_TRUE(WaitEnd(done, failed));
    ASSERT_EQ(failed.size(), 0) << failed.value(0).value(0).toString().toStdString();
    EXPECT_EQ(TestDir::Read(dir.Path("a.bin")), body);
    EXPECT_EQ(server.Requests().size(), 5);
}

TEST_F(FileDownloadTest, ExistingFilesAreNeverOverwritten)
{
    const QByteArray body = Payload(4096);
    Serve({200, body});
    // a.txt is taken by a file and b.txt by a part file, as another download's part file would be.
    dir.Write("a.txt", "mine");
    dir.Write("b.txt.part", "someone else's part");
    // Each new download picks the next free name: a(1).txt, then a(2).txt, because a(1).txt now
    // exists.
    for (const char* expected : {"a(1).txt", "a(2).txt"}) {
        CFileDownload one;
        QSignalSpy ok(&one, &CFileDownload::finished);
        ASSERT_TRUE(one.Start(Url(), dir.Path(), "a.txt"));
        ASSERT_TRUE(WaitUntil([&] { return !ok.isEmpty(); }));
        EXPECT_EQ(ok[0].value(0).toString(), dir.Path(expected));
        EXPECT_EQ(TestDir::Read(dir.Path(expected)), body);
    }
    CFileDownload other;
    QSignalSpy ok(&other, &CFileDownload::finished);
    ASSERT_TRUE(other.Start(Url(), dir.Path(), "b.txt"));
    ASSERT_TRUE(WaitUntil([&] { return !ok.isEmpty(); }));
    // b.txt itself is free but its part file name is taken, so the download moves on to b(1).txt.
    // The files that were already there stay untouched.
    EXPECT_EQ(ok[0].value(0).toString(), dir.Path("b(1).txt"));
    EXPECT_EQ(TestDir::Read(dir.Path("a.txt")), "mine");
    EXPECT_EQ(TestDir::Read(dir.Path("b.txt.part")), "someone else's part");
}

TEST(FileDownloadNames, ServerNamesBecomePlainNamesInTheFolder)
{
    struct Case
    {
        QString server;
        QString expected;
    };
    // Only the part after the last slash or backslash is kept, so .. and folder parts cannot lead
    // out of the folder. Control characters such as newline, tab, DEL, carriage return and U+0085
    // are removed. A result that is empty, . or .. becomes download, while names led by dots such
    // as .hidden and ..x, and non-ASCII letters, stay.
    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", "passwd"},
        {"a/b.txt", "b.txt"},
        {"a\\b.txt", "b.txt"},
        {"C:\\Users\\x\\..\\y.doc", "y.doc"},
        {"con\n.txt", "con.txt"},
        {QString::fromUtf8("t\tab\x7f\r.txt"), "tab.txt"},
        {QString(QChar(0x85)) + "z.txt", "z.txt"},
        {"", "download"},
        {".", "download"},
        {"..", "download"},
        {"dir/", "download"},
        {"dir/..", "download"},
        {"\n", "download"},
        {QString::fromUtf8("Bericht \xc3\xbc.txt"), QString::fromUtf8("Bericht \xc3\xbc.txt")},
        {".hidden", ".hidden"},
        {"..x", "..x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server.toStdString());
        EXPECT_EQ(CFileDownload::SafeFileName(c.server), c.expected);
    }
}

TEST(FileDownloadNames, OverlongNamesKeepTheirExtensionAndFitTheFileSystem)
{
    // At 304 characters the name is longer than the file system allows, so its body is cut.
    const QString name = QString(300, u'x') + ".pdf";
    const QString safe = CFileDownload::SafeFileName(name);
    EXPECT_TRUE(safe.endsWith(".pdf"));
    // The shortened name is 190 to 200 bytes in UTF-8 and still ends in .pdf, which leaves room
    // for a number and .part.
    EXPECT_LE(safe.toUtf8().size(), 200);
    EXPECT_GE(safe.toUtf8().size(), 190);
    TestDir dir;
    // Even with a four-digit number and .part added, the file can be created.
    EXPECT_TRUE(QFileInfo::exists(dir.Write(safe + "(9999).part", "x")));
}

TEST(FileDownloadNames, NumbersGoBeforeTheLastDot)
{
    TestDir dir;
    struct Case
    {
        QString name;
        QString expected;
    };
    // The number goes before the last dot only, so archive.tar.gz becomes archive.tar(1).gz. A
    // name with no dot, or whose only dot leads, gets the number at its end.
    const Case cases[] = {
        {"a.txt", "a(1).txt"},
        {"archive.tar.gz", "archive.tar(1).gz"},
        {"README", "README(1)"},
        {".profile", ".profile(1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // A free name is returned unchanged; a number is added only once the file exists.
        EXPECT_EQ(CFileDownload::FreePath(dir.Path(), c.name), dir.Path(c.name));
        dir.Write(c.name, "x");
        EXPECT_EQ(CFileDownload::FreePath(dir.Path(), c.name), dir.Path(c.expected));
    }
}

TEST_F(FileDownloadTest, HeadersWithLineBreaksAreRefused)
{
    // A CR/LF in a value, a newline in a name and a colon in a name are all refused; the plain
    // value is accepted.
    EXPECT_FALSE(download.AddHeader("Authorization", "Token api_key='a'\r\nX-Evil: 1"));
    EXPECT_FALSE(download.AddHeader("X\nY", "v"));
    EXPECT_FALSE(download.AddHeader("X:Y", "v"));
    EXPECT_TRUE(download.AddHeader("Authorization", "Token api_key='a'"));
}

TEST_F(FileDownloadTest, MissingFolderFailsWithoutTouchingTheNetwork)
{
    // Start returns false when the folder does not exist, yet still gives a failed signal naming
    // the folder, and no request is made.
    EXPECT_FALSE(download.Start(Url(), dir.Path("nowhere"), "a.txt"));
    ASSERT_TRUE(WaitEnd(done, failed));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed[0].value(0).toString().contains("nowhere"));
    EXPECT_TRUE(server.Requests().isEmpty());
}

} // namespace

namespace {

class DownloadQueueTest : public ::testing::Test
{
protected:
    DownloadQueueTest()
    {
        // Every failure is final at once: there is no retry delay and there are no retries.
        queue.SetRetryDelayMs(0);
        queue.SetMaxRetries(0);
    }
    // Builds an item for a path on the server, saved to the fixture's folder, with the file key
    // header set to the path's last segment, so /f/3 sends 3.
    CDownloadQueue::SItem Item(const QByteArray& path, const QString& name) const
    {
        return {QUrl(QStringLiteral("http://%1%2").arg(server.HostPort(), QString::fromLatin1(path))),
                dir.Path(),
                name,
                {{"ORBELIN_FILEKEY", path.mid(path.lastIndexOf('/') + 1)}}};
    }

    TestHttpServer server;
    TestDir dir;
    CDownloadQueue queue;
    QSignalSpy started{&queue, &CDownloadQueue::itemStarted};
    QSignalSpy finished{&queue, &CDownloadQueue::itemFinished};
    QSignalSpy failed{&queue, &CDownloadQueue::itemFailed};
    QSignalSpy allDone{&queue, &CDownloadQueue::allDone};
};

TEST_F(DownloadQueueTest, FilesRunOneAfterAnotherAndAFailureDoesNotStopTheRest)
{
    const QByteArray first = Payload(20 * 1024), third = Payload(30 * 1024);
    // Only the first file is held, after 1 KiB; /f/2 has no response set and gets a 404.
    TestHttpServer::Response held{200, first};
    held.holdAfter = 1024;
    server.SetResponse("/f/1", held);
    server.SetResponse("/f/3", {200, third});
    ASSERT_TRUE(queue.Add(Item("/f/1", "one.txt")));
    ASSERT_TRUE(queue.Add(Item("/f/2", "two.txt"))); // 404
    ASSERT_TRUE(queue.Add(Item("/f/3", "three.txt")));
    // While the first file is held only one request has been made: the queue runs one download at
    // a time, and CurrentNumber counts from 1.
    ASSERT_TRUE(WaitUntil([&] { return server.HeldCount() == 1; }));
    DrainEvents();
    EXPECT_EQ(server.Requests().size(), 1); // the second waits for the first
    EXPECT_EQ(queue.CurrentNumber(), 1);
    EXPECT_EQ(queue.Count(), 3);
    server.ReleaseHeld();
    ASSERT_TRUE(WaitUntil([&] { return !allDone.isEmpty(); }));
    ASSERT_EQ(allDone.size(), 1);
    // allDone reports 2 files finished and 1 failed.
    EXPECT_EQ(allDone[0].value(0).toInt(), 2);
    EXPECT_EQ(allDone[0].value(1).toInt(), 1);
    ASSERT_EQ(started.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // itemStarted carries the item's number counted from 1, the number of items and the file
        // name.
        EXPECT_EQ(started[i].value(0).toInt(), i + 1);
        EXPECT_EQ(started[i].value(1).toInt(), 3);
    }
    EXPECT_EQ(started[2].value(2).toString(), "three.txt");
    ASSERT_EQ(failed.size(), 1);
    // itemFailed names item 2, and the third file still downloads after it.
    EXPECT_EQ(failed[0].value(0).toInt(), 2);
    EXPECT_EQ(TestDir::Read(dir.Path("one.txt")), first);
    EXPECT_EQ(TestDir::Read(dir.Path("three.txt")), third);
    EXPECT_EQ(Entries(dir.Path()), (QStringList{"one.txt", "three.txt"}));
    ASSERT_EQ(server.Requests().size(), 3);
    EXPECT_EQ(server.Requests()[2].headers.value("orbelin_filekey"), "3");
}

TEST_F(DownloadQueueTest, CancelAllStopsTheRunningFileAndDropsTheRest)
{
    TestHttpServer::Response held{200, Payload(20 * 1024)};
    held.holdAfter = 1024;
    server.SetResponse("/f/1", held);
    server.SetResponse("/f/2", {200, "x"});
    ASSERT_TRUE(queue.Add(Item("/f/1", "one.txt")));
    ASSERT_TRUE(queue.Add(Item("/f/2", "two.txt")));
    ASSERT_TRUE(WaitUntil([&] { return server.HeldCount() == 1; }));
    // CancelAll stops the held first file and drops the second, which is never requested.
    queue.CancelAll();
    EXPECT_FALSE(queue.IsRunning());
    server.ReleaseHeld();
    DrainEvents();
    EXPECT_TRUE(Entries(dir.Path()).isEmpty());
    EXPECT_EQ(server.Requests().size(), 1);
    // No finished, failed or allDone signal follows the cancel, and no file is left behind.
    EXPECT_EQ(finished.size() + failed.size() + allDone.size(), 0);
}

TEST_F(DownloadQueueTest, HeaderWithALineBreakIsNeverQueued)
{
    CDownloadQueue::SItem item = Item("/f/1", "one.txt");
    item.headers.append(qMakePair(QByteArray("Authorization"), QByteArray("Token api_key='a'\r\nX: y")));
    // Add refuses an item whose header contains a line break, and nothing starts.
    EXPECT_FALSE(queue.Add(item));
    DrainEvents();
    EXPECT_FALSE(queue.IsRunning());
    EXPECT_TRUE(server.Requests().isEmpty());
}

} // namespace
