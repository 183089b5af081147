#pragma once

#include "Quorvel/editor/rendering/compositor/transitions/CIImageTransitionRenderer.h"
#include "platform/imagefilters/CIImage.h"
#include "platform/imagefilters/PixelKernels.h"

#include <QImage>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The compositor's 8-bit picture steps: pictures of one size in premultiplied ARGB32 (Qt's
// raster painter blends that form with its SIMD code), row 0 at the top. Weights run from 0 to
// 256, where 256 shows the second picture alone.
namespace quorvel::premultiplied {

inline constexpr QImage::Format pictureFormat = QImage::Format_ARGB32_Premultiplied;
inline constexpr int fullWeight = 256;

// A transparent picture of `size`.
QImage transparentPicture(QSize size);
// `image` in the compositor's form (the same picture when it already is).
QImage inPictureForm(const QImage &image);

// A picture of `size` whose rows `drawRow` fills (row 0 at the top), in stripes on every core at
// once: `drawRow` writes only the row it is given.
QImage drawnByRows(QSize size, const std::function<void(int row, QRgb *line)> &drawRow);
// The same in tiles of a few rows and columns: `drawSpan` writes the columns begin…end of one row.
// For passes whose reads of neighbouring pixels lie far apart along a row but close in a tile.
QImage drawnByTiles(QSize size, const std::function<void(int row, int begin, int end, QRgb *line)> &drawSpan);
// The pixels of one row of a picture in the compositor's form.
inline const QRgb *wordsOf(const QImage &picture, int row) { return reinterpret_cast<const QRgb *>(picture.constScanLine(row)); }

// The weight of a level 0…1 (NaN as 0).
int weightOf(double level);
// weightOf() of a float level already held to 0…1, inlined into the loops that weigh each pixel:
// the level's share rounded half up, exactly as lround() rounds it (a float times 256 plus a half
// is exact in double).
[[gnu::always_inline]] inline std::uint16_t weightOfLevel(float level)
{
    return std::uint16_t(int(double(level) * fullWeight + 0.5));
}

// Every channel of `first` and `second` mixed by one weight.
QImage mixed(const QImage &first, const QImage &second, int weight);
// Mixed by a weight per column (`byColumn`) or per row of the pictures.
QImage mixedBy(const QImage &first, const QImage &second, const std::vector<int> &weights, bool byColumn);
// Mixed by a weight per pixel: `weighRow(row, weights)` writes the weights of one row (row 0 at
// the top), each 0…fullWeight, into `weights`, one for each column. It is called once a row, on
// the row's own thread, so the loop that mixes stays free of calls.
QImage mixedByRowWeights(const QImage &first, const QImage &second,
                         const std::function<void(int row, std::uint16_t *weights)> &weighRow);
// `image` with its alpha scaled by `weight` over opaque black, or over opaque white.
QImage overBlack(const QImage &image, int weight);
QImage overWhite(const QImage &image, int weight);

// A picture read as the float layer reads an image of its size at (0, 0), y up: `Source` gives
// width(), height() and at(column, row), the pixel of a row counted from the top, as a CIPixel,
// and lanesAt(column, row), the same as four lanes.
template <class Source> class SampledPicture {
public:
    explicit SampledPicture(Source source) : m_source(std::move(source)) {}
    const Source &source() const { return m_source; }
    int width() const { return m_source.width(); }
    int height() const { return m_source.height(); }

    // CIImage::pixel(): transparent outside. The three are inlined into every loop that reads,
    // as the float layer's are.
    [[gnu::always_inline]] CIPixel pixel(int x, int y) const
    {
        if (unsigned(x) >= unsigned(width()) || unsigned(y) >= unsigned(height()))
            return CIPixel{0, 0, 0, 0};
        return m_source.at(x, height() - 1 - y);
    }
    // Where a bilinear read along one axis falls: the first of the two pixels it weighs, the
    // weight of the second, whether both lie inside, and (for sampleInside()) whether the point
    // lies on the picture at all. A pass that reads every pixel of a row at the same columns
    // works these out once per column and once per row.
    struct AxisSample {
        int first = 0;
        float weight = 0;
        bool inside = false;
        bool onPicture = true;
    };
    static AxisSample axisSample(double at, int extent)
    {
        constexpr double far = 1 << 30;
        const double f = std::clamp(at - 0.5, -far, far);
        const int first = floorToInt(f);
        return {first, float(f - first), unsigned(first) < unsigned(extent - 1), true};
    }
    static AxisSample insideAxisSample(double at, int extent)
    {
        if (!(at >= 0 && at < extent))
            return {0, 0, false, false};
        return axisSample(std::clamp(at, 0.5, extent - 0.5), extent);
    }
    // CIImage::sample(): bilinear, transparent beyond the pixels; where all four neighbours lie
    // inside, read from the source directly.
    [[gnu::always_inline]] CIPixel sample(double x, double y) const
    {
        return sampleAt(axisSample(x, width()), axisSample(y, height()));
    }
    [[gnu::always_inline]] CIPixel sampleAt(const AxisSample &sx, const AxisSample &sy) const
    {
        const int x0 = sx.first, y0 = sy.first;
        const int row = height() - 1 - y0; // y0 + 1 lies the row above
        const bool inside = sx.inside && sy.inside;
        auto at = [&](int dx, int dy) __attribute__((always_inline)) {
            return inside ? m_source.lanesAt(x0 + dx, row - dy) : lanesOf(pixel(x0 + dx, y0 + dy).data());
        };
        const CIPixelLanes a = at(0, 0), b = at(1, 0), c = at(0, 1), d = at(1, 1);
        const float tx = sx.weight, ty = sy.weight;
        const CIPixelLanes lower = a + (b - a) * tx, upper = c + (d - c) * tx;
        const CIPixelLanes value = lower + (upper - lower) * ty;
        CIPixel result;
        std::memcpy(result.data(), &value, sizeof value);
        return result;
    }
    // CIImage::sampleInside(): a point inside read as if the edge pixels went on; transparent
    // outside.
    [[gnu::always_inline]] CIPixel sampleInside(double x, double y) const
    {
        return sampleInsideAt(insideAxisSample(x, width()), insideAxisSample(y, height()));
    }
    [[gnu::always_inline]] CIPixel sampleInsideAt(const AxisSample &sx, const AxisSample &sy) const
    {
        if (!(sx.onPicture && sy.onPicture))
            return CIPixel{0, 0, 0, 0};
        return sampleAt(sx, sy);
    }

private:
    Source m_source;
};

// A picture scaled (or left as it is by the identity) through `transform` in its y-up
// coordinates, each pixel read as CIImage::TransformedView reads it: resampled where it comes from.
// Given the frame it is read over, a transform that only scales and moves has where each column
// and each row read worked out once, the same numbers the pixel's own mapping gives.
template <class Source> class TransformedPicture {
public:
    using Picture = SampledPicture<Source>;

    TransformedPicture(Picture picture, const QTransform &transform, QSize frame = {})
        : m_picture(std::move(picture)), m_resamples(!transform.isIdentity())
    {
        const QTransform inverse = transform.inverted();
        m_map = {inverse.m11(), inverse.m21(), inverse.dx(), inverse.m12(), inverse.m22(), inverse.dy()};
        if (m_resamples && m_map[1] == 0 && m_map[3] == 0 && !frame.isEmpty()) {
            m_columns.resize(size_t(frame.width()));
            for (int x = 0; x < frame.width(); ++x)
                m_columns[size_t(x)] = Picture::insideAxisSample(m_map[0] * (x + 0.5) + m_map[2], m_picture.width());
            m_rows.resize(size_t(frame.height()));
            for (int y = 0; y < frame.height(); ++y)
                m_rows[size_t(y)] = Picture::insideAxisSample(m_map[4] * (y + 0.5) + m_map[5], m_picture.height());
        }
    }
    [[gnu::always_inline]] CIPixel pixel(int x, int y) const
    {
        if (!m_resamples)
            return m_picture.pixel(x, y);
        if (unsigned(x) < m_columns.size() && unsigned(y) < m_rows.size())
            return m_picture.sampleInsideAt(m_columns[size_t(x)], m_rows[size_t(y)]);
        const double px = x + 0.5, py = y + 0.5;
        return m_picture.sampleInside(m_map[0] * px + m_map[1] * py + m_map[2], m_map[3] * px + m_map[4] * py + m_map[5]);
    }

    // For reads two pixels at a time: the picture, and where a column or row of the frame is read
    // from when the transform only scales and moves (nullptr outside the frame or otherwise).
    const Picture &picture() const { return m_picture; }
    bool resamples() const { return m_resamples; }
    const typename Picture::AxisSample *columnSample(int x) const { return unsigned(x) < m_columns.size() ? &m_columns[size_t(x)] : nullptr; }
    const typename Picture::AxisSample *rowSample(int y) const { return unsigned(y) < m_rows.size() ? &m_rows[size_t(y)] : nullptr; }

private:
    Picture m_picture;
    bool m_resamples = false;
    std::array<double, 6> m_map{};
    std::vector<typename Picture::AxisSample> m_columns, m_rows;
};

// The words of a picture in the compositor's form as CIImage::fromQImage reads them. Its size and
// row addresses are kept at hand: a pass reads them at every pixel, and QImage's own accessors
// are calls into the library.
struct PictureWords {
    explicit PictureWords(QImage image)
        : picture(std::move(image)), m_bits(picture.constBits()), m_stride(picture.bytesPerLine()), m_width(picture.width()),
          m_height(picture.height())
    {
    }
    PictureWords(const PictureWords &other) : PictureWords(other.picture) {}
    PictureWords &operator=(const PictureWords &) = delete;

