#include "Quorvel/editor/rendering/compositor/transitions/WordSampler.h"

#include "platform/imagefilters/VectorUnits.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quorvel::premultiplied {

namespace {

using Lanes = float __attribute__((vector_size(16)));
using Integers = std::int32_t __attribute__((vector_size(16)));

// The floor of each lane, as floorToInt() takes it: truncated, then one less where that rounded up.
Integers floorOf(Lanes v)
{
    const Integers truncated = __builtin_convertvector(v, Integers);
    return truncated + Integers(__builtin_convertvector(truncated, Lanes) > v);
}

Lanes clamped(Lanes v, float low, float high)
{
    const Lanes lows = Lanes{} + low, highs = Lanes{} + high;
    v = v < lows ? lows : v;
    return v > highs ? highs : v;
}


#if defined(__x86_64__)

// clamped() of eight lanes, a NaN kept as it keeps it. Built for "avx2" alone, so that no product
// and sum here is fused: the places match the four-lane loop's to the bit.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 wideClamped(__m256 v, __m256 low, __m256 high)
{
    v = _mm256_blendv_ps(v, low, _mm256_cmp_ps(v, low, _CMP_LT_OQ));
    return _mm256_blendv_ps(v, high, _mm256_cmp_ps(v, high, _CMP_GT_OQ));
}

// floorOf() of eight lanes.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i wideFloorOf(__m256 v)
{
    const __m256i truncated = _mm256_cvttps_epi32(v);
    return _mm256_add_epi32(truncated, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(truncated), v, _CMP_GT_OQ)));
}

// Four doubles as four floats, and two such as eight.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 wideFloats(__m256d low, __m256d high)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)), _mm256_cvtpd_ps(high), 1);
}

// The places of a span's points, as arrays of doubles.
struct ListedPlaces {
    const double *xs;
    const double *ys;
    [[gnu::target("avx2"), gnu::always_inline]] void operator()(int i, __m256i validLow, __m256i validHigh, __m256d &x0, __m256d &x1,
                                                               __m256d &y0, __m256d &y1) const
    {
        x0 = _mm256_maskload_pd(xs + i, validLow), x1 = _mm256_maskload_pd(xs + i + 4, validHigh);
        y0 = _mm256_maskload_pd(ys + i, validLow), y1 = _mm256_maskload_pd(ys + i + 4, validHigh);
    }
};

// The places of the points along a row, worked out as WordSampler::RowMap says.
struct MappedPlaces {
    WordSampler::RowMap map;
    int first;
    [[gnu::target("avx2"), gnu::always_inline]] void operator()(int i, __m256i, __m256i, __m256d &x0, __m256d &x1, __m256d &y0,
                                                               __m256d &y1) const
    {
        const __m128i columns = _mm_add_epi32(_mm_set1_epi32(first + i), _mm_setr_epi32(0, 1, 2, 3));
        const __m256d half = _mm256_set1_pd(0.5);
        const __m256d c0 = _mm256_add_pd(_mm256_cvtepi32_pd(columns), half);
        const __m256d c1 = _mm256_add_pd(_mm256_cvtepi32_pd(_mm_add_epi32(columns, _mm_set1_epi32(4))), half);
        const __m256d ax = _mm256_set1_pd(map.ax), bx = _mm256_set1_pd(map.bx), cx = _mm256_set1_pd(map.cx);
        const __m256d ay = _mm256_set1_pd(map.ay), by = _mm256_set1_pd(map.by), cy = _mm256_set1_pd(map.cy);
        x0 = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ax, c0), bx), cx), x1 = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ax, c1), bx), cx);
        y0 = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ay, c0), by), cy), y1 = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ay, c1), by), cy);
    }
};

