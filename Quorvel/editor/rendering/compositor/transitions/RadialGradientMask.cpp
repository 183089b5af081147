#include "Quorvel/editor/rendering/compositor/transitions/RadialGradientMask.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"

#include "platform/imagefilters/VectorUnits.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quorvel {

RadialMaskLevels::RadialMaskLevels(const RadialMaskStops &stops, QPointF center, QSizeF size)
    : m_levels(stops.begin(), stops.end()), m_center(center)
{
    // Sizes beyond what a frame can be are refused like empty ones.
    const double width = std::trunc(size.width()), height = std::trunc(size.height());
    m_white = !(width > 0) || !(height > 0) || width * height > 1 << 28 || stops.empty() || !(stops.back().first > 0);
    if (m_white) {
        const QRect whole = CIImage::pixelRect(QRectF(0, 0, size.width(), size.height()));
        m_width = whole.width();
        m_height = whole.height();
        return;
    }
    m_width = int(width);
    m_height = int(height);
    m_outer = stops.back().first;
    m_outerSquared = m_outer * m_outer * (1 - 1e-12);
    // The first stops' level holds up to the first stop of another level; the last one from the
    // last stop of another level on. Both borders are pulled in a little, so a distance's
    // rounding never takes a pixel across a border where the levels differ.
    size_t first = 0;
    while (first + 1 < stops.size() && stops[first + 1].second == stops.front().second)
        ++first;
    size_t last = stops.size() - 1;
    while (last > 0 && stops[last - 1].second == stops.back().second)
        --last;
    const double inner = stops[first].first, tail = stops[last].first;
    m_innerLevel = float(std::clamp(stops.front().second, 0.0, 1.0));
    m_tailLevel = float(std::clamp(stops.back().second, 0.0, 1.0));
    m_innerSquared = inner > 0 ? inner * inner * (1 - 1e-12) : -1;
    m_tailSquared = tail * tail * (1 + 1e-12);
}

void RadialMaskLevels::atRow(int y, int count, float *levels, std::ptrdiff_t step) const
{
    int x = 0;
#if defined(__x86_64__)
    if (!m_white && unsigned(y) < unsigned(m_height) && m_levels.size() >= 2 && imagefilters::hasWideFusedVectors())
        x = wideAtRow(y, std::min(count, m_width), levels, step);
#endif
    for (; x < count; ++x)
        levels[x * step] = at(x, y);
}

#if defined(__x86_64__)
// Four columns at a time, as far as fours go; returns how many it worked out. Every step is the
// double at() computes, none fused with another (the target has no fused products), and the
// curve's segments are tried in order, the first that holds a distance giving its level (those
// that hold none of the four, and those after all four are found, are not worked out).
[[gnu::target("avx2")]] int RadialMaskLevels::wideAtRow(int y, int count, float *levels, std::ptrdiff_t step) const
{
    const double py = y + 0.5 - m_center.y();
    const __m256d pySquared = _mm256_set1_pd(py * py), half = _mm256_set1_pd(0.5), centre = _mm256_set1_pd(m_center.x());
    const __m256d first = _mm256_set1_pd(m_levels.front().first), last = _mm256_set1_pd(m_levels.back().first);
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        const __m256d columns = _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(x), _mm_set_epi32(3, 2, 1, 0)));
        const __m256d px = _mm256_sub_pd(_mm256_add_pd(columns, half), centre);
        const __m256d squared = _mm256_add_pd(_mm256_mul_pd(px, px), pySquared);
        const __m256d d = _mm256_sqrt_pd(squared);
        const __m256d along = _mm256_min_pd(_mm256_max_pd(d, first), last);
        __m256d level = _mm256_set1_pd(m_levels.back().second), found = _mm256_setzero_pd();
        for (size_t i = 0; i + 1 < m_levels.size(); ++i) {
            const auto [x0, y0] = m_levels[i];
            const auto [x1, y1] = m_levels[i + 1];
            const __m256d holds = _mm256_andnot_pd(found, _mm256_and_pd(_mm256_cmp_pd(_mm256_set1_pd(x0), along, _CMP_LE_OQ),
                                                                       _mm256_cmp_pd(along, _mm256_set1_pd(x1), _CMP_LE_OQ)));
            if (_mm256_movemask_pd(holds) == 0)
                continue;
            const __m256d value = x1 - x0 <= 0 ? _mm256_set1_pd(y0)
                                               : _mm256_add_pd(_mm256_set1_pd(y0), _mm256_div_pd(_mm256_mul_pd(_mm256_set1_pd(y1 - y0), _mm256_sub_pd(along, _mm256_set1_pd(x0))),
                                                                                                _mm256_set1_pd(x1 - x0)));
            level = _mm256_blendv_pd(level, value, holds);
            found = _mm256_or_pd(found, holds);
            if (_mm256_movemask_pd(found) == 0xf)
                break;
        }
        const __m256d held = _mm256_min_pd(_mm256_set1_pd(1.0), _mm256_max_pd(_mm256_setzero_pd(), level));
        __m256d out = _mm256_andnot_pd(_mm256_cmp_pd(d, _mm256_set1_pd(m_outer), _CMP_GT_OQ), held);
        const __m256d tail = _mm256_and_pd(_mm256_cmp_pd(squared, _mm256_set1_pd(m_tailSquared), _CMP_GE_OQ),
                                           _mm256_cmp_pd(squared, _mm256_set1_pd(m_outerSquared), _CMP_LE_OQ));
        out = _mm256_blendv_pd(out, _mm256_set1_pd(m_tailLevel), tail);
        out = _mm256_blendv_pd(out, _mm256_set1_pd(m_innerLevel), _mm256_cmp_pd(squared, _mm256_set1_pd(m_innerSquared), _CMP_LE_OQ));
        alignas(16) float four[4];
        _mm_store_ps(four, _mm256_cvtpd_ps(out));
        for (int k = 0; k < 4; ++k)
            levels[(x + k) * step] = four[k];
    }
    return x;
}
#endif

CIImage radialGradientMask(const RadialMaskStops &stops, QPointF center, QSizeF size)
{
    const RadialMaskLevels levels(stops, center, size);
    if (levels.isWhite())
        return coreimage::colorImage(1, 1, 1, 1, QRectF(0, 0, size.width(), size.height()));
    return CIImage::generated([levels](double x, double y) {
        const float level = levels.levelAt(x, y);
        return CIPixel{level, level, level, 1.0f};
    }).cropped(levels.extent());
}

} // namespace quorvel
