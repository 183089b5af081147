/*
 * Builds each transition between two pictures at progress p as a chain of separate filter steps,
 * inside a w by h frame whose corner is at the origin. The recipes share one signature, so
 * drawnInSteps can pass whichever it is given to renderInFrame along with the real extent. Most
 * steps crop back to the frame before the next one runs, so what a step pushes outside is lost to
 * the later ones. The pull-in and pull-out recipes both build their disc and halo with
 * revealedSteps.
 */
#pragma once

// Transitions spelt out step by step, each step a picture of its own (the filters run one after
// another through the registry), as the renderers that fuse them into one pass must draw them.

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/RadialGradientMask.h"
#include "Quorvel/editor/rendering/compositor/transitions/TransitionDefinition.h"

#include <numbers>

namespace quorvel::testing {

// The pictures stay half a turn apart while one grows and the other shrinks. At e = 0.5 the
// incoming one stands at -pi/2 and the outgoing one at pi/2, both at scale 0.65 and opacity 0.5.
inline CIImage spinSteps(const CIImage &from, const CIImage &to, double p, double w, double h)
{
    const QRectF frame(0, 0, w, h);
    const QPointF c(w / 2, h / 2);
    const double e = coreimage::eased(p), pi = std::numbers::pi;
    auto turned = [&](const CIImage &image, double angle, double scale, double opacity) {
        // Cropping between the turn and the scaling matters: corners turned out of the frame are
        // cut here, whereas scaling down first would bring them back into view.
        const CIImage rotated = coreimage::rotatedAbout(image, angle, c).cropped(frame);
        return imageWithOpacity(coreimage::scaledAbout(rotated, scale, scale, c).cropped(frame), opacity);
    };
    return coreimage::over(turned(to, e * pi - pi, 0.3 + 0.7 * e, e), turned(from, e * pi, 1 - 0.7 * e, 1 - e), frame);
}

inline CIImage zoomBlurSteps(const CIImage &from, const CIImage &to, double p, double w, double h)
{
    const QRectF frame(0, 0, w, h);
    const QPointF c(w / 2, h / 2);
    const double e = coreimage::eased(p);
    // Opacities follow p while the zoom follows e, so easing changes the movement but not the
    // timing of the fade.
    const CIImage base = imageWithOpacity(to, keyframeValue({{0, 0}, {0.3, 0.4}, {0.7, 0.85}, {1, 1}}, p));
    CIImage zoomed = coreimage::scaledAbout(from, 1 + 0.15 * e, 1 + 0.15 * e, c).cropped(frame);
    const double amount = 0.04 * std::min(w, h) * e;
    // Blurs of half a pixel or less are skipped. With a short side of 1080 the amount is 43.2 * e,
    // so blurring starts once e passes about 0.012.
    if (amount > 0.5)
        zoomed = coreimage::filtered(QStringLiteral("CIZoomBlur"), {{kCIInputImageKey, zoomed},
                                                                    {kCIInputCenterKey, CIVector{c.x(), c.y()}},
                                                                    {QStringLiteral("inputAmount"), amount}})
                     ->cropped(frame);
    return coreimage::over(imageWithOpacity(zoomed, keyframeValue({{0, 1}, {0.5, 0.8}, {0.85, 0.3}, {1, 0}}, p)), base, frame);
}

// The radial reveals' disc (or halo) of `image` through the stops at r + k·b, over clear.
inline CIImage revealedSteps(const CIImage &image, double r, double b, const std::vector<std::pair<double, double>> &offsets,
                             double w, double h)
{
    // The first pair gives only the opacity at the centre; its offset is not read. The list must
    // therefore hold at least one pair.
    RadialMaskStops stops{{0.0, offsets.front().second}};
    // Offsets must ascend to keep the radii in order. Radii below zero collapse onto the centre:
    // with r = 22 and b = 768, offset -0.55 would give -400 and becomes 0.
    for (size_t i = 1; i < offsets.size(); ++i)
        stops.emplace_back(std::max(0.0, r + offsets[i].first * b), offsets[i].second);
    const QRectF frame(0, 0, w, h);
    const CIImage mask = radialGradientMask(stops, QPointF(w / 2, h / 2), frame.size());
    return coreimage::throughMask(image, mask, coreimage::clearImage(frame), frame);
}

inline CIImage pullInSteps(const CIImage &from, const CIImage &to, double p, double w, double h)
{
    const QRectF frame(0, 0, w, h);
    const QPointF c(w / 2, h / 2);
    const double e = coreimage::eased(p), diagonal = std::hypot(w / 2, h / 2);
    const CIImage base = imageWithOpacity(from, keyframeValue({{0, 1}, {0.65, 0.9}, {1, 0}}, p));
    // As e goes from 0 to 1, the disc's radius grows from 0.02 to 1.14 half-diagonals, its soft
    // edge narrows from 0.4 to 0.22 of the longer side, and the incoming picture grows from 0.92
    // to 1.08. It fills the frame from e = 0.5, where k is 1.
    const double r = diagonal * (0.02 + 1.12 * e), b = std::max(w, h) * (0.4 - 0.18 * e), k = 0.92 + 0.16 * e;
    const CIImage revealed = revealedSteps(coreimage::scaledAbout(to, k, k, c).cropped(frame), r, b,
                                           {{0, 1}, {-1.05, 1}, {-0.55, 0.9}, {-0.15, 0.72}, {0, 0.52}, {0.7, 0.3}, {1.2, 0.12}, {1.55, 0}}, w, h);
    const double g = keyframeValue({{0, 0.22}, {0.16, 0.36}, {0.78, 0.2}, {1, 0}}, p);
    CIImage ring = coreimage::clearImage(frame);
    // The halo is the blurred outgoing picture, with a clear centre and its strongest stop just
    // inside the disc's edge. At a strength of 0.01 or less it is left out and the ring stays
    // clear.
    if (g > 0.01)
        ring = imageWithOpacity(revealedSteps(coreimage::blurred(from, 28 - 18 * p, frame), r, b,
                                              {{0, 0}, {-0.9, 0}, {-0.15, 0.45}, {0.3, 0.35}, {1.15, 0.16}, {2.5, 0}}, w, h),
                                g);
    // The ring lies beneath the disc here, so it shows only where the disc is not opaque;
    // pullOutSteps stacks them the other way round.
    return coreimage::over(revealed, coreimage::over(ring, base, frame), frame);
}

inline CIImage pullOutSteps(const CIImage &from, const CIImage &to, double p, double w, double h)
{
    const QRectF frame(0, 0, w, h);
    const QPointF c(w / 2, h / 2);
    const double e = coreimage::eased(p), diagonal = std::hypot(w / 2, h / 2);
    const CIImage base = imageWithOpacity(to, keyframeValue({{0, 0.9}, {1, 1}}, p));
    const double r = diagonal * (1.12 - 1.1 * e), b = std::max(w, h) * (0.38 - 0.16 * e), k = 1 - 0.12 * e;
    // The extra fade is what removes the disc. In a 1920 by 1080 frame at e = 1, r is about 22 and
    // b about 422, so the last stop still lies some 677 pixels from the centre.
    const CIImage shrinking = imageWithOpacity(
        revealedSteps(coreimage::scaledAbout(from, k, k, c).cropped(frame), r, b,
                      {{0, 1}, {-0.95, 1}, {-0.55, 0.9}, {-0.12, 0.72}, {0, 0.5}, {0.68, 0.28}, {1.18, 0.1}, {1.55, 0}}, w, h),
        keyframeValue({{0, 1}, {0.7, 0.84}, {1, 0}}, p));
    const double g = keyframeValue({{0, 0.2}, {0.14, 0.35}, {0.8, 0.18}, {1, 0}}, p);
    CIImage ring = coreimage::clearImage(frame);
    if (g > 0.01) {
        // The halo takes the same scale k as the shrinking disc, so the two stay aligned. Blurring
        // comes first, so the blur shrinks with the picture.
        const CIImage halo = coreimage::scaledAbout(coreimage::blurred(from, 24 - 15 * p, frame), k, k, c).cropped(frame);
        ring = imageWithOpacity(revealedSteps(halo, r, b, {{0, 0}, {-0.92, 0}, {-0.16, 0.44}, {0.28, 0.34}, {1.1, 0.14}, {2.45, 0}}, w, h), g);
    }
    return coreimage::over(ring, coreimage::over(shrinking, base, frame), frame);
}

inline CIImage morphSteps(const CIImage &from, const CIImage &to, double p, double w, double h)
{
    const QRectF frame(0, 0, w, h);
    const CIImage white = coreimage::colorImage(1, 1, 1, 1, frame);
    CIImage map = coreimage::filtered(QStringLiteral("CIRandomGenerator"), {{kCIInputImageKey, white}})->cropped(frame);
    map = coreimage::blurred(map, 20.0, frame);
    const double amount = 0.05 * std::min(w, h);
    auto displaced = [&](const CIImage &image, double scale) {
        return coreimage::filtered(QStringLiteral("CIDisplacementDistortion"),
                                   {{kCIInputImageKey, image}, {QStringLiteral("inputDisplacementImage"), map}, {kCIInputScaleKey, scale}})
            ->cropped(frame);
    };
    // Displacement rises to its full amount at the midpoint and then holds; the incoming picture
    // mirrors this. With a short side of 1080 the full amount is 54: at p = 0.25 the outgoing
    // scale is 27 and the incoming 54. The outgoing picture is thus undistorted at p = 0 and the
    // incoming one at p = 1.
    const CIImage a = displaced(from, p <= 0.5 ? 2 * p * amount : amount);
    const CIImage b = displaced(to, p <= 0.5 ? amount : 2 * (1 - p) * amount);
    // The weights sum to 1, so adding keeps opaque pictures opaque. Laying one over the other at p
    // = 0.5 would leave an alpha of only 0.75.
    return coreimage::added(imageWithOpacity(b, p), imageWithOpacity(a, 1 - p), frame);
}

// The noise is blurred from a margin beyond the frame, so that its edges dissolve as its middle does.
inline CIImage disintegrateSteps(const CIImage &from, const CIImage &to, double p, double w, double h)
{
    // The margin of 12 is four times the blur radius of 3 used below.
    const QRectF frame(0, 0, w, h), reach = frame.adjusted(-12, -12, 12, 12);
    const CIImage white = coreimage::colorImage(1, 1, 1, 1, reach);
    CIImage noise = coreimage::filtered(QStringLiteral("CIRandomGenerator"), {{kCIInputImageKey, white}})->cropped(reach);
    noise = coreimage::blurred(noise, 3.0, reach).cropped(frame);
    const CIVector luma{0.299, 0.587, 0.114, 0};
    // The same weights in all three colour rows give equal channels, so the mask has one threshold
    // per pixel; the last row keeps alpha as it is.
    const CIImage grey = coreimage::colorMatrix(noise, luma, luma, luma, {0, 0, 0, 1}, {0, 0, 0, 0});
    auto clamped = [&](const CIImage &image) {
        return coreimage::filtered(QStringLiteral("CIColorClamp"), {{kCIInputImageKey, image},
                                                                    {QStringLiteral("inputMinComponents"), CIVector{0, 0, 0, 0}},
                                                                    {QStringLiteral("inputMaxComponents"), CIVector{1, 1, 1, 1}}})
            ->cropped(frame);
    };
    // The threshold runs past 1, so even the brightest noise has fallen below it by p = 0.84 and
    // only the incoming picture is left.
    const double c = 1.2 * p;
    const CIImage lowered = clamped(coreimage::colorMatrix(grey, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {-c, -c, -c, 0}));
    // The gain of 10 turns a grey range of 0.1 into the soft edge. At p = 0.375 the threshold is
    // 0.45: grey 0.45 or less shows the incoming picture, 0.55 or more the outgoing one, and 0.5
    // mixes them evenly.
    const CIImage mask = clamped(coreimage::colorMatrix(lowered, {10, 0, 0, 0}, {0, 10, 0, 0}, {0, 0, 10, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}));
    return coreimage::throughMask(from, mask, to, frame);
}

// Any of the above drawn as the renderers draw it, in the frame of `extent`.
using StepRecipe = CIImage (*)(const CIImage &from, const CIImage &to, double p, double w, double h);
// The recipe is a plain function pointer, so it can carry no state: all it draws from must come
// through its five arguments.
inline CIImage drawnInSteps(StepRecipe recipe, const CIImage &from, const CIImage &to, double progress, const QRectF &extent)
{
    return coreimage::renderInFrame(from, to, progress, extent, recipe);
}

} // namespace quorvel::testing
