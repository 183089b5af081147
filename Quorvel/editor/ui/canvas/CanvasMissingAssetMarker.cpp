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
    QSizeF size;
    switch (m_kind) {
    case Kind::image: size = {m_frame.width() * 0.25, m_frame.height() * 0.25}; break;
    case Kind::sticker: size = {m_frame.width() / 6, m_frame.width() / 6}; break;
    case Kind::video: size = {m_frame.width() / 3, m_frame.height() / 3}; break;
    }
    return {m_frame.center() - QPointF(size.width() / 2, size.height() / 2), size};
}

void CanvasMissingAssetMarker::paintEvent(QPaintEvent *)
{
    const QRectF marker = markerRect();
    if (marker.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    switch (m_kind) {
    case Kind::image:
        painter.fillRect(marker, markerWithOpacity(pink(), 0.2));
        if (m_isSelected) {
            painter.setPen(QPen(markerWithOpacity(pink(), 0.9), 3));
            painter.drawPath(continuousRoundedRect(marker, m_cornerRadius));
        }
        break;
    case Kind::sticker:
        painter.setBrush(markerWithOpacity(orange(), 0.3));
        painter.drawEllipse(marker);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(m_isSelected ? QPen(markerWithOpacity(orange(), 0.9), 3) : QPen(markerWithOpacity(orange(), 0.4), 1));
        painter.drawEllipse(marker);
        break;
    case Kind::video:
        painter.setBrush(markerWithOpacity(green(), 0.15));
        painter.drawPath(continuousRoundedRect(marker, m_cornerRadius));
        if (m_isSelected) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(markerWithOpacity(green(), 0.9), 3));
            painter.drawPath(continuousRoundedRect(marker, m_cornerRadius));
        }
        break;
    }
}

} // namespace quorvel
