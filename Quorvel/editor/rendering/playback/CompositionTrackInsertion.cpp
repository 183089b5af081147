/*
 * Turns timeline segments, transition plans, a black background and caption overlays into ranges
 * on the tracks of a mutable composition. Segments are checked, opened through the frame loader
 * and mapped to a window of source and a slot on the timeline; `insertSegmentRange` then inserts
 * and, where needed, stretches them, for picture, sound and both transition sides alike.
 * Background and overlay clips are opened directly and inserted at their natural rate on tracks
 * made here. Picture insertions add to the caller's `entries` and `renderSizes`, which gather
 * results over several calls. The base track and the outgoing transition side need the same
 * `transitionTimeAdjustments`, since the outgoing tail has to repeat what the base track shows.
 */
#include "Quorvel/editor/rendering/playback/CompositionTrackInsertion.h"

#include "Quorvel/editor/document/canvas-geometry/GeometryHandshakes.h"
#include "Quorvel/editor/document/canvas-geometry/SegmentGeometry.h"
#include "Quorvel/editor/rendering/playback/PlaybackDiagnostics.h"
#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/media/MediaAsset.h"
#include "shared/process/LoggingService.h"
#include "shared/timeline-model/TimelineTransitions.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace quorvel::CompositionBuilder {

namespace {

namespace diag = PlaybackDiagnostics;

// One tick of the 1/600 s time base: a smaller difference in length can come from rounding alone
// and is not worth a stretch.
constexpr double videoRetimeTolerance = 1.0 / 600.0;
// Much wider than the video tolerance, so that sound a few hundredths of a second short or long
// keeps its rate: 4.98 s of sound for a 5 s slot is left as it is.
constexpr double audioRetimeTolerance = 0.03;

// The stretch of source a segment plays: start and length in seconds.
struct SourceWindow {
    double start = 0;
    double length = 0;
};

// Tests the sign only: infinity passes, so callers that need a finite value must check for that
// themselves.
bool isPositive(double value)
{
    return value > 0; // false for NaN
}

// `needed` is in source seconds, so callers multiply by the speed first, while `adjustment` is in
// timeline seconds and is multiplied here. With an in point of 4, an out point of 10, speed 2 and
// 8 s needed, the window starts at 4 and is cut to the 6 s available.
std::optional<SourceWindow> sourceWindowOf(const SegmentModel &segment, double needed, double adjustment, double fileDuration)
{
    const double speed = segment.speed;
    const double start = std::max(0.0, segment.sourceStart + adjustment * speed);
    // An out point at or before the in point counts as missing, and the end of the file bounds the
    // window instead.
    const double available = segment.sourceEnd && segment.sourceStart < *segment.sourceEnd ? *segment.sourceEnd - start
                                                                                            : fileDuration - start;
    const double length = std::min(available, std::max(0.0, needed));
    // Written as negated tests so that a NaN from any of the inputs ends here as no window rather
    // than reaching the composition.
    if (!isPositive(available) || !isPositive(length))
        return std::nullopt;
    return SourceWindow{start, length};
}

// Gives a null string both for a segment without an asset key and for a key that has no hash; the
// loader then has the path to go by.
QString contentHashOf(const SegmentModel &segment, const QHash<QUuid, QString> &hashes)
{
    return segment.assetKey ? hashes.value(*segment.assetKey) : QString();
}

std::shared_ptr<const MediaAsset> openSegmentAsset(PreviewFrameLoader &loader, const SegmentModel &segment,
                                                   const QHash<QUuid, QString> &hashes, const QString &path)
{
    return loader.loadAsset(contentHashOf(segment, hashes), path);
}

// A quarter turn has a zero diagonal and ones of either sign off it. Taking absolute values
// accepts both directions and mirrored turns; the translation is ignored. The result only feeds
// the log line below.
bool isRotated90(const QTransform &t)
{
    constexpr double tolerance = 0.0001;
    return std::fabs(t.m11()) <= tolerance && std::fabs(t.m22()) <= tolerance && std::fabs(std::fabs(t.m12()) - 1) <= tolerance
        && std::fabs(std::fabs(t.m21()) - 1) <= tolerance;
}

void logSourceTrack(const QString &label, const SegmentModel &segment, const QString &path, const VideoSourceGeometry &source)
{
    // All values go into one `arg` call, which replaces the markers in a single pass, so a percent
    // sign in a track or file name cannot be taken for a marker.
    diag::playbackDebugLog(QStringLiteral("%1: segment=%2 track=%3 asset=%4 natural=%5 pref={%6} resolved=%7 rotated90=%8")
                               .arg(label, diag::shortID(segment.id), segment.trackName, QFileInfo(path).fileName(),
                                    diag::size(source.encodedSize), diag::describeTransform(source.preferredTransform),
                                    diag::size(source.displaySize), diag::boolean(isRotated90(source.preferredTransform))),
                           diag::diagnosticsPrefix);
}

// There is one size per track and a later insert replaces it: a 1920x1080 clip followed by a
// 1280x720 one leaves 1280x720. A source without a usable size leaves the earlier value standing.
void recordRenderSize(RenderSizes &renderSizes, TrackID track, const VideoSourceGeometry &source)
{
    if (source.displaySize.width() > 0 && source.displaySize.height() > 0)
        renderSizes.insert(track, source.displaySize);
}

// Seconds become composition time only through this function, so equal inputs land on equal ticks
// and neighbouring ranges can share an edge exactly.
CompositionTime seconds600(double seconds)
{
    return CompositionTime::fromSeconds(seconds);
}

// A rate below 2, zero and negative ones included, gives a whole second, which also keeps the
// division away from zero; 25 gives 0.04 s.
double frameSeconds(int frameRate)
{
    return frameRate < 2 ? 1.0 : 1.0 / frameRate;
}

// Where a segment lands and which source it plays: its timeline start and length on whole ticks
// and its source window; none when the window is empty.
struct SegmentSlot {
    CompositionTime time;
    CompositionTime targetDuration;
    CompositionTimeRange sourceRange;
};

// A 3 s segment at speed 2 asks for 6 s of source. If only 5 s are left, the source range is 5 s
// but the slot stays 3 s, and the insertion makes up the difference by stretching.
std::optional<SegmentSlot> segmentSlotOf(const SegmentModel &segment, const MediaAsset &asset)
{
    // The duration is put on whole ticks before the source need is worked out from it, so both
    // lengths start from the same rounded value and rounding does not by itself call for a
    // stretch.
    const CompositionTime targetDuration = seconds600(segment.duration);
    const auto window = sourceWindowOf(segment, segment.speed * targetDuration.seconds(), 0, asset.durationSeconds());
    if (!window)
        return std::nullopt;
    // A negative start moves to 0 without shortening the segment.
    return SegmentSlot{seconds600(std::max(0.0, segment.targetStart)), targetDuration,
                       {seconds600(window->start), seconds600(window->length)}};
}

// The last frame of a placed source range held from `time` for `duration`; the range it occupies.
std::optional<CompositionTimeRange> insertHeldLastFrame(const SegmentModel &segment, const CompositionSourceTrack &source,
                                                        const CompositionTimeRange &sourceRange, double frame,
                                                        const CompositionTime &time, const CompositionTime &duration,
                                                        MutableCompositionTrack &track)
{
    // A hold needs both time to fill and source to take a frame from; an empty source range has no
    // last frame.
    if (!(duration > CompositionTime::zero()) || !(sourceRange.duration > CompositionTime::zero()))
        return std::nullopt;
    // Takes the final frame's worth of source and lets the insertion stretch it over the hold.
    // From a range of 2 to 5 s with a 0.04 s frame, 4.96 to 5 s is used; a range shorter than a
    // frame is used whole.
    const double end = sourceRange.end().seconds();
    const double start = std::max(sourceRange.start.seconds(), end - frame);
    return insertSegmentRange(segment, source, {seconds600(start), seconds600(end - start)}, time, duration, track, false);
}

// Callers dereference `assetPath` without another check, so this must come first. A zero, negative
// or NaN speed or duration is turned away here, before it enters the time mapping.
bool isPlaceable(const CompositionTrackInput::SegmentItem &item)
{
    return item.assetPath && isPositive(item.segment.duration) && isPositive(item.segment.speed);
}

double effectiveVolume(std::optional<double> trackVolume, const SegmentModel &segment)
{
    double volume = trackVolume.value_or(1);
    if (segment.volume)
        volume *= *segment.volume;
    return volume;
}

// Sorts a copy, so the caller's list keeps its order. The stable sort leaves segments with equal
// starts in the order given, which makes the order of the resulting entries and audio ranges
// repeatable.
QList<CompositionTrackInput::SegmentItem> itemsInTimelineOrder(const QList<CompositionTrackInput::SegmentItem> &items)
{
    QList<CompositionTrackInput::SegmentItem> sorted = items;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto &a, const auto &b) { return a.segment.targetStart < b.segment.targetStart; });
    return sorted;
}

