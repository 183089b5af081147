#include "platform/imagefilters/BuiltInFilters.h"
#include "platform/imagefilters/FilterSupport.h"

namespace quorvel::imagefilters {

namespace {

// Every output pixel takes the input's colour at `from(x, y)`; the extent stays the input's.
template <class F> CIImage warped(const CIImage &image, F from)
{
    return pixelsOf(image.extent(), [&](int x, int y) {
        const QPointF p = from(x + 0.5, y + 0.5);
        return image.sample(p.x(), p.y());
    });
}

// Square cells of `scale` pixels on a grid through the centre, each of the colour at its middle.
std::optional<CIImage> pixellate(const CIFilterInputs &inputs)
{
    const auto image = inputs.image(kCIInputImageKey);
    if (!image || image->isInfinite())
        return std::nullopt;
    const double scale = std::max(1.0, inputs.number(kCIInputScaleKey, 8));
    const CIVector center = inputs.vector(kCIInputCenterKey, {150, 150});
    const QRect extent = image->extent();
    return warped(*image, [&](double x, double y) {
        return QPointF(pixellateCellMiddle(x, center[0], scale, extent.left(), extent.x() + extent.width()),
                       pixellateCellMiddle(y, center[1], scale, extent.y(), extent.y() + extent.height()));
    });
}

// Turns the picture about the centre by `angle` at the centre, easing to no turn at `radius`.
std::optional<CIImage> twirl(const CIFilterInputs &inputs)
{
    const auto image = inputs.image(kCIInputImageKey);
    if (!image || image->isInfinite())
        return std::nullopt;
    const CIVector center = inputs.vector(kCIInputCenterKey, {150, 150});
    const double radius = std::max(1e-6, inputs.number(kCIInputRadiusKey, 300));
    const double angle = inputs.number(kCIInputAngleKey, 3.14);
    return warped(*image, [&](double x, double y) {
        const double dx = x - center[0], dy = y - center[1];
        const double d = std::hypot(dx, dy);
        if (d >= radius)
            return QPointF(x, y);
        const double falloff = 1 - d / radius;
        const double turn = -angle * falloff * falloff;
        const double c = std::cos(turn), s = std::sin(turn);
        return QPointF(center[0] + dx * c - dy * s, center[1] + dx * s + dy * c);
    });
}

// Moves each pixel by the displacement image's red and green, centred on mid-grey, times scale.
std::optional<CIImage> displacement(const CIFilterInputs &inputs)
{
    const auto image = inputs.image(kCIInputImageKey);
    const auto map = inputs.image(QStringLiteral("inputDisplacementImage"));
    if (!image || image->isInfinite())
        return std::nullopt;
    if (!map)
        return image;
    const double scale = inputs.number(kCIInputScaleKey, 50);
    return warped(*image, [&](double x, double y) {
        const CIPixel d = unpremultiplied(map->sample(x, y));
        return QPointF(x + (d[0] - 0.5) * scale, y + (d[1] - 0.5) * scale);
    });
}

} // namespace

void addDistortionFilters(QHash<QString, CIFilterKernel> &kernels)
{
    kernels.insert(QStringLiteral("CIPixellate"), pixellate);
    kernels.insert(QStringLiteral("CITwirlDistortion"), twirl);
    kernels.insert(QStringLiteral("CIDisplacementDistortion"), displacement);
}

} // namespace quorvel::imagefilters
