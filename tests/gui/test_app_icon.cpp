// The program's mark: sharp and filled at the small sizes panels use, and in the tray
// with the own presence in its corner.
#include "app/CMainData.h"
#include "ui/CAppIcon.h"
#include "ui/CBmpMenuButton.h"

#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cmath>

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

namespace {

// Mean difference per colour channel of two images of one size.
double Difference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q));
        }
    return sum / (4.0 * x.width() * x.height());
}

// The own-status button shows its picture at 54 x 52: on a plain screen and on one with
// 1.5, 2 or 3 pixels per point a copy at least that large is there and chosen, for each
// status the button can show (0 while signed out or reconnecting).
TEST(OwnStatusPicture, ACopyAtLeastAsLargeAsTheScreenShowsIt)
{
    for (int code = 0; code <= 8; ++code) {
        const QString path = kStatus + u'/' + COM_CONTROL::CBmpMenuButton::LargeImage(code);
        ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
        for (const double ratio : {1.0, 1.25, 1.5, 2.0, 3.0}) {
            SCOPED_TRACE(testing::Message() << "status " << code << " at " << ratio);
            const int needed = int(std::ceil(52 * ratio));
            const QString file = COM_CONTROL::CBmpMenuButton::SharpestFile(path, needed);
            const QImage chosen(file);
            ASSERT_FALSE(chosen.isNull()) << file.toStdString();
            EXPECT_EQ(chosen.width(), chosen.height());
            EXPECT_GE(chosen.width(), needed);
            // The smallest that does: no 162-pixel copy for a 54-pixel button.
            EXPECT_LT(chosen.width(), 2 * needed);
        }
    }
    // Past the largest copy, the largest; a picture without copies stands for itself.
    EXPECT_TRUE(COM_CONTROL::CBmpMenuButton::SharpestFile(kStatus + QStringLiteral("/ONLINE_L.png"), 1000)
                    .endsWith(QStringLiteral("ONLINE_L@9x.png")));
    EXPECT_TRUE(COM_CONTROL::CBmpMenuButton::SharpestFile(kStatus + QStringLiteral("/ONLINE_S.png"), 1000)
                    .endsWith(QStringLiteral("ONLINE_S.png")));
}

// What the button paints is the finely drawn picture, not the 18-pixel one blown up.
TEST(OwnStatusPicture, TheButtonPaintsItSharp)
{
    CMainData data;
    data.SetProgramDir(QStringLiteral(ORB_DATA_DIR));
    COM_CONTROL::CBmpMenuButton button(data);
    for (const int code : {0, 1, 4}) {
        SCOPED_TRACE(code);
        button.ShowCode(code);
        const QRect square = button.PictureRect();
        EXPECT_EQ(square.size(), QSize(52, 52));
        QImage painted(button.size(), QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::transparent);
        button.render(&painted, QPoint(), QRegion(), QWidget::DrawChildren); // no window background
        const QImage shown = painted.copy(square);
        const QString path = kStatus + u'/' + COM_CONTROL::CBmpMenuButton::LargeImage(code);
        QString fine = path;
        fine.insert(fine.lastIndexOf(u'.'), QStringLiteral("@3x"));
        const QImage sharp = QImage(fine).scaled(52, 52, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QImage blown = QImage(path).scaled(52, 52, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const double toSharp = Difference(shown, sharp);
        EXPECT_LT(toSharp, 5.0);
        EXPECT_LT(toSharp * 4, Difference(shown, blown));
    }
}

} // namespace
