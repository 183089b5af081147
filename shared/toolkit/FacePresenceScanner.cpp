#include "shared/toolkit/FacePresenceScanner.h"

#include "shared/toolkit/FaceDetector.h"
#include "shared/toolkit/VideoFrameSampler.h"

#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

constexpr double kSingleSampleDuration = 0.01;
constexpr double kMarginFraction = 0.05;
constexpr double kMarginSeconds = 0.05;
constexpr double kMinimumSpan = 0.0005;

} // namespace

std::optional<bool> FacePresenceScanner::imageContainsFace(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The thumbnail size is set before reading, so a decoder that can scale (JPEG's) never
    // decodes more than the thumbnail: a large photo neither costs its full size in memory nor
    // trips the reader's allocation limit. The stored size is before the orientation is applied,
    // which turning leaves the longest side alone.
    const QSize stored = reader.size();
    if (stored.isValid() && std::max(stored.width(), stored.height()) > imageMaxPixelSize)
        reader.setScaledSize(stored.scaled(imageMaxPixelSize, imageMaxPixelSize, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return containsFace(image);
}

std::optional<bool> FacePresenceScanner::videoContainsFace(const QString &path, int minimumSamples, int maximumSamples,
                                                           VideoScanStats *stats)
{
    VideoScanStats local;
    VideoScanStats &counts = stats ? *stats : local;
    counts = {};
    std::unique_ptr<VideoFrameSampler> sampler = VideoFrameSampler::open(path);
    if (!sampler)
        return std::nullopt;
    const QSize maximumSize(videoMaxFrameSide, videoMaxFrameSide);
    for (double time : sampleTimes(sampler->durationSeconds(), minimumSamples, maximumSamples)) {
        const std::optional<QImage> frame = sampler->frameAt(time, frameTolerance, maximumSize);
        if (!frame)
            continue;
        ++counts.framesDecoded;
        if (containsFace(*frame))
            return true;
    }
    if (counts.framesDecoded == 0)
        return std::nullopt;
    return false;
}

bool FacePresenceScanner::containsFace(const QImage &image)
{
    return FaceDetector::detectsFace(image);
}

std::vector<double> FacePresenceScanner::sampleTimes(double duration, int minimumCount, int maximumCount)
{
    if (!std::isfinite(duration) || duration <= 0)
        duration = 0;
    if (duration <= kSingleSampleDuration)
        return {0.0};

    // Clamped as doubles first, so that an enormous duration cannot overflow the count.
    const double wholeSeconds = std::ceil(duration);
    const double count = std::min(std::max(wholeSeconds, double(minimumCount)), double(maximumCount));

    double first = 0;
    double last = duration;
    if (duration > kMarginSeconds) {
        first = std::min(duration * kMarginFraction, duration - kMarginSeconds);
        last = std::max(duration - first, first);
    }
    if (count < 2 || last - first <= kMinimumSpan)
        return {std::min(std::max(duration - kMarginSeconds, 0.0), duration / 2)};

    const int n = static_cast<int>(count);
    std::vector<double> times;
    times.reserve(size_t(n));
    const double step = (last - first) / (n - 1);
    for (int i = 0; i < n; ++i)
        times.push_back(first + i * step);
    return times;
}

} // namespace quorvel
