#pragma once

#include "shared/timeline-model/TrackRowModel.h"

#include <QList>

#include <optional>

namespace quorvel {

// What the store last worked out about each track row, so that an edit pays only for the rows it
// changed: where the row ends, and the frame rate its starts are known settled at. A row is known
// by its segment list's shared storage, which the memo holds a reference to: a row written
// afterwards gets storage of its own and is worked out afresh.
class TrackRowMemo
{
public:
    // Works out the rows of `tracks` not known yet, so that the edits that follow find them known.
    void learn(const QList<TrackRowModel> &tracks, double fps);
    // Where the last segment of any track ends, as TrackLayout::timelineEndTime.
    double timelineEndTime(const QList<TrackRowModel> &tracks);
    // Settles the starts of `tracks` on the grid of `fps` as TrackLayout::settleStarts does, skipping
    // the rows already settled at that rate; afterwards every row is known settled.
    bool settleStarts(QList<TrackRowModel> &tracks, double fps);

private:
    struct Row
    {
        QList<SegmentModel> segments;
        std::optional<double> end;
        std::optional<double> settledAt;
    };

    Row known(const QList<SegmentModel> &segments, qsizetype index) const;

    QList<Row> m_rows;
};

} // namespace quorvel
