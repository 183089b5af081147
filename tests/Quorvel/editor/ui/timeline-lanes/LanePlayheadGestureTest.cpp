// Clicks, bands and the playhead dragged on the lanes, sent as real mouse events.

#include "tests/Quorvel/editor/ui/timeline-lanes/LaneGestureTestRig.h"

using namespace quorvel;
using namespace quorvel::testing;

namespace {

TEST_F(MagneticLaneGestureTest, AClickUnderThreePointsSeeksAndABandSelectsWhatItTouches)
{
    FeatureFlags::UserSettings::setPlayheadSnappingEnabled(false);
    const QUuid someClip = shown().tracks.first().segments.first().id;
    store.selection().select({someClip});
    settle();
    ASSERT_FALSE(store.selection().selectedSegmentIDs().isEmpty());

    // Two points of travel: a click that clears the selection and seeks to the click.
    const QPoint anchor = QPointF(content().xForTime(3.25), belowRows() + 20).toPoint();
    QTest::mousePress(&content(), Qt::LeftButton, {}, anchor);
    QTest::mouseMove(&content(), anchor + QPoint(2, 0));
    QTest::mouseRelease(&content(), Qt::LeftButton, {}, anchor + QPoint(2, 0));
    settle();
    EXPECT_TRUE(store.selection().selectedSegmentIDs().isEmpty());
    EXPECT_NEAR(store.playhead(), (anchor.x() - content().xForTime(0)) / pps(), 1e-9);

    // From below the rows up over every row between 2 s and 6 s: every clip touching that span.
    const double left = content().xForTime(2), right = content().xForTime(6);
    QSet<QUuid> expected;
    for (const TimelineTrackSnapshot &track : shown().tracks)
        for (const TimelineSegmentSnapshot &segment : track.segments) {
            const double width = std::max(shown().minSegmentWidth, segment.duration * pps());
            const double x = content().xForTime(segment.start);
            if (x <= right && x + width >= left)
                expected.insert(segment.id);
        }
    ASSERT_FALSE(expected.isEmpty());
    QTest::mousePress(&content(), Qt::LeftButton, {}, QPointF(left, belowRows() + 20).toPoint());
    QTest::mouseMove(&content(), QPointF(left, belowRows() + 17).toPoint());
    ASSERT_TRUE(content().gestures().marqueeGesture().state() && content().gestures().marqueeGesture().state()->isActive)
        << "3 points start the band; rows end at " << belowRows() << " of " << content().height();
    QTest::mouseMove(&content(), QPointF(right, 1).toPoint());
    QTest::mouseRelease(&content(), Qt::LeftButton, {}, QPointF(right, 1).toPoint());
    settle();
    EXPECT_EQ(store.selection().selectedSegmentIDs(), expected);
}

TEST_F(MagneticLaneGestureTest, CommandKeepsTheSelectionAndTheBandIsDrawnOnlyWhileItRuns)
{
    const QUuid someClip = shown().tracks.first().segments.first().id;
    store.selection().select({someClip});
    processEventsUntil([&] { return content().hits().hasSelectedSegments(); }, std::chrono::seconds(2));
    const QImage before = grabbed();
    const QPoint from = QPointF(content().xForTime(2), belowRows() + 10).toPoint();
    const QPoint to = from + QPoint(200, 60);
    const QPoint inside = from + QPoint(100, 30);

    QTest::mousePress(&content(), Qt::LeftButton, Qt::ControlModifier, from);
    QTest::mouseMove(&content(), to);
    const QImage during = grabbed();
    EXPECT_NE(during.pixel(inside), before.pixel(inside)) << "the band's fill tints what lies under it";
    // The tint is the selected-content background (0, 88, 208) at 0.18 over what lies under it.
    const QColor under = before.pixelColor(inside), tinted = during.pixelColor(inside);
    EXPECT_NEAR(tinted.red(), under.red() * 0.82, 2);
    EXPECT_NEAR(tinted.green(), under.green() * 0.82 + 88 * 0.18, 2);
    EXPECT_NEAR(tinted.blue(), under.blue() * 0.82 + 208 * 0.18, 2);
    EXPECT_NE(during.pixel(from + QPoint(100, 0)), before.pixel(from + QPoint(100, 0))) << "its outline";
    QTest::mouseRelease(&content(), Qt::LeftButton, Qt::ControlModifier, to);
    settle();
    EXPECT_EQ(store.selection().selectedSegmentIDs(), QSet<QUuid>{someClip}) << "Command kept the baseline";
    EXPECT_EQ(grabbed().pixel(inside), before.pixel(inside)) << "the band is gone";

    // Without Command the same empty band reports an empty set, which clears the selection.
    QTest::mousePress(&content(), Qt::LeftButton, {}, from);
    QTest::mouseMove(&content(), to);
    QTest::mouseRelease(&content(), Qt::LeftButton, {}, to);
    settle();
    EXPECT_TRUE(store.selection().selectedSegmentIDs().isEmpty());
}

TEST_F(LaneGestureTest, ThePlayheadSnapsToABoundaryWithItsColourAndTheGuide)
{
    const double boundary = lonelyBoundary();
    recordPlayheadUpdates();
    QTest::mousePress(&content(), Qt::LeftButton, {}, onPlayheadRow(0, 3));
    ASSERT_TRUE(content().gestures().playheadGesture().isDraggingPlayhead()) << "3 points beside the line grab it";
    QTest::mouseMove(&content(), onPlayheadRow(boundary, 5));
    ASSERT_TRUE(processEventsUntil([&] { return !content().gestures().playheadGesture().hasPendingFlush(); }));
    EXPECT_EQ(store.playhead(), boundary);
    EXPECT_EQ(content().playhead().layer()->backgroundColor(), QColor::fromRgbF(0.98f, 0.95f, 0.6f, 1));
    ASSERT_TRUE(content().snapping().snapGuideLayer());
    EXPECT_FALSE(content().snapping().snapGuideLayer()->isHidden());
    EXPECT_NEAR(content().snapping().snapGuideLayer()->frame().center().x(), content().xForTime(boundary), 1e-9);

    QTest::mouseMove(&content(), onPlayheadRow(boundary, 20));
    ASSERT_TRUE(processEventsUntil([&] { return !content().gestures().playheadGesture().hasPendingFlush(); }));
    EXPECT_GT(store.playhead(), boundary);
    EXPECT_EQ(content().playhead().layer()->backgroundColor(), TimelineLaneLayout::playheadColor);
    EXPECT_TRUE(content().snapping().snapGuideLayer()->isHidden());
    QTest::mouseRelease(&content(), Qt::LeftButton, {}, onPlayheadRow(boundary, 20));
    EXPECT_FALSE(content().gestures().playheadGesture().isDraggingPlayhead());
    settle(); // the lanes hear of the new playhead

    // With playhead snapping turned off in the settings the same drag lands where the pointer is.
    FeatureFlags::UserSettings::setPlayheadSnappingEnabled(false);
    const QPoint near = onPlayheadRow(boundary, 5);
    QTest::mousePress(&content(), Qt::LeftButton, {}, onPlayheadRow(store.playhead()));
    ASSERT_TRUE(content().gestures().playheadGesture().isDraggingPlayhead());
    QTest::mouseMove(&content(), near);
    QTest::mouseRelease(&content(), Qt::LeftButton, {}, near);
    EXPECT_NEAR(store.playhead(), (near.x() - content().xForTime(0)) / pps(), 1e-9);
    EXPECT_NE(store.playhead(), boundary);
}

TEST_F(LaneGestureTest, DragsWithinOneSixtiethOfASecondMoveThePlayheadOnceToTheLastPoint)
{
    FeatureFlags::UserSettings::setPlayheadSnappingEnabled(false);
    recordPlayheadUpdates();
    SteppedClock time; // the throttle's 1/60 s passes as the test says
    QTest::mousePress(&content(), Qt::LeftButton, {}, onPlayheadRow(0));
    QTest::mouseMove(&content(), onPlayheadRow(0, 40));
    time.advance(std::chrono::milliseconds(5));
    QTest::mouseMove(&content(), onPlayheadRow(0, 80));
    ASSERT_TRUE(content().gestures().playheadGesture().hasPendingFlush());
    time.advance(std::chrono::milliseconds(12)); // 17 ms after the press: the flush is due
    ASSERT_TRUE(processEventsUntil([&] { return !content().gestures().playheadGesture().hasPendingFlush(); }));
    ASSERT_FALSE(applied.isEmpty());
    EXPECT_DOUBLE_EQ(applied.last(), 80 / pps());
    EXPECT_EQ(applied.size(), 2) << "the press, then one flush for both drags";

    // A mouse-up applies the point still waiting for its flush; the flush then changes nothing.
    QTest::mouseMove(&content(), onPlayheadRow(0, 120));
    const qsizetype count = applied.size();
    QTest::mouseRelease(&content(), Qt::LeftButton, {}, onPlayheadRow(0, 120));
    EXPECT_DOUBLE_EQ(applied.last(), 120 / pps());
    time.advance(std::chrono::milliseconds(40)); // past the cancelled flush's due time
    EXPECT_LE(applied.size(), count + 1);
    EXPECT_FALSE(content().gestures().playheadGesture().isDraggingPlayhead());
}

TEST_F(LaneGestureTest, ALaneDestroyedWhileAFlushWaitsMovesNothingAfterwards)
{
    FeatureFlags::UserSettings::setPlayheadSnappingEnabled(false);
    int calls = 0;
    LaneEditorSpy spy(content());
    spy.seeking = [&calls](double) { ++calls; };
    SteppedClock time;
    QTest::mousePress(&content(), Qt::LeftButton, {}, onPlayheadRow(0));
    QTest::mouseMove(&content(), onPlayheadRow(0, 40));
    QTest::mouseMove(&content(), onPlayheadRow(0, 50));
    ASSERT_TRUE(content().gestures().playheadGesture().hasPendingFlush() || calls > 1);
    const int before = calls;
    lanes.reset();
    time.advance(std::chrono::milliseconds(50)); // the flush's due time passes with the lanes gone
    EXPECT_EQ(calls, before);
}

// A playhead dragged into the 36-point zone at the right edge scrolls the lanes by 9 points plus
// 0.28 of its depth in the zone, at most 28 points a step.
TEST_F(MagneticLaneGestureTest, APlayheadDraggedIntoTheRightEdgeZoneScrollsByItsDepth)
{
    FeatureFlags::UserSettings::setPlayheadSnappingEnabled(false);
    QScrollBar *bar = lanes->scrollView()->horizontalScrollBar();
    struct Case {
        double depth; // points inside the edge zone
        double step;
    };
    for (const Case &c : {Case{10, 11.8}, Case{30, 17.4}, Case{100, 28}}) {
        SCOPED_TRACE(c.depth);
        // The playhead where the last case left it, 300 points into the view.
        const double playheadX = content().xForTime(content().playhead().seconds());
        bar->setValue(int(std::max(playheadX - 300, 0.0)));
        settle();
        const int before = bar->value();
        ASSERT_LT(before + 100, bar->maximum()) << "the lanes are wider than the view";
        const QRectF visible = content().scroller().visibleRect();
        const double y = belowRows() / 2;
        const QPoint grab = QPointF(playheadX, y).toPoint();
        QTest::mousePress(&content(), Qt::LeftButton, {}, grab);
        ASSERT_TRUE(content().gestures().playheadGesture().isDraggingPlayhead());
        QTest::mouseMove(&content(), QPointF(visible.right() - 36 + c.depth, y).toPoint());
        ASSERT_TRUE(processEventsUntil([&] { return !content().gestures().playheadGesture().hasPendingFlush(); }));
        EXPECT_NEAR(bar->value() - before, c.step, 0.5);
        QTest::mouseRelease(&content(), Qt::LeftButton, {}, QPointF(visible.right() - 36 + c.depth, y).toPoint());
        settle();
    }
}

} // namespace
