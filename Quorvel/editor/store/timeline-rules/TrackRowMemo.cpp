/*
 * Remembers, for each track row, its end and the frame rate its starts are settled at, so that
 * unchanged rows are not read again. Each public method builds a new row list through known() and
 * then replaces m_rows with it, which drops rows that are no longer on the timeline. Facts a
 * method does not need are carried over with the row.
 */
#include "Quorvel/editor/store/timeline-rules/TrackRowMemo.h"

#include "Quorvel/editor/store/timeline-rules/TrackLayout.h"
#include "shared/timeline-model/TimelineGrid.h"

#include <algorithm>
#include <utility>

namespace quorvel {

namespace {

// Two lists are the same row when they share storage; an empty list has no storage worth keeping.
bool sameStorage(const QList<SegmentModel> &a, const QList<SegmentModel> &b)
{
    // Comparing addresses is enough because the memo's own copy keeps the storage alive: it cannot
    // be freed and reused by another list, and a write through another holder detaches first.
    return !a.isEmpty() && a.size() == b.size() && a.constData() == b.constData();
}

double rowEnd(const QList<SegmentModel> &segments)
{
    // Takes the maximum over all segments, since a long early clip can end after a later one.
    // Clips 0 to 10 and 4 to 6 give 10.
    double end = 0;
    for (const SegmentModel &segment : segments)
        end = std::max(end, segment.targetStart + std::max(segment.duration, 0.0));
    return end;
}

bool rowSettled(const QList<SegmentModel> &segments, double fps)
{
    return std::all_of(segments.cbegin(), segments.cend(), [fps](const SegmentModel &segment) {
        return TimelineGrid::settledStart(segment.targetStart, fps) == segment.targetStart;
    });
}

} // namespace

TrackRowMemo::Row TrackRowMemo::known(const QList<SegmentModel> &segments, qsizetype index) const
{
    // Most edits keep the rows in their order: the row at the same place is tried first.
    if (index < m_rows.size() && sameStorage(m_rows[index].segments, segments))
        return m_rows[index];
    // Finds rows that changed place, for example after a track was inserted above them.
    for (const Row &row : m_rows)
        if (sameStorage(row.segments, segments))
            return row;
    return Row{segments, std::nullopt, std::nullopt};
}

void TrackRowMemo::learn(const QList<TrackRowModel> &tracks, double fps)
{
    QList<Row> rows;
    rows.reserve(tracks.size());
    for (qsizetype index = 0; index < tracks.size(); ++index) {
        const QList<SegmentModel> &segments = tracks[index].segments;
        Row row = known(segments, index);
        if (!row.end)
            row.end = rowEnd(segments);
        // If the row is not settled at fps, an earlier rate stays recorded, as it is still true of
        // this storage.
        if (row.settledAt != fps && rowSettled(segments, fps))
            row.settledAt = fps;
        rows.append(std::move(row));
    }
    m_rows = std::move(rows);
}

double TrackRowMemo::timelineEndTime(const QList<TrackRowModel> &tracks)
{
    QList<Row> rows;
    rows.reserve(tracks.size());
    double end = 0;
    for (qsizetype index = 0; index < tracks.size(); ++index) {
        const QList<SegmentModel> &segments = tracks[index].segments;
        Row row = known(segments, index);
        if (!row.end)
            row.end = rowEnd(segments);
        end = std::max(end, *row.end);
        rows.append(std::move(row));
    }
    m_rows = std::move(rows);
    return end;
}

bool TrackRowMemo::settleStarts(QList<TrackRowModel> &tracks, double fps)
{
    bool moved = false;
    QList<Row> rows;
    rows.reserve(tracks.size());
    for (qsizetype index = 0; index < tracks.size(); ++index) {
        Row row = known(std::as_const(tracks)[index].segments, index);
        if (row.settledAt != fps) {
            // Works on a one-row copy and reads through as_const, so tracks is detached only when
            // a start really moved.
            QList<TrackRowModel> one{std::as_const(tracks)[index]};
            if (TrackLayout::settleStarts(one, fps)) {
                tracks[index].segments = one.first().segments;
                // The moved row has new storage, so it is remembered afresh with its end unknown;
                // the old end may no longer hold.
                row = Row{std::as_const(tracks)[index].segments, std::nullopt, std::nullopt};
                moved = true;
            }
            row.settledAt = fps;
        }
        rows.append(std::move(row));
    }
    m_rows = std::move(rows);
    return moved;
}

} // namespace quorvel