// The audio of one segment onto the track's audio track; shared by video and audio tracks.
struct SegmentAudioPlacement {
    // A reference, so the source track must outlive the placement; both callers build the
    // placement as a temporary inside the call.
    const CompositionSourceTrack &source;
    CompositionTimeRange sourceRange;
    CompositionTime time;
    CompositionTime targetDuration;
    double volume;
};

void placeSegmentAudio(const SegmentModel &segment, const SegmentAudioPlacement &placement, MutableCompositionTrack &audioTrack,
                       AudioMixTrackInfo &info)
{
    const double lengthDifference = std::fabs(placement.sourceRange.duration.seconds() - placement.targetDuration.seconds());
    // Repeats the stretch decision that `insertSegmentRange` takes with `tolerant` set, so the two
    // must change together. At speed 1, a difference of 0.02 s does not raise the flag, while 0.05
    // s does. Once raised by one segment, it stays raised for the whole track.
    if (std::fabs(segment.speed - 1) > 0.0001 || (lengthDifference > videoRetimeTolerance && lengthDifference > audioRetimeTolerance))
        info.containsRetimedAudio = true;
    const auto placed = insertSegmentRange(segment, placement.source, placement.sourceRange, placement.time,
                                           placement.targetDuration, audioTrack, true);
    // `ranges` and `rangeVolumes` are parallel lists: the same index must mean the same segment,
    // so both grow together and only after a successful insertion.
    if (placed) {
        info.ranges.append(*placed);
        info.rangeVolumes.append(placement.volume);
    }
}

