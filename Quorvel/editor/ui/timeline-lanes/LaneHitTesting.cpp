/*
 * Pointer queries are answered by walking the snapshot's tracks in order and looking up each one's
 * frame from the last layout pass by id; a track without a frame is passed over. Clip hits go
 * further, into the row's lane coordinates, and leave the choice between trim band and body to
 * LaneHitZones. Nothing is cached, so an answer describes the snapshot and layout at the time of
 * the call.
 */
#include "Quorvel/editor/ui/timeline-lanes/LaneHitTesting.h"

#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneHitZones.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"

#include <cmath>

namespace quorvel {

namespace {

// Half-open containment: a point on a frame's right or bottom edge belongs to the next one.
bool hitTestingContains(const QRectF &rect, const QPointF &point)
{
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top()
           && point.y() < rect.bottom();
}

} // namespace

std::optional<SegmentHit> LaneHitTesting::segmentHit(const QPointF &point) const
{
    const LaneLayers &layers = m_view.layers();
    const QHash<QUuid, QRectF> &frames = m_view.layoutPass().trackFrames();
    const double sidebarWidth = m_view.snapshot().sidebarWidth;
    for (const TimelineTrackSnapshot &track : m_view.snapshot().tracks) {
        const auto frame = frames.constFind(track.id);
        if (frame == frames.cend() || !hitTestingContains(*frame, point)
            || m_view.trackSidebar().stripHolds(*frame, point.x()))
            continue;
        // Clip frames are relative to the lane, which starts after the sidebar column, so the
        // point is moved there first. The strip test above uses view coordinates and has to come
        // before this.
        const QPointF local(point.x() - frame->left() - sidebarWidth, point.y() - frame->top());
        if (local.x() < 0 || local.y() < 0)
            continue;
        const auto context = layers.trackContexts().constFind(track.id);
        if (context == layers.trackContexts().cend())
            continue;
        for (qsizetype i = 0; i < track.segments.size(); ++i) {
            const TimelineSegmentSnapshot &segment = track.segments[i];
            if (segment.isRecordingOverlay)
                continue;
            // An id with no entry yields a null pointer, which sends the clip down the run path
            // below.
            const std::shared_ptr<SegmentLayer> layer = context->segmentLayers.value(segment.id);
            if (!layer) {
                // A clip drawn in its row's run has the bands of the frame it is drawn at, as a clip
                // with a layer of its own has; the press gives it that layer.
                const QRectF lane = context->lane->bounds();
                const QRectF drawn = layers.segmentLaneFrame(segment, lane.width(), lane.height());
                // Being inside the computed frame is not enough: the clip must also be one the run
                // really draws. The hit then carries a null layer, which callers must expect.
                if (layers.isDrawnInRun(track.segments, i) && hitTestingContains(drawn, local))
                    return SegmentHit{track, segment, nullptr, *frame,
                                      LaneHitZones::segmentHitZone(segment, drawn, local.x())};
                continue;
            }
            if (!hitTestingContains(layer->frame(), local))
                continue;
            return SegmentHit{track, segment, layer, *frame, LaneHitZones::segmentHitZone(segment, *layer, local.x())};
        }
    }
    return std::nullopt;
}

// Reads the selection flags of the snapshot, so recording overlays count here although segmentHit
// skips them.
bool LaneHitTesting::hasSelectedSegments() const
{
    for (const TimelineTrackSnapshot &track : m_view.snapshot().tracks)
        for (const TimelineSegmentSnapshot &segment : track.segments)
            if (segment.isSelected)
                return true;
    return false;
}

// ---- Below the rows ------------------------------------------------------------------------------

bool LaneHitTesting::isInEmptyLaneAreaBelowTracks(const QPointF &point) const
{
    // The sidebar column stays in view while scrolling, so its left edge is the larger of the
    // visible left and the inset. With an inset of 10, a sidebar of 200 and a scroll to 300, the
    // lanes start at x 500.
    const double laneLeft =
        std::max(m_view.scroller().visibleRect().left(), m_view.contentInsets().left()) + m_view.snapshot().sidebarWidth;
    if (point.x() < laneLeft)
        return false;
    // Starting from 0 means that with no rows any y from 0 down counts as empty area. Row order
    // doesn't matter, as the lowest bottom edge is sought.
    double lowest = 0;
    for (const QRectF &frame : m_view.layoutPass().trackFrames())
        lowest = std::max(lowest, frame.bottom());
    return point.y() >= lowest;
}

// ---- Placement -------------------------------------------------------------------------------

std::optional<TimelineTrackSnapshot> LaneHitTesting::trackSnapshot(const QPointF &point) const
{
    const double visibleLeft = m_view.scroller().visibleRect().left();
    const QHash<QUuid, QRectF> &frames = m_view.layoutPass().trackFrames();
    for (const TimelineTrackSnapshot &track : m_view.snapshot().tracks) {
        const auto frame = frames.constFind(track.id);
        if (frame == frames.cend() || !hitTestingContains(*frame, point))
            continue;
        // Same sticky sidebar rule, but measured from this row's own left edge. A point on the
        // strip matches no row.
        if (point.x() >= std::max(visibleLeft, frame->left()) + m_view.snapshot().sidebarWidth)
            return track;
    }
    return std::nullopt;
}

bool LaneHitTesting::isSpineTrack(const QUuid &trackID) const
{
    LaneEditor *editor = m_view.laneEditor();
    return editor && TimelineLaneStyle::isMagneticTimelineReskinEnabled() && editor->isMainStorylineTrack(trackID);
}

double LaneHitTesting::pointerTime(const QPointF &point) const
{
    const double pps = m_view.snapshot().pixelsPerSecond;
    // Written as a negation so that a NaN scale is caught along with zero and negative ones,
    // before the division.
    if (!(pps > 0))
        return 0;
    // With an inset of 10, a sidebar of 200 and 50 pixels per second, x 310 gives 2 seconds.
    return std::max(0.0, std::max(0.0, point.x() - m_view.contentInsets().left() - m_view.snapshot().sidebarWidth) / pps);
}

} // namespace quorvel
