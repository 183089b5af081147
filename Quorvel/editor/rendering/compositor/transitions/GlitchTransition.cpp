#include "Quorvel/editor/rendering/compositor/transitions/GlitchTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"

namespace quorvel {

CIImage GlitchTransition::rgbSplit(const CIImage &image, double offset, const QRectF &rect)
{
    // Each copy keeps the picture's alpha: a copy with no alpha is transparent once
    // premultiplied, and the split would leave only the green channel.
    const CIVector none{0, 0, 0, 0}, alpha{0, 0, 0, 1};
    const CIImage red = coreimage::colorMatrix(image, {1, 0, 0, 0}, none, none, alpha, none);
    const CIImage green = coreimage::colorMatrix(image, none, {0, 1, 0, 0}, none, alpha, none);
    const CIImage blue = coreimage::colorMatrix(image, none, none, {0, 0, 1, 0}, alpha, none);
    const CIImage redMoved = red.translated(-offset, 0).cropped(rect);
    const CIImage blueMoved = blue.translated(offset, 0).cropped(rect);
    const CIImage redGreen = coreimage::added(redMoved, green.cropped(rect), rect);
    return coreimage::added(redGreen, blueMoved, rect);
}

CIImage GlitchTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                 const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        const double shift = keyframeValue({{0, 0}, {0.15, 0.6}, {0.4, 1.0}, {0.7, 0.8}, {0.9, 0.3}, {1, 0}}, p);
        const double toOpacity = keyframeValue({{0, 0}, {0.2, 0.2}, {0.6, 0.7}, {1, 1}}, p);
        const double fromOpacity = keyframeValue({{0, 1}, {0.6, 0.7}, {0.9, 0.2}, {1, 0}}, p);
        const CIImage lower = imageWithOpacity(to, toOpacity).cropped(frame);
        const double d = 0.03 * w * shift;
        const CIImage split = d > 0.5 ? rgbSplit(from, d, frame) : from;
        return coreimage::over(imageWithOpacity(split, fromOpacity).cropped(frame), lower, frame);
    });
}

} // namespace quorvel
