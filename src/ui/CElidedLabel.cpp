#include "CElidedLabel.h"

#include <QEvent>

namespace DLG_UI {

CElidedLabel::CElidedLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void CElidedLabel::SetFullText(const QString& text)
{
    if (text == m_strFull && !text.isEmpty())
        return;
    m_strFull = text;
    updateGeometry();
    Elide();
}

QSize CElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(m_strFull) + margins.left() + margins.right() + 2 * margin() + 2,
            minimumSizeHint().height()};
}

QSize CElidedLabel::minimumSizeHint() const
{
    // Never wider than an ellipsis: the window decides how much room there is. One
    // line high, text or not, so that nothing below moves when a text comes or goes.
    const QMargins margins = contentsMargins();
    return {0, fontMetrics().height() + margins.top() + margins.bottom() + 2 * margin()};
}

void CElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    m_bLaidOut = true;
    Elide();
}

void CElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        Elide();
}

void CElidedLabel::Elide()
{
    // Until a layout has given it its width, nothing tells how much room there is.
    const int room = contentsRect().width() - 2 * margin();
    const QString shown =
        m_bLaidOut ? fontMetrics().elidedText(m_strFull, Qt::ElideRight, std::max(0, room)) : m_strFull;
    QLabel::setText(shown);
    setToolTip(shown == m_strFull ? QString() : m_strFull);
}

} // namespace DLG_UI
