#include "Quorvel/editor/rendering/compositor/transitions/SpinTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "platform/imagefilters/FilterSupport.h"

#include <numbers>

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

} // namespace

CIImage SpinTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                               const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        const QPointF c(w / 2, h / 2);
        const double e = coreimage::eased(p);
        const double pi = std::numbers::pi;
        const TurnedSide top = turnedSide(to, e * pi - pi, 0.3 + 0.7 * e, e, c, frame);
        const TurnedSide bottom = turnedSide(from, e * pi, 1 - 0.7 * e, 1 - e, c, frame);
        // The incoming picture over the outgoing one, and both over clear, in one pass.
        return imagefilters::pixelsOf(CIImage::pixelRect(frame), [&](int x, int y) {
            return imagefilters::sourceOverPixel(top.pixel(x, y), bottom.pixel(x, y));
        });
    });
}

} // namespace quorvel