std::optional<AudioMixTrackInfo> finishedAudioInfo(const AudioMixTrackInfo &info, bool hasTrack)
{
    // An audio plan without ranges is reported as none, so a caller that gets a plan can count on
    // at least one range and on `trackID` having been set.
    if (!hasTrack || info.ranges.isEmpty())
        return std::nullopt;
    return info;
}

// The timeline part is the segment's own unclamped start, and the source part is the range asked
// for, so the line can differ from what the track ended up holding.
QString insertLine(const SegmentModel &segment, const CompositionTimeRange &sourceRange, double assetDuration, bool ok,
                   const QString &path)
{
    return QStringLiteral("Insert segment: id=%1 track=%2 preset=%3 fit=%4 timeline=%5 source=%6 assetDuration=%7 speed=%8 insert=%9 path=%10")
        .arg(diag::shortID(segment.id), segment.trackName, diag::presetName(segment.layoutPreset), diag::fitName(segment.fitMode),
             diag::secondsRange(segment.targetStart, segment.targetStart + segment.clampedDuration()),
             diag::timeRange(sourceRange), diag::seconds(assetDuration), diag::seconds(segment.speed),
             ok ? QStringLiteral("ok") : QStringLiteral("FAILED"), path);
}

QString insertFailedLine(const SegmentModel &segment, const CompositionTimeRange &sourceRange, const QString &path)
{
    return QStringLiteral("⚠️ Insert failed — skipping segmentEntry: id=%1 track=%2 timeline=%3 source=%4 preset=%5 fit=%6 path=%7")
        .arg(diag::shortID(segment.id), segment.trackName,
             diag::secondsRange(segment.targetStart, segment.targetStart + segment.clampedDuration()),
             diag::timeRange(sourceRange), diag::presetName(segment.layoutPreset), diag::fitName(segment.fitMode), path);
}

// A transition side's source: the asset and its video track, with the track's render size noted.
struct TransitionSource {
    std::shared_ptr<const MediaAsset> asset;
    CompositionSourceTrack track;
    VideoSourceGeometry geometry;
    QString path;
};

