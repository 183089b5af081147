/*
 * Builds, moves, resamples and exports the pictures that filters pass along, each held as a shared
 * float buffer with an extent or as a function of a point. New buffers are wrapped by
 * fromPixels(), which applies the size limit and fixes the buffer's length, so later reads can
 * index it by extent alone. Infinite images stay functions through translated() and transformed(),
 * and turn into pixels in cropped(). transformed() tries the cheap routes first (same image,
 * shift, mirror) and only then resamples. Buffers run bottom row first and QImage top row first,
 * so the conversions in both directions flip the rows.
 */
#include "platform/imagefilters/CIImage.h"

#include "platform/imagefilters/FilterSupport.h"
#include "platform/imagefilters/RowStripes.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// An edge at 2^28 moved by another 2^28 reaches 2^29, and a width from one limit to the other is
// also 2^29, a quarter of int's range.
constexpr double farthestEdge = 1 << 28;

// Not-a-number passes through unchanged, because both comparisons fail; roundedByte() then turns
// it into 0.
float clampUnit(float value) { return std::clamp(value, 0.0f, 1.0f); }

// std::lround() of a value in 0…255, exactly (halves away from zero), without a call per byte.
uchar roundedByte(float v)
{
    // The negated test catches negatives and not-a-number together, before the cast to int, which
    // is undefined for the latter.
    if (!(v >= 0)) // not a number
        return 0;
    const int whole = int(v);
    // 127.5 has the whole part 127 and the fraction 0.5, so it gives 128; 254.4 stays 254.
    return uchar(whole + int(v - float(whole) >= 0.5f));
}

// One pixel as 8-bit premultiplied bytes: clamped to 0…1 and colour to at most the alpha.
void storeByte(const float *value, uchar *out)
{
    // Alpha is clamped first because it is the ceiling for the colour: colour 0.8 at alpha 0.5 is
    // stored as 128, the same byte as the alpha.
    const float alpha = clampUnit(value[3]);
    for (int i = 0; i < 3; ++i)
        out[i] = roundedByte(std::min(clampUnit(value[i]), alpha) * 255.0f);
    out[3] = roundedByte(alpha * 255.0f);
}

} // namespace

// The colour is held twice: in the generator, which makes the image infinite, and in m_constant,
// which lets cropped() fill and lets moves and transforms hand the image back.
CIImage CIImage::color(double red, double green, double blue, double alpha)
{
    // Only alpha is clamped. Red 2 at alpha 0.5 is kept as 1.0, above its alpha, until storeByte()
    // limits it.
    const float a = clampUnit(float(alpha));
    const CIPixel value{float(red) * a, float(green) * a, float(blue) * a, a};
    CIImage image = generated([value](double, double) { return value; });
    image.m_constant = value;
    return image;
}

// No buffer or extent is set, so the generator alone makes the image infinite; an empty
// std::function leaves it null.
CIImage CIImage::generated(Generator generator)
{
    CIImage image;
    image.m_generator = std::move(generator);
    return image;
}

CIImage CIImage::fromPixels(QRect extent, std::vector<float> pixels)
{
    CIImage image;
    // An empty or oversized extent gives an image that is empty but not null, since it still gets
    // a buffer. 8192 × 8192 is exactly the limit and passes. The test comes before the resize, so
    // no oversized buffer is allocated here.
    if (extent.width() <= 0 || extent.height() <= 0 || !fitsInMemory(extent)) {
        image.m_extent = QRect(extent.topLeft(), QSize(0, 0));
        image.m_pixels = std::make_shared<const std::vector<float>>();
        return image;
    }
    // A short vector is padded with transparent pixels and a long one is cut. at() does no bounds
    // check and depends on this length.
    pixels.resize(size_t(extent.width()) * size_t(extent.height()) * 4, 0.0f);
    image.m_extent = extent;
    image.m_pixels = std::make_shared<const std::vector<float>>(std::move(pixels));
    return image;
}