    const QImage picture;
    int width() const { return m_width; }
    int height() const { return m_height; }
    // A word's components at once, scaled by the reciprocal rather than divided: off by a float's
    // last bit at most, far below what a word shows.
    [[gnu::always_inline]] CIPixel at(int column, int row) const
    {
        const CIPixelLanes lanes = lanesAt(column, row);
        CIPixel result;
        std::memcpy(result.data(), &lanes, sizeof lanes);
        return result;
    }
    [[gnu::always_inline]] CIPixelLanes lanesAt(int column, int row) const
    {
        const uchar *word = m_bits + row * m_stride + column * qsizetype(sizeof(QRgb));
#if defined(__SSE2__)
        // The bytes widened in the vector unit: a byte's integer is its float exactly, and the
        // compiler would otherwise move each one through a general register.
        std::int32_t bits;
        std::memcpy(&bits, word, sizeof bits);
        const __m128i zero = _mm_setzero_si128();
        const __m128i widened = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), zero), zero);
        const __m128 bgra = _mm_cvtepi32_ps(widened); // a word's bytes lie blue, green, red, alpha
        return CIPixelLanes(_mm_shuffle_ps(bgra, bgra, _MM_SHUFFLE(3, 0, 1, 2))) * (1.0f / 255.0f);
#else
        using Bytes = std::uint8_t __attribute__((vector_size(4)));
        Bytes bytes;
        std::memcpy(&bytes, word, sizeof bytes);
        // A word's bytes lie blue, green, red, alpha in memory on a little-endian machine.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        const Bytes rgba = __builtin_shufflevector(bytes, bytes, 2, 1, 0, 3);
