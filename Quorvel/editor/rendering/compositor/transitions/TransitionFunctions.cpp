#include "Quorvel/editor/rendering/compositor/transitions/CIImageTransitionRenderer.h"
#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "platform/imagefilters/FilterSupport.h"

namespace quorvel {

CIImage imageWithOpacity(const CIImage &image, double opacity)
{
    if (opacity >= keptOpacity)
        return image;
    return coreimage::colorMatrix(image, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, opacity}, {0, 0, 0, 0});
}

double keyframeValue(const KeyframeCurve &curve, double x)
{
    if (curve.empty())
        return 0;
    if (curve.size() == 1)
        return curve.front().second;
    x = std::max(x, curve.front().first);
    x = std::min(x, curve.back().first);
    for (size_t i = 0; i + 1 < curve.size(); ++i) {
        const auto [x0, y0] = curve[i];
        const auto [x1, y1] = curve[i + 1];
        if (x0 <= x && x <= x1)
            return x1 - x0 <= 0 ? y0 : y0 + (y1 - y0) * (x - x0) / (x1 - x0);
    }
    return curve.back().second;
}

// The two weighted pictures are added, not laid over each other: the incoming picture at p over
// the outgoing one at 1 − p is only 75 % opaque halfway and mixes them 2 : 1.
// Both opacities and the sum are taken in one pass over the two pictures, to the values their
// filters give; with one of those filters taken out, the steps run as they are.
CIImage crossfade(const CIImage &outgoing, const CIImage &incoming, double progress, const QRectF &rect)
{
    const CIFilterRegistry &filters = CIFilterRegistry::shared();
    if (!filters.kernel(QStringLiteral("CIColorMatrix")) || !filters.kernel(QStringLiteral("CIAdditionCompositing")))
        return coreimage::added(imageWithOpacity(incoming, progress), imageWithOpacity(outgoing, 1 - progress), rect);
    const PixelOpacity in(progress), out(1 - progress);
    return imagefilters::combinePixels(incoming, outgoing, imagefilters::unitedExtent(incoming, outgoing),
                                       [in, out](const CIPixel &a, const CIPixel &b) { return imagefilters::additionPixel(in(a), out(b)); })
        .cropped(rect);
}

} // namespace quorvel
