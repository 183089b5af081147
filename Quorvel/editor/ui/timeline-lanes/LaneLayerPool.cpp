/*
 * Hands out clip layers and badges from the end of two lists, making one only when a list is
 * empty, and takes back given-up ones once they are out of the tree.
 */
#include "Quorvel/editor/ui/timeline-lanes/LaneLayerPool.h"

namespace quorvel {

std::shared_ptr<SegmentLayer> LaneLayerPool::takeSegmentLayer(double backingScale)
{
    // `backingScale` reaches only a new layer; a pooled one is returned as it was kept.
    if (!m_segmentLayers.isEmpty())
        return m_segmentLayers.takeLast();
    return std::make_shared<SegmentLayer>(backingScale);
}

std::shared_ptr<TransitionBadgeLayer> LaneLayerPool::takeTransitionBadge(double backingScale)
{
    if (!m_transitionBadges.isEmpty())
        return m_transitionBadges.takeLast();
    return std::make_shared<TransitionBadgeLayer>(backingScale);
}

void LaneLayerPool::keepSegmentLayers(const QList<std::shared_ptr<SegmentLayer>> &layers)
{
    layers::Layer::removeFromSuperlayers({layers.cbegin(), layers.cend()});
    for (const std::shared_ptr<SegmentLayer> &layer : layers) {
        // Reset on the way in, so a layer waiting in the pool carries no state of its last clip.
        layer->prepareForReuse();
        m_segmentLayers.append(layer);
    }
}

void LaneLayerPool::keepTransitionBadges(const QList<std::shared_ptr<TransitionBadgeLayer>> &badges)
{
    layers::Layer::removeFromSuperlayers({badges.cbegin(), badges.cend()});
    for (const std::shared_ptr<TransitionBadgeLayer> &badge : badges) {
        badge->prepareForReuse();
        m_transitionBadges.append(badge);
    }
}

} // namespace quorvel
