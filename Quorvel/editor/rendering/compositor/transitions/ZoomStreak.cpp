#include "Quorvel/editor/rendering/compositor/transitions/ZoomStreak.h"

#include "platform/imagefilters/VectorUnits.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quorvel {

namespace {

#if defined(__x86_64__)
// `sum` and one bilinear read at `a`, a pixel inside with its right neighbour and the two above
// them: the two columns side by side in eight floats, mixed up the column by the fraction up, then
// the left half weighed by what the fraction across leaves and the right half by that fraction.
// Their halves are added once the streak is summed.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256 wideRead(const float *a, std::int32_t stride, const float *across, const float *up,
                                                                      __m256 sum)
{
    const __m256 lower = _mm256_loadu_ps(a), upper = _mm256_loadu_ps(a + stride);
    const __m256 column = _mm256_fmadd_ps(_mm256_sub_ps(upper, lower), _mm256_broadcast_ss(up), lower);
    const __m256 leftKept = _mm256_setr_ps(1, 1, 1, 1, 0, 0, 0, 0), acrossSign = _mm256_setr_ps(-1, -1, -1, -1, 1, 1, 1, 1);
    return _mm256_fmadd_ps(column, _mm256_fmadd_ps(acrossSign, _mm256_broadcast_ss(across), leftKept), sum);
}

// Where the samples of eight pixels side by side fall, one row of each table a sample: the offset
// of each read's lower left pixel, and its fractions across and up. Worked out for the eight at
// once, sample by sample, the reads of each pixel wait on no arithmetic of their own.
struct WidePlaces {
    static constexpr int samples = 12;
    alignas(32) std::int32_t offsets[samples][8];
    alignas(32) float across[samples][8];
    alignas(32) float up[samples][8];
};

// The places from (fx, fy), each pixel's first sample's corner, by each pixel's steps. A pixel
// near the edges gets places off the picture, which nothing reads.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void widePlaces(__m256 fx, __m256 fy, __m256 stepX, __m256 stepY,
                                                                      std::int32_t stride, WidePlaces &places)
{
    const __m256i rowFloats = _mm256_set1_epi32(stride);
    for (int s = 1; s < WidePlaces::samples; ++s) {
        const __m256 n = _mm256_set1_ps(float(s));
        const __m256 qx = _mm256_fmadd_ps(stepX, n, fx), qy = _mm256_fmadd_ps(stepY, n, fy);
        // Inside, the places are positive, so truncation is their floor.
        const __m256i x0 = _mm256_cvttps_epi32(qx), y0 = _mm256_cvttps_epi32(qy);
        _mm256_store_ps(places.across[s], _mm256_sub_ps(qx, _mm256_cvtepi32_ps(x0)));
        _mm256_store_ps(places.up[s], _mm256_sub_ps(qy, _mm256_cvtepi32_ps(y0)));
        const __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(y0, rowFloats), _mm256_slli_epi32(x0, 2));
        _mm256_store_si256(reinterpret_cast<__m256i *>(places.offsets[s]), offset);
    }
}

// The twelve reads of the streak of pixel `i` of the eight, wholly inside the picture, whose own
// pixel lies at `own`; each read by wideRead(): the bilinear mix in another order, which moves a
// component by a float's last bits, far below a level.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m128 wideStreakSum(const float *pixels, std::int32_t stride, const float *own,
                                                                           const WidePlaces &places, int i)
{
    // The first sample lies on the pixel's own centre: its read is the pixel itself. The others
    // go into four sums by turns, so that each product waits on few others before it.
    __m256 sums[4] = {_mm256_insertf128_ps(_mm256_setzero_ps(), _mm_loadu_ps(own), 0), _mm256_setzero_ps(), _mm256_setzero_ps(),
                      _mm256_setzero_ps()};
#pragma GCC unroll 11
    for (int s = 1; s < WidePlaces::samples; ++s)
        sums[s % 4] = wideRead(pixels + places.offsets[s][i], stride, &places.across[s][i], &places.up[s][i], sums[s % 4]);
    const __m256 sum = _mm256_add_ps(_mm256_add_ps(sums[0], sums[1]), _mm256_add_ps(sums[2], sums[3]));
    return _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1));
}

// ZoomStreak::within() of eight points at once, as a mask.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256 wideWithin(__m256 x, __m256 y, __m256 right, __m256 top)
{
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 across = _mm256_and_ps(_mm256_cmp_ps(x, one, _CMP_GE_OQ), _mm256_cmp_ps(x, right, _CMP_LE_OQ));
    return _mm256_and_ps(across, _mm256_and_ps(_mm256_cmp_ps(y, one, _CMP_GE_OQ), _mm256_cmp_ps(y, top, _CMP_LE_OQ)));
}
#endif

} // namespace

ZoomStreak::ZoomStreak(const CIImage &picture, QPointF center, double amount)
    : m_picture(picture), m_pixels(picture.data()), m_stride(picture.extent().width() * 4), m_centerX(float(center.x())),
      m_centerY(float(center.y())), m_amount(float(amount)), m_width(picture.extent().width()), m_height(picture.extent().height())
{
}

void ZoomStreak::row(int py, float *out) const
{
#if defined(__x86_64__)
    if (imagefilters::hasWideFusedVectors()) {
        wideRow(py, out);
        return;
    }
#endif
    for (int px = 0; px < m_width; ++px) {
        const Lanes sum = at(px, py);
        std::memcpy(out + size_t(px) * 4, &sum, sizeof sum);
    }
}

