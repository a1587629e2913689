// Colleagues' photos over real HTTP: fetched once per photo time, kept privately,
// named so no key can choose the path.
#include "directory/CPhotoCache.h"

#include "support/EventWait.h"
#include "support/TestDirs.h"
#include "support/TestHttpServer.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QByteArray Png(QColor colour)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct Rig
{
    TestDir dir;
    TestHttpServer server;
    CPhotoCache cache{dir.Path(QStringLiteral("one"))};
    const QByteArray fallback; // empty: the default picture

    Rig()
    {
        cache.SetBaseUrl(QStringLiteral("http://") + server.HostPort());
        cache.SetTimeoutMs(2000);
    }
};

TEST(PhotoCache, FetchedOnceKeptPrivatelyAndReadBack)
{
    Rig rig;
    rig.server.SetResponse("/eapproval/photo_mobiletalk.php?userkey=U%2F1%26x&width=100&height=100",
                           {200, Png(Qt::red)});
    QSignalSpy ready(&rig.cache, &CPhotoCache::photoReady);
    // Not there yet: the default now, the photo when it arrives.
    EXPECT_EQ(rig.cache.Photo(QStringLiteral("U/1&x"), QStringLiteral("77")), rig.fallback);
    EXPECT_EQ(rig.cache.Photo(QStringLiteral("U/1&x"), QStringLiteral("77")), rig.fallback);
    ASSERT_TRUE(ready.wait(5000));
    EXPECT_EQ(rig.cache.FetchesStarted(), 1);
    EXPECT_EQ(rig.cache.Photo(QStringLiteral("U/1&x"), QStringLiteral("77")), Png(Qt::red));

    const QString file = rig.cache.FileFor(QStringLiteral("U/1&x"), QStringLiteral("77"));
    EXPECT_TRUE(file.startsWith(rig.dir.Path(QStringLiteral("one/"))));
    EXPECT_FALSE(file.mid(rig.dir.Path(QStringLiteral("one/")).size()).contains(QLatin1Char('/')));
    struct stat st = {};
    ASSERT_EQ(::stat(file.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A new cache (the next start) reads the file and asks nobody.
    CPhotoCache again(rig.dir.Path(QStringLiteral("one")));
    again.SetBaseUrl(QStringLiteral("http://") + rig.server.HostPort());
    EXPECT_EQ(again.Photo(QStringLiteral("U/1&x"), QStringLiteral("77")), Png(Qt::red));
    EXPECT_EQ(again.FetchesStarted(), 0);
    // A new photo time is a new photo.
    again.Photo(QStringLiteral("U/1&x"), QStringLiteral("78"));
    EXPECT_EQ(again.FetchesStarted(), 1);
}

TEST(PhotoCache, DefaultPictureCases)
{
    Rig rig;
    rig.server.SetResponse("/eapproval/photo_mobiletalk.php?userkey=U2&width=100&height=100",
                           {200, "123456789"});
    rig.server.SetResponse("/eapproval/photo_mobiletalk.php?userkey=U3&width=100&height=100",
                           {200, "not an image!"});
    // Guests, visitors and photo time 0 are never asked for.
    for (const char* key : {"G15", "L7"})
        EXPECT_EQ(rig.cache.Photo(QString::fromLatin1(key), QStringLiteral("5")), rig.fallback);
    EXPECT_EQ(rig.cache.Photo(QStringLiteral("U9"), QStringLiteral("0")), rig.fallback);
    EXPECT_EQ(rig.cache.FetchesStarted(), 0);
    // Nine bytes or a missing page: the default, asked once. (Bytes that are no image
    // are kept; the view draws the default for them.)
    for (const char* key : {"U2", "U3", "U4"})
        rig.cache.Photo(QString::fromLatin1(key), QStringLiteral("1"));
    ASSERT_TRUE(WaitUntil([&] { return rig.server.Requests().size() == 3; }));
    DrainEvents();
    ASSERT_TRUE(
        WaitUntil([&] { return !rig.cache.Photo(QStringLiteral("U3"), QStringLiteral("1")).isEmpty(); }));
    for (const char* key : {"U2", "U4"})
        EXPECT_EQ(rig.cache.Photo(QString::fromLatin1(key), QStringLiteral("1")), rig.fallback) << key;
    DrainEvents();
    EXPECT_EQ(rig.cache.FetchesStarted(), 3);
}

} // namespace
