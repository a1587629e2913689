#include "CGroupwareTab.h"

#include "CAppIcon.h"
#include "CTrayIcon.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace DLG_UI {

namespace {
constexpr int kBadgeHeight = 13;
constexpr int kBadgePadding = 3; // each side of the number
const QSize kFallbackSize(44, 30);
} // namespace

CGroupwareTab::CGroupwareTab(const QString& normal, const QString& hover, const QString& pressed,
                             QWidget* parent)
    : QAbstractButton(parent), m_normal(normal), m_hover(hover), m_pressed(pressed)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void CGroupwareTab::SetCount(int count)
{
    count = std::max(0, count);
    if (count == m_nCount)
        return;
    m_nCount = count;
    setAccessibleDescription(Badge());
    update();
}

QString CGroupwareTab::Badge() const
{
    // The same rule as the number on the tray icon.
    return CTrayIcon::CountText(m_nCount);
}

QSize CGroupwareTab::sizeHint() const
{
    return m_normal.isNull() ? kFallbackSize : m_normal.deviceIndependentSize().toSize();
}

void CGroupwareTab::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPixmap& image = isDown() ? m_pressed : m_bHover ? m_hover : m_normal;
    if (!image.isNull()) {
        painter.drawPixmap(rect(), image);
    } else {
        // Without its pictures the tab still reads as one: its name on a plain face.
        painter.fillRect(rect(), isDown() ? QColor(0x2358C4) : QColor(0xF2F4F7));
        painter.setPen(isDown() ? Qt::white : QColor(0x3D4A63));
        painter.drawText(rect(), Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
    const QString badge = Badge();
    if (!badge.isEmpty())
        CAppIcon::DrawCount(painter, QPointF(width() - 1, 1), kBadgeHeight, 9, kBadgePadding, badge, width());
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
}

void CGroupwareTab::enterEvent(QEnterEvent* event)
{
    m_bHover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CGroupwareTab::leaveEvent(QEvent* event)
{
    m_bHover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CGroupwareTab::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace DLG_UI
