// A memo's attachments uploaded by the client's own queue to the reference server: the
// keys it answers, a memo that carries them, the recipient getting the same bytes back,
// and files the server refuses while the others still go.
#include "DevServerHarness.h"

#include "app/CFileDownload.h"
#include "app/CMemoUploadQueue.h"
#include "support/EventWait.h"
#include "support/Payload.h"
#include "support/TestDirs.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace devtest;

namespace {

// The server's attachment limit in bytes; the test files sit exactly at it and one byte over it.
constexpr qint64 kMaxAttachment = 512 * 1024;

// Returns the first quoted value of name="..." that starts on a word boundary, or an empty string;
// callers pass plain attribute names.
QString AttrOf(const QString& xml, const QString& name)
{
    const QRegularExpression re(QStringLiteral("\\b%1=\"([^\"]*)\"").arg(name));
    return re.match(xml).captured(1);
}

class MemoUploadDevServer : public ::testing::Test
{
protected:
    // The server stores uploads in the temporary dir with the limit above, and both users log in
    // over the chat port.
    void SetUp() override
    {
        ASSERT_TRUE(files.isValid());
        SRV::SServerConfig config = TestConfig();
        config.fileDir = files.path();
        config.maxAttachmentBytes = kMaxAttachment;
        ASSERT_TRUE(server.Start(SampleCompany(), config));
        ASSERT_TRUE(arvid.Connect(server->Port()));
        ASSERT_TRUE(arvid.Login(QStringLiteral("arvid"), QStringLiteral("orbelinarvid")));
        ASSERT_TRUE(brana.Connect(server->Port()));
        ASSERT_TRUE(brana.Login(QStringLiteral("brana"), QStringLiteral("orbelinbrana")));
    }

    // A one-time key: kind 23 to upload a file, 18 to download one.
    static QString Token(CTestClient& who, int kind, const QString& path)
    {
        // Asks over the chat connection for a one-time key tied to the path, checks that the
        // answer echoes the same kind, and returns its KEY attribute, which is empty if none came.
        who.Send(who.work.MakeWebAutoLogin(kind, QStringLiteral("7"), path));
        const QString answer = who.WaitFor(QStringLiteral("<WEBAUTOLOGIN"));
        EXPECT_EQ(AttrOf(answer, QStringLiteral("KIND")), QString::number(kind));
        return AttrOf(answer, QStringLiteral("KEY"));
    }
    SMemoUploadItem Item(const QString& name, const QByteArray& bytes)
    {
        // Writes the bytes to a test file and asks the sender for an upload key for that path.
        const QString path = dir.Write(name, bytes);
        return {name, path, bytes.size(), Token(arvid, 23, path)};
    }
    QString WebBase() { return QStringLiteral("http://127.0.0.1:%1").arg(server->WebPort()); }

    // Declared before the server, so it is destroyed after the server is gone.
    QTemporaryDir files;
    SServer server;
    CTestClient arvid;
    CTestClient brana;
    TestDir dir;
};

} // namespace

