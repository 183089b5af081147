#pragma once

#include "platform/foundation/CancellationToken.h"
#include "shared/workspace/RemoveBackgroundGuides.h"

#include <QImage>
#include <QList>

#include <functional>

// The foreground of a frame, found by GrabCut from the tool's guide points. The work is bounded:
// the mask is computed on a copy whose longer side is at most maxWorkingEdge and scaled up, and a
// frame above maxFrameEdge on either side is refused.
namespace quorvel::ForegroundMask {

inline constexpr int maxWorkingEdge = 512;
inline constexpr int maxFrameEdge = 8192;
inline constexpr int iterations = 5;

// A grey image of the frame's size, 255 on the foreground and 0 elsewhere: what stands apart from
// the frame's border; in guided mode positive points also mark the subject and negative points
// the background. Progress goes from 0 to 1
// on the calling thread, which it blocks; throws CancelledError once the token is cancelled and
// std::invalid_argument for an empty or oversized frame.
QImage compute(const QImage &frame, const QList<RemoveBGGuidePoint> &guidePoints, bool guided,
               const CancellationToken &cancellation = {}, const std::function<void(double)> &progress = {});

} // namespace quorvel::ForegroundMask

namespace quorvel {

// The mask requests of one frame: made when the frame comes on show and kept while it stays,
// so every mask of that frame (the guides change, a computation is asked again) runs through
// it. Holds a shared copy of the frame and nothing a request changes, so it can be handed to
// the thread that computes.
class ForegroundMaskRequestHandler {
public:
    explicit ForegroundMaskRequestHandler(QImage frame) : m_frame(std::move(frame)) {}

    const QImage &frame() const { return m_frame; }

    // The frame's foreground mask, as ForegroundMask::compute finds it.
    QImage perform(const QList<RemoveBGGuidePoint> &guidePoints, bool guided, const CancellationToken &cancellation = {},
                   const std::function<void(double)> &progress = {}) const
    {
        return ForegroundMask::compute(m_frame, guidePoints, guided, cancellation, progress);
    }

private:
    QImage m_frame;
};

} // namespace quorvel