#else
        const Bytes rgba = __builtin_shufflevector(bytes, bytes, 1, 2, 3, 0);
#endif
        return __builtin_convertvector(rgba, CIPixelLanes) * (1.0f / 255.0f);
#endif
    }

    // The word at (column, row), for reads of a few at once.
    const std::uint32_t *wordsAt(int column, int row) const
    {
        return reinterpret_cast<const std::uint32_t *>(m_bits + row * m_stride) + column;
    }

private:
    const uchar *m_bits;
    qsizetype m_stride;
    int m_width;
    int m_height;
};
inline SampledPicture<PictureWords> sampledPicture(const QImage &picture) { return SampledPicture(PictureWords(inPictureForm(picture))); }

// Two words mixed channel by channel: (a · (256 − w) + b · w) / 256, rounded; w in 0…256.
[[gnu::always_inline]] inline std::uint32_t mixedWords(std::uint32_t a, std::uint32_t b, std::uint32_t w)
{
    const std::uint32_t keep = std::uint32_t(fullWeight) - w;
    // Two channels at a time: the even bytes, then the odd ones.
    const std::uint32_t even = (((a & 0x00ff00ffu) * keep + (b & 0x00ff00ffu) * w + 0x00800080u) >> 8) & 0x00ff00ffu;
    const std::uint32_t odd = ((((a >> 8) & 0x00ff00ffu) * keep + ((b >> 8) & 0x00ff00ffu) * w + 0x00800080u)) & 0xff00ff00u;
    return even | odd;
}
// `top` over `bottom` in premultiplied words: the bottom kept by what the top's alpha leaves.
[[gnu::always_inline]] inline std::uint32_t wordOver(std::uint32_t top, std::uint32_t bottom)
{
    const std::uint32_t alpha = top >> 24;
    if (alpha == 255)
        return top;
    // 255 − alpha of 255 as a weight of 256, rounded.
    const std::uint32_t keep = ((255u - alpha) * 257u + 128u) >> 8;
    const std::uint32_t kept = mixedWords(0u, bottom, keep);
    // Summed two channels at a time and held at 255, where the rounding of the kept part tips over.
    auto summed = [](std::uint32_t p, std::uint32_t q) {
        const std::uint32_t sum = p + q;
        return (sum | (((sum & 0x01000100u) >> 8) * 0xffu)) & 0x00ff00ffu;
    };
    return summed(top & 0x00ff00ffu, kept & 0x00ff00ffu) | (summed((top >> 8) & 0x00ff00ffu, (kept >> 8) & 0x00ff00ffu) << 8);
}

