/*
 * Paints one output frame synchronously with QPainter, and answers separately which tracks such a
 * frame needs, so both must judge a layer's visibility alike.
 */
#include "platform/player/PlainVideoCompositor.h"

#include <QPainter>

namespace quorvel {

void PlainVideoCompositor::startVideoCompositionRequest(std::shared_ptr<AsynchronousVideoCompositionRequest> request)
{
    // Each path finishes the request once: here with an error, or at the end with the frame.
    std::optional<QImage> buffer = request->renderContext().newPixelBuffer();
    if (!buffer) {
        request->finishWithError(VideoCompositionError{QStringLiteral("SoftwarePlayer"), 3,
                                                       QStringLiteral("Failed to create output buffer")});
        return;
    }
    const auto &instruction = request->videoCompositionInstruction();
    const CompositionTime &time = request->compositionTime();
    QPainter painter(&*buffer);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (instruction) {
        const LayerInstructionList &layers = instruction->layerInstructions();
        // Backwards, since later painting covers earlier: with layers [A, B], B is painted first
        // and A over it.
        for (auto layer = layers.crbegin(); layer != layers.crend(); ++layer) {
            if (!*layer)
                continue;
            const auto frame = request->sourceFrameByTrackID((*layer)->trackID());
            const double opacity = (*layer)->opacityAt(time);
            if (!frame || opacity <= 0)
                continue;
            painter.save();
            painter.setTransform(request->renderContext().renderTransform(), false);
            // Combined in front of the render transform: with a layer shift of 100 and a render
            // scale of 0.5, x = 0 lands at 50.
            painter.setTransform((*layer)->transformAt(time), true);
            painter.setOpacity(std::min(1.0, opacity));
            // Set after the transforms, so the crop is in the layer's own coordinates; restore()
            // keeps it off the next layer.
            if (const auto crop = (*layer)->cropRectangleAt(time))
                painter.setClipRect(*crop);
            // A source converted at a preview scale still measures its own size (its device pixel ratio).
            painter.drawImage(QRectF(QPointF(0, 0), frame->deviceIndependentSize()), *frame);
            painter.restore();
        }
    }
    // Painting must end before the image is moved out from under the painter.
    painter.end();
    request->finishWithComposedVideoFrame(std::move(*buffer));
}

std::optional<QSet<std::int32_t>> PlainVideoCompositor::tracksDrawn(const VideoCompositionInstructionProtocol &instruction,
                                                                   const CompositionTime &time) const
{
    QSet<std::int32_t> drawn;
    // The same opacity test as in painting; a track used by two layers is listed once.
    for (const auto &layer : instruction.layerInstructions())
        if (layer && layer->opacityAt(time) > 0)
            drawn.insert(layer->trackID());
    return drawn;
}

} // namespace quorvel
