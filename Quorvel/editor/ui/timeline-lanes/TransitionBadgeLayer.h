#pragma once

#include "platform/layers/TextLayer.h"

namespace quorvel {

// The two looks of a transition badge.
enum class TransitionBadgeStyle { normal, error };
struct TransitionBadgeState {
    TransitionBadgeStyle style = TransitionBadgeStyle::normal;
};

// The badge at the end of a clip that carries a transition: a square with a two-way arrow, in the
// normal palette or, for a transition that cannot play, the error palette. Pooled by the lane view
// and styled afresh in every pass. Main thread only.
class TransitionBadgeLayer : public layers::Layer {
public:
    using Style = TransitionBadgeStyle;

    explicit TransitionBadgeLayer(double deviceScale);

    const std::shared_ptr<layers::TextLayer> &textLayer() const { return m_textLayer; }
    double deviceScale() const { return m_deviceScale; }
    double textInset = 0;

    void configure(Style style, double fontSize, double inset);
    // The glyph's frame: the bounds inset by textInset (nothing left when it reaches the middle).
    void layoutSublayers();
    // Blank and hidden, for the pool.
    void prepareForReuse();

private:
    std::shared_ptr<layers::TextLayer> m_textLayer = layers::TextLayer::make();
    double m_deviceScale;
};

} // namespace quorvel
