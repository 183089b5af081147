#pragma once

#include <QRectF>
#include <QSizeF>

namespace quorvel {

// Where a segment is drawn: its rectangle in canvas pixels, the same rectangle in units of the
// canvas (0 to 1), and the canvas size both refer to.
struct SegmentGeometrySnapshot {
    QRectF canonicalRect;
    QRectF normalizedRect;
    QSizeF canvasSize;

    bool operator==(const SegmentGeometrySnapshot &other) const;
};

} // namespace quorvel
