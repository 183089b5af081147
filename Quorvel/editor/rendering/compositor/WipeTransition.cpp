/*
 * Uncovers the incoming picture behind a soft straight edge that crosses the frame. render()
 * passes a recipe to renderInFrame(), which clamps the progress and moves both pictures to the
 * origin. The recipe then has wipeMask() draw the edge for that moment and blends the pictures
 * through it.
 */
#include "Quorvel/editor/rendering/compositor/WipeTransition.h"

#include "Quorvel/editor/rendering/compositor/CoreImageSteps.h"

#include <cmath>

namespace quorvel {

namespace {

// White where the incoming picture shows: a linear gradient from white at `start` to black at
// `end`, extended on both sides, with the mask's coordinates those of the picture (y up).
CIImage wipeMask(WipeTransition::Direction direction, double p, double soft, double width, double height)
{
    const QRectF frame(0, 0, width, height);
    const double wt = std::trunc(width), ht = std::trunc(height);
    // The negated comparisons also catch NaN, and the product is taken in doubles, so it can't
    // overflow an int. The black mask leaves only the outgoing picture showing.
    if (!(wt >= 1) || !(ht >= 1) || wt * ht > 1 << 28)
        return coreimage::colorImage(0, 0, 0, 1, frame);
    const int w = int(wt), h = int(ht);
    const bool horizontal = direction == WipeTransition::Direction::left || direction == WipeTransition::Direction::right;
    const double length = horizontal ? w : h;
    // The ramp's middle runs from `soft` before the frame to `soft` past it, so the ramp lies
    // wholly outside at p = 0 and p = 1. With length 1000 and soft 80, p = 0.5 gives q = 500 and a
    // ramp from 460 to 540.
    const double q = p * (length + 2 * soft) - soft;
    double start = q - soft / 2, end = q + soft / 2;
    // Mirrored, the ramp runs from 540 down to 460 and white grows from the far side; `t` still
    // rises from 0 to 1, as both its differences change sign.
    if (direction == WipeTransition::Direction::right || direction == WipeTransition::Direction::down) {
        start = length - start;
        end = length - end;
    }
    std::vector<float> pixels(size_t(w) * size_t(h) * 4);
    float *out = pixels.data();
    for (int row = 0; row < h; ++row) {
        for (int column = 0; column < w; ++column, out += 4) {
            const double at = horizontal ? column + 0.5 : row + 0.5;
            const double t = end == start ? (at < start ? 0 : 1) : (at - start) / (end - start);
            const float level = float(1 - std::clamp(t, 0.0, 1.0));
            out[0] = out[1] = out[2] = level;
            out[3] = 1.0f;
        }
    }
    return CIImage::fromPixels(QRect(0, 0, w, h), std::move(pixels));
}

} // namespace

CIImage WipeTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                               const QRectF &extent) const
{
    const Direction direction = m_direction;
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [direction](const CIImage &from,
                                                                                     const CIImage &to, double p,
                                                                                     double w, double h) {
        const double soft = 0.08 * std::min(w, h);
        return coreimage::throughMask(to, wipeMask(direction, p, soft, w, h), from, QRectF(0, 0, w, h));
    });
}

} // namespace quorvel
