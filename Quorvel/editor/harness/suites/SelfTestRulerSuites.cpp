/*
 * Checks what the timeline ruler computes and draws when its inputs change. A case fills a store
 * with fixed figures, hosts the real ruler over it, changes one input at a time, lets the ruler
 * settle, then compares the latest recorded values and finds the playhead in a grabbed picture.
 * Positions follow from one relation: seconds times points per second times zoom, minus the scroll
 * offset. The recorded playhead offset is one point less than that, and the picture adds the
 * leading inset.
 */
#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "Quorvel/editor/harness/diagnostics/AssetsViewDiagnosticsSupport.h"
#include "Quorvel/editor/harness/diagnostics/ChangeRecorders.h"
#include "Quorvel/editor/harness/diagnostics/RenderPixels.h"
#include "shared/config/SelfTestExpect.h"
#include "Quorvel/editor/harness/diagnostics/TimelineRulerDiagnosticsSupport.h"
#include "Quorvel/editor/harness/diagnostics/TimelineUIMountedTimeline.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneView.h"
#include "Quorvel/editor/ui/timeline/TimelineLaneMeasures.h"
#include "platform/foundation/EventLoopTurn.h"

#include <QScrollBar>
#include <QTemporaryDir>

#include <cmath>

namespace quorvel::SelfTestSuites {

namespace {

namespace Expect = SelfTestExpect;
using AssetsViewDiagnosticsSupport::HostedAssetsViewHarness;

constexpr double kRulerHeight = 40;

// The ruler's inputs of the figures every case starts from: 100 points a second at zoom 1 with
// the playhead at 2 s, over a timeline one minute long.
void prepareRulerStore(EditorStore &store, double scrollOffsetX)
{
    // A single text segment of 60 seconds gives the timeline its length, which at 100 points a
    // second is 6000 points, far wider than the hosted ruler.
    SegmentModel title;
    title.id = QUuid::createUuid();
    title.type = AssetModelType::text;
    title.trackName = QStringLiteral("Titles");
    title.duration = 60;
    title.text = QStringLiteral("Ruler");
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::text, title.trackName, 1, std::nullopt,
                                         {SegmentModel::make(title)})});
    store.viewport().setPixelsPerSecond(100);
    store.viewport().setZoomLevel(1);
    // Left as the caller gives it, because the cases differ in whether the ruler takes its scroll
    // from the store or from an observed offset.
    store.viewport().setTimelineScrollOffsetX(scrollOffsetX);
    store.setPlayhead(2);
}

// The ruler column where the playhead's amber line is strongest, through a PNG of the ruler.
int playheadColumn(const QImage &ruler, const QString &png)
{
    const QImage drawn = RenderPixels::throughPNG(ruler, png);
    if (drawn.isNull())
        throw std::runtime_error("the ruler could not be written as a PNG");
    // Stays -1 when no column has more red than blue, which then fails the position check.
    int best = -1;
    int bestWeight = 0;
    for (int x = 0; x < drawn.width(); ++x) {
        int weight = 0; // amber is red and green well over blue; the ticks and labels are grey
        for (int y = 0; y < drawn.height(); ++y) {
            const QColor pixel = drawn.pixelColor(x, y);
            // A pixel of red 255 and blue 0 adds 255, while a grey one adds 0. The clamp keeps
            // bluish pixels from cancelling amber ones in the same column.
            weight += std::max(0, pixel.red() - pixel.blue());
        }
        // A strict comparison keeps the leftmost of equally strong columns, as happens when both
        // columns of the line are fully coloured.
        if (weight > bestWeight) {
            bestWeight = weight;
            best = x;
        }
    }
    return best;
}

// The amber line is two points wide from the recorded offset (one at the left edge in the
// magnetic look, antialiased over both): its strongest column is one of those two.
void expectPlayheadAt(const QImage &ruler, const QString &png, double inset, double offset, const QString &what)
{
    const int column = playheadColumn(ruler, png);
    const double left = inset + offset;
    // With an inset of 10 and an offset of 149, left is 159 and the range 158.5 to 160.5 admits
    // columns 159 and 160. The half point on either side leaves room for an inset that is not
    // whole.
    Expect::that(column >= left - 0.5 && column <= left + 1.5,
                 QStringLiteral("%1: the playhead is drawn at column %2, not at %3").arg(what).arg(column).arg(left));
}

