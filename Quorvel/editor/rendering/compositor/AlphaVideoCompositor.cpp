/*
 * Turns a composition request into one finished frame. The job on the shared render queue collects
 * the source frames that exist, sorts them bottom to top, has the layer pipeline draw them into a
 * new buffer, tags the buffer with a colour space and hands it back. The transitions active at the
 * frame's time are looked up once and steer both the drawing and the diagnostics. The frame
 * counter and the log throttle carry over from frame to frame without a lock, so calls of
 * `composeFrame` on one compositor must not overlap.
 */
#include "Quorvel/editor/rendering/compositor/AlphaVideoCompositor.h"

#include "Quorvel/editor/rendering/compositor/CompositorFrameDiagnostics.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/SerialQueue.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"

#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <limits>

namespace quorvel {

namespace {

bool compositorDebugEnabled()
{
    return FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::playback, false);
}

// One track's contribution to the current frame. It is created only when a source frame was found,
// so `frame` needs no presence check later on.
struct CompositorLayer {
    std::shared_ptr<const VideoCompositionLayerInstruction> instruction;
    std::int32_t trackID = 0;
    QImage frame;
};

VideoCompositionError compositorError(int code, const QString &message)
{
    return VideoCompositionError{AlphaVideoCompositor::errorDomain, code, message};
}

} // namespace

void AlphaVideoCompositor::registerClass()
{
    // The factory has to produce a `shared_ptr`: queued jobs reach the compositor through
    // `weak_from_this()`, which is empty for an object that no `shared_ptr` owns, and its requests
    // would then never be composed.
    VideoCompositorRegistry::registerClass(className, [] { return std::make_shared<AlphaVideoCompositor>(); });
}

AlphaVideoCompositor::AlphaVideoCompositor()
    : m_fallbackColorSpace(QColorSpace::SRgb)
{
}

// The queue is created on first use and never deleted, so it outlives every compositor as well as
// the static objects torn down at exit.
SerialQueue &AlphaVideoCompositor::renderQueue()
{
    // One queue for every compositor: a compositor is never destroyed by its own job, and
    // requests are composed one at a time whichever item asks.
    static SerialQueue *queue = new SerialQueue(QStringLiteral("quorvel.alphaCompositor.render"));
    return *queue;
}

void AlphaVideoCompositor::startVideoCompositionRequest(std::shared_ptr<AsynchronousVideoCompositionRequest> request)
{
    // The job owns the request but holds the compositor only weakly, so waiting requests do not
    // prolong its life. Once locked, `self` keeps it alive until the whole frame is done.
    renderQueue().post([weak = weak_from_this(), request = std::move(request)] {
        if (const std::shared_ptr<AlphaVideoCompositor> self = weak.lock())
            self->composeFrame(*request);
    });
}

// A key decides only when its map is not empty and the two values differ; otherwise the next key
// is tried. Equal IDs end at `a > b`, which is false, as the strict ordering demanded by the sort
// requires.
bool AlphaVideoCompositor::compareCompositingTracks(const AlphaVideoCompositionInstruction &instruction, TrackID a, TrackID b)
{
    const auto &contents = instruction.contents();
    if (!contents.trackPriorityMap.isEmpty()) {
        // A larger number is drawn earlier and so lies lower: of priorities 0 and 1, the track
        // with 0 ends up on top. A track missing from the map gets the largest value and sinks to
        // the bottom.
        const int pa = contents.trackPriorityMap.value(a, std::numeric_limits<int>::max());
        const int pb = contents.trackPriorityMap.value(b, std::numeric_limits<int>::max());
        if (pa != pb)
            return pa > pb;
    }
    if (!contents.trackZIndexMap.isEmpty()) {
        const double za = contents.trackZIndexMap.value(a, -std::numeric_limits<double>::max());
        const double zb = contents.trackZIndexMap.value(b, -std::numeric_limits<double>::max());
        if (za != zb)
            return za < zb;
    }
    if (!contents.trackOrderMap.isEmpty()) {
        // Order works like priority: the track with the lower number is drawn later and covers the
        // other.
        const qint64 oa = contents.trackOrderMap.value(a, std::numeric_limits<qint64>::max());
        const qint64 ob = contents.trackOrderMap.value(b, std::numeric_limits<qint64>::max());
        if (oa != ob)
            return oa > ob;
    }
    return a > b;
}

