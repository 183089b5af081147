#include "Quorvel/editor/rendering/compositor/transitions/EnlargedPicture.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"
#include "platform/imagefilters/RowStripes.h"
#include "platform/imagefilters/VectorUnits.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quorvel::premultiplied {

namespace {

using Picture = SampledPicture<PictureWords>;
using AxisSample = Picture::AxisSample;

// The columns begin…end of a row. A scale reads the columns in order, so those that read a pixel
// and its right neighbour both inside, and those that lie on the picture, are each one span.
struct ColumnSpan {
    int begin = 0;
    int end = 0;
};

#if defined(__x86_64__)
// mixedAlong() of the columns of `span` two at a time, as far as pairs go, from the row's words;
// returns the column it stopped at. Each column's two words are widened and scaled as
// PictureWords::lanesAt() does it, both columns' at once.
[[gnu::target("avx2,fma")]] int wideMixedAlong(const std::uint32_t *words, const AxisSample *columns, ColumnSpan span, float *into)
{
    // The two columns' left words, then their right ones, each in red, green, blue, alpha order.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 10, 9, 8, 11, 6, 5, 4, 7, 14, 13, 12, 15);
    const __m256 level = _mm256_set1_ps(1.0f / 255.0f);
    int x = span.begin;
    for (; x + 2 <= span.end; x += 2) {
        const AxisSample &first = columns[x], &second = columns[x + 1];
        const __m128i pairs = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(words + first.first)),
                                                 _mm_loadl_epi64(reinterpret_cast<const __m128i *>(words + second.first)));
        const __m128i rgba = _mm_shuffle_epi8(pairs, order);
        const __m256 left = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(rgba)), level);
        const __m256 right = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_unpackhi_epi64(rgba, rgba))), level);
        const __m256 weight = _mm256_set_m128(_mm_set1_ps(second.weight), _mm_set1_ps(first.weight));
        _mm256_storeu_ps(into + size_t(x) * 4, _mm256_fmadd_ps(_mm256_sub_ps(right, left), weight, left));
    }
    return x;
}

// mixedDown() of the columns of `span` two at a time, as far as pairs go; returns the column it
// stopped at.
[[gnu::target("avx2,fma")]] int wideMixedDown(const float *lower, const float *upper, float ty, ColumnSpan span, float *out)
{
    const __m256 weight = _mm256_set1_ps(ty);
    int x = span.begin;
    for (; x + 2 <= span.end; x += 2) {
        const __m256 l = _mm256_loadu_ps(lower + size_t(x) * 4), u = _mm256_loadu_ps(upper + size_t(x) * 4);
        _mm256_storeu_ps(out + size_t(x) * 4, _mm256_fmadd_ps(_mm256_sub_ps(u, l), weight, l));
    }
    return x;
}
#endif

// Source row j (y up) mixed along the row at every column: clear off the picture.
void mixedAlong(const Picture &picture, const std::vector<AxisSample> &columns, ColumnSpan inside, int j, float *into)
{
    auto mixed = [&](int from, int to) {
        for (int x = from; x < to; ++x) {
            const AxisSample &sx = columns[size_t(x)];
            const CIPixelLanes a = lanesOf(picture.pixel(sx.first, j).data()), b = lanesOf(picture.pixel(sx.first + 1, j).data());
            const CIPixelLanes value = a + (b - a) * sx.weight;
            std::memcpy(into + size_t(x) * 4, &value, sizeof value);
        }
    };
    int x = 0;
#if defined(__x86_64__)
    if (imagefilters::hasWideFusedVectors() && unsigned(j) < unsigned(picture.height())) {
        mixed(0, inside.begin);
        const auto *words = reinterpret_cast<const std::uint32_t *>(picture.source().picture.constScanLine(picture.height() - 1 - j));
        x = wideMixedAlong(words, columns.data(), inside, into);
    }
#endif
    mixed(x, picture.width());
}

