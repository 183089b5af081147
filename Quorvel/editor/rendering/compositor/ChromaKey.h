#pragma once

#include "platform/imagefilters/CIImage.h"
#include "shared/timeline-model/SegmentGeometryValues.h"

#include <QByteArray>
#include <QString>

#include <array>

namespace quorvel {

// The frame with the configuration's key colour keyed out through a 64 × 64 × 64 colour cube:
// close colours become transparent, colours at the edge of the range partly so and lose the
// key's cast. Same extent; the input itself when the cube filter is unavailable or gives nothing.
// Safe to call from several threads at once (the compositor's queue and the preview engine).
CIImage applyChromaKey(const ChromaKeyConfig &config, const CIImage &image);

// The steps of the key, for its callers' diagnostics and tests.
namespace ChromaKey {

inline constexpr int cubeDimension = 64;

// The key colour as Color::fromText reads it, its opacity left aside ("#0F0", " #00ff00\n",
// "lime@0.5" all key green); a text that is no colour keys pure green, the default key.
std::array<float, 3> parseKeyColor(const QString &text);
// Hue (a full turn is 1), saturation and value, all 0…1, in single precision.
std::array<float, 3> rgbToHSV(float red, float green, float blue);
// The cube for a key colour and the three numbers: 64³ premultiplied RGBA floats, red fastest.
// Parameter sets that print alike with four decimals share one cached cube (the cache keeps the
// 8 most recently used).
QByteArray chromaCubeData(const std::array<float, 3> &keyColor, double tolerance, double softness,
                          double spillSuppression);
// The cache key: "%.4f_%.4f_%.4f_%.4f_%.4f_%.4f" of red, green, blue and the three numbers.
QString cubeCacheKey(const std::array<float, 3> &keyColor, double tolerance, double softness, double spillSuppression);

} // namespace ChromaKey

} // namespace quorvel
