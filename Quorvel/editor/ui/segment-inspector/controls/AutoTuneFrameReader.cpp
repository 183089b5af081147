/*
 * Picks times within the part of a video that a clip uses and decodes a frame near each, trying
 * neighbouring times when one yields nothing. Each read opens its own sampler through
 * openRegularFile(), takes the duration from it and keeps the times inside the file with FileTimes
 * before firstFrameOf() tries them. readFrames() gets its times from sampleTimes(), and frame()
 * runs readFrame() off the event loop for coroutines.
 */
#include "Quorvel/editor/ui/segment-inspector/controls/AutoTuneFrameReader.h"

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorStillLoader.h"
#include "shared/toolkit/VideoFrameSampler.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace quorvel::AutoTuneFrameReader {

namespace {

struct FileTimes {
    bool durationKnown = false;
    double latest = 0;

    // For a 10 s file latest is 9.95, so 12 becomes 9.95, while −0.2 and NaN become 0. With an
    // unknown duration only the lower limit applies.
    double bounded(double seconds) const
    {
        const double raised = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
        return durationKnown ? std::min(raised, latest) : raised;
    }
};

FileTimes fileTimesFor(double durationSeconds)
{
    FileTimes times;
    times.durationKnown = std::isfinite(durationSeconds) && durationSeconds > 0;
    times.latest = times.durationKnown ? std::max(durationSeconds - endMargin, 0.0) : 0.0;
    return times;
}

std::unique_ptr<VideoFrameSampler> openRegularFile(const QString &path)
{
    // A named pipe or a device in the workspace must never stall the decoder.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return nullptr;
    return VideoFrameSampler::open(path);
}

// Stops at the first time that yields an image, so callers list the preferred time first and the
// fallbacks cost nothing unless needed.
std::optional<QImage> firstFrameOf(VideoFrameSampler &sampler, std::initializer_list<double> times)
{
    for (double time : times)
        if (std::optional<QImage> image = sampler.frameAt(time, frameTolerance, maximumFrameSize))
            return image;
    return std::nullopt;
}

} // namespace

QList<double> sampleTimes(double clipStart, double clipEnd, int frameCount, double durationSeconds)
{
    const FileTimes file = fileTimesFor(durationSeconds);
    const double start = std::isfinite(clipStart) ? clipStart : 0.0;
    // The end is raised to the start, so a reversed range or a non-finite end gives a span of 0
    // and falls through to the single start time.
    const double span = std::max(start, std::isfinite(clipEnd) ? clipEnd : start) - start;
    QList<double> times;
    if (span > 0 && span >= 0.5) {
        const int count = frameCount < 2 ? 1 : std::min(frameCount, maximumFrameCount);
        // Adding 0.5 picks the middle of each slice: a clip from 2 to 8 with 3 frames gives 3, 5
        // and 7.
        for (int i = 0; i < count; ++i)
            times.append(file.bounded(start + span * (i + 0.5) / count));
    } else {
        times.append(file.bounded(start));
    }
    return times;
}

QList<QImage> readFrames(const QString &path, double clipStart, double clipEnd, int frameCount)
{
    QList<QImage> images;
    const std::unique_ptr<VideoFrameSampler> sampler = openRegularFile(path);
    if (!sampler)
        return images;
    const FileTimes file = fileTimesFor(sampler->durationSeconds());
    // A time whose three tries all fail is skipped, so the result can hold fewer images than there
    // are times.
    for (double time : sampleTimes(clipStart, clipEnd, frameCount, sampler->durationSeconds()))
        if (std::optional<QImage> image =
                firstFrameOf(*sampler, {time, file.bounded(time - 0.2), file.bounded(time + 0.2)}))
            images.append(*image);
    if (!images.isEmpty())
        return images;
    const double end = std::max(clipStart, clipEnd);
    // A middle that is negative or not finite is replaced by the clip's start, which bounded()
    // still turns into a finite time of at least 0.
    double middle = (end + clipStart) / 2;
    if (!std::isfinite(middle) || middle < 0)
        middle = clipStart;
    if (std::optional<QImage> image = firstFrameOf(*sampler, {file.bounded(middle), file.bounded(0.1), 0.0}))
        images.append(*image);
    return images;
}

std::optional<QImage> readFrame(const QString &path, double seconds)
{
    const std::unique_ptr<VideoFrameSampler> sampler = openRegularFile(path);
    if (!sampler)
        return std::nullopt;
    const FileTimes file = fileTimesFor(sampler->durationSeconds());
    return firstFrameOf(*sampler, {file.bounded(seconds), file.bounded(seconds - 0.25), file.bounded(seconds + 0.25),
                                   file.bounded(0.1), 0.0});
}

QCoro::Task<std::optional<QImage>> frame(QString path, double seconds, CancellationToken token)
{
    // The lambda holds its own copies of the path and the time, as it runs outside this coroutine.
    auto work = InspectorStillLoader::offLoop<std::optional<QImage>>(
        [path, seconds] { return readFrame(path, seconds); }, std::nullopt, std::move(token));
    co_return co_await std::move(work);
}

} // namespace quorvel::AutoTuneFrameReader
