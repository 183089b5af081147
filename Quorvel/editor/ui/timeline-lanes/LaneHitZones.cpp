/*
 * Both clip overloads and edgeZone reduce their input to an offset from the left edge and a width,
 * then share bandZone. Only the clip overloads look at the kind first.
 */
#include "Quorvel/editor/ui/timeline-lanes/LaneHitZones.h"

#include "Quorvel/editor/ui/timeline-lanes/SegmentLayer.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "shared/timeline-model/AssetModel.h"

#include <algorithm>

namespace quorvel::LaneHitZones {

namespace {

SegmentHitZone bandZone(double offset, double width)
{
    if (!(width > 0))
        return SegmentHitZone::body;
    // A width of 10 gives a band of 5, so offset 5 satisfies both tests and the left one, made
    // first, wins. Offsets outside the rectangle also land in a trim band, so callers check
    // containment beforehand.
    const double band = std::min(TimelineLaneLayout::trimEdgeZoneWidth, width * 0.5);
    if (!(band > 0))
        return SegmentHitZone::body;
    if (offset <= band)
        return SegmentHitZone::trimLeft;
    if (offset >= width - band)
        return SegmentHitZone::trimRight;
    return SegmentHitZone::body;
}

bool hasTrimZones(const QString &type)
{
    const std::optional<AssetModelType> kind = assetModelTypeFromRaw(type);
    return kind && *kind != AssetModelType::subtitle && *kind != AssetModelType::caption;
}

} // namespace

SegmentHitZone segmentHitZone(const TimelineSegmentSnapshot &segment, const SegmentLayer &layer, double x)
{
    return segmentHitZone(segment, layer.frame(), x);
}

SegmentHitZone segmentHitZone(const TimelineSegmentSnapshot &segment, const QRectF &frame, double x)
{
    if (!hasTrimZones(segment.type))
        return SegmentHitZone::body;
    return bandZone(x - frame.left(), frame.width());
}

SegmentHitZone edgeZone(const QRectF &rect, double x)
{
    return bandZone(x - rect.left(), rect.width());
}

} // namespace quorvel::LaneHitZones
