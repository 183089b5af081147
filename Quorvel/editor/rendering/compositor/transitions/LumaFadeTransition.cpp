#include "Quorvel/editor/rendering/compositor/transitions/LumaFadeTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"

namespace quorvel {

CIImage LumaFadeTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                   const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        const CIVector lumaRow{0.299, 0.587, 0.114, 0};
        const CIImage luma = coreimage::colorMatrix(from, lumaRow, lumaRow, lumaRow, {0, 0, 0, 1}, {0, 0, 0, 0});
        const double b = 2 * p - 1;
        const CIImage mask =
            coreimage::colorMatrix(luma, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {b, b, b, 0}).cropped(frame);
        return coreimage::throughMask(to, mask, from, frame);
    });
}

} // namespace quorvel