TEST_F(MemoUploadDevServer, AttachmentsReachTheRecipientByteForByte)
{
    // A small file, an empty one, one over 300 KiB, and one exactly at the limit.
    const QList<QPair<QString, QByteArray>> sent = {
        {"note.txt", "xyz"},
        {"empty.txt", ""},
        {"photo.bin", Payload(300 * 1024 + 5, 17)},
        {"limit.bin", Payload(kMaxAttachment, 23)},
    };
    QList<SMemoUploadItem> items;
    for (const auto& [name, bytes] : sent)
        items.append(Item(name, bytes));
    CMemoUploadQueue queue;
    QSignalSpy done(&queue, &CMemoUploadQueue::allDone);
    QSignalSpy failed(&queue, &CMemoUploadQueue::itemFailed);
    ASSERT_TRUE(queue.Start(WebBase(), QStringLiteral("U002,"), items));
    ASSERT_TRUE(WaitUntil([&] { return !done.isEmpty(); }));
    EXPECT_EQ(done[0].value(0).toInt(), 1);
    // The streamed message is built only if the assertion fails, so failed[0] is read only when it
    // exists.
    ASSERT_TRUE(failed.isEmpty()) << failed[0].value(1).toString().toStdString();
    // One key per item, in item order, each 32 lowercase hex digits, and all of them distinct.
    const QStringList keys = queue.Keys();
    ASSERT_EQ(keys.size(), sent.size());
    QString fileItems;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(keys[i]).hasMatch())
            << keys[i].toStdString();
        // One FILE element per key, giving the size and name of the matching sent file in the same
        // order.
        fileItems += QStringLiteral("<FILE FILEKEY=\"%1\" SIZE=\"%2\">%3</FILE>")
                         .arg(keys[i])
                         .arg(sent[i].second.size())
                         .arg(sent[i].first);
    }
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());

    // The memo from the sender to the recipient carries all the FILE elements.
    arvid.Send(QStringLiteral("<XML><VER>20150915</VER><ALARM><MEMOSENDDATA USERKEY=\"U002,\" "
                              "SENDUSERKEY=\"U001\">files</MEMOSENDDATA>%1</ALARM></XML>")
                   .arg(fileItems));
    const QString memo = brana.WaitFor(QStringLiteral("<MEMOREVDATA"));
    ASSERT_FALSE(memo.isEmpty());

    TestDir inbox;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(sent[i].first.toStdString());
        EXPECT_TRUE(memo.contains(QStringLiteral("FILEKEY=\"%1\"").arg(keys[i])));
        CFileDownload download;
        QSignalSpy ok(&download, &CFileDownload::finished);
        QSignalSpy bad(&download, &CFileDownload::failed);
        ASSERT_TRUE(download.AddHeader("ORBELIN_FILEKEY", keys[i].toLatin1()));
        // Each download needs the file key header plus a fresh download key that the recipient
        // asks for with that file key.
        ASSERT_TRUE(download.AddHeader("Authorization",
                                       "Token api_key='" + Token(brana, 18, keys[i]).toLatin1() + "'"));
        ASSERT_TRUE(download.Start(QUrl(WebBase() + QStringLiteral("/ngw/whisper/api/files/") + keys[i]),
                                   inbox.Path(), sent[i].first));
        // Waits for either outcome, so a failure ends the wait early.
        ASSERT_TRUE(WaitUntil([&] { return ok.size() + bad.size() > 0; }));
        ASSERT_EQ(bad.size(), 0) << bad[0].value(0).toString().toStdString();
        // The downloaded file must match the sent bytes exactly, including the empty one.
        EXPECT_EQ(TestDir::Read(inbox.Path(sent[i].first)), sent[i].second);
    }
}

TEST_F(MemoUploadDevServer, RefusedFilesKeepEmptyKeysWhileTheOthersGo)
{
    // The second file is one byte over the limit, and the third gets the first file's upload key
    // below.
    QList<SMemoUploadItem> items = {
        Item("first.txt", "one"),
        Item("too-big.bin", Payload(kMaxAttachment + 1, 5)),
        Item("again.txt", "two"),
        Item("last.txt", "three"),
    };
    items[2].token = items[0].token; // a key is good for one file only
    CMemoUploadQueue queue;
    QSignalSpy done(&queue, &CMemoUploadQueue::allDone);
    QSignalSpy failed(&queue, &CMemoUploadQueue::itemFailed);
    ASSERT_TRUE(queue.Start(WebBase(), QStringLiteral("U002,"), items));
    ASSERT_TRUE(WaitUntil([&] { return !done.isEmpty(); }));
    EXPECT_EQ(done[0].value(0).toInt(), 1);
    // Keys keep their item positions, and refused items are left empty, while allDone still
    // reports 1 as in the full success.
    const QStringList keys = queue.Keys();
    ASSERT_EQ(keys.size(), 4);
    EXPECT_EQ(keys[0].size(), 32);
    EXPECT_TRUE(keys[1].isEmpty());
    EXPECT_TRUE(keys[2].isEmpty());
    EXPECT_EQ(keys[3].size(), 32);
    ASSERT_EQ(failed.size(), 2);
    // Failures are reported by 1-based position: the oversized second item comes back as 2 with a
    // 413, and the third item, whose reused key was already spent, as 3 with a 403.
    EXPECT_EQ(failed[0].value(0).toInt(), 2);
    EXPECT_TRUE(failed[0].value(1).toString().contains(QStringLiteral("413")))
        << failed[0].value(1).toString().toStdString();
    EXPECT_EQ(failed[1].value(0).toInt(), 3);
    EXPECT_TRUE(failed[1].value(1).toString().contains(QStringLiteral("403")))
        << failed[1].value(1).toString().toStdString();
}
