#include "Quorvel/editor/rendering/compositor/transitions/GlitchTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"

#include <algorithm>
#include <cmath>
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

// One channel of a pixel kept as its own picture, as rgbSplit's colour matrices give it: that
// straight component and the alpha, premultiplied again (the other two components are zero).
struct KeptChannel {
    float value;
    float alpha;
};

template <int channel> KeptChannel channelOf(const CIPixel &pixel)
{
    const CIPixel s = imagefilters::unpremultiplied(pixel);
    CIPixel kept{0, 0, 0, s[3]};
    kept[channel] = s[channel];
    kept = imagefilters::premultiplied(kept);
    return {kept[channel], kept[3]};
}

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

// The moved channel picture's pixel, from one row of the kept channel.
template <int channel> CIPixel movedChannel(const std::vector<KeptChannel> &row, const MovedColumn &from)
{
    CIPixel out{0, 0, 0, 0};
    if (from.x0 < 0)
        return out;
    const KeptChannel a = row[size_t(from.x0)];
    const KeptChannel b = size_t(from.x0) + 1 < row.size() ? row[size_t(from.x0) + 1] : KeptChannel{0, 0};
    out[channel] = a.value + (b.value - a.value) * from.t;
    out[3] = a.alpha + (b.alpha - a.alpha) * from.t;
    return out;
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

// The same steps pixel by pixel in one pass.
std::optional<QImage> GlitchTransition::renderPremultiplied(const QImage &outgoing, const QImage &incoming,
                                                            double progress) const
{
    const QImage from = premultiplied::inPictureForm(outgoing), to = premultiplied::inPictureForm(incoming);
    const int width = from.width();
    const Glitch glitch = glitchAt(progress, width);
    const bool split = splits(glitch.offset);
    const std::vector<MovedColumn> redFrom = movedColumns(split ? width : 0, -glitch.offset);
    const std::vector<MovedColumn> blueFrom = movedColumns(split ? width : 0, glitch.offset);
    return premultiplied::drawnByRows(from.size(), [&](int row, QRgb *line) {
        const QRgb *a = premultiplied::wordsOf(from, row), *b = premultiplied::wordsOf(to, row);
        std::vector<KeptChannel> red(split ? size_t(width) : 0), blue(red.size());
        for (size_t column = 0; column < red.size(); ++column) {
            const CIPixel pixel = imagefilters::pixelOfWord(a[column]);
            red[column] = channelOf<0>(pixel);
            blue[column] = channelOf<2>(pixel);
        }
        for (int column = 0; column < width; ++column) {
            CIPixel top = imagefilters::pixelOfWord(a[column]);
            if (split) {
                const KeptChannel green = channelOf<1>(top);
                const CIPixel redGreen = imagefilters::additionPixel(movedChannel<0>(red, redFrom[size_t(column)]),
                                                                    CIPixel{0, green.value, 0, green.alpha});
                top = imagefilters::additionPixel(redGreen, movedChannel<2>(blue, blueFrom[size_t(column)]));
            }
            const CIPixel lower = premultiplied::pixelWithOpacity(imagefilters::pixelOfWord(b[column]), glitch.toOpacity);
            line[column] = imagefilters::wordOfPixel(
                imagefilters::sourceOverPixel(premultiplied::pixelWithOpacity(top, glitch.fromOpacity), lower));
        }
    });
}

} // namespace quorvel
