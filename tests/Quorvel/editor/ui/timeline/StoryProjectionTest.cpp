/*
 * Table-driven checks of the functions that turn a list of track snapshots into a story
 * projection: which track is primary, the gaps on it, the anchors of clips on other tracks, and
 * the edge a clip shares with its neighbour. Each test builds its tracks in memory with laneOf and
 * clipAt, calls the function under test and compares plain values, so no store, host or event loop
 * takes part. Ids come from orderedID where the result depends on how they sort or where a case
 * must name a clip again.
 */
#include "TimelineTestTracks.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// Adds each duration to its start, so that gaps read as start and end like the expected tables: a
// gap at 4 lasting 1 becomes {4, 5}.
QList<std::pair<double, double>> gapSpans(const TimelineStoryProjection &projection)
{
    QList<std::pair<double, double>> spans;
    for (const TimelineStoryGap &gap : projection.gaps)
        spans.append({gap.startTime, gap.startTime + gap.duration});
    return spans;
}

TEST(StoryProjectionTest, ThePrimaryTrackAndItsName)
{
    struct Case {
        const char *name;
        QList<TimelineTrackSnapshot> tracks;
        int primary; // index, -1 for none
        QStringList namesAfterNormalising;
    };
    const auto video = [](const QString &name, double z) {
        return laneOf(name, QStringLiteral("video"), {clipAt(0, 2)}, z);
    };
    // A visual track named main, trimmed and in any case, beats a lower zIndex: " MAIN " at 3 wins
    // over B-roll at -5. The primary is renamed only if no track holds that name yet, which is why
    // Shots keeps its own name beside an audio track called main.
    const Case cases[] = {
        {"no tracks", {}, -1, {}},
        {"only audio", {laneOf(QStringLiteral("Music"), QStringLiteral("audio"), {clipAt(0, 2, QStringLiteral("audio"))})}, -1,
         {QStringLiteral("Music")}},
        {"a spaced capital MAIN wins over a lower zIndex", {video(QStringLiteral("B-roll"), -5), video(QStringLiteral(" MAIN "), 3)}, 1,
         {QStringLiteral("B-roll"), QStringLiteral(" MAIN ")}},
        {"an audio track named main keeps the name, a visual one is primary",
         {laneOf(QStringLiteral("main"), QStringLiteral("audio"), {}), video(QStringLiteral("Shots"), 0)}, 1,
         {QStringLiteral("main"), QStringLiteral("Shots")}},
        {"equal zIndex: the earlier one is primary and named main", {video(QStringLiteral("A"), 0), video(QStringLiteral("B"), 0)}, 0,
         {QStringLiteral("main"), QStringLiteral("B")}},
        {"an audio track holding a video clip is visual",
         {laneOf(QStringLiteral("Mixed"), QStringLiteral("audio"), {clipAt(0, 1, QStringLiteral("video"))})}, 0,
         {QStringLiteral("main")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TimelineStoryProjection projection = TimelineStoryProjection::build(c.tracks);
        // Without a visual track the whole projection must equal the empty one, so a stray gap or
        // anchor fails here as well as a stray primary id.
        if (c.primary < 0) {
            EXPECT_EQ(projection, TimelineStoryProjection::empty());
        } else {
            EXPECT_EQ(projection.primaryTrackID, c.tracks[c.primary].id);
        }
        QStringList names;
        for (const auto &track : TimelineStoryProjection::normalizingMainTrackName(c.tracks))
            names.append(track.name);
        EXPECT_EQ(names, c.namesAfterNormalising);
    }
}

TEST(StoryProjectionTest, GapsCompareOnlyDirectNeighbours)
{
    struct Case {
        const char *name;
        QList<std::pair<double, double>> clips; // start, end
        QList<std::pair<double, double>> gaps;
    };
    // Clips are compared in order of start, not of listing, hence 5-6 listed before 0-4 still
    // gives the gap 4-5. In the overlap case 2-4 is followed by 8-12, so 4-8 counts as a gap
    // although 0-10 covers it.
    const Case cases[] = {
        {"a start within the tolerance of 0", {{0.00005, 3}}, {}},
        {"a leading gap", {{2, 3}}, {{0, 2}}},
        {"touching within the tolerance", {{0, 4}, {4.00005, 6}}, {}},
        {"a second between", {{5, 6}, {0, 4}}, {{4, 5}}},
        {"overlaps 0-10, 2-4, 8-12", {{0, 10}, {2, 4}, {8, 12}}, {{4, 8}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<TimelineSegmentSnapshot> segments;
        for (const auto &[start, end] : c.clips)
            segments.append(clipAt(start, end - start));
        const auto projection = TimelineStoryProjection::build({laneOf(QStringLiteral("main"), QStringLiteral("video"), segments)});
        const QList<std::pair<double, double>> spans = gapSpans(projection);
        // The loop below indexes both lists with one i, so a different count has to end the test
        // first.
        ASSERT_EQ(spans.size(), c.gaps.size());
        for (qsizetype i = 0; i < spans.size(); ++i) {
            EXPECT_NEAR(spans[i].first, c.gaps[i].first, 1e-9);
            EXPECT_NEAR(spans[i].second, c.gaps[i].second, 1e-9);
        }
    }
}

TEST(StoryProjectionTest, AnchorsSortByTimeThenTrackAndSegmentText)
{
    // Music has the lower zIndex of -1 but is audio, so the track named main stays primary.
    const TimelineTrackSnapshot spine = laneOf(QStringLiteral("main"), QStringLiteral("video"), {clipAt(0, 20)}, 0, orderedID(50));
    // Listed out of order on purpose: ties at 3 s go by track id text, then segment id text.
    const TimelineTrackSnapshot laterTrack = laneOf(QStringLiteral("Titles"), QStringLiteral("text"),
                                                   {clipAt(3, 1, QStringLiteral("text"), orderedID(1))}, 1, orderedID(21));
    const TimelineTrackSnapshot earlierTrack = laneOf(QStringLiteral("Music"), QStringLiteral("audio"),
                                                     {clipAt(3, 1, QStringLiteral("audio"), orderedID(6)),
                                                      clipAt(3, 1, QStringLiteral("audio"), orderedID(5)),
                                                      clipAt(1, 1, QStringLiteral("audio"), orderedID(7))},
                                                     -1, orderedID(20));
    const auto projection = TimelineStoryProjection::build({laterTrack, spine, earlierTrack});
    QList<QUuid> order;
    for (const TimelineStoryAnchor &anchor : projection.anchors()) {
        order.append(anchor.segmentID);
        EXPECT_EQ(anchor.primaryTrackID, spine.id);
    }
    // The clip at 1 s comes first. At 3 s track 20 precedes track 21, giving 5, 6 and then 1,
    // although 1 is the lowest segment id.
    EXPECT_EQ(order, (QList<QUuid>{orderedID(7), orderedID(5), orderedID(6), orderedID(1)}));
    EXPECT_EQ(projection.connectedSegmentIDs().size(), 4);
    EXPECT_EQ(projection.primaryStorylineSegmentIDs, QSet<QUuid>{spine.segments[0].id});
}

TEST(StoryProjectionTest, EdgesWithinHalfAFrameAreInternalBoundaries)
{
    // The 0.01 s between first and near lies within half a frame at 30 fps (about 0.0167 s) but
    // beyond it at 60 fps (about 0.0083 s). The clip far starts 1.99 s after near ends, so it
    // never joins.
    const TimelineSegmentSnapshot first = clipAt(0, 2, QStringLiteral("video"), orderedID(1));
    const TimelineSegmentSnapshot near = clipAt(2.01, 2, QStringLiteral("video"), orderedID(2));
    const TimelineSegmentSnapshot far = clipAt(6, 1, QStringLiteral("video"), orderedID(3));
    const QList<TimelineTrackSnapshot> tracks{laneOf(QStringLiteral("main"), QStringLiteral("video"), {first, near, far})};
    using Side = TimelineStorylineEdge::Side;
    struct Case {
        const char *name;
        QUuid id;
        bool trailing;
        int fps;
        std::optional<TimelineStorylineEdge> edge;
    };
    // A shared boundary sits at the start of the right clip, 2.01, not at the end of the left one,
    // 2. Asking from either side must give the same edge.
    const Case cases[] = {
        {"0.01 s after the end at 30 fps", first.id, true, 30, TimelineStorylineEdge{Side::internalBoundary, 2.01, first.id, near.id}},
        {"the same start from the right", near.id, false, 30, TimelineStorylineEdge{Side::internalBoundary, 2.01, first.id, near.id}},
        {"a frame rate of 0 uses 1/60 s", first.id, true, 0, TimelineStorylineEdge{Side::internalBoundary, 2.01, first.id, near.id}},
        {"too far apart at 60 fps", first.id, true, 60, TimelineStorylineEdge{Side::trailing, 2, first.id, std::nullopt}},
        {"a leading edge", first.id, false, 30, TimelineStorylineEdge{Side::leading, 0, std::nullopt, first.id}},
        {"a trailing edge", far.id, true, 30, TimelineStorylineEdge{Side::trailing, 7, far.id, std::nullopt}},
        {"an unknown id", orderedID(9), true, 30, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(storylineEdge(c.id, c.trailing, tracks, c.fps), c.edge);
    }
}

} // namespace
