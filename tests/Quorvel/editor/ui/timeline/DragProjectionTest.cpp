/*
 * Checks the logic behind a timeline drag without any widgets: claims projected over a stored
 * snapshot, snapping to guides, the choice of lane or seam under the pointer, and the release that
 * activates the inspector. The snapping, lane and inspector objects carry state from one call to
 * the next, so the order of calls within a test matters, and table cases build a new object each
 * time. Times are in seconds and lane positions in points; the scale passed to the snapping turns
 * one into the other.
 */
#include "TimelineTestTracks.h"

#include "Quorvel/editor/ui/timeline/TimelineInspectorActivationPolicy.h"
#include "Quorvel/editor/ui/timeline/TimelineLiveshot.h"
#include "Quorvel/editor/ui/timeline/TimelineSnapHysteresis.h"
#include "Quorvel/editor/ui/timeline/TracklessDragInterpreter.h"
#include "platform/foundation/ManualClock.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;
using namespace std::chrono_literals;

namespace {

// ---- Liveshot ---------------------------------------------------------------------------------------

struct LiveshotFixture : ::testing::Test {
    // The spine holds a from 0 to 2 s and b from 2 to 4 s, and the other lane starts empty, so
    // whatever appears there came from a claim.
    TimelineSegmentSnapshot a = clipAt(0, 2, QStringLiteral("video"), orderedID(1));
    TimelineSegmentSnapshot b = clipAt(2, 2, QStringLiteral("video"), orderedID(2));
    TimelineTrackSnapshot spine = laneOf(QStringLiteral("main"), QStringLiteral("video"), {a, b}, 0, orderedID(10));
    TimelineTrackSnapshot other = laneOf(QStringLiteral("B-roll"), QStringLiteral("video"), {}, 1, orderedID(11));
    // Must stay below the lanes and clips: members are initialised in the order of declaration,
    // and this one is built from them.
    TimelineLiveshot liveshot{snapshotOf({spine, other})};
};

TEST_F(LiveshotFixture, ClaimsApplyInIdOrderOverTheUntouchedBase)
{
    EXPECT_EQ(liveshot.projectedSnapshot(), liveshot.snapshot.tracks) << "no claims: the base as stored";
    // Recorded b first; a is applied first because its id text sorts first, so both land at 3 s
    // with a before b.
    liveshot.recordClaim(b.id, spine.id, b.start);
    liveshot.recordClaim(a.id, spine.id, a.start);
    // Both claims ask for 3 s, so the start cannot settle their order and only the order of
    // application can. Recording and claiming b first shows that call order does not count.
    liveshot.claim(b.id, other.id, 3);
    liveshot.claim(a.id, other.id, 3);
    liveshot.claim(orderedID(9), other.id, 1); // no claim: nothing
    const QList<TimelineTrackSnapshot> projected = liveshot.projectedSnapshot();
    ASSERT_EQ(projected[1].segments.size(), 2);
    EXPECT_EQ(projected[1].segments[0].id, a.id);
    EXPECT_EQ(projected[1].segments[1].id, b.id);
    // Projection takes a claimed segment off its old lane as well as adding it to the new one, so
    // the spine is empty here while the base below still has both clips.
    EXPECT_TRUE(projected[0].segments.isEmpty());
    EXPECT_EQ(liveshot.snapshot.tracks[0].segments.size(), 2) << "the base stays";
    // The record keeps where the segment came from, and later claim calls do not overwrite it.
    EXPECT_EQ(liveshot.claimedSegments.value(a.id).originalTrackID, spine.id);
    EXPECT_EQ(liveshot.claimedSegments.value(a.id).originalStart, 0);

    // No track has this id. The claim replaces the earlier one on a, so only b is left on the
    // second lane.
    liveshot.claim(a.id, orderedID(97), 0);
    EXPECT_EQ(liveshot.projectedSnapshot()[1].segments.size(), 1) << "a claim on no track hides the segment";

    TimelineLiveshot gone{snapshotOf({spine, other})};
    gone.recordClaim(orderedID(42), spine.id, 0);
    gone.claim(orderedID(42), other.id, 1);
    EXPECT_EQ(gone.projectedSnapshot(), gone.snapshot.tracks) << "a claim on a segment the base no longer holds";
}

TEST_F(LiveshotFixture, CommitMovesTheBaseAndReleaseLeavesIt)
{
    // Two claims are open at once, so the commit of a can be seen to leave b's claim pending.
    liveshot.recordClaim(a.id, spine.id, 0);
    liveshot.claim(a.id, other.id, 5);
    liveshot.recordClaim(b.id, spine.id, 2);
    liveshot.claim(b.id, spine.id, 0);
    liveshot.commitClaim(a.id);
    EXPECT_EQ(liveshot.snapshot.tracks[1].segments.size(), 1);
    EXPECT_EQ(liveshot.snapshot.tracks[1].segments[0].start, 5);
    EXPECT_EQ(liveshot.claimedSegments.size(), 1);
    // With a committed to the other lane, b is the only clip left on the spine. It is stored at 2
    // s but claimed at 0, and the projection shows the claim.
    EXPECT_EQ(liveshot.projectedSnapshot()[0].segments[0].start, 0) << "the other claim applies over the new base";

    const TimelineSnapshot before = liveshot.snapshot;
    // Releasing drops the claim without writing it to the base, so b goes back to its stored
    // start. The commit after it finds no claim and changes nothing.
    liveshot.releaseClaim(b.id);
    liveshot.commitClaim(b.id); // nothing left to commit
    EXPECT_EQ(liveshot.snapshot, before);
    EXPECT_EQ(liveshot.projectedSnapshot(), before.tracks);
}

// ---- Snap hysteresis ------------------------------------------------------------------------------------

TEST(SnapHysteresisTest, CapturesAtSixKeepsToTenAndSwitchesOnlyForAClearlyCloserGuide)
{
    // At 100 points per second, the capture distance of 6 points is 0.06 s and the keep distance
    // of 10 points is 0.1 s. The calls below share one object, since whether a guide holds at a
    // given distance depends on the step before.
    TimelineSnapHysteresis snap;
    const QList<double> guide{2.0};
    EXPECT_FALSE(snap.step(2.07, 1, guide, 100)) << "0.07 s is beyond the 0.06 s capture";
    EXPECT_EQ(snap.step(2.05, 1, guide, 100), (TimelineSnapHysteresis::Snap{2.0, 2.0}));
    // 0.08 s is too far to capture but near enough to keep, so this answer exists only because the
    // step before had snapped.
    EXPECT_EQ(snap.step(2.08, 1, guide, 100), (TimelineSnapHysteresis::Snap{2.0, 2.0})) << "kept within 0.1 s";
    EXPECT_FALSE(snap.step(2.11, 1, guide, 100)) << "released beyond 0.1 s";
    EXPECT_FALSE(snap.current);

    struct Case {
        const char *name;
        double otherGuide;
        double expectedGuide;
    };
    // The clip is held at 2.0 and moves to 2.07, 7 points away. A guide at 2.12 is 5 points away,
    // only 2 closer, and loses; one at 2.1 is 3 points away, 4 closer, and wins.
    for (const Case &c : {Case{"two points closer stays", 2.12, 2.0}, Case{"four points closer takes over", 2.1, 2.1}}) {
        SCOPED_TRACE(c.name);
        TimelineSnapHysteresis held;
        // Captures the guide at 2.0 first, so that the next step is a choice between a held guide
        // and a new one.
        held.step(2.0, 1, {2.0}, 100);
        const auto result = held.step(2.07, 1, {2.0, c.otherGuide}, 100);
        ASSERT_TRUE(result);
        EXPECT_DOUBLE_EQ(result->guideTime, c.expectedGuide);
    }
}

TEST(SnapHysteresisTest, EndEdgesWinTiesAndStartsNeverGoBelowZero)
{
    TimelineSnapHysteresis tie;
    // The clip runs from 1.75 to 2.25, so each edge is 0.25 s, or 2.5 points, from the guide.
    // Snapping the end gives a start of 2.0 - 0.5 = 1.5; snapping the start would have given 2.0.
    const auto tied = tie.step(1.75, 0.5, {2.0}, 10);
    ASSERT_TRUE(tied);
    EXPECT_FALSE(tie.current->snapsStartEdge) << "equal distances snap the end";
    EXPECT_EQ(tied->start, 1.5);

    TimelineSnapHysteresis longClip;
    // The end at 2.75 snaps to 3.0, which would put the start at -2. The start is raised to 0
    // while the reported guide stays 3.0, so start plus duration need not equal the guide.
    EXPECT_EQ(longClip.step(-2.25, 5, {3.0}, 10), (TimelineSnapHysteresis::Snap{0, 3.0}));

    TimelineSnapHysteresis flat;
    // A scale of zero gives no snap even with the start exactly on the guide.
    EXPECT_FALSE(flat.step(2, 1, {2.0}, 0));
    EXPECT_FALSE(flat.current);
}

// ---- Trackless drag interpreter ------------------------------------------------------------------------

TracklessLane lane(double top, double height, const QString &type, int rank)
{
    // The rank only makes the id. The index in an insert answer counts positions in the list of
    // lanes, not ranks.
    return {orderedID(rank), QRectF(0, top, 500, height), type};
}

TEST(TracklessDragInterpreterTest, DistancesFollowTheLaneHeight)
{
    // For a height of 40 the distances are 0.42 and 0.18 of it. The same shares of 20 would be 8.4
    // and 3.6, but 12, 6 and 5 are expected, so low lanes keep a minimum.
    const TracklessDragInterpreter tall(40);
    EXPECT_DOUBLE_EQ(tall.keepDistance(), 16.8);
    EXPECT_DOUBLE_EQ(tall.outerReach(), 7.2);
    EXPECT_DOUBLE_EQ(tall.edgeZone(40), 7.2);
    const TracklessDragInterpreter small(20);
    EXPECT_DOUBLE_EQ(small.keepDistance(), 12);
    EXPECT_DOUBLE_EQ(small.outerReach(), 6);
    EXPECT_DOUBLE_EQ(small.edgeZone(20), 5);

    TracklessDragInterpreter none(40);
    // With no lanes there is nothing to reuse or insert beside, so the result is empty and no wait
    // starts.
    EXPECT_FALSE(none.resolve(QStringLiteral("video"), {}, 10, 0));
    EXPECT_FALSE(none.pendingSeam);
}

TEST(TracklessDragInterpreterTest, ASeamOpensAfterADwellOnTheInjectedClockAndAMoveRestartsIt)
{
    auto clock = std::make_shared<ManualClock>();
    // Puts the manual clock in place for this scope, so the dwell passes only through the advance
    // calls and not with real time.
    const ScopedSharedClock scoped(clock);
    const QList<TracklessLane> lanes{lane(0, 40, QStringLiteral("video"), 1), lane(40, 40, QStringLiteral("video"), 2)};
    const TracklessDragResolution reuseSecond = TracklessReuseLane{lanes[1].trackID};
    const TracklessDragResolution seamAbove = TracklessInsertNewLane{1};
    TracklessDragInterpreter drag(40);
    const QString video = QStringLiteral("video");

    EXPECT_EQ(drag.resolve(video, lanes, 41), reuseSecond) << "3 points inside the top: the lane, for now";
    clock->advance(100ms);
    // 41 and 47 both lie in the second lane's top edge zone, 40 to 47.2, so the pointer is still
    // at the same seam. Only the distance moved restarts the wait.
    EXPECT_EQ(drag.resolve(video, lanes, 47), reuseSecond) << "a 6-point move restarts the wait";
    clock->advance(190ms);
    // The single point from 47 to 46 does not restart the wait, so the 11 ms below bring it to 201
    // ms.
    EXPECT_EQ(drag.resolve(video, lanes, 46), reuseSecond) << "0.19 s since the restart";
    clock->advance(11ms);
    EXPECT_EQ(drag.resolve(video, lanes, 46), seamAbove) << "0.2 s at the seam";
    EXPECT_FALSE(drag.pendingSeam);

    // The first lane's lower edge zone runs from 32.8 to 40, so 34 still belongs to the seam at
    // 40.
    EXPECT_EQ(drag.resolve(video, lanes, 34), seamAbove) << "held through the edge zone of the lane above";
    // 55 is 15 points from the seam, less than the keep distance of 16.8, yet the lane wins
    // because the pointer is past its edge zone.
    EXPECT_EQ(drag.resolve(video, lanes, 55), reuseSecond) << "the middle band of a lane takes it";
}

TEST(TracklessDragInterpreterTest, AnswersThatNeedNoWait)
{
    struct Case {
        const char *name;
        QList<TracklessLane> lanes;
        double y;
        TracklessDragResolution answer;
    };
    const QList<TracklessLane> mixed{lane(0, 40, QStringLiteral("audio"), 1), lane(40, 40, QStringLiteral("video"), 2)};
    // The gap runs from 40 to 80, so 60 is 20 points from either lane, more than the keep distance
    // of 16.8. In the narrow gap below, 40 to 50, no point is that far from a lane.
    const QList<TracklessLane> wideGap{lane(0, 40, QStringLiteral("video"), 1), lane(80, 40, QStringLiteral("video"), 2)};
    const QList<TracklessLane> narrowGap{lane(0, 40, QStringLiteral("video"), 1), lane(50, 40, QStringLiteral("video"), 2)};
    const QList<TracklessLane> anyType{lane(0, 40, QString(), 1)};
    const Case cases[] = {
        {"upper half of another type: above it", mixed, 12, TracklessInsertNewLane{0}},
        {"lower half of another type: below it", mixed, 30, TracklessInsertNewLane{1}},
        {"a gap wider than the keep distance", wideGap, 60, TracklessInsertNewLane{1}},
        {"a narrow gap waits on the nearer lane", narrowGap, 42, TracklessReuseLane{orderedID(1)}},
        {"midway falls back to the lower lane", narrowGap, 45, TracklessReuseLane{orderedID(2)}},
        {"far above the first lane", narrowGap, -20, TracklessInsertNewLane{0}},
        {"an untyped lane takes every clip", anyType, 20, TracklessReuseLane{orderedID(1)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new interpreter for each case, so that no open seam or running wait carries over.
        TracklessDragInterpreter drag(40);
        EXPECT_EQ(drag.resolve(QStringLiteral("video"), c.lanes, c.y, 0), c.answer);
    }
}

// ---- Inspector activation ---------------------------------------------------------------------------------

TEST(InspectorActivationPolicyTest, OnlyAnUndraggedReleaseOnTheSameTargetActivatesAndOnlyOnce)
{
    using Target = TimelineInspectorActivationTarget;
    // One id serves for body and sidebar targets alike, so those cases differ only in the kind of
    // target.
    const QUuid segment = orderedID(1);
    struct Case {
        const char *name;
        std::optional<Target> pressed;
        std::optional<Target> released;
        bool dragged;
        bool activates;
    };
    const Case cases[] = {
        {"a re-click released on the same body", Target::segmentBody(segment), Target::segmentBody(segment), false, true},
        {"the same on a sidebar", Target::trackSidebar(segment), Target::trackSidebar(segment), false, true},
        {"dragged past the threshold", Target::segmentBody(segment), Target::segmentBody(segment), true, false},
        {"released over another segment", Target::segmentBody(segment), Target::segmentBody(orderedID(2)), false, false},
        {"a sidebar and a body of one id differ", Target::trackSidebar(segment), Target::segmentBody(segment), false, false},
        {"released over empty lane space", Target::segmentBody(segment), std::nullopt, false, false},
        {"nothing pending", std::nullopt, Target::segmentBody(segment), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TimelineInspectorActivationPolicy policy;
        if (c.pressed)
            policy.pendingIntent = TimelineInspectorPendingActivation{*c.pressed, TimelineInspectorActivationReason::selectedReclick};
        EXPECT_EQ(policy.resolve(c.released, c.dragged, false), c.activates);
        // The intent is cleared whatever the answer was. A refused release therefore cannot
        // activate later, as the second resolve shows.
        EXPECT_FALSE(policy.pendingIntent);
        EXPECT_FALSE(policy.resolve(c.released, c.dragged, false)) << "the first resolve consumed it";
    }
}

} // namespace