// Whether each of four points lies on the picture, asked in double as sampleInside() asks.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d wideInside(__m256d x, __m256d y, __m256d left, __m256d right, __m256d bottom,
                                                                 __m256d top)
{
    const __m256d across = _mm256_and_pd(_mm256_cmp_pd(x, left, _CMP_GE_OQ), _mm256_cmp_pd(x, right, _CMP_LT_OQ));
    return _mm256_and_pd(across, _mm256_and_pd(_mm256_cmp_pd(y, bottom, _CMP_GE_OQ), _mm256_cmp_pd(y, top, _CMP_LT_OQ)));
}

// The two words at each of four places, in four 64-bit lanes.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i widePairs(const void *a, const void *b, const void *c, const void *d)
{
    const __m128i first = _mm_unpacklo_epi64(_mm_loadl_epi64(static_cast<const __m128i *>(a)), _mm_loadl_epi64(static_cast<const __m128i *>(b)));
    const __m128i second = _mm_unpacklo_epi64(_mm_loadl_epi64(static_cast<const __m128i *>(c)), _mm_loadl_epi64(static_cast<const __m128i *>(d)));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
}

// Two masks of four doubles as one of eight 32-bit lanes.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i wideMask(__m256d low, __m256d high)
{
    const __m256i evens = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m128i first = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(low), evens));
    const __m128i second = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(high), evens));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
}

// bilinearWords() of two points, one in each half: `pairs` holds a half's lower[0], upper[0],
// lower[1], upper[1], and the weights each point's weight in every 16-bit lane of its half. Each
// half's first word is its point's word.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i wideMixed(__m256i pairs, __m256i toRight, __m256i toUpper)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i left = _mm256_unpacklo_epi8(pairs, zero), right = _mm256_unpackhi_epi8(pairs, zero); // lower, then upper
    const __m256i full = _mm256_set1_epi16(fullWeight), half = _mm256_set1_epi16(fullWeight / 2);
    const __m256i across = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(left, _mm256_sub_epi16(full, toRight)), _mm256_mullo_epi16(right, toRight)), half), 8);
    const __m256i lowerLanes = _mm256_setr_epi32(-1, -1, 0, 0, -1, -1, 0, 0);
    const __m256i rowWeights = _mm256_blendv_epi8(toUpper, _mm256_sub_epi16(full, toUpper), lowerLanes);
    const __m256i weighed = _mm256_mullo_epi16(across, rowWeights);
    const __m256i mixed = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(weighed, _mm256_srli_si256(weighed, 8)), half), 8);
    return _mm256_packus_epi16(mixed, mixed);
}

// The words of four points from their lower and upper pairs (a 64-bit lane each) and weights
// (each point's in both 16-bit halves of its 32-bit lane, the four at `first` of eight): the
// first and third points' words in the halves' first lanes, the second and fourth in the next.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i wideFourWords(__m256i lower, __m256i upper, __m256i toRight, __m256i toUpper, int first)
{
    const __m256i odd = _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3), even = _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2);
    const __m256i at = _mm256_set1_epi32(first);
    const __m256i evens = _mm256_add_epi32(even, at), odds = _mm256_add_epi32(odd, at);
    const __m256i a = wideMixed(_mm256_unpacklo_epi32(lower, upper), _mm256_permutevar8x32_epi32(toRight, evens),
                                _mm256_permutevar8x32_epi32(toUpper, evens));
    const __m256i b = wideMixed(_mm256_unpackhi_epi32(lower, upper), _mm256_permutevar8x32_epi32(toRight, odds),
                                _mm256_permutevar8x32_epi32(toUpper, odds));
    return _mm256_unpacklo_epi32(a, b);
}

#endif

} // namespace