CIImage CIImage::fromQImage(const QImage &source)
{
    // The compositor's own pictures (premultiplied, or opaque, 32-bit words) are read as they
    // are, in one pass; any other format is converted first.
    const bool words = source.format() == QImage::Format_ARGB32_Premultiplied || source.format() == QImage::Format_RGB32;
    const QImage image = words ? source : source.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const bool opaque = image.format() == QImage::Format_RGB32;
    const int width = image.width();
    const int height = image.height();
    // Built once, on the first call; it replaces a division for each component with a lookup.
    static const std::array<float, 256> unit = [] {
        std::array<float, 256> values{};
        for (int v = 0; v < 256; ++v)
            values[size_t(v)] = float(v) / 255.0f;
        return values;
    }();
    std::vector<float> pixels(size_t(width) * size_t(height) * 4);
    imagefilters::forEachRowStripe(height, [&](int begin, int end) {
        for (int row = begin; row < end; ++row) {
            const uchar *line = image.constScanLine(height - 1 - row);
            // Each stripe writes only its own rows, so stripes need no lock between them.
            float *out = pixels.data() + size_t(row) * size_t(width) * 4;
            if (!words) {
                for (int i = 0; i < width * 4; ++i)
                    out[i] = unit[line[i]];
                continue;
            }
            const auto *argb = reinterpret_cast<const QRgb *>(line);
            for (int column = 0; column < width; ++column, out += 4) {
                const QRgb value = argb[column];
                out[0] = unit[size_t(qRed(value))];
                out[1] = unit[size_t(qGreen(value))];
                out[2] = unit[size_t(qBlue(value))];
                // The top byte of an RGB32 word carries no alpha, so it is ignored and the pixel
                // counts as opaque.
                out[3] = opaque ? 1.0f : unit[size_t(qAlpha(value))];
            }
        }
    });
    return fromPixels(QRect(0, 0, width, height), std::move(pixels));
}

// Rounds the edges, not the size, so rectangles that touch still touch afterwards: 0 to 1.5 and
// 1.5 to 3 become 0 to 2 and 2 to 3. A negative width or height is normalised first.
QRect CIImage::pixelRect(const QRectF &rect)
{
    const QRectF r = rect.normalized();
    // Edges far beyond any picture (or not numbers) are held at ±2^28 pixels, so that sums of
    // edges and moves stay within int.
    auto edge = [](double v) {
        constexpr double limit = farthestEdge;
        return std::isnan(v) ? 0 : int(std::lround(std::clamp(v, -limit, limit)));
    };
    const int left = edge(r.left());
    const int bottom = edge(r.top()); // QRectF's top is the smallest y
    const int right = edge(r.left() + r.width());
    const int top = edge(r.top() + r.height());
    // A not-a-number edge was set to 0 and may lie before its opposite edge; such a rectangle
    // becomes empty instead of getting a negative size.
    return QRect(left, bottom, std::max(0, right - left), std::max(0, top - bottom));
}

// The order of the cases matters: a constant image is also infinite, so its fill has to be tried
// before the generator is called for each pixel.
CIImage CIImage::cropped(const QRectF &rect) const
{
    const QRect target = pixelRect(rect);
    if (isNull())
        return fromPixels(QRect(target.topLeft(), QSize(0, 0)), {});
    if (m_constant && fitsInMemory(target)) {
        std::vector<float> pixels(size_t(target.width()) * size_t(target.height()) * 4);
        for (size_t i = 0; i < pixels.size(); i += 4)
            std::copy(m_constant->begin(), m_constant->end(), pixels.begin() + std::ptrdiff_t(i));
        return fromPixels(target, std::move(pixels));
    }
    if (isInfinite()) {
        // The generator is asked at pixel centres: pixel (3, 7) is its value at (3.5, 7.5).
        return imagefilters::pixelsOf(target, [this](int x, int y) { return m_generator(x + 0.5, y + 0.5); });
    }
    const QRect inside = m_extent.intersected(target);
    // A crop that removes nothing returns the same buffer, so isSameImage() still holds for the
    // result.
    if (inside == m_extent)
        return *this;
    if (inside.isEmpty())
        return fromPixels(QRect(target.topLeft(), QSize(0, 0)), {});
    std::vector<float> pixels(size_t(inside.width()) * size_t(inside.height()) * 4);
    for (int row = 0; row < inside.height(); ++row) {
        // With the extent at (10, 20), 100 wide, and a crop starting at (15, 22), the first row
        // starts 2 × 100 + 5 = 205 pixels, or 820 floats, into the buffer.
        const float *from = m_pixels->data()
                            + (size_t(inside.y() - m_extent.y() + row) * size_t(m_extent.width())
                               + size_t(inside.x() - m_extent.x())) * 4;
        std::copy(from, from + size_t(inside.width()) * 4, pixels.data() + size_t(row) * size_t(inside.width()) * 4);
    }
    return fromPixels(inside, std::move(pixels));
}

