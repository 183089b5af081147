#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

namespace quorvel {

// The kit's rounded rectangle outline, with continuous corners.
QPainterPath roundedRectPath(const QRectF &rect, double radius);

// A colour with `delta` added to each of red, green and blue, clamped to 0…1; alpha kept. A colour
// without an RGB form comes back unchanged.
QColor lightenedColor(const QColor &color, double delta);

} // namespace quorvel
