#include "Quorvel/editor/rendering/compositor/transitions/DisintegrateTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"

namespace quorvel {

CIImage DisintegrateTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                       const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        // Grains of 1.2 % of the shorter side (at least 8 pixels), blurred from beyond the frame: blurred
        // noise of single pixels is almost flat grey, which turned the dissolve into a cut, and
        // noise cropped before the blur fades at the frame's edges, which let the incoming
        // picture through there from the start.
        const double grain = std::max(8.0, 0.012 * std::min(w, h));
        const QRectF reach = frame.adjusted(-12, -12, 12, 12);
        const CIImage white = coreimage::colorImage(1, 1, 1, 1, frame);
        CIImage noise = coreimage::filtered(QStringLiteral("CIRandomGenerator"), {{kCIInputImageKey, white}})
                            .value_or(white);
        noise = coreimage::scaledAbout(noise, grain, grain, QPointF(0, 0)).cropped(reach);
        noise = coreimage::blurred(noise, 3.0, reach).cropped(frame);
        const CIVector lumaRow{0.299, 0.587, 0.114, 0};
        const CIImage luma = coreimage::colorMatrix(noise, lumaRow, lumaRow, lumaRow, {0, 0, 0, 1}, {0, 0, 0, 0});
        auto clamped = [&](const CIImage &image) {
            return coreimage::filtered(QStringLiteral("CIColorClamp"), {{kCIInputImageKey, image},
                                                                        {QStringLiteral("inputMinComponents"), CIVector{0, 0, 0, 0}},
                                                                        {QStringLiteral("inputMaxComponents"), CIVector{1, 1, 1, 1}}})
                .value_or(image)
                .cropped(frame);
        };
        const double c = 1.2 * p;
        const CIImage threshold = clamped(
            coreimage::colorMatrix(luma, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {-c, -c, -c, 0}));
        const CIImage mask = clamped(
            coreimage::colorMatrix(threshold, {10, 0, 0, 0}, {0, 10, 0, 0}, {0, 0, 10, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}));
        return coreimage::throughMask(from, mask, to, frame);
    });
}

} // namespace quorvel