std::optional<TransitionSource> openTransitionSource(const SegmentModel &segment, const QString &label,
                                                     PreviewFrameLoader &loader, const QHash<QUuid, QString> &hashes,
                                                     const QHash<QUuid, QString> &paths, TrackID trackID,
                                                     RenderSizes &renderSizes)
{
    // Paths are keyed by segment id here, whereas the content hashes are keyed by asset key, so
    // two segments that share an asset each need their own path entry.
    const auto path = paths.constFind(segment.id);
    if (path == paths.constEnd())
        return std::nullopt;
    auto asset = openSegmentAsset(loader, segment, hashes, *path);
    if (!asset)
        return std::nullopt;
    auto track = CompositionSourceTrack::video(*asset);
    if (!track)
        return std::nullopt;
    const VideoSourceGeometry geometry = sourceGeometry(*track);
    // The size is noted as soon as the source is open, before the caller has tried to insert
    // anything from it.
    recordRenderSize(renderSizes, trackID, geometry);
    if (diag::isEnabled() && !diag::isNearIdentity(geometry.preferredTransform))
        logSourceTrack(label, segment, *path, geometry);
    return TransitionSource{std::move(asset), *track, geometry, *path};
}

} // namespace

VideoSourceGeometry sourceGeometry(const CompositionSourceTrack &source)
{
    return VideoSourceGeometry(source.naturalSize, source.preferredTransform);
}

std::optional<CompositionTimeRange> insertSegmentRange(const SegmentModel &segment, const CompositionSourceTrack &source,
                                                       const CompositionTimeRange &sourceRange, const CompositionTime &time,
                                                       const CompositionTime &targetDuration, MutableCompositionTrack &track,
                                                       bool tolerant)
{
    // The source goes in at its natural length first; stretching works on a range already on the
    // track, so the order cannot be turned round. A failure ends here, before any scaling.
    if (const auto error = track.insertTimeRange(sourceRange, source, time)) {
        diag::alwaysLog(QStringLiteral("[MultisourceVideoPlayer] Failed to insert segment %1: %2")
                            .arg(segment.id.toString(QUuid::WithoutBraces).toUpper(), *error));
        return std::nullopt;
    }
    // A speed other than 1 always scales, whatever the lengths. At speed 2, 6 s of source inserted
    // at 10 s first covers 10 to 16 s and is then squeezed into a 3 s slot, 10 to 13 s.
    bool retime = std::fabs(segment.speed - 1) > 0.0001;
    if (!retime) {
        const double difference = std::fabs(sourceRange.duration.seconds() - targetDuration.seconds());
        // For 4.98 s of source in a 5 s slot the difference is 0.02 s: with `tolerant` it stays as
        // it is, without it the picture is stretched to 5 s.
        retime = !(tolerant && difference <= audioRetimeTolerance) && difference > videoRetimeTolerance;
    }
    if (!retime)
        return CompositionTimeRange{time, sourceRange.duration};
    track.scaleTimeRange({time, sourceRange.duration}, targetDuration);
    return CompositionTimeRange{time, targetDuration};
}

