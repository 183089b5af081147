/*
 * Checks how points on the timeline lanes turn into meaning: which clip, trim band, sidebar strip,
 * storyline gap or snap time a position belongs to, and what the cursor, the marquee band and the
 * playhead drag then do. The fixture publishes one known snapshot through the host, and its
 * helpers turn a row index and a time into content coordinates, which the tests pass to the hit
 * testers or send as mouse events. Tests that need another scale or other rows publish a snapshot
 * of their own, and expectations are then read from the frames of the latest layout pass. Settings
 * and look overrides are read while the lanes work, so a test sets them before the call they
 * should affect.
 */
#include "tests/Quorvel/editor/ui/timeline-lanes/LaneTestRig.h"
#include "tests/Quorvel/editor/ui/timeline-lanes/LaneEditorSpy.h"

#include "Quorvel/editor/ui/timeline-lanes/LaneHitZones.h"
#include "Quorvel/editor/ui/timeline-lanes/LanePlacement.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "shared/config/UserSettings.h"

#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// The lanes bound to the real host over a real store, showing a published snapshot at 100 points
// per second: the main video track holds a 10-point clip at 1 s, a 100-point clip at 3 s and a
// recording overlay over the latter's middle; a caption track holds a 2 s caption at 1 s.
class LaneHitTestTest : public LaneTestRig {
protected:
    // Leaves the lanes laid out from the snapshot below. The base set-up comes first because it
    // makes the host and the lanes that publishing needs.
    void SetUp() override
    {
        LaneTestRig::SetUp();
        // A fatal failure in the base set-up only returns from that function, so it has to be
        // asked for here before its objects are used.
        if (HasFatalFailure())
            return;
        narrow = clipAt(1, 0.1);
        wide = clipAt(3, 1);
        overlay = clipAt(3.2, 0.5);
        overlay.isRecordingOverlay = true;
        caption = clipAt(1, 2, QStringLiteral("caption"));
        // The overlay is listed before the clip it covers, so a hit tester that simply took the
        // first clip under the point would return it. The caption row has z -1, against the
        // default of the main row.
        shown = snapshotOf({laneOf(QStringLiteral("main"), QStringLiteral("video"), {overlay, narrow, wide}),
                            laneOf(QStringLiteral("Captions"), QStringLiteral("caption"), {caption}, -1)});
        // With 100 points a second, hundredths of a second equal points: the narrow clip covers
        // lane x 100 to 110, the wide one 300 to 400, the overlay 320 to 370 and the caption 100
        // to 300.
        shown.pixelsPerSecond = 100;
        shown.sidebarWidth = 120;
        shown.minSegmentWidth = 4;
        shown.projectDuration = 40;
        publish(shown);
    }

    // Looks the frame up afresh by track id, so it follows a later layout pass. An id that is not
    // laid out gives an empty rectangle, which is why tests publishing other tracks read their
    // frames directly.
    QRectF row(int index) const { return content().layoutPass().trackFrames().value(shown.tracks[index].id); }
    // A point `dx` points into a clip that starts at `start` on row `index`, at the row's middle.
    QPointF at(int index, double start, double dx) const
    {
        // Content coordinates: for a row that starts at x 0, the point 40 points into the wide
        // clip is 120 + 3 * 100 + 40 = 460.
        return {row(index).left() + shown.sidebarWidth + start * shown.pixelsPerSecond + dx, row(index).center().y()};
    }

    // Kept as members so that tests can compare hits with the ids that were published.
    TimelineSegmentSnapshot narrow, wide, overlay, caption;
    // The test's own copy of what was published. A test that publishes a variant copies this
    // first, so the row lookup keeps working with the same track ids.
    TimelineSnapshot shown;
};

