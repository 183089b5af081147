// What a user does next on a long timeline: an editor store of 20 tracks, the timeline host over it
// and the lanes bound to it in the editor's 1236×438 lanes view, scrolled into the middle of the
// timeline, each gesture made with real mouse and wheel events and followed by what it queued, the
// lanes' layout pass and one frame of the view painted. Each gesture at 10,000 clips stands beside
// the same gesture on a project holding only the clips around the view, at the same place:
// a 40 px scroll step, a Control-wheel zoom step, zoom to fit, one zoom step after it, a dragged
// clip dropped 24 px later, a trim of a clip's end let go, and a snapshot with one clip moved
// handed over to the lanes. Apart from the lanes, the first edit after a project is opened from
// disk as the editor opens it: a clip in view moved a quarter second later.

#include "bench/BenchKit.h"
#include "bench/TimelineBenchTracks.h"

#include "Quorvel/editor/document/project-yaml/CurrentYAMLStateSerializerService.h"
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/backend/AssetCacheService.h"
#include "Quorvel/editor/services/face-presence/AssetFacePresenceService.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneView.h"
#include "Quorvel/editor/ui/timeline/TimelineHost.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace quorvel;

namespace {

constexpr double clipPitch = bench::timelineClipPitch;
const QSize laneViewSize(1236, 438);

// A store, its host and the lanes bound to it, scrolled so that the view's middle is the middle of
// the long timeline; `onlyInView` holds only the clips around that view.
struct Timeline {
    EditorStore store;
    std::unique_ptr<TimelineHost> host;
    std::unique_ptr<TimelineLaneView> view = std::make_unique<TimelineLaneView>();
    QImage frame{laneViewSize, QImage::Format_ARGB32_Premultiplied};
    QList<TrackRowModel> original;
    QList<TrackRowModel> moved;
    double middleX = 0;

    Timeline(int clipsPerTrack, bool onlyInView)
    {
        const double middle = clipsPerTrack * clipPitch / 2;
        // The view shows about 25 s at the normal zoom; the clips 10 s either side of it stay.
        const double half = laneViewSize.width() / 50.0 / 2 + 10;
        original = bench::timelineTracks(clipsPerTrack, onlyInView ? std::optional(std::pair(middle - half, middle + half))
                                                         : std::nullopt);
        store.setTracks(original);
        // An opened project's YAML is written once before the first edit (its history starts from
        // it), so no gesture times the first writing of every step.
        store.draft().generateYAML();
        host = std::make_unique<TimelineHost>(store);
        view->resize(laneViewSize);
        view->bind(host.get());
        view->show();
        host->refreshSnapshot();
        settle();
        middleX = lanes().xForTime(middle) - view->scrollView()->viewport()->width() / 2.0;
        scrollTo(middleX);
        // The snapshot an agent's edit hands over: one clip of the fourth track a quarter second later.
        moved = original;
        QList<SegmentModel> &segments = moved[3].segments;
        SegmentModel &clip = segments[segments.size() / 2];
        clip.targetStart += 0.25;
    }

    LaneContentView &lanes() const { return *view->contentView(); }
    QScrollBar &bar() const { return *view->scrollView()->horizontalScrollBar(); }

    // The normal zoom, the view's middle at the timeline's middle.
    void atNormalZoom()
    {
        store.viewport().setZoomLevel(1);
        host->refreshSnapshot();
        settle();
        scrollTo(middleX);
    }

    void scrollTo(double x)
    {
        bar().setValue(int(std::lround(x)));
        settle();
    }

    // What an edit of the store queued, then what the host's snapshot debounce does 16 ms later
    // (the store's tracks mapped into a new snapshot and handed to the lanes), and the frame.
    void settleEdit(bool paint = true)
    {
        settle(false);
        host->refreshSnapshot();
        settle(paint);
    }

    // What the gesture queued, the lanes' layout pass and a frame of what the view shows.
    void settle(bool paint = true)
    {
        bench::runEventLoopTurns();
        lanes().layoutPass().layoutIfNeeded();
        bench::runEventLoopTurns();
        lanes().layoutPass().layoutIfNeeded();
        if (!paint)
            return;
        QPainter painter(&frame);
        view->QWidget::render(&painter);
    }

    // The point of the lanes over `segment` at `fraction` of its width, in the lanes' coordinates.
    QPointF pointOver(const QUuid &trackID, const QUuid &segmentID, double fraction) const
    {
        const QRectF row = lanes().layoutPass().trackFrames().value(trackID);
        const auto context = lanes().layers().trackContexts().constFind(trackID);
        const std::shared_ptr<SegmentLayer> layer = context->segmentLayers.value(segmentID);
        if (!layer)
            qFatal("the clip has no layer");
        const QRectF clip = layer->frame();
        return {row.left() + lanes().snapshot().sidebarWidth + clip.left() + clip.width() * fraction, row.center().y()};
    }

