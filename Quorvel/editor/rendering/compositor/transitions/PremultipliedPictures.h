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
// The pixels of one row of a picture in the compositor's form.
inline const QRgb *wordsOf(const QImage &picture, int row) { return reinterpret_cast<const QRgb *>(picture.constScanLine(row)); }

// The weight of a level 0…1 (NaN as 0).
int weightOf(double level);

// Every channel of `first` and `second` mixed by one weight.
QImage mixed(const QImage &first, const QImage &second, int weight);
// Mixed by a weight per column (`byColumn`) or per row of the pictures.
QImage mixedBy(const QImage &first, const QImage &second, const std::vector<int> &weights, bool byColumn);
// Mixed by a weight per pixel: the level of `mask` (its red, 0…1, in the float layer's y-up
// coordinates over the pictures) there.
QImage mixedByMask(const QImage &first, const QImage &second, const CIImage &mask);
// Mixed by a weight per pixel: the level 0…1 `levelOf` gives the first picture's pixel there.
QImage mixedByLevelOf(const QImage &first, const QImage &second, const std::function<double(QRgb)> &levelOf);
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
    // CIImage::sample(): bilinear, transparent beyond the pixels; where all four neighbours lie
    // inside, read from the source directly.
    [[gnu::always_inline]] CIPixel sample(double x, double y) const
    {
        constexpr double far = 1 << 30;
        const double fx = std::clamp(x - 0.5, -far, far), fy = std::clamp(y - 0.5, -far, far);
        const int x0 = floorToInt(fx), y0 = floorToInt(fy);
        const int row = height() - 1 - y0; // y0 + 1 lies the row above
        const bool inside = unsigned(x0) < unsigned(width() - 1) && unsigned(y0) < unsigned(height() - 1);
        auto at = [&](int dx, int dy) __attribute__((always_inline)) {
            return inside ? m_source.lanesAt(x0 + dx, row - dy) : lanesOf(pixel(x0 + dx, y0 + dy).data());
        };
        const CIPixelLanes a = at(0, 0), b = at(1, 0), c = at(0, 1), d = at(1, 1);
        const float tx = float(fx - x0), ty = float(fy - y0);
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
        const double right = width(), top = height();
        if (!(x >= 0 && x < right && y >= 0 && y < top))
            return CIPixel{0, 0, 0, 0};
        return sample(std::clamp(x, 0.5, right - 0.5), std::clamp(y, 0.5, top - 0.5));
    }

private:
    Source m_source;
};

// A picture scaled (or left as it is by the identity) through `transform` in its y-up
// coordinates, each pixel read as CIImage::TransformedView reads it: resampled where it comes from.
template <class Source> class TransformedPicture {
public:
    TransformedPicture(SampledPicture<Source> picture, const QTransform &transform)
        : m_picture(std::move(picture)), m_resamples(!transform.isIdentity())
    {
        const QTransform inverse = transform.inverted();
        m_map = {inverse.m11(), inverse.m21(), inverse.dx(), inverse.m12(), inverse.m22(), inverse.dy()};
    }
    [[gnu::always_inline]] CIPixel pixel(int x, int y) const
    {
        if (!m_resamples)
            return m_picture.pixel(x, y);
        const double px = x + 0.5, py = y + 0.5;
        return m_picture.sampleInside(m_map[0] * px + m_map[1] * py + m_map[2], m_map[3] * px + m_map[4] * py + m_map[5]);
    }

private:
    SampledPicture<Source> m_picture;
    bool m_resamples = false;
    std::array<double, 6> m_map{};
};

// The words of a picture in the compositor's form as CIImage::fromQImage reads them.
struct PictureWords {
    QImage picture;
    int width() const { return picture.width(); }
    int height() const { return picture.height(); }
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
        using Bytes = std::uint8_t __attribute__((vector_size(4)));
        Bytes bytes;
        std::memcpy(&bytes, wordsOf(picture, row) + column, sizeof bytes);
        // A word's bytes lie blue, green, red, alpha in memory on a little-endian machine.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        const Bytes rgba = __builtin_shufflevector(bytes, bytes, 2, 1, 0, 3);
#else
        const Bytes rgba = __builtin_shufflevector(bytes, bytes, 1, 2, 3, 0);
#endif
        return __builtin_convertvector(rgba, CIPixelLanes) * (1.0f / 255.0f);
    }
};
inline SampledPicture<PictureWords> sampledPicture(const QImage &picture) { return SampledPicture(PictureWords{inPictureForm(picture)}); }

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
