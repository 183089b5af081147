/*
 * Draws one picture inside a soft-edged disc centred on the frame and the other outside it.
 * irisStops() turns progress into the disc's radius and edge for both routes: render() composites
 * through a mask image, while renderPremultiplied() turns the same levels into mixing weights row
 * by row. The variant decides both whether the disc grows or shrinks and which picture lies
 * inside, so those two choices have to agree.
 */
#include "Quorvel/editor/rendering/compositor/transitions/IrisTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"
#include "Quorvel/editor/rendering/compositor/transitions/RadialGradientMask.h"

#include <cmath>
#include <cstdint>

namespace quorvel {

namespace {

// The stops of the soft-edged disc at progress `p` over a w × h frame: white inside.
RadialMaskStops irisStops(IrisTransition::Variant variant, double p, double w, double h)
{
    const double s = coreimage::eased(p);
    // Half the diagonal is the distance from the centre to a corner, about 1101 for 1920 × 1080,
    // so a full-size disc reaches the corners and not just the sides.
    const double half = std::hypot(w / 2, h / 2);
    const double radius = variant == IrisTransition::Variant::open ? s * half : (1 - s) * half;
    const double edge = 0.015 * std::min(w, h);
    // A radius of 550 with an edge of 16.2 gives level 1 out to 533.8, falling to 0 at 566.2.
    // While the radius is smaller than the edge, max() keeps the second stop from going negative.
    return {{0, 1}, {std::max(radius - edge, 0.0), 1}, {radius + edge, 0}, {radius + edge + 0.001, 0}};
}

CIImage irisMask(IrisTransition::Variant variant, double p, double w, double h)
{
    return radialGradientMask(irisStops(variant, p, w, h), QPointF(w / 2, h / 2), QSizeF(w, h));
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

// The same mix in one pass: each row's levels of the disc, then the mix by them.
std::optional<QImage> IrisTransition::renderPremultiplied(const QImage &outgoing, const QImage &incoming, double progress) const
{
    const int height = outgoing.height();
    const double w = outgoing.width(), h = height;
    const RadialMaskLevels levels(irisStops(m_variant, progress, w, h), QPointF(w / 2, h / 2), QSizeF(w, h));
    const bool open = m_variant == Variant::open;
    // The picture outside the disc comes first and the one inside second, the reverse of
    // throughMask()'s order in render().
    return premultiplied::mixedByRowWeights(open ? outgoing : incoming, open ? incoming : outgoing,
                                            [&](int row, std::uint16_t *weights) {
                                                // Picture rows count from the top and mask rows from
                                                // the bottom: row 0 of 1080 reads mask row 1079.
                                                levels.forRow(height - 1 - row, [weights](int x, float level) {
                                                    weights[x] = premultiplied::weightOfLevel(level);
                                                });
                                            });
}

} // namespace quorvel
