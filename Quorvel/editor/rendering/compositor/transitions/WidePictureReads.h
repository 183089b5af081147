#pragma once

#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedLevels.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"
#include "platform/imagefilters/WidePixelKernels.h"

#include <cstdint>

// The 8-bit pictures' reads two pixels at a time, one in each half of a 256-bit vector, for loops
// built for the processors that have them (VectorUnits.h): the floats the reads of one pixel give,
// but for a float's last bit where the compiler fuses a product with a sum.
namespace quorvel::premultiplied::wide {

#if defined(__x86_64__)

// Lambdas called from such loops are built for the same processors, and inlined there.
#define QUORVEL_WIDE_STEP __attribute__((target("avx2,fma"), always_inline))

[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256 pairOf(__m128 first, __m128 second)
{
    return _mm256_set_m128(second, first);
}
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256 pairOf(const CIPixel &first, const CIPixel &second)
{
    return pairOf(_mm_loadu_ps(first.data()), _mm_loadu_ps(second.data()));
}

// PictureWords::lanesAt() (and at()) of (column, row) and the pixel to its right.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256 twoLanes(const PictureWords &words, int column, int row)
{
    const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(words.wordsAt(column, row)));
    const __m256 bgra = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(two)); // a word's bytes lie blue, green, red, alpha
    return _mm256_mul_ps(_mm256_permute_ps(bgra, _MM_SHUFFLE(3, 0, 1, 2)), _mm256_set1_ps(1.0f / 255.0f));
}
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256 twoPixels(const PictureWords &words, int column, int row)
{
    return twoLanes(words, column, row);
}

// LevelPicture::lanesAt() of (column, row) and the pixel to its right; twoPixels() as at()
// divides.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256 levelFloats(const LevelPicture &levels, int column, int row)
{
    const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i *>(levels.levelsAt(column, row)));
    return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(eight));
}
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256 twoLanes(const LevelPicture &levels, int column, int row)
{
    return _mm256_mul_ps(levelFloats(levels, column, row), _mm256_set1_ps(1.0f / fullLevel));
}
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256 twoPixels(const LevelPicture &levels, int column, int row)
{
    return _mm256_div_ps(levelFloats(levels, column, row), _mm256_set1_ps(fullLevel));
}

// SampledPicture::pixel() of (x, y) and (x + 1, y).
template <class Source>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256 pixelPair(const SampledPicture<Source> &picture, int x, int y)
{
    if (x >= 0 && x + 1 < picture.width() && unsigned(y) < unsigned(picture.height()))
        return twoPixels(picture.source(), x, picture.height() - 1 - y);
    return pairOf(picture.pixel(x, y), picture.pixel(x + 1, y));
}

// TransformedPicture::pixel() of (x, y) and (x + 1, y): where both read four neighbours inside
// through the kept columns and row, each row's two neighbours of both pixels are read at once and
// mixed as sampleAt() mixes them.
template <class Source>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256 pixelPair(const TransformedPicture<Source> &transformed, int x, int y)
{
    const auto &picture = transformed.picture();
    if (!transformed.resamples())
        return pixelPair(picture, x, y);
    const auto *left = transformed.columnSample(x), *right = transformed.columnSample(x + 1), *row = transformed.rowSample(y);
    if (!(left && right && row && left->inside && right->inside && row->inside))
        return pairOf(transformed.pixel(x, y), transformed.pixel(x + 1, y));
    const int lower = picture.height() - 1 - row->first; // the row above is lower − 1
    const Source &source = picture.source();
    const __m256 lowerLeft = twoLanes(source, left->first, lower), lowerRight = twoLanes(source, right->first, lower);
    const __m256 upperLeft = twoLanes(source, left->first, lower - 1), upperRight = twoLanes(source, right->first, lower - 1);
    // a and b (the lower row's pair) and c and d (the upper row's), of both pixels.
    const __m256 a = _mm256_permute2f128_ps(lowerLeft, lowerRight, 0x20), b = _mm256_permute2f128_ps(lowerLeft, lowerRight, 0x31);
    const __m256 c = _mm256_permute2f128_ps(upperLeft, upperRight, 0x20), d = _mm256_permute2f128_ps(upperLeft, upperRight, 0x31);
    const __m256 tx = pairOf(_mm_set1_ps(left->weight), _mm_set1_ps(right->weight)), ty = _mm256_set1_ps(row->weight);
    const __m256 below = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), tx));
    const __m256 above = _mm256_add_ps(c, _mm256_mul_ps(_mm256_sub_ps(d, c), tx));
    return _mm256_add_ps(below, _mm256_mul_ps(_mm256_sub_ps(above, below), ty));
}

// PixelOpacity's fade of both pixels: each unpremultiplied, its alpha scaled and premultiplied
// again, in the same divisions and products.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256 faded(__m256 pixels, const PixelOpacity &opacity)
{
    if (!opacity.fades)
        return pixels;
    const __m256 alpha = _mm256_permute_ps(pixels, _MM_SHUFFLE(3, 3, 3, 3));
    // Opaque pixels divide by 1, which leaves them as they are; clear ones are clear.
    const __m256 straight = _mm256_blend_ps(_mm256_div_ps(pixels, alpha), pixels, 0x88);
    const __m256 kept = _mm256_andnot_ps(_mm256_cmp_ps(alpha, _mm256_setzero_ps(), _CMP_LE_OQ), straight);
    const __m256 scaled = imagefilters::wide::clampedToOne(
        _mm256_mul_ps(_mm256_set1_ps(opacity.opacity), _mm256_permute_ps(kept, _MM_SHUFFLE(3, 3, 3, 3))));
    return _mm256_blend_ps(_mm256_mul_ps(kept, scaled), scaled, 0x88);
}

// `top` over what `below()` gives: where both tops are opaque the pictures below are not read,
// and where one is, the sum adds its colour nothing.
template <class Below> [[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256 over(__m256 top, Below below)
{
    const __m256 opaque = _mm256_cmp_ps(_mm256_permute_ps(top, _MM_SHUFFLE(3, 3, 3, 3)), _mm256_set1_ps(1.0f), _CMP_GE_OQ);
    if (_mm256_movemask_ps(opaque) == 0xff)
        return top;
    return imagefilters::wide::sourceOver(top, below());
}

// Both pixels scaled, each by its own weight.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256 weighed(__m256 pixels, float first, float second)
{
    return _mm256_mul_ps(pixels, pairOf(_mm_set1_ps(first), _mm_set1_ps(second)));
}

#endif

} // namespace quorvel::premultiplied::wide
