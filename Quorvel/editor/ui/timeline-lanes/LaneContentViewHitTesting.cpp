/*
 * Answers what lies under a point (a clip and the part of it, a row, a time) and sets the
 * pointer's shape from those answers. The lookups walk the snapshot's tracks in order and test the
 * point against the row frames and clip layers that the layout pass stored, so their answers match
 * what was last laid out. Points are in the view's coordinates; taking off the row's left edge and
 * the sidebar's width makes them lane coordinates, the ones clip frames use. The lookups are
 * const, and only the cursor update changes anything: the cursor itself and the zone remembered
 * with it.
 */
#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"

#include "Quorvel/editor/ui/timeline-lanes/LaneHitZones.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "platform/layers/LayerTransaction.h"

#include <QCursor>
#include <QPainterPath>

#include <cmath>
#include <limits>

namespace quorvel {

using layers::LayerTransaction;
namespace Layout = TimelineLaneLayout;

namespace {

// Half-open containment: a point on a frame's right or bottom edge belongs to the next one.
bool hitTestingContains(const QRectF &rect, const QPointF &point)
{
    // QRectF::contains counts all four edges as inside, so a point on the edge two rows share
    // would match both.
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top()
           && point.y() < rect.bottom();
}

} // namespace

std::optional<SegmentHit> LaneContentView::segmentHit(const QPointF &point) const
{
    const double sidebarWidth = m_snapshot.sidebarWidth;
    for (const TimelineTrackSnapshot &track : m_snapshot.tracks) {
        const auto frame = m_trackFrames.constFind(track.id);
        // The sidebar follows the scroll and can lie over clips, so a point in its strip hits none
        // of them.
        if (frame == m_trackFrames.cend() || !hitTestingContains(*frame, point)
            || m_trackSidebar.stripHolds(*frame, point.x()))
            continue;
        // With a row at 16 and a sidebar of 120, a point at x = 200 is at 64 in the lane.
        const QPointF local(point.x() - frame->left() - sidebarWidth, point.y() - frame->top());
        if (local.x() < 0 || local.y() < 0)
            continue;
        const auto context = m_trackContexts.constFind(track.id);
        if (context == m_trackContexts.cend())
            continue;
        for (qsizetype i = 0; i < track.segments.size(); ++i) {
            const TimelineSegmentSnapshot &segment = track.segments[i];
            // A recording overlay never takes the hit, so a clip under it still can.
            if (segment.isRecordingOverlay)
                continue;
            const std::shared_ptr<SegmentLayer> layer = context->segmentLayers.value(segment.id);
            if (!layer) {
                // A clip drawn in its row's run has the bands of the frame it is drawn at, as a clip
                // with a layer of its own has; the press gives it that layer.
                const QRectF lane = context->lane->bounds();
                const QRectF drawn = segmentLaneFrame(segment, lane.width(), lane.height());
                // A clip can also lack a layer because it lies outside the clip window; the run
                // test leaves those out. The hit returned here carries a null layer, which callers
                // must expect.
                if (isDrawnInRun(track.segments, i) && hitTestingContains(drawn, local))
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

bool LaneContentView::hasSelectedSegments() const
{
    for (const TimelineTrackSnapshot &track : m_snapshot.tracks)
        for (const TimelineSegmentSnapshot &segment : track.segments)
            if (segment.isSelected)
                return true;
    return false;
}

// Looks in the preferred row first and then in the others. A clip drawn in a run, or outside the
// clip window, has no layer and is not found.
std::optional<std::pair<std::shared_ptr<SegmentLayer>, QUuid>>
LaneContentView::segmentLayerLocation(const QUuid &segmentID, const QUuid &preferredTrackID) const
{
    if (const auto context = m_trackContexts.constFind(preferredTrackID); context != m_trackContexts.cend())
        if (const auto layer = context->segmentLayers.value(segmentID))
            return std::pair{layer, preferredTrackID};
    for (auto context = m_trackContexts.cbegin(); context != m_trackContexts.cend(); ++context)
        if (const auto layer = context->segmentLayers.value(segmentID))
            return std::pair{layer, context.key()};
    return std::nullopt;
}

// ---- Sidebar and cursor ------------------------------------------------------------------------

bool LaneContentView::isInEmptyLaneAreaBelowTracks(const QPointF &point) const
{
    // The sidebar stays at the view's left edge once scrolled: with 300 scrolled off, an inset of
    // 16 and a sidebar of 120, lanes begin at 420.
    const double laneLeft = std::max(m_scroller.visibleRect().left(), m_contentInsets.left()) + m_snapshot.sidebarWidth;
    if (point.x() < laneLeft)
        return false;
    // With no rows this stays 0, and the whole area right of the sidebar counts as empty.
    double lowest = 0;
    for (const QRectF &frame : m_trackFrames)
        lowest = std::max(lowest, frame.bottom());
    return point.y() >= lowest;
}

// The first case that applies decides: a running drag, a trim, a gap trim, a sidebar control, a
// clip, a story gap, then the plain arrow.
void LaneContentView::updateCursor(const QPointF &point)
{
    if (m_clipDragGesture.state() && m_clipDragGesture.state()->isActive)
        return;
    const auto resizeFor = [this](SegmentHitZone zone) {
        // The shape is checked as well as the zone, since the cursor may have been set to another
        // one while the zone stayed the same.
        if (m_commons.cursorZone != zone || cursor().shape() != Qt::SizeHorCursor)
            setCursor(Qt::SizeHorCursor);
        m_commons.cursorZone = zone;
    };
    // While an edge is held it decides the cursor, even when the pointer has moved off it.
    if (m_trimGesture.state())
        return resizeFor(m_trimGesture.state()->edge);
    if (m_gapTrimGesture.state())
        return resizeFor(m_gapTrimGesture.state()->edge);
    if (m_trackSidebar.trackSidebarControlHit(point)) {
        m_commons.cursorZone = SegmentHitZone::body;
        return setCursor(Qt::PointingHandCursor);
    }
    if (const std::optional<SegmentHit> hit = segmentHit(point)) {
        if (hit->zone != SegmentHitZone::body)
            return resizeFor(hit->zone);
        m_commons.cursorZone = SegmentHitZone::body;
        return setCursor(Qt::OpenHandCursor);
    }
    if (const std::optional<StoryGapHit> gap = m_storyOverlays.storyGapHit(point)) {
        const SegmentHitZone zone = LaneHitZones::edgeZone(gap->rect, gap->localPoint.x());
        if (zone != SegmentHitZone::body)
            return resizeFor(zone);
    }
    m_commons.cursorZone = SegmentHitZone::body;
    setCursor(Qt::ArrowCursor);
}

// ---- Placement -------------------------------------------------------------------------------

std::optional<TimelineTrackSnapshot> LaneContentView::trackSnapshot(const QPointF &point) const
{
    const double visibleLeft = m_scroller.visibleRect().left();
    for (const TimelineTrackSnapshot &track : m_snapshot.tracks) {
        const auto frame = m_trackFrames.constFind(track.id);
        if (frame == m_trackFrames.cend() || !hitTestingContains(*frame, point))
            continue;
        if (point.x() >= std::max(visibleLeft, frame->left()) + m_snapshot.sidebarWidth)
            return track;
    }
    return std::nullopt;
}

bool LaneContentView::isSpineTrack(const QUuid &trackID) const
{
    return m_laneEditor && TimelineLaneStyle::isMagneticTimelineReskinEnabled() && m_laneEditor->isMainStorylineTrack(trackID);
}

double LaneContentView::pointerTime(const QPointF &point) const
{
    const double pps = m_snapshot.pixelsPerSecond;
    // Written as a negation so that NaN is turned away along with zero and negative scales.
    if (!(pps > 0))
        return 0;
    // The reverse of xForTime for times from 0 on: with an inset of 16, a sidebar of 120 and 50
    // pixels a second, x = 236 gives 2 seconds, and an x left of the lane gives 0.
    return std::max(0.0, std::max(0.0, point.x() - m_contentInsets.left() - m_snapshot.sidebarWidth) / pps);
}

} // namespace quorvel
