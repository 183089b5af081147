#include "shared/ui-kit/KitShadow.h"

#include "platform/imagefilters/ShadowBlur.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <cmath>

namespace quorvel {

void paintShapeShadow(QPainter &painter, const QPainterPath &shape, const QColor &colour, double radius, QPointF offset)
{
    if (shape.isEmpty() || colour.alpha() == 0)
        return;
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The shape's box with room for the blur on every side, on whole pixels of the device.
    const double room = std::ceil(std::max(0.0, radius)) + 1;
    const QRectF box = shape.boundingRect().adjusted(-room, -room, room, room);
    const QPointF origin(std::floor(box.left()), std::floor(box.top()));
    const QSize pixels(int(std::ceil((box.right() - origin.x()) * ratio)), int(std::ceil((box.bottom() - origin.y()) * ratio)));
    QImage coverage(pixels, QImage::Format_ARGB32_Premultiplied);
    coverage.setDevicePixelRatio(ratio);
    coverage.fill(Qt::transparent);
    {
        QPainter cover(&coverage);
        cover.setRenderHint(QPainter::Antialiasing);
        cover.fillPath(shape.translated(-origin), Qt::black);
    }
    QImage shadow = blurredShadow(coverage, colour, radius * ratio);
    shadow.setDevicePixelRatio(ratio);
    painter.drawImage(origin + offset, shadow);
}

} // namespace quorvel