template <bool heldInside> void WordSampler::spanWith(const double *xs, const double *ys, int count, std::uint32_t *words) const
{
    count = std::clamp(count, 0, spanPoints);
    const double left = m_originX, bottom = m_originY, right = left + m_width, top = bottom + m_height;
    // Whether a point lies on the picture is asked of its place in double, as sampleInside() asks:
    // a turn by a quarter puts points a hair's breadth inside an edge, which float would round onto it.
    alignas(16) float x[spanPoints], y[spanPoints];
    bool shown[spanPoints];
    for (int i = 0; i < count; ++i) {
        shown[i] = !heldInside || (xs[i] >= left && xs[i] < right && ys[i] >= bottom && ys[i] < top);
        x[i] = float(xs[i]), y[i] = float(ys[i]);
    }
    for (int i = count; i < (count + 3) / 4 * 4; ++i)
        x[i] = y[i] = 0;
    alignas(16) std::int32_t columns[spanPoints], rows[spanPoints], toRight[spanPoints], toUpper[spanPoints];
    const float leftEdge = float(m_originX), bottomEdge = float(m_originY);
    constexpr float far = 1 << 30; // beyond it no pixel lies, and the conversion stays defined
    for (int i = 0; i < count; i += 4) {
        Lanes px, py;
        std::memcpy(&px, x + i, sizeof px);
        std::memcpy(&py, y + i, sizeof py);
        if constexpr (heldInside) {
            px = clamped(px, leftEdge + 0.5f, leftEdge + float(m_width) - 0.5f);
            py = clamped(py, bottomEdge + 0.5f, bottomEdge + float(m_height) - 0.5f);
        }
        const Lanes fx = clamped(px - leftEdge - 0.5f, -far, far), fy = clamped(py - bottomEdge - 0.5f, -far, far);
        const Integers x0 = floorOf(fx), y0 = floorOf(fy);
        const Lanes half = Lanes{} + 0.5f;
        const Integers tx = __builtin_convertvector((fx - __builtin_convertvector(x0, Lanes)) * float(fullWeight) + half, Integers);
        const Integers ty = __builtin_convertvector((fy - __builtin_convertvector(y0, Lanes)) * float(fullWeight) + half, Integers);
        std::memcpy(columns + i, &x0, sizeof x0);
        std::memcpy(rows + i, &y0, sizeof y0);
        std::memcpy(toRight + i, &tx, sizeof tx);
        std::memcpy(toUpper + i, &ty, sizeof ty);
    }
    for (int i = 0; i < count; ++i) {
        const int x0 = columns[i], y0 = rows[i];
        const int row = m_height - 1 - y0; // y0 + 1 lies the row above
        if (!shown[i]) {
            words[i] = 0;
        } else if (unsigned(x0) < unsigned(m_width - 1) && unsigned(y0) < unsigned(m_height - 1)) {
            words[i] = bilinearWords(wordsAt(row) + x0, wordsAt(row - 1) + x0, std::uint32_t(toRight[i]), std::uint32_t(toUpper[i]));
        } else {
            words[i] = edgeWord(x0, y0, std::uint32_t(toRight[i]), std::uint32_t(toUpper[i]));
        }
    }
}

#if defined(__x86_64__)

