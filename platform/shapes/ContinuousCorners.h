#pragma once

#include <QPainterPath>
#include <QRectF>

namespace quorvel {

// A rounded rectangle whose corners ease into the straight edges with no jump in curvature: each
// corner leaves its edges 1.528665 × radius from the corner (a circular corner leaves them at
// 1 × radius), follows a short arc of `radius` about the circular corner's centre around the
// diagonal, and joins that arc through a cubic whose curvature runs from 0 at the edge to
// 1 / radius at the arc. The outline starts at the top edge and runs clockwise.
//
// Small rectangles: the radius is clamped to half the shorter side. Where the full ease does not fit
// in half the shorter side, the ease shrinks toward a circular arc just enough to fit, so a radius
// of half the shorter side (or more) gives the circular capsule. A radius of 0 or less, or an empty
// rectangle, gives the plain rectangle.
QPainterPath continuousRoundedRect(const QRectF &rect, qreal radius);

// How far along each edge the corner of `continuousRoundedRect(rect, radius)` reaches.
qreal continuousCornerSpan(const QRectF &rect, qreal radius);

} // namespace quorvel
