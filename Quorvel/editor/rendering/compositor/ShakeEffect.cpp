/*
 * Shakes the picture by rotating and shifting it along three sine waves, then blurs it slightly. A
 * keyframed envelope times the strength scales all of it, so the motion starts and ends at rest.
 * The result depends on the request alone, so rendering a frame again gives the same position.
 */
#include "Quorvel/editor/rendering/compositor/ClipEffectRenderers.h"
#include "Quorvel/editor/rendering/compositor/ClipEffectUtils.h"
#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"

#include <cmath>
#include <numbers>

namespace quorvel {

CIImage ShakeEffect::render(const ClipEffectRenderRequest &request) const
{
    const std::optional<double> strength = ClipEffectUtils::usableStrength(request, ClipEffectType::shake);
    if (!strength)
        return request.source;
    const double s = *strength;
    const QRectF &rect = request.renderRect;
    const double p = request.progress;
    const std::uint64_t h = ClipEffectUtils::seed(request.effectID);
    const double m = std::numbers::pi * p;
    // Over the full progress these make 5, 7 and 4 cycles; the differing rates and phases keep the
    // axes from moving in step.
    const double sx = std::sin(10 * m), sy = std::sin(14 * m + 0.9), rot = std::sin(8 * m + 1.4);
    const double t = s * keyframeValue({{0, 0}, {0.08, 1}, {0.24, 0.8}, {0.48, 1}, {0.74, 0.55}, {1, 0}}, p);
    const double base = std::min(rect.width(), rect.height());
    // This effect's own fixed lean, from its id alone.
    const double jx = 2 * ClipEffectUtils::unitRandom(h) - 1;
    const double jy = 2 * ClipEffectUtils::unitRandom(h + ClipEffectUtils::gamma) - 1;
    const double dx = t * (0.014 * s + 0.006) * base * (sx + 0.35 * jx);
    const double dy = t * (0.01 * s + 0.004) * base * (sy + 0.35 * jy);
    // Turning comes before shifting, so the pivot is still the picture's own centre.
    const CIImage turned = coreimage::rotatedAbout(request.source, rot * (0.026 * s + 0.01) * t, rect.center());
    const CIImage moved = turned.translated(dx, dy).cropped(rect);
    return ClipEffectUtils::blur(moved, t * rect.width() * 0.0016, rect);
}

} // namespace quorvel