std::optional<AudioMixTrackInfo> insertTrackSegments(const QList<CompositionTrackInput::SegmentItem> &items,
                                                     MutableCompositionTrack &baseTrack, MutableComposition &composition,
                                                     PreviewFrameLoader &frameLoader,
                                                     const QHash<QUuid, QString> &assetContentHashes,
                                                     std::optional<double> trackVolume,
                                                     const QHash<QUuid, double> &transitionTimeAdjustments,
                                                     RenderSizes &renderSizes, QList<VideoTrackSegmentEntry> &entries)
{
    // Stays null until a segment with audible sound turns up, so a track of silent clips adds no
    // audio track to the composition.
    MutableCompositionTrack *audioTrack = nullptr;
    AudioMixTrackInfo info;
    info.volume = trackVolume.value_or(1);
    for (const auto &item : itemsInTimelineOrder(items)) {
        const SegmentModel &segment = item.segment;
        if (!isPlaceable(item))
            continue;
        const auto asset = openSegmentAsset(frameLoader, segment, assetContentHashes, *item.assetPath);
        if (!asset)
            continue;
        // A clip whose transition showed the start of its range (where its source had no media
        // before the in-point) plays the rest of its source over its whole slot, picture and
        // sound alike.
        const SegmentModel played =
            TimelineHelpers::playedAfterLead(segment, transitionTimeAdjustments.value(segment.id, 0), asset->durationSeconds());
        const auto slot = segmentSlotOf(played, *asset);
        if (!slot)
            continue;
        // The names bind by position, and the first two have the same type, so swapping those
        // fields in `SegmentSlot` would still compile and mix up start and length.
        const auto &[time, targetDuration, sourceRange] = *slot;
        const auto video = CompositionSourceTrack::video(*asset);
        if (!video)
            continue;
        const VideoSourceGeometry geometry = sourceGeometry(*video);
        recordRenderSize(renderSizes, baseTrack.trackID(), geometry);
        const bool uncropped = !segment.cropRect || segment.cropRect->isFullFrame();
        if (diag::isEnabled() && (!diag::isNearIdentity(geometry.preferredTransform) || !uncropped))
            logSourceTrack(QStringLiteral("Source track"), segment, *item.assetPath, geometry);

        // Retimed by the clip's own speed: a range a little short of its slot stretches the
        // picture, while the sound keeps its rate within its tolerance, as for any trimmed clip.
        const auto placed = insertSegmentRange(segment, *video, sourceRange, time, targetDuration, baseTrack, false);
        if (diag::isEnabled())
            diag::playbackDebugLog(insertLine(segment, sourceRange, asset->durationSeconds(), placed.has_value(), *item.assetPath),
                                   diag::compositionPrefix);
        if (!placed) {
            diag::playbackDebugLog(insertFailedLine(segment, sourceRange, *item.assetPath), diag::compositionPrefix);
            // Leaving here also drops the sound, so a clip whose picture failed is not heard
            // without it.
            continue;
        }
        // The entry covers the full slot rather than the returned range, which may fall a tick
        // short of it.
        entries.append(VideoTrackSegmentEntry{baseTrack.trackID(), {time, targetDuration}, segment, geometry, *item.assetPath});

        const double volume = effectiveVolume(trackVolume, segment);
        const auto sound = CompositionSourceTrack::audio(*asset);
        // A muted segment, or one without sound, ends here with its picture already placed and
        // recorded.
        if (volume <= 0.000001 || !sound)
            continue;
        if (!audioTrack)
            audioTrack = composition.addMutableTrack(CompositionMediaType::audio);
        // If no audio track could be made, the picture still stands, and the next segment with
        // sound tries again.
        if (!audioTrack)
            continue;
        info.trackID = audioTrack->trackID();
        placeSegmentAudio(segment, {*sound, sourceRange, time, targetDuration, volume}, *audioTrack, info);
    }
    return finishedAudioInfo(info, audioTrack != nullptr);
}

std::optional<AudioMixTrackInfo> insertAudioTrackSegments(const QList<CompositionTrackInput::SegmentItem> &items,
                                                          MutableCompositionTrack &audioTrack,
                                                          std::optional<double> trackVolume,
                                                          const QHash<QUuid, QString> &assetContentHashes,
                                                          PreviewFrameLoader &frameLoader)
{
    AudioMixTrackInfo info;
    info.trackID = audioTrack.trackID();
    info.volume = trackVolume.value_or(1);
    for (const auto &item : itemsInTimelineOrder(items)) {
        const SegmentModel &segment = item.segment;
        const double volume = effectiveVolume(trackVolume, segment);
        // Checked before the asset is opened, so muted segments cost no loading; unlike on a video
        // track, there is no picture to place for them.
        if (!isPlaceable(item) || volume <= 0.000001)
            continue;
        const auto asset = openSegmentAsset(frameLoader, segment, assetContentHashes, *item.assetPath);
        // The slot comes from the segment as it is, with no transition adjustment. Both
        // conditional expressions guard the dereference, so a failed load falls through to the
        // single check below.
        const auto slot = asset ? segmentSlotOf(segment, *asset) : std::nullopt;
        const auto sound = asset ? CompositionSourceTrack::audio(*asset) : std::nullopt;
        if (!slot || !sound)
            continue;
        placeSegmentAudio(segment, {*sound, slot->sourceRange, slot->time, slot->targetDuration, volume}, audioTrack, info);
    }
    // The track was handed in by the caller, so only the lack of placed ranges can make the result
    // none.
    return finishedAudioInfo(info, true);
}

