#include "CImageButton.h"

#include <QPainter>

CImageButton::CImageButton(const QString& normal, const QString& hover, const QString& pressed,
                           QWidget* parent)
    : QAbstractButton(parent), m_normal(normal), m_hover(hover), m_pressed(pressed)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

QSize CImageButton::sizeHint() const
{
    return m_normal.isNull() ? QSize(241, 36) : m_normal.size();
}

void CImageButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPixmap& image = isDown() ? m_pressed : m_bHover ? m_hover : m_normal;
    if (!image.isNull()) {
        painter.drawPixmap(rect(), image);
    } else {
        // Without its images the button still reads as one.
        painter.fillRect(rect(), isDown() ? QColor(40, 90, 150) : QColor(60, 120, 190));
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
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
