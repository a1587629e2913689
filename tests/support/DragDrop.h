#pragma once

// Drag and drop without a real drag: the events a drop onto a widget sends.
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPoint>
#include <QWidget>

// Delivers a drag and drop of mime at pos; returns whether the drop was taken.
inline bool Drop(QWidget* viewport, QMimeData* mime, QPoint pos)
{
    QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(pos), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &drop);
    return drop.isAccepted();
}
