#include "platform/player/FrameComposition.h"

#include "platform/composition/MutableComposition.h"
#include "platform/composition/VideoCompositing.h"
#include "platform/player/CompositionSourceReader.h"

#include <cmath>

namespace quorvel {

std::shared_ptr<const VideoCompositionInstructionProtocol> instructionAt(const std::optional<VideoComposition> &video,
                                                                         const CompositionTime &time)
{
    std::shared_ptr<const VideoCompositionInstructionProtocol> instruction;
    if (!video)
        return instruction;
    for (const auto &candidate : video->instructions) {
        if (candidate && (candidate->timeRange().containsTime(time) || !instruction))
            instruction = candidate;
        if (candidate && candidate->timeRange().containsTime(time))
            break;
    }
    return instruction;
}

namespace {

// The steps a source is converted at: a few, so that a zoom or a resize does not convert every
// queued frame again; down to an eighth, for a small picture-in-picture layer of a preview.
constexpr double kSourceScales[] = {0.125, 0.1875, 0.25, 0.375, 0.5, 0.75};

// How much larger than a step a source may be drawn and still be converted at it: a view a few
// pixels wider than half of 1080p (964 × 542 from a page's layout) draws the half step 0.4 %
// larger, which no one sees, where the next step would convert 2.25 times its pixels.
constexpr double kStepMargin = 1.02;

// The scale each drawn track's pixels are drawn at (the render context's transform after the
// layer's own at the time), held up to the next step (within the margin): a preview converts its
// sources straight to the size it draws them at. Tracks drawn at full size or larger are left out.
QHash<std::int32_t, double> drawnScales(const VideoCompositionRenderContext &context,
                                        const VideoCompositionInstructionProtocol &instruction, const CompositionTime &time)
{
    QHash<std::int32_t, double> scales;
    for (const auto &layer : instruction.layerInstructions()) {
        if (!layer)
            continue;
        const QTransform t = layer->transformAt(time) * context.renderTransform();
        const double drawn = std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
        for (const double step : kSourceScales) {
            if (drawn <= step * kStepMargin) {
                scales.insert(layer->trackID(), step);
                break;
            }
        }
    }
    return scales;
}

// The frame turned by a track's preferred transform, to the nearest quarter turn (a display
// matrix's sines and cosines are never exactly 0 or 1, and an exact turn moves pixels without
// resampling them); the turned picture starts at 0, 0.
QImage uprightFrame(QImage frame, const QTransform &preferred)
{
    if (frame.isNull() || preferred.isIdentity())
        return frame;
    const long quarters = std::lround(std::atan2(preferred.m12(), preferred.m11()) / (M_PI / 2));
    const int turns = int(((quarters % 4) + 4) % 4);
    if (turns == 0)
        return frame;
    const qreal ratio = frame.devicePixelRatio();
    QImage turned = frame.transformed(QTransform().rotate(90.0 * turns));
    turned.setDevicePixelRatio(ratio);
    return turned;
}

} // namespace

void composeFrame(CompositionSourceReader &reader, const MutableComposition &composition,
                  const std::shared_ptr<VideoCompositing> &compositor,
                  const std::shared_ptr<const VideoCompositionRenderContext> &context,
                  const std::shared_ptr<const VideoCompositionInstructionProtocol> &instruction, const CompositionTime &time,
                  std::function<void(QImage)> deliver, const std::function<bool()> &stale)
{
    if (stale && stale())
        return;
    // Tracks the compositor leaves undrawn (a base track hidden under its transition) are not decoded.
    const auto drawn = compositor && context && instruction ? compositor->tracksDrawn(*instruction, time) : std::nullopt;
    const QHash<std::int32_t, double> scales =
        context && instruction ? drawnScales(*context, *instruction, time) : QHash<std::int32_t, double>();
    std::shared_ptr<HeldReading> held; // until the frame is delivered
    QHash<std::int32_t, QImage> frames = reader.videoFrames(composition, time, drawn, scales, stale, &held);
    if (stale && stale())
        return;
    if (!compositor || !context) {
        // No video composition: the first video track as it is, turned by the track's preferred
        // transform (a phone's portrait clip stands upright).
        for (const MutableCompositionTrack *track : composition.tracks(CompositionMediaType::video))
            if (frames.contains(track->trackID())) {
                deliver(uprightFrame(frames.value(track->trackID()), track->preferredTransform()));
                return;
            }
        deliver(QImage());
        return;
    }
    auto request = std::make_shared<AsynchronousVideoCompositionRequest>(
        time, context, instruction, std::move(frames),
        [deliver = std::move(deliver), held = std::move(held)](AsynchronousVideoCompositionRequest::Outcome outcome) mutable {
            deliver(std::holds_alternative<QImage>(outcome) ? std::get<QImage>(outcome) : QImage());
            held.reset();
        });
    compositor->startVideoCompositionRequest(request);
}

void prepareFrame(CompositionSourceReader &reader, const MutableComposition &composition,
                  const std::shared_ptr<VideoCompositing> &compositor,
                  const std::shared_ptr<const VideoCompositionInstructionProtocol> &instruction, const CompositionTime &time)
{
    std::optional<QSet<std::int32_t>> drawn = compositor && instruction ? compositor->tracksDrawn(*instruction, time) : std::nullopt;
    if (!drawn) {
        drawn.emplace();
        for (const MutableCompositionTrack *track : composition.tracks(CompositionMediaType::video))
            drawn->insert(track->trackID());
    }
    reader.prepareVideo(composition, time, *drawn);
}

void prerollFrame(CompositionSourceReader &reader, const MutableComposition &composition,
                  const std::shared_ptr<VideoCompositing> &compositor,
                  const std::shared_ptr<const VideoCompositionRenderContext> &context,
                  const std::shared_ptr<const VideoCompositionInstructionProtocol> &instruction, const CompositionTime &time)
{
    const auto drawn = compositor && context && instruction ? compositor->tracksDrawn(*instruction, time) : std::nullopt;
    const QHash<std::int32_t, double> scales =
        context && instruction ? drawnScales(*context, *instruction, time) : QHash<std::int32_t, double>();
    reader.readyFrame(composition, time, drawn, scales);
}

void readyComingFrames(CompositionSourceReader &reader, const MutableComposition &composition,
                       const std::shared_ptr<VideoCompositing> &compositor, const std::optional<VideoComposition> &video,
                       const std::shared_ptr<const VideoCompositionRenderContext> &context, double horizonSeconds,
                       std::optional<double> restingAt)
{
    const auto drawnAt = [&](const CompositionTime &time) {
        CompositionSourceReader::DrawnTracks drawn;
        const auto instruction = instructionAt(video, time);
        if (compositor && instruction)
            drawn.tracks = compositor->tracksDrawn(*instruction, time);
        if (context && instruction)
            drawn.scales = drawnScales(*context, *instruction, time);
        return drawn;
    };
    reader.readyComing(composition, horizonSeconds, drawnAt, restingAt);
}

} // namespace quorvel
