#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

// One premultiplied RGBA colour in float, as the filters compute with it.
using CIPixel = std::array<float, 4>;
// The same four components as one vector, for loops that do each step to all four at once (the
// arithmetic of each lane is the one component's).
using CIPixelLanes = float __attribute__((vector_size(16)));

inline CIPixelLanes lanesOf(const float *p)
{
    CIPixelLanes lanes;
    std::memcpy(&lanes, p, sizeof lanes);
    return lanes;
}

// The bilinear mix sample() takes of the pixel at `a`, its right neighbour, the pixel at `c`
// above it and that one's right neighbour, at fractions tx across and ty up.
inline CIPixelLanes bilinearLanes(const float *a, const float *c, float tx, float ty)
{
    const CIPixelLanes lower = lanesOf(a) + (lanesOf(a + 4) - lanesOf(a)) * tx;
    const CIPixelLanes upper = lanesOf(c) + (lanesOf(c + 4) - lanesOf(c)) * tx;
    return lower + (upper - lower) * ty;
}

// An image of the filter layer. Coordinates grow upward (y up) and the extent says where the
// pixels lie; pixels outside the extent are transparent. Every extent lies on whole pixels: a
// crop or a transform rounds the rectangle it is given to the pixel grid. Colour is premultiplied
// float RGBA, so sums and blends need no clamping until the image leaves the layer as a QImage.
//
// An image is either finite (a shared, immutable buffer) or infinite (a generator, as a colour or
// noise is): an infinite image must be cropped before its pixels can be read. Copies share the
// buffer, so an operation that changes nothing can hand back the very same image.
class CIImage {
public:
    using Generator = std::function<CIPixel(double x, double y)>;

    CIImage() = default;

    // An infinite image of one colour (straight, not premultiplied, components 0…1).
    static CIImage color(double red, double green, double blue, double alpha);
    static CIImage generated(Generator generator);
    // A finite image of `width` × `height` pixels at (x, y); `pixels` holds width × height × 4
    // floats, bottom row first.
    static CIImage fromPixels(QRect extent, std::vector<float> pixels);
    // A QImage at (0, 0): its top row becomes the highest row of the extent.
    static CIImage fromQImage(const QImage &image);

    bool isNull() const { return !m_pixels && !m_generator; }
    bool isInfinite() const { return static_cast<bool>(m_generator); }
    bool isEmpty() const { return !isInfinite() && m_extent.isEmpty(); }
    // The pixel rectangle; meaningless for an infinite image.
    QRect extent() const { return m_extent; }
    QRectF extentF() const { return QRectF(m_extent); }

    // The part inside `rect` (rounded to whole pixels). An infinite image is computed there.
    CIImage cropped(const QRectF &rect) const;
    // Moved by (dx, dy): whole-pixel moves keep the pixels; other moves resample them.
    CIImage translated(double dx, double dy) const;
    // Mapped through an affine transform (in these y-up coordinates), resampled bilinearly; the
    // mapped extent keeps hard edges.
    CIImage transformed(const QTransform &transform) const;
    // transformed(transform).cropped(within), resampling only the pixels the crop keeps.
    CIImage transformed(const QTransform &transform, const QRectF &within) const;
    // The same pixels, each resampled as it is read: for a pass that reads each pixel once and
    // fuses further steps into it, so the transformed picture is never stored.
    class TransformedView;
    TransformedView transformedView(const QTransform &transform, const QRectF &within) const;

    // The colour at pixel (x, y) (the pixel whose lower-left corner is (x, y)); transparent
    // outside the extent.
    CIPixel pixel(int x, int y) const;
    // Bilinear sample at a point (pixel centres lie at half coordinates).
    CIPixel sample(double x, double y) const;
    // A sample for a point inside the extent, taken as if the edge pixels went on (so a
    // stretched image keeps full colour up to its edges); transparent outside the extent.
    CIPixel sampleInside(double x, double y) const;
    // True when both share one buffer: the image was handed back unchanged.
    bool isSameImage(const CIImage &other) const;

    // The pixels of `rect` as an 8-bit premultiplied image, top row first; components are
    // clamped to 0…1 and colour to at most the alpha. A null image for an infinite `rect`.
    QImage toQImage(const QRectF &rect) const;
    QImage toQImage() const { return toQImage(extentF()); }

    // Raw access for filters: bottom row first, four floats per pixel.
    const float *data() const { return m_pixels ? m_pixels->data() : nullptr; }

