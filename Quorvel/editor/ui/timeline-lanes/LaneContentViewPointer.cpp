/*
 * Turns pointer positions into marquee selections and playhead times. A marquee keeps its state
 * from begin to finish: updates only preview the selection on the clip layers, and finishing
 * either reports the chosen clips or treats the press as a click. A playhead grab or lane seek
 * applies its first point at once; later points go through schedulePlayheadDragFlush, which paces
 * them before they reach updatePlayheadDrag. The end of the gesture flushes the waiting point
 * before it clears the gesture's state.
 */
#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"

#include "Quorvel/editor/store/TimelineSnapping.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "platform/layers/LayerTransaction.h"
#include "shared/config/UserSettings.h"

#include <QMouseEvent>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quorvel {

using layers::LayerTransaction;
namespace Layout = TimelineLaneLayout;

namespace {

constexpr double pointerFlushInterval = 1.0 / 60;

// Seconds on a monotonic clock: the throttle's notion of "now".
double pointerMediaTime()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Every clip start and end (a negative duration counting as 0), ascending, each once.
QList<double> pointerSegmentBoundaries(const TimelineSnapshot &snapshot)
{
    QList<double> times;
    for (const TimelineTrackSnapshot &track : snapshot.tracks)
        for (const TimelineSegmentSnapshot &segment : track.segments) {
            times.append(segment.start);
            times.append(segment.start + std::max(segment.duration, 0.0));
        }
    // std::unique drops only equal neighbours, so the sort has to come first. Clips at 0 to 2 and
    // 2 to 5 give 0, 2, 5.
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

// Pixels to scroll for one update: grows linearly with how deep the pointer is in the edge zone,
// held between 0 and the maximum step.
double pointerAutoScrollStep(double depth)
{
    return std::clamp(depth * Layout::playheadAutoScrollGain + Layout::playheadAutoScrollBaseStep, 0.0,
                      Layout::playheadAutoScrollMaxStep);
}

} // namespace

// ---- Marquee ---------------------------------------------------------------------------------

void LaneContentView::beginMarqueeSelection(const QPointF &point, bool extending, bool seeksPlayheadOnClick)
{
    // Playhead, clip drag and trim are all ended first, so none of them runs on beside the
    // marquee.
    m_isDraggingPlayhead = false;
    publishInteractionState();
    publishScrubState();
    setSeekingFromLane(false);
    unsnapPlayhead();
    dropSegmentDrag();
    endSegmentTrim();

    // Stays empty unless extending, so a plain marquee replaces the selection instead of adding to
    // it.
    QSet<QUuid> baseline;
    if (extending)
        for (const TimelineTrackSnapshot &track : m_snapshot.tracks)
            for (const TimelineSegmentSnapshot &segment : track.segments)
                if (segment.isSelected)
                    baseline.insert(segment.id);
    m_marqueeState = MarqueeSelectionState{point, point, false, baseline, baseline, seeksPlayheadOnClick};
}

void LaneContentView::updateMarqueeSelection(const QPointF &point)
{
    if (!m_marqueeState)
        return;
    MarqueeSelectionState marquee = *m_marqueeState;
    const QPointF travel = point - marquee.anchor;
    // Once active, the marquee stays active even if the pointer comes back to the anchor, so a
    // drag never turns back into a click.
    const bool active = marquee.isActive || std::hypot(travel.x(), travel.y()) >= Layout::segmentDragActivationThreshold;
    if (active) {
        // The band is normalised for drags in any direction: from anchor (100, 50) to (40, 80) it
        // starts at (40, 50) and measures 60 by 30.
        const QRectF band(std::min(point.x(), marquee.anchor.x()), std::min(point.y(), marquee.anchor.y()),
                          std::abs(travel.x()), std::abs(travel.y()));
        // Built anew from the baseline on each move, so clips the band has left drop out again
        // while those in the baseline stay.
        marquee.pendingIDs = segmentIDs(band) | marquee.baselineIDs;
        updateMarqueeOverlay(band);
        applyMarqueePreviewSelection(marquee.pendingIDs);
    }
    marquee.current = point;
    marquee.isActive = active;
    m_marqueeState = marquee;
}

QSet<QUuid> LaneContentView::segmentIDs(const QRectF &rect) const
{
    // Touching counts: edges are inclusive, so a band of zero height still catches a clip.
    const auto touches = [](const QRectF &a, const QRectF &b) {
        return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
    };
    QSet<QUuid> ids;
    for (const TimelineTrackSnapshot &track : m_snapshot.tracks) {
        // A row without a frame or a context is skipped, and a row the band misses is ruled out
        // before its clips are looked at.
        const auto frame = m_trackFrames.constFind(track.id);
        const auto context = m_trackContexts.constFind(track.id);
        if (frame == m_trackFrames.cend() || context == m_trackContexts.cend() || !touches(*frame, rect))
            continue;
        for (const TimelineSegmentSnapshot &segment : track.segments) {
            if (segment.isRecordingOverlay)
                continue;
            const std::shared_ptr<SegmentLayer> layer = context->segmentLayers.value(segment.id);
            if (!layer)
                continue;
            // Layer frames are relative to the row's lane, the band to the view. A layer at x 30
            // in a row at left 0 with a 120 wide sidebar is tested at x 150.
            const QRectF shown = layer->frame().translated(frame->left() + m_snapshot.sidebarWidth, frame->top());
            if (touches(shown, rect))
                ids.insert(segment.id);
        }
    }
    return ids;
}

void LaneContentView::updateMarqueeOverlay(const QRectF &rect)
{
    // Made on the first active update and reused until finishMarqueeSelection removes it.
    if (!m_marqueeOverlayLayer) {
        QColor selected = palette().color(QPalette::Highlight);
        m_marqueeOverlayLayer = layers::ShapeLayer::make();
        m_marqueeOverlayLayer->setName(QStringLiteral("MarqueeSelectionOverlay"));
        selected.setAlphaF(0.18);
        m_marqueeOverlayLayer->setFillColor(selected);
        selected.setAlphaF(0.8);
        m_marqueeOverlayLayer->setStrokeColor(selected);
        m_marqueeOverlayLayer->setLineWidth(1);
        m_marqueeOverlayLayer->setZPosition(600);
        m_marqueeOverlayLayer->setFrame(QRectF(QPointF(0, 0), QSizeF(size())));
        m_layerStack.interactionOverlayLayer->addSublayer(m_marqueeOverlayLayer);
    }
    const LayerTransaction transaction;
    // The frame follows the view's current size, and starting at the origin lets the path use view
    // coordinates directly.
    m_marqueeOverlayLayer->setFrame(QRectF(QPointF(0, 0), QSizeF(size())));
    QPainterPath path;
    path.addRect(rect);
    m_marqueeOverlayLayer->setPath(path);
}

// Changes only how the layers look; the snapshot's isSelected flags are left alone, and the choice
// itself is reported by finishMarqueeSelection.
void LaneContentView::applyMarqueePreviewSelection(const QSet<QUuid> &ids)
{
    const LayerTransaction transaction;
    forEachSegmentLayer([&](const TimelineSegmentSnapshot &segment, SegmentLayer &layer) {
        applySelectionLook(layer, ids.contains(segment.id));
    });
}

void LaneContentView::dropSegmentDrag()
{
    // The claim is released before the reset, because the clip's id is held in the drag state.
    if (m_segmentDragState)
        m_liveshot.releaseClaim(m_segmentDragState->segmentID);
    m_segmentDragState.reset();
    publishInteractionState();
    m_tracklessDragInterpreter.reset();
    setDragSeam(std::nullopt, 0);
    m_dragSeamGapRowHeight.reset();
}

// Visits the clips that have both a snapshot entry and a layer; rows without a context are passed
// over.
void LaneContentView::forEachSegmentLayer(
    const std::function<void(const TimelineSegmentSnapshot &, SegmentLayer &)> &visit) const
{
    for (const TimelineTrackSnapshot &track : m_snapshot.tracks) {
        const auto context = m_trackContexts.constFind(track.id);
        if (context == m_trackContexts.cend())
            continue;
        for (const TimelineSegmentSnapshot &segment : track.segments)
            if (const std::shared_ptr<SegmentLayer> layer = context->segmentLayers.value(segment.id))
                visit(segment, *layer);
    }
}

void LaneContentView::finishMarqueeSelection()
{
    if (!m_marqueeState)
        return;
    // A copy, so the values below hold even if a handler changes m_marqueeState.
    const MarqueeSelectionState marquee = *m_marqueeState;
    if (marquee.isActive) {
        if (marqueeSelectionHandler)
            marqueeSelectionHandler(marquee.pendingIDs);
    } else {
        // The pointer never passed the drag threshold, so this was a click.
        if (clearSelectionHandler)
            clearSelectionHandler();
        if (marquee.seeksPlayheadOnClick) {
            // Seeks to the pressed point, not to where the pointer drifted. No drag follows, so
            // the guide and snap state this may set are cleared right away.
            updatePlayheadDrag(marquee.anchor, false);
            clearSnapGuide();
            unsnapPlayhead();
            m_playheadDragPreviousRawTime.reset();
        }
    }
    if (m_marqueeOverlayLayer) {
        m_marqueeOverlayLayer->removeFromSuperlayer();
        m_marqueeOverlayLayer.reset();
    }
    m_marqueeState.reset();
}

// ---- Playhead drag -----------------------------------------------------------------------------

void LaneContentView::updatePlayheadDrag(const QPointF &point, bool autoScroll)
{
    const double pps = m_snapshot.pixelsPerSecond;
    // Written as a negation so that NaN is turned away along with zero and negative scales.
    if (!(pps > 0))
        return; // no scale: no time under the pointer
    QPointF pointer = point;
    if (autoScroll && TimelineLaneStyle::isMagneticTimelineReskinEnabled())
        pointer = autoScrollDuringPlayheadDrag(pointer);
    // With an inset of 10, a sidebar of 120 and 100 pixels per second, x 350 gives 2.2 seconds;
    // anything left of the lane's start gives 0.
    const double raw = std::max(std::max(pointer.x() - m_contentInsets.left() - m_snapshot.sidebarWidth, 0.0) / pps, 0.0);
    const TimelineHelpers::ClampedTrimEdge edge = TimelineHelpers::clampTrimEdge(
        m_playheadDragPreviousRawTime, pointerSegmentBoundaries(m_snapshot),
        FeatureFlags::UserSettings::playheadSnappingEnabled(), raw, std::max(m_snapshot.projectDuration, 0.0),
        Layout::snapDistance, pps);
    setPlayheadSnappedToBoundary(edge.snappedTarget.has_value(), false);
    if (playheadUpdater)
        playheadUpdater(edge.time);
    if (edge.snappedTarget)
        showSnapGuide(*edge.snappedTarget);
    else
        clearSnapGuide();
    // Keeps the unsnapped time, so the next update compares with where the pointer was and not
    // with the boundary it snapped to.
    m_playheadDragPreviousRawTime = edge.unsnappedTime;
}

void LaneContentView::schedulePlayheadDragFlush(const QPointF &point)
{
    m_pendingPlayheadDragLocation = point;
    if (m_playheadFlushTimer.isActive())
        return; // the waiting flush takes the newest point
    // With the last dispatch at 10.000 and now at 10.010, about 6.7 ms remain, and the timer below
    // is started with 7.
    const double delay = m_lastPlayheadDispatch + pointerFlushInterval - pointerMediaTime();
    if (delay <= 0)
        return flushPendingPlayheadDrag();
    // The single-shot flag also marks the timer as set up. Connecting again on later calls would
    // run the flush several times per timeout.
    if (!m_playheadFlushTimer.isSingleShot()) {
        m_playheadFlushTimer.setSingleShot(true);
        m_playheadFlushTimer.setTimerType(Qt::PreciseTimer);
        connect(&m_playheadFlushTimer, &QTimer::timeout, this, &LaneContentView::flushPendingPlayheadDrag);
    }
    // Rounded up so the wait does not fall short of the interval, and at least 1 ms.
    m_playheadFlushTimer.start(std::max(1, int(std::ceil(delay * 1000))));
}

void LaneContentView::flushPendingPlayheadDrag()
{
    m_playheadFlushTimer.stop();
    // A point that outlived its gesture is dropped, so a late timeout cannot move the playhead.
    if (!m_isDraggingPlayhead && !m_isSeekingFromLane) {
        m_pendingPlayheadDragLocation.reset();
        return;
    }
    if (!m_pendingPlayheadDragLocation)
        return;
    const QPointF point = *m_pendingPlayheadDragLocation;
    m_pendingPlayheadDragLocation.reset();
    updatePlayheadDrag(point, true);
    // Taken after the update, so the time a slow update needs does not eat into the pause before
    // the next one.
    m_lastPlayheadDispatch = pointerMediaTime();
}

// Scrolls by at most one step per call and returns the point shifted by the same amount: the
// content moves under a resting pointer, so its position in the view changes too.
QPointF LaneContentView::autoScrollDuringPlayheadDrag(const QPointF &point)
{
    if (!m_scrollArea)
        return point;
    const QRectF visible = visibleRect();
    if (!(visible.width() > 0))
        return point;
    const double largestOffset = std::max(double(width()) - visible.width(), 0.0);
    const auto scrollBy = [&](double shift) {
        scrollClipTo(visible.left() + shift);
        if (scrollOffsetObserver)
            scrollOffsetObserver(visible.left() + shift);
        return QPointF(point.x() + shift, point.y());
    };
    const double rightZone = visible.right() - Layout::playheadAutoScrollEdge;
    if (point.x() > rightZone) {
        // Limited to the distance left to scroll: with 5 pixels remaining, a step of 12 becomes 5.
        // At the very end the point comes back unchanged.
        const double shift = std::min(std::max(largestOffset - visible.left(), 0.0), pointerAutoScrollStep(point.x() - rightZone));
        return shift > 0 ? scrollBy(shift) : point;
    }
    const double leftZone = visible.left() + Layout::playheadAutoScrollEdge;
    if (visible.left() > 0 && point.x() < leftZone) {
        const double shift = std::min(visible.left(), pointerAutoScrollStep(leftZone - point.x()));
        if (shift > 0)
            return scrollBy(-shift);
    }
    return point;
}

void LaneContentView::setPlayheadSnappedToBoundary(bool snapped, bool force)
{
    // With force set, colour and observer are updated even though the state is the same.
    if (m_playheadIsSnappedToBoundary == snapped && !force)
        return;
    m_playheadIsSnappedToBoundary = snapped;
    {
        // The inner block ends the transaction before the observer is called.
        const LayerTransaction transaction;
        setPlayheadColor(snapped);
    }
    if (playheadEdgeSnapObserver)
        playheadEdgeSnapObserver(snapped);
}

void LaneContentView::beginPlayheadGrab(const QPointF &point)
{
    m_isDraggingPlayhead = true;
    publishInteractionState();
    publishScrubState();
    // Forgets the previous time so the first update is not compared with an earlier gesture. That
    // update skips the throttle and does not scroll, so a mere press leaves the view in place.
    m_playheadDragPreviousRawTime.reset();
    updatePlayheadDrag(point, false);
    m_lastPlayheadDispatch = pointerMediaTime();
}

void LaneContentView::beginLaneSeek(const QPointF &point)
{
    // Starts like a grab but under the seeking flag; m_isDraggingPlayhead is what
    // endPlayheadGesture uses to tell the two apart.
    setSeekingFromLane(true);
    m_playheadDragPreviousRawTime.reset();
    updatePlayheadDrag(point, false);
    m_lastPlayheadDispatch = pointerMediaTime();
}

void LaneContentView::endPlayheadGesture()
{
    flushPendingPlayheadDrag(); // the last pointer position is always applied
    // The flags may come down only after the flush, which discards its point once neither is set.
    if (m_isDraggingPlayhead) {
        m_isDraggingPlayhead = false;
        publishInteractionState();
        publishScrubState();
    } else {
        setSeekingFromLane(false);
    }
    // Also after the flush, since that last update can snap the playhead and show the guide again.
    unsnapPlayhead();
    m_playheadDragPreviousRawTime.reset();
    clearSnapGuide();
}

} // namespace quorvel