// The four words lower[0], lower[1] (the row below) and upper[0], upper[1] mixed as
// mixedWords(mixedWords(lower…, tx), mixedWords(upper…, tx), ty) mixes them, to the bit: in the
// vector unit, four channels of both rows at a time, where each channel's sum of products stays
// within 16 bits.
[[gnu::always_inline]] inline std::uint32_t bilinearWords(const std::uint32_t *lower, const std::uint32_t *upper, std::uint32_t tx,
                                                          std::uint32_t ty)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i pairs = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(lower)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i *>(upper)));
    const __m128i left = _mm_unpacklo_epi8(pairs, zero), right = _mm_unpackhi_epi8(pairs, zero); // lower, then upper
    const __m128i full = _mm_set1_epi16(fullWeight), half = _mm_set1_epi16(fullWeight / 2);
    const __m128i toRight = _mm_set1_epi16(std::int16_t(tx));
    const __m128i across = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(left, _mm_sub_epi16(full, toRight)), _mm_mullo_epi16(right, toRight)), half), 8);
    // The lower row's weight in the first four lanes, the upper row's in the last four.
    const __m128i toUpper = _mm_set1_epi16(std::int16_t(ty));
    const __m128i lowerLanes = _mm_set_epi32(0, 0, -1, -1);
    const __m128i rowWeights = _mm_or_si128(_mm_and_si128(lowerLanes, _mm_sub_epi16(full, toUpper)), _mm_andnot_si128(lowerLanes, toUpper));
    const __m128i weighed = _mm_mullo_epi16(across, rowWeights);
    const __m128i mixed = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(weighed, _mm_srli_si128(weighed, 8)), half), 8);
    return std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(mixed, mixed)));
#else
    return mixedWords(mixedWords(lower[0], lower[1], tx), mixedWords(upper[0], upper[1], tx), ty);
#endif
}

// One pixel of imageWithOpacity() and of crossfade(), float for float, for loops that draw a
// transition's whole chain of steps in one pass.
inline CIPixel pixelWithOpacity(const CIPixel &pixel, double opacity)
{
    return opacity >= keptOpacity ? pixel : imagefilters::alphaScaledPixel(pixel, float(opacity));
}
inline CIPixel crossfadedPixel(const CIPixel &outgoing, const CIPixel &incoming, double progress)
{
    return imagefilters::additionPixel(pixelWithOpacity(incoming, progress), pixelWithOpacity(outgoing, 1 - progress));
}

} // namespace quorvel::premultiplied
