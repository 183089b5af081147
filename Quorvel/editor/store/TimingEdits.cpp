/*
 * Turns a requested resize, head trim, speed change, split or source range into a clip whose
 * place, length, speed and media range fit together. locate() finds the clip, the request is
 * narrowed by the neighbours and the media available, and the result goes to commitSegmentEdit(),
 * or for a split to perform(). Timeline seconds times speed give source seconds, and the limits
 * are converted this way throughout. Main storyline clips follow rules of their own: they may grow
 * over the next clip, and a drag of their left edge leaves their start in place. What is needed
 * after a commit is copied beforehand, because the commit replaces the store's tracks.
 */
#include "Quorvel/editor/store/TimingEdits.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/store/timeline-rules/TimelineActionTrace.h"
#include "Quorvel/editor/store/timeline-rules/TimelineSnapping.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/UuidText.h"
#include "shared/timeline-model/TimelineHelpers.h"
#include "shared/timeline-model/TimelineTolerances.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel {

namespace {

constexpr double kTimingUnchanged = TimelineTolerances::unchanged;
// A trim request's intent is read with this slack: the lanes round what they send.
constexpr double kIntent = 1e-4;
// The smallest piece a split may leave, and how far a cut may slide to respect the source.
constexpr double kSplitMargin = 0.001;
// Stands for no limit in the min and max calls below, for example when there is no next clip or
// the segment has no media to run out of.
constexpr double kUnbounded = std::numeric_limits<double>::max();
// The speed range for retimeSegment(). updateSegmentTiming() does not use it and has its own lower
// bound.
constexpr double kSlowest = 0.1;
constexpr double kFastest = 20;

QString timingFlag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

const QString kClipLimitedToast = QStringLiteral("Clip limited by timeline or asset length");

// Video, audio and caption segments play a stretch of media they cannot run past.
bool isSourceBounded(AssetModelType type)
{
    return type == AssetModelType::video || type == AssetModelType::audio || type == AssetModelType::caption;
}

// The floor keeps divisions by the speed finite when a segment holds a speed of zero or less.
double speedFactor(const SegmentModel &segment)
{
    return std::max(segment.speed, 1e-6);
}

std::optional<AssetModel> assetFor(const SegmentModel &segment, const QList<AssetModel> &assets)
{
    if (!segment.assetKey)
        return std::nullopt;
    for (const AssetModel &asset : assets)
        if (asset.assetKey == *segment.assetKey)
            return asset;
    return std::nullopt;
}

// How far into the source a bounded segment may reach: its own end, or the asset's length when longer.
double sourceLimit(const SegmentModel &segment, const QList<AssetModel> &assets)
{
    const double ownEnd = segment.effectiveSourceEnd();
    const std::optional<AssetModel> asset = assetFor(segment, assets);
    // An asset with no known length (zero) is ignored. A segment that already reaches past its
    // asset keeps its own end as the limit, so an edit does not cut it back unasked.
    return asset && asset->duration > 0 ? std::max(ownEnd, asset->duration) : ownEnd;
}

// Points into the list given to locate() and is valid only as long as that list is not replaced.
// Copy the segment and the track's id out before committing.
struct Located {
    const TrackRowModel *track = nullptr;
    qsizetype index = 0;
    const SegmentModel &segment() const { return track->segments[index]; }
};

std::optional<Located> locate(const QList<TrackRowModel> &tracks, const QUuid &segmentID)
{
    for (const TrackRowModel &track : tracks)
        if (const std::optional<qsizetype> index = track.indexOfSegment(segmentID))
            return Located{&track, *index};
    return std::nullopt;
}

} // namespace

// The width is in points, so the shortest length it allows in seconds changes with the zoom.
void TimingEdits::setMinSegmentWidth(double points)
{
    m_minSegmentWidth = points;
    emit m_store.observedWrite(QStringLiteral("minSegmentWidth"));
}

// ---- Resizing and head trimming ----------------------------------------------------------------------