CIImage CIImage::translated(double dx, double dy) const
{
    if (isNull())
        return *this;
    if (m_constant)
        return *this;
    if (isInfinite()) {
        // The new closure holds its own copy of the generator, as it may outlive this image.
        // Moving the picture right by dx means reading dx further left.
        Generator generator = m_generator;
        return generated([generator, dx, dy](double x, double y) { return generator(x - dx, y - dy); });
    }
    // Written as a negation so that not-a-number is refused too, before the casts to int below.
    if (!(std::abs(dx) <= farthestEdge && std::abs(dy) <= farthestEdge)) // no picture lies there
        return fromPixels(QRect(), {});
    // For whole moves only the extent changes; the copy shares the buffer.
    if (dx == std::round(dx) && dy == std::round(dy)) {
        CIImage moved = *this;
        moved.m_extent.translate(int(dx), int(dy));
        return moved;
    }
    // Only fractional moves get here. transformed() sends just whole moves back to translated(),
    // so the two cannot call each other endlessly.
    return transformed(QTransform::fromTranslate(dx, dy));
}

// True for a flip on either axis or both, which is a half turn. A quarter turn has m12 and m21
// set, fails the test and is resampled.
bool CIImage::isWholePixelMirror(const QTransform &t)
{
    return t.m12() == 0 && t.m21() == 0 && std::abs(t.m11()) == 1 && std::abs(t.m22()) == 1 && t.dx() == std::round(t.dx())
           && t.dy() == std::round(t.dy()) && std::abs(t.dx()) < farthestEdge && std::abs(t.dy()) < farthestEdge;
}

// A flip or mirror onto whole pixels moves every pixel centre onto another: the pixels are
// copied, not resampled (the same values the bilinear path gives, at a fraction of its cost).
CIImage CIImage::mirrored(const QTransform &t) const
{
    const QRect source = m_extent;
    const QRect target = pixelRect(t.mapRect(extentF()));
    // Edges far out may be held at the limit by pixelRect(), so the mapped size can differ from
    // the source. The copy below needs equal sizes, so the result is transparent pixels instead.
    if (!m_pixels || source.isEmpty() || target.size() != source.size())
        return fromPixels(target, std::vector<float>(size_t(std::max(0, target.width())) * size_t(std::max(0, target.height())) * 4, 0.0f));
    const int width = source.width();
    const int height = source.height();
    std::vector<float> pixels(size_t(width) * size_t(height) * 4);
    const float *from = m_pixels->data();
    const bool flipX = t.m11() < 0;
    const bool flipY = t.m22() < 0;
    for (int row = 0; row < height; ++row) {
        const int sourceRow = flipY ? height - 1 - row : row;
        const float *in = from + size_t(sourceRow) * size_t(width) * 4;
        float *out = pixels.data() + size_t(row) * size_t(width) * 4;
        if (!flipX) {
            std::copy(in, in + size_t(width) * 4, out);
        } else {
            // With width 4, column 0 takes source column 3. The four floats of a pixel move
            // together, so the order of the components is kept.
            for (int column = 0; column < width; ++column)
                std::copy(in + size_t(width - 1 - column) * 4, in + size_t(width - column) * 4, out + size_t(column) * 4);
        }
    }
    return fromPixels(target, std::move(pixels));
}

