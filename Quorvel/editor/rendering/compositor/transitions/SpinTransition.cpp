#include "Quorvel/editor/rendering/compositor/transitions/SpinTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/WordSampler.h"
#include "Quorvel/editor/rendering/compositor/transitions/WordSpans.h"
#include "platform/imagefilters/FilterSupport.h"

#include <algorithm>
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
    // The side's words at `count` pixels of row y (y up), at most a span of them, whose columns
    // `columns` gives.
    void wordsAt(int y, const int *columns, int count, std::uint32_t *words) const
    {
        constexpr int span = premultiplied::WordSampler::spanPoints;
        alignas(32) double xs[span] = {}, ys[span] = {};
        const bool rowShows = y >= m_area.top() && y <= m_area.bottom();
        for (int i = 0; i < count; ++i) {
            const double x = columns[i] + 0.5;
            xs[i] = m_shrinks ? m_map[0] * x + m_map[1] : x;
            ys[i] = m_shrinks ? m_map[2] * (y + 0.5) + m_map[3] : y + 0.5;
        }
        if (m_shrinks)
            m_turned.sampleInsideSpan(xs, ys, count, words);
        else
            m_turned.sampleSpan(xs, ys, count, words);
        for (int i = 0; i < count; ++i) {
            const bool inside = rowShows && columns[i] >= m_area.left() && columns[i] <= m_area.right();
            const std::uint32_t word = inside ? words[i] : 0u;
            words[i] = m_weight == premultiplied::fullWeight ? word : premultiplied::mixedWords(0u, word, std::uint32_t(m_weight));
        }
    }
    // The same at the columns first…first + count − 1, their places worked out as the sampler reads them.
    // Only the columns within the side's area are read: it is clear beyond, and a shrunk side's
    // area is a small part of the frame.
    void wordsAlong(int y, int first, int count, std::uint32_t *words) const
    {
        const bool rowShows = y >= m_area.top() && y <= m_area.bottom();
        const int from = rowShows ? std::clamp(m_area.left() - first, 0, count) : count;
        const int to = rowShows ? std::clamp(m_area.right() + 1 - first, from, count) : count;
        std::fill(words, words + from, 0u);
        std::fill(words + to, words + count, 0u);
        if (from == to)
            return;
        using Map = premultiplied::WordSampler::RowMap;
        if (m_shrinks)
            m_turned.sampleInsideAlong(Map{m_map[0], m_map[1], 0, 0, m_map[2] * (y + 0.5) + m_map[3], 0}, first + from, to - from, words + from);
        else
            m_turned.sampleAlong(Map{1, 0, 0, 0, y + 0.5, 0}, first + from, to - from, words + from);
        if (m_weight != premultiplied::fullWeight)
            premultiplied::fadeWords(words + from, to - from, m_weight);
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
            constexpr int span = premultiplied::WordSampler::spanPoints;
            const double y = kept.y() + (kept.height() - 1 - row) + 0.5;
            const premultiplied::WordSampler::RowMap map{m11, m21 * y, dx, m12, m22 * y, dy};
            for (int first = begin; first < end; first += span)
                source.sampleInsideAlong(map, kept.x() + first, std::min(span, end - first), line + first);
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
    const int width = outgoing.width();
    return premultiplied::drawnByRows(outgoing.size(), [&](int row, QRgb *line) {
        constexpr int span = premultiplied::WordSampler::spanPoints;
        const int y = height - 1 - row;
        for (int first = 0; first < width; first += span) {
            const int count = std::min(span, width - first);
            int columns[span];
            std::uint32_t upper[span], lower[span];
            if (topShows)
                top->wordsAlong(y, first, count, upper);
            else
                std::fill_n(upper, count, 0u);
            // The outgoing side is read only where the incoming one does not cover it.
            int below[span], uncovered = 0;
            for (int i = 0; i < count; ++i)
                if (upper[i] >> 24 != 255)
                    below[uncovered++] = i;
            for (int k = 0; k < uncovered; ++k)
                columns[k] = first + below[k];
            if (bottomShows && uncovered == count)
                bottom->wordsAlong(y, first, count, lower);
            else if (bottomShows)
                bottom->wordsAt(y, columns, uncovered, lower);
            else
                std::fill_n(lower, uncovered, 0u);
            if (uncovered == count) {
                premultiplied::wordsOver(upper, lower, count, line + first);
                continue;
            }
            for (int i = 0; i < count; ++i)
                line[first + i] = upper[i];
            for (int k = 0; k < uncovered; ++k)
                line[first + below[k]] = premultiplied::wordOver(upper[below[k]], lower[k]);
        }
    });
}

} // namespace quorvel
