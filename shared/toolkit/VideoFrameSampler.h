#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

namespace quorvel {

// Decodes still frames of a video file's first video track at given times, with FFmpeg's
// libraries. Frames come out upright (the track's rotation applied) and in display proportions.
class VideoFrameSampler {
public:
    // Null when the file cannot be opened or has no decodable video track.
    static std::unique_ptr<VideoFrameSampler> open(const QString &path);
    ~VideoFrameSampler();

    // The file's duration in seconds; 0 when unknown.
    double durationSeconds() const;

    // The frame shown at `seconds`, or a frame shown within `tolerance` of it, shrunk to fit
    // `maximumSize` (never enlarged). Absent when no frame could be decoded there.
    std::optional<QImage> frameAt(double seconds, double tolerance, QSize maximumSize);

private:
    struct State;
    explicit VideoFrameSampler(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace quorvel