QList<TimelineHelpers::TimelineTransitionPlan>
insertTransitionIncomingSources(const QList<TimelineHelpers::TimelineTransitionPlan> &plans, MutableCompositionTrack &track,
                                PreviewFrameLoader &frameLoader, const QHash<QUuid, QString> &assetContentHashes,
                                const QHash<QUuid, QString> &assetPathsBySegmentID, RenderSizes &renderSizes,
                                QList<VideoTrackSegmentEntry> &entries)
{
    QList<TimelineHelpers::TimelineTransitionPlan> placed;
    for (const auto &plan : plans) {
        const SegmentModel &segment = plan.incoming;
        const auto source = openTransitionSource(segment, QStringLiteral("Source track (transition incoming)"), frameLoader,
                                                 assetContentHashes, assetPathsBySegmentID, track.trackID(), renderSizes);
        if (!source)
            continue;
        const CompositionTime time = seconds600(std::max(0.0, plan.windowStart));
        const CompositionTime targetDuration = seconds600(plan.duration);
        // Over the window the clip shows its media before its in-point where it has some, so
        // that its slot after the cut plays at its own speed.
        const SegmentModel side = TimelineHelpers::playedUnderTransition(segment, plan.duration / 2);
        // The window is measured in source time: a 1 s transition at speed 2 needs 2 s of source.
        // If less is available, the insertion stretches it over the whole window.
        const auto window = sourceWindowOf(side, plan.duration * segment.speed, 0, source->asset->durationSeconds());
        if (!window)
            continue;
        const auto range = insertSegmentRange(segment, source->track, {seconds600(window->start), seconds600(window->length)},
                                              time, targetDuration, track, false);
        if (!range)
            continue;
        // Records the original segment, not the shifted `side`, so that its properties and id
        // match those in the other entries for this clip.
        entries.append(VideoTrackSegmentEntry{track.trackID(), *range, segment, source->geometry, source->path});
        // Reached only once the clip is on the track, so the returned list, in the order of
        // `plans`, leaves out each plan whose incoming side is missing.
        placed.append(plan);
    }
    return placed;
}

QList<TimelineHelpers::TimelineTransitionPlan>
insertTransitionOutgoingSources(const QList<TimelineHelpers::TimelineTransitionPlan> &plans, MutableCompositionTrack &track,
                                PreviewFrameLoader &frameLoader, const QHash<QUuid, QString> &assetContentHashes,
                                const QHash<QUuid, QString> &assetPathsBySegmentID,
                                const QHash<QUuid, double> &transitionTimeAdjustments, RenderSizes &renderSizes,
                                QList<VideoTrackSegmentEntry> &entries, int frameRate)
{
    const double frame = frameSeconds(frameRate);
    QList<TimelineHelpers::TimelineTransitionPlan> placed;
    for (const auto &plan : plans) {
        const SegmentModel &segment = plan.outgoing;
        const double speed = segment.speed;
        if (!isPositive(speed)) {
            diag::alwaysLog(QStringLiteral("[MultisourceVideoPlayer] Skipping outgoing transition segment with non-positive speed (%1) for segment %2")
                                .arg(formatDouble(speed), segment.id.toString(QUuid::WithoutBraces).toUpper()));
            continue;
        }
        const auto source = openTransitionSource(segment, QStringLiteral("Source track (transition outgoing)"), frameLoader,
                                                 assetContentHashes, assetPathsBySegmentID, track.trackID(), renderSizes);
        if (!source)
            continue;
        const double half = plan.duration * 0.5;
        // A zero, negative or NaN duration has no halves to fill, so the plan is passed over
        // before anything is inserted.
        if (!isPositive(half))
            continue;
        // The tail is what the base track shows over the window's first half, the end of what the
        // clip plays (after a transition at its own start, the rest of its source spread over its
        // slot); its last frame then holds to the window's end.
        const double fileDuration = source->asset->durationSeconds();
        const SegmentModel played =
            TimelineHelpers::playedAfterLead(segment, transitionTimeAdjustments.value(segment.id, 0), fileDuration);
        // An out point not after the in point is none: the clip's slot's worth of source ends it.
        const double nominalEnd = played.sourceEnd && played.sourceStart < *played.sourceEnd
            ? *played.sourceEnd
            : played.sourceStart + played.speed * played.duration;
        // The tail has to end on media that exists. With an out point of 10, a 9 s file, speed 2
        // and a 1 s window, the end is 9 and the tail starts at 8: one second of source for the
        // 0.5 s first half.
        const double end = std::min(fileDuration, nominalEnd);
        // A clip too short to fill half the window starts its tail at its in point, and the
        // insertion stretches that shorter piece over the half.
        const double tailStart = std::max(played.sourceStart, end - half * played.speed);
        const CompositionTime windowStart = seconds600(std::max(0.0, plan.windowStart));
        // The tail's length is taken as `heldFrom - windowStart` and the hold starts at
        // `heldFrom`, so the two halves meet on the same tick with neither gap nor overlap.
        const CompositionTime heldFrom = seconds600(std::max(0.0, plan.windowStart) + half);
        if (end - tailStart > 0) {
            const CompositionTimeRange tail{seconds600(tailStart), seconds600(end - tailStart)};
            // Passes `played`, since its speed may differ from the segment's own and decides the
            // stretch. If the tail cannot be inserted, the hold is still tried.
            if (const auto range = insertSegmentRange(played, source->track, tail, windowStart, heldFrom - windowStart, track, false))
                entries.append(VideoTrackSegmentEntry{track.trackID(), *range, segment, source->geometry, source->path});
        }
        // Covers everything the clip plays, so its end is the last frame shown. If the end is not
        // after the in point, the length is not positive and no hold is made.
        const CompositionTimeRange range{seconds600(played.sourceStart), seconds600(end - played.sourceStart)};
        const auto held = insertHeldLastFrame(segment, source->track, range, frame, heldFrom,
                                              seconds600(std::max(0.0, plan.windowStart) + plan.duration) - heldFrom, track);
        if (!held)
            continue;
        // A clip can thus have two entries on this track, tail and hold, with the same segment id;
        // `segmentEntry` tells them apart by their start times.
        entries.append(VideoTrackSegmentEntry{track.trackID(), *held, segment, source->geometry, source->path});
        placed.append(plan);
    }
    return placed;
}

