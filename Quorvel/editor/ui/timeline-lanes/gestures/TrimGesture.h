#pragma once

#include "Quorvel/editor/ui/timeline-lanes/gestures/LaneGesture.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneScroller.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneInspectorIntent.h"

#include "Quorvel/editor/ui/timeline-lanes/LaneSnapping.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneTrimReadout.h"

namespace quorvel {

// A drag of a clip edge: a clip trim, or a speed change for a selected video or audio clip in
// speed drag mode, previewed on the layers and reported once on release.
class TrimGesture : public LaneStateGesture<SegmentTrimState> {
public:
    TrimGesture(LaneContentView &view, LaneTrimReadout &readout, LaneSnapping &snapping,
                LaneInspectorIntent &inspectorIntent, LaneScroller &scroller)
        : LaneStateGesture(view), m_readout(readout), m_snapping(snapping), m_inspectorIntent(inspectorIntent),
          m_scroller(scroller)
    {
    }

    void move(const QPointF &point) override;
    void release(const QPointF &point) override;
    void abort() override;
    const std::shared_ptr<layers::ShapeLayer> &limitIndicatorLayer() const { return m_limitIndicatorLayer; }

    // Starts a trim of a clip edge (`clip` or, for a selected video or audio clip in speed drag
    // mode, `speed`) within its neighbour, media and minimum-length limits; nothing for unknown kinds.
    void beginTrim(const SegmentHit &hit, bool wasSelected, const QPointF &point);
    // One pointer step of the trim in `segmentTrimState`, previewed on the layers only.
    void updateTrim(const QPointF &point);
    void applySpeedTrim(SegmentTrimState &trim, double pointerX, double time) const;
    // How far a left edge may move left on the main storyline before the source start reaches 0.
    double leftExtensionLimit(const SegmentTrimState &trim) const;
    // Mouse-up: reports the trim once through the bound handler; a refused clip trim reverts.
    void commitSegmentTrim(const QPointF &point);
    // The trimmed layer at the trim's current start and length, and its HUD and limit indicator.
    void applyTrimPreview(const SegmentTrimState &trim);
    // On the main storyline the clips after (right edge) or before (left edge) follow the edge.
    void updateRipplePreview(const SegmentTrimState &trim);
    // The moved edge's change (or the new speed) in a dark pill above the track.
    void updateTrimHUD(const SegmentTrimState &trim);
    void updateSpeedTrimHUD(const SegmentTrimState &trim);
    void updateTrimLimitIndicator(const SegmentTrimState &trim);
    // While a right edge is dragged near the visible right border the lanes scroll right (and
    // grow past their end); the pointer moved by the distance scrolled.
    QPointF autoscrollIfNeeded(const QPointF &point);
    // Ends the trim without an edit, the clip back at its snapshot place and look.
    void endSegmentTrim();

private:
    // Where the trim writes its change.
    LaneTrimReadout &m_readout;
    // Where a moved edge snaps.
    LaneSnapping &m_snapping;
    // The inspector request the press held, dropped by the trim.
    LaneInspectorIntent &m_inspectorIntent;
    // What the trim scrolls near the border and after its edit.
    LaneScroller &m_scroller;
    std::shared_ptr<layers::ShapeLayer> m_limitIndicatorLayer;
};

} // namespace quorvel