// Paints the view now; the render that paint asks for is recorded on the next turn.
QCoro::Task<> repaintAndSettle(QWidget &view)
{
    view.repaint();
    QCoro::Task<> turn = nextEventLoopTurn();
    co_await turn;
}

// For values that went through a conversion between points and seconds, where an exact comparison
// could fail on rounding.
bool rulerTimeNear(double a, double b) { return std::abs(a - b) < 1e-9; }

} // namespace

// The real ruler, driven through its testing hook and its observed scroll offset, and mounted
// beside real lanes: what each render recorded, and where the grabbed ruler draws the playhead.
std::vector<TestCase> TimelineRulerActionDiagnosticsTests()
{
    using namespace TimelineRulerActionDiagnosticsTests;
    return {
        {QStringLiteral("testRecordsTheVisibleRangeAndDrawsThePlayheadThere"),
         []() -> QCoro::Task<> {
             const double inset = TimelineLaneMeasures::effectiveLeadingInset();
             struct Case {
                 const char *name;
                 // When empty, the ruler falls back to the store's scroll offset, given in the
                 // next field.
                 std::optional<double> observed;
                 double storeScroll;
                 double width;
                 // The start and end are in seconds; the offset and lane width are in points and
                 // do not include the inset.
                 double start, end, offset, laneWidth;
             };
             // With a scroll of 50 the range starts at 50 / 100 = 0.5 s and ends at (50 + 700) /
             // 100 = 7.5 s, and the playhead at 2 s gives 200 - 50 - 1 = 149. The first two rows
             // differ only in where the 50 comes from. In the third the ruler is narrower than its
             // inset: the lane width stops at 0 instead of going negative, and the range ends
             // where it starts.
             const std::vector<Case> cases{
                 {"observed offset", 50.0, 0, inset + 700, 0.5, 7.5, 149, 700},
                 {"the store's offset", std::nullopt, 50, inset + 700, 0.5, 7.5, 149, 700},
                 {"narrower than the inset", 50.0, 0, inset - 10, 0.5, 0.5, 149, 0},
             };
             QTemporaryDir shots;
             for (const Case &c : cases) {
                 EditorStore store;
                 prepareRulerStore(store, c.storeScroll);
                 TimelineRulerRenderRecorder recorder;
                 auto hook = std::make_shared<TimelineRuler::TestingHook>();
                 HostedRulerHarness hosted(QSize(int(inset) + 800, 80), store, recorder, hook, c.observed, c.width,
                                           kRulerHeight);
                 QCoro::Task<bool> rendering = HostedAssetsViewHarness::waitUntil([&] { return recorder.renderCount > 0; });
                 Expect::that(co_await rendering, QStringLiteral("%1: the ruler never rendered").arg(c.name));
                 // Gives a surplus render the chance to show itself before the count is compared
                 // with 1.
                 QCoro::Task<> settling = repaintAndSettle(hosted.harness->ruler());
                 co_await settling;

                 Expect::equal(recorder.renderCount, 1, QStringLiteral("%1: renders").arg(c.name));
                 // The sizes are checked before element 0 is read from each list, and they show
                 // that one render adds one entry to each.
                 for (const qsizetype size : {recorder.visibleRangeStarts.size(), recorder.visibleRangeEnds.size(),
                                              recorder.playheadOffsets.size(), recorder.laneWidths.size()})
                     Expect::equal(size, 1, QStringLiteral("%1: elements of a recorded list").arg(c.name));
                 Expect::equal(recorder.visibleRangeStarts[0], c.start, QStringLiteral("%1: start").arg(c.name));
                 Expect::equal(recorder.visibleRangeEnds[0], c.end, QStringLiteral("%1: end").arg(c.name));
                 Expect::equal(recorder.playheadOffsets[0], c.offset, QStringLiteral("%1: playhead offset").arg(c.name));
                 Expect::equal(recorder.laneWidths[0], c.laneWidth, QStringLiteral("%1: lane width").arg(c.name));
                 Expect::equal(hosted.harness->ruler().laneWidth(), c.laneWidth,
                               QStringLiteral("%1: the ruler's own lane width").arg(c.name));
                 // With no lane width there is no room for the playhead, so there is no column to
                 // look for in a picture.
                 if (c.laneWidth > 0)
                     expectPlayheadAt(hosted.harness->grabView(), shots.filePath(QStringLiteral("%1.png").arg(c.name)),
                                      inset, c.offset, QString::fromLatin1(c.name));
             }
         }},
        {QStringLiteral("testHookSeeksAndTheObservedOffsetEachRecordARender"),
         []() -> QCoro::Task<> {
             EditorStore store;
             prepareRulerStore(store, 0);
             const double inset = TimelineLaneMeasures::effectiveLeadingInset();
             TimelineRulerRenderRecorder recorder;
             auto hook = std::make_shared<TimelineRuler::TestingHook>();
             HostedRulerHarness hosted(QSize(int(inset) + 800, 80), store, recorder, hook, 50.0, inset + 700, kRulerHeight);
             TimelineRulerRenderHarness &harness = *hosted.harness;
             // The hook is created empty here and its callbacks are set by the ruler, so the wait
             // also covers the tap callback; calling an unset std::function throws.
             QCoro::Task<bool> rendering = HostedAssetsViewHarness::waitUntil([&] { return recorder.renderCount > 0 && hook->triggerTapSeek; });
             Expect::that(co_await rendering, QStringLiteral("the ruler never rendered with its hook"));

             struct Step {
                 const char *name;
                 std::function<void()> act;
                 double playhead, start, offset;
             };
             // The steps build on each other. With 50 points scrolled, a tap at 350 means (350 +
             // 50) / 100 = 4 s and an offset of 400 - 50 - 1 = 349. The drag ends at 250, which is
             // 3 s and 249. Scrolling to 100 leaves the playhead at 3 s but moves the start to 1 s
             // and the offset to 300 - 100 - 1 = 199.
             const std::vector<Step> steps{
                 {"tap at 350", [&] { hook->triggerTapSeek(350); }, 4, 0.5, 349},
                 {"drag to 250", [&] { hook->triggerDragSeekBegin(100); hook->triggerDragSeekChange(250); hook->triggerDragSeekEnd(); }, 3, 0.5, 249},
                 {"lanes scrolled to 100", [&] { harness.setObservedScrollOffsetX(100.0); }, 3, 1.0, 199},
             };
             QTemporaryDir shots;
             for (const Step &step : steps) {
                 // Taken before the action, so the wait below cannot be satisfied by a render that
                 // an earlier step caused.
                 const qint64 before = recorder.renderCount;
                 step.act();
                 QCoro::Task<bool> recording = HostedAssetsViewHarness::waitUntil([&] { return recorder.renderCount > before; });
                 Expect::that(co_await recording, QStringLiteral("%1: no render").arg(step.name));
                 Expect::that(rulerTimeNear(store.playhead(), step.playhead),
                              QStringLiteral("%1: the playhead is at %2 s").arg(step.name).arg(store.playhead()));
                 Expect::equal(recorder.visibleRangeStarts.last(), step.start, QStringLiteral("%1: start").arg(step.name));
                 Expect::equal(recorder.playheadOffsets.last(), step.offset, QStringLiteral("%1: offset").arg(step.name));
                 expectPlayheadAt(harness.grabView(), shots.filePath(QStringLiteral("%1.png").arg(step.name)), inset,
                                  step.offset, QString::fromLatin1(step.name));
             }

             // While the lanes' offset stands in, the store's own offset is not read.
             const qint64 before = recorder.renderCount;
             // Read by mistake, this value would move the start to 9.99 s and cause a render, so
             // an unchanged count shows that it was ignored.
             store.viewport().setTimelineScrollOffsetX(999);
             QCoro::Task<> settling = repaintAndSettle(harness.ruler());
             co_await settling;
             Expect::equal(recorder.renderCount, before, QStringLiteral("renders after the store's unread offset"));
             // Holds over the whole case: each counted render added one lane width.
             Expect::equal(recorder.laneWidths.size(), recorder.renderCount, QStringLiteral("lane widths per render"));
         }},
        {QStringLiteral("testRulerFollowsTheScrollOfMountedLanes"),
         []() -> QCoro::Task<> {
             EditorStore store;
             prepareRulerStore(store, 0);
             const double inset = TimelineLaneMeasures::effectiveLeadingInset();
             // Shares the store with the ruler below, but the ruler gets its scroll through the
             // connection and starts from an observed offset of 0.
             TimelineUIMountedTimeline mounted(store);
             TimelineRulerRenderRecorder recorder;
             HostedRulerHarness hosted(QSize(int(inset) + 800, 80), store, recorder,
                                       std::make_shared<TimelineRuler::TestingHook>(), 0.0, inset + 700, kRulerHeight);
             TimelineRulerRenderHarness &harness = *hosted.harness;
             // As the editor page wires them: the lanes' offset, published by their coordinator.
             QObject::connect(mounted.coordinator.get(), &TimelineHost::timelineScrollOffsetObservedXPublished, &harness,
                              [&harness](double offset) { harness.setObservedScrollOffsetX(offset); });
             // The scroll is made on the real scroll bar, so it takes the whole way through the
             // lanes and their coordinator to the ruler.
             QScrollBar *scrollBar = mounted.laneView->scrollView()->horizontalScrollBar();
             // A scroll bar clamps its value to its maximum, so setting 300 before the lanes are
             // laid out would scroll less or not at all.
             QCoro::Task<bool> laidOut = HostedAssetsViewHarness::waitUntil([&] { return scrollBar->maximum() > 400; });
             Expect::that(co_await laidOut, QStringLiteral("the mounted lanes never grew wider than their window"));

             scrollBar->setValue(300);
             // Waits for two things, the offset arriving at the harness and a render that used it,
             // because the first can happen before the second.
             QCoro::Task<bool> following = HostedAssetsViewHarness::waitUntil(
                 [&] { return harness.observedScrollOffsetX() && *harness.observedScrollOffsetX() > 0
                              && !recorder.visibleRangeStarts.isEmpty() && recorder.visibleRangeStarts.last() > 0; });
             Expect::that(co_await following, QStringLiteral("the ruler never followed the lanes' scroll"));
             // The offset is read back rather than taken to be 300, and the start is checked
             // against it: an offset of 300 would give 3 s.
             const double offset = *harness.observedScrollOffsetX();
             Expect::equal(recorder.visibleRangeStarts.last(), offset / 100, QStringLiteral("start after the scroll"));
             // The store is waited for separately, since the ruler's having followed does not show
             // that the store has the offset too.
             QCoro::Task<bool> stored = HostedAssetsViewHarness::waitUntil([&] { return rulerTimeNear(store.viewport().timelineScrollOffsetX(), offset); });
             Expect::that(co_await stored, QStringLiteral("the lanes' scroll never reached the store"));
         }},
    };
}