TEST_F(LaneHitTestTest, ZonesFollowTheTrimBandsAndSkipOverlaysAndTheSidebar)
{
    // One probe and its expected answer. An empty segment means no hit at all, and the zone is
    // then not looked at.
    struct Case {
        const char *name;
        int row;
        double start;
        double dx;
        std::optional<QUuid> segment;
        SegmentHitZone zone;
    };
    // The trim bands of a wide clip are 8 points and include their inner edge: 8 is still left and
    // 92 = 100 - 8 is already right. The narrow clip is 10 points wide, less than two full bands,
    // so it is split at its middle and has no body. A clip's start belongs to it and its end does
    // not. Captions give the body zone even 1 point from either end.
    const QList<Case> cases{
        {"narrow clip: 5 points in is the left band", 0, 1, 5, narrow.id, SegmentHitZone::trimLeft},
        {"narrow clip: 6 points in is the right band", 0, 1, 6, narrow.id, SegmentHitZone::trimRight},
        {"wide clip: 0 points", 0, 3, 0, wide.id, SegmentHitZone::trimLeft},
        {"wide clip: 8 points", 0, 3, 8, wide.id, SegmentHitZone::trimLeft},
        {"wide clip: 9 points", 0, 3, 9, wide.id, SegmentHitZone::body},
        {"wide clip: 91 points", 0, 3, 91, wide.id, SegmentHitZone::body},
        {"wide clip: 92 points", 0, 3, 92, wide.id, SegmentHitZone::trimRight},
        {"wide clip: 99.5 points", 0, 3, 99.5, wide.id, SegmentHitZone::trimRight},
        {"wide clip: its end belongs to what follows", 0, 3, 100, std::nullopt, SegmentHitZone::body},
        {"wide clip: under the recording overlay", 0, 3, 40, wide.id, SegmentHitZone::body},
        {"caption: its left end", 1, 1, 1, caption.id, SegmentHitZone::body},
        {"caption: its right end", 1, 1, 199, caption.id, SegmentHitZone::body},
        {"empty lane", 0, 6, 0, std::nullopt, SegmentHitZone::body},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<SegmentHit> hit = content().hits().segmentHit(at(c.row, c.start, c.dx));
        // Fatal, because the lines below read both optionals: once they agree on having a value,
        // testing the hit alone is enough.
        ASSERT_EQ(hit.has_value(), c.segment.has_value());
        if (!hit)
            continue;
        EXPECT_EQ(hit->segment.id, *c.segment);
        EXPECT_EQ(hit->zone, c.zone);
        // The hit carries the frame of the whole row, not that of the clip.
        EXPECT_EQ(hit->trackFrame, row(c.row));
    }
    // The sidebar strip covers lane space only when scrolled; unscrolled, its last point is no clip.
    EXPECT_FALSE(content().hits().segmentHit({row(0).left() + shown.sidebarWidth - 1, row(0).center().y()}));
}

// Sends real mouse moves, so this covers the path from event to zone to cursor shape and not just
// the hit tester.
TEST_F(LaneHitTestTest, TheCursorFollowsThePointer)
{
    // 40 points in lies under the recording overlay, which covers points 20 to 70 of the wide
    // clip, and the open hand shows that the clip below answers.
    QTest::mouseMove(&content(), at(0, 3, 40).toPoint());
    EXPECT_EQ(content().cursor().shape(), Qt::OpenHandCursor);
    QTest::mouseMove(&content(), at(0, 3, 2).toPoint());
    EXPECT_EQ(content().cursor().shape(), Qt::SizeHorCursor);
    EXPECT_EQ(content().currentCursorZone(), SegmentHitZone::trimLeft);
    QTest::mouseMove(&content(), at(0, 3, 97).toPoint());
    EXPECT_EQ(content().currentCursorZone(), SegmentHitZone::trimRight);
    QTest::mouseMove(&content(), at(0, 6, 0).toPoint());
    EXPECT_EQ(content().cursor().shape(), Qt::ArrowCursor);
    // Empty lane space reports the body zone too, so the zone alone cannot tell it from a clip's
    // body; the arrow shape above does.
    EXPECT_EQ(content().currentCursorZone(), SegmentHitZone::body);
}

// The cursor is set again over a clip's body at every move, but over one edge zone only once.
TEST_F(LaneHitTestTest, OverABodyTheCursorIsSetAtEveryMoveAndOverAnEdgeOnlyOnce)
{
    // Counts how often the cursor is set rather than what it ends up as. The widget gets a
    // CursorChange event for a set even when the shape stays the same, which is what tells one set
    // from three.
    struct CursorChanges : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            // Adds 1 for a cursor change and 0 for other events. Returning false lets the event go
            // on to the widget, so watching does not alter its behaviour.
            count += event->type() == QEvent::CursorChange;
            return false;
        }
    } changes;
    content().installEventFilter(&changes);
    struct Case {
        const char *name;
        double start;
        // Left empty for the sidebar control, whose point is worked out from the row's frame
        // instead of from a clip.
        QList<double> dxs; // moves along the clip
        Qt::CursorShape shape;
        int sets;
    };
    // The three edge moves stay within the 8-point band, so they share one zone and need one set.
    // The three body moves lie well between the bands and are each expected to set the cursor.
    for (const Case &c : {Case{"the body", 3, {30, 40, 50}, Qt::OpenHandCursor, 3},
                          Case{"the left edge zone", 3, {1, 3, 5}, Qt::SizeHorCursor, 1},
                          Case{"the sidebar control", 0, {}, Qt::PointingHandCursor, 1}}) {
        SCOPED_TRACE(c.name);
        // Each case starts from the arrow over empty lane space, so its first move has a change to
        // make, whatever the case before left behind.
        QTest::mouseMove(&content(), at(0, 6, 50).toPoint()); // empty lane: the arrow
        ASSERT_EQ(content().cursor().shape(), Qt::ArrowCursor);
        // Reset after the move to empty space, so that setting the arrow is not counted.
        changes.count = 0;
        QList<QPointF> points;
        for (const double dx : c.dxs)
            points << at(0, c.start, dx);
        if (points.isEmpty()) {
            // The sidebar's 32-point content is centred in the row, with at least 8 points above
            // it: a 58-point row gives (58 - 32) / 2 = 13, and rows lower than 48 points fall back
            // to 8.
            const double padding = std::max((row(0).height() - 32) / 2, 8.0);
            points << QPointF(row(0).left() + 19.5, row(0).top() + padding + 26);
        }
        for (const QPointF &point : points)
            QTest::mouseMove(&content(), point.toPoint());
        EXPECT_EQ(content().cursor().shape(), c.shape);
        EXPECT_EQ(changes.count, c.sets);
    }
    content().removeEventFilter(&changes);
}

