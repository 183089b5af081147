/*
 * Lays two pictures onto equal transparent canvases and mixes them into one premultiplied frame.
 * renderTransitionFrame rounds the asked size, turns away unusable input, has fittedPicture place
 * each side, then hands both to the type's own renderer or to a crossfade. renderTransitionPreview
 * takes the same path with both sides filling the outgoing picture's size. Nothing is kept between
 * calls.
 */
#include "Quorvel/editor/ui/canvas/TransitionBlend.h"

#include "Quorvel/editor/rendering/compositor/TransitionDefinition.h"
#include "platform/imagefilters/CIImage.h"

#include <QPainter>

#include <cmath>

namespace quorvel {

QImage fittedPicture(const QImage &image, VideoFitMode fitMode, QSize size)
{
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    if (image.isNull() || size.isEmpty())
        return canvas;
    QSizeF drawn(size);
    if (fitMode == VideoFitMode::fit || fitMode == VideoFitMode::fill) {
        // A 1920x1080 picture on a 1000x1000 canvas is drawn 1000x562.5 for fit and about
        // 1777.8x1000 for fill. The other modes keep the canvas size and so may distort.
        drawn = QSizeF(image.size()).scaled(QSizeF(size), fitMode == VideoFitMode::fit ? Qt::KeepAspectRatio
                                                                                        : Qt::KeepAspectRatioByExpanding);
    }
    // With fill the offset turns negative, about -388.9 in that example, and the painter cuts off
    // the overhang evenly on both sides.
    const QRectF target((size.width() - drawn.width()) / 2, (size.height() - drawn.height()) / 2, drawn.width(),
                        drawn.height());
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    return canvas;
}

std::optional<QImage> renderTransitionFrame(const QImage &outgoing, VideoFitMode outgoingFit, const QImage &incoming,
                                            VideoFitMode incomingFit, TimelineTransitionType type, QSizeF size,
                                            double progress)
{
    const QSize pixels(int(std::lround(size.width())), int(std::lround(size.height())));
    // Tested after rounding, so a side of 0.4 counts as empty, and before the canvases are
    // allocated.
    if (pixels.isEmpty() || outgoing.isNull() || incoming.isNull() || !CIImage::fitsInMemory(QRect(QPoint(), pixels)))
        return std::nullopt;
    const CIImage from = CIImage::fromQImage(fittedPicture(outgoing, outgoingFit, pixels));
    const CIImage to = CIImage::fromQImage(fittedPicture(incoming, incomingFit, pixels));
    const QRectF extent(0, 0, pixels.width(), pixels.height());
    const TransitionDefinition definition = TransitionDefinition::definition(type);
    // Only the crossfade gets a clamped progress; a type's own renderer receives the value as
    // passed.
    const CIImage blended = definition.ciRenderer ? definition.ciRenderer->render(from, to, progress, extent)
                                                  : crossfade(from, to, std::clamp(progress, 0.0, 1.0), extent);
    QImage result = blended.toQImage(extent);
    if (result.isNull())
        return std::nullopt;
    return result.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

std::optional<QImage> renderTransitionPreview(const QImage &outgoing, const QImage &incoming, TimelineTransitionType type,
                                              double progress)
{
    return renderTransitionFrame(outgoing, VideoFitMode::fill, incoming, VideoFitMode::fill, type, QSizeF(outgoing.size()),
                                 progress);
}

} // namespace quorvel
