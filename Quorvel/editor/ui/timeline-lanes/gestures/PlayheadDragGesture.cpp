/*
 * Moves the playhead with the pointer at a limited rate and reports scrubbing to the lane editor.
 * A begin call applies its point at once; later moves store the newest point, which is flushed
 * right away or by a timer, and each flush scrolls, snaps, seeks and updates the guide. The drag
 * and seek flags decide whether a flush may still act, so they must be set before the first move
 * and cleared after the last flush. Timer callbacks hop to the main thread and check there that
 * they are still wanted.
 */
#include "Quorvel/editor/ui/timeline-lanes/gestures/PlayheadDragGesture.h"

#include "Quorvel/editor/store/timeline-rules/TimelineSnapping.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "platform/foundation/Clock.h"
#include "platform/layers/LayerTransaction.h"
#include "shared/config/UserSettings.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quorvel {

using layers::LayerTransaction;
namespace Layout = TimelineLaneLayout;

namespace {

constexpr double pointerFlushInterval = 1.0 / 60;

// Seconds on the shared clock: the throttle's notion of "now".
double pointerMediaTime()
{
    using namespace std::chrono;
    return duration<double>(Clock::shared()->now().time_since_epoch()).count();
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
    // Sorting must come first, since std::unique drops only neighbouring equals. Clips covering 0
    // to 2 and 2 to 5 give 0, 2, 5.
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

// The step grows linearly with the depth into the edge zone, starting from the base step and
// capped at the maximum.
double pointerAutoScrollStep(double depth)
{
    return std::clamp(depth * Layout::playheadAutoScrollGain + Layout::playheadAutoScrollBaseStep, 0.0,
                      Layout::playheadAutoScrollMaxStep);
}

} // namespace

PlayheadDragGesture::PlayheadDragGesture(LaneContentView &view, LanePlayhead &playhead, LaneSnapping &snapping,
                                         LaneScroller &scroller)
    : LaneGesture(view), m_playhead(playhead), m_snapping(snapping), m_scroller(scroller)
{
}

PlayheadDragGesture::~PlayheadDragGesture()
{
    m_flushTimer.cancel();
}

void PlayheadDragGesture::cancelFlush()
{
    m_flushTimer.cancel();
    m_isFlushScheduled = false;
    ++m_flushGeneration; // a hop already queued finds its generation gone
}

void PlayheadDragGesture::stop()
{
    // The scrub state is the OR of both flags, so the editor hears at most one change here: if a
    // lane seek is on, the first publish sees no change and clearing the seek sends it.
    m_isDraggingPlayhead = false;
    view().gestures().publishInteractionState();
    publishScrubState();
    setSeekingFromLane(false);
}

void PlayheadDragGesture::abort()
{
    stop();
    // With the last dispatch at zero, the next move runs without delay on any clock reading past
    // one interval.
    m_lastDispatch = 0;
    m_pendingLocation.reset();
    cancelFlush();
    m_previousRawTime.reset();
}

void PlayheadDragGesture::updatePlayheadDrag(const QPointF &point, bool autoScroll)
{
    const double pps = snapshot().pixelsPerSecond;
    if (!(pps > 0))
        return; // no scale: no time under the pointer
    QPointF pointer = point;
    if (autoScroll && TimelineLaneStyle::isMagneticTimelineReskinEnabled())
        pointer = autoScrollDuringPlayheadDrag(pointer);
    // Time counts from the lane's left edge. With no inset, a sidebar of 120 and 50 points per
    // second, x 370 is 5 s, while x 100 lies over the sidebar and becomes 0.
    const double raw = std::max(std::max(pointer.x() - view().contentInsets().left() - snapshot().sidebarWidth, 0.0) / pps, 0.0);
    const TimelineHelpers::ClampedTrimEdge edge = TimelineHelpers::clampTrimEdge(
        m_previousRawTime, pointerSegmentBoundaries(snapshot()),
        FeatureFlags::UserSettings::playheadSnappingEnabled(), raw, std::max(snapshot().projectDuration, 0.0),
        Layout::snapDistance, pps);
    m_playhead.setSnappedToBoundary(edge.snappedTarget.has_value(), false);
    if (view().laneEditor())
        view().laneEditor()->seekTo(edge.time);
    if (edge.snappedTarget)
        m_snapping.showSnapGuide(*edge.snappedTarget);
    else
        m_snapping.clearSnapGuide();
    // The unsnapped time is kept, so the next call compares pointer positions rather than the
    // boundary the playhead was held at.
    m_previousRawTime = edge.unsnappedTime;
}

void PlayheadDragGesture::schedulePlayheadDragFlush(const QPointF &point)
{
    m_pendingLocation = point;
    if (m_isFlushScheduled)
        return; // the waiting flush takes the newest point
    // What is left of the interval: after a dispatch at 10.000 s, a move at 10.005 s waits about
    // 0.012 s, and one at 10.020 s is applied now.
    const double delay = m_lastDispatch + pointerFlushInterval - pointerMediaTime();
    if (delay <= 0)
        return flushPendingPlayheadDrag();
    // The clock's timer fires on its own thread (or in a manual clock's advance); the flush runs
    // on the main thread, and only while the gesture lives and still waits for this one.
    m_isFlushScheduled = true;
    const std::weak_ptr<const bool> alive = m_alive;
    const quint64 generation = m_flushGeneration;
    const auto due = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(delay));
    m_flushTimer = Clock::shared()->scheduleAfter(due, [this, alive, generation] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive, generation] {
                // The lifetime check must stand first, because reading the generation goes through
                // the gesture itself.
                if (alive.lock() && generation == m_flushGeneration)
                    flushPendingPlayheadDrag();
            },
            Qt::QueuedConnection);
    });
}

