#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"

#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "Quorvel/editor/ui/timeline/TimelineHost.h"
#include "platform/layers/LayerTransaction.h"

#include <cmath>

namespace quorvel {

using layers::LayerTransaction;
namespace Layout = TimelineLaneLayout;
namespace Style = TimelineLaneStyle;

namespace {

// Where a drag's claimed clip is drawn now: its place under the pointer once the drag is active.
std::pair<QUuid, double> currentClaimPlace(const SegmentDragState &drag)
{
    return drag.isActive ? std::pair(drag.trackID, drag.visualStart) : std::pair(drag.originalTrackID, drag.originalStart);
}

} // namespace

// ---- Drag seam -----------------------------------------------------------------------------------

int LaneContentView::clampedNewLaneIndex(int proposedIndex, const QString &segmentType) const
{
    const QList<TimelineTrackSnapshot> tracks = m_liveshot.projectedSnapshot();
    const int count = int(tracks.size());
    if (count == 0)
        return 0;
    int firstNonOverlay = count, firstAudio = count;
    for (int i = 0; i < count; ++i) {
        if (firstNonOverlay == count && !Layout::overlayTrackTypes.contains(tracks[i].type))
            firstNonOverlay = i;
        if (firstAudio == count && tracks[i].type == QLatin1String("audio"))
            firstAudio = i;
    }
    const int g = std::clamp(proposedIndex, 0, count);
    if (segmentType == QLatin1String("audio"))
        return std::max(g, firstAudio);
    if (Layout::overlayTrackTypes.contains(segmentType))
        return std::min(g, firstNonOverlay);
    return std::min(firstAudio, std::max(g, firstNonOverlay));
}

double LaneContentView::topSeamExtraGapHeight(double pointerY) const
{
    const QList<TimelineTrackSnapshot> tracks = m_liveshot.projectedSnapshot();
    if (tracks.isEmpty())
        return 0;
    const QUuid first = tracks.first().id;
    std::optional<QRectF> frame;
    if (m_baselineTrackFrames.contains(first))
        frame = m_baselineTrackFrames.value(first);
    else if (m_trackFrames.contains(first))
        frame = m_trackFrames.value(first);
    if (!frame)
        return 0;
    return std::min(std::max(frame->top() - m_contentInsets.top(), 0.0), std::max(frame->top() - pointerY, 0.0));
}

void LaneContentView::setDragSeam(std::optional<int> index, double topExtraGap)
{
    const double extra = (index == 0 && topExtraGap >= 0) ? topExtraGap : 0;
    if (index == m_commons.dragSeamIndex && std::abs(m_commons.dragTopSeamExtraGapHeight - extra) <= 0.5)
        return;
    m_commons.dragSeamIndex = index;
    m_commons.dragTopSeamExtraGapHeight = extra;
    applyDragSeamLayout(true);
}

void LaneContentView::applyDragSeamLayout(bool animated)
{
    const QList<TimelineTrackSnapshot> tracks = m_liveshot.projectedSnapshot();
    const double gap = seamRowHeight();
    const double spacing = Style::trackRowSpacing();
    const LayerTransaction transaction(!animated, animated ? Layout::dragSeamAnimationDuration : 0,
                                       layers::TimingFunction::easeOut);
    std::optional<QRectF> seam;
    double bottom = m_contentInsets.top();
    const double laneWidth = std::max(width() - m_contentInsets.left() - m_contentInsets.right(), 0.0);
    for (qsizetype k = 0; k < tracks.size(); ++k) {
        const QUuid id = tracks[k].id;
        const auto baseline = m_baselineTrackFrames.constFind(id);
        const auto context = m_trackContexts.constFind(id);
        if (baseline == m_baselineTrackFrames.constEnd() || context == m_trackContexts.constEnd())
            continue;
        double y = baseline->top();
        if (m_commons.dragSeamIndex) {
            if (k == *m_commons.dragSeamIndex) {
                QRectF rect = *baseline;
                if (k == 0)
                    rect.moveTop(std::max(m_contentInsets.top(), baseline->top() - m_commons.dragTopSeamExtraGapHeight));
                seam = rect;
            }
            if (k >= *m_commons.dragSeamIndex)
                y = baseline->top() + gap;
        }
        const QRectF frame(baseline->left(), y, baseline->width(), baseline->height());
        context->container->setFrame(frame);
        m_trackFrames.insert(id, frame);
        bottom = std::max(bottom, frame.bottom() + spacing);
    }
    if (m_commons.dragSeamIndex && *m_commons.dragSeamIndex >= tracks.size())
        seam = QRectF(m_contentInsets.left(), bottom, laneWidth, m_commons.dragSeamGapRowHeight.value_or(m_snapshot.trackHeight));
    if (seam)
        bottom = std::max(bottom, seam->bottom() + spacing);
    const double newHeight = std::max(m_scroller.visibleHeight(), bottom - spacing + m_contentInsets.bottom());
    if (std::abs(height() - newHeight) > 0.5) {
        setFrameSize(width(), newHeight);
        const LayerTransaction still; // only the rows slide
        m_layerStack.setFrames(QRectF(QPointF(0, 0), QSizeF(size())));
    }
    m_dragSeamRect = seam;
    updateDragSeamHighlight(seam);
}

void LaneContentView::updateDragSeamHighlight(const std::optional<QRectF> &rect)
{
    if (!rect) {
        if (m_dragSeamHighlightLayer)
            m_dragSeamHighlightLayer->removeFromSuperlayer();
        m_dragSeamHighlightLayer.reset();
        return;
    }
    if (!m_dragSeamHighlightLayer) {
        m_dragSeamHighlightLayer = layers::Layer::make();
        m_dragSeamHighlightLayer->setBackgroundColor(QColor::fromRgbF(1, 1, 1, 0.06));
        m_dragSeamHighlightLayer->setBorderColor(QColor::fromRgbF(1, 1, 1, 0.28));
        m_dragSeamHighlightLayer->setBorderWidth(1);
        m_dragSeamHighlightLayer->setCornerRadius(4);
        m_dragSeamHighlightLayer->setZPosition(30);
    }
    if (m_dragSeamHighlightLayer->superlayer() != m_layerStack.trackContainerLayer.get())
        m_layerStack.trackContainerLayer->addSublayer(m_dragSeamHighlightLayer);
    m_dragSeamHighlightLayer->setFrame(rect->adjusted(0, 2, 0, -2));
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
