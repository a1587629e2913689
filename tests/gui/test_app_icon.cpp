// The program's mark: sharp and filled at the small sizes panels use, and in the tray
// with the own presence in its corner.
#include "ui/CAppIcon.h"

#include <QFile>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

const QString kMark = QStringLiteral(ORB_DATA_DIR "/image/login_view/orbelintalk.svg");
const QString kStatus = QStringLiteral(ORB_DATA_DIR "/image/status");

// Share of pixels that are not transparent.
double Covered(const QImage& image)
{
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    return double(opaque) / (image.width() * image.height());
}

// The lower right quarter, where the presence picture goes.
QImage Corner(const QIcon& icon, int size)
{
    return icon.pixmap(size, size)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32)
        .copy(size / 2, size / 2, size / 2, size / 2);
}

TEST(AppIcon, TheMarkFillsItsSquareAtPanelSizes)
{
    const QIcon mark = CAppIcon::Window(kMark);
    ASSERT_FALSE(mark.isNull());
    for (const int size : {16, 22, 24, 32, 256}) {
        SCOPED_TRACE(size);
        const QImage image = mark.pixmap(size, size).toImage();
        EXPECT_EQ(image.size(), QSize(size, size));
        // The word logo (235 x 82) fitted into a square covers a third of it at most.
        EXPECT_GT(Covered(image), 0.4);
    }
}

TEST(AppIcon, TrayShowsThePresenceOfEachStatus)
{
    const QIcon bare = CAppIcon::Tray(kMark, kStatus, 9); // no such status: the mark alone
    for (const int size : {16, 22, 24}) {
        SCOPED_TRACE(size);
        QList<QImage> corners;
        for (int status = 0; status <= 8; ++status) {
            const QIcon tray = CAppIcon::Tray(kMark, kStatus, status);
            EXPECT_EQ(tray.pixmap(size, size).size(), QSize(size, size));
            corners << Corner(tray, size);
            EXPECT_NE(corners.last(), Corner(bare, size)) << "status " << status;
        }
        // Online, busy and signed out are told apart at a glance.
        EXPECT_NE(corners[1], corners[3]);
        EXPECT_NE(corners[1], corners[0]);
        EXPECT_NE(corners[3], corners[0]);
    }
}

// The desktop entry names the icon that installing puts into the icon theme.
TEST(AppIcon, DesktopEntryNamesTheInstalledMark)
{
    QFile entry(QStringLiteral(ORB_DATA_DIR "/orbelintalk.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().split('\n').contains("Icon=orbelintalk"));
    EXPECT_TRUE(QFile::exists(kMark));
}

} // namespace
