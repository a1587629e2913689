#include "CImageButton.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

CImageButton::CImageButton(const QString& normal, const QString& hover, const QString& pressed,
                           QWidget* parent)
    : QAbstractButton(parent), m_normal(normal), m_hover(hover), m_pressed(pressed)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

namespace {
constexpr int kCaptionGap = 4;    // between the icon and its caption
constexpr int kCaptionMargin = 6; // after the caption
} // namespace

void CImageButton::SetCaptionBeside(bool on)
{
    m_bCaptionBeside = on;
    updateGeometry();
    update();
}

QSize CImageButton::sizeHint() const
{
    if (m_bCaptionBeside) {
        const QSize icon = m_normal.isNull() ? QSize(0, 0) : m_normal.deviceIndependentSize().toSize();
        const QSize caption = fontMetrics().size(Qt::TextSingleLine, text());
        return {icon.width() + kCaptionGap + caption.width() + kCaptionMargin,
                std::max(icon.height(), caption.height() + 6)};
    }
    return m_normal.isNull() ? QSize(241, 36) : m_normal.size();
}

void CImageButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPixmap& image = isDown() ? m_pressed : m_bHover ? m_hover : m_normal;
    if (m_bCaptionBeside) {
        int left = 0;
        if (!image.isNull()) {
            const QSize icon = image.deviceIndependentSize().toSize();
            painter.setOpacity(isEnabled() ? 1.0 : 0.45);
            painter.drawPixmap(QRect(QPoint(0, (height() - icon.height()) / 2), icon), image);
            painter.setOpacity(1.0);
            left = icon.width() + kCaptionGap;
        }
        if (m_bHover || isDown()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, isDown() ? 40 : 18));
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        }
        painter.setPen(
            palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        painter.drawText(rect().adjusted(left, isDown() ? 1 : 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         text());
        DrawFocusFrame(painter);
        return;
    }
    if (!image.isNull()) {
        // A button that cannot be used now is shown faded.
        painter.setOpacity(isEnabled() ? 1.0 : 0.45);
        painter.drawPixmap(rect(), image);
        painter.setOpacity(1.0);
    } else {
        // Without its images the button still reads as one.
        painter.fillRect(rect(), isDown() ? QColor(40, 90, 150) : QColor(60, 120, 190));
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
    DrawFocusFrame(painter);
}

void CImageButton::DrawFocusFrame(QPainter& painter) const
{
    if (!hasFocus())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
}

void CImageButton::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void CImageButton::enterEvent(QEnterEvent* event)
{
    m_bHover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CImageButton::leaveEvent(QEvent* event)
{
    m_bHover = false;
    update();
    QAbstractButton::leaveEvent(event);
}
