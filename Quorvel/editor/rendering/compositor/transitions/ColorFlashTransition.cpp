/*
 * Fades the outgoing picture into a flat colour field and the incoming one out of it, with the
 * field lying under both halves. If the averaging filter is missing the field starts from white,
 * and if the saturation filter is missing the colour stays as it was.
 */
#include "Quorvel/editor/rendering/compositor/transitions/ColorFlashTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"

namespace quorvel {

CIImage ColorFlashTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                     const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        // The flash takes the saturated mean colour of the outgoing picture's middle.
        CIImage flash = coreimage::filtered(QStringLiteral("CIAreaAverage"),
                                            {{kCIInputImageKey, from},
                                             {kCIInputExtentKey, CIVector{0.25 * w, 0.25 * h, 0.5 * w, 0.5 * h}}})
                            .value_or(coreimage::colorImage(1, 1, 1, 1, QRectF(0, 0, 1, 1)));
        flash = coreimage::filtered(QStringLiteral("CIColorControls"),
                                    {{kCIInputImageKey, flash}, {kCIInputSaturationKey, 1.5}})
                    .value_or(flash);
        // The average is a single pixel. It has to sit at the origin before it is stretched,
        // because the scale works about (0, 0) and would otherwise move it off the frame. An
        // infinite image needs only the crop.
        if (!flash.isInfinite()) {
            flash = flash.translated(-flash.extent().x(), -flash.extent().y());
            QTransform stretch;
            stretch.scale(w, h);
            flash = flash.transformed(stretch);
        }
        const CIImage field = flash.cropped(frame);
        // The opacity falls from 1 to 0 by the middle and rises again: 0.5 at p = 0.25, 0 at p =
        // 0.5, where the field shows alone, and 0.5 at p = 0.75. The pictures therefore swap
        // unseen.
        const CIImage top = p <= 0.5 ? imageWithOpacity(from, 1 - 2 * p) : imageWithOpacity(to, 2 * (p - 0.5));
        return coreimage::over(top, field, frame);
    });
}

} // namespace quorvel
