/*
 * Provides repeatable random values, burst timing and image steps for drawing clip effects. A hash
 * of the effect's id serves as a seed, from which glitchBands draws its numbers through
 * unitRandom; nothing is stored between calls, so equal inputs give equal bands. The thresholds
 * are written as !(x > 0.0001) so that NaN skips the step as well.
 */
#include "Quorvel/editor/rendering/compositor/ClipEffectUtils.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/GlitchTransition.h"

#include <cmath>

namespace quorvel::ClipEffectUtils {

std::uint64_t seed(const QUuid &id)
{
    std::uint64_t h = 0x14650FB0739D0383ULL;
    // Letter case and the missing braces are part of the hash; changing either would change the
    // look of existing effects.
    const QString text = id.toString(QUuid::WithoutBraces).toUpper();
    for (const char32_t c : text.toUcs4())
        h = (h ^ std::uint64_t(c)) * 0x100000001B3ULL;
    return h;
}

double unitRandom(std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z = z ^ (z >> 31);
    // Only the low 16 bits are used, so there are 65536 possible values, with 0 and 1 both
    // included.
    return double(z & 0xFFFF) / 65535.0;
}

int burstCount(double duration)
{
    // 0.5 s gives 4.5, rounded to 5; 1 s gives 9, capped at 6; a NaN duration ends at 2.
    const double n = duration <= 0.12 ? std::round(0.12 / 0.11) : std::round(duration / 0.11);
    if (!(n >= 3))
        return 2;
    return n > 6 ? 6 : int(n);
}

std::pair<int, double> burstPosition(int count, double progress)
{
    // The cap below 1 keeps the end inside the last burst: progress 1 of 4 bursts gives burst 3 at
    // 0.9996.
    const double p = std::clamp(std::isnan(progress) ? 0.0 : progress, 0.0, 0.9999);
    const double q = p * std::max(count, 1);
    const int k = std::min(std::max(count - 1, 0), int(std::floor(q)));
    return {k, q - k};
}

std::vector<GlitchBandSpec> glitchBands(std::uint64_t seed, int count)
{
    std::vector<GlitchBandSpec> bands;
    for (int b = 0; b < count; ++b) {
        // Each band takes four successive states of its own, so a larger count adds bands without
        // altering the earlier ones. Centres lie in 0.18 to 0.82, heights in 0.14 to 0.32.
        const std::uint64_t z = seed + 4 * std::uint64_t(b) * gamma;
        bands.push_back({unitRandom(z) * 0.64 + 0.18, unitRandom(z + gamma) * 0.18 + 0.14,
                         (2 * unitRandom(z + 2 * gamma) - 1) * (unitRandom(z + 3 * gamma) * 0.44 + 0.28)});
    }
    return bands;
}

CIImage rgbSplit(const CIImage &image, double offset, const QRectF &rect)
{
    // A skipped split still crops, whereas the steps below return the image untouched.
    if (!(offset > 0.0001))
        return image.cropped(rect);
    return GlitchTransition::rgbSplit(image, offset, rect);
}

CIImage bloom(const CIImage &image, double radius, double intensity, const QRectF &rect)
{
    if (!(radius > 0.0001) || !(intensity > 0.0001))
        return image;
    const auto out = coreimage::filtered(QStringLiteral("CIBloom"), {{kCIInputImageKey, image},
                                                                     {kCIInputRadiusKey, radius},
                                                                     {kCIInputIntensityKey, intensity}});
    return out.value_or(image).cropped(rect);
}

CIImage whiteFlash(const CIImage &image, double alpha, const QRectF &rect)
{
    if (!(alpha > 0.0001))
        return image;
    return coreimage::over(coreimage::colorImage(1, 1, 1, std::min(alpha, 1.0), rect), image, rect);
}

CIImage blur(const CIImage &image, double radius, const QRectF &rect)
{
    if (!(radius > 0.0001))
        return image;
    return coreimage::blurred(image, radius, rect);
}

std::optional<double> usableStrength(const ClipEffectRenderRequest &request, ClipEffectType type)
{
    if (request.parameters.kind != type)
        return std::nullopt;
    const double s = request.parameters.strength;
    if (!(s > 0.0001))
        return std::nullopt;
    return std::min(s, 1.0);
}

} // namespace quorvel::ClipEffectUtils
