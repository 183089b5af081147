#include "Quorvel/editor/rendering/compositor/transitions/GlitchTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"

#include <algorithm>
#include <cmath>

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
// straight component and the alpha, premultiplied again.
CIPixel channelOf(const CIPixel &pixel, int channel)
{
    const CIPixel s = imagefilters::unpremultiplied(pixel);
    CIPixel kept{0, 0, 0, s[3]};
    kept[size_t(channel)] = s[size_t(channel)];
    return imagefilters::premultiplied(kept);
}

// The channel picture of one row moved right by `by` pixels (left when negative), as the float
// layer resamples a picture moved by a fraction of a pixel: a linear mix of the two pixels about
// the point it came from, transparent where that lies beyond the row or the moved extent ends.
CIPixel movedChannel(const QRgb *line, int width, int column, double by, int channel)
{
    const int left = int(std::floor(by)), right = width + int(std::ceil(by));
    const double x = column + 0.5 - by;
    if (column < left || column >= right || !(x >= 0 && x < width))
        return CIPixel{0, 0, 0, 0};
    const double fx = std::clamp(x, 0.5, width - 0.5) - 0.5;
    const int x0 = int(std::floor(fx));
    const float t = float(fx - x0);
    const CIPixel a = channelOf(imagefilters::pixelOfWord(line[x0]), channel);
    const CIPixel b = x0 + 1 < width ? channelOf(imagefilters::pixelOfWord(line[x0 + 1]), channel) : CIPixel{0, 0, 0, 0};
    CIPixel out;
    for (int i = 0; i < 4; ++i)
        out[i] = a[i] + (b[i] - a[i]) * t;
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
    return premultiplied::drawnByRows(from.size(), [&](int row, QRgb *line) {
        const QRgb *a = premultiplied::wordsOf(from, row), *b = premultiplied::wordsOf(to, row);
        for (int column = 0; column < width; ++column) {
            CIPixel top = imagefilters::pixelOfWord(a[column]);
            if (split) {
                const CIPixel redGreen = imagefilters::additionPixel(movedChannel(a, width, column, -glitch.offset, 0),
                                                                    channelOf(top, 1));
                top = imagefilters::additionPixel(redGreen, movedChannel(a, width, column, glitch.offset, 2));
            }
            const CIPixel lower = premultiplied::pixelWithOpacity(imagefilters::pixelOfWord(b[column]), glitch.toOpacity);
            line[column] = imagefilters::wordOfPixel(
                imagefilters::sourceOverPixel(premultiplied::pixelWithOpacity(top, glitch.fromOpacity), lower));
        }
    });
}

} // namespace quorvel