// A row without a type has no sidebar control: where it would be is the strip; and with no row
// laid out, all lane space counts as below the rows.
TEST_F(LaneHitTestTest, ATypelessRowHasNoControlAndWithoutRowsAllLaneSpaceIsBelowThem)
{
    TimelineSnapshot typeless = snapshotOf({laneOf(QStringLiteral("Loose"), QString(), {clipAt(1, 1)}),
                                            laneOf(QStringLiteral("main"), QStringLiteral("video"), {clipAt(3, 1)})});
    typeless.pixelsPerSecond = 100;
    typeless.sidebarWidth = 120;
    publish(typeless);
    const LaneTrackSidebar &strips = content().trackSidebar();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Read by the ids of the snapshot published here, because the fixture's row lookup knows
        // only its own tracks.
        const QRectF frame = content().layoutPass().trackFrames().value(typeless.tracks[i].id);
        const double padding = std::max((frame.height() - 32) / 2, 8.0);
        const QPointF where(frame.left() + 19.5, frame.top() + padding + 26);
        // Both rows have a strip at this point, typed or not, so the strip test alone does not
        // tell whether there is a control.
        EXPECT_EQ(strips.trackSidebarHit(where), typeless.tracks[i].id);
        // The second arm names the optional type in full because nullopt and a plain id have no
        // common type for the conditional.
        EXPECT_EQ(strips.trackSidebarControlHit(where),
                  i == 0 ? std::nullopt : std::optional<QUuid>(typeless.tracks[i].id));
        QTest::mouseMove(&content(), where.toPoint());
        EXPECT_EQ(content().cursor().shape(), i == 0 ? Qt::ArrowCursor : Qt::PointingHandCursor);
    }

    TimelineSnapshot empty = snapshotOf({});
    empty.pixelsPerSecond = 100;
    empty.sidebarWidth = 120;
    publish(empty);
    ASSERT_TRUE(content().layoutPass().trackFrames().isEmpty());
    // The lanes start after the leading inset and the 120-point sidebar. The y of 0 below is part
    // of the claim: without rows there is no height at which lane space stops being below them.
    const double laneLeft = content().contentInsets().left() + 120;
    EXPECT_TRUE(content().hits().isInEmptyLaneAreaBelowTracks({laneLeft, 0}));
    EXPECT_TRUE(content().hits().isInEmptyLaneAreaBelowTracks({laneLeft + 300, 300}));
    EXPECT_FALSE(content().hits().isInEmptyLaneAreaBelowTracks({laneLeft - 1, 300})) << "the sidebar column";
}