std::optional<TrackID> insertBackgroundLayer(const BlackBackgroundAsset &background, MutableComposition &composition)
{
    const auto asset = MediaAsset::open(background.url);
    if (!asset)
        return std::nullopt;
    const auto clipTrack = CompositionSourceTrack::video(*asset.value());
    if (!clipTrack)
        return std::nullopt;
    MutableCompositionTrack *track = composition.addMutableTrack(CompositionMediaType::video);
    if (!track)
        return std::nullopt;
    // The stated clip length is not taken beyond what the file really holds, so a piece never asks
    // for media past its end.
    const double clip = std::min(background.clipDuration, asset.value()->durationSeconds());
    const double total = background.duration;
    if (!isPositive(clip) || !isPositive(total)) {
        // The track already exists at this point, so it is taken out again rather than left behind
        // empty.
        composition.removeTrack(track->trackID());
        return std::nullopt;
    }
    const CompositionTime end = seconds600(total);
    const CompositionTime piece = seconds600(clip);
    CompositionTime cursor = CompositionTime::zero();
    while (cursor < end) {
        // Each piece starts from the beginning of the clip and the last one is cut to fit: a 4 s
        // clip over 10 s gives pieces of 4, 4 and 2 s.
        const CompositionTime length = std::min(end - cursor, piece);
        if (const auto error = track->insertTimeRange({CompositionTime::zero(), length}, *clipTrack, cursor)) {
            diag::alwaysLog(QStringLiteral("[MultisourceVideoPlayer] Failed to insert background layer: ") + *error);
            // Pieces laid before the failure stay on the track, whose id is still returned.
            break;
        }
        cursor = cursor + length;
    }
    return track->trackID();
}

QList<OverlayTrackInfo> insertCaptionOverlays(const QList<CaptionOverlayCompositionEntry> &overlays,
                                              MutableComposition &composition)
{
    QList<OverlayTrackInfo> placed;
    for (const auto &overlay : overlays) {
        const auto asset = MediaAsset::open(overlay.asset.url.isLocalFile() ? overlay.asset.url.toLocalFile()
                                                                             : overlay.asset.url.toString());
        if (!asset)
            continue;
        const auto video = CompositionSourceTrack::video(*asset.value());
        if (!video)
            continue;
        const SegmentModel &caption = overlay.descriptor.segment;
        // The overlay ends with whichever is shorter: a 3 s caption with a 2 s clip shows for 2 s,
        // without stretching.
        const double length = std::min(caption.duration, overlay.asset.duration);
        if (!isPositive(length))
            continue;
        // The track is added only after the other checks, so an insertion failure is the one case
        // below that has to remove it.
        MutableCompositionTrack *track = composition.addMutableTrack(CompositionMediaType::video);
        if (!track)
            continue;
        if (const auto error = track->insertTimeRange({CompositionTime::zero(), seconds600(length)}, *video,
                                                      seconds600(std::max(0.0, caption.targetStart)))) {
            diag::alwaysLog(QStringLiteral("[MultisourceVideoPlayer] Failed to insert overlay segment %1: %2")
                                .arg(caption.id.toString(QUuid::WithoutBraces).toUpper(), *error));
            composition.removeTrack(track->trackID());
            continue;
        }
        // Skipped overlays leave no placeholder, so positions here may not match those in
        // `overlays`; each record carries its own entry for that reason.
        placed.append(OverlayTrackInfo{track->trackID(), overlay});
    }
    return placed;
}

