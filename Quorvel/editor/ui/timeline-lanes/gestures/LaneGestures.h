#pragma once

#include "Quorvel/editor/ui/timeline-lanes/LaneInspectorIntent.h"
#include "Quorvel/editor/ui/timeline-lanes/gestures/ClipDragGesture.h"
#include "Quorvel/editor/ui/timeline-lanes/gestures/GapTrimGesture.h"
#include "Quorvel/editor/ui/timeline-lanes/gestures/MarqueeGesture.h"
#include "Quorvel/editor/ui/timeline-lanes/gestures/PlayheadDragGesture.h"
#include "Quorvel/editor/ui/timeline-lanes/gestures/TrackDragGesture.h"
#include "Quorvel/editor/ui/timeline-lanes/gestures/TrimGesture.h"

#include <QFlags>
#include <QPointF>

namespace quorvel {

class LaneContentView;
class LanePlayhead;

// The lanes' pointer gestures and the routing of pointer events to them: a left press starts the
// gesture for what lies under it (the playhead, a row's sidebar, a clip's body or edge, a
// storyline gap's edge, the empty lane), each move and the release go to the gesture that runs,
// and between gestures a move only sets the cursor. Each gesture is an object of its own holding
// its state, and a gesture never reaches another: it ends or asks one through this unit. The
// units beside the gestures (the trims' readout, the reorder animation, the scroller) ask one
// question, which gestures are under way, and never read a gesture's own state. Owned by the lane
// view; main thread only.
class LaneGestures {
public:
    // Which gestures are under way, for the views beside them: they ask this one question and never
    // read a gesture's own state, so a gesture can change how it keeps its state without them.
    enum class GestureActivity : unsigned {
        trim = 1u << 0,         // a clip's edge held
        gapTrim = 1u << 1,      // a gap's edge held
        clipDrag = 1u << 2,     // a clip moving under the pointer
        trackDrag = 1u << 3,    // a track row moving under the pointer
        playheadDrag = 1u << 4, // the playhead held
    };
    Q_DECLARE_FLAGS(GestureActivities, GestureActivity)

    // The gestures draw with the units of `view` they are given; every reference outlives this
    // object.
    LaneGestures(LaneContentView &view, LaneTrimReadout &trimReadout, LaneSnapping &snapping, LaneScroller &scroller,
                 LaneDropTarget &dropTarget, LaneDragSeam &dragSeam, LanePlayhead &playhead);
    LaneGestures(const LaneGestures &) = delete;
    LaneGestures &operator=(const LaneGestures &) = delete;

    // ---- Pointer events (view coordinates) -----------------------------------------------------
    // A left press, the first of `clickCount`.
    void press(const QPointF &point, Qt::KeyboardModifiers modifiers, int clickCount);
    // A left double click: where a press came first it already started this click's gesture (a
    // second start would reset it), so the click only turns that gesture's release into an
    // inspector request.
    void doubleClick(const QPointF &point, Qt::KeyboardModifiers modifiers);
    void move(const QPointF &point, Qt::MouseButtons buttons);
    // A left release.
    void release(const QPointF &point);
    // The cursor for what lies under the point; the resize cursor is set only when its zone changes.
    void updateCursor(const QPointF &point);
    // A press on a clip that is no plain body press: a trim zone drops any drag and starts a trim.
    void handleSegmentMouseDown(const SegmentHit &hit, bool wasSelected, const QPointF &point);

    // ---- What runs -------------------------------------------------------------------------------
    GestureActivities gestureActivities() const;
    bool gestureBusy(GestureActivities any) const { return (gestureActivities() & any) != 0; }
    // A clip drag, trim, gap trim or track drag: the gestures that end in an edit.
    bool isEditGestureRunning() const;
    // Tells the host whether a drag, trim or playhead drag is under way.
    void publishInteractionState();
    // What each gesture holds, to read in tests: a gesture never drives another through these.
    const TrimGesture &trimGesture() const { return m_trimGesture; }
    const GapTrimGesture &gapTrimGesture() const { return m_gapTrimGesture; }
    const ClipDragGesture &clipDragGesture() const { return m_clipDragGesture; }
    const TrackDragGesture &trackDragGesture() const { return m_trackDragGesture; }
    const MarqueeGesture &marqueeGesture() const { return m_marqueeGesture; }
    const PlayheadDragGesture &playheadGesture() const { return m_playheadGesture; }
    void setSegmentDragState(std::optional<SegmentDragState> state) { m_clipDragGesture.setState(std::move(state)); }

    // ---- Ending and handing over -----------------------------------------------------------------
    // Ends a playhead drag or lane seek where it is (another gesture begins).
    void stopPlayheadGesture() { m_playheadGesture.stop(); }
    // A click's seek: the playhead goes to the time under `point`, snapped as a drag's step would
    // be but without the guide, and the next drag starts unsnapped.
    void seekTo(const QPointF &point);
    // Ends a clip drag without an edit: its liveshot claim, the drop interpreter and the seam.
    void dropSegmentDrag();
    // Ends a trim without an edit, the clip back at its snapshot place.
    void endSegmentTrim();
    // A trim in progress keeps its clips where it has them after a pass drew the snapshot's.
    void redrawRunningTrims();
    // Ends every drag, trim, gap trim and marquee without an edit; whether one ran.
    bool abortAll();
    // The bindings go: the press, the track drag, the clip drag, the trim and the playhead drag are
    // forgotten, the gap trim's edge indicator removed.
    void forgetAll();

private:
    // The gesture pointer events go to: none between gestures.
    LaneGesture *runningGesture();

    LaneContentView &m_view;
    LaneTrimReadout &m_trimReadout;
    LaneSnapping &m_snapping;
    LanePlayhead &m_playhead;
    LaneInspectorIntent m_inspectorIntent;
    TrimGesture m_trimGesture;
    GapTrimGesture m_gapTrimGesture;
    ClipDragGesture m_clipDragGesture;
    TrackDragGesture m_trackDragGesture;
    MarqueeGesture m_marqueeGesture;
    PlayheadDragGesture m_playheadGesture;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(LaneGestures::GestureActivities)

} // namespace quorvel
