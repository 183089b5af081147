/*
 * Paints a rounded ground beneath a widget by watching its events: the plate installs itself as
 * the widget's event filter and, at each paint event, draws before passing the event on. The
 * widget then paints over it.
 */
#include "shared/ui-kit/ContinuousPlate.h"

#include "platform/shapes/ContinuousCorners.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

namespace quorvel {

ContinuousPlate::ContinuousPlate(QWidget *widget, const QColor &fill, double radius, std::optional<QColor> outline)
    : QObject(widget)
    , m_widget(widget)
    , m_fill(fill)
    , m_radius(radius)
    , m_outline(std::move(outline))
{
    widget->installEventFilter(this);
    widget->update();
}

ContinuousPlate *ContinuousPlate::under(QWidget *widget, const QColor &fill, double radius,
                                        std::optional<QColor> outline)
{
    return new ContinuousPlate(widget, fill, radius, std::move(outline));
}

void ContinuousPlate::setOutline(std::optional<QColor> outline)
{
    if (outline == m_outline)
        return;
    m_outline = std::move(outline);
    m_widget->update();
}

bool ContinuousPlate::eventFilter(QObject *watched, QEvent *event)
{
    // The paint event reaches the filter inside the widget's paint, before its own paintEvent.
    if (watched == m_widget && event->type() == QEvent::Paint) {
        // The painter ends with this block, before the widget opens its own; a widget can have
        // only one active painter at a time.
        QPainter painter(m_widget);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF whole(m_widget->rect());
        painter.fillPath(continuousRoundedRect(whole, m_radius), m_fill);
        if (m_outline) {
            painter.setPen(QPen(*m_outline, 1));
            painter.setBrush(Qt::NoBrush);
            // The 1-point pen is centred on its path, so half a point of inset keeps it inside the
            // edge.
            painter.drawPath(continuousRoundedRect(whole.adjusted(0.5, 0.5, -0.5, -0.5), m_radius - 0.5));
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quorvel