TEST_F(LaneHitTestTest, TheSidebarStripFollowsHorizontalScrolling)
{
    QScrollBar *bar = content().scroller().enclosingScrollArea()->horizontalScrollBar();
    // The scroll bar clamps to its range, so without this check a short range would leave the view
    // at less than 500 and the points below would be wrong.
    ASSERT_GT(bar->maximum(), 500);
    bar->setValue(500);
    settle();
    const LaneTrackSidebar &strips = content().trackSidebar();
    // Points are in content coordinates, so the visible left edge is now x 500. The point at 510
    // is also lane time (510 - 120) / 100 = 3.9 s, inside the wide clip, so the missing hits below
    // show that the strip hides the clip under it.
    const QPointF pinned(500 + 10, row(0).center().y());
    EXPECT_EQ(strips.trackSidebarHit(pinned), shown.tracks[0].id);
    EXPECT_EQ(strips.trackNameTooltip(pinned), QStringLiteral("main"));
    EXPECT_FALSE(content().hits().trackSnapshot(pinned)) << "a point over the strip is over no track";
    EXPECT_FALSE(content().hits().segmentHit(pinned));
    // Where the strip sat before scrolling is lane space now.
    const QPointF lane(500 + shown.sidebarWidth + 10, row(1).center().y());
    ASSERT_TRUE(content().hits().trackSnapshot(lane));
    // x 630 is time 5.1 s, past the caption's end at 3 s: a track is found by its row, whether or
    // not a clip lies at the point.
    EXPECT_EQ(content().hits().trackSnapshot(lane)->id, shown.tracks[1].id);
    EXPECT_FALSE(strips.trackSidebarHit(lane));
    // The typed row's control: a 22-point square around (strip left + 19.5, row top + padding + 26).
    const double padding = std::max((row(0).height() - 32) / 2, 8.0);
    // Half of the 22-point square is 11 points, so 10 from the centre is a hit and 12 is not.
    EXPECT_EQ(strips.trackSidebarControlHit({500 + 19.5 + 10, row(0).top() + padding + 26}), shown.tracks[0].id);
    EXPECT_FALSE(strips.trackSidebarControlHit({500 + 19.5 + 12, row(0).top() + padding + 26}));
    // One point below the lower of the two rows, whichever that is. Less 2, it is one point inside
    // that row again.
    const double below = std::max(row(0).bottom(), row(1).bottom()) + 1;
    // The strip now ends at 500 + 120 = 620, so 621 counts as lane space and 619 as sidebar at the
    // same height.
    EXPECT_TRUE(content().hits().isInEmptyLaneAreaBelowTracks({500 + shown.sidebarWidth + 1, below}));
    EXPECT_FALSE(content().hits().isInEmptyLaneAreaBelowTracks({500 + shown.sidebarWidth - 1, below}));
    EXPECT_FALSE(content().hits().isInEmptyLaneAreaBelowTracks({500 + shown.sidebarWidth + 1, below - 2}));
}

TEST_F(LaneHitTestTest, StorylineGapsAreHitBetweenClipsAndSelectTheirEdge)
{
    // Gaps exist only in the magnetic look. The override lasts until the end of the test, so the
    // calls below all read it.
    const LaunchEnvironment::ScopedOverride look(magneticLook, std::nullopt);
    std::optional<TimelineStorylineEdge> reported;
    // Declared after the variable its callback writes to, so it is destroyed first.
    LaneEditorSpy spy(content());
    spy.selectingEdge = [&](const TimelineStorylineEdge &edge) { reported = edge; };

    // Between the narrow clip (ends 1.1 s) and the wide one (starts 3 s).
    const std::optional<StoryGapHit> between = content().storyOverlays().storyGapHit(at(0, 2, 0));
    ASSERT_TRUE(between);
    EXPECT_EQ(between->gap.leftSegmentID, narrow.id);
    EXPECT_EQ(between->gap.rightSegmentID, wide.id);
    // Gap rectangles are in lane coordinates, without the sidebar: from 1.1 s * 100 = 110 to 3 s *
    // 100 = 300, which is 190 wide.
    EXPECT_DOUBLE_EQ(between->rect.left(), 110);
    EXPECT_DOUBLE_EQ(between->rect.width(), 190);
    // A gap has edge bands like a clip's: 112 is 2 points from its left end, 295 is 5 from its
    // right end at 300, and 200 is clear of both.
    EXPECT_EQ(LaneHitZones::edgeZone(between->rect, 112), SegmentHitZone::trimLeft);
    EXPECT_EQ(LaneHitZones::edgeZone(between->rect, 200), SegmentHitZone::body);
    EXPECT_EQ(LaneHitZones::edgeZone(between->rect, 295), SegmentHitZone::trimRight);
    content().storyOverlays().handleStorylineEdgeClick(between->gap);
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->side, TimelineStorylineEdge::Side::internalBoundary);
    // An inner gap reports the end of the clip on its left, 1.1 s, and not the start of the next
    // one at 3 s.
    EXPECT_DOUBLE_EQ(reported->boundaryTime, 1.1);

    // Before the first clip: from lane x 0; a click selects the leading edge at the first start.
    const std::optional<StoryGapHit> first = content().storyOverlays().storyGapHit(at(0, 0.5, 0));
    ASSERT_TRUE(first);
    EXPECT_DOUBLE_EQ(first->rect.left(), 0);
    content().storyOverlays().handleStorylineEdgeClick(first->gap);
    EXPECT_EQ(reported->side, TimelineStorylineEdge::Side::leading);
    EXPECT_DOUBLE_EQ(reported->boundaryTime, 1);

    EXPECT_FALSE(content().storyOverlays().storyGapHit(at(0, 10, 0))) << "after the last clip";
    // Asking for the wide clip's end gives a trailing edge, as no clip follows it: 3 s + 1 s = 4
    // s. No gap is needed for this.
    EXPECT_TRUE(content().storyOverlays().selectStorylineEdge(wide.id, true));
    EXPECT_EQ(reported->side, TimelineStorylineEdge::Side::trailing);
    EXPECT_DOUBLE_EQ(reported->boundaryTime, 4);
    ASSERT_TRUE(content().layers().trackContexts().contains(shown.tracks[0].id));
    // A copy of the row's context, so the pointer passed below refers to a local that outlives the
    // call.
    const TrackRenderContext context = content().layers().trackContexts().value(shown.tracks[0].id);
    // Lane coordinates again: 4 s * 100 = 400, with no sidebar added.
    EXPECT_EQ(content().storyOverlays().storylineEdgeX(*reported, &context), 400);
}

