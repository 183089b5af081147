#include "platform/imagefilters/BuiltInFilters.h"
#include "platform/imagefilters/FilterSupport.h"

#include <cstring>

namespace quorvel::imagefilters {

namespace {

// A pixel's four components as the sums hold them (double, two pairs) and as pictures hold
// them (float): the arithmetic is the per-component one, two or four at a time.
using Pair = double __attribute__((vector_size(16)));
using Components = float __attribute__((vector_size(16)));
using HalfComponents = float __attribute__((vector_size(8)));

struct Sums {
    Pair low{0, 0}, high{0, 0};

    void add(const float *p)
    {
        HalfComponents a, b;
        std::memcpy(&a, p, sizeof a);
        std::memcpy(&b, p + 2, sizeof b);
        low += __builtin_convertvector(a, Pair);
        high += __builtin_convertvector(b, Pair);
    }
    void subtract(const float *p)
    {
        HalfComponents a, b;
        std::memcpy(&a, p, sizeof a);
        std::memcpy(&b, p + 2, sizeof b);
        low -= __builtin_convertvector(a, Pair);
        high -= __builtin_convertvector(b, Pair);
    }
    void store(float scale, float *out) const
    {
        const HalfComponents a = __builtin_convertvector(low, HalfComponents) * scale;
        const HalfComponents b = __builtin_convertvector(high, HalfComponents) * scale;
        std::memcpy(out, &a, sizeof a);
        std::memcpy(out + 2, &b, sizeof b);
    }
};

// One box pass of half-width `r` along each row of a `width` × `height` grid of pixels, written
// to `out` (`width` + 2r wide): the row grows by r on both sides and pixels beyond the old edge
// count as transparent. Each row reads its own input row and writes its own output row.
void boxAlongRows(const float *in, int width, int height, int r, float *out)
{
    const int outLength = width + 2 * r;
    const float scale = 1.0f / float(2 * r + 1);
    forEachRowStripe(height, [&](int firstLine, int endLine) {
        for (int line = firstLine; line < endLine; ++line) {
            const float *from = in + size_t(line) * size_t(width) * 4;
            float *to = out + size_t(line) * size_t(outLength) * 4;
            Sums sum;
            for (int k = 0; k < outLength; ++k) {
                // The window of output k covers input positions k - 2r … k.
                if (k < width)
                    sum.add(from + size_t(k) * 4);
                const int leaving = k - 2 * r - 1;
                if (leaving >= 0 && leaving < width)
                    sum.subtract(from + size_t(leaving) * 4);
                sum.store(scale, to + size_t(k) * 4);
            }
        }
    });
}

// The same pass down each column (the grid grows by r above and below), swept row by row over a
// band of columns at once, so it reads and writes memory in order; each column's sums are the
// ones a pass down that column alone makes, in the same order.
void boxAlongColumns(const float *in, int width, int height, int r, float *out)
{
    const int outLength = height + 2 * r;
    const float scale = 1.0f / float(2 * r + 1);
    const size_t rowFloats = size_t(width) * 4;
    forEachRowStripe(width, [&](int firstColumn, int endColumn) {
        const size_t first = size_t(firstColumn) * 4, count = size_t(endColumn - firstColumn);
        std::vector<Sums> sum(count);
        for (int k = 0; k < outLength; ++k) {
            if (k < height) {
                const float *p = in + size_t(k) * rowFloats + first;
                for (size_t i = 0; i < count; ++i)
                    sum[i].add(p + i * 4);
            }
            const int leaving = k - 2 * r - 1;
            if (leaving >= 0 && leaving < height) {
                const float *p = in + size_t(leaving) * rowFloats + first;
                for (size_t i = 0; i < count; ++i)
                    sum[i].subtract(p + i * 4);
            }
            float *o = out + size_t(k) * rowFloats + first;
            for (size_t i = 0; i < count; ++i)
                sum[i].store(scale, o + i * 4);
        }
    });
}

// Half-widths of three boxes whose sequence approximates a Gaussian of deviation `sigma`.
std::array<int, 3> boxRadii(double sigma)
{
    const int n = 3;
    const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double mIdeal = (12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4.0 * lower - 4);
    const int m = int(std::lround(mIdeal));
    std::array<int, 3> radii;
    for (int i = 0; i < n; ++i)
        radii[size_t(i)] = ((i < m ? lower : upper) - 1) / 2;
    return radii;
}

std::optional<CIImage> gaussianBlurFilter(const CIFilterInputs &inputs)
{
    const auto image = inputs.image(kCIInputImageKey);
    if (!image || image->isInfinite())
        return std::nullopt;
    return gaussianBlur(*image, std::max(0.0, inputs.number(kCIInputRadiusKey, 10)));
}

// A soft glow: the blurred picture added to itself by `intensity`.
std::optional<CIImage> bloom(const CIFilterInputs &inputs)
{
    const auto image = inputs.image(kCIInputImageKey);
    if (!image || image->isInfinite())
        return std::nullopt;
    const double radius = std::max(0.0, inputs.number(kCIInputRadiusKey, 10));
    const float intensity = float(std::max(0.0, inputs.number(kCIInputIntensityKey, 0.5)));
    const CIImage glow = gaussianBlur(*image, radius / 2);
    return combinePixels(*image, glow, image->extent(), [intensity](const CIPixel &a, const CIPixel &b) {
        CIPixel out;
        out[3] = a[3];
        for (int c = 0; c < 3; ++c)
            out[c] = std::min(a[3], a[c] + std::max(0.0f, b[c] - a[c] * 0.5f) * intensity);
        return out;
    });
}

// Unsharp masking of the luma: colour is scaled so that only brightness detail grows.
std::optional<CIImage> sharpenLuminance(const CIFilterInputs &inputs)
{
    const auto image = inputs.image(kCIInputImageKey);
    if (!image || image->isInfinite())
        return std::nullopt;
    const float sharpness = float(inputs.number(kCIInputSharpnessKey, 0.4));
    const CIImage soft = gaussianBlur(*image, 1.5);
    return combinePixels(*image, soft, image->extent(), [sharpness](const CIPixel &a, const CIPixel &b) {
        if (a[3] <= 0)
            return a;
        const float y = luma(a);
        const float blurred = b[3] > 0 ? luma(b) * (a[3] / b[3]) : y;
        const float target = std::clamp(y + (y - blurred) * sharpness, 0.0f, a[3]);
        const float gain = y > 1e-6f ? target / y : 1.0f;
        CIPixel out{a[0] * gain, a[1] * gain, a[2] * gain, a[3]};
        for (int c = 0; c < 3; ++c)
            out[c] = std::clamp(out[c], 0.0f, a[3]);
        return out;
    });
}

// Streaks towards the centre: each pixel averages samples along the line to the centre, over
// `amount` pixels. A pixel and its mirrors through the centre share the distance and so the reach;
// a pixel whose taps all lie well inside the picture reads them straight from its buffer.
std::optional<CIImage> zoomBlur(const CIFilterInputs &inputs)
{
    const auto image = inputs.image(kCIInputImageKey);
    if (!image || image->isInfinite())
        return std::nullopt;
    const CIVector center = inputs.vector(kCIInputCenterKey, {150, 150});
    const double amount = std::max(0.0, inputs.number(QStringLiteral("inputAmount"), 20));
    const int samples = 12;
    const CIImage &picture = *image;
    const QRect extent = picture.extent();
    if (!CIImage::fitsInMemory(extent) || extent.isEmpty())
        return CIImage::fromPixels(QRect(extent.topLeft(), QSize(0, 0)), {});
    const float *in = picture.data();
    const size_t stride = size_t(extent.width()) * 4;
    // Points this far inside have all four neighbours inside, with half a pixel to spare.
    const double left = extent.x() + 1.0, right = extent.x() + extent.width() - 1.0;
    const double bottom = extent.y() + 1.0, top = extent.y() + extent.height() - 1.0;
    auto within = [&](double x, double y) { return x >= left && x <= right && y >= bottom && y <= top; };
    std::vector<float> pixels(stride * size_t(extent.height()));
    auto streak = [&](QPoint at, double reach) {
        const double x = at.x() + 0.5, y = at.y() + 0.5;
        const double dx = center[0] - x, dy = center[1] - y;
        const bool inside = in && within(x, y) && within(x + dx * reach, y + dy * reach);
        CIPixelLanes sum{0, 0, 0, 0};
        for (int s = 0; s < samples; ++s) {
            const double t = reach * s / (samples - 1);
            const double px = x + dx * t, py = y + dy * t;
            CIPixelLanes tap;
            if (inside) {
                const double fx = px - 0.5, fy = py - 0.5;
                const int x0 = floorToInt(fx), y0 = floorToInt(fy);
                const float *a = in + size_t(y0 - extent.y()) * stride + size_t(x0 - extent.x()) * 4;
                tap = bilinearLanes(a, a + stride, float(fx - x0), float(fy - y0));
            } else {
                tap = lanesOf(picture.sample(px, py).data());
            }
            sum += tap / float(samples);
        }
        std::memcpy(pixels.data() + size_t(at.y() - extent.y()) * stride + size_t(at.x() - extent.x()) * 4, &sum, sizeof sum);
    };
    forEachMirrorGroup(extent, center[0], center[1], [&](std::span<const QPoint> group) {
        const double distance = std::hypot(center[0] - (group[0].x() + 0.5), center[1] - (group[0].y() + 0.5));
        const double reach = distance > 0 ? std::min(1.0, amount / distance) : 0.0;
        for (const QPoint at : group)
            streak(at, reach);
    });
    return CIImage::fromPixels(extent, std::move(pixels));
}

} // namespace

std::array<int, 3> gaussianBoxRadii(double sigma) { return boxRadii(sigma); }

CIImage gaussianBlur(const CIImage &image, double sigma)
{
    if (image.isInfinite() || image.isEmpty() || sigma < 0.5)
        return image;
    const std::array<int, 3> radii = boxRadii(std::min(sigma, 2000.0));
    const QRect extent = image.extent();
    const int reach = radii[0] + radii[1] + radii[2];
    if (!CIImage::fitsInMemory(extent.adjusted(-reach, -reach, reach, reach)))
        return image; // a blur that would grow beyond the layer's bound is left out
    // The passes take turns between two buffers of the final size: the last one ends in `result`.
    const size_t finalFloats = size_t(extent.width() + 2 * reach) * size_t(extent.height() + 2 * reach) * 4;
    std::vector<float> result(finalFloats), spare(finalFloats);
    const float *in = image.data();
    int width = extent.width(), height = extent.height();
    int grow = 0;
    for (int r : radii) {
        boxAlongRows(in, width, height, r, spare.data());
        width += 2 * r;
        boxAlongColumns(spare.data(), width, height, r, result.data());
        height += 2 * r;
        in = result.data();
        grow += r;
    }
    return CIImage::fromPixels(extent.adjusted(-grow, -grow, grow, grow), std::move(result));
}

void addBlurFilters(QHash<QString, CIFilterKernel> &kernels)
{
    kernels.insert(QStringLiteral("CIGaussianBlur"), gaussianBlurFilter);
    kernels.insert(QStringLiteral("CIBloom"), bloom);
    kernels.insert(QStringLiteral("CISharpenLuminance"), sharpenLuminance);
    kernels.insert(QStringLiteral("CIZoomBlur"), zoomBlur);
}

} // namespace quorvel::imagefilters