bool TimingEdits::resizeSegment(const QUuid &segmentID, double start, double duration)
{
    const std::optional<Located> found = locate(m_store.tracks(), segmentID);
    if (!found)
        return false;
    const TrackRowModel track = *found->track;
    const SegmentModel segment = found->segment();
    const double fps = std::max(m_store.fps(), 1.0);
    // The longer of one frame and the minimum width at the current scale. At 30 fps, 50 pixels per
    // second and a width of 10 points that is max(0.033, 0.2) = 0.2 seconds.
    const double minimum = std::max(1 / fps, m_minSegmentWidth / std::max(m_store.viewport().effectivePixelsPerSecond(), 1.0));
    const auto [previous, next] = TimelineHelpers::neighbours(segmentID, track);
    const double previousEnd = previous ? previous->targetEnd() : 0;
    const double nextStart = next ? next->targetStart : kUnbounded;

    const double end = segment.targetEnd();
    // The edge being dragged is read from what stays fixed. For a clip from 4 to 10, a start of 5
    // with duration 5 keeps the end and is a left drag; a start of 4 with duration 8 keeps the
    // start and is a right extension.
    const bool leftIntent = std::abs(start + duration - end) <= kIntent && std::abs(start - segment.targetStart) > kIntent;
    const bool rightIntent = std::abs(start - segment.targetStart) <= kIntent;
    const bool rightExtension = rightIntent && duration - segment.duration > kIntent;
    const bool spine = m_store.trackEdits().isMainStorylineTrack(track.id);
    TimelineHelpers::appendTrimDebugLog([&] {
        return QStringLiteral("store.resizeSegment req=(start: ") + formatDouble(start) + QStringLiteral(", dur: ")
               + formatDouble(duration) + QStringLiteral(") seg=(start: ") + formatDouble(segment.targetStart)
               + QStringLiteral(", dur: ") + formatDouble(segment.duration) + QStringLiteral(", srcStart: ")
               + formatDouble(segment.sourceStart) + QStringLiteral(") leftIntent=") + timingFlag(leftIntent)
               + QStringLiteral(" rightIntent=") + timingFlag(rightIntent) + QStringLiteral(" rippleActive=") + timingFlag(spine);
    });
    // A request that is not a number has no intent to read.
    if (!std::isfinite(start) || !std::isfinite(duration))
        return false;
    // A left drag on the main storyline changes how much media plays and not where the clip
    // starts, so it takes a separate path.
    if (spine && leftIntent)
        return trimSegmentHead(segmentID, track, segment, start - segment.targetStart, minimum);

    const double s = speedFactor(segment);
    const bool bounded = isSourceBounded(segment.type);
    const double limit = sourceLimit(segment, m_store.assetList().assets());
    // Unused media after the clip, in timeline seconds. Take a clip from 4 to 10 at speed 1 with
    // source 2 to 8, an asset of 20 and the next clip at 12: extension is 12. A request to end at
    // 14 stops at 12 on an ordinary track, but is granted in full on the main storyline.
    const double extension = bounded ? std::max((limit - segment.effectiveSourceEnd()) / s, 0.0) : kUnbounded;
    const double headRoom = bounded ? segment.sourceStart / s : kUnbounded;
    // On the spine a right extension runs over the next clip: the ripple moves it.
    const double maxEnd = std::min(end + extension, rightExtension && spine ? kUnbounded : nextStart);
    // The start can go back to the previous clip's end, or to where the media begins if that comes
    // first. With source start 3 at speed 2 there are 1.5 seconds of head room.
    const double minStart = std::max(previousEnd, segment.targetStart - headRoom);
    if (maxEnd - minStart < minimum)
        return false;

    // Keeps the start far enough before maxEnd that the minimum length still fits.
    double newStart = std::min(std::max(start, minStart), maxEnd - minimum);
    newStart = TimelineHelpers::snapToSegmentEnd(previous, newStart, fps);
    // Worked out from the snapped start, so picture and sound stay at their place in time: moving
    // the start 1 second later at speed 2 skips 2 seconds of source.
    const double newSourceStart = std::max(segment.sourceStart + s * (newStart - segment.targetStart), 0.0);
    // The requested end, kept between the minimum length and maxEnd. Snapping may have moved the
    // start closer to maxEnd, so the minimum is applied again below, and newDuration is capped at
    // maxEnd once more.
    const double candidate = std::min(maxEnd, std::max(start + duration, newStart + minimum)) - newStart;
    double length = std::max(candidate, minimum);
    if (bounded) {
        const double longest = (limit - newSourceStart) / s;
        // Too little media left for the minimum: the source wins.
        length = longest < minimum ? std::max(longest, 0.0) : std::min(length, longest);
    }
    const double newDuration = std::min(maxEnd, newStart + std::max(length, 0.0)) - newStart;
    if (!(newDuration > 0))
        return false;
    double newSourceEnd = newSourceStart + s * newDuration;
    if (bounded) {
        newSourceEnd = std::min(newSourceEnd, limit);
        if (newSourceEnd <= newSourceStart)
            return false;
    }
    // A drag that ends where it began makes no edit and so leaves no undo step.
    if (std::abs(newStart - segment.targetStart) <= kTimingUnchanged && std::abs(newDuration - segment.duration) <= kTimingUnchanged)
        return false;

    SegmentModel edited = segment;
    edited.targetStart = newStart;
    edited.duration = newDuration;
    edited.sourceStart = newSourceStart;
    edited.sourceEnd = newSourceEnd;
    // The edited clip already carries its new times, so its end from before the edit is passed
    // separately.
    return m_store.segmentEdits().commitSegmentEdit(segmentID, track.id, edited, QStringLiteral("Resize Segment"),
                             QStringLiteral("Resize Segment (Ripple)"), end);
}

