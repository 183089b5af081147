#include "Quorvel/editor/rendering/compositor/transitions/WipeTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"

#include <cmath>

namespace quorvel {

namespace {

using Direction = WipeTransition::Direction;

bool isHorizontal(Direction direction)
{
    return direction == Direction::left || direction == Direction::right;
}

// Where the soft edge lies along the wipe's axis (x, or y upwards) for a frame `length` long:
// white (the incoming picture) before `start`, black after `end`, a linear ramp between.
struct WipeEdge {
    double start = 0;
    double end = 0;

    WipeEdge(Direction direction, double p, double soft, double length)
    {
        const double q = p * (length + 2 * soft) - soft;
        start = q - soft / 2;
        end = q + soft / 2;
        if (direction == Direction::right || direction == Direction::down) {
            start = length - start;
            end = length - end;
        }
    }

    double level(double at) const
    {
        const double t = end == start ? (at < start ? 0 : 1) : (at - start) / (end - start);
        return 1 - std::clamp(t, 0.0, 1.0);
    }
};

double softness(double w, double h)
{
    return 0.08 * std::min(w, h);
}

// White where the incoming picture shows, with the mask's coordinates those of the picture (y up).
CIImage wipeMask(Direction direction, double p, double soft, double width, double height)
{
    const QRectF frame(0, 0, width, height);
    const double wt = std::trunc(width), ht = std::trunc(height);
    if (!(wt >= 1) || !(ht >= 1) || wt * ht > 1 << 28)
        return coreimage::colorImage(0, 0, 0, 1, frame);
    const int w = int(wt), h = int(ht);
    const bool horizontal = isHorizontal(direction);
    const WipeEdge edge(direction, p, soft, horizontal ? w : h);
    const CIImage gradient = CIImage::generated([=](double x, double y) {
        const float level = float(edge.level(horizontal ? x : y));
        return CIPixel{level, level, level, 1.0f};
    });
    return gradient.cropped(QRectF(0, 0, w, h));
}

} // namespace

CIImage WipeTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                               const QRectF &extent) const
{
    const Direction direction = m_direction;
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [direction](const CIImage &from,
                                                                                     const CIImage &to, double p,
                                                                                     double w, double h) {
        return coreimage::throughMask(to, wipeMask(direction, p, softness(w, h), w, h), from, QRectF(0, 0, w, h));
    });
}

// The mask's level at each pixel centre along the axis, as one weight per column or row (rows
// counted from the top, the mask's y from the bottom).
std::optional<QImage> WipeTransition::renderPremultiplied(const QImage &outgoing, const QImage &incoming,
                                                          double progress) const
{
    const int w = outgoing.width(), h = outgoing.height();
    if (w < 1 || h < 1)
        return std::nullopt;
    const bool horizontal = isHorizontal(m_direction);
    const int length = horizontal ? w : h;
    const WipeEdge edge(m_direction, coreimage::clampedProgress(progress), softness(w, h), length);
    std::vector<int> weights(static_cast<size_t>(length));
    for (int k = 0; k < length; ++k)
        weights[size_t(k)] = premultiplied::weightOf(edge.level(horizontal ? k + 0.5 : h - k - 0.5));
    return premultiplied::mixedBy(outgoing, incoming, weights, horizontal);
}

} // namespace quorvel
