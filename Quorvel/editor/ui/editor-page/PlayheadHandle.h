#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace quorvel {

// The grip at the top of the playhead line: a rounded bar with a pointer beneath it pointing down
// into the lanes, both in the playhead's colour, each with a soft shadow that may spread a few points past the 24 × 20 box it is drawn in.
struct PlayheadHandle {
    static constexpr double width = 24;
    static constexpr double height = 20;
    static constexpr double barHeight = 8;
    static constexpr double barCornerRadius = 3;

    QColor color;

    // In the box's own coordinates: the pointer's triangle, tip at the bottom centre.
    static QPainterPath pointerPath();
    // The bar, centred in the box (y 6 to 14).
    static QRectF barRect();
    // All that draw() may paint for `box`: the box and its shadows' spread round it.
    static QRectF paintedRect(const QRectF &box);
    // Draws the handle into `box` (its size is the 24 × 20 box).
    void draw(QPainter &painter, const QRectF &box) const;
};

} // namespace quorvel
