#pragma once

#include "Quorvel/editor/rendering/compositor/transitions/CIImageTransitionRenderer.h"

namespace quorvel {

// pullIn opens a soft disc of the slightly enlarged incoming picture from the centre outward with a
// blurred halo; pullOut closes a disc of the shrinking outgoing picture towards the centre.
class RadialRevealTransition final : public CIImageTransitionRenderer {
public:
    enum class Variant { pullIn, pullOut };

    explicit RadialRevealTransition(Variant variant) : m_variant(variant) {}
    Variant variant() const { return m_variant; }

    CIImage render(const CIImage &outgoing, const CIImage &incoming, double progress,
                   const QRectF &extent) const override;
    std::optional<QImage> renderPremultiplied(const QImage &outgoing, const QImage &incoming, double progress) const override;

private:
    Variant m_variant;
};

} // namespace quorvel
