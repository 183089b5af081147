/*
 * Jolts a clip with a quick zoom, blur and bloom that share one envelope, or hands the source back
 * untouched when there is no usable strength.
 */
#include "Quorvel/editor/rendering/compositor/ClipEffectRenderers.h"
#include "Quorvel/editor/rendering/compositor/ClipEffectUtils.h"
#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"

namespace quorvel {

CIImage ZoomPunchEffect::render(const ClipEffectRenderRequest &request) const
{
    const std::optional<double> strength = ClipEffectUtils::usableStrength(request, ClipEffectType::zoomPunch);
    if (!strength)
        return request.source;
    const double s = *strength;
    const QRectF &rect = request.renderRect;
    // The envelope peaks at 6 % of the clip and is back at 0 by its end. Strength counts twice in
    // the zoom: at the peak, s = 1 gives a scale of 1.19, but s = 0.5 gives 1 + 0.13 * 0.5 =
    // 1.065.
    const double g = s * keyframeValue({{0, 0}, {0.06, 1}, {0.18, 0.72}, {0.44, 0.22}, {1, 0}}, request.progress);
    const double scale = 1 + (0.12 * s + 0.07) * g;
    CIImage out = coreimage::scaledAbout(request.source, scale, scale, rect.center()).cropped(rect);
    out = ClipEffectUtils::blur(out, g * rect.width() * 0.0022, rect);
    out = ClipEffectUtils::bloom(out, g * (0.016 * s + 0.008) * rect.width(), 0.32 * g + 0.08, rect);
    return out.cropped(rect);
}

} // namespace quorvel
