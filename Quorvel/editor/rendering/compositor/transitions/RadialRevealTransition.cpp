#include "Quorvel/editor/rendering/compositor/transitions/RadialRevealTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/RadialGradientMask.h"

#include <cmath>

namespace quorvel {

namespace {

struct RevealFrame {
    QRectF frame;
    QPointF center;
    double p = 0;
    double e = 0;
    double diagonal = 0; // half the diagonal
    double longest = 0;
};

CIImage maskedOverClear(const CIImage &image, const RadialMaskStops &stops, const RevealFrame &f)
{
    const CIImage mask = radialGradientMask(stops, f.center, f.frame.size());
    return coreimage::throughMask(image, mask, coreimage::clearImage(f.frame), f.frame);
}

constexpr double atZero = -1e9; // marks the stop at radius 0

RadialMaskStops stopsAt(double r, double b, const std::vector<std::pair<double, double>> &offsets)
{
    // Each offset is (multiple of b from r, level); the first stop is at radius 0.
    RadialMaskStops stops;
    for (const auto &[k, level] : offsets)
        stops.emplace_back(k == atZero ? 0.0 : std::max(0.0, r + k * b), level);
    return stops;
}


CIImage pullIn(const CIImage &from, const CIImage &to, const RevealFrame &f)
{
    const CIImage base = imageWithOpacity(from, keyframeValue({{0, 1}, {0.65, 0.9}, {1, 0}}, f.p));
    const double r = f.diagonal * (0.02 + 1.12 * f.e);
    const double b = f.longest * (0.4 - 0.18 * f.e);
    const RadialMaskStops reveal = stopsAt(r, b, {{atZero, 1}, {-1.05, 1}, {-0.55, 0.9}, {-0.15, 0.72}, {0, 0.52},
                                                  {0.7, 0.3}, {1.2, 0.12}, {1.55, 0}});
    const double k = 0.92 + 0.16 * f.e;
    const CIImage revealed = maskedOverClear(coreimage::scaledAbout(to, k, k, f.center).cropped(f.frame), reveal, f);
    const double g = keyframeValue({{0, 0.22}, {0.16, 0.36}, {0.78, 0.2}, {1, 0}}, f.p);
    CIImage ring = coreimage::clearImage(f.frame);
    if (g > 0.01) {
        const RadialMaskStops ringStops = stopsAt(r, b, {{atZero, 0}, {-0.9, 0}, {-0.15, 0.45}, {0.3, 0.35},
                                                         {1.15, 0.16}, {2.5, 0}});
        ring = imageWithOpacity(maskedOverClear(coreimage::blurred(from, 28 - 18 * f.p, f.frame), ringStops, f), g);
    }
    return coreimage::over(revealed, coreimage::over(ring, base, f.frame), f.frame);
}

CIImage pullOut(const CIImage &from, const CIImage &to, const RevealFrame &f)
{
    const CIImage base = imageWithOpacity(to, keyframeValue({{0, 0.9}, {1, 1}}, f.p));
    const double r = f.diagonal * (1.12 - 1.1 * f.e);
    const double b = f.longest * (0.38 - 0.16 * f.e);
    const double k = 1 - 0.12 * f.e;
    const RadialMaskStops stops = stopsAt(r, b, {{atZero, 1}, {-0.95, 1}, {-0.55, 0.9}, {-0.12, 0.72}, {0, 0.5},
                                                 {0.68, 0.28}, {1.18, 0.1}, {1.55, 0}});
    const CIImage shrinking = imageWithOpacity(
        maskedOverClear(coreimage::scaledAbout(from, k, k, f.center).cropped(f.frame), stops, f),
        keyframeValue({{0, 1}, {0.7, 0.84}, {1, 0}}, f.p));
    const double g = keyframeValue({{0, 0.2}, {0.14, 0.35}, {0.8, 0.18}, {1, 0}}, f.p);
    CIImage ring = coreimage::clearImage(f.frame);
    if (g > 0.01) {
        const RadialMaskStops ringStops = stopsAt(r, b, {{atZero, 0}, {-0.92, 0}, {-0.16, 0.44}, {0.28, 0.34},
                                                         {1.1, 0.14}, {2.45, 0}});
        const CIImage halo = coreimage::scaledAbout(coreimage::blurred(from, 24 - 15 * f.p, f.frame), k, k, f.center)
                                 .cropped(f.frame);
        ring = imageWithOpacity(maskedOverClear(halo, ringStops, f), g);
    }
    return coreimage::over(ring, coreimage::over(shrinking, base, f.frame), f.frame);
}

} // namespace

CIImage RadialRevealTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                       const QRectF &extent) const
{
    const Variant variant = m_variant;
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [variant](const CIImage &from,
                                                                                   const CIImage &to, double p,
                                                                                   double w, double h) {
        const RevealFrame f{QRectF(0, 0, w, h), QPointF(w / 2, h / 2), p, coreimage::eased(p), std::hypot(w / 2, h / 2),
                            std::max(w, h)};
        return variant == Variant::pullIn ? pullIn(from, to, f) : pullOut(from, to, f);
    });
}

} // namespace quorvel