// A positive headChange shortens the clip, a negative one lengthens it; targetStart stays. With
// source 2 to 8 at speed 1, a change of 1 gives 5 seconds from source 3. A change of -3 is held at
// -2, as only 2 seconds of media lie before the head, and gives 8 seconds from source 0.
bool TimingEdits::trimSegmentHead(const QUuid &segmentID, const TrackRowModel &track, const SegmentModel &segment,
                                  double headChange, double minimumDuration)
{
    const double s = speedFactor(segment);
    // Zero for a clip already at or below the minimum: it can still be lengthened, but not
    // shortened further.
    const double maxShorten = std::max(segment.duration - minimumDuration, 0.0);
    const bool bounded = isSourceBounded(segment.type);
    const double maxExtend = bounded ? segment.sourceStart / s : kUnbounded;
    const double change = bounded ? std::min(std::max(headChange, -maxExtend), maxShorten)
                                  : std::min(headChange, maxShorten);
    TimelineHelpers::appendTrimDebugLog([&] {
        return QStringLiteral("store.headTrim requested=") + formatDouble(headChange) + QStringLiteral(" clamped=")
               + formatDouble(change) + QStringLiteral(" maxExtend=") + formatDouble(maxExtend)
               + QStringLiteral(" maxShorten=") + formatDouble(maxShorten);
    });
    if (!(std::abs(change) > kTimingUnchanged))
        return false;

    // The clip keeps its place; the media at its head is taken away or given back.
    SegmentModel edited = segment;
    edited.duration = segment.duration - change;
    edited.sourceStart = std::max(segment.sourceStart + s * change, 0.0);
    // Bounded media keeps its end, since only the head moves. Other segments have no fixed end, so
    // theirs is worked out from the new start and length.
    edited.sourceEnd = bounded ? segment.effectiveSourceEnd() : edited.sourceStart + s * edited.duration;
    return m_store.segmentEdits().commitSegmentEdit(segmentID, track.id, edited, QStringLiteral("Trim Segment Head"),
                             QStringLiteral("Trim Segment Head (Ripple)"), segment.targetEnd());
}

// ---- Retiming ---------------------------------------------------------------------------------------

