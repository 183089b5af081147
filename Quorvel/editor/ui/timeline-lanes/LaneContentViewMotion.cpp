#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"

#include "platform/layers/LayerTransaction.h"

#include <cmath>

namespace quorvel {

using layers::LayerTransaction;

namespace {

// Where a drag's claimed clip is drawn now: its place under the pointer once the drag is active.
std::pair<QUuid, double> currentClaimPlace(const SegmentDragState &drag)
{
    return drag.isActive ? std::pair(drag.trackID, drag.visualStart) : std::pair(drag.originalTrackID, drag.originalStart);
}

} // namespace

// ---- Rows moved outside a pass ------------------------------------------------------------------

void LaneContentView::moveTrackRows(const QHash<QUuid, QRectF> &frames, double contentBottom)
{
    m_trackFrames = frames;
    const double newHeight = std::max(m_scroller.visibleHeight(), contentBottom);
    if (std::abs(height() - newHeight) > 0.5) {
        setFrameSize(width(), newHeight);
        const LayerTransaction still; // only the rows slide
        m_layerStack.setFrames(QRectF(QPointF(0, 0), QSizeF(size())));
    }
}

// ---- Liveshot ------------------------------------------------------------------------------------------

bool LaneContentView::moveSegmentLayer(const QUuid &segmentID, const std::shared_ptr<SegmentLayer> &layer,
                                       const QUuid &fromTrackID, const QUuid &toTrackID)
{
    const auto from = m_trackContexts.find(fromTrackID);
    const auto to = m_trackContexts.find(toTrackID);
    if (from == m_trackContexts.end() || to == m_trackContexts.end())
        return false;
    from->segmentLayers.remove(segmentID);
    to->segmentLayers.insert(segmentID, layer);
    m_trackPasses.clear(); // both rows are laid out again by the next pass
    if (to->lane && layer->superlayer() != to->lane.get())
        to->lane->addSublayer(layer);
    return true;
}

void LaneContentView::rebuildLiveshot(const TimelineSnapshot &snapshot)
{
    TimelineLiveshot liveshot(snapshot);
    if (m_clipDragGesture.state()) {
        const SegmentDragState &drag = *m_clipDragGesture.state();
        liveshot.recordClaim(drag.segmentID, drag.originalTrackID, drag.originalStart);
        const auto [trackID, start] = currentClaimPlace(drag);
        liveshot.claim(drag.segmentID, trackID, start);
    }
    m_liveshot = std::move(liveshot);
}

void LaneContentView::syncLiveshotClaim(const SegmentDragState &drag)
{
    if (!m_liveshot.claimedSegments.contains(drag.segmentID))
        m_liveshot.recordClaim(drag.segmentID, drag.originalTrackID, drag.originalStart);
    const auto [trackID, start] = currentClaimPlace(drag);
    m_liveshot.claim(drag.segmentID, trackID, start);
}

} // namespace quorvel