// Each pixel of a row one mix down the column between the rows mixed along below and above it, by
// `ty`: clear where the column lies off the picture.
void mixedDown(const float *lower, const float *upper, float ty, const std::vector<AxisSample> &columns, ColumnSpan onPicture,
               float *out)
{
    auto mixed = [&](int from, int to) {
        for (int x = from; x < to; ++x) {
            CIPixelLanes value{0, 0, 0, 0};
            if (columns[size_t(x)].onPicture) {
                const CIPixelLanes l = lanesOf(lower + size_t(x) * 4), u = lanesOf(upper + size_t(x) * 4);
                value = l + (u - l) * ty;
            }
            std::memcpy(out + size_t(x) * 4, &value, sizeof value);
        }
    };
    int x = 0;
#if defined(__x86_64__)
    if (imagefilters::hasWideFusedVectors()) {
        mixed(0, onPicture.begin);
        x = wideMixedDown(lower, upper, ty, onPicture, out);
    }
#endif
    mixed(x, int(columns.size()));
}

// The span of the columns for which `holds` is true: they lie side by side.
template <class Holds> ColumnSpan spanOf(const std::vector<AxisSample> &columns, Holds holds)
{
    const auto first = std::find_if(columns.begin(), columns.end(), holds);
    const auto last = std::find_if_not(first, columns.end(), holds);
    return {int(first - columns.begin()), int(last - columns.begin())};
}

} // namespace

// A scale reads the same two source rows all along a row, so each source row's mix along the row
// is taken once and kept while the rows below read it, and each pixel is then one mix down the
// column.
CIImage enlargedPicture(const QImage &picture, double k, QPointF c)
{
    const Picture source = sampledPicture(picture);
    const int width = source.width(), height = source.height();
    const QRect extent(0, 0, width, height);
    if (!CIImage::fitsInMemory(extent))
        return CIImage::fromPixels(QRect(0, 0, 0, 0), {});
    const QTransform inverse = coreimage::scaledAboutTransform(k, k, c).inverted();
    std::vector<AxisSample> columns(static_cast<size_t>(width)), rows(static_cast<size_t>(height));
    for (int x = 0; x < width; ++x)
        columns[size_t(x)] = Picture::insideAxisSample(inverse.m11() * (x + 0.5) + inverse.dx(), width);
    for (int y = 0; y < height; ++y)
        rows[size_t(y)] = Picture::insideAxisSample(inverse.m22() * (y + 0.5) + inverse.dy(), height);
    const ColumnSpan inside = spanOf(columns, [](const AxisSample &s) { return s.onPicture && s.inside; });
    const ColumnSpan onPicture = spanOf(columns, [](const AxisSample &s) { return s.onPicture; });
    const size_t rowFloats = size_t(width) * 4;
    std::vector<float> pixels(rowFloats * size_t(height));
    imagefilters::forEachRowStripe(height, [&](int begin, int end) {
        std::vector<float> lower(rowFloats), upper(rowFloats);
        constexpr int none = std::numeric_limits<int>::min();
        int lowerRow = none, upperRow = none;
        for (int y = begin; y < end; ++y) {
            const AxisSample &sy = rows[size_t(y)];
            float *out = pixels.data() + size_t(y) * rowFloats;
            if (!sy.onPicture) {
                std::fill_n(out, rowFloats, 0.0f);
                continue;
            }
            if (lowerRow != sy.first) {
                if (upperRow == sy.first) {
                    std::swap(lower, upper);
                    std::swap(lowerRow, upperRow);
                } else {
                    mixedAlong(source, columns, inside, sy.first, lower.data());
                    lowerRow = sy.first;
                }
            }
            if (upperRow != sy.first + 1) {
                mixedAlong(source, columns, inside, sy.first + 1, upper.data());
                upperRow = sy.first + 1;
            }
            mixedDown(lower.data(), upper.data(), sy.weight, columns, onPicture, out);
        }
    });
    return CIImage::fromPixels(extent, std::move(pixels));
}

} // namespace quorvel::premultiplied