std::optional<QTransform> overlayTransform(const OverlayTrackInfo &overlay, const QTransform &baseTransform, QSizeF renderSize)
{
    const QSizeF size = overlay.entry.asset.videoSize;
    // The negated comparisons turn away NaN as well as zero and negative sizes.
    if (!(size.width() > 0) || !(size.height() > 0))
        return std::nullopt;
    const SegmentModel &caption = overlay.entry.descriptor.segment;
    SegmentTimelineWindow window;
    // A start that is not finite leaves the window at its defaults. Otherwise a negative or NaN
    // duration counts as 0 and an infinite end falls back to the start, so a start of 5 with a
    // duration of -2 gives a window from 5 to 5.
    if (std::isfinite(caption.targetStart)) {
        const double end = caption.targetStart + std::max(0.0, caption.duration);
        window = {caption.targetStart, std::isfinite(end) && end >= caption.targetStart ? end : caption.targetStart};
    }
    const SegmentGeometry geometry = SegmentGeometry::make(caption, nullptr, overlay.entry.descriptor.trackID,
                                                           overlay.entry.descriptor.trackZIndex, window, renderSize);
    const auto handshake = PlaybackGeometryHandshake::make(geometry, std::nullopt, size, renderSize);
    if (!handshake) {
        LoggingService::error(diag::category, QStringLiteral("AVFoundation handshake unavailable for overlay transform computation."));
        return std::nullopt;
    }
    // In Qt the left factor of a matrix product applies first, so `baseTransform` acts before the
    // overlay's translation; swapping them would transform the translation too.
    return baseTransform * handshake->translation;
}

void hideLayerAfter(VideoCompositionLayerInstruction &layer, double hideTime, double compositionEnd, double frameRate)
{
    // A layer that lasts to the end of the composition or beyond needs no hiding.
    if (hideTime >= compositionEnd)
        return;
    const double frame = frameRate <= 1 ? 1.0 : 1.0 / frameRate;
    // The fade is cut at the composition's end. Hiding at 4 s at 25 frames per second fades from 4
    // to 4.04 s; if the composition ends at 4.02 s, the ramp ends there.
    const double fadeEnd = std::min(hideTime + frame, compositionEnd);
    if (fadeEnd <= hideTime)
        return;
    const CompositionTime start = seconds600(hideTime);
    const CompositionTime end = seconds600(fadeEnd);
    layer.setOpacityRamp(1, 0, CompositionTimeRange::fromStartEnd(start, end));
    const CompositionTime pin = end + CompositionTime::make(1, CompositionTime::defaultTimescale);
    // With the ramp cut at the composition's end, the pin would fall one tick past it and is left
    // out.
    if (pin <= seconds600(compositionEnd))
        layer.setOpacity(0, pin);
}

std::optional<VideoTrackSegmentEntry> segmentEntry(TrackID trackID, const QUuid &segmentID, double time,
                                                   const EntriesByTrack &entries)
{
    const auto list = entries.constFind(trackID);
    if (list == entries.constEnd() || list->isEmpty())
        return std::nullopt;
    // NaN fails the comparison too, so it is searched for as 0.
    const double target = time > 0 ? time : 0;
    const VideoTrackSegmentEntry *best = nullptr;
    double bestDistance = 0;
    for (const auto &entry : *list) {
        if (entry.segment.id != segmentID)
            continue;
        const double distance = std::fabs(entry.timeRange.start.seconds() - target);
        // The strict comparison keeps the first entry in list order on a tie. With entries
        // starting at 3 and 3.5 s, a time of 3.4 picks the second, 0.1 s away against 0.4.
        if (!best || distance < bestDistance) {
            best = &entry;
            bestDistance = distance;
        }
    }
    if (!best)
        return std::nullopt;
    // Hands back a copy, so the result stays valid after `entries` changes.
    return *best;
}

} // namespace quorvel::CompositionBuilder
