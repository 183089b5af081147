#include "Quorvel/editor/rendering/compositor/transitions/WordSampler.h"

#include <cstring>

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
            const std::uint32_t lower[2] = {wordAt(x0, row), wordAt(x0 + 1, row)};
            const std::uint32_t upper[2] = {wordAt(x0, row - 1), wordAt(x0 + 1, row - 1)};
            words[i] = bilinearWords(lower, upper, std::uint32_t(toRight[i]), std::uint32_t(toUpper[i]));
        }
    }
}

void WordSampler::sampleSpan(const double *xs, const double *ys, int count, std::uint32_t *words) const
{
    spanWith<false>(xs, ys, count, words);
}

void WordSampler::sampleInsideSpan(const double *xs, const double *ys, int count, std::uint32_t *words) const
{
    spanWith<true>(xs, ys, count, words);
}

} // namespace quorvel::premultiplied
