/*
 * Makes images out of parameters, and reduces a rectangle of an image to its mean colour. Noise
 * and gradient are returned as functions evaluated at whatever point is later sampled, while the
 * average is computed at once into a one-pixel image.
 */
#include "platform/imagefilters/BuiltInFilters.h"
#include "platform/imagefilters/FilterSupport.h"

namespace quorvel::imagefilters {

namespace {

// Noise of independent components in 0…1 at every pixel, the same on every call.
std::optional<CIImage> randomGenerator(const CIFilterInputs &)
{
    // Floor, not a plain cast, keeps cells equal in size around zero: -0.5 falls in cell -1 and
    // 0.5 in cell 0, where truncation would put both in 0.
    return CIImage::generated(
        [](double x, double y) { return noisePixel(std::int64_t(std::floor(x)), std::int64_t(std::floor(y))); });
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
    // With the default radii 5 and 100, distance 52.5 gives t = 47.5 / 95 = 0.5, halfway between
    // the colours. Equal radii give a hard edge instead of a division by zero.
    const RadialGradient gradient{center[0], center[1], r0, r1,
                                  premultipliedColor(inputs.vector(QStringLiteral("inputColor0"), {1, 1, 1, 1})),
                                  premultipliedColor(inputs.vector(QStringLiteral("inputColor1"), {0, 0, 0, 1}))};
    // The gradient is captured by value because the function runs after this call has returned.
    return CIImage::generated([gradient](double x, double y) { return gradient.at(x, y); });
}

// The mean colour of the given rectangle as one pixel at its origin.
std::optional<CIImage> areaAverage(const CIFilterInputs &inputs)
{
    const auto image = inputs.image(kCIInputImageKey);
    if (!image)
        return std::nullopt;
    const CIVector r = inputs.vector(kCIInputExtentKey, {0, 0, 640, 80});
    const QRect area = CIImage::pixelRect(QRectF(r[0], r[1], r[2], r[3]));
    // Summed in double, since a float total over many thousand pixels would lose the small
    // addends.
    double sum[4] = {0, 0, 0, 0};
    const double count = double(area.width()) * double(area.height());
    for (int y = area.y(); y < area.y() + area.height(); ++y) {
        for (int x = area.x(); x < area.x() + area.width(); ++x) {
            // Pixels outside the image count as transparent and pull the mean down: opaque white
            // filling half the rectangle averages to 0.5 in all four components.
            const CIPixel p = image->pixel(x, y);
            for (int c = 0; c < 4; ++c)
                sum[c] += p[c];
        }
    }
    std::vector<float> pixel(4, 0.0f);
    // An empty rectangle skips the division and leaves the pixel transparent black.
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
