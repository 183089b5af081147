#include "platform/imagefilters/BuiltInFilters.h"
#include "platform/imagefilters/FilterSupport.h"

#include <numbers>

namespace quorvel::imagefilters {

namespace {

QRectF vectorRect(const CIVector &v) { return QRectF(v[0], v[1], v[2], v[3]); }

float shadingGrey(const std::optional<CIImage> &shading, double x, double y)
{
    if (!shading)
        return 0.5f;
    const CIPixel p = unpremultiplied(shading->sample(x, y));
    return p[3] > 0 ? luma(p) : 0.5f;
}

CIPixel scaled(const CIPixel &p, float factor)
{
    return {p[0] * factor, p[1] * factor, p[2] * factor, p[3]};
}

// A page rolled up over a cylinder of `radius` whose axis sweeps across the extent as time goes
// from 0 to 1, at `angle` (0: the axis is vertical and moves from the right edge to the left).
// Left of the axis lies the flat page; over the cylinder the page's back shows, shaded by the
// shading image and the cylinder's slope; the rolled-over back lies flat beyond it; where the
// page has gone the target shows, darkened by the curl's shadow next to the axis.
std::optional<CIImage> pageCurl(const CIFilterInputs &inputs)
{
    const auto source = inputs.image(kCIInputImageKey);
    const auto target = inputs.image(kCIInputTargetImageKey);
    if (!source || !target)
        return std::nullopt;
    const CIImage back = inputs.image(QStringLiteral("inputBacksideImage")).value_or(*source);
    const auto shading = inputs.image(QStringLiteral("inputShadingImage"));
    const QRectF area = vectorRect(inputs.vector(kCIInputExtentKey, {0, 0, 300, 300}));
    const double time = std::clamp(inputs.number(kCIInputTimeKey, 0), 0.0, 1.0);
    const double angle = inputs.number(kCIInputAngleKey, 0);
    const double radius = std::max(1.0, inputs.number(kCIInputRadiusKey, 100));
    const QRect extent = CIImage::pixelRect(area);
    const double cx = area.center().x(), cy = area.center().y();
    const double ca = std::cos(angle), sa = std::sin(angle);
    // The page's reach along the curl direction, measured from the centre.
    const double reach = std::abs(area.width() / 2 * ca) + std::abs(area.height() / 2 * sa);
    const double pageEnd = reach;
    const double axis = pageEnd - time * (2 * reach + 2 * radius);
    const double pi = std::numbers::pi;
    auto toScreen = [&](double u, double v) { return QPointF(cx + u * ca - v * sa, cy + u * sa + v * ca); };

    return pixelsOf(extent, [&](int column, int row) {
        const double x = column + 0.5, y = row + 0.5;
        const double u = (x - cx) * ca + (y - cy) * sa;  // across the axis
        const double v = -(x - cx) * sa + (y - cy) * ca; // along the axis
        const float light = shadingGrey(shading, x, y) * 2.0f;
        CIPixel value;
        bool drawn = false;
        if (u >= axis && u <= axis + radius) {
            // Over the cylinder: its top half carries the page's back, its near half the front.
            const double a = std::asin(std::clamp((u - axis) / radius, 0.0, 1.0));
            const double backAt = axis + radius * (pi - a);
            const double frontAt = axis + radius * a;
            if (backAt <= pageEnd) {
                const QPointF p = toScreen(backAt, v);
                const float slope = float(0.55 + 0.45 * std::cos(a));
                value = scaled(back.sample(p.x(), p.y()), std::min(1.0f, slope * light));
                drawn = true;
            } else if (frontAt <= pageEnd) {
                const QPointF p = toScreen(frontAt, v);
                value = scaled(source->sample(p.x(), p.y()), float(0.75 + 0.25 * std::cos(a)));
                drawn = true;
            }
        } else if (u < axis) {
            const double backAt = axis + pi * radius + (axis - u);
            if (backAt <= pageEnd) {
                const QPointF p = toScreen(backAt, v);
                value = scaled(back.sample(p.x(), p.y()), std::min(1.0f, 0.55f * light + 0.25f));
            } else {
                value = source->sample(x, y);
            }
            drawn = true;
        }
        if (!drawn) {
            const double gap = u - (axis + radius);
            const float shadow = gap >= 0 && gap < radius && axis < pageEnd ? float(0.6 + 0.4 * gap / radius) : 1.0f;
            value = scaled(target->sample(x, y), shadow);
        }
        return value;
    });
}

// A ring of `width` that grows from the centre to beyond the farthest corner as time goes from 0
// to 1: inside it the target shows, outside the source; within the ring both are pushed along
// the radius by up to `scale` pixels and lit by the shading image on the ring's slopes.
std::optional<CIImage> ripple(const CIFilterInputs &inputs)
{
    const auto source = inputs.image(kCIInputImageKey);
    const auto target = inputs.image(kCIInputTargetImageKey);
    if (!source || !target)
        return std::nullopt;
    const auto shading = inputs.image(QStringLiteral("inputShadingImage"));
    const QRectF area = vectorRect(inputs.vector(kCIInputExtentKey, {0, 0, 300, 300}));
    const CIVector center = inputs.vector(kCIInputCenterKey, {150, 150});
    const double time = std::clamp(inputs.number(kCIInputTimeKey, 0), 0.0, 1.0);
    const double width = std::max(1.0, inputs.number(QStringLiteral("inputWidth"), 100));
    const double scale = inputs.number(kCIInputScaleKey, 50);
    const QRect extent = CIImage::pixelRect(area);
    double farthest = 0;
    for (const QPointF &corner : {area.topLeft(), area.topRight(), area.bottomLeft(), area.bottomRight()})
        farthest = std::max(farthest, std::hypot(corner.x() - center[0], corner.y() - center[1]));
    const double ring = -width + time * (farthest + 2 * width);
    const double pi = std::numbers::pi;

    return pixelsOf(extent, [&](int column, int row) {
        const double x = column + 0.5, y = row + 0.5;
        const double dx = x - center[0], dy = y - center[1];
        const double d = std::hypot(dx, dy);
        const CIImage &shown = d < ring ? *target : *source;
        const double offset = d - ring;
        CIPixel value;
        if (std::abs(offset) < width && d > 0) {
            const double wave = std::sin(pi * offset / width);
            const double push = scale * wave * (1 - std::abs(offset) / width);
            value = shown.sample(x + dx / d * push, y + dy / d * push);
            const float slope = float(std::cos(pi * offset / width) * (1 - std::abs(offset) / width));
            const float light = (shadingGrey(shading, x, y) - 0.5f) * 2.0f + 1.0f;
            const float gain = std::clamp(1.0f + 0.35f * slope * light, 0.5f, 1.5f);
            for (int c = 0; c < 3; ++c)
                value[size_t(c)] = std::min(value[3], value[size_t(c)] * gain);
        } else {
            value = shown.sample(x, y);
        }
        return value;
    });
}

} // namespace

void addTransitionFilters(QHash<QString, CIFilterKernel> &kernels)
{
    kernels.insert(QStringLiteral("CIPageCurlTransition"), pageCurl);
    kernels.insert(QStringLiteral("CIRippleTransition"), ripple);
}

} // namespace quorvel::imagefilters
