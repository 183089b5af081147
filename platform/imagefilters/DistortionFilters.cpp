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
// A pixel and its mirrors through the centre lie at one distance and take one turn: each turn's
// cosine and sine is computed once for the (up to) four pixels that share it.
std::optional<CIImage> twirl(const CIFilterInputs &inputs)
{
    const auto image = inputs.image(kCIInputImageKey);
    if (!image || image->isInfinite())
        return std::nullopt;
    const CIVector center = inputs.vector(kCIInputCenterKey, {150, 150});
    const double radius = std::max(1e-6, inputs.number(kCIInputRadiusKey, 300));
    const double angle = inputs.number(kCIInputAngleKey, 3.14);
    const double cx = center[0], cy = center[1];
    const QRect extent = image->extent();
    const int left = extent.x(), bottom = extent.y();
    if (!CIImage::fitsInMemory(extent) || extent.isEmpty())
        return CIImage::fromPixels(QRect(extent.topLeft(), QSize(0, 0)), {});
    const int width = extent.width();
    std::vector<float> pixels(size_t(width) * size_t(extent.height()) * 4);
    auto store = [&](QPoint at, const CIPixel &value) {
        const size_t index = (size_t(at.y() - bottom) * size_t(width) + size_t(at.x() - left)) * 4;
        std::copy(value.begin(), value.end(), pixels.begin() + std::ptrdiff_t(index));
    };
    forEachMirrorGroup(extent, cx, cy, [&](std::span<const QPoint> at) {
        const double d = std::hypot(at[0].x() + 0.5 - cx, at[0].y() + 0.5 - cy);
        if (d >= radius) {
            for (const QPoint q : at)
                store(q, image->sample(q.x() + 0.5, q.y() + 0.5));
            return;
        }
        const double falloff = 1 - d / radius;
        const double turn = -angle * falloff * falloff;
        const double c = std::cos(turn), s = std::sin(turn);
        for (const QPoint q : at) {
            const double dx = q.x() + 0.5 - cx, dy = q.y() + 0.5 - cy;
            store(q, image->sample(cx + dx * c - dy * s, cy + dx * s + dy * c));
        }
    });
    return CIImage::fromPixels(extent, std::move(pixels));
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
