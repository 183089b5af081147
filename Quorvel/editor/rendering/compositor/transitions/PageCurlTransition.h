#pragma once

#include "Quorvel/editor/rendering/compositor/transitions/CIImageTransitionRenderer.h"

namespace quorvel {

// A page of the outgoing picture curls away over a shaded cylinder and uncovers the incoming one
// ("CIPageCurlTransition").
class PageCurlTransition final : public CIImageTransitionRenderer {
public:
    CIImage render(const CIImage &outgoing, const CIImage &incoming, double progress,
                   const QRectF &extent) const override;
};

} // namespace quorvel
