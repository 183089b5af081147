/*
 * Checks the functions that move clips along tracks: closing removed spans, pushing moved clips
 * past fixed ones, shifting other tracks, making room for an insertion, listing empty space and
 * validating the result. Timelines are written as short text, parsed into track rows, handed to
 * TrackLayout and rendered back to text for comparison. The moving functions change the rows in
 * place and report the ids of the clips they moved, which the tests turn back into labels. Times
 * within 1e-9 of each other count as equal throughout.
 */
#include "Quorvel/editor/store/timeline-rules/TrackLayout.h"

#include "TimelineText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quorvel;

namespace {

QStringList labels(const TimelineText &timeline, const QSet<QUuid> &ids)
{
    return timeline.labelsOf(ids);
}

// ---- Closing removed space ----------------------------------------------------------------------

TEST(TrackLayout, CloseGapMovesClipsAtOrAfterTheSpanEndWithinTolerance)
{
    // The span 2 to 5 is taken out, so clips starting at 5 or later move left by 3. B starts 1e-10
    // before 5, inside the tolerance, and lands at 1.9999999999. D starts 0.1 too early and stays,
    // which is why it now renders last.
    TimelineText timeline = TimelineText::parse("video main: A 5-6 B 4.9999999999-5 C 7-8 D 4.9-4.95");
    TrackRowModel &track = timeline.tracks[0];
    const QSet<QUuid> moved = TrackLayout::closeGap(track, 2, 3);
    EXPECT_EQ(labels(timeline, moved), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(timeline.render(), "main: B 1.9999999999-2 A 2-3 C 4-5 D 4.9-4.95");
    // Clips do start after 0 here, so an empty result comes from the length alone: 1e-9 is too
    // short to count as a gap, and NaN is turned away before it can reach a clip's start.
    EXPECT_TRUE(TrackLayout::closeGap(track, 0, 1e-9).isEmpty());
    EXPECT_TRUE(TrackLayout::closeGap(track, 0, std::nan("")).isEmpty());
}

TEST(TrackLayout, RemovedSpansCountWhatWasRemovedBefore)
{
    const TimelineText removed = TimelineText::parse("video main: A 2-4 Z 5-5 B 6-7");
    const QList<TrackLayout::RemovedSpan> spans = TrackLayout::rippleDeleteGaps(removed.tracks[0].segments);
    ASSERT_EQ(spans.size(), 2); // the zero-length clip leaves no span
    // Starts are given as they stand once the earlier spans are gone. A leaves 2-4 as it is; B
    // started at 6, but 2 seconds have been removed before it, so its span starts at 4.
    EXPECT_DOUBLE_EQ(spans[0].start, 2);
    EXPECT_DOUBLE_EQ(spans[0].length, 2);
    EXPECT_DOUBLE_EQ(spans[1].start, 4);
    EXPECT_DOUBLE_EQ(spans[1].length, 1);

    // Closing 2-4 first moves C to 2-4 and D to 5-7. The second span, 4-5, then ends right where D
    // now starts and brings it to 4-6. With B's old start of 6 the span would end at 7 and D would
    // be left at 5.
    TimelineText timeline = TimelineText::parse("video main: C 4-6 D 7-9");
    TrackLayout::closeGaps(timeline.tracks[0], removed.tracks[0].segments);
    EXPECT_EQ(timeline.render(), "main: C 2-4 D 4-6");
}

// ---- Pushing moved clips past fixed ones --------------------------------------------------------

TEST(TrackLayout, PushMovedPastFixedCases)
{
    struct Case {
        const char *timeline;
        QStringList moved;
        const char *expected;
        QStringList pushed;
    };
    // A push repeats until the clip is free. In the first case M is 2 long: leaving 0-4 puts it at
    // 4-6, which hits G at 5-9, so it goes on to 9-11. A pushed clip keeps its length.
    const Case cases[] = {
        // Pushed past 0-4, then past 5-9.
        {"video V: F 0-4 G 5-9 M 3-5", {"M"}, "V: F 0-4 G 5-9 M 9-11", {"M"}},
        // Already in a free place: stays.
        {"video V: F 0-4 G 5-9 M 4-5", {"M"}, "V: F 0-4 M 4-5 G 5-9", {}},
        // Moved clips keep their order and never overlap one another.
        {"video V: M 1-4 N 2-3", {"M", "N"}, "V: M 1-4 N 4-5", {"N"}},
        // Touching within 1e-9 is no overlap.
        {"video V: F 0-4 M 3.9999999995-5", {"M"}, "V: F 0-4 M 3.9999999995-5", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.timeline);
        TimelineText timeline = TimelineText::parse(c.timeline);
        QSet<QUuid> moved;
        for (const QString &label : c.moved)
            moved.insert(timeline.id(label));
        // The result names only clips that really changed place, not all those passed in: M at 4-5
        // is in the moved set but comes back in no list.
        const QSet<QUuid> pushed = TrackLayout::pushMovedPastFixed(timeline.tracks[0], moved);
        EXPECT_EQ(labels(timeline, pushed), c.pushed);
        EXPECT_EQ(timeline.render(), c.expected);
    }
}

// ---- The four ripple operations -----------------------------------------------------------------

TEST(TrackLayout, ShiftingOtherTracks)
{
    TimelineText timeline = TimelineText::parse("video main: S 0-20 | text T: A 9.9999999995-11 B 9.99-10 | text U: C 3-4");
    const QList<TrackRowModel> before = timeline.tracks;
    // A shift of 1e-10 is below the tolerance and a NaN shift is no number, so both must leave the
    // rows exactly as they were, even though the start point 0 takes in all clips.
    EXPECT_TRUE(TrackLayout::shiftSegmentsOnOtherTracks(timeline.tracks, timeline.trackID("main"), 0, 1e-10).isEmpty());
    EXPECT_TRUE(TrackLayout::shiftSegmentsOnOtherTracks(timeline.tracks, {}, 0, std::nan("")).isEmpty());
    EXPECT_EQ(timeline.tracks, before);

    // The named track is left out of the shift. A moves from just under 10 to just under 8 and
    // ends near 9, clear of B at 9.99, so nothing stops it from landing ahead of a clip it used to
    // follow.
    const QSet<QUuid> shifted = TrackLayout::shiftSegmentsOnOtherTracks(timeline.tracks, timeline.trackID("main"), 10, -2);
    // A moves within the tolerance of 10; B does not; the untouched track keeps its array as is.
    EXPECT_EQ(labels(timeline, shifted), QStringList{"A"});
    EXPECT_DOUBLE_EQ(timeline.segment("A").targetStart, 7.9999999995);
    EXPECT_DOUBLE_EQ(timeline.segment("B").targetStart, 9.99);
    // Whole rows are compared, so any change to a track with no clip at or after 10 would show,
    // not just a changed start.
    EXPECT_EQ(timeline.tracks[2], before[2]);
}

TEST(TrackLayout, ShiftingLeftStopsBehindAnUnshiftedClip)
{
    TimelineText timeline = TimelineText::parse("video main: S 0-1 | text T: A 6-9 B 10-11");
    // B would go from 10 to 7, but A starts before 10, stays at 6-9 and is in the way. B therefore
    // stops at 9, a shift of 1 instead of 3, and still counts as shifted.
    const QSet<QUuid> shifted = TrackLayout::shiftSegmentsOnOtherTracks(timeline.tracks, timeline.trackID("main"), 10, -3);
    EXPECT_EQ(timeline.render(), "main: S 0-1 | T: A 6-9 B 9-10");
    EXPECT_EQ(labels(timeline, shifted), QStringList{"B"});
}

TEST(TrackLayout, MakingRoomPivotsOnTheFirstHalf)
{
    {
        TimelineText timeline = TimelineText::parse("video main: A 0-4 B 4-8");
        // The last two arguments are a position and an end time. Position 1 lies before A's
        // midpoint 2, so A is the pivot, and the shift is the end 3 less the pivot's start 0. The
        // pivot and the clips after it move by that same amount.
        const TrackLayout::RoomForInsertion room = TrackLayout::makeRoomForInsertion(timeline.tracks[0], {}, 1, 3);
        EXPECT_EQ(labels(timeline, room.shiftedIDs), (QStringList{"A", "B"}));
        ASSERT_TRUE(room.shift);
        EXPECT_DOUBLE_EQ(room.shift->pivotStart, 0);
        EXPECT_DOUBLE_EQ(room.shift->amount, 3);
        EXPECT_EQ(timeline.render(), "main: A 3-7 B 7-11");
    }
    {
        // Exactly on the midpoint: the pivot is B, whose shift max(3 - 4, 0) is nothing.
        TimelineText timeline = TimelineText::parse("video main: A 0-4 B 4-8");
        const TrackLayout::RoomForInsertion room = TrackLayout::makeRoomForInsertion(timeline.tracks[0], {}, 2, 3);
        EXPECT_TRUE(room.shiftedIDs.isEmpty());
        // A shift of zero is reported as no shift at all, so a caller has to test the optional
        // before reading the pivot or the amount.
        EXPECT_FALSE(room.shift);
        EXPECT_EQ(timeline.render(), "main: A 0-4 B 4-8");
    }
    {
        // The excluded clip never moves, even behind the pivot.
        TimelineText timeline = TimelineText::parse("video main: A 0-4 B 4-6 X 7-8");
        const TrackLayout::RoomForInsertion room =
            TrackLayout::makeRoomForInsertion(timeline.tracks[0], timeline.id("X"), 4, 6);
        // Position 4 is past A's midpoint 2 and before B's midpoint 5, so B is the pivot and moves
        // by 6 - 4 = 2. It then overlaps X at 7-8: room is made without regard to the excluded
        // clip.
        EXPECT_EQ(labels(timeline, room.shiftedIDs), QStringList{"B"});
        EXPECT_EQ(timeline.render(), "main: A 0-4 B 6-8 X 7-8");
    }
}

TEST(TrackLayout, EmptySpaceUsesTheImmediatePredecessor)
{
    struct Case {
        const char *timeline;
        QList<std::pair<double, double>> expected;
    };
    // The stretch before the first clip counts as a gap, the time after the last one does not, and
    // gaps of 1e-10 are dropped. In the third case 6-7 is reported although A covers it, because C
    // is measured only against B, the clip directly before it.
    const Case cases[] = {
        {"video V: A 0.5-1 B 3-4", {{0, 0.5}, {1, 3}}},
        {"video V: A 0.0000000001-1 B 1.0000000001-2", {}},
        {"video V: A 0-10 B 5-6 C 7-8", {{6, 7}}},
        {"video V: ", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.timeline);
        const TimelineText timeline = TimelineText::parse(c.timeline);
        QList<std::pair<double, double>> ranges;
        for (const TrackLayout::EmptySpace &space : TrackLayout::emptySpaceRanges(timeline.tracks[0]))
            ranges.append({space.start, space.end});
        EXPECT_EQ(ranges, c.expected);
    }
}

TEST(TrackLayout, ValidityOfRippledTracks)
{
    struct Case {
        const char *timeline;
        bool valid;
    };
    const Case cases[] = {
        {"video V: A 0-2 B 2-3", true},           // abutting
        {"video V: A -0.000000001-2", true},      // -1e-9 still valid
        {"video V: A 0-2 B 1.9999999995-3", true}, // overlap within 1e-9
        {"video V: A -0.001-2", false},
        {"video V: A 0-2 B 1.99-3", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.timeline);
        const TimelineText timeline = TimelineText::parse(c.timeline);
        // Only tracks whose ids are passed in are looked at, so the same rows must pass with an
        // empty set even when they break a rule.
        EXPECT_EQ(TrackLayout::rippleTracksAreValid(timeline.tracks, {timeline.tracks[0].id}), c.valid);
        EXPECT_TRUE(TrackLayout::rippleTracksAreValid(timeline.tracks, {}));
    }
    for (double start : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        TimelineText timeline = TimelineText::parse("video V: A 0-1 | video W: B 0-2 C 1-3");
        // The start is written straight into the row after parsing. Comparisons with NaN are
        // false, so a check for overlap or a negative start alone could let it through; non-finite
        // starts need their own refusal.
        timeline.tracks[0].segments[0].targetStart = start;
        EXPECT_FALSE(TrackLayout::rippleTracksAreValid(timeline.tracks, {timeline.tracks[0].id}));
        // W overlaps, but is not named.
        EXPECT_TRUE(TrackLayout::rippleTracksAreValid(timeline.tracks, {}));
    }
}

} // namespace
