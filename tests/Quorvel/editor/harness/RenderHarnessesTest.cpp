#include "Quorvel/editor/harness/diagnostics/CanvasDiagnosticsSupport.h"
#include "Quorvel/editor/harness/diagnostics/ChangeRecorders.h"
#include "Quorvel/editor/harness/diagnostics/TimelineRulerDiagnosticsSupport.h"
#include "Quorvel/editor/harness/diagnostics/TimelineUIMountedTimeline.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneView.h"
#include "Quorvel/editor/ui/timeline/TimelineLaneMeasures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QPointer>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using quorvel::testing::processEventsUntil;
using quorvel::testing::runEventsPostedSoFar;

TEST(TimelineRulerRecord, FiguresOfTheRulersInputs)
{
    const struct {
        const char *name;
        double pixelsPerSecond, zoom, scroll, width, inset, playhead;
        TimelineRulerRecord expected;
    } cases[] = {
        {"a lane of 700 points", 100, 1, 50, 800, 100, 2, {0.5, 7.5, 149, 700}},
        {"zoomed in twice", 100, 2, 50, 800, 100, 2, {0.25, 3.75, 349, 700}},
        {"narrower than the inset", 100, 1, 50, 60, 100, 2, {0.5, 0.5, 149, 0}},
        {"playhead scrolled out of view", 100, 1, 500, 800, 100, 2, {5, 12, -301, 700}},
        {"no scale", 0, 1, 50, 800, 100, 2, {0, 0, -51, 700}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TimelineRulerRecord record =
            TimelineRulerRecord::of(c.pixelsPerSecond, c.zoom, c.scroll, c.width, c.inset, c.playhead);
        EXPECT_DOUBLE_EQ(record.visibleRangeStart, c.expected.visibleRangeStart);
        EXPECT_DOUBLE_EQ(record.visibleRangeEnd, c.expected.visibleRangeEnd);
        EXPECT_DOUBLE_EQ(record.playheadOffset, c.expected.playheadOffset);
        EXPECT_DOUBLE_EQ(record.laneWidth, c.expected.laneWidth);
    }
}

TEST(ChangeRecorders, CountWhatTheyObserveUntilCancelledOrGone)
{
    EditorStore store;
    ObservableObjectChangeRecorder<EditorStore> changes(store, &EditorStore::observedWrite);
    store.setPlayhead(1);
    store.setPlayhead(1); // equal values are announced too
    store.viewport().setZoomLevel(2); // one announcement each for the zoom and the scale it makes
    EXPECT_EQ(changes.count, 4);
    changes.cancel();
    store.setPlayhead(2);
    EXPECT_EQ(changes.count, 4);
    EXPECT_FALSE(changes.cancellable);

    NotificationCenter center;
    auto watched = std::make_unique<NotificationRecorder>(QStringLiteral("Quorvel.Test.Watched"), center);
    center.post(QStringLiteral("Quorvel.Test.Watched"));
    center.post(QStringLiteral("Quorvel.Test.Other"));
    center.post(QStringLiteral("Quorvel.Test.Watched"), {{QStringLiteral("k"), 1}});
    EXPECT_EQ(watched->count, 2);
    watched.reset();
    center.post(QStringLiteral("Quorvel.Test.Watched")); // no observer left to reach a freed recorder
}

TEST(ChangeRecorders, ARecorderOutlivingItsObjectStopsCounting)
{
    auto store = std::make_unique<EditorStore>();
    ObservableObjectChangeRecorder<EditorStore> changes(*store, &EditorStore::observedWrite);
    store->setPlayhead(1);
    store.reset();
    EXPECT_EQ(changes.count, 1);
    changes.cancel(); // the connection went with the store
}

// A render harness over the real ruler: the first paint records one render; a paint the store's
// unread fields cause records nothing; a harness gone before its queued recording leaves the
// recorder as it was.
class RulerRenderHarnessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.viewport().setPixelsPerSecond(100);
        store.setPlayhead(2);
    }

    EditorStore store;
    TimelineRulerObservationDiagnosticsTests::TimelineRulerRenderRecorder recorder;
};

TEST_F(RulerRenderHarnessTest, RecordsTheFirstPaintAndThePaintsAfterFieldsItReads)
{
    const double width = TimelineLaneMeasures::effectiveLeadingInset() + 700;
    TimelineRulerObservationDiagnosticsTests::HostedRulerHarness hosted(QSize(int(width) + 40, 60), store, recorder,
                                                                        width, 40);
    ASSERT_TRUE(processEventsUntil([&] { return recorder.renderCount > 0; }));
    hosted.harness->ruler().repaint();
    ASSERT_TRUE(runEventsPostedSoFar());
    ASSERT_EQ(recorder.renderCount, 1);
    EXPECT_EQ(recorder.playheadOffsets, QList<double>{199});
    EXPECT_EQ(recorder.visibleRangeEnds, QList<double>{7});
    EXPECT_EQ(recorder.laneWidths, QList<double>{700});

    store.viewport().setTrackHeight(90);
    hosted.harness->ruler().repaint();
    ASSERT_TRUE(runEventsPostedSoFar());
    EXPECT_EQ(recorder.renderCount, 1) << "the ruler repainted for a field the harness does not read";

    store.viewport().setTimelineScrollOffsetX(100);
    ASSERT_TRUE(processEventsUntil([&] { return recorder.renderCount == 2; }));
    EXPECT_EQ(recorder.playheadOffsets.last(), 99);
    EXPECT_EQ(recorder.visibleRangeEnds.last(), 8);
}

