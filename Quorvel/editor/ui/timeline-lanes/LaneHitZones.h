#pragma once

#include "Quorvel/editor/ui/timeline-lanes/LaneInteractionState.h"

#include <QRectF>

namespace quorvel {

// Which part of a clip or gap block a lane x falls in: the trim band at either end (8 points, at
// most half the width; the left band wins where both reach, both inclusive) or the body.
namespace LaneHitZones {

// A clip's bands from its layer's frame; captions, subtitles and unknown kinds are body throughout.
SegmentHitZone segmentHitZone(const TimelineSegmentSnapshot &segment, const SegmentLayer &layer, double x);
// The same from the frame the clip is drawn at, for a clip drawn in its row's run without a layer.
SegmentHitZone segmentHitZone(const TimelineSegmentSnapshot &segment, const QRectF &frame, double x);
// The same bands across a rectangle, whatever lies in it.
SegmentHitZone edgeZone(const QRectF &rect, double x);

} // namespace LaneHitZones

} // namespace quorvel
