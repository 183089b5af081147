/*
 * Wraps a shared video decoder in a private State, so that callers see a decoder failure only as a
 * null sampler or an absent frame.
 */
#include "shared/toolkit/VideoFrameSampler.h"

#include "platform/media/VideoTrackDecoder.h"

namespace quorvel {

struct VideoFrameSampler::State {
    std::shared_ptr<VideoTrackDecoder> decoder;
};

VideoFrameSampler::VideoFrameSampler(std::unique_ptr<State> state) : m_state(std::move(state)) {}

// Defaulted here, where State is complete, because deleting it through the unique_ptr needs its
// full definition.
VideoFrameSampler::~VideoFrameSampler() = default;

std::unique_ptr<VideoFrameSampler> VideoFrameSampler::open(const QString &path)
{
    MediaResult<std::shared_ptr<VideoTrackDecoder>> decoder = VideoTrackDecoder::open(path);
    if (!decoder)
        return nullptr;
    auto state = std::make_unique<State>();
    state->decoder = decoder.value();
    // The constructor is private, so std::make_unique could not call it; the new pointer is owned
    // at once.
    return std::unique_ptr<VideoFrameSampler>(new VideoFrameSampler(std::move(state)));
}

double VideoFrameSampler::durationSeconds() const
{
    return m_state->decoder->durationSeconds();
}

std::optional<QImage> VideoFrameSampler::frameAt(double seconds, double tolerance, QSize maximumSize)
{
    MediaResult<DecodedVideoFrame> frame = m_state->decoder->frameAt(seconds, tolerance);
    if (!frame)
        return std::nullopt;
    QImage image = m_state->decoder->image(frame.value(), maximumSize);
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace quorvel
