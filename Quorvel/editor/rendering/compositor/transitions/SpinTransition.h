#pragma once

#include "Quorvel/editor/rendering/compositor/transitions/CIImageTransitionRenderer.h"

namespace quorvel {

// The outgoing picture turns half a turn and shrinks away while the incoming one turns and grows
// into place.
class SpinTransition final : public CIImageTransitionRenderer {
public:
    CIImage render(const CIImage &outgoing, const CIImage &incoming, double progress,
                   const QRectF &extent) const override;
    std::optional<QImage> renderPremultiplied(const QImage &outgoing, const QImage &incoming, double progress) const override;
};

} // namespace quorvel