std::optional<QSet<std::int32_t>> AlphaVideoCompositor::tracksDrawn(const VideoCompositionInstructionProtocol &instruction,
                                                                   const CompositionTime &time) const
{
    // No value means that the instruction is of another type and nothing can be said about its
    // tracks, whereas an empty set means that no track is drawn.
    const auto *alpha = dynamic_cast<const AlphaVideoCompositionInstruction *>(&instruction);
    if (!alpha)
        return std::nullopt;
    const auto transitions = alpha->activeTransitions(time);
    QSet<std::int32_t> drawn;
    for (const auto &layer : alpha->layerInstructions()) {
        if (!layer)
            continue;
        const TrackID track = layer->trackID();
        // Transition membership is tested first, so a track in an active transition counts even
        // while its own opacity is 0. Otherwise the ramp and the segment opacity multiply, and two
        // moderate values can together fall below the threshold.
        if (transitions.contains(track)
            || layer->opacityAt(time) * alpha->segmentOpacity(track, time) >= CompositorLayerPipeline::visibleOpacity)
            drawn.insert(track);
    }
    return drawn;
}

bool AlphaVideoCompositor::canRenderToBuffer(const QImage &buffer)
{
    // Must come before the format test: a null image has an invalid format too and would be logged
    // with the wrong cause.
    if (buffer.isNull()) {
        compositorLog(QStringLiteral("[AlphaVideoCompositor] ❌ CVPixelBufferGetBaseAddress returned nil"));
        return false;
    }
    // Layers are drawn straight into the buffer as 8-bit premultiplied B, G, R, A; a buffer in
    // any other layout would hold a picture that players read wrongly.
    if (buffer.format() != videoFramePixelFormat) {
        compositorLog(QStringLiteral("[AlphaVideoCompositor] ❌ CGContext creation failed — %1x%2 bpr=%3")
                          .arg(buffer.width())
                          .arg(buffer.height())
                          .arg(buffer.bytesPerLine()));
        return false;
    }
    return true;
}

