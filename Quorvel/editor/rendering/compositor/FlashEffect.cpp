/*
 * Renders a short burst of light that rises fast and fades over the clip effect's progress.
 * Strength times a keyframed envelope gives one intensity, which drives the colour boost, the
 * bloom and the white overlay in turn, each working on the result before it.
 */
#include "Quorvel/editor/rendering/compositor/ClipEffectRenderers.h"
#include "Quorvel/editor/rendering/compositor/ClipEffectUtils.h"
#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"

namespace quorvel {

CIImage FlashEffect::render(const ClipEffectRenderRequest &request) const
{
    const std::optional<double> strength = ClipEffectUtils::usableStrength(request, ClipEffectType::flash);
    if (!strength)
        return request.source;
    const double s = *strength;
    const QRectF &rect = request.renderRect;
    const double env = keyframeValue({{0, 0}, {0.1, 1}, {0.22, 0.55}, {0.44, 0.18}, {1, 0}}, request.progress);
    const double i = s * env;
    // The envelope is 0 at progress 0 and 1, so the effect starts and ends on the untouched
    // source, without filters or crop.
    if (i <= 0.0001)
        return request.source;
    CIImage out = coreimage::filtered(QStringLiteral("CIColorControls"), {{kCIInputImageKey, request.source},
                                                                         {kCIInputBrightnessKey, 0.05 * i},
                                                                         {kCIInputContrastKey, 1 + 0.1 * i},
                                                                         {kCIInputSaturationKey, 1 + 0.16 * i}})
                      .value_or(request.source)
                      .cropped(rect);
    // The size scales with the frame width, so the glow looks alike at different resolutions:
    // strength 1, intensity 1 and width 1000 give 18.
    out = ClipEffectUtils::bloom(out, i * (0.012 * s + 0.006) * rect.width(), 0.46 * i + 0.18, rect);
    out = ClipEffectUtils::whiteFlash(out, (0.45 * s + 0.12) * i, rect);
    return out.cropped(rect);
}

} // namespace quorvel