// The same point and clip as in the magnetic test, so the look alone makes the difference. The
// refusal has to be silent too: it returns false and the editor hears nothing.
TEST_F(LaneHitTestTest, TheClassicLookHasNoGapsAndSelectsNoEdge)
{
    const LaunchEnvironment::ScopedOverride look(classicLook, std::nullopt);
    int reports = 0;
    LaneEditorSpy spy(content());
    spy.selectingEdge = [&](const TimelineStorylineEdge &) { ++reports; };
    EXPECT_TRUE(content().storyOverlays().currentStoryGaps().isEmpty());
    EXPECT_FALSE(content().storyOverlays().storyGapHit(at(0, 2, 0)));
    EXPECT_FALSE(content().storyOverlays().selectStorylineEdge(wide.id, true));
    EXPECT_EQ(reports, 0);
}

TEST(LanePlacementTest, FreeSpanOfATrackAroundATime)
{
    // The end of a span with no clip after it. It is the largest finite double, so a width taken
    // from it stays a number.
    const double open = std::numeric_limits<double>::max();
    // Out of time order on purpose, covering 5 to 7, 1 to 3 and 2 to 2.5 s. The short clip starts
    // last of those before 3 s but ends earlier than the one around it, so the free span must
    // start at the latest end, 3, and not at 2.5.
    const TimelineTrackSnapshot track = laneOf(QStringLiteral("V"), QStringLiteral("video"),
                                               {clipAt(5, 2), clipAt(1, 2), clipAt(2, 0.5)});
    struct Case {
        const char *name;
        QList<TimelineSegmentSnapshot> segments;
        double time;
        std::optional<LanePlacement::FreeSpan> span;
    };
    // Clips include their start and exclude their end, so 1.5 s has no free span while exactly 3 s
    // has one. Time 0 bounds the span on the left when no clip lies before it.
    const QList<Case> cases{
        {"empty track", {}, 3, LanePlacement::FreeSpan{0, open}},
        {"before the first clip", track.segments, 0.5, LanePlacement::FreeSpan{0, 1}},
        {"inside a clip", track.segments, 1.5, std::nullopt},
        {"at a clip's end, after overlapping clips", track.segments, 3, LanePlacement::FreeSpan{3, 5}},
        {"after the last clip", track.segments, 8, LanePlacement::FreeSpan{7, open}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TimelineTrackSnapshot row = track;
        row.segments = c.segments;
        EXPECT_EQ(LanePlacement::freeSpan(row, c.time), c.span);
    }
    // The gap from 3 to 5 s is 2 s wide wherever in it one asks. Inside a clip the width is 0
    // rather than an empty optional.
    EXPECT_DOUBLE_EQ(LanePlacement::freeWidth(track, 4), 2);
    EXPECT_EQ(LanePlacement::freeWidth(track, 1.5), 0);
    // A 5 s clip at 3.5 s is cut to what is left before 5 s, which is 1.5 s and above the least
    // length of 1 s. From 4.5 s only 0.5 s would be left, so nothing fits.
    EXPECT_EQ(LanePlacement::fitIntoFreeSpan(5, 3.5, {3, 5}, 1), std::optional(std::pair{3.5, 1.5}));
    EXPECT_FALSE(LanePlacement::fitIntoFreeSpan(5, 4.5, {3, 5}, 1));
}

TEST_F(LaneHitTestTest, SnappingAttractsWithinSixPointsAndTheLightLayoutWidensTheRows)
{
    // At 100 points per second the distance is 0.06 s: the caption's start at 1 s attracts from
    // 1.05 s but not from 1.07 s; the main track's own clips never attract its own trims.
    const QUuid mainID = shown.tracks[0].id;
    EXPECT_EQ(content().snapping().nearestSnapTime(mainID, 1.05), 1.0);
    // 1.07 s is only 0.03 s from the narrow clip's end at 1.1 s, but that clip is on the track
    // being asked for; the caption's start is 0.07 s away, which is too far.
    EXPECT_FALSE(content().snapping().nearestSnapTime(mainID, 1.07));
    EXPECT_EQ(content().snapping().nearestSnapTime(shown.tracks[1].id, 1.07), 1.1) << "the main track's clips attract captions";

    // A drag whose end snaps onto 1 s with a 1.5 s clip would start below 0: it starts at 0.
    const std::optional<TimelineSnapHysteresis::Snap> snap = content().snapping().applySnap(mainID, -0.53, 1.5);
    // The end at -0.53 + 1.5 = 0.97 s is 0.03 s from the caption's start. Snapping it would put
    // the start at -0.5 s, so the start is held at 0 while the guide still marks 1 s.
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->start, 0);
    EXPECT_EQ(snap->guideTime, 1);
    content().snapping().showSnapGuide(1);
    ASSERT_TRUE(content().snapping().snapGuideLayer());
    EXPECT_FALSE(content().snapping().snapGuideLayer()->isHidden());
    // The guide begins one point left of its time: 120 for the sidebar and 100 for 1 s, less 1.
    EXPECT_DOUBLE_EQ(content().snapping().snapGuideLayer()->frame().left(), content().contentInsets().left() + 120 + 100 - 1);
    content().snapping().clearSnapGuide();
    EXPECT_TRUE(content().snapping().snapGuideLayer()->isHidden());
    // Clearing the guide also forgets the snap being held, so the next drag does not start out
    // stuck to the last one.
    EXPECT_FALSE(content().snapping().snapHysteresis().current);

    // Playhead snapping: the playhead attracts only while the setting is on.
    content().playhead().setTime(6);
    FeatureFlags::UserSettings::setPlayheadSnappingEnabled(false);
    EXPECT_FALSE(content().snapping().nearestSnapTime(mainID, 6.02));
    FeatureFlags::UserSettings::setPlayheadSnappingEnabled(true);
    EXPECT_EQ(content().snapping().nearestSnapTime(mainID, 6.02), 6.0);

    // 100 s at 100 points per second: rows of 120 + 10000 + 240 points, the view at least as wide.
    content().layoutPass().layoutTrackLayers(100);
    EXPECT_DOUBLE_EQ(row(0).width(), 10360);
    EXPECT_GE(content().width(), 10360);
    const TrackRenderContext context = content().layers().trackContexts().value(shown.tracks[0].id);
    // The lane starts after the sidebar and so is 120 points narrower than its container: 10360 -
    // 120 = 10240.
    EXPECT_DOUBLE_EQ(context.lane->frame().width(), 10240);
    EXPECT_DOUBLE_EQ(context.container->frame().width(), 10360);
}