    // The clip as the fixture made it, before any gesture moved it.
    const SegmentModel &originalClip(const QUuid &id) const
    {
        for (const TrackRowModel &track : original)
            for (const SegmentModel &segment : track.segments)
                if (segment.id == id)
                    return segment;
        qFatal("no such clip");
    }

    // The clip of the fourth track nearest the view's middle, as the store holds it now.
    QUuid clipInView() const
    {
        const TrackRowModel &track = store.tracks()[3];
        const double middle = (bar().value() + view->scrollView()->viewport()->width() / 2.0
                               - lanes().xForTime(0)) / lanes().snapshot().pixelsPerSecond;
        QUuid best;
        double distance = std::numeric_limits<double>::infinity();
        for (const SegmentModel &segment : track.segments)
            if (std::abs(segment.targetStart - middle) < distance) {
                distance = std::abs(segment.targetStart - middle);
                best = segment.id;
            }
        return best;
    }
};

void sendMouse(QWidget &to, QEvent::Type type, const QPointF &at, Qt::MouseButtons held)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, to.mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&to, &event);
}

void sendWheel(QWidget &to, const QPointF &at, QPoint pixels, QPoint angle, Qt::KeyboardModifiers modifiers)
{
    QWheelEvent event(at, to.mapToGlobal(at), pixels, angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&to, &event);
}

// 500 clips on each of the 20 tracks, or only those around the view.
Timeline &timelineFor(bool onlyInView)
{
    return bench::keptFixture<Timeline>(onlyInView, [&] { return std::make_unique<Timeline>(500, onlyInView); });
}

// A 40 px step of a horizontal wheel, one way and back.
void BM_ScrollStep(benchmark::State &state, bool onlyInView)
{
    Timeline &timeline = timelineFor(onlyInView);
    timeline.atNormalZoom();
    QWidget &viewport = *timeline.view->scrollView()->viewport();
    const QPointF at(viewport.width() / 2.0, viewport.height() / 2.0);
    bool forth = true;
    for (auto _ : state) {
        const int before = timeline.bar().value();
        const int step = forth ? -40 : 40;
        // The lanes leave a wheel without Control to the area they scroll in.
        sendWheel(viewport, at, QPoint(step, 0), QPoint(step * 3, 0), Qt::NoModifier);
        timeline.settle();
        if (timeline.bar().value() == before)
            qFatal("the wheel did not scroll");
        forth = !forth;
    }
}

// One notch of the Control-wheel over the view's middle, in and back out.
void zoomSteps(benchmark::State &state, Timeline &timeline)
{
    QWidget &viewport = *timeline.view->scrollView()->viewport();
    const QPointF at(viewport.width() / 2.0, viewport.height() / 2.0);
    bool in = true;
    for (auto _ : state) {
        const int notch = in ? 120 : -120;
        sendWheel(timeline.lanes(), timeline.lanes().mapFrom(&viewport, at), QPoint(), QPoint(0, notch),
                  Qt::ControlModifier);
        timeline.settle();
        in = !in;
    }
}

void BM_ZoomStep(benchmark::State &state, bool onlyInView)
{
    Timeline &timeline = timelineFor(onlyInView);
    timeline.atNormalZoom();
    zoomSteps(state, timeline);
}

void BM_ZoomStepAfterFit(benchmark::State &state, bool onlyInView)
{
    Timeline &timeline = timelineFor(onlyInView);
    if (!timeline.host->fitToFullTimelineHandler())
        qFatal("the timeline did not fit");
    timeline.settle();
    zoomSteps(state, timeline);
}

// Zoom to fit from the normal zoom at the middle of the timeline.
void BM_ZoomToFit(benchmark::State &state, bool onlyInView)
{
    Timeline &timeline = timelineFor(onlyInView);
    for (auto _ : state) {
        state.PauseTiming();
        timeline.atNormalZoom();
        state.ResumeTiming();
        if (!timeline.host->fitToFullTimelineHandler())
            qFatal("the timeline did not fit");
        timeline.settle();
    }
}

