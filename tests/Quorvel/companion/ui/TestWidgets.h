#pragma once

#include <QApplication>
#include <QEnterEvent>
#include <QWidget>

namespace quorvel::testing {

// The pointer entering and leaving a widget, as the window system reports them.
inline void pointerEnters(QWidget *widget)
{
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(widget->mapToGlobal(QPoint(2, 2))));
    QApplication::sendEvent(widget, &enter);
}

inline void pointerLeaves(QWidget *widget)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

} // namespace quorvel::testing