TEST_F(LaneHitTestTest, AnAssetWithoutALengthGetsTheDefaultDropDuration)
{
    // A scale of 40 points a second makes the preview's offsets below easy to tell from those at
    // the fixture's 100.
    TimelineSnapshot zoomed = shown;
    zoomed.pixelsPerSecond = 40;
    zoomed.framesPerSecond = 30;
    publish(zoomed);
    AssetModel text;
    text.type = AssetModelType::text;
    // No duration was set on the text asset, so it gets 3 s. The video's own 0.4 s is kept, short
    // as it is.
    EXPECT_DOUBLE_EQ(content().dropTarget().defaultDropDuration(text), 3);
    AssetModel video;
    video.type = AssetModelType::video;
    video.duration = 0.4;
    EXPECT_DOUBLE_EQ(content().dropTarget().defaultDropDuration(video), 0.4);

    // Start 2 s and length 1 s on the caption row: at 40 points a second the preview begins 80
    // points into the lane and is 40 wide, with 6 points left free above and below.
    content().dropTarget().updateDropPreview(row(1), 2, 1);
    ASSERT_TRUE(content().dropTarget().dropPreviewLayer());
    EXPECT_FALSE(content().dropTarget().dropPreviewLayer()->isHidden());
    EXPECT_EQ(content().dropTarget().dropPreviewLayer()->frame(),
              QRectF(row(1).left() + 120 + 80, row(1).top() + 6, 40, row(1).height() - 12));
}

} // namespace