TimingEdits::RetimeResult TimingEdits::retimeSegment(const QUuid &segmentID, TimelineTrimEdge edge, double start,
                                                     double duration)
{
    const std::optional<Located> found = locate(m_store.tracks(), segmentID);
    if (!found || !found->segment().isVideoOrAudio())
        return {};
    const TrackRowModel &track = *found->track;
    const QUuid trackID = track.id; // the store's tracks are replaced by the commit
    const SegmentModel segment = found->segment();
    const double span = segment.sourceSpan();
    // Only the value belonging to the dragged edge is read; the other argument has no effect.
    const double requestedInput = edge == TimelineTrimEdge::right ? duration : start;
    if (!(span > kTimingUnchanged) || std::isnan(requestedInput))
        return {};

    const double end = segment.targetEnd();
    const qsizetype i = found->index;
    const double previousEnd = i > 0 ? track.segments[i - 1].targetEnd() : 0;
    const double nextStart = i + 1 < track.segments.size() ? track.segments[i + 1].targetStart : kUnbounded;
    const bool spine = m_store.trackEdits().isMainStorylineTrack(track.id);
    const bool right = edge == TimelineTrimEdge::right;
    // The wanted length: given directly for the right edge, measured back from the fixed end for
    // the left. Dragging past the opposite edge gives zero, which the speed range then raises to
    // the shortest length.
    const double requested = right ? std::max(duration, 0.0) : std::max(end - start, 0.0);
    const double room = spine ? kUnbounded
                              : (right ? std::max(nextStart - segment.targetStart, 0.0) : std::max(end - previousEnd, 0.0));

    // The same media over the new length keeps the speed within 0.1x ... 20x.
    const double boundedLength = std::min(std::max(requested, span / kFastest), span / kSlowest);
    // With 10 seconds of media the speed range allows lengths from 0.5 to 100. A request for 12
    // with room for 8 gives 8 seconds at speed 1.25 and sets limited. That flag reports only a
    // lack of room, not a request held back by the speed range.
    const double newDuration = std::min(room, boundedLength);
    const bool limited = room + kTimingUnchanged < boundedLength;
    if (!(newDuration > kTimingUnchanged))
        return {false, limited};
    // Off the main storyline a left drag keeps the end in place and moves the start. On it the
    // start stays, for either edge.
    const double newStart = right || spine ? segment.targetStart : end - newDuration;
    const double newSpeed = span / newDuration;
    if (std::abs(newStart - segment.targetStart) <= kTimingUnchanged && std::abs(newDuration - segment.duration) <= kTimingUnchanged
        && std::abs(newSpeed - segment.speed) <= kTimingUnchanged)
        return {false, limited};

    // The source range is left as it is: the same media plays faster or slower.
    SegmentModel edited = segment;
    edited.speed = newSpeed;
    edited.duration = newDuration;
    if (!right)
        edited.targetStart = newStart;
    const bool performed = m_store.segmentEdits().commitSegmentEdit(segmentID, trackID, edited, QStringLiteral("Retime Segment"),
                                             QStringLiteral("Retime Segment (Ripple)"), end);
    return {performed, performed && limited};
}

// ---- Splitting ---------------------------------------------------------------------------------------

std::optional<std::pair<SegmentModel, SegmentModel>> TimingEdits::splitHalves(const SegmentModel &segment,
                                                                              double time) const
{
    // Works on a copy and changes nothing in the store. A clip from 4 to 10 at speed 2 with source
    // 1 to 13, cut at 7, gives 4 to 7 with source 1 to 7, and 7 to 10 with source 7 to 13. A time
    // at or too near either end gives nothing.
    const double start = segment.targetStart;
    const double end = segment.targetEnd();
    if (!(time > start + kSplitMargin && time < end - kSplitMargin))
        return std::nullopt;
    const double s = speedFactor(segment);
    const double sourceEnd = segment.effectiveSourceEnd();
    double cut = time;
    double leftLength = cut - start;
    double sourceCut = segment.sourceStart + leftLength * s;
    if (isSourceBounded(segment.type)) {
        // The cut may not lie beyond the media. For a clip starting at 4 with source start 1 and
        // speed 1, a cut at 9 needs source 6; if the limit is 5, the cut moves back to 8.
        const double allowed = std::max(segment.sourceStart, std::min(sourceCut, sourceLimit(segment, m_store.assetList().assets())));
        if (std::abs(allowed - sourceCut) > kSplitMargin) {
            // The cut slides back to where the media allows it, if that still leaves two pieces.
            const double moved = start + (allowed - segment.sourceStart) / s;
            if (!(start + kSplitMargin < moved && moved < end - kSplitMargin))
                return std::nullopt;
            cut = moved;
            leftLength = moved - start;
            sourceCut = allowed;
        }
    }
    if (leftLength <= kSplitMargin || end - cut <= kSplitMargin)
        return std::nullopt;

    // Both halves get new ids, so neither can be found under the original's. They share sourceCut,
    // so no media is repeated or dropped at the cut.
    SegmentModel left = segment.copy(QUuid::createUuid(), std::nullopt, start);
    left.duration = leftLength;
    left.sourceEnd = sourceCut;
    SegmentModel right = segment.copy(QUuid::createUuid(), std::nullopt, cut);
    right.duration = end - cut;
    right.sourceStart = sourceCut;
    right.sourceEnd = sourceEnd;
    return std::pair{left, right};
}

