#pragma once

#include "platform/media/LibavHandles.h"

#include <QImage>
#include <QSize>

#include <memory>

struct AVFrame;

namespace quorvel {

// Turns decoded frames into images with swscale, straight to the size asked (one conversion,
// no full-size picture between). Keeps its scaler for the next frame of the same shape. Not
// thread-safe: one user at a time.
class VideoFrameConverter {
public:
    // The frame's size in display proportions (pixel aspect applied), before turning.
    static QSize displaySize(const AVFrame &frame);

    // `frame` no larger than `maximumSize` (an empty size sets no limit), in display proportions,
    // turned `quarterTurns` clockwise; RGB32, or ARGB32 when the frame has alpha. Null when the
    // frame cannot be converted.
    QImage image(const AVFrame &frame, QSize maximumSize, int quarterTurns);

private:
    std::unique_ptr<SwsContext, libav::ScalerDeleter> m_scaler;
};

} // namespace quorvel
