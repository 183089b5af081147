#pragma once

#include "Quorvel/editor/rendering/compositor/transitions/CIImageTransitionRenderer.h"

namespace quorvel {

// Both pictures twirl about the centre ("CITwirlDistortion") while they cross-fade.
class SwirlTransition final : public CIImageTransitionRenderer {
public:
    CIImage render(const CIImage &outgoing, const CIImage &incoming, double progress,
                   const QRectF &extent) const override;
    std::optional<QImage> renderPremultiplied(const QImage &outgoing, const QImage &incoming, double progress) const override;
};

} // namespace quorvel
