#pragma once

#include "platform/media/MediaAsset.h"
#include "platform/media/MediaReadError.h"
#include "platform/media/VideoTrackDecoder.h"

#include <QImage>
#include <QSize>

#include <functional>
#include <memory>

namespace quorvel {

// Sequential reads of an asset's samples in a time range, as the platform's asset reader gives
// them: decoded video frames in order, or the audio as interleaved signed 16-bit PCM at the
// track's own rate and channel count. One reader serves one read at a time.
class MediaAssetReader {
public:
    explicit MediaAssetReader(std::shared_ptr<const MediaAsset> asset);

    // Opens the video decoder the reads use (the first read opens it otherwise). Fails with
    // fileNotFound or unreadable when the file does not open, noVideoTrack or noDecoder when its
    // video cannot be decoded.
    MediaResult<bool> openVideo();
    // Hands each video frame starting before `start + length` (from the key frame at or before
    // `start`) to `visit` until it answers false. Fails when the track cannot be read at all.
    MediaResult<bool> readVideoFrames(double start, double length, const std::function<bool(const DecodedVideoFrame &)> &visit);
    // A frame of the last video read as an image (see VideoTrackDecoder::image).
    QImage image(const DecodedVideoFrame &frame, QSize maximumSize, bool upright = true);

    // Hands the audio between `start` and `start + length` to `visit` in blocks of interleaved
    // samples (`frames` frames of `channels` samples each) until it answers false. Fails with
    // noAudioTrack, unreadable or decoderMalfunction; a block the decoder rejects is skipped.
    MediaResult<bool> readAudioPcm(double start, double length,
                                   const std::function<bool(const qint16 *samples, int frames, int channels)> &visit);

private:
    std::shared_ptr<const MediaAsset> m_asset;
    std::shared_ptr<VideoTrackDecoder> m_video;
};

} // namespace quorvel
