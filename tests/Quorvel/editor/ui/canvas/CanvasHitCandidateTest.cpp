/*
 * Checks which item on the canvas a point hits, which one a click selects and which one a drag may
 * move. The candidates are plain values, so no canvas is needed. The first test fixes the stacking
 * order and the edges of a frame, and the second builds on that order to show when the present
 * selection outranks the topmost item.
 */
#include "Quorvel/editor/ui/canvas/EditCanvasHitCandidate.h"

#include <QRectF>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

EditCanvasHitCandidate candidate(const char *id, double z, double start, QRectF frame = {0, 0, 100, 100},
                                 bool draggable = true)
{
    // The fields follow the struct's order, not that of the parameters. A malformed id would turn
    // into a null QUuid.
    return {QUuid(QString::fromLatin1(id)), draggable, frame, z, start};
}

} // namespace

TEST(EditCanvasHitCandidate, HigherLayerThenLaterStartThenGreaterIDComesFirst)
{
    const char *a = "{a0000000-0000-0000-0000-000000000000}";
    const char *b0 = "{b0000000-0000-0000-0000-000000000000}";
    const char *b1 = "{b1000000-0000-0000-0000-000000000000}";
    const char *f = "{f0000000-0000-0000-0000-000000000000}";
    const struct {
        const char *name;
        EditCanvasHitCandidate first;
        EditCanvasHitCandidate second;
        const char *top;
    } cases[] = {
        {"higher z wins over a later start", candidate(a, 1, 9), candidate(b0, 2, 0), b0},
        {"later start", candidate(a, 1, 3), candidate(b0, 1, 5), b0},
        {"greater id text", candidate(f, 1, 2), candidate(a, 1, 2), f},
        {"B1 before B0", candidate(b0, 1, 2), candidate(b1, 1, 2), b1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Asked with the list both ways round, so that position in the list cannot decide the
        // winner.
        EXPECT_EQ(topmostHitCandidate({c.first, c.second}, {50, 50}), QUuid(QString::fromLatin1(c.top)));
        EXPECT_EQ(topmostHitCandidate({c.second, c.first}, {50, 50}), QUuid(QString::fromLatin1(c.top)));
    }
    const EditCanvasHitCandidate copy = candidate(a, 1, 2);
    // The order is strict: equal candidates do not precede each other, as sorting requires.
    EXPECT_FALSE(EditCanvasHitCandidate::precedes(copy, copy));

    // Containment counts the minimum edges and not the maximum ones; outside every frame is nothing.
    const QList<EditCanvasHitCandidate> one = {candidate(a, 1, 0, {10, 10, 50, 50})};
    // The frame runs from 10 to 60, so x = 10 is inside and x = 60 is not.
    EXPECT_EQ(topmostHitCandidate(one, {10, 10}), QUuid(QString::fromLatin1(a)));
    EXPECT_FALSE(topmostHitCandidate(one, {60, 30}));
    EXPECT_FALSE(topmostHitCandidate(one, {5, 5}));
}

TEST(EditCanvasHitCandidate, ClicksKeepTheSelectionAndDragsNeedTheTopOrTheSelection)
{
    const QUuid lower = QUuid::createUuid();
    const QUuid upper = QUuid::createUuid();
    const QList<EditCanvasHitCandidate> candidates = {{lower, true, {0, 0, 100, 100}, 1, 0},
                                                      {upper, true, {50, 50, 100, 100}, 2, 0}};
    // Both frames cover 50 to 100, with the upper one on top by its z.
    const QPointF overlap(75, 75);
    const QPointF lowerOnly(20, 20);
    EXPECT_EQ(resolveCanvasTap(candidates, std::nullopt, overlap), upper);
    EXPECT_EQ(resolveCanvasTap(candidates, lower, overlap), lower);
    EXPECT_EQ(resolveCanvasTap(candidates, upper, lowerOnly), lower);
    EXPECT_FALSE(resolveCanvasTap(candidates, lower, {300, 300}));

    // Under the other item and not selected, the lower one cannot be dragged here.
    EXPECT_FALSE(canBeginCanvasDrag(lower, candidates, std::nullopt, overlap));
    EXPECT_TRUE(canBeginCanvasDrag(upper, candidates, std::nullopt, overlap));
    EXPECT_TRUE(canBeginCanvasDrag(lower, candidates, lower, overlap));
    EXPECT_TRUE(canBeginCanvasDrag(lower, candidates, std::nullopt, lowerOnly));
}