// Every path finishes the request exactly once, with error 1 for a foreign instruction, error 3
// when no buffer could be made, error -1 for an unusable buffer, or the composed frame. A new
// early return has to finish the request as well, or its player is left waiting.
void AlphaVideoCompositor::composeFrame(AsynchronousVideoCompositionRequest &request)
{
    const auto started = std::chrono::steady_clock::now();
    const auto *instruction = dynamic_cast<const AlphaVideoCompositionInstruction *>(request.videoCompositionInstruction().get());
    if (!instruction) {
        request.finishWithError(compositorError(1, QStringLiteral("Invalid instruction type")));
        return;
    }
    const QSizeF renderSize = request.renderContext().size();
    const double seconds = request.compositionTime().seconds();
    const bool debug = compositorDebugEnabled();

    QList<CompositorLayer> layers;
    const LayerInstructionList &layerInstructions = instruction->layerInstructions();
    for (const auto &layerInstruction : layerInstructions) {
        if (!layerInstruction)
            continue;
        const std::int32_t track = layerInstruction->trackID();
        // A track without a source frame is left out and the others are still drawn; a gap in one
        // track does not fail the frame.
        if (const auto frame = request.sourceFrameByTrackID(track)) {
            layers.append(CompositorLayer{layerInstruction, track, *frame});
            if (debug && CompositorDiagnosticThrottle::allows(m_throttle.lastBufferDiag, track, seconds))
                compositorLog(CompositorFrameDiagnostics::bufferLine(seconds, track, *frame, m_fallbackColorSpace));
        } else if (debug && CompositorDiagnosticThrottle::allows(m_throttle.lastMissingFrame, track, seconds)) {
            const auto &zMap = instruction->contents().trackZIndexMap;
            compositorLog(QStringLiteral("[AlphaVideoCompositor] ⚠️ Missing source frame time=%1s trackID=%2 zIndex=%3 clipWindows=%4")
                              .arg(compositorSeconds(seconds), QString::number(track),
                                   formatFixed(zMap.value(track, -std::numeric_limits<double>::max()), 2),
                                   instruction->contents().clipSegmentsByTrackID.contains(track) ? QStringLiteral("true")
                                                                                                  : QStringLiteral("false")));
        }
    }
    // Layers that name the same track compare as equal, and the stable sort keeps them in
    // instruction order, so their stacking does not vary between frames.
    std::stable_sort(layers.begin(), layers.end(), [instruction](const CompositorLayer &a, const CompositorLayer &b) {
        return compareCompositingTracks(*instruction, a.trackID, b.trackID);
    });
    if (m_traceFrameCount < maxTraceFrames)
        m_didLogFirstFrame = true;
    // Counted before the buffer is requested, so frames that end in error 3 or -1 are included,
    // while a foreign instruction returns before this point.
    ++m_traceFrameCount;
    if (debug && layers.isEmpty() && CompositorDiagnosticThrottle::allows(m_throttle.lastEmptyFrame, seconds))
        compositorLog(QStringLiteral("[AlphaVideoCompositor] ⚠️ No composited layers time=%1s render=%2x%3")
                          .arg(compositorSeconds(seconds), formatFixed(renderSize.width(), 0),
                               formatFixed(renderSize.height(), 0)));

    const auto transitions = instruction->activeTransitions(request.compositionTime());
    if (compositorDebugEnabled()
        && CompositorFrameDiagnostics::showsTransitionActivity(layerInstructions, transitions, request.compositionTime())
        && CompositorDiagnosticThrottle::allows(m_throttle.lastTransitionDiag, seconds)) {
        QSet<std::int32_t> tracksWithFrames;
        for (const CompositorLayer &layer : layers)
            tracksWithFrames.insert(layer.trackID);
        compositorLog(CompositorFrameDiagnostics::transitionLine(seconds, layerInstructions, tracksWithFrames, transitions,
                                                                 request.compositionTime()));
    }
    // Also reached with no layers at all: the request then finishes with a buffer on which nothing
    // was drawn.
    std::optional<QImage> buffer = request.renderContext().newPixelBuffer();
    if (!buffer) {
        request.finishWithError(compositorError(3, QStringLiteral("Failed to create output buffer")));
        return;
    }
    if (!canRenderToBuffer(*buffer)) {
        request.finishWithError(compositorError(-1, QStringLiteral("renderToBuffer failed at time=%1s").arg(compositorSeconds(seconds))));
        return;
    }
    CompositorLayerPipeline pipeline(*instruction, request, debug, m_throttle);
    // Both tracks of a transition map to it, so the first one met draws the pair and the other is
    // skipped. For 1→2 with layers sorted 2, 3, 1, the pair is drawn at track 2's turn, below
    // track 3. The key is the outgoing track, so one transition per outgoing track is drawn in a
    // frame.
    QSet<std::int32_t> handledTransitions;
    for (const CompositorLayer &layer : layers) {
        const auto transition = transitions.constFind(layer.trackID);
        if (transition != transitions.constEnd()) {
            if (handledTransitions.contains(transition->entry.outgoingTrackID))
                continue;
            handledTransitions.insert(transition->entry.outgoingTrackID);
            pipeline.renderTransition(*transition, *buffer);
        } else {
            pipeline.compositeLayer(*layer.instruction, layer.trackID, layer.frame, *buffer);
        }
    }
    // The bottom layer supplies the colour space unless the background track has a frame here. If
    // the chosen frame carries no valid space, the sRGB fallback is used and no other layer is
    // tried.
    QColorSpace colorSpace = m_fallbackColorSpace;
    if (!layers.isEmpty()) {
        const CompositorLayer *colorSource = &layers.first();
        if (const auto background = instruction->backgroundTrackID()) {
            for (const CompositorLayer &layer : layers)
                if (layer.trackID == *background)
                    colorSource = &layer;
        }
        if (colorSource->frame.colorSpace().isValid())
            colorSpace = colorSource->frame.colorSpace();
    }
    // This only labels the buffer; the pixels already drawn are not converted.
    if (colorSpace.isValid())
        buffer->setColorSpace(colorSpace);
    const double elapsedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    // Logged on every 30th frame and on any that took over 100 ms, whether or not debug logging is
    // on. The time runs from the start of `composeFrame`, so waiting in the queue is not part of
    // it.
    if (m_traceFrameCount % 30 == 0 || elapsedMs > 100) {
        QStringList buffers;
        for (const CompositorLayer &layer : layers)
            buffers << QStringLiteral("%1:%2x%3").arg(layer.trackID).arg(layer.frame.width()).arg(layer.frame.height());
        compositorLog(QStringLiteral("[AlphaVideoCompositor] ⏱ PERF frame=%1 time=%2s duration=%3ms layers=%4 render=%5x%6 buffers=[%7]")
                          .arg(QString::number(m_traceFrameCount), compositorSeconds(seconds),
                               formatFixed(elapsedMs, 1), QString::number(layers.size()),
                               formatFixed(renderSize.width(), 0), formatFixed(renderSize.height(), 0),
                               buffers.join(QLatin1Char(' '))));
    }
    // The buffer is moved out, so nothing may touch it after this call.
    request.finishWithComposedVideoFrame(std::move(*buffer));
}

} // namespace quorvel
