/*
 * Tests CSettingsServerCopy, which moves the sealed server copy of the settings between a
 * CMainSetting record and a web server through a QNetworkAccessManager. The static helpers come
 * first: which host strings are accepted, and how download and upload addresses are built and
 * percent-encoded. The fixture tests run against a TestHttpServer with a canned answer for each
 * path. They start a Download, Upload, SaveFrom or LoadInto and wait with QSignalSpy on the
 * matching signal. Results come back as signal arguments, so each test reads them with at(0).at(0)
 * instead of a return value.
 */
#include "settings/CMainSetting.h"
#include "settings/CSettingsServerCopy.h"

#include "support/TestDirs.h"
#include "support/TestHttpServer.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

constexpr int kWaitMs = 5000; // upper bound only: every wait ends on the signal

TEST(SettingsServerCopy, WebHostValidation)
{
    struct Row
    {
        const char* host;
        bool ok;
    };
    // A host is a name or an address with an optional port from 1 to 65535. A path, a user part, a
    // query, a fragment, a leading '-', a space, a second colon or a control character makes it
    // invalid.
    const Row rows[] = {
        {"gw.example.test", true}, {"10.1.2.3", true},    {"host:8080", true},   {"h", true},
        {"host:0", false},         {"host:65536", false}, {"", false},           {"a/b", false},
        {"host/../x", false},      {"user@host", false},  {"host?x=1", false},   {"host#f", false},
        {"-host", false},          {"host name", false},  {"host:80:81", false}, {"ho\nst", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CSettingsServerCopy::IsValidWebHost(QString::fromLatin1(row.host)), row.ok) << row.host;
}

TEST(SettingsServerCopy, AddressesArePercentEncoded)
{
    // The host appears twice, as the authority and percent-encoded as a path segment. The user id
    // is one segment, so its '/' becomes %2F and ".." cannot move up a level.
    EXPECT_EQ(CSettingsServerCopy::DownloadUrl(QStringLiteral("http"), QStringLiteral("gw.test:8080"),
                                               QStringLiteral("kim/../x y"))
                  .toString(QUrl::FullyEncoded),
              QStringLiteral(
                  "http://gw.test:8080/winapp/gw.test%3A8080/messenger/settingfiles/kim%2F..%2Fx%20y.xml"));
    // Uploads go to one fixed script path, with no query when no key is given.
    EXPECT_EQ(CSettingsServerCopy::UploadUrl(QStringLiteral("https"), QStringLiteral("gw.test")).toString(),
              QStringLiteral("https://gw.test/cgi-bin/messsetsave.php"));
    // The web-login key rides in "key", encoded like every other value.
    EXPECT_EQ(
        CSettingsServerCopy::DownloadUrl(QStringLiteral("http"), QStringLiteral("gw.test"),
                                         QStringLiteral("kim"), QStringLiteral("a&b=c d"))
            .toString(QUrl::FullyEncoded),
        QStringLiteral("http://gw.test/winapp/gw.test/messenger/settingfiles/kim.xml?key=a%26b%3Dc%20d"));
    EXPECT_EQ(CSettingsServerCopy::UploadUrl(QStringLiteral("http"), QStringLiteral("gw.test"),
                                             QStringLiteral("0f1e2d"))
                  .toString(QUrl::FullyEncoded),
              QStringLiteral("http://gw.test/cgi-bin/messsetsave.php?key=0f1e2d"));
}

// copy is built on a pointer to nam, which is declared before it, so nam is built first and
// destroyed last.
class ServerCopyTest : public testing::Test
{
protected:
    // The expected paths add this key without encoding it, which works only because it holds no
    // character that needs encoding.
    static constexpr const char* kKey = "5eed0123";

    QByteArray SettingsPath() const
    {
        // The request path the server sees for a download: the host and port appear encoded inside
        // the path, so SetResponse has to be keyed by exactly this string.
        return "/winapp/" + QUrl::toPercentEncoding(server.HostPort()) +
               "/messenger/settingfiles/mina.xml?key=" + kKey;
    }

    TestHttpServer server;
    QNetworkAccessManager nam;
    CSettingsServerCopy copy{&nam};
};

TEST_F(ServerCopyTest, DownloadAppliesTheCopy)
{
    TestDir dir;
    CMainSetting source;
    source.m_nTreeItemView = 6;
    source.m_strNickName = QStringLiteral("from the server");
    // true gives the server copy, the form that ApplyServerCopy accepts.
    server.SetResponse(SettingsPath(), {200, source.SealedDocument(true), false});

    QSignalSpy done(&copy, &CSettingsServerCopy::downloaded);
    copy.Download(QStringLiteral("http"), server.HostPort(), QStringLiteral("mina"), kKey);
    ASSERT_TRUE(done.wait(kWaitMs));
    CMainSetting s;
    // downloaded carries the answer body as its first argument; the test applies it to a record
    // itself.
    EXPECT_TRUE(s.ApplyServerCopy(done.at(0).at(0).toByteArray()));
    EXPECT_EQ(s.m_nTreeItemView, 6);
    EXPECT_EQ(s.m_strNickName, QStringLiteral("from the server"));
}

TEST_F(ServerCopyTest, AnswerIsCutAtTheReadLimit)
{
    // One read of at most 20,480 bytes.
    const std::pair<int, int> sizes[] = {{20479, 20479}, {20480, 20480}, {20481, 20480}, {100000, 20480}};
    for (const auto& [sent, kept] : sizes) {
        SCOPED_TRACE(sent);
        server.SetResponse(SettingsPath(), {200, QByteArray(sent, 'A'), false});
        QSignalSpy done(&copy, &CSettingsServerCopy::downloaded);
        copy.Download(QStringLiteral("http"), server.HostPort(), QStringLiteral("mina"), kKey);
        ASSERT_TRUE(done.wait(kWaitMs));
        // The body is passed on unchecked: bytes of 'A' are no settings, yet downloaded is emitted
        // with them.
        EXPECT_EQ(done.at(0).at(0).toByteArray(), QByteArray(kept, 'A'));
    }
}

TEST_F(ServerCopyTest, FailuresAreReportedWithText)
{
    QSignalSpy failed(&copy, &CSettingsServerCopy::downloadFailed);
    copy.Download(QStringLiteral("http"), server.HostPort(), QStringLiteral("nobody"), kKey); // 404
    ASSERT_TRUE(failed.wait(kWaitMs));
    EXPECT_FALSE(failed.at(0).at(0).toString().isEmpty());

    // A server that never answers is given up after the timeout.
    server.SetResponse(SettingsPath(), {200, {}, true});
    copy.SetTimeoutMs(200);
    copy.Download(QStringLiteral("http"), server.HostPort(), QStringLiteral("mina"), kKey);
    ASSERT_TRUE(failed.wait(kWaitMs));
    // Two failures so far, the 404 and the timeout, each reported once on the same spy.
    EXPECT_EQ(failed.size(), 2);
}

TEST_F(ServerCopyTest, UploadSendsTheSealedDocumentAndThenRemovesTheLocalFile)
{
    TestDir dir;
    const QString local = dir.Write(QStringLiteral("save_set.xml"), "local copy");
    server.SetResponse(QByteArray("/cgi-bin/messsetsave.php?key=") + kKey, {200, "OK", false});
    CMainSetting s;
    s.m_strId = QStringLiteral("mina");
    s.m_strPass = QStringLiteral("secret");
    const QByteArray sealed = s.SealedDocument(true);

    QSignalSpy finished(&copy, &CSettingsServerCopy::uploadFinished);
    // The last argument is the local file that is deleted once the server has taken the upload.
    copy.Upload(QStringLiteral("http"), server.HostPort(), s.m_strId, kKey, sealed, local);
    ASSERT_TRUE(finished.wait(kWaitMs));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    ASSERT_EQ(server.Requests().size(), 1);
    const TestHttpServer::Request& request = server.Requests().at(0);
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.path, QByteArray("/cgi-bin/messsetsave.php?key=5eed0123"));
    EXPECT_EQ(request.body, sealed);
    EXPECT_EQ(request.headers.value("content-type"), QByteArray("Content-Type: application/octet-stream"));
    // The extra header carries the user id with ".xml" added.
    EXPECT_EQ(request.headers.value("orb_exe"), QByteArray("mina.xml"));
    EXPECT_FALSE(QFileInfo::exists(local));
}

