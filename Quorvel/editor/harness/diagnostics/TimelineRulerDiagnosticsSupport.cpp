/*
 * Works out what a timeline ruler should show and logs those figures each time a harness renders a
 * real ruler. Both harnesses mount a TimelineRuler over the store, tell their base class through
 * reads() which store fields matter to them, and append a freshly computed TimelineRulerRecord to
 * the caller's recorder in recordRender(). The figures come from the same store values and width,
 * not from the ruler widget. The recorder is held by reference, so it must outlive its harness.
 */
#include "Quorvel/editor/harness/diagnostics/TimelineRulerDiagnosticsSupport.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/timeline/TimelineLaneMeasures.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// Negative sizes become 0 and fractions round to the nearest pixel, halves upward: 99.5 by -3
// gives 100 by 0.
QSize rulerFrame(double width, double height)
{
    return QSize(int(std::lround(std::max(width, 0.0))), int(std::lround(std::max(height, 0.0))));
}

// These are the store fields that TimelineRulerRecord::of reads whatever the source of the scroll
// offset. If that function comes to read another field, its name belongs here too.
bool rulerScaleField(const QString &field)
{
    return field == QLatin1String("pixelsPerSecond") || field == QLatin1String("zoomLevel")
           || field == QLatin1String("playhead");
}

} // namespace

// With 50 pixels per second, zoom 2, scroll 200, width 820, inset 20 and playhead 5, the scale is
// 100 and the lane 800 wide. The visible range is then 2 to 10 seconds and the playhead offset 500
// - 200 - 1 = 299.
TimelineRulerRecord TimelineRulerRecord::of(double pixelsPerSecond, double zoomLevel, double scrollOffsetX,
                                            double width, double leadingInset, double playhead)
{
    const double scale = pixelsPerSecond * zoomLevel;
    TimelineRulerRecord record;
    record.laneWidth = std::max(width - leadingInset, 0.0);
    record.playheadOffset = scale * playhead - scrollOffsetX - 1;
    // The check keeps the divisions away from a zero scale. The playhead offset and lane width are
    // filled in either way.
    if (scale > 0) {
        record.visibleRangeStart = scrollOffsetX / scale;
        record.visibleRangeEnd = (scrollOffsetX + record.laneWidth) / scale;
    }
    return record;
}

TimelineRulerRecord TimelineRulerRecord::of(const EditorStore &store, double scrollOffsetX, double width)
{
    return of(store.viewport().pixelsPerSecond(), store.viewport().zoomLevel(), scrollOffsetX, width,
              TimelineLaneMeasures::effectiveLeadingInset(), store.playhead());
}

namespace TimelineRulerActionDiagnosticsTests {

TimelineRulerRenderHarness::TimelineRulerRenderHarness(EditorStore &store, TimelineRulerRenderRecorder &recorder,
                                                       std::shared_ptr<TimelineRuler::TestingHook> testingHook,
                                                       std::optional<double> observedScrollOffsetX, double width,
                                                       double height, QWidget *parent)
    : StoreRenderHarness(store, parent)
    , recorder(recorder)
    , testingHook(std::move(testingHook))
    , width(width)
    , height(height)
    , m_observedScrollOffsetX(observedScrollOffsetX)
{
    // The parameter testingHook has been moved from by now, so the member must be named through
    // this->.
    m_ruler = new TimelineRuler(store, observedScrollOffsetX, this->testingHook);
    mount(m_ruler, rulerFrame(width, height));
}

void TimelineRulerRenderHarness::setObservedScrollOffsetX(std::optional<double> offset)
{
    // The new offset is stored before invalidate(), because recordRender() and reads() both work
    // from the member. Passing nullopt goes back to the store's own offset.
    m_observedScrollOffsetX = offset;
    m_ruler->setObservedScrollOffsetX(offset);
    invalidate();
}

bool TimelineRulerRenderHarness::reads(const QString &field) const
{
    // The store's scroll offset counts only while no observed offset stands in for it.
    return rulerScaleField(field) || (!m_observedScrollOffsetX && field == QLatin1String("timelineScrollOffsetX"));
}

void TimelineRulerRenderHarness::recordRender()
{
    // Presence decides, not value: an observed offset of 0 still replaces the store's.
    const TimelineRulerRecord record = TimelineRulerRecord::of(
        store(), m_observedScrollOffsetX.value_or(store().viewport().timelineScrollOffsetX()), width);
    ++recorder.renderCount;
    recorder.visibleRangeStarts.append(record.visibleRangeStart);
    recorder.visibleRangeEnds.append(record.visibleRangeEnd);
    recorder.playheadOffsets.append(record.playheadOffset);
    recorder.laneWidths.append(record.laneWidth);
}

} // namespace TimelineRulerActionDiagnosticsTests

namespace TimelineRulerObservationDiagnosticsTests {

TimelineRulerRenderHarness::TimelineRulerRenderHarness(EditorStore &store, TimelineRulerRenderRecorder &recorder,
                                                       double width, double height, QWidget *parent)
    : StoreRenderHarness(store, parent), recorder(recorder), width(width), height(height)
{
    m_ruler = new TimelineRuler(store);
    mount(m_ruler, rulerFrame(width, height));
}

bool TimelineRulerRenderHarness::reads(const QString &field) const
{
    return rulerScaleField(field) || field == QLatin1String("timelineScrollOffsetX");
}

void TimelineRulerRenderHarness::recordRender()
{
    const TimelineRulerRecord record = TimelineRulerRecord::of(store(), store().viewport().timelineScrollOffsetX(), width);
    ++recorder.renderCount;
    recorder.playheadOffsets.append(record.playheadOffset);
    recorder.visibleRangeEnds.append(record.visibleRangeEnd);
    recorder.laneWidths.append(record.laneWidth);
}

} // namespace TimelineRulerObservationDiagnosticsTests

} // namespace quorvel
