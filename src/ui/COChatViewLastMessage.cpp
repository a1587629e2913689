/*
 * Draws the strip as a framed box with the sender's round photo on the left, then two elided
 * single lines: the name in bold above the message text. SetMessage and Clear only store what is
 * shown and ask for a repaint, and Place sets the strip's geometry inside a parent area. The strip
 * starts hidden, and a left click released inside it emits clicked.
 */
#include "COChatViewLastMessage.h"

#include <QMouseEvent>
#include <QPainter>

namespace DLG_UI {

COChatViewLastMessage::COChatViewLastMessage(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    hide();
}

void COChatViewLastMessage::SetMessage(const QPixmap& photo, const QString& name, const QString& text)
{
    m_photo = photo;
    m_strName = name;
    // One line: the strip has room for no more.
    m_strText = text;
    // A newline becomes a space, so "Hi\nthere" shows as "Hi there" on the one text line.
    m_strText.replace(u'\n', u' ');
    update();
}

void COChatViewLastMessage::Clear()
{
    m_photo = {};
    m_strName.clear();
    m_strText.clear();
    update();
}

void COChatViewLastMessage::Place(const QSize& area)
{
    // For an 800×600 area the strip lies at x 50, y 550, 700 wide and 50 high; an area narrower
    // than 100 gives a width of 0.
    setGeometry(kSideMargin, area.height() - kHeight, std::max(0, area.width() - 2 * kSideMargin), kHeight);
}

void COChatViewLastMessage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgb(kBackground));
    p.setPen(Qt::black);
    p.drawRect(rect().adjusted(0, 0, -1, -1));

    // The 27-pixel photo is centred vertically: at the strip's height of 50 its top is at 11.
    const QRect photo(10, (height() - 27) / 2, 27, 27);
    if (!m_photo.isNull()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.drawPixmap(photo, m_photo);
        p.setBrush(Qt::NoBrush);
        // The ellipse is inset by half a pixel so the black one-pixel ring lies on the photo's
        // edge.
        p.drawEllipse(QRectF(photo).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    QFont font = p.font();
    font.setPointSize(8);
    p.setFont(font);
    // The text column starts at x 50, past the photo, and keeps 15 pixels clear on the right.
    const int width = std::max(0, this->width() - 65);
    const QFontMetrics metrics(font);
    // Plain text: a name or message is never taken for markup.
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(50, 6, width, 16), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetrics(font).elidedText(m_strName, Qt::ElideRight, width));
    font.setBold(false);
    p.setFont(font);
    p.drawText(QRect(50, 22, width, 16), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               metrics.elidedText(m_strText, Qt::ElideRight, width));
}

void COChatViewLastMessage::mouseReleaseEvent(QMouseEvent* event)
{
    // The release must fall inside the strip, so a press dragged off it emits nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

} // namespace DLG_UI
