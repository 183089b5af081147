/*
 * Checks the helpers that place clips on one track and that find gaps across tracks. The first
 * tests build video rows of equal-length clips with trackOf and compare start times through
 * startsOf; the later ones mix clip types with clip and rowOf. Gap closing and snapping share one
 * tolerance of two frames, 2 / 30 or about 0.067 s at 30 fps. Several tests edit the segments of a
 * finished row directly, so the helpers meet stored data that has not passed through
 * TrackRowModel::make again.
 */
#include "shared/timeline-model/TimelineHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace quorvel;

namespace {

// Clips are given the same duration, so starts {0, 2.05} with the default of 2 s leave a gap of
// 0.05 s.
TrackRowModel trackOf(const QList<double> &starts, double duration = 2)
{
    QList<SegmentModel> segments;
    for (const double start : starts) {
        SegmentModel s;
        s.id = QUuid::createUuid();
        s.trackName = QStringLiteral("main");
        s.targetStart = start;
        s.duration = duration;
        segments.append(s);
    }
    return TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("main"), std::nullopt,
                               std::nullopt, segments);
}

// Returns the starts in stored order, without sorting, so a comparison also checks the order of
// the clips.
QList<double> startsOf(const TrackRowModel &track)
{
    QList<double> starts;
    for (const SegmentModel &s : track.segments)
        starts.append(s.targetStart);
    return starts;
}

