/*
 * Fades the outgoing picture out while it grows slightly, as the incoming one fades in over it and
 * swings around its final size. bounceZoomStep() alone decides scales and opacities, so the filter
 * path in render() and the QPainter path in renderPremultiplied() keep the same timing. Both draw
 * the outgoing picture first and the incoming one on top.
 */
#include "Quorvel/editor/rendering/compositor/transitions/BounceZoomTransition.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace quorvel {

namespace {

// The two pictures' scales about the centre and opacities at progress `p`.
struct BounceZoomStep {
    double fromScale, toScale, fromOpacity, toOpacity;
};

BounceZoomStep bounceZoomStep(double p)
{
    // The outgoing picture is gone at p = 0.4, after the incoming one has reached full opacity at
    // 0.3.
    const double d = p / 0.4;
    // The incoming scale is a damped sine: about 1.062 at p = 1/6, 0.984 at p = 0.5, and back to 1
    // at p = 1, so the transition ends on the unscaled picture.
    return {d > 1 ? 1.1 : 1 + 0.1 * d, 1 + std::sin(3 * std::numbers::pi * p) * std::exp(-4 * p) * 0.12, std::max(1 - d, 0.0),
            std::min(p / 0.3, 1.0)};
}

} // namespace

CIImage BounceZoomTransition::render(const CIImage &outgoing, const CIImage &incoming, double progress,
                                     const QRectF &extent) const
{
    return coreimage::renderInFrame(outgoing, incoming, progress, extent, [](const CIImage &from, const CIImage &to,
                                                                            double p, double w, double h) {
        const QRectF frame(0, 0, w, h);
        const QPointF c(w / 2, h / 2);
        const BounceZoomStep step = bounceZoomStep(p);
        // Cropping drops what the enlargement pushes past the frame.
        const CIImage a = coreimage::scaledAbout(from, step.fromScale, step.fromScale, c).cropped(frame);
        const CIImage b = coreimage::scaledAbout(to, step.toScale, step.toScale, c).cropped(frame);
        return coreimage::over(imageWithOpacity(b, step.toOpacity), imageWithOpacity(a, step.fromOpacity), frame);
    });
}

std::optional<QImage> BounceZoomTransition::renderPremultiplied(const QImage &outgoing, const QImage &incoming,
                                                                double progress) const
{
    const BounceZoomStep step = bounceZoomStep(progress);
    const QPointF c(outgoing.width() / 2.0, outgoing.height() / 2.0);
    QImage picture = premultiplied::transparentPicture(outgoing.size());
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    auto drawScaled = [&](const QImage &image, double scale, double opacity) {
        if (opacity < 0.001) // as imageWithOpacity leaves nothing to see
            return;
        // setTransform() replaces the previous matrix, so the second picture doesn't inherit the
        // first one's scale. The last translation applies to a point first: the centre goes to the
        // origin, is scaled there and goes back.
        painter.setTransform(QTransform::fromTranslate(c.x(), c.y()).scale(scale, scale).translate(-c.x(), -c.y()));
        painter.setOpacity(opacity >= 0.999 ? 1.0 : opacity);
        painter.drawImage(QPointF(0, 0), image);
    };
    drawScaled(outgoing, step.fromScale, step.fromOpacity);
    drawScaled(incoming, step.toScale, step.toOpacity);
    // Painting must be finished before the picture is moved into the return value, as the
    // painter's destructor would run only after that.
    painter.end();
    return picture;
}

} // namespace quorvel
