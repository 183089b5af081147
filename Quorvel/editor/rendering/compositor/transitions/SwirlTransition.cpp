#include "Quorvel/editor/rendering/compositor/transitions/SwirlTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"
#include "Quorvel/editor/rendering/compositor/transitions/WordSampler.h"
#include "shared/process/LoggingService.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace quorvel {

namespace {

// One full swirl: the outgoing picture turns by up to three half turns at the centre, the
// incoming one turns back from as far.
constexpr double swirlTurn = 3 * std::numbers::pi;

// The twirl's turn at each distance from the centre, as "CITwirlDistortion" turns a pixel: by
// −angle · (1 − d / radius)² inside the radius, not at all beyond it. Its cosine and sine are
// kept for one frame at every eighth of a pixel of distance and read between those linearly,
// which moves a sample by less than a thousandth of a pixel, instead of two calls a pixel.
class TwirlTurns {
public:
    TwirlTurns(double angle, double radius) : m_radius(float(radius))
    {
        const int steps = int(std::ceil(radius * stepsPerPixel)) + 2;
        m_turns.resize(size_t(steps) * 2);
        for (int k = 0; k < steps; ++k) {
            const double d = double(k) / stepsPerPixel;
            const double falloff = d < radius ? 1 - d / radius : 0;
            const double turn = -angle * falloff * falloff;
            m_turns[size_t(k) * 2] = float(std::cos(turn));
            m_turns[size_t(k) * 2 + 1] = float(std::sin(turn));
        }
    }
    // The cosine and sine of the turn at distance d, in float: a place they give is off by a few
    // hundred-thousandths of a pixel.
    [[gnu::always_inline]] std::pair<float, float> at(float d) const
    {
        if (!(d < m_radius))
            return {1, 0};
        const float t = d * float(stepsPerPixel);
        const int k = int(t);
        const float f = t - float(k);
        const float *a = m_turns.data() + size_t(k) * 2;
        return {a[0] + (a[2] - a[0]) * f, a[1] + (a[3] - a[1]) * f};
    }

private:
    static constexpr double stepsPerPixel = 8;
    float m_radius;
    std::vector<float> m_turns; // cosine, sine at each step
};

} // namespace

CIImage SwirlTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        std::optional<CIFilter> filter = CIFilter::named(QStringLiteral("CITwirlDistortion"));
        if (!filter) {
            LoggingService::log(QStringLiteral(
                "[SwirlTransition] ⚠️ CITwirlDistortion filter unavailable — falling back to plain crossfade"));
            return crossfade(from, to, p, frame);
        }
        filter->setValue(kCIInputCenterKey, CIVector{w / 2, h / 2});
        filter->setValue(kCIInputRadiusKey, std::hypot(w / 2, h / 2));
        auto twirled = [&](const CIImage &image, double angle) {
            filter->setValue(kCIInputImageKey, image);
            filter->setValue(kCIInputAngleKey, angle);
            const std::optional<CIImage> out = filter->outputImage();
            return out ? out->cropped(frame) : image;
        };
        const CIImage swirledFrom = twirled(from, swirlTurn * p);
        const CIImage swirledTo = twirled(to, swirlTurn * p - swirlTurn);
        return crossfade(swirledFrom, swirledTo, p, frame);
    });
}

// The same steps in one pass over the 8-bit pictures: each pixel's two twirled samples, read as
// the filter reads them (bilinear, clear beyond the picture), cross-faded, to within a level.
std::optional<QImage> SwirlTransition::renderPremultiplied(const QImage &outgoing, const QImage &incoming, double progress) const
{
    if (!CIFilter::named(QStringLiteral("CITwirlDistortion")))
        return std::nullopt; // the float layer logs it and cross-fades
    const int width = outgoing.width(), height = outgoing.height();
    const double cx = width / 2.0, cy = height / 2.0;
    const double radius = std::max(1e-6, std::hypot(cx, cy));
    const TwirlTurns fromTurns(swirlTurn * progress, radius), toTurns(swirlTurn * progress - swirlTurn, radius);
    const premultiplied::WordSampler from(outgoing), to(incoming);
    const std::uint32_t weight = std::uint32_t(premultiplied::weightOf(progress));
    // Drawn in small tiles: near the centre a row's twirled samples sweep across the whole picture,
    // a tile's stay close together and in the cache. Each span's places are worked out first, then
    // read a span at a time.
    const float centerX = float(cx), centerY = float(cy);
    return premultiplied::drawnByTiles(outgoing.size(), [&](int row, int begin, int end, QRgb *line) {
        constexpr int span = premultiplied::WordSampler::spanPoints;
        const float dy = float((height - 1 - row) + 0.5 - cy); // the float layer's y grows upward
        for (int first = begin; first < end; first += span) {
            const int count = std::min(span, end - first);
            alignas(32) double fromX[span] = {}, fromY[span] = {}, toX[span] = {}, toY[span] = {};
            for (int i = 0; i < count; ++i) {
                const float dx = float(first + i) + 0.5f - centerX;
                const float d = std::sqrt(dx * dx + dy * dy);
                const auto [c1, s1] = fromTurns.at(d);
                const auto [c2, s2] = toTurns.at(d);
                fromX[i] = centerX + dx * c1 - dy * s1, fromY[i] = centerY + dx * s1 + dy * c1;
                toX[i] = centerX + dx * c2 - dy * s2, toY[i] = centerY + dx * s2 + dy * c2;
            }
            std::uint32_t a[span], b[span];
            from.sampleSpan(fromX, fromY, count, a);
            to.sampleSpan(toX, toY, count, b);
            for (int i = 0; i < count; ++i)
                line[first + i] = premultiplied::mixedWords(a[i], b[i], weight);
        }
    });
}

} // namespace quorvel
