#include "Quorvel/editor/canvas-geometry/SegmentGeometrySnapshot.h"

namespace quorvel {

namespace {

// Exact comparison: QRectF's own operator== is fuzzy, and two snapshots are the same only when
// every coordinate is.
bool sameRect(const QRectF &a, const QRectF &b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

} // namespace

bool SegmentGeometrySnapshot::operator==(const SegmentGeometrySnapshot &other) const
{
    return sameRect(canonicalRect, other.canonicalRect) && sameRect(normalizedRect, other.normalizedRect) &&
           canvasSize.width() == other.canvasSize.width() && canvasSize.height() == other.canvasSize.height();
}

} // namespace quorvel
