#pragma once

#include "Quorvel/editor/ui/timeline-lanes/SegmentLayer.h"
#include "Quorvel/editor/ui/timeline-lanes/TransitionBadgeLayer.h"

#include <QList>

#include <memory>

namespace quorvel {

// The clip layers and transition badges the rows gave up, reset and out of the tree, kept for the
// next clip or badge a row needs, so a scroll or zoom makes no layer it can take back. Owned by
// the lanes' layers; main thread only.
class LaneLayerPool {
public:
    // A pooled clip layer, or a new one at `backingScale`.
    std::shared_ptr<SegmentLayer> takeSegmentLayer(double backingScale);
    std::shared_ptr<TransitionBadgeLayer> takeTransitionBadge(double backingScale);
    // Out of their lanes (each lane in one pass over its sublayers: a zoom in from a whole long
    // timeline gives up thousands), reset, and kept.
    void keepSegmentLayers(const QList<std::shared_ptr<SegmentLayer>> &layers);
    void keepTransitionBadges(const QList<std::shared_ptr<TransitionBadgeLayer>> &badges);

    const QList<std::shared_ptr<SegmentLayer>> &segmentLayers() const { return m_segmentLayers; }
    const QList<std::shared_ptr<TransitionBadgeLayer>> &transitionBadges() const { return m_transitionBadges; }

private:
    QList<std::shared_ptr<SegmentLayer>> m_segmentLayers;
    QList<std::shared_ptr<TransitionBadgeLayer>> m_transitionBadges;
};

} // namespace quorvel