TEST_F(ServerCopyTest, FailedUploadKeepsTheLocalFile)
{
    TestDir dir;
    const QString local = dir.Write(QStringLiteral("save_set.xml"), "local copy");
    server.SetResponse(QByteArray("/cgi-bin/messsetsave.php?key=") + kKey, {500, "broken", false});
    QSignalSpy finished(&copy, &CSettingsServerCopy::uploadFinished);
    copy.Upload(QStringLiteral("http"), server.HostPort(), QStringLiteral("mina"), kKey, "ABCD", local);
    ASSERT_TRUE(finished.wait(kWaitMs));
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_TRUE(QFileInfo::exists(local));

    // No ID, or an ID that would break the header line: nothing is sent at all.
    copy.Upload(QStringLiteral("http"), server.HostPort(), QString(), kKey, "ABCD", local);
    copy.Upload(QStringLiteral("http"), server.HostPort(), QStringLiteral("a\r\nX: y"), kKey, "ABCD", local);
    EXPECT_EQ(finished.size(), 3);
    EXPECT_FALSE(finished.at(1).at(0).toBool());
    EXPECT_FALSE(finished.at(2).at(0).toBool());
    EXPECT_EQ(server.Requests().size(), 1);
}

} // namespace

namespace {

// The config has neither secrets nor programDir, and the file sits at the top of the fixture's own
// TestDir.
class ServerKeptSettingsTest : public ServerCopyTest
{
protected:
    CMainSetting::SConfig Config() const
    {
        CMainSetting::SConfig config;
        config.filePath = dir.Path("save_set.xml");
        return config;
    }
    // Saves settings with view mode 7 for "mina" while the upload answers with `status`;
    // returns whether the upload succeeded.
    bool SaveWithUploadStatus(int status, const QByteArray& body)
    {
        server.SetResponse(QByteArray("/cgi-bin/messsetsave.php?key=") + kKey, {status, body, false});
        CMainSetting s(Config());
        s.Load();
        s.m_strId = QStringLiteral("mina");
        s.m_nTreeItemView = 7;
        QSignalSpy uploaded(&copy, &CSettingsServerCopy::uploadFinished);
        // SaveFrom seals the record's server copy and uploads it; on success the local file is
        // removed.
        copy.SaveFrom(s, QStringLiteral("http"), server.HostPort(), kKey);
        return uploaded.wait(kWaitMs) && uploaded.at(0).at(0).toBool();
    }
    TestDir dir;
};

TEST_F(ServerKeptSettingsTest, SaveUploadsAndLoadReadsItBack)
{
    EXPECT_TRUE(SaveWithUploadStatus(200, "OK"));
    EXPECT_FALSE(QFileInfo::exists(Config().filePath)); // the server holds the settings now

    // The server hands back what it was sent.
    server.SetResponse(SettingsPath(), {200, server.Requests().at(0).body, false});
    CMainSetting fresh(Config());
    fresh.m_strId = QStringLiteral("mina");
    QSignalSpy loaded(&copy, &CSettingsServerCopy::loadFinished);
    // LoadInto downloads the copy for the record's own id and applies it; loadFinished carries
    // success and, on failure, a message.
    copy.LoadInto(fresh, QStringLiteral("http"), server.HostPort(), kKey);
    ASSERT_TRUE(loaded.wait(kWaitMs));
    EXPECT_TRUE(loaded.at(0).at(0).toBool());
    EXPECT_EQ(fresh.m_nTreeItemView, 7);
}

TEST_F(ServerKeptSettingsTest, UnreachableServerKeepsTheLocalFileAndTheValues)
{
    // With a 503 the upload fails, and the file SaveFrom left on disk still holds view mode 7.
    EXPECT_FALSE(SaveWithUploadStatus(503, "busy"));
    CMainSetting local(Config());
    local.Load();
    EXPECT_EQ(local.m_nTreeItemView, 7); // nothing lost

    QSignalSpy loaded(&copy, &CSettingsServerCopy::loadFinished);
    copy.LoadInto(local, QStringLiteral("http"), server.HostPort(), kKey); // 404 for the copy
    ASSERT_TRUE(loaded.wait(kWaitMs));
    EXPECT_FALSE(loaded.at(0).at(0).toBool());
    EXPECT_FALSE(loaded.at(0).at(1).toString().isEmpty());
    EXPECT_EQ(local.m_nTreeItemView, 7);
}

} // namespace
