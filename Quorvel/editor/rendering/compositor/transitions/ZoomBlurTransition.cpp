#include "Quorvel/editor/rendering/compositor/transitions/ZoomBlurTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/EnlargedPicture.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"
#include "Quorvel/editor/rendering/compositor/transitions/ZoomStreak.h"
#include "platform/imagefilters/FilterSupport.h"
#include "platform/imagefilters/VectorUnits.h"
#include "platform/imagefilters/WidePixelKernels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quorvel {

namespace {

// How far the outgoing picture is enlarged and streaked at p, and how opaque the two are.
struct ZoomStep {
    double scale;
    double amount;
    PixelOpacity top;
    PixelOpacity base;
};

ZoomStep zoomStep(double p, double w, double h)
{
    const double e = coreimage::eased(p);
    return {1 + 0.15 * e, 0.04 * std::min(w, h) * e, PixelOpacity(keyframeValue({{0, 1}, {0.5, 0.8}, {0.85, 0.3}, {1, 0}}, p)),
            PixelOpacity(keyframeValue({{0, 0}, {0.3, 0.4}, {0.7, 0.85}, {1, 1}}, p))};
}

// A streak of half a pixel or less is not drawn.
bool streaks(double amount) { return amount > 0.5; }

// A premultiplied pixel faded: every component scaled by the opacity. The float layer's colour
// matrix unpremultiplies, scales the alpha and premultiplies again, the same but for float
// rounding.
[[gnu::always_inline]] inline CIPixelLanes faded(CIPixelLanes p, const PixelOpacity &opacity)
{
    return opacity.fades ? p * opacity.opacity : p;
}

#if defined(__x86_64__)
// fadedOverRow() two pixels at a time, as far as pairs go; returns how many pixels it drew. A
// product by 1 is the pixel itself, so the side that does not fade is multiplied all the same.
[[gnu::target("avx2,fma")]] int wideFadedOverRow(const float *tops, const QRgb *below, int width, const ZoomStep &step, QRgb *line)
{
    namespace wide = imagefilters::wide;
    const __m256 topOpacity = _mm256_set1_ps(step.top.fades ? step.top.opacity : 1.0f);
    const __m256 baseOpacity = _mm256_set1_ps(step.base.fades ? step.base.opacity : 1.0f);
    int x = 0;
    for (; x + 2 <= width; x += 2) {
        const __m256 top = _mm256_mul_ps(_mm256_loadu_ps(tops + size_t(x) * 4), topOpacity);
        const __m256 base = _mm256_mul_ps(wide::pixelsOfWords(below + x), baseOpacity);
        const std::uint64_t words = wide::wordsOfPixels(wide::sourceOver(top, base));
        std::memcpy(line + x, &words, sizeof words);
    }
    return x;
}
#endif

// A row of the streaked picture (the enlarged one where nothing streaks), `tops`, four floats a
// pixel, faded over the row of incoming words `below` faded, into `line`.
void fadedOverRow(const float *tops, const QRgb *below, int width, const ZoomStep &step, QRgb *line)
{
    int x = 0;
#if defined(__x86_64__)
    if (imagefilters::hasWideFusedVectors())
        x = wideFadedOverRow(tops, below, width, step, line);
#endif
    for (; x < width; ++x) {
        const CIPixelLanes top = faded(lanesOf(tops + size_t(x) * 4), step.top);
        const CIPixelLanes base = faded(lanesOf(imagefilters::pixelOfWord(below[x]).data()), step.base);
        const CIPixelLanes over = imagefilters::sourceOverLanes(top, base);
        CIPixel pixel;
        std::memcpy(pixel.data(), &over, sizeof over);
        line[x] = imagefilters::wordOfPixel(pixel);
    }
}

} // namespace

CIImage ZoomBlurTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                   const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        const QPointF c(w / 2, h / 2);
        const ZoomStep step = zoomStep(p, w, h);
        const double k = step.scale;
        // Only the part of the enlarged picture inside the frame is resampled.
        CIImage zoomed = k == 1 ? from.cropped(frame) : from.transformed(coreimage::scaledAboutTransform(k, k, c), frame);
        if (streaks(step.amount)) {
            const auto out = coreimage::filtered(QStringLiteral("CIZoomBlur"), {{kCIInputImageKey, zoomed},
                                                                                {kCIInputCenterKey, CIVector{c.x(), c.y()}},
                                                                                {QStringLiteral("inputAmount"), step.amount}});
            if (out)
                zoomed = out->cropped(frame);
        }
        // The streaked picture faded over the faded incoming one, in one pass.
        return imagefilters::combinePixels(zoomed, to, imagefilters::unitedExtent(zoomed, to),
                                           [&step](const CIPixel &a, const CIPixel &b) {
                                               return imagefilters::sourceOverPixel(step.top(a), step.base(b));
                                           })
            .cropped(frame);
    });
}

// The same steps on the 8-bit pictures: the enlarged picture, then the streak and the fade over
// the incoming picture in one pass.
std::optional<QImage> ZoomBlurTransition::renderPremultiplied(const QImage &outgoing, const QImage &incoming,
                                                              double progress) const
{
    if (!CIFilter::named(QStringLiteral("CIZoomBlur")))
        return std::nullopt;
    const int width = outgoing.width(), height = outgoing.height();
    const QPointF c(width / 2.0, height / 2.0);
    const ZoomStep step = zoomStep(progress, width, height);
    const double k = step.scale;
    // The enlarged picture in floats, bottom row first, as the streak reads it.
    const CIImage zoomed = premultiplied::enlargedPicture(outgoing, k, c);
    const ZoomStreak streak(zoomed, c, step.amount);
    const bool streaked = streaks(step.amount);
    const QImage to = premultiplied::inPictureForm(incoming);
    const float *pixels = zoomed.data();
    return premultiplied::drawnByRows(outgoing.size(), [&](int row, QRgb *line) {
        const int y = height - 1 - row;
        // The row's streak first, in one pass of its own, then the two pictures' fade.
        std::vector<float> streakedRow(streaked ? size_t(width) * 4 : 0);
        if (streaked)
            streak.row(y, streakedRow.data());
        const float *tops = streaked ? streakedRow.data() : pixels + size_t(y) * size_t(width) * 4;
        fadedOverRow(tops, premultiplied::wordsOf(to, row), width, step, line);
    });
}

} // namespace quorvel