// The tolerance is 2 / fps held between 0.01 and 0.1 s. At 240 fps two frames are 0.0083 s, which
// rises to 0.01, so a gap of 0.009 closes; at 0 fps the upper bound of 0.1 applies. In the chained
// case the second clip moves to 2 and ends at 4, so the third is measured from there: 4.06 - 4 =
// 0.06, within 0.067, and it moves to 4.
TEST(TimelineHelpers, ClosesGapsUpToTwoFramesWithinTenthAndHundredth)
{
    struct Case {
        const char *name;
        double fps;
        QList<double> starts;
        QList<double> closed;
    };
    const Case cases[] = {
        {"fps 30 closes 0.05 s and chains onto the moved end", 30, {0, 2.05, 4.06}, {0, 2, 4}},
        {"fps 30 keeps 0.07 s", 30, {0, 2.07}, {0, 2.07}},
        {"fps 30 keeps an overlap", 30, {0, 1.9}, {0, 1.9}},
        {"fps 0 allows up to 0.1 s", 0, {0, 2.09}, {0, 2}},
        {"fps 0 keeps 0.11 s", 0, {0, 2.11}, {0, 2.11}},
        {"fps 240 allows up to 0.01 s", 240, {0, 2.009}, {0, 2}},
        {"fps 240 keeps 0.02 s", 240, {0, 2.02}, {0, 2.02}},
        {"one clip", 30, {0.5}, {0.5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(startsOf(TimelineHelpers::closingSmallGaps(trackOf(c.starts), c.fps)), c.closed);
        // Taken over, the track closes alike, and a copy that shared its segments keeps them.
        const TrackRowModel track = trackOf(c.starts);
        TrackRowModel taken = track;
        EXPECT_EQ(TimelineHelpers::closingSmallGaps(std::move(taken), c.fps), TimelineHelpers::closingSmallGaps(track, c.fps));
        EXPECT_EQ(startsOf(track), c.starts);
    }
}

TEST(TimelineHelpers, OrderIsKeptUnlessSomethingMoved)
{
    const TrackRowModel unordered = trackOf({4, 0});
    // Whole rows are compared, so a pass in which nothing moves must leave the stored order alone.
    // When a clip does move, as below, the result comes back in timeline order.
    EXPECT_EQ(TimelineHelpers::closingSmallGaps(unordered, 30), unordered);

    const TrackRowModel moving = trackOf({2.05, 0});
    EXPECT_EQ(startsOf(TimelineHelpers::closingSmallGaps(moving, 30)), (QList<double>{0, 2}));

    // A clip of negative length ends where it starts.
    EXPECT_EQ(startsOf(TimelineHelpers::closingSmallGaps(trackOf({0, 0.05}, -1), 30)), (QList<double>{0, 0}));

    // Taken over, a track stored out of timeline order comes back as the copying form gives it.
    for (const QList<double> &starts : {QList<double>{0, 4}, QList<double>{0, 2.05}}) {
        TrackRowModel track = trackOf(starts);
        // Reversing after the row is built guarantees an out-of-order list, whatever order make
        // stores. The two lists cover a gap too wide to close and one that closes.
        std::reverse(track.segments.begin(), track.segments.end());
        // The expected row must be computed first, because the next call moves the track away.
        const TrackRowModel expected = TimelineHelpers::closingSmallGaps(track, 30);
        EXPECT_EQ(TimelineHelpers::closingSmallGaps(std::move(track), 30), expected);
    }
}

TEST(TimelineHelpers, SnapOntoASegmentEndWithinTwoFrames)
{
    SegmentModel previous;
    previous.targetStart = 3;
    previous.duration = 2;
    EXPECT_DOUBLE_EQ(TimelineHelpers::snapToSegmentEnd(previous, 5.05, 30), 5);
    EXPECT_DOUBLE_EQ(TimelineHelpers::snapToSegmentEnd(previous, 5.07, 30), 5.07);
    EXPECT_DOUBLE_EQ(TimelineHelpers::snapToSegmentEnd(previous, 4.99, 30), 4.99);
    EXPECT_DOUBLE_EQ(TimelineHelpers::snapToSegmentEnd(std::nullopt, 5.05, 30), 5.05);
    EXPECT_TRUE(std::isnan(TimelineHelpers::snapToSegmentEnd(previous, std::nan(""), 30)));
}

TEST(TimelineHelpers, AllowedStartRangeBetweenStoredNeighbours)
{
    TrackRowModel track = trackOf({0, 2, 4});
    // The middle clip now runs from 2 to 5 and overlaps the one at 4. Its latest start would be 4
    // - 3 = 1, below the earliest of 2, so the upper bound is raised to the lower one.
    track.segments[1].duration = 3;
    const auto [lower, upper] = TimelineHelpers::allowedStartRange(track.segments[1], track);
    EXPECT_DOUBLE_EQ(lower, 2);
    EXPECT_DOUBLE_EQ(upper, 2); // no room: the one-point range

    const auto [firstLower, firstUpper] = TimelineHelpers::allowedStartRange(track.segments[0], track);
    EXPECT_DOUBLE_EQ(firstLower, 0);
    EXPECT_DOUBLE_EQ(firstUpper, 0);
    const auto [lastLower, lastUpper] = TimelineHelpers::allowedStartRange(track.segments[2], track);
    // The lower bound is the lengthened neighbour's end, 2 + 3 = 5; with no clip after it, the
    // upper bound is infinite.
    EXPECT_DOUBLE_EQ(lastLower, 5);
    EXPECT_TRUE(std::isinf(lastUpper));

    // A NaN start in the previous clip opens the range to 0 and infinity, even though a clip still
    // follows at 4.
    track.segments[0].targetStart = std::nan("");
    const auto [nanLower, nanUpper] = TimelineHelpers::allowedStartRange(track.segments[1], track);
    EXPECT_DOUBLE_EQ(nanLower, 0);
    EXPECT_TRUE(std::isinf(nanUpper));
}

SegmentModel clip(AssetModelType type, double start, double duration)
{
    SegmentModel s;
    s.id = QUuid::createUuid();
    s.type = type;
    s.targetStart = start;
    s.duration = duration;
    return s;
}

// The row is marked as video whatever its clips are, so the gap test below depends on the type of
// each clip.
TrackRowModel rowOf(QList<SegmentModel> segments)
{
    return TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("main"), std::nullopt,
                               std::nullopt, std::move(segments));
}

// The slot starts at the requested time or at the end of the clip that began before it, whichever
// is later, and stops at the next clip. In the first case time 3 falls inside 0...4, so the slot
// starts at 4 and the clip at 6 cuts the desired 5 s to 2. A clip starting exactly at the
// requested time counts as the next one and leaves a length of 0.
TEST(TimelineHelpers, PlacementSlotFitsBetweenNeighbours)
{
    struct Case {
        const char *name;
        QList<std::pair<double, double>> clips;
        double time;
        double desired;
        double start;
        double duration;
    };
    const Case cases[] = {
        {"after the clip that began before, up to the next", {{0, 4}, {6, 2}}, 3, 5, 4, 2},
        {"free time before the only clip", {{6, 2}}, 5, 5, 5, 1},
        {"negative time on an empty track", {}, -2, 5, 0, 5},
        {"exactly on a clip's start fits nothing", {{0, 2}, {3, 1}}, 3, 5, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<SegmentModel> segments;
        for (const auto &[start, length] : c.clips)
            segments.append(clip(AssetModelType::video, start, length));
        const TimelineHelpers::Slot slot = TimelineHelpers::placementSlot(rowOf(segments), c.time, c.desired);
        EXPECT_DOUBLE_EQ(slot.start, c.start);
        EXPECT_DOUBLE_EQ(slot.duration, c.duration);
    }
}

TEST(TimelineHelpers, GapWindowsAndAudioBlocking)
{
    // Visual 1...3 and 3.0000000005...5 merge; the lead-in 0...1 is covered by audio.
    const TrackRowModel video = rowOf({clip(AssetModelType::video, 1, 2), clip(AssetModelType::image, 3.0000000005, 2)});
    const TrackRowModel audio = rowOf({clip(AssetModelType::audio, 0, 0.5)});
    // The audio covers just half of the window 0...1, yet the whole window is blocked rather than
    // shortened.
    TimelineHelpers::CompressionGaps gaps = TimelineHelpers::compressionGapWindows({video, audio});
    EXPECT_EQ(gaps.allWindows, (QList<TimelineHelpers::CompressionGapWindow>{{0, 1}}));
    EXPECT_TRUE(gaps.compressibleWindows.isEmpty());
    EXPECT_EQ(gaps.blockedByAudio, 1);

    // Audio that only touches the window's edge, and subtitles, block nothing; nothing after the end.
    const TrackRowModel spaced = rowOf({clip(AssetModelType::video, 0, 1), clip(AssetModelType::text, 2, 1)});
    const TrackRowModel touching = rowOf({clip(AssetModelType::audio, 0, 1), clip(AssetModelType::subtitle, 1, 1),
                                          clip(AssetModelType::audio, 5, 1)});
    gaps = TimelineHelpers::compressionGapWindows({spaced, touching});
    EXPECT_EQ(gaps.compressibleWindows, (QList<TimelineHelpers::CompressionGapWindow>{{1, 2}}));
    EXPECT_EQ(gaps.blockedByAudio, 0);
    // A window that ends before it starts adds nothing: 1 + 0 + 1.5 = 2.5.
    EXPECT_DOUBLE_EQ(TimelineHelpers::totalGapDuration({{1, 2}, {4, 3.5}, {5, 6.5}}), 2.5);
}

} // namespace
