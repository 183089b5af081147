#pragma once

#include "Quorvel/editor/ui/timeline-lanes/LaneInteractionState.h"

#include <QPointF>
#include <QUuid>

#include <optional>

namespace quorvel {

class LaneContentView;

// What lies under a point of the lanes (view coordinates): the clip and the part of it hit, the
// row right of its sidebar strip, the empty area below the rows, and the time under the point. The
// sticky sidebar and recording overlays are never hit, and the first listed track and clip win
// where frames overlap; a point on a frame's right or bottom edge belongs to the next one. Reads
// what the last layout pass left. Owned by the lane view; main thread only.
class LaneHitTesting {
public:
    explicit LaneHitTesting(const LaneContentView &view) : m_view(view) {}
    LaneHitTesting(const LaneHitTesting &) = delete;
    LaneHitTesting &operator=(const LaneHitTesting &) = delete;

    // The clip under `point`; a clip drawn in a run is found by its place, without a layer.
    std::optional<SegmentHit> segmentHit(const QPointF &point) const;
    bool hasSelectedSegments() const;
    // Right of the sidebar column and below the lowest row.
    bool isInEmptyLaneAreaBelowTracks(const QPointF &point) const;
    // The row under a point right of its sidebar strip.
    std::optional<TimelineTrackSnapshot> trackSnapshot(const QPointF &point) const;
    // The time under a point's x (0 left of the lanes).
    double pointerTime(const QPointF &point) const;
    // The main storyline's row in the magnetic look.
    bool isSpineTrack(const QUuid &trackID) const;

private:
    const LaneContentView &m_view;
};

} // namespace quorvel
