#include "Quorvel/editor/rendering/compositor/transitions/MorphTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "platform/imagefilters/FilterSupport.h"
#include "shared/process/LoggingService.h"

namespace quorvel {

namespace {

// The displacement a pixel of the blurred noise gives: its colour stretched about mid-grey (three
// times each colour less one, as "CIColorMatrix" computes it), unpremultiplied as the displacement
// reads it.
CIPixel displacementOf(const CIPixel &noise)
{
    const CIPixel s = imagefilters::unpremultiplied(noise);
    const CIPixel stretched = imagefilters::premultiplied({3.0f * s[0] - 1.0f, 3.0f * s[1] - 1.0f, 3.0f * s[2] - 1.0f, s[3]});
    return imagefilters::unpremultiplied(stretched);
}

} // namespace

CIImage MorphTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        if (!CIFilter::named(QStringLiteral("CIDisplacementDistortion"))) {
            LoggingService::log(QStringLiteral(
                "[MorphTransition] ⚠️ CIDisplacementDistortion filter unavailable — falling back to plain crossfade"));
            return crossfade(from, to, p, frame);
        }
        // The field: noise in cells of 4 % of the shorter side, blurred (20 at 1080 lines) from
        // beyond the frame and stretched about mid-grey. Blurred noise of single pixels is flat
        // grey and moved nothing, so the morph was a plain cross-fade.
        const double unit = std::min(w, h);
        const double cell = std::max(2.0, 0.04 * unit);
        const double radius = std::max(1.0, 20.0 * unit / 1080.0);
        const QRectF reach = frame.adjusted(-3 * radius, -3 * radius, 3 * radius, 3 * radius);
        const CIImage white = coreimage::colorImage(1, 1, 1, 1, frame);
        CIImage noise = coreimage::filtered(QStringLiteral("CIRandomGenerator"), {{kCIInputImageKey, white}})
                            .value_or(white);
        noise = coreimage::scaledAbout(noise, cell, cell, QPointF(0, 0)).cropped(reach);
        const CIImage field = coreimage::blurred(noise, radius, reach);
        // Each pixel moved by the field, both pictures, and their cross-fade, in one pass: the
        // field is read at pixel centres, where its samples are its pixels.
        const double amount = 0.05 * std::min(w, h);
        const double outgoingScale = p <= 0.5 ? 2 * p * amount : amount;
        const double incomingScale = p <= 0.5 ? amount : 2 * (1 - p) * amount;
        const PixelOpacity in(p), out(1 - p);
        return imagefilters::pixelsOf(CIImage::pixelRect(frame), [&](int x, int y) {
            const CIPixel d = displacementOf(field.pixel(x, y));
            const double cx = x + 0.5, cy = y + 0.5, mx = d[0] - 0.5, my = d[1] - 0.5;
            const CIPixel a = from.sample(cx + mx * outgoingScale, cy + my * outgoingScale);
            const CIPixel b = to.sample(cx + mx * incomingScale, cy + my * incomingScale);
            return imagefilters::additionPixel(in(b), out(a));
        });
    });
}

} // namespace quorvel
