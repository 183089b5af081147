#include "Quorvel/editor/rendering/compositor/transitions/IrisTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"
#include "Quorvel/editor/rendering/compositor/transitions/RadialGradientMask.h"

#include <cmath>

namespace quorvel {

namespace {

// The soft-edged disc at progress `p` over a w × h frame: white inside.
CIImage irisMask(IrisTransition::Variant variant, double p, double w, double h)
{
    const double s = coreimage::eased(p);
    const double half = std::hypot(w / 2, h / 2);
    const double radius = variant == IrisTransition::Variant::open ? s * half : (1 - s) * half;
    const double edge = 0.015 * std::min(w, h);
    const RadialMaskStops stops{{0, 1}, {std::max(radius - edge, 0.0), 1}, {radius + edge, 0}, {radius + edge + 0.001, 0}};
    return radialGradientMask(stops, QPointF(w / 2, h / 2), QSizeF(w, h));
}

} // namespace

CIImage IrisTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                               const QRectF &extent) const
{
    const Variant variant = m_variant;
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [variant](const CIImage &from,
                                                                                   const CIImage &to, double p,
                                                                                   double w, double h) {
        const QRectF frame(0, 0, w, h);
        const CIImage mask = irisMask(variant, p, w, h);
        return variant == Variant::open ? coreimage::throughMask(to, mask, from, frame)
                                        : coreimage::throughMask(from, mask, to, frame);
    });
}

std::optional<QImage> IrisTransition::renderPremultiplied(const QImage &outgoing, const QImage &incoming, double progress) const
{
    const CIImage mask = irisMask(m_variant, progress, outgoing.width(), outgoing.height());
    return m_variant == Variant::open ? premultiplied::mixedByMask(outgoing, incoming, mask)
                                      : premultiplied::mixedByMask(incoming, outgoing, mask);
}

} // namespace quorvel