// The real ruler over the store alone: which writes of the store record a render, with the
// store's change announcements counted beside them.
std::vector<TestCase> TimelineRulerObservationDiagnosticsTests()
{
    using namespace TimelineRulerObservationDiagnosticsTests;
    return {
        {QStringLiteral("testOnlyTheFieldsTheRulerReadsRecordARender"),
         []() -> QCoro::Task<> {
             EditorStore store;
             prepareRulerStore(store, 0);
             const double inset = TimelineLaneMeasures::effectiveLeadingInset();
             TimelineRulerRenderRecorder recorder;
             // Built without a hook or an observed offset, so the scroll comes from the store, and
             // a write to it must reach the ruler.
             HostedRulerHarness hosted(QSize(int(inset) + 800, 80), store, recorder, inset + 700, kRulerHeight);
             TimelineRulerRenderHarness &harness = *hosted.harness;
             QCoro::Task<bool> rendering = HostedAssetsViewHarness::waitUntil([&] { return recorder.renderCount > 0; });
             Expect::that(co_await rendering, QStringLiteral("the ruler never rendered"));
             QCoro::Task<> first = repaintAndSettle(harness.ruler());
             co_await first;
             Expect::equal(recorder.renderCount, 1, QStringLiteral("renders on mount"));
             // At scroll 0 the playhead at 2 s gives 200 - 0 - 1 = 199, and the range ends at 700
             // / 100 = 7 s.
             Expect::equal(recorder.playheadOffsets[0], 199.0, QStringLiteral("first offset"));
             Expect::equal(recorder.visibleRangeEnds[0], 7.0, QStringLiteral("first end"));

             // Attached after the mount has settled, so the count is not mixed with the writes
             // that prepared the store.
             ObservableObjectChangeRecorder<EditorStore> announcements(store, &EditorStore::observedWrite);
             struct Write {
                 const char *name;
                 std::function<void()> apply;
                 // How many renders this write alone must cause; the offset and end are the latest
                 // recorded values after it.
                 qint64 renders;
                 double offset, end;
             };
             // The writes add up. Scroll 50 gives 149 and 7.5. Zoom 2 makes a second 200 points
             // wide: 400 - 50 - 1 = 349 and 750 / 200 = 3.75. Track height and canvas mode change
             // nothing the ruler reads, so the figures stay. The playhead at 1 s gives 200 - 50 -
             // 1 = 149. At 50 points a second, zoom 2 makes 100 points again: 100 - 50 - 1 = 49
             // and 7.5.
             const std::vector<Write> writes{
                 {"scroll 50", [&] { store.viewport().setTimelineScrollOffsetX(50); }, 1, 149, 7.5},
                 {"zoom 2", [&] { store.viewport().setZoomLevel(2); }, 1, 349, 3.75},
                 {"track height", [&] { store.viewport().setTrackHeight(80); }, 0, 349, 3.75},
                 {"canvas mode", [&] { store.setCanvasMode(EditorStore::CanvasMode::edit); }, 0, 349, 3.75},
                 {"playhead 1", [&] { store.setPlayhead(1); }, 1, 149, 3.75},
                 {"50 points a second", [&] { store.viewport().setPixelsPerSecond(50); }, 1, 49, 7.5},
             };
             QTemporaryDir shots;
             for (const Write &write : writes) {
                 const qint64 before = recorder.renderCount;
                 const qint64 announced = announcements.count;
                 write.apply();
                 // A fixed settling step is used in place of a wait for a render, because the rows
                 // that expect no render would have nothing to wait for.
                 QCoro::Task<> settling = repaintAndSettle(harness.ruler());
                 co_await settling;
                 // Shows that the store did announce the write, so a row with 0 renders means the
                 // ruler ignored a real change and not that nothing happened.
                 Expect::that(announcements.count > announced, QStringLiteral("%1 was not announced").arg(write.name));
                 Expect::equal(recorder.renderCount - before, write.renders, QStringLiteral("renders after %1").arg(write.name));
                 Expect::equal(recorder.playheadOffsets.last(), write.offset, QStringLiteral("offset after %1").arg(write.name));
                 Expect::equal(recorder.visibleRangeEnds.last(), write.end, QStringLiteral("end after %1").arg(write.name));
                 // No write here resizes the ruler, so the lane width stays at the 700 points left
                 // after the inset.
                 Expect::equal(recorder.laneWidths.last(), 700.0, QStringLiteral("lane width after %1").arg(write.name));
                 expectPlayheadAt(harness.grabView(), shots.filePath(QStringLiteral("%1.png").arg(write.name)), inset,
                                  write.offset, QString::fromLatin1(write.name));
             }
         }},
    };
}

} // namespace quorvel::SelfTestSuites
