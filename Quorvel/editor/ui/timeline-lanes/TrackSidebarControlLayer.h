#pragma once

#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "platform/layers/ShapeLayer.h"

#include <optional>

namespace quorvel {

// A track's sidebar control drawn as strokes so that it stays sharp at any scale: an eye for a
// visual track (struck through when hidden) or a speaker for an audio track (with sound waves,
// struck through when muted).
class TrackSidebarControlLayer : public layers::Layer {
public:
    TrackSidebarControlLayer();

    // Drawn again only when asked for another glyph, colour, stroke, scale or size, or when its
    // shapes were changed since.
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
    struct Drawn {
        TrackSidebarControlState state;
        QColor color;
        double lineWidth;
        double contentsScale;
        QRectF bounds;
        quint64 change; // the layer's change mark once drawn
        bool operator==(const Drawn &) const = default;
    };
    std::optional<Drawn> m_drawn;
};

} // namespace quorvel
