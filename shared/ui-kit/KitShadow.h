#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>

class QPainter;

namespace quorvel {

// Paints the soft shadow that `shape` (in the painter's coordinates) casts: `colour` blurred over
// `radius` points round the shape's edges and moved by `offset`, at the painter's pixel density.
// Paint the shape itself afterwards; the shadow spreads `radius` points past the moved shape, so a
// widget keeps that much room around what casts it.
void paintShapeShadow(QPainter &painter, const QPainterPath &shape, const QColor &colour, double radius, QPointF offset);

} // namespace quorvel
