#include "Quorvel/editor/rendering/compositor/transitions/SpinTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"
#include "platform/imagefilters/FilterSupport.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>

namespace quorvel {

namespace {

// One picture turned about the centre and cropped to the frame, then shrunk about the centre at
// an opacity. The shrunk picture is resampled as the last pass reads it, never stored.
struct TurnedSide {
    CIImage::TransformedView shrunk;
    PixelOpacity faded;

    CIPixel pixel(int x, int y) const { return faded(shrunk.pixel(x, y)); }
};

TurnedSide turnedSide(const CIImage &image, double angle, double scale, double opacity, QPointF c, const QRectF &frame)
{
    const CIImage turned = angle == 0 ? image.cropped(frame) : image.transformed(coreimage::rotatedAboutTransform(angle, c), frame);
    const QTransform shrink = scale == 1 ? QTransform() : coreimage::scaledAboutTransform(scale, scale, c);
    return {turned.transformedView(shrink, frame), PixelOpacity(opacity)};
}

// How each side turns, shrinks and fades at p.
struct SpinStep {
    double angle;
    double scale;
    double opacity;
};

SpinStep outgoingStep(double e) { return {e * std::numbers::pi, 1 - 0.7 * e, 1 - e}; }
SpinStep incomingStep(double e) { return {e * std::numbers::pi - std::numbers::pi, 0.3 + 0.7 * e, e}; }

// The rectangle a resampling through `transform` of `area` covers, within `frame`: the mapped
// rectangle rounded outward to whole pixels, as the float layer's resampled extent is.
QRect resampledArea(const QTransform &transform, const QRect &area, const QRect &frame)
{
    const QRectF mapped = transform.mapRect(QRectF(area));
    const int left = int(std::floor(mapped.left())), bottom = int(std::floor(mapped.top()));
    const int right = int(std::ceil(mapped.right())), top = int(std::ceil(mapped.bottom()));
    return QRect(left, bottom, right - left, top - bottom).intersected(frame);
}

// The same side on the 8-bit pictures: the picture turned into the frame (a picture of its own
// over the part of the frame the turn covers, as the float layer stores it), then read shrunk and
// faded as the last pass asks for each pixel.
class TurnedWords {
public:
    TurnedWords(const QImage &picture, const SpinStep &step, QPointF c)
        : m_frame(0, 0, picture.width(), picture.height()), m_turned(turned(picture, step.angle, c, m_frame, m_turnedArea)),
          m_shrinks(step.scale != 1),
          m_weight(step.opacity >= keptOpacity ? premultiplied::fullWeight : premultiplied::weightOf(step.opacity))
    {
        m_area = m_turnedArea;
        if (!m_shrinks)
            return;
        const QTransform shrink = coreimage::scaledAboutTransform(step.scale, step.scale, c);
        const QTransform inverse = shrink.inverted();
        m_map = {inverse.m11(), inverse.dx(), inverse.m22(), inverse.dy()};
        // The shrunk picture covers the turned one's area shrunk, and is clear beyond.
        m_area = resampledArea(shrink, m_turnedArea, m_frame);
    }
    bool shows() const { return m_weight > 0; }
    // The side's word at pixel (x, y), y up.
    [[gnu::always_inline]] std::uint32_t at(int x, int y) const
    {
        if (!m_area.contains(x, y))
            return 0;
        const std::uint32_t word = m_shrinks ? m_turned.sampleInside(m_map[0] * (x + 0.5) + m_map[1], m_map[2] * (y + 0.5) + m_map[3])
                                             : m_turned.sample(x + 0.5, y + 0.5);
        return m_weight == premultiplied::fullWeight ? word : premultiplied::mixedWords(0u, word, std::uint32_t(m_weight));
    }

private:
    // The picture turned about c by `angle`: each pixel of the area the turn covers within the
    // frame resampled from where it comes from, clear where that lies off the picture.
    static premultiplied::WordSampler turned(const QImage &picture, double angle, QPointF c, const QRect &frame, QRect &area)
    {
        if (angle == 0) {
            area = frame;
            return premultiplied::WordSampler(picture);
        }
        const QTransform rotation = coreimage::rotatedAboutTransform(angle, c);
        area = resampledArea(rotation, frame, frame);
        if (area.isEmpty())
            return premultiplied::WordSampler(premultiplied::transparentPicture(QSize(1, 1)), QPoint(-2, -2));
        const premultiplied::WordSampler source(picture);
        const QTransform inverse = rotation.inverted();
        const double m11 = inverse.m11(), m21 = inverse.m21(), m12 = inverse.m12(), m22 = inverse.m22();
        const double dx = inverse.dx(), dy = inverse.dy();
        const QRect kept = area;
        return premultiplied::WordSampler(premultiplied::drawnByTiles(kept.size(), [&](int row, int begin, int end, QRgb *line) {
            const double y = kept.y() + (kept.height() - 1 - row) + 0.5;
            for (int column = begin; column < end; ++column) {
                const double x = kept.x() + column + 0.5;
                line[column] = source.sampleInside(m11 * x + m21 * y + dx, m12 * x + m22 * y + dy);
            }
        }), kept.topLeft());
    }

    QRect m_frame;
    QRect m_turnedArea;
    premultiplied::WordSampler m_turned;
    bool m_shrinks;
    int m_weight;
    std::array<double, 4> m_map{};
    QRect m_area;
};

} // namespace

CIImage SpinTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                               const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        const QPointF c(w / 2, h / 2);
        const double e = coreimage::eased(p);
        const SpinStep in = incomingStep(e), out = outgoingStep(e);
        const TurnedSide top = turnedSide(to, in.angle, in.scale, in.opacity, c, frame);
        const TurnedSide bottom = turnedSide(from, out.angle, out.scale, out.opacity, c, frame);
        // The incoming picture over the outgoing one, and both over clear, in one pass.
        return imagefilters::pixelsOf(CIImage::pixelRect(frame), [&](int x, int y) {
            return imagefilters::sourceOverPixel(top.pixel(x, y), bottom.pixel(x, y));
        });
    });
}

// The same steps on the 8-bit pictures, in whole words: within a level or two of the float
// layer's picture. A side at no opacity is left out; it adds nothing.
std::optional<QImage> SpinTransition::renderPremultiplied(const QImage &outgoing, const QImage &incoming, double progress) const
{
    const int height = outgoing.height();
    const QPointF c(outgoing.width() / 2.0, height / 2.0);
    const double e = coreimage::eased(progress);
    const std::optional<TurnedWords> top = e > 0 ? std::optional<TurnedWords>(std::in_place, incoming, incomingStep(e), c) : std::nullopt;
    const std::optional<TurnedWords> bottom = e < 1 ? std::optional<TurnedWords>(std::in_place, outgoing, outgoingStep(e), c) : std::nullopt;
    const bool topShows = top && top->shows(), bottomShows = bottom && bottom->shows();
    return premultiplied::drawnByRows(outgoing.size(), [&](int row, QRgb *line) {
        const int y = height - 1 - row;
        for (int x = 0; x < outgoing.width(); ++x) {
            const std::uint32_t upper = topShows ? top->at(x, y) : 0u;
            const std::uint32_t lower = bottomShows ? bottom->at(x, y) : 0u;
            line[x] = premultiplied::wordOver(upper, lower);
        }
    });
}

} // namespace quorvel