template <bool heldInside, class Places>
[[gnu::target("avx2")]] void WordSampler::wideSpanWith(const Places &places, int count, std::uint32_t *words) const
{
    count = std::clamp(count, 0, spanPoints);
    const __m256d left = _mm256_set1_pd(m_originX), bottom = _mm256_set1_pd(m_originY);
    const __m256d right = _mm256_set1_pd(m_originX + m_width), top = _mm256_set1_pd(m_originY + m_height);
    const float leftEdge = float(m_originX), bottomEdge = float(m_originY);
    const __m256 leftEdges = _mm256_set1_ps(leftEdge), bottomEdges = _mm256_set1_ps(bottomEdge), half = _mm256_set1_ps(0.5f);
    const __m256 lowX = _mm256_set1_ps(leftEdge + 0.5f), highX = _mm256_set1_ps(leftEdge + float(m_width) - 0.5f);
    const __m256 lowY = _mm256_set1_ps(bottomEdge + 0.5f), highY = _mm256_set1_ps(bottomEdge + float(m_height) - 0.5f);
    constexpr float far = 1 << 30;
    const __m256 nearFar = _mm256_set1_ps(-far), farFar = _mm256_set1_ps(far), weight = _mm256_set1_ps(float(fullWeight));
    const __m256i lastColumn = _mm256_set1_epi32(m_width - 1), lastRow = _mm256_set1_epi32(m_height - 1);
    const __m256i rowWords = _mm256_set1_epi32(std::int32_t(m_stride / 4)), minusOne = _mm256_set1_epi32(-1);
    for (int i = 0; i < count; i += 8) {
        // The lanes past the last point are read as nothing and written nowhere.
        const __m256i valid = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256i validLow = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(valid));
        const __m256i validHigh = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(valid, 1));
        __m256d x0d, x1d, y0d, y1d;
        places(i, validLow, validHigh, x0d, x1d, y0d, y1d);
        __m256i shown = valid;
        if constexpr (heldInside) {
            shown = _mm256_and_si256(shown, wideMask(wideInside(x0d, y0d, left, right, bottom, top),
                                                     wideInside(x1d, y1d, left, right, bottom, top)));
        }
        __m256 px = wideFloats(x0d, x1d), py = wideFloats(y0d, y1d);
        if constexpr (heldInside) {
            px = wideClamped(px, lowX, highX);
            py = wideClamped(py, lowY, highY);
        }
        __m256 fx = _mm256_sub_ps(_mm256_sub_ps(px, leftEdges), half), fy = _mm256_sub_ps(_mm256_sub_ps(py, bottomEdges), half);
        if constexpr (!heldInside) { // a point held on the picture lies far within these already
            fx = wideClamped(fx, nearFar, farFar);
            fy = wideClamped(fy, nearFar, farFar);
        }
        const __m256i x0 = wideFloorOf(fx), y0 = wideFloorOf(fy);
        const __m256i tx = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(fx, _mm256_cvtepi32_ps(x0)), weight), half));
        const __m256i ty = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(fy, _mm256_cvtepi32_ps(y0)), weight), half));
        // All four pixels around the point lie on the picture: read straight from its rows.
        const __m256i interior = _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(x0, minusOne), _mm256_cmpgt_epi32(lastColumn, x0)),
                                                  _mm256_and_si256(_mm256_cmpgt_epi32(y0, minusOne), _mm256_cmpgt_epi32(lastRow, y0)));
        const __m256i read = _mm256_and_si256(shown, interior);
        const __m256i lowerAt = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(lastRow, y0), rowWords), x0);
        const __m256i upperAt = _mm256_sub_epi32(lowerAt, rowWords);
        // Each point's two pairs of words read one at a time: on these processors eight loads outrun a gather.
        alignas(32) std::int32_t lowers[8], uppers[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(lowers), lowerAt);
        _mm256_store_si256(reinterpret_cast<__m256i *>(uppers), upperAt);
        const int reads = _mm256_movemask_ps(_mm256_castsi256_ps(read));
        // A point not read takes its pairs from a clear pair of its own.
        alignas(8) static constexpr std::uint32_t clear[2] = {};
        const uchar *bits = m_bits;
        auto pair = [&](const std::int32_t *at, int k) {
            return reads >> k & 1 ? reinterpret_cast<const void *>(bits + std::ptrdiff_t(at[k]) * 4) : clear;
        };
        __m256i lower0, lower1, upper0, upper1;
        if (reads == 0xff) {
            auto at = [&](const std::int32_t *places, int k) { return reinterpret_cast<const void *>(bits + std::ptrdiff_t(places[k]) * 4); };
            lower0 = widePairs(at(lowers, 0), at(lowers, 1), at(lowers, 2), at(lowers, 3));
            lower1 = widePairs(at(lowers, 4), at(lowers, 5), at(lowers, 6), at(lowers, 7));
            upper0 = widePairs(at(uppers, 0), at(uppers, 1), at(uppers, 2), at(uppers, 3));
            upper1 = widePairs(at(uppers, 4), at(uppers, 5), at(uppers, 6), at(uppers, 7));
        } else {
            lower0 = widePairs(pair(lowers, 0), pair(lowers, 1), pair(lowers, 2), pair(lowers, 3));
            lower1 = widePairs(pair(lowers, 4), pair(lowers, 5), pair(lowers, 6), pair(lowers, 7));
            upper0 = widePairs(pair(uppers, 0), pair(uppers, 1), pair(uppers, 2), pair(uppers, 3));
            upper1 = widePairs(pair(uppers, 4), pair(uppers, 5), pair(uppers, 6), pair(uppers, 7));
        }
        const __m256i toRight = _mm256_or_si256(tx, _mm256_slli_epi32(tx, 16)), toUpper = _mm256_or_si256(ty, _mm256_slli_epi32(ty, 16));
        const __m256i first = wideFourWords(lower0, upper0, toRight, toUpper, 0);
        const __m256i second = wideFourWords(lower1, upper1, toRight, toUpper, 4);
        const __m256i mixed = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(first, second), _MM_SHUFFLE(3, 1, 2, 0));
        _mm256_maskstore_epi32(reinterpret_cast<int *>(words + i), valid, _mm256_and_si256(mixed, read));
        // The points near the picture's edges, read a pixel at a time.
        const int edges = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_andnot_si256(interior, shown)));
        if (edges == 0)
            continue;
        alignas(32) std::int32_t columns[8], rows[8], toRights[8], toUppers[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(columns), x0);
        _mm256_store_si256(reinterpret_cast<__m256i *>(rows), y0);
        _mm256_store_si256(reinterpret_cast<__m256i *>(toRights), tx);
        _mm256_store_si256(reinterpret_cast<__m256i *>(toUppers), ty);
        for (int k = 0; k < 8; ++k)
            if (edges >> k & 1)
                words[i + k] = edgeWord(columns[k], rows[k], std::uint32_t(toRights[k]), std::uint32_t(toUppers[k]));
    }
}

