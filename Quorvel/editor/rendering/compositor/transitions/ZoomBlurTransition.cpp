#include "Quorvel/editor/rendering/compositor/transitions/ZoomBlurTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"
#include "platform/imagefilters/FilterSupport.h"

#include <cstring>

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

// "CIZoomBlur" of a picture at its pixel (x, y): the mean of twelve samples on the line towards
// the centre, over `amount` pixels, as the filter takes them. The picture is the float layer's
// own (four floats a pixel, bottom row first), so a sample inside reads its four neighbours as
// they lie; the samples are equally spaced, so each is a step on from the one before.
class ZoomStreak {
public:
    ZoomStreak(const CIImage &picture, QPointF center, double amount)
        : m_picture(picture), m_center(center), m_amount(amount), m_width(picture.extent().width()),
          m_height(picture.extent().height())
    {
    }

    CIPixel at(int px, int py) const
    {
        constexpr int samples = 12;
        const double x = px + 0.5, y = py + 0.5;
        const double dx = m_center.x() - x, dy = m_center.y() - y;
        const double distance = std::sqrt(dx * dx + dy * dy);
        const double reach = distance > 0 ? std::min(1.0, m_amount / distance) : 0.0;
        const double stepX = dx * reach / (samples - 1), stepY = dy * reach / (samples - 1);
        CIPixelLanes sum{0, 0, 0, 0};
        if (within(x, y) && within(x + dx * reach, y + dy * reach)) {
            const float *pixels = m_picture.data();
            const size_t stride = size_t(m_width) * 4;
            double fx = x - 0.5, fy = y - 0.5;
            for (int s = 0; s < samples; ++s, fx += stepX, fy += stepY) {
                const int x0 = floorToInt(fx), y0 = floorToInt(fy);
                const float *a = pixels + size_t(y0) * stride + size_t(x0) * 4;
                sum += bilinearLanes(a, a + stride, float(fx - x0), float(fy - y0));
            }
        } else {
            for (int s = 0; s < samples; ++s)
                sum += lanesOf(m_picture.sample(x + stepX * s, y + stepY * s).data());
        }
        sum *= 1.0f / float(samples);
        CIPixel out;
        std::memcpy(out.data(), &sum, sizeof sum);
        return out;
    }

private:
    // Points this far inside have all four neighbours inside, with half a pixel to spare.
    bool within(double x, double y) const { return x >= 1.0 && x <= m_width - 1.0 && y >= 1.0 && y <= m_height - 1.0; }

    const CIImage &m_picture;
    QPointF m_center;
    double m_amount;
    int m_width;
    int m_height;
};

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
    const premultiplied::TransformedPicture enlarged(premultiplied::sampledPicture(outgoing),
                                                     k == 1 ? QTransform() : coreimage::scaledAboutTransform(k, k, c));
    // The enlarged picture in floats, bottom row first, as the streak reads it.
    const CIImage zoomed = imagefilters::pixelsOf(QRect(0, 0, width, height), [&](int x, int y) { return enlarged.pixel(x, y); });
    const ZoomStreak streak(zoomed, c, step.amount);
    const bool streaked = streaks(step.amount);
    const QImage to = premultiplied::inPictureForm(incoming);
    return premultiplied::drawnByRows(outgoing.size(), [&](int row, QRgb *line) {
        const QRgb *b = premultiplied::wordsOf(to, row);
        const int y = height - 1 - row;
        for (int x = 0; x < width; ++x) {
            const CIPixel top = streaked ? streak.at(x, y) : zoomed.pixel(x, y);
            line[x] = imagefilters::wordOfPixel(
                imagefilters::sourceOverPixel(step.top(top), step.base(imagefilters::pixelOfWord(b[x]))));
        }
    });
}

} // namespace quorvel