[[gnu::always_inline]] inline ZoomStreak::Lanes ZoomStreak::at(int px, int py) const
{
    // In float: a point's place is off by a ten-thousandth of a pixel at most, far below what
    // a weight in a word shows.
    const float x = float(px) + 0.5f, y = float(py) + 0.5f;
    const float dx = m_centerX - x, dy = m_centerY - y;
    const float distance = std::sqrt(dx * dx + dy * dy);
    const float reach = distance > 0 ? std::min(1.0f, m_amount / distance) : 0.0f;
    const float share = reach * (1.0f / float(samples - 1)); // a product: a division costs as much as a read
    const float stepX = dx * share, stepY = dy * share;
    const Lanes sum = within(x, y) && within(x + dx * reach, y + dy * reach) ? sumInside(x - 0.5f, y - 0.5f, stepX, stepY)
                                                                            : sumAtEdges(x, y, stepX, stepY);
    return sum * (1.0f / float(samples));
}

// The twelve reads from (fx, fy), the first sample's corner. Where each falls is worked out four
// samples at a time in the vector unit, then the four neighbours of each are mixed: the places are
// positive, so truncation is their floor.
[[gnu::always_inline]] inline ZoomStreak::Lanes ZoomStreak::sumInside(float fx, float fy, float stepX, float stepY) const
{
    using Integers = std::int32_t __attribute__((vector_size(16)));
    alignas(16) std::int32_t offsets[samples];
    alignas(16) float weightsX[samples], weightsY[samples];
    for (int group = 0; group < samples; group += 4) {
        const Lanes s = Lanes{0, 1, 2, 3} + float(group);
        const Lanes qx = fx + stepX * s, qy = fy + stepY * s;
        const Integers x0 = __builtin_convertvector(qx, Integers), y0 = __builtin_convertvector(qy, Integers);
        const Lanes tx = qx - __builtin_convertvector(x0, Lanes), ty = qy - __builtin_convertvector(y0, Lanes);
        const Integers offset = y0 * m_stride + x0 * 4;
        std::memcpy(offsets + group, &offset, sizeof offset);
        std::memcpy(weightsX + group, &tx, sizeof tx);
        std::memcpy(weightsY + group, &ty, sizeof ty);
    }
    // The first sample lies on the pixel's own centre: its read is the pixel itself.
    Lanes sum = lanesOf(m_pixels + offsets[0]);
    for (int s = 1; s < samples; ++s) {
        const float *a = m_pixels + offsets[s];
        sum += bilinearLanes(a, a + m_stride, weightsX[s], weightsY[s]);
    }
    return sum;
}

// Near the edges each read is the picture's own, clear beyond it.
ZoomStreak::Lanes ZoomStreak::sumAtEdges(float x, float y, float stepX, float stepY) const
{
    Lanes sum{0, 0, 0, 0};
    for (int s = 0; s < samples; ++s)
        sum += lanesOf(m_picture.sample(double(x) + double(stepX) * s, double(y) + double(stepY) * s).data());
    return sum;
}

#if defined(__x86_64__)
// The row eight pixels at a time: their reaches and steps in one vector, where their samples fall
// in widePlaces(), then the streak of each pixel wholly inside in wideStreakSum(), and at() for
// those near the edges.
[[gnu::target("avx2,fma")]] void ZoomStreak::wideRow(int py, float *out) const
{
    static_assert(WidePlaces::samples == samples);
    const float y = float(py) + 0.5f, dy = m_centerY - y;
    const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps(), half = _mm256_set1_ps(0.5f);
    const __m256 right = _mm256_set1_ps(float(m_width) - 1.0f), top = _mm256_set1_ps(float(m_height) - 1.0f);
    const __m256 ys = _mm256_set1_ps(y), dys = _mm256_set1_ps(dy);
    for (int first = 0; first < m_width; first += 8) {
        const __m256 x = _mm256_add_ps(_mm256_set1_ps(float(first) + 0.5f), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256 dx = _mm256_sub_ps(_mm256_set1_ps(m_centerX), x);
        const __m256 distance = _mm256_sqrt_ps(_mm256_fmadd_ps(dx, dx, _mm256_mul_ps(dys, dys)));
        const __m256 reach = _mm256_and_ps(_mm256_min_ps(_mm256_div_ps(_mm256_set1_ps(m_amount), distance), one),
                                           _mm256_cmp_ps(distance, zero, _CMP_GT_OQ));
        const __m256 share = _mm256_mul_ps(reach, _mm256_set1_ps(1.0f / float(samples - 1)));
        WidePlaces places;
        widePlaces(_mm256_sub_ps(x, half), _mm256_set1_ps(float(py)), _mm256_mul_ps(dx, share), _mm256_mul_ps(dys, share), m_stride, places);
        const __m256 ends = wideWithin(_mm256_fmadd_ps(dx, reach, x), _mm256_fmadd_ps(dys, reach, ys), right, top);
        const int inside = _mm256_movemask_ps(_mm256_and_ps(wideWithin(x, ys, right, top), ends));
        for (int i = 0; i < std::min(8, m_width - first); ++i) {
            const int px = first + i;
            float *sum = out + size_t(px) * 4;
            if (inside & (1 << i)) {
                const float *own = m_pixels + size_t(py) * size_t(m_stride) + size_t(px) * 4;
                _mm_storeu_ps(sum, _mm_mul_ps(wideStreakSum(m_pixels, m_stride, own, places, i), _mm_set1_ps(1.0f / float(samples))));
            } else {
                const Lanes edge = at(px, py);
                std::memcpy(sum, &edge, sizeof edge);
            }
        }
    }
}
#endif

} // namespace quorvel
