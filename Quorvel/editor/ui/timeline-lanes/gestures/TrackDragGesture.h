#pragma once

#include "Quorvel/editor/ui/timeline-lanes/gestures/LaneGesture.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneInspectorIntent.h"

namespace quorvel {

// A drag of a row's sidebar strip: the row lifts, the other rows slide into the new order, and
// the reorder (or, for a click, the selection) is reported on release.
class TrackDragGesture : public LaneStateGesture<TrackDragState> {
public:
    TrackDragGesture(LaneContentView &view, LaneInspectorIntent &inspectorIntent)
        : LaneStateGesture(view), m_inspectorIntent(inspectorIntent)
    {
    }

    void move(const QPointF &point) override;
    void release(const QPointF &point) override;
    void abort() override;
    // Drops the state without restoring layers (an unbinding: the rows go).
    void forget();

    // Overlay rows stay above the first other row that is no overlay, audio rows below the first
    // other audio row, every other row between the two.
    enum class TrackOrderBand { overlay, video, audio };
    static TrackOrderBand trackOrderBand(const QString &type);
    // A press on a row's sidebar strip; nothing starts for a row without its layers or frame.
    void beginTrackDrag(const QUuid &trackID, const QPointF &point);
    // Lifts the row after 3 points of vertical travel; the other rows slide into the new order.
    void updateTrackDrag(TrackDragState &state, const QPointF &point);
    // Where the row would enter the list of the other rows, from the pointer alone.
    int proposedTrackInsertionIndex(const TrackDragState &state, int fallback, const QPointF &point) const;
    int constrainedTrackInsertionIndex(int proposed, const QUuid &trackID) const;
    void applyTrackDragPreviewLayout(const TrackDragState &state);
    // Mouse-up: a click selects the row, a move reorders it through the lanes' editor.
    void finalizeTrackDrag(const TrackDragState &state, const QPointF &point);
    void restoreTrackDragLayers(const TrackDragState &state);

private:
    // The inspector request the press held, which the release resolves or drops.
    LaneInspectorIntent &m_inspectorIntent;
    std::shared_ptr<layers::ShapeLayer> m_dropPreviewLayer;
};

} // namespace quorvel
