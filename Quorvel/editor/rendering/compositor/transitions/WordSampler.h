#pragma once

#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"

#include <QImage>
#include <QPoint>

#include <algorithm>
#include <cstdint>

namespace quorvel::premultiplied {

// A picture in the compositor's form read at points of the float layer's y-up coordinates, as
// CIImage::sample() and sampleInside() read (bilinear between the four pixels around the point),
// in whole words: the weights in 256ths of a pixel, each mix rounded to a level, within a level
// of the float read. For the passes that resample whole pictures (turns, twirls) and keep their
// steps in words, so that no picture is widened to floats and narrowed again between them.
class WordSampler {
public:
    // `picture`'s bottom-left pixel lies at `origin` of those coordinates.
    explicit WordSampler(const QImage &picture, QPoint origin = {})
        : m_picture(inPictureForm(picture)), m_bits(m_picture.constBits()), m_stride(m_picture.bytesPerLine()),
          m_width(m_picture.width()), m_height(m_picture.height()), m_originX(origin.x()), m_originY(origin.y())
    {
    }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // sample(): clear beyond the pixels.
    [[gnu::always_inline]] std::uint32_t sample(double x, double y) const
    {
        constexpr double far = 1 << 30;
        const double fx = std::clamp(x - m_originX - 0.5, -far, far), fy = std::clamp(y - m_originY - 0.5, -far, far);
        const int x0 = floorToInt(fx), y0 = floorToInt(fy);
        const std::uint32_t tx = std::uint32_t(int((fx - x0) * fullWeight + 0.5));
        const std::uint32_t ty = std::uint32_t(int((fy - y0) * fullWeight + 0.5));
        const int row = m_height - 1 - y0; // y0 + 1 lies the row above
        if (unsigned(x0) < unsigned(m_width - 1) && unsigned(y0) < unsigned(m_height - 1)) {
            const std::uint32_t *lower = wordsAt(row) + x0, *upper = wordsAt(row - 1) + x0;
            return bilinearWords(lower, upper, tx, ty);
        }
        const std::uint32_t lower[2] = {wordAt(x0, row), wordAt(x0 + 1, row)};
        const std::uint32_t upper[2] = {wordAt(x0, row - 1), wordAt(x0 + 1, row - 1)};
        return bilinearWords(lower, upper, tx, ty);
    }
    // sampleInside(): a point on the picture read as if its edge pixels went on; clear off it.
    [[gnu::always_inline]] std::uint32_t sampleInside(double x, double y) const
    {
        const double left = m_originX, bottom = m_originY, right = left + m_width, top = bottom + m_height;
        if (!(x >= left && x < right && y >= bottom && y < top))
            return 0;
        return sample(std::clamp(x, left + 0.5, right - 0.5), std::clamp(y, bottom + 0.5, top - 0.5));
    }

    // The most points one call of the span reads below takes.
    static constexpr int spanPoints = 32;
    // sample() and sampleInside() at `count` points (at most spanPoints) at once, into `words`:
    // where they fall is worked out four at a time in float lanes, each four words then mixed in
    // the vector unit. A float place is off by a few hundred-thousandths of a pixel, which tips a
    // weight's rounding by a 256th now and then: a level at most, and rarely.
    void sampleSpan(const double *xs, const double *ys, int count, std::uint32_t *words) const;
    void sampleInsideSpan(const double *xs, const double *ys, int count, std::uint32_t *words) const;

    // Where the points of a row lie, for the passes that map rows through a transform: the point
    // of column x, whose centre is c = x + 0.5, lies at (ax·c + bx) + cx across and (ay·c + by) + cy
    // up, in double, added in that order.
    struct RowMap {
        double ax, bx, cx;
        double ay, by, cy;
    };
    // The span reads above at the points of columns first…first + count − 1 (at most spanPoints).
    void sampleAlong(const RowMap &map, int first, int count, std::uint32_t *words) const;
    void sampleInsideAlong(const RowMap &map, int first, int count, std::uint32_t *words) const;

private:
    template <bool heldInside> void spanWith(const double *xs, const double *ys, int count, std::uint32_t *words) const;
    // The same eight points at a time in 256-bit vectors, for the processors that have them
    // (VectorUnits.h): the same floats, weights and words, to the bit.
    template <bool heldInside, class Places> void wideSpanWith(const Places &places, int count, std::uint32_t *words) const;
    template <bool heldInside> void alongWith(const RowMap &map, int first, int count, std::uint32_t *words) const;
    // One point's word from its corner (x0, y0) and weights, the corners off the picture clear.
    std::uint32_t edgeWord(int x0, int y0, std::uint32_t tx, std::uint32_t ty) const
    {
        const int row = m_height - 1 - y0; // y0 + 1 lies the row above
        const std::uint32_t lower[2] = {wordAt(x0, row), wordAt(x0 + 1, row)};
        const std::uint32_t upper[2] = {wordAt(x0, row - 1), wordAt(x0 + 1, row - 1)};
        return bilinearWords(lower, upper, tx, ty);
    }
    const std::uint32_t *wordsAt(int row) const { return reinterpret_cast<const std::uint32_t *>(m_bits + row * m_stride); }
    std::uint32_t wordAt(int column, int row) const
    {
        return unsigned(column) < unsigned(m_width) && unsigned(row) < unsigned(m_height) ? wordsAt(row)[column] : 0u;
    }

    QImage m_picture;
    const uchar *m_bits;
    qsizetype m_stride;
    int m_width;
    int m_height;
    double m_originX;
    double m_originY;
};

} // namespace quorvel::premultiplied