// A clip of the fourth track pressed, carried 24 px later (or back) and let go: the release timed,
// with the frame after it or (`frame` false) only the work the release and the edit cause.
void dragDrop(benchmark::State &state, bool onlyInView, bool frame)
{
    Timeline &timeline = timelineFor(onlyInView);
    timeline.atNormalZoom();
    const QUuid trackID = timeline.store.tracks()[3].id;
    const QUuid clipID = timeline.clipInView();
    const double originalStart = timeline.originalClip(clipID).targetStart;
    for (auto _ : state) {
        state.PauseTiming();
        const QPointF start = timeline.pointOver(trackID, clipID, 0.5);
        // Later from where the fixture put it, back from later: whatever an earlier run left.
        const double before = timeline.store.segment(clipID)->targetStart;
        const double step = before < originalStart + 0.1 ? 6 : -6;
        sendMouse(timeline.lanes(), QEvent::MouseButtonPress, start, Qt::LeftButton);
        timeline.settle();
        for (int i = 1; i <= 4; ++i) {
            sendMouse(timeline.lanes(), QEvent::MouseMove, start + QPointF(step * i, 0), Qt::LeftButton);
            timeline.settle();
        }
        timeline.settleEdit();
        state.ResumeTiming();
        sendMouse(timeline.lanes(), QEvent::MouseButtonRelease, start + QPointF(step * 4, 0), Qt::NoButton);
        timeline.settleEdit(frame);
        if (std::abs(timeline.store.segment(clipID)->targetStart - before) < 0.1)
            qFatal("the dragged clip did not move");
    }
}

void BM_DragDrop(benchmark::State &state, bool onlyInView) { dragDrop(state, onlyInView, true); }
void BM_DragRelease(benchmark::State &state, bool onlyInView) { dragDrop(state, onlyInView, false); }

// The end of a clip of the fourth track pressed, dragged 10 px shorter (or back) and let go, with
// the frame after the release or without it.
void trimEnd(benchmark::State &state, bool onlyInView, bool frame)
{
    Timeline &timeline = timelineFor(onlyInView);
    timeline.atNormalZoom();
    const QUuid trackID = timeline.store.tracks()[3].id;
    const QUuid clipID = timeline.clipInView();
    const double originalDuration = timeline.originalClip(clipID).duration;
    for (auto _ : state) {
        state.PauseTiming();
        const QPointF edge = timeline.pointOver(trackID, clipID, 1) - QPointF(2, 0);
        // Shorter from the fixture's length, back from shorter: whatever an earlier run left.
        const double before = timeline.store.segment(clipID)->duration;
        const double step = before > originalDuration - 0.05 ? -5 : 5;
        sendMouse(timeline.lanes(), QEvent::MouseMove, edge, Qt::NoButton);
        sendMouse(timeline.lanes(), QEvent::MouseButtonPress, edge, Qt::LeftButton);
        timeline.settle();
        for (int i = 1; i <= 2; ++i) {
            sendMouse(timeline.lanes(), QEvent::MouseMove, edge + QPointF(step * i, 0), Qt::LeftButton);
            timeline.settle();
        }
        timeline.settleEdit();
        state.ResumeTiming();
        sendMouse(timeline.lanes(), QEvent::MouseButtonRelease, edge + QPointF(step * 2, 0), Qt::NoButton);
        timeline.settleEdit(frame);
        if (std::abs(timeline.store.segment(clipID)->duration - before) < 0.05)
            qFatal("the trimmed clip kept its length");
    }
}

void BM_TrimEnd(benchmark::State &state, bool onlyInView) { trimEnd(state, onlyInView, true); }
void BM_TrimRelease(benchmark::State &state, bool onlyInView) { trimEnd(state, onlyInView, false); }

// The store's timeline replaced by one in which one clip moved, as an agent's edit replaces it,
// and back: the host's snapshot and the lanes' apply, layout and frame timed.
void BM_SnapshotApply(benchmark::State &state, bool onlyInView)
{
    Timeline &timeline = timelineFor(onlyInView);
    timeline.atNormalZoom();
    bool toMoved = true;
    for (auto _ : state) {
        timeline.store.setTracks(toMoved ? timeline.moved : timeline.original);
        timeline.host->refreshSnapshot();
        timeline.settle();
        toMoved = !toMoved;
    }
}

// The project of 10,000 clips (or of only those around the view) written to disk once, as its
// workspace; each run opens it anew.
QUuid projectOnDisk(bool onlyInView)
{
    static std::map<bool, QUuid> written;
    if (const auto found = written.find(onlyInView); found != written.end())
        return found->second;
    constexpr int clipsPerTrack = 500;
    const double middle = clipsPerTrack * clipPitch / 2;
    const double half = laneViewSize.width() / 50.0 / 2 + 10;
    Project project = Project::newEmpty(QStringLiteral("Long timeline"));
    project.draft.timeline.tracks = bench::timelineTracks(
        clipsPerTrack, onlyInView ? std::optional(std::pair(middle - half, middle + half)) : std::nullopt);
    const ProjectManagerService manager(ProjectManagerService::Dependencies{nullptr, nullptr, [](const QString &) {}});
    const Project saved = QCoro::waitFor(manager.saveWorkspaceTruth(project));
    written[onlyInView] = saved.id;
    return saved.id;
}

