#pragma once

#include "platform/imagefilters/CIImage.h"
#include "platform/imagefilters/PixelKernels.h"
#include "platform/imagefilters/RowStripes.h"

#include <QRect>

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

// Pixel loops shared by the built-in filters. Each runs over horizontal stripes at once
// (forEachRowStripe): every pixel is computed by the same function from the inputs alone, so the
// result is the same bit for bit however many threads share it. The functions must only read
// what they capture.
namespace quorvel::imagefilters {

// An image over `extent` whose pixel (x, y) is `f(x, y)`.
template <class F> CIImage pixelsOf(QRect extent, F f)
{
    if (!CIImage::fitsInMemory(extent))
        return CIImage::fromPixels(QRect(extent.topLeft(), QSize(0, 0)), {});
    const int width = std::max(0, extent.width()), height = std::max(0, extent.height());
    std::vector<float> pixels(size_t(width) * size_t(height) * 4);
    forEachRowStripe(height, [&](int begin, int end) {
        float *out = pixels.data() + size_t(begin) * size_t(width) * 4;
        for (int row = begin; row < end; ++row) {
            for (int column = 0; column < width; ++column, out += 4) {
                const CIPixel value = f(extent.x() + column, extent.y() + row);
                std::copy(value.begin(), value.end(), out);
            }
        }
    });
    return CIImage::fromPixels(extent, std::move(pixels));
}

// Each pixel of a finite image through `f(CIPixel) -> CIPixel`; an infinite image stays infinite.
template <class F> CIImage mapPixels(const CIImage &image, F f)
{
    if (image.isInfinite()) {
        return CIImage::generated([image, f](double x, double y) { return f(image.sample(x, y)); });
    }
    const QRect extent = image.extent();
    const size_t rowFloats = size_t(std::max(0, extent.width())) * 4;
    std::vector<float> pixels(rowFloats * size_t(std::max(0, extent.height())));
    const float *in = image.data();
    if (in) {
        forEachRowStripe(extent.height(), [&](int begin, int end) {
            for (size_t i = size_t(begin) * rowFloats; i < size_t(end) * rowFloats; i += 4) {
                const CIPixel out = f(CIPixel{in[i], in[i + 1], in[i + 2], in[i + 3]});
                std::copy(out.begin(), out.end(), pixels.begin() + std::ptrdiff_t(i));
            }
        });
    }
    return CIImage::fromPixels(extent, std::move(pixels));
}

// The extent two images cover together; an infinite image takes the other's extent.
inline QRect unitedExtent(const CIImage &a, const CIImage &b)
{
    if (a.isInfinite())
        return b.extent();
    if (b.isInfinite())
        return a.extent();
    if (a.extent().isEmpty())
        return b.extent();
    if (b.extent().isEmpty())
        return a.extent();
    return a.extent().united(b.extent());
}

// `f(a, b) -> CIPixel` at every pixel of `extent`; outside its extent an image is transparent.
template <class F> CIImage combinePixels(const CIImage &a, const CIImage &b, QRect extent, F f)
{
    if (a.isInfinite() && b.isInfinite()) {
        return CIImage::generated([a, b, f](double x, double y) { return f(a.sample(x, y), b.sample(x, y)); });
    }
    if (!a.isInfinite() && !b.isInfinite() && a.data() && b.data() && a.extent() == extent && b.extent() == extent
        && CIImage::fitsInMemory(extent)) {
        // Both images cover exactly the extent: walk their buffers side by side.
        const size_t rowFloats = size_t(std::max(0, extent.width())) * 4;
        std::vector<float> pixels(rowFloats * size_t(std::max(0, extent.height())));
        forEachRowStripe(extent.height(), [&](int begin, int end) {
            const size_t from = size_t(begin) * rowFloats, to = size_t(end) * rowFloats;
            const float *pa = a.data() + from;
            const float *pb = b.data() + from;
            float *out = pixels.data() + from;
            for (size_t i = from; i < to; i += 4, pa += 4, pb += 4, out += 4) {
                const CIPixel value = f(CIPixel{pa[0], pa[1], pa[2], pa[3]}, CIPixel{pb[0], pb[1], pb[2], pb[3]});
                std::copy(value.begin(), value.end(), out);
            }
        });
        return CIImage::fromPixels(extent, std::move(pixels));
    }
    return pixelsOf(extent, [&](int x, int y) { return f(a.pixel(x, y), b.pixel(x, y)); });
}

// The mirror of a row or column index through `center`, when the mirrored pixel's offset from the
// centre is the exact negative of this one's (the centre on a whole or half pixel) and it lies
// inside low…high; else the index itself.
inline int mirroredIndex(int index, double center, int low, int high)
{
    const double twice = 2 * center;
    if (twice != std::round(twice) || std::abs(twice) > 1 << 28)
        return index;
    const int other = int(twice) - 1 - index;
    return other >= low && other < high ? other : index;
}

// The pixels of `area` in groups of a pixel and its mirrors through (cx, cy), which lie at its
// distance from it: f(group) runs once for each group, in stripes at once; the group (a span of
// distinct pixels) holds the pixel first, then those of its mirrors across the vertical and the
// horizontal line and through the centre that it has. `f` must write only the pixels of its group.
template <class F> void forEachMirrorGroup(QRect area, double cx, double cy, F f)
{
    const int left = area.x(), bottom = area.y(), right = left + area.width(), top = bottom + area.height();
    // Only the rows not drawn with their mirror are shared out, so that every stripe has work.
    std::vector<int> rows;
    for (int y = bottom; y < top; ++y)
        if (mirroredIndex(y, cy, bottom, top) >= y)
            rows.push_back(y);
    forEachRowStripe(int(rows.size()), [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            const int y = rows[size_t(i)], yMirror = mirroredIndex(y, cy, bottom, top);
            for (int x = left; x < right; ++x) {
                const int xMirror = mirroredIndex(x, cx, left, right);
                if (xMirror < x)
                    continue; // drawn with its mirror column
                std::array<QPoint, 4> group{QPoint(x, y)};
                size_t count = 1;
                if (xMirror != x)
                    group[count++] = QPoint(xMirror, y);
                if (yMirror != y) {
                    group[count++] = QPoint(x, yMirror);
                    if (xMirror != x)
                        group[count++] = QPoint(xMirror, yMirror);
                }
                f(std::span<const QPoint>(group.data(), count));
            }
        }
    });
}

// A Gaussian blur of standard deviation `sigma` (three box passes per axis); the extent grows
// by about three deviations on each side, where the picture fades to transparent.
CIImage gaussianBlur(const CIImage &image, double sigma);
// The half-widths of its three box passes, each run along the rows and then the columns.
std::array<int, 3> gaussianBoxRadii(double sigma);

inline float luma(const CIPixel &p) { return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]; }

} // namespace quorvel::imagefilters
