/*
 * Rescales a stored canvas rectangle to other target sizes and settles the size a video source is
 * shown at. Snapshots count as equal only when each coordinate and canvas side matches exactly.
 */
#include "Quorvel/editor/document/canvas-geometry/SegmentGeometrySnapshot.h"

#include "platform/foundation/JsonStreamCoding.h"

namespace quorvel {

namespace {

// Exact comparison: QRectF's own operator== is fuzzy, and two snapshots are the same only when
// every coordinate is.
bool sameRect(const QRectF &a, const QRectF &b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

} // namespace

QRectF SegmentGeometrySnapshot::rect(QSizeF targetSize) const
{
    // The negated tests also reject NaN sides, and the canvas check keeps the divisions below from
    // dividing by zero.
    if (!(targetSize.width() > 0) || !(targetSize.height() > 0) || !(canvasSize.width() > 0) ||
        !(canvasSize.height() > 0))
        return {};
    // From a 1920×1080 canvas to 960×1080, sx is 0.5 and sy is 1, so (100, 50, 200, 100) becomes
    // (50, 50, 100, 100).
    const double sx = targetSize.width() / canvasSize.width();
    const double sy = targetSize.height() / canvasSize.height();
    return {canonicalRect.x() * sx, canonicalRect.y() * sy, canonicalRect.width() * sx, canonicalRect.height() * sy};
}

VideoSourceGeometry::VideoSourceGeometry(QSizeF encoded, const QTransform &transform, std::optional<QSizeF> display)
    : encodedSize(encoded), preferredTransform(transform)
{
    // Only the mapped size is kept, so translation has no effect: 1920×1080 under a quarter turn
    // shows as 1080×1920.
    QSizeF shown = display.value_or(transform.mapRect(QRectF(QPointF(0, 0), encoded)).normalized().size());
    // An unusable given size also lands here and takes the encoded size unturned.
    if (!(shown.width() > 0) || !(shown.height() > 0))
        shown = QSizeF(encoded.width() > 1 ? encoded.width() : 1, encoded.height() > 1 ? encoded.height() : 1);
    displaySize = shown;
}

bool SegmentGeometrySnapshot::operator==(const SegmentGeometrySnapshot &other) const
{
    return sameRect(canonicalRect, other.canonicalRect) && sameRect(normalizedRect, other.normalizedRect) &&
           canvasSize.width() == other.canvasSize.width() && canvasSize.height() == other.canvasSize.height();
}

} // namespace quorvel

QUORVEL_DEFINE_WRITTEN_RECORD_CODEC(quorvel::SegmentGeometryAuditSnapshot::RectSummary)
QUORVEL_DEFINE_WRITTEN_RECORD_CODEC(quorvel::SegmentGeometryAuditSnapshot::TransformSummary)
QUORVEL_DEFINE_IN_ORDER_WRITTEN_RECORD_CODEC(quorvel::SegmentGeometryAuditSnapshot)
