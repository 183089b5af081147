#include "platform/player/FrameComposition.h"

#include "platform/composition/MutableComposition.h"
#include "platform/composition/VideoCompositing.h"
#include "platform/player/CompositionSourceReader.h"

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

void composeFrame(CompositionSourceReader &reader, const MutableComposition &composition,
                  const std::shared_ptr<VideoCompositing> &compositor,
                  const std::shared_ptr<const VideoCompositionRenderContext> &context,
                  const std::shared_ptr<const VideoCompositionInstructionProtocol> &instruction, const CompositionTime &time,
                  std::function<void(QImage)> deliver)
{
    // Tracks the compositor leaves undrawn (a base track hidden under its transition) are not decoded.
    const auto drawn = compositor && context && instruction ? compositor->tracksDrawn(*instruction, time) : std::nullopt;
    QHash<std::int32_t, QImage> frames = reader.videoFrames(composition, time, drawn);
    if (!compositor || !context) {
        // No video composition: the first video track as it is.
        for (const MutableCompositionTrack *track : composition.tracks(CompositionMediaType::video))
            if (frames.contains(track->trackID())) {
                deliver(frames.value(track->trackID()));
                return;
            }
        deliver(QImage());
        return;
    }
    auto request = std::make_shared<AsynchronousVideoCompositionRequest>(
        time, context, instruction, std::move(frames), [deliver = std::move(deliver)](AsynchronousVideoCompositionRequest::Outcome outcome) {
            deliver(std::holds_alternative<QImage>(outcome) ? std::get<QImage>(outcome) : QImage());
        });
    compositor->startVideoCompositionRequest(request);
}

} // namespace quorvel