// The light layout changes row and layer frames without publishing a snapshot. Its steps build on
// one another, as the view's width and the longest duration asked for carry over from step to
// step.
TEST_F(LaneHitTestTest, TheLightLayoutGivesEveryRowTheAskedWidthAndKeepsTheStripsAtTheVisibleEdge)
{
    // The full pass laid the 40 s project out: 120 + 4000 + 240 points, the rows from the view's
    // left edge, with no room of the view's own around them.
    const double fullWidth = content().width();
    // If the viewport were wider, the view would be stretched to fill it and its width would say
    // nothing about the lanes.
    ASSERT_GT(4360, content().scroller().enclosingScrollArea()->viewport()->width());
    EXPECT_EQ(fullWidth, 4360);
    EXPECT_EQ(row(0).left(), 0);
    QScrollBar *bar = content().scroller().enclosingScrollArea()->horizontalScrollBar();
    struct Case {
        const char *name;
        double duration;
        int scrolledTo;
        double rowWidth;
        double stripX; // from the visible left edge, less the row's own inset
    };
    // The width is 120 + 100 * seconds + 240, so 10 s gives 1360 and no time at all leaves 360 for
    // the sidebar and the tail.
    const Case cases[] = {
        {"ten seconds", 10, 0, 1360, 0},
        {"a negative duration lays out as none", -3, 0, 360, 0},
        {"scrolled to 500 the strips follow", 10, 500, 1360, 500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Scrolled before the layout, since the layout places the strips by the visible edge of
        // that moment.
        bar->setValue(c.scrolledTo);
        ASSERT_EQ(bar->value(), c.scrolledTo);
        content().layoutPass().layoutTrackLayers(c.duration);
        for (int index : {0, 1}) {
            const TrackRenderContext context = content().layers().trackContexts().value(shown.tracks[index].id);
            EXPECT_DOUBLE_EQ(row(index).width(), c.rowWidth);
            EXPECT_DOUBLE_EQ(context.container->frame().width(), c.rowWidth);
            EXPECT_EQ(context.container->frame().topLeft(), row(index).topLeft());
            // Relative to the container, so the lane starts at x 120 and y 0 whichever row it is
            // in.
            EXPECT_EQ(context.lane->frame(), QRectF(120, 0, c.rowWidth - 120, row(index).height()));
            EXPECT_EQ(context.highlightOverlay->frame(), QRectF(QPointF(0, 0), context.container->frame().size()));
            // The strip moves within its container by the scrolled distance and never goes left of
            // the container's own edge.
            EXPECT_DOUBLE_EQ(context.sidebar->frame().x(), std::max(c.stripX - row(index).left(), 0.0));
        }
        EXPECT_EQ(content().width(), fullWidth) << "the view never narrows here";
    }

    // A gesture's request lays the rows out only when it asks for more than any earlier one.
    bar->setValue(0);
    content().setInteractionDurationOverride(0);
    const struct {
        double asked;
        double rowWidth;
    } requests[] = {{std::numeric_limits<double>::quiet_NaN(), 1360}, {12, 1560}, {8, 1560}, {12.0000001, 1560}, {20, 2360}};
    // The requests run in order from rows of 1360 points. Not-a-number is ignored, 12 s gives 120
    // + 1200 + 240 = 1560, the smaller 8 s changes nothing, a rise of a ten-millionth of a second
    // is too small to count, and 20 s gives 2360.
    for (const auto &request : requests) {
        SCOPED_TRACE(request.asked);
        content().extendInteractionDuration(request.asked);
        EXPECT_DOUBLE_EQ(row(0).width(), request.rowWidth);
    }

    // Asked for 60 s the view grows to the rows' own width: 120 + 6000 + 240 points.
    content().layoutPass().layoutTrackLayers(60);
    EXPECT_EQ(content().width(), 6360);
    EXPECT_EQ(row(0), QRectF(0, row(0).top(), 6360, row(0).height()));

    // No scale: nothing moves.
    TimelineSnapshot flat = shown;
    flat.pixelsPerSecond = 0;
    publish(flat);
    // Taken after the snapshot without a scale was published, so that the comparison covers the
    // light layout alone.
    const QRectF before = row(0);
    const QRectF container = content().layers().trackContexts().value(shown.tracks[0].id).container->frame();
    content().layoutPass().layoutTrackLayers(100);
    EXPECT_EQ(row(0), before);
    EXPECT_EQ(content().layers().trackContexts().value(shown.tracks[0].id).container->frame(), container);
}

TEST_F(LaneHitTestTest, ABandOnceActiveStaysSoAndNeverTakesARecordingOverlay)
{
    // Starts 12 points below the lower row, in empty lane space, so that the press begins a band
    // and does not land on a clip.
    const double below = std::max(row(0).bottom(), row(1).bottom()) + 12;
    const QPoint anchor = QPointF(content().xForTime(3.1), below).toPoint();
    QTest::mousePress(&content(), Qt::LeftButton, Qt::AltModifier, anchor);
    // The press alone creates the state; it becomes active with the move that follows.
    ASSERT_TRUE(content().gestures().marqueeGesture().state());
    // The band covers 3.1 to 3.5 s up to the top of the main row. It leaves out the narrow clip,
    // which ends at 1.1 s, and the caption, which ends at 3 s.
    QTest::mouseMove(&content(), QPointF(content().xForTime(3.5), row(0).top() + 1).toPoint());
    ASSERT_TRUE(content().gestures().marqueeGesture().state()->isActive);
    // Over the wide clip and the recording overlay inside it: only the clip is taken, and drawn so.
    EXPECT_EQ(content().gestures().marqueeGesture().state()->pendingIDs, QSet<QUuid>{wide.id});
    const TrackRenderContext mainRow = content().layers().trackContexts().value(shown.tracks[0].id);
    EXPECT_FALSE(mainRow.segmentLayers.value(wide.id)->selectionOverlay()->isHidden());
    EXPECT_TRUE(mainRow.segmentLayers.value(narrow.id)->selectionOverlay()->isHidden());

    // Back at the anchor it is still a band, now over nothing.
    QTest::mouseMove(&content(), anchor);
    ASSERT_TRUE(content().gestures().marqueeGesture().state());
    // An active band does not turn back into a click when it shrinks to nothing; it just takes no
    // clips, and the drawn selection follows at once.
    EXPECT_TRUE(content().gestures().marqueeGesture().state()->isActive);
    EXPECT_TRUE(content().gestures().marqueeGesture().state()->pendingIDs.isEmpty());
    EXPECT_TRUE(mainRow.segmentLayers.value(wide.id)->selectionOverlay()->isHidden());
    QTest::mouseRelease(&content(), Qt::LeftButton, Qt::AltModifier, anchor);
    EXPECT_FALSE(content().gestures().marqueeGesture().state());
}

TEST_F(LaneHitTestTest, ThePlayheadTakesTheBoundaryTheDragMovesTowardAndStaysOnTheTimeline)
{
    // Boundaries at 1 s and 1.1 s are 10 points apart: from 1.05 s both are 5 points away.
    FeatureFlags::UserSettings::setPlayheadSnappingEnabled(true);
    const double below = std::max(row(0).bottom(), row(1).bottom()) + 12;
    const auto pointAt = [&](double seconds) { return QPointF(content().xForTime(seconds), below).toPoint(); };
    // The times the lanes hand on, passed to the host as they would be.
    LaneEditorSpy spy(content());
    std::optional<double> asked;
    // Replaces the editor's seek, so the time is noted and then handed to the inner editor;
    // without that the playhead would not move.
    spy.seeking = [&](double seconds) {
        asked = seconds;
        if (spy.inner())
            spy.inner()->seekTo(seconds);
    };
    const auto dragPlayhead = [&](double from, const QList<QPoint> &points) {
        // Puts the playhead under the point about to be pressed, since the drag starts by taking
        // hold of it.
        host->setPlayheadState(from);
        settle();
        QTest::mousePress(&content(), Qt::LeftButton, {}, pointAt(from));
        EXPECT_TRUE(content().gestures().playheadGesture().isDraggingPlayhead());
        for (const QPoint &point : points) {
            QTest::mouseMove(&content(), point);
            // Playhead moves are applied later, in a flush. Waiting for it makes each point a step
            // of its own, with its own direction.
            EXPECT_TRUE(processEventsUntil([&] { return !content().gestures().playheadGesture().hasPendingFlush(); }));
        }
        QTest::mouseRelease(&content(), Qt::LeftButton, {}, points.last());
        settle();
        // -1 stands for no time handed on, and no case expects it.
        return asked.value_or(-1);
    };
    struct Case {
        const char *name;
        double from;
        QList<QPoint> points;
        double expected;
    };
    // The first two cases drag to the same 1.05 s, so only the direction decides between 1.1 and
    // 1.0 s. The last two drag past either end and are held to the range of 0 to 40 s.
    const Case cases[] = {
        {"moving right takes the later", 0.5, {pointAt(1.05)}, 1.1},
        {"moving left takes the earlier", 1.6, {pointAt(1.05)}, 1.0},
        {"left of the lanes' start is time 0", 0.5, {QPoint(2, below)}, 0},
        {"past the project's end is its end", 38, {pointAt(45)}, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(dragPlayhead(c.from, c.points), c.expected);
    }
}
