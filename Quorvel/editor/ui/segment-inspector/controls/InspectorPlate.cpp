/*
 * Paints a rounded background beneath a widget without subclassing it: the constructor installs
 * the plate as an event filter, and each paint event of the widget draws the fill and outline
 * before the widget handles it.
 */
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorPlate.h"

#include "shared/ui-kit/ContinuousCorners.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

namespace quorvel {

InspectorPlate::InspectorPlate(QWidget *widget, const QColor &fill, std::optional<QColor> outline, double radius)
    : QObject(widget)
    , m_widget(widget)
    , m_fill(fill)
    , m_outline(std::move(outline))
    , m_radius(radius)
{
    widget->installEventFilter(this);
    widget->update();
}

InspectorPlate *InspectorPlate::under(QWidget *widget, const QColor &fill, std::optional<QColor> outline, double radius)
{
    return new InspectorPlate(widget, fill, std::move(outline), radius);
}

void InspectorPlate::setOutline(std::optional<QColor> outline)
{
    if (outline == m_outline)
        return;
    m_outline = std::move(outline);
    m_widget->update();
}

bool InspectorPlate::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget && event->type() == QEvent::Paint) {
        // Ends with this block, before the widget's own handler opens a painter on the same
        // widget.
        QPainter painter(m_widget);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF whole(m_widget->rect());
        painter.fillPath(continuousRoundedRect(whole, m_radius), m_fill);
        if (m_outline) {
            // A 1-wide pen straddles its path, so the path is inset by 0.5 to keep the line inside
            // the widget; a radius of 6 becomes 5.5 to stay parallel to the edge.
            painter.setPen(QPen(*m_outline, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(continuousRoundedRect(whole.adjusted(0.5, 0.5, -0.5, -0.5), m_radius - 0.5));
        }
    }
    // The base returns false, so the widget still receives the event.
    return QObject::eventFilter(watched, event);
}

} // namespace quorvel
