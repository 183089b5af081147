#include "platform/imagefilters/BuiltInFilters.h"
#include "platform/imagefilters/FilterSupport.h"

#include <cstdint>

namespace quorvel::imagefilters {

namespace {

std::uint64_t mixBits(std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Noise of independent components in 0…1 at every pixel, the same on every call.
std::optional<CIImage> randomGenerator(const CIFilterInputs &)
{
    return CIImage::generated([](double x, double y) {
        const auto ix = std::uint64_t(std::int64_t(std::floor(x)));
        const auto iy = std::uint64_t(std::int64_t(std::floor(y)));
        const std::uint64_t h = mixBits(ix * 0x9E3779B97F4A7C15ULL ^ mixBits(iy + 0x632BE59BD9B4E019ULL));
        return CIPixel{float(h & 0xFFFF) / 65535.0f, float((h >> 16) & 0xFFFF) / 65535.0f,
                       float((h >> 32) & 0xFFFF) / 65535.0f, 1.0f};
    });
}

CIPixel premultipliedColor(const CIVector &c)
{
    return premultiplied(CIPixel{float(c[0]), float(c[1]), float(c[2]), float(c[3])});
}

std::optional<CIImage> constantColor(const CIFilterInputs &inputs)
{
    const CIVector c = inputs.vector(QStringLiteral("inputColor"), {0, 0, 0, 1});
    return CIImage::color(c[0], c[1], c[2], c[3]);
}

// colour0 inside radius0, colour1 beyond radius1, blended in between; infinite.
std::optional<CIImage> radialGradient(const CIFilterInputs &inputs)
{
    const CIVector center = inputs.vector(kCIInputCenterKey, {150, 150});
    const double r0 = inputs.number(QStringLiteral("inputRadius0"), 5);
    const double r1 = inputs.number(QStringLiteral("inputRadius1"), 100);
    const CIPixel c0 = premultipliedColor(inputs.vector(QStringLiteral("inputColor0"), {1, 1, 1, 1}));
    const CIPixel c1 = premultipliedColor(inputs.vector(QStringLiteral("inputColor1"), {0, 0, 0, 1}));
    return CIImage::generated([=](double x, double y) {
        const double d = std::hypot(x - center[0], y - center[1]);
        const double span = r1 - r0;
        const float t = span == 0 ? (d < r0 ? 0.0f : 1.0f) : float(std::clamp((d - r0) / span, 0.0, 1.0));
        CIPixel out;
        for (int i = 0; i < 4; ++i)
            out[i] = c0[i] + (c1[i] - c0[i]) * t;
        return out;
    });
}

// The mean colour of the given rectangle as one pixel at its origin.
std::optional<CIImage> areaAverage(const CIFilterInputs &inputs)
{
    const auto image = inputs.image(kCIInputImageKey);
    if (!image)
        return std::nullopt;
    const CIVector r = inputs.vector(kCIInputExtentKey, {0, 0, 640, 80});
    const QRect area = CIImage::pixelRect(QRectF(r[0], r[1], r[2], r[3]));
    double sum[4] = {0, 0, 0, 0};
    const double count = double(area.width()) * double(area.height());
    for (int y = area.y(); y < area.y() + area.height(); ++y) {
        for (int x = area.x(); x < area.x() + area.width(); ++x) {
            const CIPixel p = image->pixel(x, y);
            for (int c = 0; c < 4; ++c)
                sum[c] += p[c];
        }
    }
    std::vector<float> pixel(4, 0.0f);
    for (int c = 0; c < 4 && count > 0; ++c)
        pixel[size_t(c)] = float(sum[c] / count);
    return CIImage::fromPixels(QRect(area.x(), area.y(), 1, 1), std::move(pixel));
}

} // namespace

void addGeneratorFilters(QHash<QString, CIFilterKernel> &kernels)
{
    kernels.insert(QStringLiteral("CIRandomGenerator"), randomGenerator);
    kernels.insert(QStringLiteral("CIConstantColorGenerator"), constantColor);
    kernels.insert(QStringLiteral("CIRadialGradient"), radialGradient);
    kernels.insert(QStringLiteral("CIAreaAverage"), areaAverage);
}

} // namespace quorvel::imagefilters