CIImage CIImage::transformed(const QTransform &transform) const
{
    if (isNull() || transform.isIdentity())
        return *this;
    if (transform.type() <= QTransform::TxTranslate && !isInfinite()
        && transform.dx() == std::round(transform.dx()) && transform.dy() == std::round(transform.dy()))
        return translated(transform.dx(), transform.dy());
    if (!isInfinite() && isWholePixelMirror(transform))
        return mirrored(transform);
    bool invertible = false;
    const QTransform inverse = transform.inverted(&invertible);
    // A transform without an inverse flattens the picture to no area. The test comes before the
    // constant case, so even a plain colour becomes empty.
    if (!invertible)
        return fromPixels(QRect(), {});
    // One colour everywhere looks the same after any invertible mapping.
    if (m_constant)
        return *this;
    if (isInfinite()) {
        Generator generator = m_generator;
        // A scale's mapping spelt out as QTransform::map() computes it, without a call per point.
        if (inverse.type() == QTransform::TxScale) {
            // Output points are mapped back to input points, hence the inverse: for a scale by 2,
            // sx is 0.5 and x = 10 reads the generator at 5.
            return generated([generator, sx = inverse.m11(), sy = inverse.m22(), dx = inverse.dx(), dy = inverse.dy()](double x, double y) {
                return generator(sx * x + dx, sy * y + dy);
            });
        }
        return generated([generator, inverse](double x, double y) {
            const QPointF p = inverse.map(QPointF(x, y));
            return generator(p.x(), p.y());
        });
    }
    const QRect target = resampledExtent(transform);
    if (!fitsInMemory(target))
        return fromPixels(QRect(target.topLeft(), QSize(0, 0)), {});
    return resampled(inverse, target);
}

// Repeats the early exits of transformed() as one condition. The two must change together, or the
// versions with a crop would resample a picture that transformed() copies, moves or rejects.
// Translations and perspective transforms are left to the full path.
bool CIImage::resamplesThrough(const QTransform &transform, bool invertible) const
{
    return !isNull() && !isInfinite() && !transform.isIdentity() && transform.type() > QTransform::TxTranslate
           && transform.type() <= QTransform::TxShear && !isWholePixelMirror(transform) && invertible
           && fitsInMemory(resampledExtent(transform));
}

CIImage CIImage::transformed(const QTransform &transform, const QRectF &within) const
{
    bool invertible = false;
    const QTransform inverse = transform.inverted(&invertible);
    // An empty rectangle stands both for a transform that takes another route and for a crop that
    // keeps nothing; either way the full path decides the result.
    const QRect kept = resamplesThrough(transform, invertible) ? resampledExtent(transform).intersected(pixelRect(within)) : QRect();
    if (kept.isEmpty())
        return transformed(transform).cropped(within);
    // Every pixel is computed from its absolute position, so a smaller area gives the same values
    // as cropping the whole result.
    return resampled(inverse, kept);
}

CIImage::TransformedView CIImage::transformedView(const QTransform &transform, const QRectF &within) const
{
    bool invertible = false;
    const QTransform inverse = transform.inverted(&invertible);
    const QRect kept = resamplesThrough(transform, invertible) ? resampledExtent(transform).intersected(pixelRect(within)) : QRect();
    TransformedView view;
    if (kept.isEmpty()) {
        // Here the picture is already computed, and the view reads its pixels directly.
        view.m_image = transformed(transform).cropped(within);
        view.m_area = view.m_image.extent();
        return view;
    }
    // The copy shares the buffer and keeps it alive for as long as the view exists. The six
    // numbers below are the inverse, used by pixel() in the same sums as in resampled().
    view.m_image = *this;
    view.m_resamples = true;
    view.m_area = kept;
    view.m_m11 = inverse.m11();
    view.m_m21 = inverse.m21();
    view.m_m12 = inverse.m12();
    view.m_m22 = inverse.m22();
    view.m_dx = inverse.dx();
    view.m_dy = inverse.dy();
    return view;
}