    // The rectangle on whole pixels: each edge rounded to the nearest pixel edge.
    static QRect pixelRect(const QRectF &rect);
    // The most pixels one image may hold (an 8K frame has half as many): a larger rectangle,
    // which only a broken or hostile extent asks for, gives an empty image instead.
    static constexpr qint64 maximumPixels = qint64(1) << 26;
    static bool fitsInMemory(QRect extent)
    {
        return qint64(std::max(0, extent.width())) * qint64(std::max(0, extent.height())) <= maximumPixels;
    }

private:
    // The resampling transformed() does through `transform`, when it does not copy or move.
    bool resamplesThrough(const QTransform &transform, bool invertible) const;
    static bool isWholePixelMirror(const QTransform &transform);
    CIImage mirrored(const QTransform &transform) const;
    // The pixels of `area` drawn from this finite image through `inverse` (output to input).
    CIImage resampled(const QTransform &inverse, QRect area) const;
    // The rectangle a resampling through `transform` covers: the mapped extent rounded outward.
    QRect resampledExtent(const QTransform &transform) const;
    // The pixel at (column, row) of the buffer, which must hold it.
    const float *at(int column, int row) const
    {
        return m_pixels->data() + (size_t(row) * size_t(m_extent.width()) + size_t(column)) * 4;
    }

    QRect m_extent;
    std::shared_ptr<const std::vector<float>> m_pixels;
    Generator m_generator;
    // Set on an infinite image of one colour, so a crop fills instead of calling the generator.
    std::optional<CIPixel> m_constant;
};

// Pixels of transformed(transform).cropped(within) read one at a time: the resampling is spelt
// out here, so that a pass reading them inlines it.
class CIImage::TransformedView {
public:
    QRect extent() const { return m_area; }
    CIPixel pixel(int x, int y) const
    {
        if (!m_resamples)
            return m_image.pixel(x, y);
        if (unsigned(x - m_area.x()) >= unsigned(m_area.width()) || unsigned(y - m_area.y()) >= unsigned(m_area.height()))
            return CIPixel{0, 0, 0, 0};
        const double px = x + 0.5, py = y + 0.5;
        return m_image.sampleInside(m_m11 * px + m_m21 * py + m_dx, m_m12 * px + m_m22 * py + m_dy);
    }

private:
    friend class CIImage;
    CIImage m_image; // the image resampled, or the transformed picture itself
    bool m_resamples = false;
    QRect m_area;
    double m_m11 = 1, m_m21 = 0, m_m12 = 0, m_m22 = 1, m_dx = 0, m_dy = 0;
};

// floor() of a value well within int, exactly, without a call into the maths library.
inline int floorToInt(double v)
{
    const int t = int(v);
    return t - int(v < double(t));
}

// Both read in every filter's innermost loop: inline, with one unsigned compare per axis.
inline CIPixel CIImage::pixel(int x, int y) const
{
    if (isInfinite())
        return m_generator(x + 0.5, y + 0.5);
    const unsigned column = unsigned(x - m_extent.x()), row = unsigned(y - m_extent.y());
    if (!m_pixels || column >= unsigned(std::max(0, m_extent.width())) || row >= unsigned(std::max(0, m_extent.height())))
        return CIPixel{0, 0, 0, 0};
    const float *p = at(int(column), int(row));
    return {p[0], p[1], p[2], p[3]};
}

// Sampling is inlined into every loop that samples: a call for each sample costs more than the
// sample.
[[gnu::always_inline]] inline CIPixel CIImage::sample(double x, double y) const
{
    if (isInfinite())
        return m_generator(x, y);
    const double fx = x - 0.5;
    const double fy = y - 0.5;
    // Coordinates beyond int are clamped first: no pixel lies there, and the cast stays defined.
    constexpr double far = 1 << 30;
    const int x0 = floorToInt(std::clamp(fx, -far, far));
    const int y0 = floorToInt(std::clamp(fy, -far, far));
    const float tx = float(fx - x0);
    const float ty = float(fy - y0);
    const unsigned column = unsigned(x0 - m_extent.x()), row = unsigned(y0 - m_extent.y());
    CIPixel result;
    if (m_pixels && column < unsigned(std::max(1, m_extent.width()) - 1) && row < unsigned(std::max(1, m_extent.height()) - 1)) {
        // All four neighbours inside: read them where they lie, the four components at once.
        const float *a = at(int(column), int(row));
        const CIPixelLanes value = bilinearLanes(a, a + size_t(m_extent.width()) * 4, tx, ty);
        std::memcpy(result.data(), &value, sizeof value);
        return result;
    }
    const CIPixel a = pixel(x0, y0), b = pixel(x0 + 1, y0), c = pixel(x0, y0 + 1), d = pixel(x0 + 1, y0 + 1);
    for (int i = 0; i < 4; ++i) {
        const float lower = a[i] + (b[i] - a[i]) * tx;
        const float upper = c[i] + (d[i] - c[i]) * tx;
        result[i] = lower + (upper - lower) * ty;
    }
    return result;
}

[[gnu::always_inline]] inline CIPixel CIImage::sampleInside(double x, double y) const
{
    const double left = m_extent.x(), bottom = m_extent.y();
    const double right = left + m_extent.width(), top = bottom + m_extent.height();
    if (!(x >= left && x < right && y >= bottom && y < top))
        return CIPixel{0, 0, 0, 0};
    return sample(std::clamp(x, left + 0.5, right - 0.5), std::clamp(y, bottom + 0.5, top - 0.5));
}

} // namespace quorvel
