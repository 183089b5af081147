/*
 * Dissolves the outgoing picture into the incoming one in soft, irregular clumps. Blurred noise
 * gives each pixel a fixed brightness, a cut-off rising with progress turns that into a mask, and
 * the outgoing picture shows only where the mask is still above zero.
 */
#include "Quorvel/editor/rendering/compositor/DisintegrateTransition.h"

#include "Quorvel/editor/rendering/compositor/CoreImageSteps.h"

namespace quorvel {

CIImage DisintegrateTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                       const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        const CIImage white = coreimage::colorImage(1, 1, 1, 1, frame);
        // The generator's picture has no bounds, hence the crop. If the filter yields nothing,
        // plain white stands in and the whole frame fades at once, between progress 0.75 and 0.83.
        CIImage noise = coreimage::filtered(QStringLiteral("CIRandomGenerator"), {{kCIInputImageKey, white}})
                            .value_or(white)
                            .cropped(frame);
        noise = coreimage::blurred(noise, 3.0, frame);
        const CIVector lumaRow{0.299, 0.587, 0.114, 0};
        const CIImage luma = coreimage::colorMatrix(noise, lumaRow, lumaRow, lumaRow, {0, 0, 0, 1}, {0, 0, 0, 0});
        auto clamped = [&](const CIImage &image) {
            return coreimage::filtered(QStringLiteral("CIColorClamp"), {{kCIInputImageKey, image},
                                                                        {QStringLiteral("inputMinComponents"), CIVector{0, 0, 0, 0}},
                                                                        {QStringLiteral("inputMaxComponents"), CIVector{1, 1, 1, 1}}})
                .value_or(image)
                .cropped(frame);
        };
        // The factor 1.2 takes the cut-off past the brightest noise before the end. At p = 0.5 it
        // is 0.6: luma 0.65 leaves 0.05, which the gain of 10 makes 0.5, while 0.7 gives 1 and 0.6
        // or less gives 0.
        const double c = 1.2 * p;
        const CIImage threshold = clamped(
            coreimage::colorMatrix(luma, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {-c, -c, -c, 0}));
        const CIImage mask = clamped(
            coreimage::colorMatrix(threshold, {10, 0, 0, 0}, {0, 10, 0, 0}, {0, 0, 10, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}));
        return coreimage::throughMask(from, mask, to, frame);
    });
}

} // namespace quorvel