TEST_F(RulerRenderHarnessTest, AHarnessGoneBeforeItsQueuedRecordingRecordsNothing)
{
    using TimelineRulerObservationDiagnosticsTests::HostedRulerHarness;
    // A twin that stays shows that the paint does queue a recording.
    TimelineRulerObservationDiagnosticsTests::TimelineRulerRenderRecorder twinRecorder;
    HostedRulerHarness twin(QSize(900, 60), store, twinRecorder, 800, 40);
    auto hosted = std::make_unique<HostedRulerHarness>(QSize(900, 60), store, recorder, 800, 40);
    twin.harness->ruler().repaint();
    hosted->harness->ruler().repaint(); // the recording is queued behind this paint
    QPointer<QWidget> harness = hosted->harness;
    hosted.reset();
    EXPECT_FALSE(harness);
    ASSERT_TRUE(processEventsUntil([&] { return twinRecorder.renderCount == 1; }));
    EXPECT_EQ(recorder.renderCount, 0);
    store.setPlayhead(3); // no harness left listening but the twin
    ASSERT_TRUE(processEventsUntil([&] { return twinRecorder.renderCount == 2; }));
    EXPECT_EQ(recorder.renderCount, 0);
}

// Lanes mounted over a minute-long timeline scroll as the user's scroll bar does, report the
// offset to their coordinator, and leave the store working once they are gone.
TEST(TimelineUIMountedTimeline, LanesScrollThroughTheirCoordinatorAndGoCleanly)
{
    EditorStore store;
    SegmentModel title;
    title.id = QUuid::createUuid();
    title.type = AssetModelType::text;
    title.trackName = QStringLiteral("Titles");
    title.duration = 60;
    title.text = QStringLiteral("Mounted");
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::text, title.trackName, 1, std::nullopt,
                                         {SegmentModel::make(title)})});
    store.viewport().setPixelsPerSecond(100);
    {
        TimelineUIMountedTimeline mounted(store);
        EXPECT_TRUE(mounted.window->isVisible());
        EXPECT_EQ(mounted.laneView->boundCoordinator(), mounted.coordinator.get());
        QScrollBar *scrollBar = mounted.laneView->scrollView()->horizontalScrollBar();
        ASSERT_TRUE(processEventsUntil([&] { return scrollBar->maximum() > 4000; }))
            << "a minute at 100 points a second is wider than the window";
        scrollBar->setValue(250);
        ASSERT_TRUE(processEventsUntil([&] { return store.viewport().timelineScrollOffsetX() == 250; }));
        EXPECT_EQ(mounted.coordinator->timelineScrollOffsetObservedX(), 250);
    }
    store.viewport().setZoomLevel(2);
    store.setTracks({});
    ASSERT_TRUE(runEventsPostedSoFar());
    EXPECT_TRUE(store.tracks().isEmpty());
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// The canvas takes playback down with it as it goes, writing the store's canvas mode, which the
// harness reads: the harness around it hears nothing of its own teardown.
TEST(CanvasRenderHarness, GoingWhileThePlayerRunsHearsNothingOfItsOwnTeardown)
{
    EditorStore store;
    CanvasProjectSwitchDiagnosticsTests::CanvasRenderRecorder recorder;
    auto hosted = std::make_unique<CanvasProjectSwitchDiagnosticsTests::HostedCanvasHarness>(
        QSize(1200, 900), store, recorder, QSizeF(1080, 1920));
    ASSERT_TRUE(processEventsUntil([&] { return recorder.renderCount > 0; }));
    ObservableObjectChangeRecorder<EditorStore> changes(store, &EditorStore::observedWrite);
    store.setCanvasMode(EditorStore::CanvasMode::playback);
    delete hosted->harness; // as a torn-down window deletes its children
    hosted.reset();
    EXPECT_EQ(store.canvasMode(), EditorStore::CanvasMode::edit);
    EXPECT_GE(changes.count, 2);
    ASSERT_TRUE(runEventsPostedSoFar());
    const qint64 seen = recorder.renderCount;
    store.setPlayhead(4);
    ASSERT_TRUE(runEventsPostedSoFar());
    EXPECT_EQ(recorder.renderCount, seen);
}

} // namespace
} // namespace quorvel
