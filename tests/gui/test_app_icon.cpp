// The program's mark: sharp and filled at the small sizes panels use, and in the tray
// with the own presence in its corner.
#include "app/CMainData.h"
#include "app/CUnreadCounters.h"
#include "ui/CAppIcon.h"
#include "ui/CBmpMenuButton.h"
#include "ui/CTrayIcon.h"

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

namespace {

// Pixels of a strong red, as the count's disc is drawn.
int RedPixels(const QImage& image)
{
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            red += qAlpha(p) > 200 && qRed(p) > 180 && qGreen(p) < 90 && qBlue(p) < 90 ? 1 : 0;
        }
    return red;
}

QImage Quarter(const QIcon& icon, int size, bool right, bool top)
{
    return icon.pixmap(size, size)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32)
        .copy(right ? size / 2 : 0, top ? 0 : size / 2, size / 2, size / 2);
}

struct STrayDesk
{
    CMainData data;
    CUnreadCounters counters;
    DLG_UI::CTrayIcon tray{data};
    STrayDesk()
    {
        data.SetProgramDir(QStringLiteral(ORB_DATA_DIR));
        data.m_lang.Load(QStringLiteral(ORB_DATA_DIR), QStringLiteral("en"));
    }
};

TEST(TrayIcon, CountsUpToNinetyNineThenPlus)
{
    const std::pair<int, const char*> cases[] = {{0, ""},    {-2, ""},     {7, "7"},
                                                 {99, "99"}, {100, "99+"}, {12345, "99+"}};
    for (const auto& [unread, text] : cases)
        EXPECT_EQ(DLG_UI::CTrayIcon::CountText(unread), QString::fromLatin1(text)) << unread;
}

TEST(TrayIcon, TheCountIsARedDiscInTheUpperRightCorner)
{
    STrayDesk desk;
    desk.tray.SetStatus(1);
    for (const int size : {16, 22, 32}) {
        SCOPED_TRACE(size);
        const QIcon none = desk.tray.Picture();
        EXPECT_EQ(RedPixels(Quarter(none, size, true, true)), 0);
        for (const int unread : {7, 99, 100}) {
            desk.tray.SetUnread(unread);
            const QIcon counted = desk.tray.Picture();
            EXPECT_GT(RedPixels(Quarter(counted, size, true, true)), size * size / 16) << unread;
            // The presence in the lower right corner stays as it was.
            EXPECT_EQ(Quarter(counted, size, true, false), Quarter(none, size, true, false)) << unread;
        }
        desk.tray.SetUnread(0);
        EXPECT_EQ(desk.tray.Picture().pixmap(size, size).toImage(), none.pixmap(size, size).toImage());
    }
}

TEST(TrayIcon, TooltipListsTheUnreadItemsOfOfferedCategories)
{
    STrayDesk desk;
    desk.data.m_server.m_nBoard = 0; // not offered: never listed
    desk.tray.SetCounters(&desk.counters);
    EXPECT_EQ(desk.tray.ToolTip(), "Messenger");
    desk.counters.Set(CUnreadCounters::kBoard, 2);
    desk.counters.Set(CUnreadCounters::kMail, 3);
    desk.counters.Set(CUnreadCounters::kCircular, 120);
    EXPECT_EQ(desk.tray.ToolTip(), "Messenger\nMail: 3\nCirculars: 120");
}

TEST(TrayIcon, TheMenuIsBuiltWhenItOpensAndTellsTheChoice)
{
    STrayDesk desk;
    bool locked = false;
    desk.tray.SetMenuSource([&] {
        SMenuEntry unlock, exit;
        unlock.id = 32879;
        unlock.text = QStringLiteral("Unlock");
        exit.id = 32846;
        exit.text = QStringLiteral("Exit");
        exit.enabled = !locked;
        return locked ? QList<SMenuEntry>{unlock, exit} : QList<SMenuEntry>{exit};
    });
    QList<int> chosen;
    QObject::connect(&desk.tray, &DLG_UI::CTrayIcon::commandChosen, [&](int id) { chosen << id; });
    EXPECT_EQ(desk.tray.Menu()->actions().size(), 1);
    locked = true;
    QMenu* menu = desk.tray.Menu();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_FALSE(menu->actions()[1]->isEnabled());
    menu->actions()[0]->trigger();
    EXPECT_EQ(chosen, QList<int>{32879});
}

} // namespace
