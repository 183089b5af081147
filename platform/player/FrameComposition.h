#pragma once

#include "platform/composition/CompositionTime.h"
#include "platform/composition/VideoComposition.h"

#include <QImage>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class CompositionSourceReader;
class MutableComposition;
class VideoCompositing;
class VideoCompositionRenderContext;

// The instruction in force at `time`: the first whose range holds it, else the first of all.
std::shared_ptr<const VideoCompositionInstructionProtocol> instructionAt(const std::optional<VideoComposition> &video,
                                                                         const CompositionTime &time);

// One output frame of a composition, as the player makes it: the source frame of each video track
// the compositor draws at the time, read (decoded ahead) and handed to the compositor with the
// render context. Without a compositor or context, the first video track's frame as it is.
// `deliver` runs once, on whichever thread the compositor finishes on, with the frame (null on an
// error); never when `stale` answers true before the frame is composed (a later seek wants
// another), and reads under way are then left. The sources of a still that had to seek to it
// read nothing ahead until it is delivered (see CompositionSourceReader::videoFrames).
void composeFrame(CompositionSourceReader &reader, const MutableComposition &composition,
                  const std::shared_ptr<VideoCompositing> &compositor,
                  const std::shared_ptr<const VideoCompositionRenderContext> &context,
                  const std::shared_ptr<const VideoCompositionInstructionProtocol> &instruction, const CompositionTime &time,
                  std::function<void(QImage)> deliver, const std::function<bool()> &stale = {});

// Readies the frame at `time` to come: the tracks the compositor will draw then whose sources
// are not being read now (a track about to show under a transition, a cut to another file) start
// decoding there, without waiting.
void prepareFrame(CompositionSourceReader &reader, const MutableComposition &composition,
                  const std::shared_ptr<VideoCompositing> &compositor,
                  const std::shared_ptr<const VideoCompositionInstructionProtocol> &instruction, const CompositionTime &time);

// Readies the sources of the frame at `time` as playing composes it with `context`, without
// composing it (see CompositionSourceReader::readyFrame).
void prerollFrame(CompositionSourceReader &reader, const MutableComposition &composition,
                  const std::shared_ptr<VideoCompositing> &compositor,
                  const std::shared_ptr<const VideoCompositionRenderContext> &context,
                  const std::shared_ptr<const VideoCompositionInstructionProtocol> &instruction, const CompositionTime &time);

// Readies the sources of the edits to come within `horizonSeconds` of item time after the frame
// composed last that must be decoded from their key frames (see
// CompositionSourceReader::readyComing), with the tracks the compositor draws then and the scales
// it draws them at.
void readyComingFrames(CompositionSourceReader &reader, const MutableComposition &composition,
                       const std::shared_ptr<VideoCompositing> &compositor, const std::optional<VideoComposition> &video,
                       const std::shared_ptr<const VideoCompositionRenderContext> &context, double horizonSeconds,
                       std::optional<double> restingAt = std::nullopt);

} // namespace quorvel
