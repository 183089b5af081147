/*
 * Prepares copies of the timeline's tracks for playback so that hairline gaps between clips do not
 * show, and writes the canvas's playback log lines. Tracks first have their own small gaps closed,
 * then images that start just after a video end are pulled back onto it. Both passes use the same
 * effective frame rate, which sets how wide a gap still counts as a hairline. The log helpers hold
 * no state, and the debug switch is tested by the caller before a line is built.
 */
#include "Quorvel/editor/ui/canvas/PlaybackTrackNormalization.h"

#include "platform/foundation/NumberFormat.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"
#include "shared/timeline-model/TimelineHelpers.h"


#include <algorithm>
#include <cmath>

namespace quorvel::canvas {

namespace {

// A copy of a video track's segment with the position of its track, which the log line needs to
// name it. The index stays valid because tracks are neither added nor removed while the list is in
// use.
struct NormalizationVideo {
    qsizetype trackIndex = 0;
    SegmentModel segment;
};

// Takes both starts as arguments because `image` already carries the new one when this runs.
void logImageMoved(const TrackRowModel &imageTrack, const TrackRowModel &videoTrack, const SegmentModel &image,
                   double oldStart, double newStart, double gap, double tolerance)
{
    if (!playbackDebugEnabled())
        return;
    writeCanvasPlaybackLine(QStringLiteral("[PlaybackGapNormalize] imageTrack=") + imageTrack.trackName
                            + QLatin1Char('#') + playbackLogID(imageTrack.id) + QStringLiteral(" videoTrack=")
                            + videoTrack.trackName + QLatin1Char('#') + playbackLogID(videoTrack.id)
                            + QStringLiteral(" seg=") + playbackLogID(image.id) + QStringLiteral(" oldStart=")
                            + formatFixed(oldStart, 4) + QStringLiteral(" newStart=") + formatFixed(newStart, 4)
                            + QStringLiteral(" gap=") + formatFixed(gap, 4) + QStringLiteral(" tol=")
                            + formatFixed(tolerance, 4));
}

} // namespace

double playbackEffectiveFPS(qint64 draftFPS)
{
    // A rate of 0 or below counts as 1 frame per second, so a frame duration worked out from it
    // stays finite and positive.
    return draftFPS > 1 ? double(draftFPS) : 1.0;
}

double playbackFrameTolerance(double fps)
{
    return TimelineHelpers::smallGapTolerance(fps);
}

bool playbackDebugEnabled()
{
    return FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::playback, false);
}

void writeCanvasPlaybackLine(const QString &line)
{
    LoggingService::log(QStringList{line}, QStringLiteral(" "), QStringLiteral("CanvasView.cpp"));
}

QString playbackLogNumber(double value)
{
    return formatDouble(value);
}

QString playbackLogID(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper().left(8);
}

QList<TrackRowModel> normalizedPlaybackTracks(const QList<TrackRowModel> &playbackTracks, qint64 draftFPS)
{
    const double fps = playbackEffectiveFPS(draftFPS);
    QList<TrackRowModel> tracks;
    tracks.reserve(playbackTracks.size());
    for (const TrackRowModel &track : playbackTracks)
        tracks.append(TimelineHelpers::closingSmallGaps(track, fps));
    // Runs second, so images are measured against the video ends left by the pass above.
    return normalizeImageGapsAfterVideo(std::move(tracks), fps);
}

QList<TrackRowModel> normalizeImageGapsAfterVideo(QList<TrackRowModel> tracks, double fps)
{
    const double tolerance = playbackFrameTolerance(fps);
    QList<NormalizationVideo> videos;
    for (qsizetype index = 0; index < tracks.size(); ++index) {
        if (tracks[index].type != AssetModelType::video)
            continue;
        // Everything a video track shows, a still on it too, ends where an image may follow.
        for (const SegmentModel &segment : tracks[index].segments)
            videos.append({index, segment});
    }
    if (videos.isEmpty())
        return tracks;

    for (TrackRowModel &track : tracks) {
        if (track.type != AssetModelType::image)
            continue;
        QList<SegmentModel> sorted = track.segments;
        // Stable, so images with equal starts keep their given order. The moves below keep the
        // starts ascending as well.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const SegmentModel &a, const SegmentModel &b) { return a.targetStart < b.targetStart; });
        for (SegmentModel &image : sorted) {
            const double start = image.targetStart;
            // The end is exclusive: a video over 0 to 4 s covers an image starting at 3.99 but not
            // one at 4.0.
            const bool covered = std::any_of(videos.cbegin(), videos.cend(), [start](const NormalizationVideo &video) {
                return video.segment.targetStart <= start && video.segment.targetEnd() > start;
            });
            if (covered)
                continue;
            const NormalizationVideo *latest = nullptr;
            // Finds the largest end at or before the image's start, across the video tracks. On
            // equal ends the first one found stays, which affects just the track named in the log.
            for (const NormalizationVideo &video : videos) {
                const double end = video.segment.targetEnd();
                if (end <= start && (!latest || end > latest->segment.targetEnd()))
                    latest = &video;
            }
            if (!latest)
                continue;
            const double end = latest->segment.targetEnd();
            const double gap = start - end;
            // At 30 fps the tolerance is about 0.067 s: after a video ending at 4.0, an image at
            // 4.05 moves to 4.0, while one at 4.1 stays. The image's own end moves earlier by the
            // same gap.
            if (gap > 0 && gap <= tolerance) {
                image.targetStart = end;
                logImageMoved(track, tracks[latest->trackIndex], image, start, end, gap, tolerance);
            }
        }
        track.segments = std::move(sorted);
    }
    return tracks;
}

} // namespace quorvel::canvas
