#pragma once

#include <QString>

#include <optional>
#include <vector>

class QImage;

namespace quorvel {

// Decides whether an image or a video file shows a human face. Every failure of the file becomes
// an answer: true when a face was found, false when none was found in anything that could be
// decoded, absent when nothing could be decoded at all. The detector is the "face-detection"
// module, loaded by the first scan; when it cannot be loaded the scan throws
// LoadableModuleError. Synchronous and free of shared state: call it from background work, never
// from the main thread.
class FacePresenceScanner {
public:
    FacePresenceScanner() = delete;

    static constexpr int imageMaxPixelSize = 1024;
    static constexpr int videoMaxFrameSide = 960;
    static constexpr double frameTolerance = 1.0 / 30.0;

    // Examines the image, orientation applied, shrunk to at most 1024 pixels on its longest side.
    static std::optional<bool> imageContainsFace(const QString &path);

    struct VideoScanStats {
        int framesDecoded = 0;
    };
    // Examines frames (at most 960 x 960) at sampleTimes() across the video, stopping at the
    // first frame with a face. `stats`, when given, counts the frames decoded.
    static std::optional<bool> videoContainsFace(const QString &path, int minimumSamples, int maximumSamples,
                                                 VideoScanStats *stats = nullptr);

    static bool containsFace(const QImage &image);

    // The times in seconds at which a video of `duration` seconds is sampled: about one per
    // second, at least `minimumCount` and at most `maximumCount` (the maximum wins when they
    // cross), spread evenly between margins of 5 % (at most the duration less 0.05 s) at both
    // ends; a single time for very short videos.
    static std::vector<double> sampleTimes(double duration, int minimumCount, int maximumCount);
};

} // namespace quorvel