void TimingEdits::splitSegment(const QUuid &segmentID, double time)
{
    const std::optional<Located> found = locate(m_store.tracks(), segmentID);
    if (!found) {
        traceTimelineAction(QStringLiteral("[EditorStore.splitSegment] ⚠️ Segment not found: ") + uuidText(segmentID));
        return;
    }
    const SegmentModel segment = found->segment();
    const QUuid trackID = found->track->id;
    const auto halves = splitHalves(segment, time);
    if (!halves) {
        traceTimelineAction(QStringLiteral("[EditorStore.splitSegment] ⚠️ Split time %1 is outside segment bounds [%2, %3] "
                                           "or violates source bounds")
                                .arg(formatDouble(time), formatDouble(segment.targetStart),
                                     formatDouble(segment.targetEnd())));
        return;
    }
    const auto &[left, right] = *halves;
    // One edit, so a single undo brings the whole clip back. The original is deleted first, so the
    // halves are added to a track where it no longer takes up their time.
    m_store.perform(QStringLiteral("Split Segment"), {segmentID, left.id, right.id}, {}, [&](EditorTransaction &transaction) {
        transaction.deleteSegments({segmentID});
        transaction.addSegment(left, trackID);
        transaction.addSegment(right, trackID);
    });
}

// ---- Source range and speed ---------------------------------------------------------------------------

void TimingEdits::updateSegmentTiming(const QUuid &segmentID, double sourceStart, double sourceEnd, double speed)
{
    const std::optional<Located> found = locate(m_store.tracks(), segmentID);
    // An infinite source end is let through on purpose of the limits below: it asks for all the
    // media there is.
    if (!found || !std::isfinite(sourceStart) || std::isnan(sourceEnd) || !std::isfinite(speed))
        return;
    const TrackRowModel &track = *found->track;
    const QUuid trackID = track.id; // the store's tracks are replaced by the commit
    const SegmentModel segment = found->segment();
    const qsizetype i = found->index;
    const std::optional<AssetModel> asset = assetFor(segment, m_store.assetList().assets());
    // Without an asset the segment's own source end is the limit, or one derived from its length:
    // source start 2 and 3 seconds at speed 2 give 8.
    const double limit = asset ? asset->duration
                               : segment.sourceEnd.value_or(segment.sourceStart + segment.duration * segment.speed);
    double room = kUnbounded;
    // Timeline seconds up to the next clip, counted from this clip's start, which this edit does
    // not move. On the main storyline, or for the last clip, there is no such limit.
    if (!m_store.trackEdits().isMainStorylineTrack(track.id) && i + 1 < track.segments.size())
        room = std::max(track.segments[i + 1].targetStart - segment.targetStart, 0.0);

    const double newSourceStart = std::max(sourceStart, 0.0);
    const double newSpeed = std::max(speed, 0.01);
    double requested = sourceEnd - newSourceStart;
    // Source seconds left after the new start. For a range of 2 to 14 at speed 2 with limit 10 and
    // 3 seconds of room, requested is 12, available 8, and the room holds 6 source seconds. So 6
    // are granted, and the clip lasts 3 seconds.
    const double available = limit - newSourceStart;
    double granted = 0;
    if (requested < 0)
        requested = 0; // a source end before the start is an empty range, not a limit
    else if (available > 0)
        granted = std::min({requested, available, newSpeed * room});

    SegmentModel edited = segment;
    edited.sourceStart = newSourceStart;
    edited.sourceEnd = newSourceStart + granted;
    edited.speed = newSpeed;
    edited.duration = std::max(*edited.sourceEnd - newSourceStart, 0.0) / newSpeed;

    // A segment without a stored source end is compared by the end its length implies, so storing
    // that same end does not count as a change.
    const double oldSourceEnd = segment.sourceEnd.value_or(segment.sourceStart + segment.duration * speedFactor(segment));
    const bool changed = std::abs(edited.sourceStart - segment.sourceStart) > kTimingUnchanged
                         || std::abs(*edited.sourceEnd - oldSourceEnd) > kTimingUnchanged
                         || std::abs(edited.speed - segment.speed) > kTimingUnchanged
                         || std::abs(edited.duration - segment.duration) > kTimingUnchanged;
    const bool limited = granted + 1e-9 < requested;
    // A clip already at its limit ends up unchanged when more is asked for. The toast then
    // explains why nothing moved, and no edit is made.
    if (!changed) {
        if (limited)
            m_store.toasts().show(kClipLimitedToast, EditorStore::timelineToastDuration);
        return;
    }
    // The toast follows only a commit that went through.
    if (m_store.segmentEdits().commitSegmentEdit(segmentID, trackID, edited, QStringLiteral("Update Segment Timing"),
                          QStringLiteral("Update Segment Timing (Ripple)"), segment.targetEnd())
        && limited)
        m_store.toasts().show(kClipLimitedToast, EditorStore::timelineToastDuration);
}

} // namespace quorvel
