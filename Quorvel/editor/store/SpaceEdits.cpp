/*
 * Opens and closes empty time on the timeline: it inserts a span at a time, closes gaps on one
 * track or across the whole timeline, and sets the length of one gap on the spine. Each edit first
 * works out its result or the clips it will move, refuses with a toast if that fails, and only
 * then calls the store's perform. Inserting and gap resizing build a full working copy of the
 * tracks that the transaction takes over, while compressing computes its windows first and slides
 * the clips inside the transaction.
 */
#include "Quorvel/editor/store/SpaceEdits.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/store/timeline-rules/TrackLayout.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/timeline-model/TimelineHelpers.h"
#include "shared/timeline-model/TimelineTolerances.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel {

namespace {

using Windows = QList<TimelineHelpers::CompressionGapWindow>;

// A clip ending or starting this close to the insertion time is not cut there.
constexpr double kInsertionSlack = 0.001;

QString seconds(double value)
{
    return formatFixed(value, 2);
}

QString plural(qsizetype count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

// The empty time before `start`: the windows that end by it, counted until the first that does not.
double removedTimeBefore(const Windows &windows, double start)
{
    // The early exit relies on windows in ascending order. With windows 2-4 and 6-9, a clip at 5
    // has 2 seconds removed before it and a clip at 9 has 2 + 3 = 5. A window that reaches past
    // the clip's start counts for nothing, not in part.
    double removed = 0;
    for (const TimelineHelpers::CompressionGapWindow &window : windows) {
        if (window.end > start + TimelineTolerances::layout)
            break;
        removed += std::max(window.end - window.start, 0.0);
    }
    return removed;
}

Windows trackGapWindows(const TrackRowModel &track)
{
    // Puts one track's empty ranges into the window form of the whole-timeline search, so both
    // kinds of compression share segmentsThatMove and closeWindows.
    Windows windows;
    for (const TrackLayout::EmptySpace &space : TrackLayout::emptySpaceRanges(track))
        windows.append({space.start, space.end});
    return windows;
}

QList<QUuid> segmentsThatMove(const QList<TrackRowModel> &tracks, const Windows &windows)
{
    // The affected ids have to be known before perform is called, so this runs the same sum as
    // closeWindows without moving anything. It lists a clip for any positive shift, whereas
    // closeWindows also requires the shift to exceed the layout tolerance, so the toast's count
    // can be lower than this list's size.
    QList<QUuid> ids;
    for (const TrackRowModel &track : tracks)
        for (const SegmentModel &segment : track.segments)
            if (removedTimeBefore(windows, segment.targetStart) > 0)
                ids.append(segment.id);
    return ids;
}

// Slides the track's segments left by the empty time before them; answers how many moved.
int closeWindows(TrackRowModel &track, const Windows &windows)
{
    int moved = 0;
    for (SegmentModel &segment : track.segments) {
        // The shift depends only on the clip's own old start and the fixed windows, so the order
        // in which the clips are visited does not matter.
        const double removed = removedTimeBefore(windows, segment.targetStart);
        if (!(removed > 0))
            continue;
        // Keeps a clip from landing before the start of the timeline.
        const double start = std::max(segment.targetStart - removed, 0.0);
        if (std::abs(start - segment.targetStart) > TimelineTolerances::layout) {
            segment.targetStart = start;
            ++moved;
        }
    }
    if (moved > 0)
        sortSegmentsForTimeline(track.segments);
    return moved;
}

} // namespace

// ---- Inserting ------------------------------------------------------------------------------------

std::optional<SpaceEdits::SpanOpening> SpaceEdits::openSpineSpan(TrackRowModel &track, double time,
                                                                   double length) const
{
    // The clips are rebuilt in a separate list, so a failed split returns with the track
    // untouched. For a span of 2 at time 5, a clip at 1-5 stays, a clip at 5-8 moves to 7-10, and
    // a clip at 3-8 is cut at 5 with its second half slid right by 2.
    SpanOpening opening;
    QList<SegmentModel> rebuilt;
    for (const SegmentModel &segment : track.segments) {
        // The slack keeps a clip that ends at 5.0005 from being cut at 5 into a sliver; the next
        // branch does the same for a clip that starts just before the time.
        if (segment.targetEnd() <= time + kInsertionSlack) {
            rebuilt.append(segment);
        } else if (segment.targetStart >= time - kInsertionSlack) {
            SegmentModel moved = segment;
            moved.targetStart += length;
            rebuilt.append(moved);
            opening.shiftedIDs.append(segment.id);
        } else {
            auto halves = m_store.timing().splitHalves(segment, time);
            if (!halves)
                return std::nullopt;
            halves->second.targetStart += length;
            rebuilt << halves->first << halves->second;
            // The old id is listed with those of both halves, so the edit names the clip that
            // disappears as well as the ones that replace it.
            opening.splitIDs << segment.id << halves->first.id << halves->second.id;
            ++opening.splitCount;
        }
    }
    if (opening.changed()) {
        sortSegmentsForTimeline(rebuilt);
        track.segments = rebuilt;
    }
    return opening;
}

bool SpaceEdits::insertSpace(const std::optional<QUuid> &trackID, double time, double duration)
{
    if (!m_store.guardAgainstYAMLSync())
        return false;
    // An endless duration is "greater than zero" too, and would push every later clip to infinity.
    if (!(duration > 0) || !std::isfinite(duration)) {
        m_store.toasts().show(QStringLiteral("Insert duration must be greater than zero."), EditorStore::timelineToastDuration);
        return false;
    }
    // No track id means every track, so only a given id has to exist.
    if (trackID && !TrackLayout::trackIndex(m_store.tracks(), *trackID)) {
        m_store.toasts().show(QStringLiteral("Select a track to insert space on."), EditorStore::timelineToastDuration);
        return false;
    }
    // A negative or NaN time fails the comparison and becomes 0. An infinite time becomes the
    // largest finite double, which keeps the arithmetic and the messages below finite.
    const double at = time > 0 ? std::min(time, std::numeric_limits<double>::max()) : 0.0;

    QList<TrackRowModel> working = m_store.tracks();
    QList<QUuid> affected;
    qsizetype shifted = 0;
    int split = 0;
    for (TrackRowModel &track : working) {
        // With a track id the other tracks are passed over and keep their clips where they are.
        if ((trackID && track.id != *trackID) || track.segments.isEmpty())
            continue;
        const std::optional<SpanOpening> opening = openSpineSpan(track, at, duration);
        // Tracks opened earlier in this loop exist only in the working copy, so returning here
        // drops them too: the space goes in on all the chosen tracks or on none.
        if (!opening) {
            m_store.toasts().show(QStringLiteral("Unable to insert space because one segment could not be split at %1s.")
                                  .arg(seconds(at)),
                              EditorStore::timelineToastDuration);
            return false;
        }
        affected << opening->shiftedIDs << opening->splitIDs;
        shifted += opening->shiftedIDs.size();
        split += opening->splitCount;
    }
    // Without this check, a time past the last clip would still perform an edit that changes
    // nothing.
    if (shifted == 0 && split == 0) {
        m_store.toasts().show(QStringLiteral("No segments at or after %1s to shift.").arg(seconds(at)), EditorStore::timelineToastDuration);
        return false;
    }

    m_store.perform(trackID ? QStringLiteral("Insert Space on Track") : QStringLiteral("Insert Space"), affected, {},
            [&working](EditorTransaction &transaction) {
                transaction.tracks = working;
                const std::optional<TimelineSelection> &selection = transaction.selection;
                // A split segment is gone; the selection must not name it.
                if (selection && selection->kind == TimelineSelection::Kind::segment) {
                    // Every track is searched, since the selected segment may lie on one that was
                    // not opened. A selected track or storyline edge does not enter this branch
                    // and is kept.
                    const bool onTimeline = std::any_of(working.cbegin(), working.cend(), [&](const TrackRowModel &t) {
                        return t.indexOfSegment(selection->id).has_value();
                    });
                    if (!onTimeline)
                        transaction.selection.reset();
                }
            });
    m_store.toasts().show(QStringLiteral("Inserted %1s at %2s%3. Shifted %4 segment%5 and split %6 segment%7.")
                          .arg(seconds(duration), seconds(at),
                               trackID ? QStringLiteral(" on selected track") : QString(), QString::number(shifted),
                               plural(shifted), QString::number(split), plural(split)),
                      EditorStore::timelineToastDuration);
    return true;
}

// ---- Compressing ----------------------------------------------------------------------------------------

bool SpaceEdits::compressEmptySpace(const std::optional<QUuid> &trackID)
{
    if (!m_store.guardAgainstYAMLSync())
        return false;
    if (trackID)
        return compressEmptySpaceOnTrack(*trackID);
    // The search reports all visual gaps and, apart from them, the ones that can be closed; the
    // two lists let the toast tell "no gaps" from "gaps that audio overlaps".
    const TimelineHelpers::CompressionGaps gaps = TimelineHelpers::compressionGapWindows(m_store.tracks());
    const Windows &windows = gaps.compressibleWindows;
    if (windows.isEmpty()) {
        m_store.toasts().show(gaps.allWindows.isEmpty() ? QStringLiteral("No visual empty space found.")
                                                    : QStringLiteral("No removable visual empty space (audio overlaps)."),
                          EditorStore::timelineToastDuration);
        return false;
    }
    // Windows alone are not enough: if no clip starts after one of them, there is nothing to slide
    // and no edit is made.
    const QList<QUuid> moving = segmentsThatMove(m_store.tracks(), windows);
    if (moving.isEmpty()) {
        m_store.toasts().show(QStringLiteral("No visual empty space found."), EditorStore::timelineToastDuration);
        return false;
    }
    // The callback fills this count and the toast reads it afterwards, so the code depends on
    // perform running the callback before it returns.
    int moved = 0;
    m_store.perform(QStringLiteral("Compress Empty Space"), moving, {}, [&](EditorTransaction &transaction) {
        // Each track is closed with the same windows, so clips that start together on different
        // tracks shift by the same amount and stay lined up.
        for (TrackRowModel &track : transaction.tracks)
            moved += closeWindows(track, windows);
    });
    const QString blocked = gaps.blockedByAudio == 0
                                ? QString()
                                : QStringLiteral(" %1 blocked by audio.").arg(gaps.blockedByAudio);
    m_store.toasts().show(QStringLiteral("Compressed %1 window%2 (%3s removed). Moved %4 segment%5.%6")
                          .arg(QString::number(windows.size()), plural(windows.size()),
                               seconds(TimelineHelpers::totalGapDuration(windows)), QString::number(moved),
                               plural(moved), blocked),
                      EditorStore::timelineToastDuration);
    return true;
}

bool SpaceEdits::compressEmptySpaceOnTrack(const QUuid &trackID)
{
    const std::optional<qsizetype> index = TrackLayout::trackIndex(m_store.tracks(), trackID);
    if (!index) {
        m_store.toasts().show(QStringLiteral("Select a track to remove space from."), EditorStore::timelineToastDuration);
        return false;
    }
    const TrackRowModel &track = m_store.tracks()[*index];
    // The name is copied before the edit because the toast that shows it is built after perform
    // has changed the tracks.
    const QString name = track.trackName;
    const Windows windows = trackGapWindows(track);
    // Only this track is passed in, so clips on other tracks are neither listed nor moved, and
    // their alignment with this one can change.
    const QList<QUuid> moving = segmentsThatMove({track}, windows);
    if (moving.isEmpty()) {
        m_store.toasts().show(QStringLiteral("No removable empty space on selected track."), EditorStore::timelineToastDuration);
        return false;
    }
    int moved = 0;
    m_store.perform(QStringLiteral("Compress Empty Space on Track"), moving, {}, [&](EditorTransaction &transaction) {
        // The index is looked up again in the transaction's own tracks instead of reusing the one
        // found in the store's list.
        if (const std::optional<qsizetype> i = TrackLayout::trackIndex(transaction.tracks, trackID))
            moved = closeWindows(transaction.tracks[*i], windows);
    });
    m_store.toasts().show(QStringLiteral("Compressed selected track (") + name + QStringLiteral("): ")
                          + seconds(TimelineHelpers::totalGapDuration(windows))
                          + QStringLiteral("s removed. Moved ") + QString::number(moved) + QStringLiteral(" segment")
                          + plural(moved) + QLatin1Char('.'),
                      EditorStore::timelineToastDuration);
    return true;
}

bool SpaceEdits::canCompressEmptySpace(const std::optional<QUuid> &trackID) const
{
    // A quiet check without toasts. For a single track it asks only whether an empty range exists,
    // while the edit itself also needs a clip that would move.
    if (m_store.isApplyingYAML())
        return false;
    if (!trackID)
        return !TimelineHelpers::compressionGapWindows(m_store.tracks()).compressibleWindows.isEmpty();
    const std::optional<qsizetype> index = TrackLayout::trackIndex(m_store.tracks(), *trackID);
    return index && !TrackLayout::emptySpaceRanges(m_store.tracks()[*index]).isEmpty();
}

namespace {

constexpr double kTolerance = TimelineTolerances::unchanged;

const SegmentModel *segmentOn(const TrackRowModel &track, const QUuid &segmentID)
{
    // The pointer refers into the track's own segment list, so it holds only while that list is
    // left unchanged.
    const std::optional<qsizetype> index = track.indexOfSegment(segmentID);
    return index ? &track.segments[*index] : nullptr;
}

// Without a right id: the first spine clip (by start, stored order on ties) from the left clip's end on.
const SegmentModel *clipAfter(const TrackRowModel &spine, const SegmentModel &left)
{
    const SegmentModel *right = nullptr;
    // All clips are scanned, so the result does not depend on the list being sorted. The tolerance
    // accepts a right clip that starts a hair before the left one ends.
    for (const SegmentModel &segment : spine.segments)
        if (segment.id != left.id && segment.targetStart >= left.targetEnd() - kTolerance
            && (!right || segment.targetStart < right->targetStart))
            right = &segment;
    return right;
}

// Without a left id: the latest end of the spine clips that end by the right clip's start, or 0.
double latestEndBefore(const TrackRowModel &spine, const SegmentModel &right)
{
    double gapStart = 0;
    bool found = false;
    // For a right clip at 10, clips ending at 3 and 8 give 8, and a clip ending at 12 is passed
    // over because it runs beyond that start.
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

std::optional<SpaceEdits::StoryGapResolution> SpaceEdits::storyGapResolution(
    const std::optional<QUuid> &leftSegmentID, const std::optional<QUuid> &rightSegmentID) const
{
    // Either neighbour can identify the track, and the right one is preferred. With neither id
    // there is no gap to look for.
    const std::optional<QUuid> anchor = rightSegmentID ? rightSegmentID : leftSegmentID;
    if (!anchor)
        return std::nullopt;
    const TrackRowModel *spine = nullptr;
    for (const TrackRowModel &track : m_store.tracks())
        if (track.indexOfSegment(*anchor)) {
            spine = &track;
            break;
        }
    // The gap belongs to the spine as it is chosen now, which may differ from when it was selected.
    if (!spine || TrackEdits::spineTrackID(m_store.tracks()) != spine->id)
        return std::nullopt;

    const SegmentModel *left = leftSegmentID ? segmentOn(*spine, *leftSegmentID) : nullptr;
    if (leftSegmentID && !left)
        return std::nullopt;
    // Reading left here is sound: without a right id the anchor was the left id, and a left id
    // that is not on the spine has already returned.
    const SegmentModel *right = rightSegmentID ? segmentOn(*spine, *rightSegmentID) : clipAfter(*spine, *left);
    if (!right)
        return std::nullopt;
    const double gapStart = left ? left->targetEnd() : latestEndBefore(*spine, *right);

    // When both clips are named they must still be neighbours. With the left ending at 4 and the
    // right starting at 9, a clip at 5-7 ends after 4 and starts before 9, so the gap is refused.
    // With one id the neighbour was just searched for, so no such test is made.
    if (left && rightSegmentID) {
        for (const SegmentModel &segment : spine->segments)
            if (segment.id != left->id && segment.id != right->id && segment.targetEnd() > gapStart + kTolerance
                && segment.targetStart < right->targetStart - kTolerance)
                return std::nullopt;
    }
    // Clips that touch or overlap give a gap of 0, not a negative length.
    return StoryGapResolution{spine->id, gapStart, std::max(right->targetStart - gapStart, 0.0), right->targetStart};
}

bool SpaceEdits::resolveStoryGap(const std::optional<QUuid> &leftSegmentID, const std::optional<QUuid> &rightSegmentID,
                                  double duration, const QString &actionLabel)
{
    if (!m_store.guardAgainstYAMLSync())
        return false;
    // NaN needs its own test because it compares false with 0 and would pass as a valid length.
    if (std::isnan(duration) || duration < 0) {
        m_store.toasts().show(QStringLiteral("Gap duration cannot be negative."), EditorStore::timelineToastDuration);
        return false;
    }
    const std::optional<StoryGapResolution> gap = storyGapResolution(leftSegmentID, rightSegmentID);
    if (!gap) {
        m_store.toasts().show(QStringLiteral("This gap no longer exists - reselect and try again."), EditorStore::timelineToastDuration);
        return false;
    }
    // The gap already has the requested length, which counts as success without an edit to undo.
    if (std::abs(duration - gap->gapDuration) <= kTolerance)
        return true;

    QList<TrackRowModel> working = m_store.tracks();
    if (!TrackLayout::trackIndex(working, gap->trackID))
        return false;
    // The change is signed: growing a gap of 3 to 5 shifts clips by +2, and shrinking it to 1
    // shifts them by -2.
    const double delta = duration - gap->gapDuration;
    QList<QUuid> moved;
    // Clips on every track shift, not just those on the spine, so whatever starts at or after the
    // right clip keeps its offset to it. Clips that start earlier stay, even if they run past that
    // point. The limit is the right clip's old start, so clips already moved do not affect the
    // test.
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
    // The pass below has to tell moved clips from fixed ones. When a gap of 4 before 10 shrinks by
    // 2, a clip at 10 on another track slides to 8 and would overlap one that stayed at 5-9.
    const QSet<QUuid> movedSet(moved.cbegin(), moved.cend());
    // Pushed clips slid with the gap, so they are already listed.
    for (TrackRowModel &track : working)
        if (track.id != gap->trackID)
            TrackLayout::pushMovedPastFixed(track, movedSet);

    // The whole layout is checked after the shifts and pushes but before perform, so a refusal
    // only discards the working copy.
    if (!TrackLayout::rippleTracksAreValid(working, TrackLayout::trackIDs(working))) {
        m_store.toasts().show(QStringLiteral("Gap edit blocked by timeline constraints."), EditorStore::timelineToastDuration);
        return false;
    }
    m_store.perform(actionLabel, moved, {}, [&working](EditorTransaction &transaction) { transaction.tracks = working; });
    return true;
}

} // namespace quorvel
