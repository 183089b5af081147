#pragma once

#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "platform/layers/ShapeLayer.h"

namespace quorvel {

// A track's sidebar control drawn as strokes so that it stays sharp at any scale: an eye for a
// visual track (struck through when hidden) or a speaker for an audio track (with sound waves,
// struck through when muted).
class TrackSidebarControlLayer : public layers::Layer {
public:
    TrackSidebarControlLayer();

    void configure(TrackSidebarControlState state, const QColor &color, double lineWidth, double contentsScale);

    const std::shared_ptr<layers::ShapeLayer> &primaryShapeLayer() const { return m_primaryShapeLayer; }
    const std::shared_ptr<layers::ShapeLayer> &secondaryShapeLayer() const { return m_secondaryShapeLayer; }
    const std::shared_ptr<layers::ShapeLayer> &slashLayer() const { return m_slashLayer; }

private:
    void drawEye(bool slashed, const QRectF &box);
    void drawSpeaker(bool muted, const QRectF &box);

    std::shared_ptr<layers::ShapeLayer> m_primaryShapeLayer = layers::ShapeLayer::make();
    std::shared_ptr<layers::ShapeLayer> m_secondaryShapeLayer = layers::ShapeLayer::make();
    std::shared_ptr<layers::ShapeLayer> m_slashLayer = layers::ShapeLayer::make();
};

} // namespace quorvel