void PlayheadDragGesture::flushPendingPlayheadDrag()
{
    // Also needed when called directly: it retires a waiting timer, so the same interval does not
    // flush twice.
    cancelFlush();
    if (!m_isDraggingPlayhead && !m_isSeekingFromLane) {
        m_pendingLocation.reset();
        return;
    }
    if (!m_pendingLocation)
        return;
    const QPointF point = *m_pendingLocation;
    m_pendingLocation.reset();
    updatePlayheadDrag(point, true);
    // Stamped after the update, so time spent seeking and scrolling does not shorten the pause
    // before the next one.
    m_lastDispatch = pointerMediaTime();
}

QPointF PlayheadDragGesture::autoScrollDuringPlayheadDrag(const QPointF &point)
{
    if (!m_scroller.enclosingScrollArea())
        return point;
    const QRectF visible = m_scroller.visibleRect();
    if (!(visible.width() > 0))
        return point;
    const double largestOffset = std::max(double(view().width()) - visible.width(), 0.0);
    const auto scrollBy = [&](double shift) {
        m_scroller.scrollClipTo(visible.left() + shift);
        if (view().laneEditor())
            view().laneEditor()->observeScrollOffset(visible.left() + shift);
        // The pointer is in content coordinates: when the content scrolls under a still pointer,
        // its x changes by the same shift.
        return QPointF(point.x() + shift, point.y());
    };
    const double rightZone = visible.right() - Layout::playheadAutoScrollEdge;
    if (point.x() > rightZone) {
        // Limited by the distance left to scroll. In a view 1000 wide showing 150 to 950, the
        // largest offset is 200, so the shift is at most 50.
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

void PlayheadDragGesture::beginPlayheadGrab(const QPointF &point)
{
    m_isDraggingPlayhead = true;
    view().gestures().publishInteractionState();
    publishScrubState();
    m_previousRawTime.reset();
    // Applied at once and without scrolling, so a press near an edge does not move the lanes by
    // itself.
    updatePlayheadDrag(point, false);
    m_lastDispatch = pointerMediaTime();
}

void PlayheadDragGesture::beginLaneSeek(const QPointF &point)
{
    setSeekingFromLane(true);
    m_previousRawTime.reset();
    updatePlayheadDrag(point, false);
    m_lastDispatch = pointerMediaTime();
}

void PlayheadDragGesture::endPlayheadGesture()
{
    // Must run while a flag is still set, since a flush with neither set discards the point. The
    // guide and snap are cleared below because this flush can set them again.
    flushPendingPlayheadDrag(); // the last pointer position is always applied
    if (m_isDraggingPlayhead) {
        m_isDraggingPlayhead = false;
        view().gestures().publishInteractionState();
        publishScrubState();
    } else {
        setSeekingFromLane(false);
    }
    m_playhead.unsnap();
    m_previousRawTime.reset();
    m_snapping.clearSnapGuide();
}

void PlayheadDragGesture::publishScrubState()
{
    const bool value = m_isDraggingPlayhead || m_isSeekingFromLane;
    if (value == m_lastPublishedScrubState)
        return;
    m_lastPublishedScrubState = value;
    if (view().laneEditor())
        view().laneEditor()->setScrubbing(value);
}

void PlayheadDragGesture::setSeekingFromLane(bool seeking)
{
    m_isSeekingFromLane = seeking;
    publishScrubState();
}

} // namespace quorvel
