#pragma once

#include "Quorvel/editor/rendering/compositor/transitions/CIImageTransitionRenderer.h"

namespace quorvel {

// The outgoing picture stays on top, splits into shifted colour channels and fades out over the
// incoming one.
class GlitchTransition final : public CIImageTransitionRenderer {
public:
    CIImage render(const CIImage &outgoing, const CIImage &incoming, double progress,
                   const QRectF &extent) const override;
    std::optional<QImage> renderPremultiplied(const QImage &outgoing, const QImage &incoming, double progress) const override;

    // The red channel moved by (−offset, 0), the blue by (+offset, 0) and the green kept, added
    // back together and cropped to `rect`. Clip effects use the same split.
    static CIImage rgbSplit(const CIImage &image, double offset, const QRectF &rect);
};

} // namespace quorvel
