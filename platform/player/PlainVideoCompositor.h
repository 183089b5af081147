#pragma once

#include "platform/composition/VideoCompositing.h"

namespace quorvel {

// The built-in compositor: draws the instruction's layer instructions, top layer first in the
// list, each source frame through its transform, crop rectangle and opacity at the time, over a
// transparent frame. Finishes each request on the calling thread.
class PlainVideoCompositor final : public VideoCompositing {
public:
    void startVideoCompositionRequest(std::shared_ptr<AsynchronousVideoCompositionRequest> request) override;
    // The layer instructions' tracks with an opacity above 0 at the time.
    std::optional<QSet<std::int32_t>> tracksDrawn(const VideoCompositionInstructionProtocol &instruction,
                                                  const CompositionTime &time) const override;
};

} // namespace quorvel
