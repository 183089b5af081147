#pragma once

#include "platform/imagefilters/CIFilter.h"
#include "platform/imagefilters/CIImage.h"

#include <QColor>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The per-pixel arithmetic of the compositing, colour and generator filters, one function each,
// so that a loop drawing a chain of them in one pass over 8-bit pictures computes the very floats
// the filters compute pass by pass.
namespace quorvel::imagefilters {

[[gnu::always_inline]] inline CIPixel unpremultiplied(const CIPixel &p)
{
    if (p[3] <= 0.0f)
        return {0, 0, 0, 0};
    if (p[3] == 1.0f) // an opaque colour is its own straight one, without three divisions
        return p;
    return {p[0] / p[3], p[1] / p[3], p[2] / p[3], p[3]};
}

[[gnu::always_inline]] inline CIPixel premultiplied(const CIPixel &p)
{
    const float a = std::clamp(p[3], 0.0f, 1.0f);
    return {p[0] * a, p[1] * a, p[2] * a, a};
}

// A filter's colour input (straight components) as the layer computes with it.
inline CIPixel premultipliedColor(const CIVector &c)
{
    return premultiplied(CIPixel{float(c[0]), float(c[1]), float(c[2]), float(c[3])});
}

// "CISourceOverCompositing": `a` over `b`, four lanes at once (the same product and sum in each).
[[gnu::always_inline]] inline CIPixelLanes sourceOverLanes(CIPixelLanes a, CIPixelLanes b)
{
    return a + b * (1.0f - std::clamp(a[3], 0.0f, 1.0f));
}
[[gnu::always_inline]] inline CIPixel sourceOverPixel(const CIPixel &a, const CIPixel &b)
{
    const CIPixelLanes over = sourceOverLanes(lanesOf(a.data()), lanesOf(b.data()));
    CIPixel out;
    std::memcpy(out.data(), &over, sizeof over);
    return out;
}

// "CIAdditionCompositing": light added to light, each component held within 0…1 so that a later
// composite sees a valid premultiplied colour.
inline CIPixel additionPixel(const CIPixel &a, const CIPixel &b)
{
    const float alpha = std::min(1.0f, a[3] + b[3]);
    CIPixel sum{0, 0, 0, alpha};
    for (int i = 0; i < 3; ++i)
        sum[i] = std::min(alpha, a[i] + b[i]);
    return sum;
}

// "CIBlendWithMask": `a` where the mask's level `m` (0…1) is 1, `b` where it is 0.
[[gnu::always_inline]] inline CIPixel maskBlendPixel(const CIPixel &a, const CIPixel &b, float m)
{
    CIPixel out;
    for (int i = 0; i < 4; ++i)
        out[size_t(i)] = b[size_t(i)] + (a[size_t(i)] - b[size_t(i)]) * m;
    return out;
}

// "CIColorMatrix" with the identity's colour rows and (0, 0, 0, `opacity`) as its alpha row, the
// float for float result of the full matrix (a zero row term adds nothing to a finite colour).
[[gnu::always_inline]] inline CIPixel alphaScaledPixel(const CIPixel &in, float opacity)
{
    const CIPixel s = unpremultiplied(in);
    return premultiplied(CIPixel{s[0], s[1], s[2], opacity * s[3]});
}

// The noise of "CIRandomGenerator" at the cell (ix, iy): independent components in 0…1.
inline std::uint64_t noiseBits(std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

inline CIPixel noisePixel(std::int64_t ix, std::int64_t iy)
{
    const std::uint64_t h = noiseBits(std::uint64_t(ix) * 0x9E3779B97F4A7C15ULL ^ noiseBits(std::uint64_t(iy) + 0x632BE59BD9B4E019ULL));
    return CIPixel{float(h & 0xFFFF) / 65535.0f, float((h >> 16) & 0xFFFF) / 65535.0f, float((h >> 32) & 0xFFFF) / 65535.0f,
                   1.0f};
}

// "CIRadialGradient": colour0 (premultiplied) inside radius0, colour1 beyond radius1, blended
// in between.
struct RadialGradient {
    double centerX = 0, centerY = 0, radius0 = 0, radius1 = 0;
    CIPixel color0{}, color1{};

    CIPixel at(double x, double y) const
    {
        const double d = std::hypot(x - centerX, y - centerY);
        const double span = radius1 - radius0;
        const float t = span == 0 ? (d < radius0 ? 0.0f : 1.0f) : float(std::clamp((d - radius0) / span, 0.0, 1.0));
        CIPixel out;
        for (int i = 0; i < 4; ++i)
            out[i] = color0[i] + (color1[i] - color0[i]) * t;
        return out;
    }
};

// "CIPixellate": the middle of the cell of `scale` (on a grid through `origin`) that `v` lies
// in, held inside the pixels low…high.
inline double pixellateCellMiddle(double v, double origin, double scale, double low, double high)
{
    const double middle = origin + (std::floor((v - origin) / scale) + 0.5) * scale;
    return std::clamp(middle, low + 0.5, high - 0.5);
}

// An 8-bit premultiplied ARGB word as the layer reads it, and a colour as the layer writes it
// out (components clamped to 0…1 and colour to at most the alpha, rounded half away from zero:
// a float below 256 plus one half is exact in double, so its floor is that rounding; in float
// it is not).
inline CIPixel pixelOfWord(QRgb word)
{
    return {float(qRed(word)) / 255.0f, float(qGreen(word)) / 255.0f, float(qBlue(word)) / 255.0f, float(qAlpha(word)) / 255.0f};
}

// The four components at once, each compared as std::clamp and std::min compare (a NaN passes
// through both), then rounded half up as in double: every pass over 8-bit pictures writes its
// words here.
[[gnu::always_inline]] inline QRgb wordOfPixel(const CIPixel &p)
{
    const float alpha = std::clamp(p[3], 0.0f, 1.0f);
    const CIPixelLanes zero{}, one = zero + 1.0f, most = zero + alpha, v = lanesOf(p.data());
    CIPixelLanes c = v < zero ? zero : (one < v ? one : v);
    c = most < c ? most : c;
    c[3] = alpha;
#if defined(__SSE2__)
    // In the vector unit throughout, in float: a level's part below the whole is exact in float,
    // so rounding half up by it is the very rounding in double, in half the steps. Then packed to
    // bytes in the word's order (each level 0…255; a NaN's becomes 0 as qRgba's mask makes it).
    const __m128 scaled = __m128(c * 255.0f);
    const __m128i truncated = _mm_cvttps_epi32(scaled);
    const __m128 part = _mm_sub_ps(scaled, _mm_cvtepi32_ps(truncated));
    const __m128i rounded = _mm_sub_epi32(truncated, _mm_castps_si128(_mm_cmpge_ps(part, _mm_set1_ps(0.5f))));
    const __m128i bgra = _mm_shuffle_epi32(rounded, _MM_SHUFFLE(3, 0, 1, 2));
    return QRgb(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(bgra, bgra), _mm_setzero_si128())));
#else
    using Doubles = double __attribute__((vector_size(32)));
    using Ints = std::int32_t __attribute__((vector_size(16)));
    const Ints level = __builtin_convertvector(__builtin_convertvector(c * 255.0f, Doubles) + 0.5, Ints);
    return qRgba(level[0], level[1], level[2], level[3]);
#endif
}

} // namespace quorvel::imagefilters
