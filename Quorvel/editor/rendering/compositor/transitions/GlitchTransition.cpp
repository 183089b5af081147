#include "Quorvel/editor/rendering/compositor/transitions/GlitchTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace quorvel {

CIImage GlitchTransition::rgbSplit(const CIImage &image, double offset, const QRectF &rect)
{
    // Each copy keeps the picture's alpha: a copy with no alpha is transparent once
    // premultiplied, and the split would leave only the green channel.
    const CIVector none{0, 0, 0, 0}, alpha{0, 0, 0, 1};
    const CIImage red = coreimage::colorMatrix(image, {1, 0, 0, 0}, none, none, alpha, none);
    const CIImage green = coreimage::colorMatrix(image, none, {0, 1, 0, 0}, none, alpha, none);
    const CIImage blue = coreimage::colorMatrix(image, none, none, {0, 0, 1, 0}, alpha, none);
    const CIImage redMoved = red.translated(-offset, 0).cropped(rect);
    const CIImage blueMoved = blue.translated(offset, 0).cropped(rect);
    const CIImage redGreen = coreimage::added(redMoved, green.cropped(rect), rect);
    return coreimage::added(redGreen, blueMoved, rect);
}

namespace {

// How far the channels split (in pixels) and how opaque each picture is at p.
struct Glitch {
    double offset;
    double toOpacity;
    double fromOpacity;
};

Glitch glitchAt(double p, double w)
{
    const double shift = keyframeValue({{0, 0}, {0.15, 0.6}, {0.4, 1.0}, {0.7, 0.8}, {0.9, 0.3}, {1, 0}}, p);
    return {0.03 * w * shift, keyframeValue({{0, 0}, {0.2, 0.2}, {0.6, 0.7}, {1, 1}}, p),
            keyframeValue({{0, 1}, {0.6, 0.7}, {0.9, 0.2}, {1, 0}}, p)};
}

// A split of half a pixel or less is not drawn.
bool splits(double offset) { return offset > 0.5; }

// Where a column of a channel picture moved right by `by` pixels (left when negative) takes its
// colour from, as the float layer resamples a picture moved by a fraction of a pixel: the pixel
// x0 mixed with the next by t, or nothing (x0 < 0) where that point lies beyond the row or the
// moved extent ends. The same in every row, so worked out once a frame.
struct MovedColumn {
    int x0 = -1;
    float t = 0;
};

std::vector<MovedColumn> movedColumns(int width, double by)
{
    std::vector<MovedColumn> columns(static_cast<size_t>(width));
    const int left = int(std::floor(by)), right = width + int(std::ceil(by));
    for (int column = std::max(0, left); column < std::min(width, right); ++column) {
        const double x = column + 0.5 - by;
        if (!(x >= 0 && x < width))
            continue;
        const double fx = std::clamp(x, 0.5, width - 0.5) - 0.5;
        const int x0 = int(std::floor(fx));
        columns[size_t(column)] = {x0, float(fx - x0)};
    }
    return columns;
}

} // namespace

CIImage GlitchTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                 const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        const Glitch glitch = glitchAt(p, w);
        const CIImage lower = imageWithOpacity(to, glitch.toOpacity).cropped(frame);
        const CIImage split = splits(glitch.offset) ? rgbSplit(from, glitch.offset, frame) : from;
        return coreimage::over(imageWithOpacity(split, glitch.fromOpacity).cropped(frame), lower, frame);
    });
}

namespace {

// A moved channel of one row, in bytes: the column's two source pixels mixed by 256ths, as the
// float layer resamples the channel's picture moved by a fraction of a pixel; clear where it lies
// beyond the row.
struct MovedBytes {
    int value = 0;
    int alpha = 0;
};

template <int shift> [[gnu::always_inline]] inline MovedBytes movedBytes(const QRgb *row, int width, int x0, int weight)
{
    if (x0 < 0)
        return {};
    const QRgb a = row[x0], b = x0 + 1 < width ? row[x0 + 1] : 0u;
    const int keep = premultiplied::fullWeight - weight;
    return {(int((a >> shift) & 0xffu) * keep + int((b >> shift) & 0xffu) * weight + 128) >> 8,
            (qAlpha(a) * keep + qAlpha(b) * weight + 128) >> 8};
}

} // namespace

// The same steps in one pass over the words, to within a level: each pixel takes its moved red
// and blue and its own green, summed and held as "CIAdditionCompositing" holds them, then fades
// over the faded incoming picture.
std::optional<QImage> GlitchTransition::renderPremultiplied(const QImage &outgoing, const QImage &incoming,
                                                            double progress) const
{
    const QImage from = premultiplied::inPictureForm(outgoing), to = premultiplied::inPictureForm(incoming);
    const int width = from.width();
    const Glitch glitch = glitchAt(progress, width);
    const bool split = splits(glitch.offset);
    auto columnsOf = [&](double by) {
        std::vector<std::pair<int, int>> columns;
        for (const MovedColumn &column : movedColumns(split ? width : 0, by))
            columns.emplace_back(column.x0, int(column.t * premultiplied::fullWeight + 0.5f));
        return columns;
    };
    const std::vector<std::pair<int, int>> redFrom = columnsOf(-glitch.offset), blueFrom = columnsOf(glitch.offset);
    auto weightOf = [](double opacity) {
        return opacity >= keptOpacity ? std::uint32_t(premultiplied::fullWeight) : std::uint32_t(premultiplied::weightOf(opacity));
    };
    const std::uint32_t fromWeight = weightOf(glitch.fromOpacity), toWeight = weightOf(glitch.toOpacity);
    return premultiplied::drawnByRows(from.size(), [&](int row, QRgb *line) {
        const QRgb *a = premultiplied::wordsOf(from, row), *b = premultiplied::wordsOf(to, row);
        for (int column = 0; column < width; ++column) {
            QRgb top = a[column];
            if (split) {
                const auto [redX, redWeight] = redFrom[size_t(column)];
                const auto [blueX, blueWeight] = blueFrom[size_t(column)];
                const MovedBytes red = movedBytes<16>(a, width, redX, redWeight);
                const MovedBytes blue = movedBytes<0>(a, width, blueX, blueWeight);
                const int redGreenAlpha = std::min(255, red.alpha + qAlpha(top));
                const int alpha = std::min(255, redGreenAlpha + blue.alpha);
                top = qRgba(std::min(alpha, std::min(redGreenAlpha, red.value)), std::min(alpha, std::min(redGreenAlpha, qGreen(top))),
                            std::min(alpha, blue.value), alpha);
            }
            const std::uint32_t upper = fromWeight == premultiplied::fullWeight ? top : premultiplied::mixedWords(0u, top, fromWeight);
            const std::uint32_t lower = toWeight == premultiplied::fullWeight ? b[column] : premultiplied::mixedWords(0u, b[column], toWeight);
            line[column] = premultiplied::wordOver(upper, lower);
        }
    });
}

} // namespace quorvel