// Rounds outward so that partly covered pixels are kept: an extent from 1 to 6 scaled by 1.5 maps
// to 1.5 to 9 and gives 1 to 9, where pixelRect() would start at 2.
QRect CIImage::resampledExtent(const QTransform &transform) const
{
    const QRectF mapped = transform.mapRect(extentF());
    // Rounded outward, the edges held as in pixelRect().
    auto held = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, -farthestEdge, farthestEdge); };
    const int left = int(std::floor(held(mapped.left()))), bottom = int(std::floor(held(mapped.top())));
    const int right = int(std::ceil(held(mapped.right()))), top = int(std::ceil(held(mapped.bottom())));
    return QRect(left, bottom, right - left, top - bottom);
}

CIImage CIImage::resampled(const QTransform &inverse, QRect area) const
{
    // The resampling reads only this image: its rows are drawn in stripes at once. The mapping is
    // QTransform::map()'s own sums, spelt out so the loop makes no call per pixel.
    const bool affine = inverse.type() <= QTransform::TxShear;
    const double m11 = inverse.m11(), m21 = inverse.m21(), m12 = inverse.m12(), m22 = inverse.m22();
    const double dx = inverse.dx(), dy = inverse.dy();
    const int width = std::max(0, area.width());
    std::vector<float> pixels(size_t(width) * size_t(std::max(0, area.height())) * 4);
    imagefilters::forEachRowStripe(area.height(), [&](int begin, int end) {
        // The pointer runs on across the rows of a stripe, so it is placed once, at the stripe's
        // first row.
        float *out = pixels.data() + size_t(begin) * size_t(width) * 4;
        for (int row = begin; row < end; ++row) {
            const double y = area.y() + row + 0.5;
            for (int column = 0; column < width; ++column, out += 4) {
                const double x = area.x() + column + 0.5;
                const QPointF p = affine ? QPointF(m11 * x + m21 * y + dx, m12 * x + m22 * y + dy) : inverse.map(QPointF(x, y));
                // At double size, with the extent at 0, the first output centre 0.5 maps to 0.25.
                // sampleInside() holds that at 0.5, so the edge pixel keeps its full colour
                // instead of fading out.
                const CIPixel value = sampleInside(p.x(), p.y());
                std::copy(value.begin(), value.end(), out);
            }
        }
    });
    return fromPixels(area, std::move(pixels));
}

// Null and infinite images have no buffer and so never match, not even themselves. A moved copy
// shares the buffer but differs in extent.
bool CIImage::isSameImage(const CIImage &other) const
{
    return m_pixels && m_pixels == other.m_pixels && m_extent == other.m_extent;
}

QImage CIImage::toQImage(const QRectF &rect) const
{
    const QRect target = pixelRect(rect);
    if (target.isEmpty())
        return {};
    // An infinite source is computed once for the target area, so the loops below read stored
    // pixels.
    const CIImage source = isInfinite() ? cropped(target) : *this;
    QImage image(target.width(), target.height(), QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        return image;
    // Row addresses from one detached buffer: scanLine() would detach on every thread.
    uchar *const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    // Without a buffer this rectangle is empty, so no row takes the direct path.
    const QRect inside = source.m_pixels ? source.m_extent.intersected(target) : QRect();
    imagefilters::forEachRowStripe(target.height(), [&](int begin, int end) {
        for (int row = begin; row < end; ++row) {
            uchar *line = bits + qsizetype(target.height() - 1 - row) * stride;
            const int y = target.y() + row;
            // A row the buffer holds whole is read straight from it.
            if (inside.left() == target.left() && inside.width() == target.width() && y >= inside.y()
                && y < inside.y() + inside.height()) {
                // The row test above guarantees that the row and all its columns lie in the
                // buffer, as at() requires.
                const float *in = source.at(target.x() - source.m_extent.x(), y - source.m_extent.y());
                for (int column = 0; column < target.width(); ++column, in += 4)
                    storeByte(in, line + column * 4);
                continue;
            }
            // Rows that stick out of the extent go through pixel(), which gives transparent pixels
            // there.
            for (int column = 0; column < target.width(); ++column) {
                const CIPixel value = source.pixel(target.x() + column, y);
                storeByte(value.data(), line + column * 4);
            }
        }
    });
    return image;
}

} // namespace quorvel
