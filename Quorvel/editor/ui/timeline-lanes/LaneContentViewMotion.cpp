/*
 * Changes the lane view's geometry outside a layout pass: one method takes over new row frames and
 * fits the view's height to them, the other hands a clip's layer from one row's context to
 * another's.
 */
#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"

#include "platform/layers/LayerTransaction.h"

#include <cmath>

namespace quorvel {

using layers::LayerTransaction;

// ---- Rows moved outside a pass ------------------------------------------------------------------

void LaneContentView::moveTrackRows(const QHash<QUuid, QRectF> &frames, double contentBottom)
{
    m_trackFrames = frames;
    const double newHeight = std::max(m_scroller.visibleHeight(), contentBottom);
    // A change of half a pixel or less is ignored. With a visible height of 400 and a content
    // bottom of 300, the view stays 400 high.
    if (std::abs(height() - newHeight) > 0.5) {
        setFrameSize(width(), newHeight);
        const LayerTransaction still; // only the rows slide
        m_layerStack.setFrames(QRectF(QPointF(0, 0), QSizeF(size())));
    }
}

// ---- Clip layers between rows ---------------------------------------------------------------------------

bool LaneContentView::moveSegmentLayer(const QUuid &segmentID, const std::shared_ptr<SegmentLayer> &layer,
                                       const QUuid &fromTrackID, const QUuid &toTrackID)
{
    const auto from = m_trackContexts.find(fromTrackID);
    const auto to = m_trackContexts.find(toTrackID);
    // Both rows are checked before anything changes, so on false the layer stays where it was.
    if (from == m_trackContexts.end() || to == m_trackContexts.end())
        return false;
    from->segmentLayers.remove(segmentID);
    to->segmentLayers.insert(segmentID, layer);
    m_trackPasses.clear(); // both rows are laid out again by the next pass
    if (to->lane && layer->superlayer() != to->lane.get())
        to->lane->addSublayer(layer);
    return true;
}

} // namespace quorvel
