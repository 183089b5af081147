#pragma once

#include "Quorvel/editor/ui/timeline-lanes/gestures/LaneGesture.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneDragSeam.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneDropTarget.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneInspectorIntent.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneSnapping.h"
#include "Quorvel/editor/ui/timeline/TimelineLiveshot.h"
#include "Quorvel/editor/ui/timeline/TracklessDragInterpreter.h"

namespace quorvel {

// A drag of a clip's body: the clip follows the pointer within and across rows (or into a new
// row on the magnetic timeline) and the move is reported once on release.
class ClipDragGesture : public LaneStateGesture<SegmentDragState> {
public:
    ClipDragGesture(LaneContentView &view, LaneDropTarget &dropTarget, LaneSnapping &snapping,
                    LaneInspectorIntent &inspectorIntent, LaneDragSeam &seam)
        : LaneStateGesture(view), m_dropTarget(dropTarget), m_snapping(snapping), m_inspectorIntent(inspectorIntent),
          m_seam(seam)
    {
    }

    void move(const QPointF &point) override;
    void release(const QPointF &point) override;
    void abort() override;

    struct SegmentDragPlacement {
        double visualStart = 0;
        std::optional<double> validStart;
        std::optional<double> snapGuideTime;
    };
    void setState(std::optional<SegmentDragState> state) { m_state = std::move(state); }

    // A press on a clip's body: selects and claims the clip; it moves from 3 points on.
    void beginSegmentDrag(const SegmentHit &hit, const QPointF &point);
    void updateSegmentDrag(SegmentDragState &state, const QPointF &point);
    // Moves the dragged layer into another row's lane.
    void retargetSegmentDrag(const QUuid &trackID, const QRectF &trackFrame, SegmentDragState &state);
    // The row that may take the clip: an untyped row, or one of the clip's own kind.
    static std::optional<TimelineTrackSnapshot>
    compatibleTargetTrack(const std::optional<TimelineTrackSnapshot> &target, const SegmentDragState &state);
    // Time from the pointer, snapping and validity; moves the layer horizontally.
    std::optional<SegmentDragPlacement> resolveDragPlacement(SegmentDragState &state,
                                                             const std::optional<TimelineTrackSnapshot> &target, double x);
    // The starts at which a clip of `duration` fits into the free stretch of `track` around `time`.
    static std::optional<std::pair<double, double>> validStartRange(double duration, double time, const QUuid &excluding,
                                                                     const TimelineTrackSnapshot &track);
    void showSegmentDropPreview(const SegmentDragState &state, double start);
    void applyDraggingAppearance(SegmentDragState &state);
    // Mouse-up: the layer put down at the last valid place, or back where the drag began.
    void settleDraggedSegment(SegmentDragState &state);
    void restoreDraggedSegment(const SegmentDragState &state);
    // Mouse-up of a clip drag: the move reported once through the move handlers.
    void finishSegmentDrag(const QPointF &point);
    // The lanes offered to the new-lane interpreter (magnetic look).
    QList<TracklessLane> tracklessLanes() const;
    std::optional<double> tracklessNewLaneStart(const SegmentDragState &state) const;
    // The other clips drawn where the magnetic timeline would put them after the drop.
    void updateMagneticDragPreview(SegmentDragState &state);
    // Ends a clip drag without an edit: its liveshot claim, the drop interpreter and the seam.
    void dropSegmentDrag();
    // The lanes' liveshot of a snapshot, the dragged clip claimed where the drag draws it.
    TimelineLiveshot liveshotOver(const TimelineSnapshot &snapshot) const;
    // Claims the dragged clip in `liveshot` where the drag draws it now.
    static void syncLiveshotClaim(TimelineLiveshot &liveshot, const SegmentDragState &drag);

private:
    // Where the drag marks its landing place.
    LaneDropTarget &m_dropTarget;
    // Where the moved clip snaps.
    LaneSnapping &m_snapping;
    // The inspector request the press held, which the release resolves.
    LaneInspectorIntent &m_inspectorIntent;
    LaneDragSeam &m_seam;
    std::optional<TracklessDragInterpreter> m_tracklessDragInterpreter;
};

} // namespace quorvel
