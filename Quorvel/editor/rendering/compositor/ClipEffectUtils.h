#pragma once

#include "platform/imagefilters/CIImage.h"
#include "Quorvel/editor/rendering/compositor/transitions/CIImageTransitionRenderer.h"
#include "Quorvel/editor/rendering/compositor/ClipEffectRenderers.h"

#include <QRectF>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel::ClipEffectUtils {

// One displaced band of a glitch burst: centre and height as fractions of the render
// rectangle's height, and a signed factor of the burst's amplitude.
struct GlitchBandSpec {
    double centerY = 0;
    double height = 0;
    double horizontalOffsetScale = 0;
};

// The SplitMix64 increment.
inline constexpr std::uint64_t gamma = 0x9E3779B97F4A7C15ULL;

// A 64-bit hash of the id's upper-case text: the same id always gives the same effect.
std::uint64_t seed(const QUuid &id);
// A unit value 0…1 from a 64-bit state.
double unitRandom(std::uint64_t state);
// 2 to 6 bursts for a glitch burst of `duration` seconds, about one per 0.11 s.
int burstCount(double duration);
// The burst that `progress` falls in and the progress within it.
std::pair<int, double> burstPosition(int count, double progress);
std::vector<GlitchBandSpec> glitchBands(std::uint64_t seed, int count);

// The shared steps, each cropped to `rect` and each left out below its 0.0001 threshold.
CIImage rgbSplit(const CIImage &image, double offset, const QRectF &rect);
CIImage bloom(const CIImage &image, double radius, double intensity, const QRectF &rect);
CIImage whiteFlash(const CIImage &image, double alpha, const QRectF &rect);
CIImage blur(const CIImage &image, double radius, const QRectF &rect);

// The strength a renderer works with: none when the request belongs to another type or its
// strength is 0.0001 or less; values above 1 act as 1.
std::optional<double> usableStrength(const ClipEffectRenderRequest &request, ClipEffectType type);

} // namespace quorvel::ClipEffectUtils
