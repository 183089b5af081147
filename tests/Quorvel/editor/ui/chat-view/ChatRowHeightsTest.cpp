/*
 * Checks the positions, spans and row lookups of ChatRowHeights against a plain model that adds
 * the heights up afresh for each question. One test compares the two over hand-picked lists, the
 * other after a run of single-row changes. Both go through one helper, which asks about every
 * height from just above the first row to just past the last, and about every range of rows.
 */
#include "Quorvel/editor/ui/chat-view/ChatRowHeights.h"

#include <gtest/gtest.h>

#include <random>

namespace quorvel {
namespace {

// The answers walked out row by row, as a stream without running sums would.
struct Walked {
    QList<int> heights;
    int gap;
    // Each row brings its gap, the last one too: heights 10 and 20 with gap 8 give top(1) = 18 and
    // top(2) = 46, though the last row ends at 38.
    qint64 top(qsizetype row) const
    {
        qint64 y = 0;
        for (qsizetype i = 0; i < row; ++i)
            y += heights[i] + gap;
        return y;
    }
    // A row's end is outside it, and a height in a gap belongs to the row after: with 10 and 20,
    // gap 8, both y = 10 and y = 15 give row 1.
    qsizetype firstEndingBelow(qint64 y) const
    {
        for (qsizetype i = 0; i < heights.size(); ++i)
            if (top(i) + heights[i] > y)
                return i;
        return heights.size();
    }
    qsizetype firstStartingAtOrBelow(qint64 y) const
    {
        for (qsizetype i = 0; i < heights.size(); ++i)
            if (top(i) >= y)
                return i;
        return heights.size();
    }
    qsizetype lastStartingAtOrAbove(qint64 y) const
    {
        qsizetype last = 0;
        // Runs one past the last row, so a height at or below the end position answers with the
        // row count; a negative height leaves 0.
        for (qsizetype i = 0; i <= heights.size(); ++i)
            if (top(i) <= y)
                last = i;
        return last;
    }
};

void expectSameAnswers(const ChatRowHeights &rows, const Walked &walked, const char *name)
{
    const qint64 all = walked.top(walked.heights.size());
    for (qint64 y = -3; y <= all + 3; ++y) {
        EXPECT_EQ(rows.firstEndingBelow(y), walked.firstEndingBelow(y)) << name << " y " << y;
        EXPECT_EQ(rows.firstStartingAtOrBelow(y), walked.firstStartingAtOrBelow(y)) << name << " y " << y;
        EXPECT_EQ(rows.lastStartingAtOrAbove(y), walked.lastStartingAtOrAbove(y)) << name << " y " << y;
    }
    for (qsizetype from = 0; from <= walked.heights.size(); ++from) {
        EXPECT_EQ(rows.top(from), walked.top(from)) << name << " row " << from;
        // An empty range spans 0, not minus one gap.
        for (qsizetype to = from; to <= walked.heights.size(); ++to)
            EXPECT_EQ(rows.span(from, to), to == from ? 0 : walked.top(to) - walked.top(from) - walked.gap)
                << name << " rows " << from << ".." << to;
    }
}

TEST(ChatRowHeights, PositionsSpansAndRowsAtAHeightMatchTheRowsWalkedOneByOne)
{
    struct Case {
        const char *name;
        QList<int> heights;
        int gap;
    };
    const Case cases[] = {
        {"no rows", {}, 8},
        {"one row", {40}, 8},
        {"rows without gaps", {10, 20, 30, 5}, 0},
        {"empty rows among others", {0, 12, 0, 0, 7, 0}, 3},
        {"seven rows, a gap each", {72, 18, 140, 72, 33, 1, 90}, 10},
    };
    for (const Case &c : cases) {
        ChatRowHeights rows;
        rows.assign(c.heights, c.gap);
        expectSameAnswers(rows, {c.heights, c.gap}, c.name);
    }
}

TEST(ChatRowHeights, ChangedRowsMoveEveryRowBelowThem)
{
    std::mt19937 random(7);
    QList<int> heights(37);
    for (int &height : heights)
        height = int(random() % 90);
    ChatRowHeights rows;
    rows.assign(heights, 6);
    for (int step = 0; step < 40; ++step) {
        // Forty picks among 37 rows must hit some row more than once, so changes also land on rows
        // already changed.
        const qsizetype row = qsizetype(random() % heights.size());
        heights[row] = int(random() % 200);
        rows.set(row, heights[row]);
    }
    expectSameAnswers(rows, {heights, 6}, "after forty changes");
}

} // namespace
} // namespace quorvel
