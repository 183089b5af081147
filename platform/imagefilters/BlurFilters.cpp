#include "platform/imagefilters/BuiltInFilters.h"
#include "platform/imagefilters/FilterSupport.h"

namespace quorvel::imagefilters {

namespace {

struct PixelGrid {
    int width = 0;
    int height = 0;
    std::vector<float> pixels;
};

// One box pass of half-width `r` along rows or columns; the grid grows by r on both sides of
// that axis and pixels beyond the old edge count as transparent.
PixelGrid boxPass(const PixelGrid &in, int r, bool alongRows)
{
    PixelGrid out;
    out.width = in.width + (alongRows ? 2 * r : 0);
    out.height = in.height + (alongRows ? 0 : 2 * r);
    out.pixels.assign(size_t(out.width) * size_t(out.height) * 4, 0.0f);
    const int lines = alongRows ? in.height : in.width;
    const int length = alongRows ? in.width : in.height;
    const int outLength = length + 2 * r;
    const float scale = 1.0f / float(2 * r + 1);
    // Each line reads its own input line and writes its own output line: lines run at once.
    forEachRowStripe(lines, [&](int firstLine, int endLine) {
        for (int line = firstLine; line < endLine; ++line) {
            auto inAt = [&](int k) -> const float * {
                return in.pixels.data()
                       + (alongRows ? (size_t(line) * in.width + size_t(k)) : (size_t(k) * in.width + size_t(line))) * 4;
            };
            auto outAt = [&](int k) -> float * {
                return out.pixels.data()
                       + (alongRows ? (size_t(line) * out.width + size_t(k)) : (size_t(k) * out.width + size_t(line))) * 4;
            };
            double sum[4] = {0, 0, 0, 0};
            for (int k = 0; k < outLength; ++k) {
                // The window of output k covers input positions k - 2r … k.
                if (k < length) {
                    const float *p = inAt(k);
                    for (int c = 0; c < 4; ++c)
                        sum[c] += p[c];
                }
                const int leaving = k - 2 * r - 1;
                if (leaving >= 0 && leaving < length) {
                    const float *p = inAt(leaving);
                    for (int c = 0; c < 4; ++c)
                        sum[c] -= p[c];
                }
                float *o = outAt(k);
                for (int c = 0; c < 4; ++c)
                    o[c] = float(sum[c]) * scale;
            }
        }
    });
    return out;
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
// `amount` pixels.
std::optional<CIImage> zoomBlur(const CIFilterInputs &inputs)
{
    const auto image = inputs.image(kCIInputImageKey);
    if (!image || image->isInfinite())
        return std::nullopt;
    const CIVector center = inputs.vector(kCIInputCenterKey, {150, 150});
    const double amount = std::max(0.0, inputs.number(QStringLiteral("inputAmount"), 20));
    const int samples = 12;
    return pixelsOf(image->extent(), [&](int column, int row) {
        const double x = column + 0.5, y = row + 0.5;
        const double dx = center[0] - x, dy = center[1] - y;
        const double distance = std::hypot(dx, dy);
        const double reach = distance > 0 ? std::min(1.0, amount / distance) : 0.0;
        CIPixel sum{0, 0, 0, 0};
        for (int s = 0; s < samples; ++s) {
            const double t = reach * s / (samples - 1);
            const CIPixel p = image->sample(x + dx * t, y + dy * t);
            for (size_t c = 0; c < 4; ++c)
                sum[c] += p[c] / samples;
        }
        return sum;
    });
}

} // namespace

CIImage gaussianBlur(const CIImage &image, double sigma)
{
    if (image.isInfinite() || image.isEmpty() || sigma < 0.5)
        return image;
    const std::array<int, 3> radii = boxRadii(std::min(sigma, 2000.0));
    const QRect extent = image.extent();
    const int reach = radii[0] + radii[1] + radii[2];
    if (!CIImage::fitsInMemory(extent.adjusted(-reach, -reach, reach, reach)))
        return image; // a blur that would grow beyond the layer's bound is left out
    PixelGrid grid{extent.width(), extent.height(), std::vector<float>(image.data(), image.data() + size_t(extent.width()) * size_t(extent.height()) * 4)};
    int grow = 0;
    for (int r : radii) {
        grid = boxPass(grid, r, true);
        grid = boxPass(grid, r, false);
        grow += r;
    }
    return CIImage::fromPixels(extent.adjusted(-grow, -grow, grow, grow), std::move(grid.pixels));
}

void addBlurFilters(QHash<QString, CIFilterKernel> &kernels)
{
    kernels.insert(QStringLiteral("CIGaussianBlur"), gaussianBlurFilter);
    kernels.insert(QStringLiteral("CIBloom"), bloom);
    kernels.insert(QStringLiteral("CISharpenLuminance"), sharpenLuminance);
    kernels.insert(QStringLiteral("CIZoomBlur"), zoomBlur);
}

} // namespace quorvel::imagefilters
