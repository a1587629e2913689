/*
 * The own-status button. Two tables turn a status code from 0 to 8 into its large or small picture
 * name. The constructor builds the menu from MenuStatuses, with each action carrying its code. A
 * chosen action updates the button and emits statusChosen. paintEvent loads the large picture
 * again only when the code or the device pixel size has changed. It picks the smallest "@Nx" copy
 * that covers the device pixels.
 */
#include "CBmpMenuButton.h"

#include "app/CMainData.h"

#include <QImageReader>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

namespace COM_CONTROL {

namespace {

// Each array is indexed by status code, so each needs nine entries in code order; LargeImage and
// SmallImage check the range 0-8 before indexing.
const char* const kLarge[] = {"LOGOUT_L.png", "ONLINE_L.png", "IDLE_L.png", "BUSY_L.png", "MEETING_L.png",
                              "MEAL_L.png",   "PHONE_L.png",  "OUT_L.png",  "PCOFF_L.png"};
const char* const kSmall[] = {"LOGOUT_S.png", "ONLINE_S.png", "IDLE_S.png", "BUSY_S.png", "MEETING_S.png",
                              "MEAL_S.png",   "PHONE_S.png",  "OUT_S.png",  "PCOFF_S.png"};

} // namespace

const QList<QPair<int, const char*>>& CBmpMenuButton::MenuStatuses()
{
    // Codes 0, 2 and 8 are not offered here; they can still reach the button through ShowCode.
    static const QList<QPair<int, const char*>> statuses = {
        {1, "STATUS_ONLINE"}, {3, "STATUS_BUSY"},  {4, "STATUS_MEETING"},
        {5, "STATUS_LUNCH"},  {6, "STATUS_PHONE"}, {7, "STATUS_OUT"},
    };
    return statuses;
}

QString CBmpMenuButton::LargeImage(int code)
{
    return code >= 0 && code <= 8 ? QString::fromLatin1(kLarge[code]) : QString();
}

QString CBmpMenuButton::SmallImage(int code)
{
    return code >= 0 && code <= 8 ? QString::fromLatin1(kSmall[code]) : QString();
}

CBmpMenuButton::CBmpMenuButton(const CMainData& data, QWidget* parent)
    : QAbstractButton(parent), m_data(data), m_pMenu(new QMenu(this))
{
    setFixedSize(54, 52);
    setCursor(Qt::PointingHandCursor);
    // Entries of 100 x 25: a light fill, grey under the mouse, dark grey 8-point text.
    m_pMenu->setStyleSheet(QStringLiteral("QMenu { background: #F1F8FD; padding: 0; }"
                                          "QMenu::item { min-width: 60px; height: 25px; padding: 0 4px 0 "
                                          "20px; color: #414141; font-size: 8pt; }"
                                          "QMenu::item:selected { background: #A5A5A5; }"
                                          "QMenu::icon { left: 2px; }"));
    for (const auto& [code, key] : MenuStatuses()) {
        QAction* action = m_pMenu->addAction(QIcon(data.ImagePath(CImageFolders::Status, LargeImage(code))),
                                             data.Text(QString::fromLatin1(key)));
        // The handler below reads the code back from the action's data rather than from its text.
        action->setData(code);
    }
    connect(m_pMenu, &QMenu::triggered, this, [this](QAction* action) {
        const int code = action->data().toInt();
        // The button already shows the new code when listeners of statusChosen run.
        ShowCode(code);
        emit statusChosen(code);
    });
}

void CBmpMenuButton::ShowCode(int code)
{
    m_nCode = code;
    update();
}

QString CBmpMenuButton::SharpestFile(const QString& path, int devicePixels)
{
    QString best = path;
    int bestWidth = QImageReader(path).size().width();
    for (int scale : {2, 3, 4, 6, 9}) {
        if (bestWidth >= devicePixels)
            break;
        QString file = path;
        file.insert(file.lastIndexOf(u'.'), QStringLiteral("@%1x").arg(scale));
        const int width = QImageReader(file).size().width();
        if (width > bestWidth) {
            best = file;
            bestWidth = width;
        }
    }
    return best;
}

QRect CBmpMenuButton::PictureRect() const
{
    // The pictures are round: a square in the middle keeps them so.
    const int side = qMin(width(), height());
    // For the fixed 54 x 52 button, side is 52, giving the rectangle (1, 0, 52, 52).
    return {(width() - side) / 2, (height() - side) / 2, side, side};
}

void CBmpMenuButton::paintEvent(QPaintEvent*)
{
    const QRect target = PictureRect();
    // At a ratio of 1.5, a 52-point square needs qCeil(78.0) = 78 device pixels.
    const int devicePixels = qCeil(target.width() * devicePixelRatioF());
    // m_nCachedCode starts at -1, so the first paint always loads a picture.
    if (m_nCachedCode != m_nCode || m_nCachedPixels != devicePixels) {
        // A copy drawn at least as large as the screen shows it, so it stays sharp at
        // 54 pixels and on screens with two or three pixels per point.
        const QString path = m_data.ImagePath(CImageFolders::Status, LargeImage(m_nCode));
        // An empty path gives a null pixmap, and the check below then paints nothing.
        m_picture = path.isEmpty() ? QPixmap() : QPixmap(SharpestFile(path, devicePixels));
        m_nCachedCode = m_nCode;
        m_nCachedPixels = devicePixels;
    }
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, m_picture);
}

void CBmpMenuButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // The menu opens just below the button's lower left corner.
        m_pMenu->popup(mapToGlobal(QPoint(0, height())));
        event->accept();
        return;
    }
    // Presses with any other button get the base class's handling.
    QAbstractButton::mousePressEvent(event);
}

} // namespace COM_CONTROL
