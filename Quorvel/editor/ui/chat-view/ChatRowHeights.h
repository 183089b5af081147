#pragma once

// The heights of a chat stream's rows, each with the gap below it, kept as running sums (a
// Fenwick tree) so that where a row starts, which row lies at a height and how tall a span of
// rows is are each answered in steps of log n: a streamed update to one row of a thread of
// 10,000 costs what it costs in a thread of ten.

#include <QList>

namespace quorvel {

class ChatRowHeights {
public:
    // Takes one height per row, all followed by `gap`.
    void assign(const QList<int> &heights, int gap);
    void set(qsizetype row, int height);

    qsizetype count() const { return m_heights.size(); }
    int gap() const { return m_gap; }
    int at(qsizetype row) const { return m_heights[row]; }
    // Where `row` starts: the rows above it, each with its gap.
    qint64 top(qsizetype row) const;
    // The rows [from, to) with the gaps between them (none after the last).
    qint64 span(qsizetype from, qsizetype to) const;
    // The first row whose bottom lies below `y`, or count() when none does.
    qsizetype firstEndingBelow(qint64 y) const;
    // The first row that starts at or below `y`, or count() when none does.
    qsizetype firstStartingAtOrBelow(qint64 y) const;
    // The last row that starts at or above `y` (0 when none does; count() past the end).
    qsizetype lastStartingAtOrAbove(qint64 y) const { return rowsWithin(y); }

private:
    // The most rows from the top whose tops-plus-heights-and-gaps sum to at most `limit`.
    qsizetype rowsWithin(qint64 limit) const;

    QList<int> m_heights;
    QList<qint64> m_tree; // 1-based sums of height + gap
    int m_gap = 0;
};

} // namespace quorvel