#endif

void WordSampler::sampleSpan(const double *xs, const double *ys, int count, std::uint32_t *words) const
{
#if defined(__x86_64__)
    if (imagefilters::hasWideFusedVectors())
        return wideSpanWith<false>(ListedPlaces{xs, ys}, count, words);
#endif
    spanWith<false>(xs, ys, count, words);
}

void WordSampler::sampleInsideSpan(const double *xs, const double *ys, int count, std::uint32_t *words) const
{
#if defined(__x86_64__)
    if (imagefilters::hasWideFusedVectors())
        return wideSpanWith<true>(ListedPlaces{xs, ys}, count, words);
#endif
    spanWith<true>(xs, ys, count, words);
}

template <bool heldInside> void WordSampler::alongWith(const RowMap &map, int first, int count, std::uint32_t *words) const
{
    count = std::clamp(count, 0, spanPoints);
#if defined(__x86_64__)
    if (imagefilters::hasWideFusedVectors())
        return wideSpanWith<heldInside>(MappedPlaces{map, first}, count, words);
#endif
    double xs[spanPoints], ys[spanPoints];
    for (int i = 0; i < count; ++i) {
        const double c = first + i + 0.5;
        xs[i] = map.ax * c + map.bx + map.cx, ys[i] = map.ay * c + map.by + map.cy;
    }
    spanWith<heldInside>(xs, ys, count, words);
}

void WordSampler::sampleAlong(const RowMap &map, int first, int count, std::uint32_t *words) const
{
    alongWith<false>(map, first, count, words);
}

void WordSampler::sampleInsideAlong(const RowMap &map, int first, int count, std::uint32_t *words) const
{
    alongWith<true>(map, first, count, words);
}

} // namespace quorvel::premultiplied
