/*
 * A translucent white layer over its parent: the filter watches the parent's resizes, keeps the
 * veil at the parent's full size and raises it over children added since. It takes no focus and no
 * mouse.
 */
#include "CDimVeil.h"

#include <QEvent>
#include <QPainter>

namespace DLG_UI {

CDimVeil::CDimVeil(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dimVeil"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    hide();
}

void CDimVeil::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(255, 255, 255, 140));
}

bool CDimVeil::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        raise();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace DLG_UI
