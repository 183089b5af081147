/*
 * Runs a frame through the filter pipelines as a CIImage and converts back to QImage only at the
 * end. The filtering path first decides whether anything would change and takes the instance's
 * lock only if so. The transition functions are static and touch no member: they bring both sides
 * onto one output rectangle with the same fitting helper, then blend. Failure differs between the
 * two: filtering falls back to the input frame, while a transition yields no image.
 */
#include "Quorvel/editor/rendering/preview/VideoFilterEngineService.h"

#include "Quorvel/editor/rendering/compositor/ChromaKey.h"
#include "Quorvel/editor/rendering/compositor/ClipEffectPipeline.h"
#include "Quorvel/editor/rendering/compositor/FaceBeautyPipeline.h"
#include "Quorvel/editor/rendering/compositor/transitions/TransitionDefinition.h"
#include "Quorvel/editor/rendering/compositor/VideoFilterPipeline.h"

#include <QTransform>

#include <algorithm>

namespace quorvel {

namespace {

// The frame scaled by the mode, centred on `out` and cropped to it.
CIImage engineFitted(const CIImage &frame, VideoFitMode mode, const QRectF &out)
{
    const QRectF e = frame.extentF();
    // An empty side would make the ratios below divide by zero or collapse the frame, so only the
    // crop is applied.
    if (e.width() <= 0 || e.height() <= 0 || out.width() <= 0 || out.height() <= 0)
        return frame.cropped(out);
    const double rx = out.width() / e.width(), ry = out.height() / e.height();
    double sx = 1, sy = 1;
    // For a 1920 × 1080 frame in a 1080 × 1080 output, rx is 0.5625 and ry is 1. Fill takes 1 and
    // loses 420 pixels at each side, fit takes 0.5625 and leaves bands above and below a picture
    // 607.5 high, and stretch uses both ratios. Native keeps the scale at 1.
    switch (mode) {
    case VideoFitMode::fill: sx = sy = std::max(rx, ry); break;
    case VideoFitMode::fit: sx = sy = std::min(rx, ry); break;
    case VideoFitMode::stretch: sx = rx; sy = ry; break;
    case VideoFitMode::native: break;
    }
    // QTransform products apply from left to right: the frame's centre moves to the origin, is
    // scaled there, then moves to the output's centre. Another order would scale the offset as
    // well and push the picture off centre.
    const QTransform t = QTransform::fromTranslate(-e.center().x(), -e.center().y()) * QTransform::fromScale(sx, sy)
                         * QTransform::fromTranslate(out.center().x(), out.center().y());
    return frame.transformed(t).cropped(out);
}

// Turns the null image of a failed conversion into an empty optional, so callers have one failure
// to test for.
std::optional<QImage> engineRendered(const CIImage &blend, const QRectF &out)
{
    QImage rendered = blend.toQImage(out);
    if (rendered.isNull())
        return std::nullopt;
    return rendered;
}

} // namespace

VideoFilterEngineService &VideoFilterEngineService::shared()
{
    // Built on the first call; C++ makes that initialisation thread-safe. Callers of this instance
    // share its lock, while a separately constructed service has its own.
    static VideoFilterEngineService engine(FaceBeautyPipeline::shared());
    return engine;
}

VideoFilterEngineService::VideoFilterEngineService(std::shared_ptr<FaceBeautyPipeline> beauty)
    : m_beauty(std::move(beauty))
{
}

QImage VideoFilterEngineService::applyFilters(const QImage &frame, const QList<VideoFilterModel> &filters,
                                              const QList<BeautyFilterModel> &beautyFilters, const QUuid &segmentID,
                                              const std::optional<ChromaKeyConfig> &chromaKey,
                                              const QList<ClipEffectModel> &clipEffects, std::optional<double> time)
{
    // Neutral filters are dropped and the rest keep their order, so a list holding nothing but
    // neutral ones counts as no filter in the test below.
    QList<VideoFilterModel> colour;
    for (const VideoFilterModel &filter : filters) {
        if (!filter.isNeutral())
            colour.append(filter);
    }
    QList<BeautyFilterModel> beauty;
    for (const BeautyFilterModel &filter : beautyFilters) {
        if (!filter.isNeutral())
            beauty.append(filter);
    }
    // Without a time no clip effect can be active, whatever the list holds.
    const bool effectActive = time && std::any_of(clipEffects.begin(), clipEffects.end(),
                                                  [&](const ClipEffectModel &effect) { return effect.isActive(*time); });
    // The untouched frame goes back before the lock is taken, so it neither waits for another
    // render nor passes through a CIImage conversion.
    if (colour.isEmpty() && beauty.isEmpty() && !chromaKey && !effectActive)
        return frame;
    if (frame.isNull() || frame.width() <= 0 || frame.height() <= 0)
        return frame;

    // Held until the function returns, so the final conversion to QImage is covered as well as the
    // pipeline calls.
    const QMutexLocker serial(&m_serial);
    // Measured in pixels, not in points: the device pixel ratio plays no part until the result is
    // finished.
    const QRectF working(0, 0, frame.width(), frame.height());
    CIImage image = CIImage::fromQImage(frame);
    if (!colour.isEmpty())
        image = VideoFilterPipeline::shared().apply(colour, image, working);
    if (chromaKey)
        image = applyChromaKey(*chromaKey, image);
    // A service constructed with a null pipeline skips beauty filters and still applies the other
    // steps.
    if (!beauty.isEmpty() && m_beauty)
        image = m_beauty->apply(beauty, image, segmentID);
    // The whole list is passed on, including effects not active at this time, when another
    // adjustment has brought the frame this far.
    if (time && !clipEffects.isEmpty())
        image = ClipEffectPipeline::render(clipEffects, image, working, *time);
    QImage rendered = image.toQImage(working);
    if (rendered.isNull())
        return frame;
    // Carries the ratio over so the result keeps its size on screen: 400 pixels at ratio 2 still
    // cover 200 points.
    rendered.setDevicePixelRatio(frame.devicePixelRatio());
    return rendered;
}

std::optional<QImage> VideoFilterEngineService::renderTransitionFrame(const QImage &outgoing, VideoFitMode outgoingMode,
                                                                      const QImage &incoming, VideoFitMode incomingMode,
                                                                      TimelineTransitionType type, int width, int height,
                                                                      double progress)
{
    if (width <= 0 || height <= 0 || outgoing.isNull() || incoming.isNull())
        return std::nullopt;
    // The requested size is checked before any image of that size is rendered.
    if (!CIImage::fitsInMemory(QRect(0, 0, width, height)))
        return std::nullopt;
    const QRectF out(0, 0, width, height);
    const CIImage a = engineFitted(CIImage::fromQImage(outgoing), outgoingMode, out);
    const CIImage b = engineFitted(CIImage::fromQImage(incoming), incomingMode, out);
    return engineRendered(blendTransition(a, b, type, progress, out), out);
}

QImage VideoFilterEngineService::fittedFrame(const QImage &frame, VideoFitMode mode, QSize size)
{
    if (frame.isNull() || size.isEmpty() || !CIImage::fitsInMemory(QRect(QPoint(), size)))
        return QImage();
    const QRectF out(0, 0, size.width(), size.height());
    // At equal sizes both ratios are 1, so no mode would scale or move anything and the frame is
    // returned as it is.
    return frame.size() == size ? frame : engineFitted(CIImage::fromQImage(frame), mode, out).toQImage(out);
}

std::optional<QImage> VideoFilterEngineService::renderTransitionPreview(const QImage &outgoing, const QImage &incoming,
                                                                        TimelineTransitionType type, double progress)
{
    if (outgoing.isNull() || incoming.isNull())
        return std::nullopt;
    const CIImage a = CIImage::fromQImage(outgoing);
    // The outgoing frame defines the output, so it needs no fitting; only the incoming one is
    // scaled and cropped to match.
    const QRectF out = a.extentF();
    if (out.isEmpty())
        return std::nullopt;
    const CIImage b = engineFitted(CIImage::fromQImage(incoming), VideoFitMode::fill, out);
    auto rendered = engineRendered(blendTransition(a, b, type, progress, out), out);
    if (rendered)
        rendered->setDevicePixelRatio(outgoing.devicePixelRatio());
    return rendered;
}

} // namespace quorvel
