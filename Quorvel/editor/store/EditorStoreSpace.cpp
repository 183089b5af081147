/*
 * Opens empty time on the timeline or takes it out. Insertion rebuilds a working copy of the
 * tracks, with one openSpineSpan call for each chosen track that has segments, and hands the copy
 * to perform only when no split failed. Compression measures the empty windows on the current
 * tracks, lists the segments they affect, then slides the segments inside the transaction. Results
 * are reported in a toast.
 */
#include "Quorvel/editor/store/EditorStore.h"

#include "Quorvel/editor/store/timeline-rules/TrackLayout.h"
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
    return QString::number(value, 'f', 2);
}

QString plural(qsizetype count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

// The empty time before `start`: the windows that end by it, counted until the first that does not.
double removedTimeBefore(const Windows &windows, double start)
{
    // With windows 2 to 4 and 6 to 7, a start of 7 gives 3 and a start of 5 gives 2. The windows
    // must be in time order, because the loop stops at the first one that ends later than the
    // start.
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
    Windows windows;
    for (const TrackLayout::EmptySpace &space : TrackLayout::emptySpaceRanges(track))
        windows.append({space.start, space.end});
    return windows;
}

// Any removal above zero lists a segment, while closeWindows also asks for a shift above the
// layout tolerance, so this list can be longer than the count of moved segments.
QList<QUuid> segmentsThatMove(const QList<TrackRowModel> &tracks, const Windows &windows)
{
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
        // Each segment is measured from its own old start against windows that stay unchanged, so
        // the loop order has no effect: with windows 2 to 4 and 6 to 7, starts of 4 and 7 become 2
        // and 4.
        const double removed = removedTimeBefore(windows, segment.targetStart);
        if (!(removed > 0))
            continue;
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

std::optional<EditorStore::SpanOpening> EditorStore::openSpineSpan(TrackRowModel &track, double time,
                                                                   double length) const
{
    // With time 5 and length 2, a clip over 1 to 5 stays, one over 5 to 8 moves to 7 to 10, and
    // one over 3 to 7 is cut at 5 with only its second half moved.
    SpanOpening opening;
    QList<SegmentModel> rebuilt;
    for (const SegmentModel &segment : track.segments) {
        // The end is tested first, so a tiny clip within the slack on both sides of the time stays
        // in place and is not shifted.
        if (segment.targetEnd() <= time + kInsertionSlack) {
            rebuilt.append(segment);
        } else if (segment.targetStart >= time - kInsertionSlack) {
            SegmentModel moved = segment;
            moved.targetStart += length;
            rebuilt.append(moved);
            opening.shiftedIDs.append(segment.id);
        } else {
            // A failed cut returns before the track is written, since the result is gathered in
            // rebuilt.
            auto halves = splitHalves(segment, time);
            if (!halves)
                return std::nullopt;
            halves->second.targetStart += length;
            rebuilt << halves->first << halves->second;
            // The old id and both ids of the halves are listed, so the edit names the segment that
            // was cut as well as its parts; splitCount counts the cut once.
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

// Without a track id the space opens on every track that has segments; with one, only there.
bool EditorStore::insertSpace(const std::optional<QUuid> &trackID, double time, double duration)
{
    if (!guardAgainstYAMLSync())
        return false;
    // An endless duration is "greater than zero" too, and would push every later clip to infinity.
    if (!(duration > 0) || !std::isfinite(duration)) {
        showTimelineToast(QStringLiteral("Insert duration must be greater than zero."), timelineToastDuration);
        return false;
    }
    if (trackID && !TrackLayout::trackIndex(m_tracks, *trackID)) {
        showTimelineToast(QStringLiteral("Select a track to insert space on."), timelineToastDuration);
        return false;
    }
    // A negative time or one that is not a number becomes 0, and an infinite one the largest
    // finite value.
    const double at = time > 0 ? std::min(time, std::numeric_limits<double>::max()) : 0.0;

    // Work goes into a copy so that a split failing on a later track leaves m_tracks as it was,
    // including the tracks already handled.
    QList<TrackRowModel> working = m_tracks;
    QList<QUuid> affected;
    qsizetype shifted = 0;
    int split = 0;
    for (TrackRowModel &track : working) {
        if ((trackID && track.id != *trackID) || track.segments.isEmpty())
            continue;
        const std::optional<SpanOpening> opening = openSpineSpan(track, at, duration);
        if (!opening) {
            showTimelineToast(QStringLiteral("Unable to insert space because one segment could not be split at %1s.")
                                  .arg(seconds(at)),
                              timelineToastDuration);
            return false;
        }
        affected << opening->shiftedIDs << opening->splitIDs;
        shifted += opening->shiftedIDs.size();
        split += opening->splitCount;
    }
    if (shifted == 0 && split == 0) {
        showTimelineToast(QStringLiteral("No segments at or after %1s to shift.").arg(seconds(at)), timelineToastDuration);
        return false;
    }

    perform(trackID ? QStringLiteral("Insert Space on Track") : QStringLiteral("Insert Space"), affected, {},
            [&working](EditorTransaction &transaction) {
                transaction.tracks = working;
                const std::optional<TimelineSelection> &selection = transaction.selection;
                // A split segment is gone; the selection must not name it.
                if (selection && selection->kind == TimelineSelection::Kind::segment) {
                    // A shifted segment keeps its id and stays selected; only an id no longer
                    // found on a track clears the selection.
                    const bool onTimeline = std::any_of(working.cbegin(), working.cend(), [&](const TrackRowModel &t) {
                        return t.indexOfSegment(selection->id).has_value();
                    });
                    if (!onTimeline)
                        transaction.selection.reset();
                }
            });
    showTimelineToast(QStringLiteral("Inserted %1s at %2s%3. Shifted %4 segment%5 and split %6 segment%7.")
                          .arg(seconds(duration), seconds(at),
                               trackID ? QStringLiteral(" on selected track") : QString(), QString::number(shifted),
                               plural(shifted), QString::number(split), plural(split)),
                      timelineToastDuration);
    return true;
}

// ---- Compressing ----------------------------------------------------------------------------------------

bool EditorStore::compressEmptySpace(const std::optional<QUuid> &trackID)
{
    if (!guardAgainstYAMLSync())
        return false;
    // A single track is measured by its own gaps alone; the whole timeline uses windows worked out
    // from the full track list.
    if (trackID)
        return compressEmptySpaceOnTrack(*trackID);
    const TimelineHelpers::CompressionGaps gaps = TimelineHelpers::compressionGapWindows(m_tracks);
    const Windows &windows = gaps.compressibleWindows;
    if (windows.isEmpty()) {
        showTimelineToast(gaps.allWindows.isEmpty() ? QStringLiteral("No visual empty space found.")
                                                    : QStringLiteral("No removable visual empty space (audio overlaps)."),
                          timelineToastDuration);
        return false;
    }
    // Gathered before perform, which takes the ids as an argument; an empty list means that no
    // segment lies after a window.
    const QList<QUuid> moving = segmentsThatMove(m_tracks, windows);
    if (moving.isEmpty()) {
        showTimelineToast(QStringLiteral("No visual empty space found."), timelineToastDuration);
        return false;
    }
    // The transaction body does the counting, so the message below depends on perform having run
    // it by the time it returns.
    int moved = 0;
    perform(QStringLiteral("Compress Empty Space"), moving, {}, [&](EditorTransaction &transaction) {
        // The same windows serve each track, so segments that start together on different tracks
        // stay together.
        for (TrackRowModel &track : transaction.tracks)
            moved += closeWindows(track, windows);
    });
    const QString blocked = gaps.blockedByAudio == 0
                                ? QString()
                                : QStringLiteral(" %1 blocked by audio.").arg(gaps.blockedByAudio);
    showTimelineToast(QStringLiteral("Compressed %1 window%2 (%3s removed). Moved %4 segment%5.%6")
                          .arg(QString::number(windows.size()), plural(windows.size()),
                               seconds(TimelineHelpers::totalGapDuration(windows)), QString::number(moved),
                               plural(moved), blocked),
                      timelineToastDuration);
    return true;
}

// Closes gaps on this track only, so its segments can shift against those on other tracks.
// compressEmptySpace runs the sync guard before calling it.
bool EditorStore::compressEmptySpaceOnTrack(const QUuid &trackID)
{
    const std::optional<qsizetype> index = TrackLayout::trackIndex(m_tracks, trackID);
    if (!index) {
        showTimelineToast(QStringLiteral("Select a track to remove space from."), timelineToastDuration);
        return false;
    }
    const TrackRowModel &track = m_tracks[*index];
    // Copied because the message is built after perform, when the reference into m_tracks may no
    // longer hold.
    const QString name = track.trackName;
    const Windows windows = trackGapWindows(track);
    const QList<QUuid> moving = segmentsThatMove({track}, windows);
    if (moving.isEmpty()) {
        showTimelineToast(QStringLiteral("No removable empty space on selected track."), timelineToastDuration);
        return false;
    }
    int moved = 0;
    perform(QStringLiteral("Compress Empty Space on Track"), moving, {}, [&](EditorTransaction &transaction) {
        if (const std::optional<qsizetype> i = TrackLayout::trackIndex(transaction.tracks, trackID))
            moved = closeWindows(transaction.tracks[*i], windows);
    });
    showTimelineToast(QStringLiteral("Compressed selected track (") + name + QStringLiteral("): ")
                          + seconds(TimelineHelpers::totalGapDuration(windows))
                          + QStringLiteral("s removed. Moved ") + QString::number(moved) + QStringLiteral(" segment")
                          + plural(moved) + QLatin1Char('.'),
                      timelineToastDuration);
    return true;
}

// Asks only whether a window exists, not whether a segment would move, and changes nothing.
bool EditorStore::canCompressEmptySpace(const std::optional<QUuid> &trackID) const
{
    if (m_isApplyingYAML)
        return false;
    if (!trackID)
        return !TimelineHelpers::compressionGapWindows(m_tracks).compressibleWindows.isEmpty();
    const std::optional<qsizetype> index = TrackLayout::trackIndex(m_tracks, *trackID);
    return index && !TrackLayout::emptySpaceRanges(m_tracks[*index]).isEmpty();
}

} // namespace quorvel
