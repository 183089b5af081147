#pragma once

#include "Quorvel/editor/ui/timeline-lanes/gestures/LaneGesture.h"
#include "Quorvel/editor/ui/timeline-lanes/LanePlayhead.h"

namespace quorvel {

// A rubber band from empty lane space: every clip it touches is previewed selected and reported
// on release; a click without travel clears the selection (and may move the playhead).
class MarqueeGesture : public LaneStateGesture<MarqueeSelectionState> {
public:
    MarqueeGesture(LaneContentView &view, LanePlayhead &playhead) : LaneStateGesture(view), m_playhead(playhead) {}

    void move(const QPointF &point) override;
    void release(const QPointF &point) override;
    void abort() override;

    // Ends the playhead drag, a segment drag and a trim, and starts a rubber band at `point`;
    // `extending` keeps the clips selected now, `seeksPlayheadOnClick` lets a click move the playhead.
    void beginMarqueeSelection(const QPointF &point, bool extending, bool seeksPlayheadOnClick);
    // Active from 3 points away on; selects every clip the band touches.
    void updateMarqueeSelection(const QPointF &point);
    QSet<QUuid> segmentIDs(const QRectF &rect) const;
    void updateMarqueeOverlay(const QRectF &rect);
    void applyMarqueePreviewSelection(const QSet<QUuid> &ids);
    // Reports the band's clips (or, for a click, clears the selection and may seek) and removes it.
    void finishMarqueeSelection();

private:
    // A marquee begins with the playhead off any edge.
    LanePlayhead &m_playhead;
    std::shared_ptr<layers::ShapeLayer> m_overlayLayer;
};

} // namespace quorvel
