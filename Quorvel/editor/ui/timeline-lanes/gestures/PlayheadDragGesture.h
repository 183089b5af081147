#pragma once

#include "Quorvel/editor/ui/timeline-lanes/gestures/LaneGesture.h"
#include "Quorvel/editor/ui/timeline-lanes/LanePlayhead.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneScroller.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneSnapping.h"

#include "platform/foundation/TimerHandle.h"

#include <memory>

namespace quorvel {

// A grab of the playhead line, or a classic-look seek from empty lane space: the playhead follows
// the pointer, throttled to one update per 1/60 s of the shared clock, snapped to clip boundaries when playhead
// snapping is on.
class PlayheadDragGesture : public LaneGesture {
public:
    PlayheadDragGesture(LaneContentView &view, LanePlayhead &playhead, LaneSnapping &snapping, LaneScroller &scroller);
    ~PlayheadDragGesture() override;

    bool isRunning() const override { return m_isDraggingPlayhead || m_isSeekingFromLane; }
    void move(const QPointF &point) override { schedulePlayheadDragFlush(point); }
    void release(const QPointF &) override { endPlayheadGesture(); }
    // Ends without applying a waiting point, forgetting the throttle's last dispatch.
    void abort() override;
    // Ends the drag or seek where it is (another gesture begins); a waiting point stays.
    void stop();

    bool isDraggingPlayhead() const { return m_isDraggingPlayhead; }
    void setDraggingPlayhead(bool dragging) { m_isDraggingPlayhead = dragging; }
    bool isSeekingFromLane() const { return m_isSeekingFromLane; }
    bool hasPendingFlush() const { return m_isFlushScheduled; }
    // A click's seek (a marquee that never moved) is no drag: the next one starts unsnapped.
    void forgetPreviousTime() { m_previousRawTime.reset(); }

    // Moves the playhead to the time under `point`, snapped to clip boundaries when playhead
    // snapping is on, with the guide; with `autoScroll` (magnetic look) the lanes follow first.
    void updatePlayheadDrag(const QPointF &point, bool autoScroll);
    // Applies `point` now or at the end of the current 1/60 s; the newest point always wins.
    void schedulePlayheadDragFlush(const QPointF &point);
    void flushPendingPlayheadDrag();
    // Scrolls when the pointer is within 36 points of a visible edge; the pointer moved with it.
    QPointF autoScrollDuringPlayheadDrag(const QPointF &point);
    // A grab of the playhead line, a classic-look seek from empty lane space, and their end.
    void beginPlayheadGrab(const QPointF &point);
    void beginLaneSeek(const QPointF &point);
    void endPlayheadGesture();
    // Tells the host whether the playhead is being scrubbed, when that changed.
    void publishScrubState();
    void setSeekingFromLane(bool seeking);

private:
    // The line the gesture moves and snaps.
    LanePlayhead &m_playhead;
    // Where the moved playhead snaps.
    LaneSnapping &m_snapping;
    // What the drag scrolls near the border.
    LaneScroller &m_scroller;
    bool m_isDraggingPlayhead = false;
    bool m_isSeekingFromLane = false;
    bool m_lastPublishedScrubState = false;
    double m_lastDispatch = 0;
    std::optional<QPointF> m_pendingLocation;
    std::optional<double> m_previousRawTime;
    void cancelFlush();

    // The delayed flush on the shared clock, cancelled with the gesture; its hop to the main
    // thread checks `m_alive` there, so one still queued does nothing once the gesture is gone.
    TimerHandle m_flushTimer;
    bool m_isFlushScheduled = false;
    quint64 m_flushGeneration = 0;
    const std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};

} // namespace quorvel
