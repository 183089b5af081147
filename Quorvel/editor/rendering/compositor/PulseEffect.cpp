/*
 * Makes the picture swell in beats, with blur and bloom following the same intensity. The
 * intensity combines strength, a keyframed envelope and a sine wave whose pace depends on the
 * effect's duration.
 */
#include "Quorvel/editor/rendering/compositor/ClipEffectRenderers.h"
#include "Quorvel/editor/rendering/compositor/ClipEffectUtils.h"
#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"

#include <cmath>
#include <numbers>

namespace quorvel {

CIImage PulseEffect::render(const ClipEffectRenderRequest &request) const
{
    const std::optional<double> strength = ClipEffectUtils::usableStrength(request, ClipEffectType::pulse);
    if (!strength)
        return request.source;
    const double s = *strength;
    const QRectF &rect = request.renderRect;
    const double p = request.progress;
    const double env = keyframeValue({{0, 0}, {0.1, 0.55}, {0.32, 1}, {0.72, 0.65}, {1, 0}}, p);
    // One beat per 0.35 of duration, rounded and held to 1…3: 0.7 gives 2, and 1.0 gives
    // round(2.86) = 3.
    const double beats = std::min(std::round(std::max(request.duration / 0.35, 1.0)), 3.0);
    const double wave = (std::sin(p * std::numbers::pi * beats) + 1) / 2;
    // The envelope is a floor for the wave, so a trough eases the pulse without dropping it to
    // zero midway.
    const double i = s * env * std::max(env, wave);
    const double scale = 1 + (0.055 * s + 0.035) * i;
    CIImage out = coreimage::scaledAbout(request.source, scale, scale, rect.center()).cropped(rect);
    out = ClipEffectUtils::blur(out, s * rect.width() * 0.0025 * i, rect);
    out = ClipEffectUtils::bloom(out, (0.03 * s + 0.015) * rect.width() * i, 0.65 * s * i + 0.2, rect);
    return out.cropped(rect);
}

} // namespace quorvel
