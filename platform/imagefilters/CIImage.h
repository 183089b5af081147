#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QTransform>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace quorvel {

// One premultiplied RGBA colour in float, as the filters compute with it.
using CIPixel = std::array<float, 4>;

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
    static bool isWholePixelMirror(const QTransform &transform);
    CIImage mirrored(const QTransform &transform) const;

    QRect m_extent;
    std::shared_ptr<const std::vector<float>> m_pixels;
    Generator m_generator;
};

} // namespace quorvel
