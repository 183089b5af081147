#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"

#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "platform/layers/LayerTransaction.h"
#include "shared/config/UserSettings.h"

#include <QSet>

#include <cmath>

namespace quorvel {

using layers::LayerTransaction;
namespace Layout = TimelineLaneLayout;

QList<double> LaneContentView::snapTargets(const QUuid &excludedTrackID) const
{
    QSet<double> times;
    for (const TimelineTrackSnapshot &track : m_snapshot.tracks) {
        if (track.id == excludedTrackID)
            continue;
        for (const TimelineSegmentSnapshot &segment : track.segments) {
            times.insert(segment.start);
            times.insert(segment.start + segment.duration);
        }
    }
    if (FeatureFlags::UserSettings::playheadSnappingEnabled() && std::isfinite(m_playheadSeconds) && m_playheadSeconds >= 0
        && m_playheadSeconds <= m_snapshot.projectDuration)
        times.insert(m_playheadSeconds);
    return QList<double>(times.cbegin(), times.cend());
}

std::optional<double> LaneContentView::nearestSnapTime(const QUuid &excludedTrackID, double time) const
{
    const double pps = m_snapshot.pixelsPerSecond;
    if (!(pps > 0))
        return std::nullopt;
    double distance = Layout::snapDistance / pps;
    if (!(distance > 0))
        return std::nullopt;
    std::optional<double> nearest;
    for (const double target : snapTargets(excludedTrackID)) {
        if (std::abs(target - time) <= distance) {
            nearest = target;
            distance = std::abs(target - time);
        }
    }
    return nearest;
}

std::optional<TimelineSnapHysteresis::Snap> LaneContentView::applySnap(const QUuid &excludedTrackID, double start,
                                                                        double duration)
{
    return m_snapHysteresis.step(start, duration, snapTargets(excludedTrackID), m_snapshot.pixelsPerSecond);
}

layers::Layer::Ptr LaneContentView::ensureSnapGuideLayer()
{
    if (m_snapGuideLayer)
        return m_snapGuideLayer;
    m_snapGuideLayer = layers::Layer::make();
    m_snapGuideLayer->setName(QStringLiteral("SnapGuideLayer"));
    m_snapGuideLayer->setBackgroundColor(Layout::snapGuideColor);
    m_snapGuideLayer->setGeometryFlipped(true);
    m_snapGuideLayer->setHidden(true);
    m_layerStack.interactionOverlayLayer->addSublayer(m_snapGuideLayer);
    return m_snapGuideLayer;
}

void LaneContentView::showSnapGuide(double seconds)
{
    const double pps = m_snapshot.pixelsPerSecond;
    if (!(pps > 0) || !std::isfinite(seconds))
        return;
    const layers::Layer::Ptr guide = ensureSnapGuideLayer();
    const LayerTransaction transaction;
    guide->setFrame(QRectF(m_contentInsets.left() + m_snapshot.sidebarWidth + pps * seconds - Layout::snapGuideWidth / 2,
                           0, Layout::snapGuideWidth, height()));
    guide->setHidden(false);
}

void LaneContentView::clearSnapGuide()
{
    const LayerTransaction transaction;
    hideSnapGuide();
}

void LaneContentView::layoutTrackLayers(double duration)
{
    const double pps = m_snapshot.pixelsPerSecond;
    if (!(pps > 0))
        return;
    const double laneWidth = std::max(duration, 0.0) * pps + m_laneTailPadding;
    const double rowWidth = m_snapshot.sidebarWidth + laneWidth;
    const double contentWidth = std::max(double(width()), m_contentInsets.left() + rowWidth + m_contentInsets.right());
    const LayerTransaction transaction;
    if (contentWidth > width() + 0.5) {
        setFrameSize(contentWidth, height());
        m_layerStack.setFrames(QRectF(0, 0, width(), height()));
    }
    const double visibleLeft = visibleRect().left();
    QHash<QUuid, QRectF> frames = m_trackFrames;
    for (auto context = m_trackContexts.cbegin(); context != m_trackContexts.cend(); ++context) {
        const auto found = frames.find(context.key());
        if (found == frames.end())
            continue;
        const QRectF row(found->left(), found->top(), rowWidth, found->height());
        if (context->container)
            context->container->setFrame(row);
        if (context->lane)
            context->lane->setFrame(QRectF(m_snapshot.sidebarWidth, 0, laneWidth, row.height()));
        if (context->highlightOverlay)
            context->highlightOverlay->setFrame(QRectF(0, 0, rowWidth, row.height()));
        if (context->sidebar) {
            QRectF sidebar = context->sidebar->frame();
            sidebar.moveLeft(std::max(visibleLeft - row.left(), 0.0));
            context->sidebar->setFrame(sidebar);
        }
        *found = row;
    }
    m_trackFrames = frames;
}

void LaneContentView::extendInteractionDuration(double duration)
{
    if (!std::isfinite(duration))
        return;
    const double wanted = std::max(duration, 0.0);
    if (m_interactionDurationOverride + 1e-6 >= wanted)
        return;
    m_interactionDurationOverride = wanted;
    layoutTrackLayers(wanted);
}

void LaneContentView::resetInteractionDurationOverride()
{
    if (!(m_interactionDurationOverride > 0) && !m_clearInteractionDurationOverrideOnNextSnapshot)
        return;
    m_interactionDurationOverride = 0;
    m_clearInteractionDurationOverrideOnNextSnapshot = false;
    markForLayout();
}

} // namespace quorvel
