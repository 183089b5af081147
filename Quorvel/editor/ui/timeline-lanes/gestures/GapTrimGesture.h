#pragma once

#include "Quorvel/editor/ui/timeline-lanes/gestures/LaneGesture.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneScroller.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneInspectorIntent.h"

#include "Quorvel/editor/ui/timeline-lanes/LaneTrimReadout.h"

namespace quorvel {

// A drag of an edge of a gap between two clips of the main storyline (magnetic look): the clips
// on the dragged side follow, and the gap's new length reaches the store on release.
class GapTrimGesture : public LaneStateGesture<GapTrimState> {
public:
    GapTrimGesture(LaneContentView &view, LaneTrimReadout &readout, LaneInspectorIntent &inspectorIntent,
                   LaneScroller &scroller)
        : LaneStateGesture(view), m_readout(readout), m_inspectorIntent(inspectorIntent), m_scroller(scroller)
    {
    }

    void move(const QPointF &point) override;
    void release(const QPointF &point) override;
    void abort() override;
    void removeEdgeIndicator();
    const std::shared_ptr<layers::ShapeLayer> &edgeIndicatorLayer() const { return m_edgeIndicatorLayer; }

    // Starts dragging the left or right edge of a gap between two clips of the primary storyline.
    void beginGapTrim(const TimelineStoryGap &gap, SegmentHitZone zone, const QPointF &point);
    // The gap's length under the pointer, never negative; pinned beyond one frame below zero.
    void updateGapTrim(GapTrimState &gapTrim, double x);
    void updateGapTrimHUD(const GapTrimState &gapTrim);
    // Every clip layer at its snapshot time, the clips on the dragged side shifted by `delta`.
    void layoutSegmentFrames(const GapTrimState &gapTrim, double delta);
    void updateGapTrimEdgeIndicator(const GapTrimState &gapTrim);
    // Mouse-up: resizes the gap in the store when it changed by more than 0.0001 s.
    void commitGapTrim(const QPointF &point);

private:
    // Where the trim writes its change.
    LaneTrimReadout &m_readout;
    // The inspector request a gap press held, dropped by the trim.
    LaneInspectorIntent &m_inspectorIntent;
    // What the trim scrolls after its edit.
    LaneScroller &m_scroller;
    std::shared_ptr<layers::ShapeLayer> m_edgeIndicatorLayer;
};

} // namespace quorvel
