#pragma once

#include "Quorvel/editor/harness/diagnostics/StoreRenderHarness.h"
#include "Quorvel/editor/ui/timeline/TimelineRuler.h"

#include <QList>

#include <memory>
#include <optional>

namespace quorvel {

// What a ruler render shows, from the ruler's inputs: with scale = pixels per second × zoom and
// a lane of the width left of the leading inset (never below 0), the times at the lane's two
// ends, the playhead's line offset in the lane and the lane width. A scale of 0 or below shows
// nothing: both ends at 0.
struct TimelineRulerRecord {
    double visibleRangeStart = 0;
    double visibleRangeEnd = 0;
    double playheadOffset = 0;
    double laneWidth = 0;

    static TimelineRulerRecord of(double pixelsPerSecond, double zoomLevel, double scrollOffsetX, double width,
                                  double leadingInset, double playhead);
    // The same for the store's scale, playhead and lane inset, at `scrollOffsetX` and `width`.
    static TimelineRulerRecord of(const EditorStore &store, double scrollOffsetX, double width);
};

namespace TimelineRulerActionDiagnosticsTests {

// The ruler's figures at each render; the lists only grow, one element per render each.
class TimelineRulerRenderRecorder {
public:
    qint64 renderCount = 0;
    QList<double> visibleRangeStarts;
    QList<double> visibleRangeEnds;
    QList<double> playheadOffsets;
    QList<double> laneWidths;
};

// The real ruler over the store, framed `width` × `height` and centred, scrolled by the observed
// offset when there is one (else by the store's), with the testing hook the ruler fills while
// it is shown.
class TimelineRulerRenderHarness : public StoreRenderHarness {
    Q_OBJECT
public:
    TimelineRulerRenderHarness(EditorStore &store, TimelineRulerRenderRecorder &recorder,
                               std::shared_ptr<TimelineRuler::TestingHook> testingHook,
                               std::optional<double> observedScrollOffsetX, double width, double height,
                               QWidget *parent = nullptr);

    TimelineRulerRenderRecorder &recorder;
    const std::shared_ptr<TimelineRuler::TestingHook> testingHook;
    const double width;
    const double height;
    std::optional<double> observedScrollOffsetX() const { return m_observedScrollOffsetX; }
    // The lanes scrolled: the ruler follows and the harness renders again.
    void setObservedScrollOffsetX(std::optional<double> offset);
    TimelineRuler &ruler() const { return *m_ruler; }

protected:
    bool reads(const QString &field) const override;
    void recordRender() override;

private:
    std::optional<double> m_observedScrollOffsetX;
    TimelineRuler *m_ruler = nullptr; // owned by the harness
};

using HostedRulerHarness = HostedRenderHarness<TimelineRulerRenderHarness>;

} // namespace TimelineRulerActionDiagnosticsTests

namespace TimelineRulerObservationDiagnosticsTests {

class TimelineRulerRenderRecorder {
public:
    qint64 renderCount = 0;
    QList<double> playheadOffsets;
    QList<double> visibleRangeEnds;
    QList<double> laneWidths;
};

// The real ruler over the store alone (its own scroll offset, no testing hook), framed
// `width` × `height` and centred.
class TimelineRulerRenderHarness : public StoreRenderHarness {
    Q_OBJECT
public:
    TimelineRulerRenderHarness(EditorStore &store, TimelineRulerRenderRecorder &recorder, double width, double height,
                               QWidget *parent = nullptr);

    TimelineRulerRenderRecorder &recorder;
    const double width;
    const double height;
    TimelineRuler &ruler() const { return *m_ruler; }

protected:
    bool reads(const QString &field) const override;
    void recordRender() override;

private:
    TimelineRuler *m_ruler = nullptr; // owned by the harness
};

using HostedRulerHarness = HostedRenderHarness<TimelineRulerRenderHarness>;

} // namespace TimelineRulerObservationDiagnosticsTests

} // namespace quorvel
