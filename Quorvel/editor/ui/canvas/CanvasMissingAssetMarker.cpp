/*
 * Sizes and paints the placeholder shape of a layer without its asset. setMarker stores the inputs
 * and asks for a repaint; the paint event hands them to the static paint, which takes its
 * rectangle from the static markerRect. Both statics work from their arguments alone, so a caller
 * with its own painter gets the same shape as the widget.
 */
#include "Quorvel/editor/ui/canvas/CanvasMissingAssetMarker.h"

#include "shared/ui-kit/ContinuousCorners.h"

#include <QPainter>
#include <QPainterPath>

namespace quorvel {

namespace {

QColor markerWithOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(float(opacity));
    return colour;
}

} // namespace

CanvasMissingAssetMarker::CanvasMissingAssetMarker(Kind kind, QWidget *parent) : QWidget(parent), m_kind(kind)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CanvasMissingAssetMarker::setMarker(QRectF frame, bool isSelected, double cornerRadius)
{
    m_frame = frame;
    m_isSelected = isSelected;
    m_cornerRadius = cornerRadius;
    update();
}

QRectF CanvasMissingAssetMarker::markerRect() const
{
    return markerRect(m_kind, m_frame);
}

// A 300 by 120 frame at the origin has its centre at (150, 60): an image gets 75 by 30, a sticker
// 50 by 50, a video 100 by 40 with its top left at (100, 40).
QRectF CanvasMissingAssetMarker::markerRect(Kind kind, QRectF frame)
{
    QSizeF size;
    switch (kind) {
    case Kind::image: size = {frame.width() * 0.25, frame.height() * 0.25}; break;
    // Both sides come from the width, so the ellipse stays a circle whatever the frame's
    // proportions.
    case Kind::sticker: size = {frame.width() / 6, frame.width() / 6}; break;
    case Kind::video: size = {frame.width() / 3, frame.height() / 3}; break;
    }
    return {frame.center() - QPointF(size.width() / 2, size.height() / 2), size};
}

void CanvasMissingAssetMarker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, m_kind, m_frame, m_isSelected, m_cornerRadius);
}

void CanvasMissingAssetMarker::paint(QPainter &painter, Kind kind, QRectF frame, bool isSelected, double cornerRadius)
{
    const QRectF marker = markerRect(kind, frame);
    // Leaves before save(), so every save() is matched by the restore() at the end.
    if (marker.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    switch (kind) {
    case Kind::image:
        painter.fillRect(marker, markerWithOpacity(pink(), 0.2));
        if (isSelected) {
            painter.setPen(QPen(markerWithOpacity(pink(), 0.9), 3));
            painter.drawPath(continuousRoundedRect(marker, cornerRadius));
        }
        break;
    case Kind::sticker:
        painter.setBrush(markerWithOpacity(orange(), 0.3));
        painter.drawEllipse(marker);
        // The ring is stroked without a brush, or the translucent fill would be laid down twice.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(isSelected ? QPen(markerWithOpacity(orange(), 0.9), 3) : QPen(markerWithOpacity(orange(), 0.4), 1));
        painter.drawEllipse(marker);
        break;
    case Kind::video:
        painter.setBrush(markerWithOpacity(green(), 0.15));
        painter.drawPath(continuousRoundedRect(marker, cornerRadius));
        if (isSelected) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(markerWithOpacity(green(), 0.9), 3));
            painter.drawPath(continuousRoundedRect(marker, cornerRadius));
        }
        break;
    }
    painter.restore();
}

} // namespace quorvel
