// The timeline's hand-over of a one-clip change: an editor store holding 20 tracks, the timeline
// host over it and the lanes bound to the host in a 1280×420 view; one clip in the middle of one
// track moves by a quarter second and back, as an edit and its undo, and each time the host maps
// the store, builds the snapshot and the lanes apply it and lay it out. The same at 10,000 clips
// and at 100: what a change costs should follow what changed, not the timeline's length.
// Beside it, the steps of a drag as the user makes them, real mouse events sent to the lanes: a
// clip of the fourth track pressed and carried along its row, one step moving the pointer 12 px
// one way or back, with whatever layout the step asked for; and the pointer passing over the
// lanes with no button held, each move followed by the lanes' next layout pass.

#include "bench/BenchKit.h"
#include "bench/TimelineBenchTracks.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneView.h"
#include "Quorvel/editor/ui/timeline/TimelineHost.h"

#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <memory>

using namespace quorvel;

namespace {

constexpr int trackCount = bench::timelineTrackCount;

// A store, its host and the lanes bound to it, laid out over the timeline.
struct HandOver {
    EditorStore store;
    std::unique_ptr<TimelineHost> host;
    std::unique_ptr<TimelineLaneView> lanes = std::make_unique<TimelineLaneView>();
    QList<TrackRowModel> original;
    QList<TrackRowModel> moved;

    explicit HandOver(int clipsPerTrack)
        : original(bench::timelineTracks(clipsPerTrack))
    {
        store.setTracks(original);
        host = std::make_unique<TimelineHost>(store);
        lanes->resize(1280, 420);
        lanes->bind(host.get());
        handOver();
        // The edit: one clip in the middle of the fourth track a quarter second later; every
        // other track is the list the store held before, as the store's edits leave them.
        moved = original;
        SegmentModel &clip = moved[3].segments[clipsPerTrack / 2];
        clip.targetStart += 0.25;
    }

    // The host's refresh, the lanes' queued apply of what it published, and their layout pass.
    void handOver()
    {
        host->refreshSnapshot();
        bench::runEventLoopTurns();
        lanes->contentView()->layoutPass().layoutIfNeeded();
    }

    // The store's change, outside the measured time, with what it queued delivered.
    void change(bool toMoved)
    {
        store.setTracks(toMoved ? moved : original);
        bench::runEventLoopTurns();
    }
};

// The point of the lanes over the middle of `clip` on `track`, in the lanes' own coordinates.
QPointF clipCentre(const LaneContentView &lanes, const TrackRowModel &track, int clip)
{
    const QRectF row = lanes.layoutPass().trackFrames().value(track.id);
    const auto context = lanes.layers().trackContexts().constFind(track.id);
    const std::shared_ptr<SegmentLayer> layer = context->segmentLayers.value(track.segments[clip].id);
    return {row.left() + lanes.snapshot().sidebarWidth + layer->frame().center().x(), row.center().y()};
}

void sendMouse(LaneContentView &lanes, QEvent::Type type, const QPointF &at, Qt::MouseButtons held)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, lanes.mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&lanes, &event);
}

// The pointer's step and the work it queued: the lanes' posted calls and their layout pass.
void settle(LaneContentView &lanes)
{
    bench::runEventLoopTurns();
    lanes.layoutPass().layoutIfNeeded();
}

// A hand-over subject of its own with the second visible clip of the fourth track held and
// dragged past the distance that starts a drag.
struct HeldDrag {
    HandOver subject;
    QPointF start;

    explicit HeldDrag(int clipsPerTrack)
        : subject(clipsPerTrack)
    {
        LaneContentView &lanes = *subject.lanes->contentView();
        start = clipCentre(lanes, subject.original[3], 1);
        sendMouse(lanes, QEvent::MouseButtonPress, start, Qt::LeftButton);
        settle(lanes);
        for (int i = 1; i <= 3; ++i) {
            sendMouse(lanes, QEvent::MouseMove, start + QPointF(4 * i, 0), Qt::LeftButton);
            settle(lanes);
        }
        if (!lanes.gestures().clipDragGesture().state() || !lanes.gestures().clipDragGesture().state()->isActive)
            qFatal("the drag did not start");
    }
};

template <class Subject>
Subject &subjectFor(int clipsPerTrack)
{
    return bench::keptFixture<Subject>(clipsPerTrack, [&] { return std::make_unique<Subject>(clipsPerTrack); });
}

void BM_DragStep(benchmark::State &state, int clipsPerTrack)
{
    HeldDrag &drag = subjectFor<HeldDrag>(clipsPerTrack);
    LaneContentView &lanes = *drag.subject.lanes->contentView();
    bool forth = true;
    for (auto _ : state) {
        sendMouse(lanes, QEvent::MouseMove, drag.start + QPointF(forth ? 24 : 12, 0), Qt::LeftButton);
        settle(lanes);
        forth = !forth;
    }
    state.counters["clips"] = double(clipsPerTrack) * trackCount;
}

void BM_PointerPass(benchmark::State &state, int clipsPerTrack)
{
    HandOver &subject = subjectFor<HandOver>(clipsPerTrack);
    LaneContentView &lanes = *subject.lanes->contentView();
    const QPointF over = clipCentre(lanes, subject.original[5], 2);
    bool forth = true;
    for (auto _ : state) {
        sendMouse(lanes, QEvent::MouseMove, over + QPointF(forth ? 7 : 0, 0), Qt::NoButton);
        lanes.layoutPass().setNeedsLayout(); // the next pass, whatever asks for it
        settle(lanes);
        forth = !forth;
    }
    state.counters["clips"] = double(clipsPerTrack) * trackCount;
}

void BM_OneClipHandOver(benchmark::State &state, int clipsPerTrack)
{
    HandOver &subject = subjectFor<HandOver>(clipsPerTrack);
    bool toMoved = true;
    for (auto _ : state) {
        state.PauseTiming();
        subject.change(toMoved);
        toMoved = !toMoved;
        state.ResumeTiming();
        subject.handOver();
    }
    state.counters["clips"] = double(clipsPerTrack) * trackCount;
}

// 5 and 500 clips on each of the 20 tracks: 100 and 10,000 clips.
BENCHMARK_CAPTURE(BM_OneClipHandOver, 100, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OneClipHandOver, 10000, 500)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DragStep, 100, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DragStep, 10000, 500)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PointerPass, 100, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PointerPass, 10000, 500)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::runOffscreenWidgetBenchmarks(
        argc, argv,
        {{"Timeline hand-over of a one-clip change at 10,000 clips, against the same at 100 clips",
          "BM_OneClipHandOver/10000", "BM_OneClipHandOver/100", {}, &bench::goals::timelineHandOver},
         {"A step of a clip dragged by the mouse at 10,000 clips, against the same at 100 clips",
          "BM_DragStep/10000", "BM_DragStep/100", {}, &bench::goals::timelineDragStep},
         {"A pointer move over the lanes and their next layout at 10,000 clips, against the same at 100 clips",
          "BM_PointerPass/10000", "BM_PointerPass/100", {}, &bench::goals::timelinePointerPass}},
        bench::growthRepetitions);
}
