#pragma once

#include "platform/media/MediaReadError.h"
#include "platform/media/MediaSourceIdentity.h"

#include <QSize>
#include <QString>

#include <memory>
#include <optional>

namespace quorvel {

// The facts of a file's first video track.
struct MediaVideoTrack {
    // The stored picture in display proportions, before its rotation.
    QSize naturalSize;
    // The rotation that makes it upright, as the matrix [a b; c d] (a pure rotation).
    double a = 1, b = 0, c = 0, d = 1;
    int quarterTurns = 0; // clockwise
    double nominalFrameRate = 0; // 0 when the track declares none
    // The pixel format carries alpha ("contains alpha channel").
    bool pixelFormatHasAlpha = false;
    // The container's alpha mode tag, empty when absent ("alpha channel mode").
    QString alphaMode;
};

// The facts of a file's first audio track.
struct MediaAudioTrack {
    int sampleRate = 0;
    int channels = 0;
};

// An opened media file and the facts of its tracks, read once when it is opened. Immutable and
// shareable across threads; generators and readers made from it open the file on their own.
class MediaAsset {
public:
    // fileNotFound for anything but a regular file, unreadable for what FFmpeg cannot read, and
    // noVideoTrack for a readable file with neither video nor audio.
    static MediaResult<std::shared_ptr<const MediaAsset>> open(const QString &path);

    const QString &path() const { return m_identity.path; }
    // The file as it was when opened.
    const MediaSourceIdentity &identity() const { return m_identity; }
    // Whether the file on disk is still the one opened (same size and modification time).
    bool isCurrent() const;

    double durationSeconds() const { return m_duration; }
    const std::optional<MediaVideoTrack> &videoTrack() const { return m_video; }
    const std::optional<MediaAudioTrack> &audioTrack() const { return m_audio; }

    // The video track's size once upright: w·|a| + h·|c| by w·|b| + h·|d|; absent without
    // video or when either side is not positive.
    std::optional<QSize> uprightSize() const;

private:
    MediaAsset() = default;
    MediaSourceIdentity m_identity;
    double m_duration = 0;
    std::optional<MediaVideoTrack> m_video;
    std::optional<MediaAudioTrack> m_audio;
};

} // namespace quorvel