// A view model over the real services and a store attached to it, as the editor has them.
struct OpenedProject {
    std::shared_ptr<CurrentYAMLStateSerializerService> yamlSnapshots = CurrentYAMLStateSerializerService::make();
    std::shared_ptr<AssetCacheService> assetCache = std::make_shared<AssetCacheService>(std::nullopt);
    std::shared_ptr<ProjectManagerService> manager = std::make_shared<ProjectManagerService>(
        ProjectManagerService::Dependencies{nullptr, assetCache.get(), [](const QString &) {}});
    EditorStore store;
    std::shared_ptr<ProjectViewModel> model;

    explicit OpenedProject(const QUuid &id)
    {
        ProjectViewModel::Services services;
        services.projectManager = manager;
        services.assetCacheService = assetCache;
        services.currentYAMLStateSerializerService = yamlSnapshots;
        static AssetCacheService *const faceCache = new AssetCacheService(std::nullopt);
        services.facePresenceService = std::make_shared<AssetFacePresenceService>(*faceCache);
        model = std::make_shared<ProjectViewModel>(std::move(services));
        model->autosave().setAutosaveEnabled(false);
        model->attachEditorStore(&store);
        QCoro::waitFor(model->loading().loadProject(id));
        if (store.tracks().size() != bench::timelineTrackCount)
            qFatal("the project did not open");
    }

    ~OpenedProject()
    {
        model->attachEditorStore(nullptr);
        model.reset();
        yamlSnapshots->waitUntilIdle();
    }
};

// The first edit after the project opened from disk: the clip of the fourth track at the
// timeline's middle moved a quarter second later, with what it queued. Opening is not timed.
void BM_FirstEdit(benchmark::State &state, bool onlyInView)
{
    const QUuid id = projectOnDisk(onlyInView);
    for (auto _ : state) {
        state.PauseTiming();
        auto opened = std::make_unique<OpenedProject>(id);
        const TrackRowModel &track = opened->store.tracks()[3];
        const SegmentModel clip = track.segments[track.segments.size() / 2];
        const QUuid trackID = track.id;
        state.ResumeTiming();
        if (!opened->store.moves().moveSegment(clip.id, trackID, clip.targetStart + 0.25))
            qFatal("the clip did not move");
        bench::runEventLoopTurns();
        state.PauseTiming();
        opened.reset();
        state.ResumeTiming();
    }
}

#define GESTURE(name)                                                                                              \
    BENCHMARK_CAPTURE(name, 10000, false)->Unit(benchmark::kMillisecond)->UseRealTime();                          \
    BENCHMARK_CAPTURE(name, inView, true)->Unit(benchmark::kMillisecond)->UseRealTime()

GESTURE(BM_ScrollStep);
GESTURE(BM_ZoomStep);
GESTURE(BM_ZoomToFit);
GESTURE(BM_ZoomStepAfterFit);
GESTURE(BM_DragDrop);
GESTURE(BM_DragRelease);
GESTURE(BM_TrimEnd);
GESTURE(BM_TrimRelease);
GESTURE(BM_SnapshotApply);
// Each run opens a project of thousands of clips first: a few runs make the figure.
BENCHMARK_CAPTURE(BM_FirstEdit, 10000, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_FirstEdit, inView, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    using bench::goals::timelineGesture;
    using bench::goals::timelineGestureTime;
    std::vector<bench::Ratio> ratios;
    const std::vector<std::pair<std::string, std::string>> gestures{
        {"BM_ScrollStep", "a 40 px scroll step"},
        {"BM_ZoomStep", "a zoom step"},
        {"BM_ZoomToFit", "zoom to fit"},
        {"BM_ZoomStepAfterFit", "a zoom step after zoom to fit"},
        {"BM_DragDrop", "dropping a dragged clip"},
        {"BM_DragRelease", "the work of dropping a dragged clip, without the frame"},
        {"BM_TrimEnd", "ending a trim"},
        {"BM_TrimRelease", "the work of ending a trim, without the frame"},
        {"BM_SnapshotApply", "a snapshot with one clip moved"},
        {"BM_FirstEdit", "the first edit after opening the project from disk"}};
    for (const auto &[name, what] : gestures) {
        ratios.push_back({what + " at 10,000 clips, against a project of only the clips in view", name + "/10000",
                          name + "/inView", {}, &timelineGesture});
        ratios.push_back({what + " at 10,000 clips", name + "/10000", {}, {}, &timelineGestureTime});
    }
    return bench::runOffscreenWidgetBenchmarks(argc, argv, ratios);
}
