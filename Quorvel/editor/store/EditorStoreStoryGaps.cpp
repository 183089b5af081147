/*
 * Works out the gap between two clips on the spine and resizes it. storyGapResolution turns the
 * left id, the right id or both into the gap's start, length and right clip start, or into nothing
 * when they no longer describe a gap on the current spine. resolveStoryGap resolves the ids
 * afresh, slides the later clips of all tracks by the change in length on a working copy, and
 * commits the copy if it passes the track checks.
 */
#include "Quorvel/editor/store/EditorStore.h"

#include "Quorvel/editor/store/timeline-rules/TrackLayout.h"
#include "shared/timeline-model/TimelineTolerances.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

constexpr double kTolerance = TimelineTolerances::unchanged;

const SegmentModel *segmentOn(const TrackRowModel &track, const QUuid &segmentID)
{
    const std::optional<qsizetype> index = track.indexOfSegment(segmentID);
    return index ? &track.segments[*index] : nullptr;
}

// Without a right id: the first spine clip (by start, stored order on ties) from the left clip's end on.
const SegmentModel *clipAfter(const TrackRowModel &spine, const SegmentModel &left)
{
    const SegmentModel *right = nullptr;
    for (const SegmentModel &segment : spine.segments)
        if (segment.id != left.id && segment.targetStart >= left.targetEnd() - kTolerance
            && (!right || segment.targetStart < right->targetStart))
            right = &segment;
    return right;
}

// Without a left id: the latest end of the spine clips that end by the right clip's start, or 0.
double latestEndBefore(const TrackRowModel &spine, const SegmentModel &right)
{
    // Clips over 0 to 3 and 2 to 5 before a right clip at 8 give 5, whatever their stored order.
    double gapStart = 0;
    bool found = false;
    for (const SegmentModel &segment : spine.segments) {
        if (segment.id == right.id || segment.targetEnd() > right.targetStart + kTolerance)
            continue;
        if (!found || segment.targetEnd() > gapStart)
            gapStart = segment.targetEnd();
        found = true;
    }
    return gapStart;
}

} // namespace

std::optional<EditorStore::StoryGapResolution> EditorStore::storyGapResolution(
    const std::optional<QUuid> &leftSegmentID, const std::optional<QUuid> &rightSegmentID) const
{
    const std::optional<QUuid> anchor = rightSegmentID ? rightSegmentID : leftSegmentID;
    if (!anchor)
        return std::nullopt;
    const TrackRowModel *spine = nullptr;
    for (const TrackRowModel &track : m_tracks)
        if (track.indexOfSegment(*anchor)) {
            spine = &track;
            break;
        }
    // The gap belongs to the spine as it is chosen now, which may differ from when it was selected.
    if (!spine || spineTrackID(m_tracks) != spine->id)
        return std::nullopt;

    const SegmentModel *left = leftSegmentID ? segmentOn(*spine, *leftSegmentID) : nullptr;
    if (leftSegmentID && !left)
        return std::nullopt;
    // Without a right id the anchor was the left one, and a missing left clip has already
    // returned, so left is not null here.
    const SegmentModel *right = rightSegmentID ? segmentOn(*spine, *rightSegmentID) : clipAfter(*spine, *left);
    if (!right)
        return std::nullopt;
    const double gapStart = left ? left->targetEnd() : latestEndBefore(*spine, *right);

    // A third clip in the gap means the two are no longer neighbours: with left ending at 4 and
    // right starting at 10, a clip over 5 to 7 rejects the pair.
    if (left && rightSegmentID) {
        for (const SegmentModel &segment : spine->segments)
            if (segment.id != left->id && segment.id != right->id && segment.targetEnd() > gapStart + kTolerance
                && segment.targetStart < right->targetStart - kTolerance)
                return std::nullopt;
    }
    // Overlapping clips give a gap of 0 rather than a negative one, while the right clip's real
    // start is kept as the point where shifting begins.
    return StoryGapResolution{spine->id, gapStart, std::max(right->targetStart - gapStart, 0.0), right->targetStart};
}

bool EditorStore::resolveStoryGap(const std::optional<QUuid> &leftSegmentID, const std::optional<QUuid> &rightSegmentID,
                                  double duration, const QString &actionLabel)
{
    if (!guardAgainstYAMLSync())
        return false;
    if (std::isnan(duration) || duration < 0) {
        showTimelineToast(QStringLiteral("Gap duration cannot be negative."), timelineToastDuration);
        return false;
    }
    const std::optional<StoryGapResolution> gap = storyGapResolution(leftSegmentID, rightSegmentID);
    if (!gap) {
        showTimelineToast(QStringLiteral("This gap no longer exists - reselect and try again."), timelineToastDuration);
        return false;
    }
    // Already the wanted length: success, with no edit committed.
    if (std::abs(duration - gap->gapDuration) <= kTolerance)
        return true;

    QList<TrackRowModel> working = m_tracks;
    if (!TrackLayout::trackIndex(working, gap->trackID))
        return false;
    // Stretching a gap of 2 to 5 gives 3, and closing it gives -2. Clips that begin before the
    // right clip stay, even when they reach across the gap.
    const double delta = duration - gap->gapDuration;
    QList<QUuid> moved;
    for (TrackRowModel &track : working) {
        bool movedHere = false;
        for (SegmentModel &segment : track.segments)
            if (segment.targetStart + kTolerance >= gap->rightClipStart) {
                segment.targetStart += delta;
                moved.append(segment.id);
                movedHere = true;
            }
        if (movedHere)
            sortSegmentsForTimeline(track.segments);
    }
    // On other tracks a slid clip can land on one that stayed, so those tracks get a further pass
    // that needs the full set of moved ids.
    const QSet<QUuid> movedSet(moved.cbegin(), moved.cend());
    // Pushed clips slid with the gap, so they are already listed.
    for (TrackRowModel &track : working)
        if (track.id != gap->trackID)
            TrackLayout::pushMovedPastFixed(track, movedSet);

    // The check covers every track, since any may hold slid clips; a refusal drops the copy and
    // leaves m_tracks as it was.
    if (!TrackLayout::rippleTracksAreValid(working, TrackLayout::trackIDs(working))) {
        showTimelineToast(QStringLiteral("Gap edit blocked by timeline constraints."), timelineToastDuration);
        return false;
    }
    perform(actionLabel, moved, {}, [&working](EditorTransaction &transaction) { transaction.tracks = working; });
    return true;
}

} // namespace quorvel
