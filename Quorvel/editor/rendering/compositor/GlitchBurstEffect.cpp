/*
 * Tears the frame into shifted horizontal bands in several bursts, then adds colour split, blur,
 * bloom and a white flash. An envelope over the whole effect and one within each burst multiply
 * with the strength into a single intensity. Band layout comes from the effect's id and the burst
 * number rather than from the frame, so it holds still during a burst and repeats on each render.
 */
#include "Quorvel/editor/rendering/compositor/ClipEffectRenderers.h"
#include "Quorvel/editor/rendering/compositor/ClipEffectUtils.h"
#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"

#include <cmath>

namespace quorvel {

CIImage GlitchBurstEffect::render(const ClipEffectRenderRequest &request) const
{
    const std::optional<double> strength = ClipEffectUtils::usableStrength(request, ClipEffectType::glitchBurst);
    if (!strength)
        return request.source;
    const double s = *strength;
    const QRectF &rect = request.renderRect;
    const double x = rect.x(), y = rect.y(), W = rect.width(), H = rect.height();
    const std::uint64_t h = ClipEffectUtils::seed(request.effectID);
    const double whole = keyframeValue({{0, 0}, {0.06, 0.95}, {0.16, 1}, {0.34, 0.55}, {0.52, 0.92}, {0.74, 0.45}, {1, 0}},
                                       request.progress);
    const int count = ClipEffectUtils::burstCount(request.duration);
    const auto [burst, local] = ClipEffectUtils::burstPosition(count, request.progress);
    const double within = keyframeValue({{0, 0}, {0.08, 1}, {0.2, 0.55}, {0.34, 0.18}, {0.52, 0.92}, {0.76, 0.3}, {1, 0}},
                                        local);
    const double i = s * whole * within;
    if (i <= 0.0001)
        return request.source;
    // Strength 0.5 gives round(10.5) = 11 bands and strength 1 gives 14; the floor is 7.
    const int bandCount = std::max(7, int(std::round(7 * s + 7)));
    const auto bands = ClipEffectUtils::glitchBands(h + std::uint64_t(burst) * ClipEffectUtils::gamma, bandCount);
    const double amplitude = i * (0.026 * s + 0.012) * std::min(W, H);
    CIImage acc = request.source;
    for (const ClipEffectUtils::GlitchBandSpec &band : bands) {
        const double off = amplitude * band.horizontalOffsetScale;
        // A shift of a quarter pixel or less would hardly show, so the band is skipped and saves a
        // compositing step.
        if (std::abs(off) <= 0.25)
            continue;
        const double bh = std::max(band.height * H, 1.0);
        // The lower edge is held inside the frame and the height is cut at the top: with y 0, H
        // 100, centre 0.95 and height 0.2, the strip starts at 85 and is 15 high instead of 20.
        const double y0 = std::max(y, y + band.centerY * H - 0.5 * bh);
        // Strips are cut from the source, not from the accumulated image, so overlapping bands do
        // not add up their shifts; the later one covers the earlier.
        const CIImage strip = request.source.cropped(QRectF(x, y0, W, std::min(y + H - y0, bh)))
                                  .translated(off, 0)
                                  .cropped(rect);
        acc = coreimage::over(strip, acc, rect);
    }
    acc = ClipEffectUtils::rgbSplit(acc, i * (0.028 * s + 0.01) * W, rect);
    acc = ClipEffectUtils::blur(acc, i * (0.0012 * s + 0.0032) * W, rect);
    acc = ClipEffectUtils::bloom(acc, i * (0.008 * s + 0.006) * W, 0.24 * i + 0.1, rect);
    acc = ClipEffectUtils::whiteFlash(acc, i * (0.12 * i + 0.04), rect);
    return acc.cropped(rect);
}

} // namespace quorvel
