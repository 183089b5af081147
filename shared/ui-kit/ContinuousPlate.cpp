#include "shared/ui-kit/ContinuousPlate.h"

#include "platform/shapes/ContinuousCorners.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

namespace quorvel {

ContinuousPlate::ContinuousPlate(QWidget *widget, const QColor &fill, double radius)
    : QObject(widget)
    , m_widget(widget)
    , m_fill(fill)
    , m_radius(radius)
{
    widget->installEventFilter(this);
    widget->update();
}

ContinuousPlate *ContinuousPlate::under(QWidget *widget, const QColor &fill, double radius)
{
    return new ContinuousPlate(widget, fill, radius);
}

bool ContinuousPlate::eventFilter(QObject *watched, QEvent *event)
{
    // The paint event reaches the filter inside the widget's paint, before its own paintEvent.
    if (watched == m_widget && event->type() == QEvent::Paint) {
        QPainter painter(m_widget);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(QRectF(m_widget->rect()), m_radius), m_fill);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quorvel
