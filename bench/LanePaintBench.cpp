// Timeline lanes at real sizes: one frame of a 1280×420 view scrolled into the middle of 2,000 and
// of 10,000 clips (on 20 tracks), each beside the same view holding only the clips it shows; and
// the hand-over of a snapshot in which one clip moved, at both sizes, so that what a snapshot costs
// can be read against what changed.

#include "bench/BenchKit.h"

#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"

#include <QHash>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <memory>

using namespace quorvel;

namespace {

constexpr int trackCount = 20;
constexpr double clipPitch = 2.5; // seconds from one clip's start to the next
constexpr double pixelsPerSecond = 40;
const QSize viewSize(1280, 420);

// Random identities, as the editor gives them, the same for a clip in every snapshot of a run.
const QUuid &identity(int track, int clip)
{
    static QHash<std::pair<int, int>, QUuid> made;
    QUuid &id = made[{track, clip}];
    if (id.isNull())
        id = QUuid::createUuid();
    return id;
}

// The clips of `clipsPerTrack` per track; with `window` set only those meeting that time range.
TimelineSnapshot clips(int clipsPerTrack, std::optional<std::pair<double, double>> window = std::nullopt)
{
    static const QStringList kinds{QStringLiteral("video"), QStringLiteral("audio"), QStringLiteral("text"),
                                   QStringLiteral("image"), QStringLiteral("sticker")};
    QList<TimelineTrackSnapshot> tracks;
    for (int t = 0; t < trackCount; ++t) {
        TimelineTrackSnapshot track;
        track.id = identity(t, -1);
        track.name = QStringLiteral("Track %1").arg(t);
        track.type = kinds[t % kinds.size()];
        track.zIndex = -t;
        for (int c = 0; c < clipsPerTrack; ++c) {
            TimelineSegmentSnapshot clip;
            clip.id = identity(t, c);
            clip.name = QStringLiteral("Clip %1").arg(c);
            clip.type = track.type;
            clip.start = c * clipPitch;
            clip.duration = 2;
            if (c % 10 == 0)
                clip.transitionName = QStringLiteral("cross-dissolve");
            if (window && (clip.start + clip.duration < window->first || clip.start > window->second))
                continue;
            track.segments.append(clip);
        }
        tracks.append(track);
    }
    TimelineSnapshot snapshot = TimelineSnapshot::empty().withTracks(tracks);
    snapshot.pixelsPerSecond = pixelsPerSecond;
    snapshot.projectDuration = clipsPerTrack * clipPitch; // the same width with or without the far clips
    return snapshot;
}

// The lanes in their scroll area, scrolled to the middle of the timeline and laid out.
struct ShownLanes {
    std::unique_ptr<QScrollArea> area = std::make_unique<QScrollArea>();
    LaneContentView *lanes = new LaneContentView;
    QImage frame{viewSize, QImage::Format_ARGB32_Premultiplied};
    double scrollX = 0;

    explicit ShownLanes(const TimelineSnapshot &snapshot, double middleSeconds)
    {
        area->setWidget(lanes);
        area->setWidgetResizable(false);
        lanes->scroller().setEnclosingScrollArea(area.get());
        area->resize(viewSize);
        lanes->resize(viewSize);
        lanes->apply(snapshot, false);
        lanes->layoutPass().layoutIfNeeded();
        scrollX = std::max(0.0, middleSeconds * pixelsPerSecond - viewSize.width() / 2.0);
        area->horizontalScrollBar()->setValue(int(scrollX));
        lanes->layoutPass().layoutIfNeeded();
    }

    // One frame of what the scroll area shows, painted as a repaint of the visible area would be.
    void paintFrame()
    {
        const QRect visible(int(scrollX), 0, viewSize.width(), viewSize.height());
        QPainter painter(&frame);
        lanes->render(&painter, QPoint(), QRegion(visible), QWidget::DrawChildren);
    }
};

double middleOf(int clipsPerTrack) { return clipsPerTrack * clipPitch / 2; }

ShownLanes &lanesFor(int clipsPerTrack, bool onlyVisible)
{
    return bench::keptFixture<ShownLanes>(std::pair(clipsPerTrack, onlyVisible), [&] {
        const double middle = middleOf(clipsPerTrack);
        const double half = viewSize.width() / 2.0 / pixelsPerSecond + 5;
        return std::make_unique<ShownLanes>(
            onlyVisible ? clips(clipsPerTrack, std::pair(middle - half, middle + half)) : clips(clipsPerTrack), middle);
    });
}

void BM_PaintAll(benchmark::State &state, int perTrack)
{
    ShownLanes &shown = lanesFor(perTrack, false);
    for (auto _ : state)
        shown.paintFrame();
    state.counters["clips"] = double(perTrack) * trackCount;
}

void BM_PaintVisibleOnly(benchmark::State &state, int perTrack)
{
    ShownLanes &shown = lanesFor(perTrack, true);
    for (auto _ : state)
        shown.paintFrame();
}

// Two snapshots that differ in one clip's start, handed over in turn and laid out.
void BM_ApplyOneMovedClip(benchmark::State &state, int perTrack)
{
    ShownLanes &shown = lanesFor(perTrack, false);
    const TimelineSnapshot original = clips(perTrack);
    TimelineSnapshot moved = original;
    QList<TimelineTrackSnapshot> tracks = moved.tracks;
    tracks[3].segments[perTrack / 2].start += 0.25;
    moved = moved.withTracks(tracks);
    moved.pixelsPerSecond = original.pixelsPerSecond;
    moved.projectDuration = original.projectDuration;
    bool flip = false;
    for (auto _ : state) {
        shown.lanes->apply(flip ? original : moved, false);
        shown.lanes->layoutPass().layoutIfNeeded();
        flip = !flip;
    }
}

// 100 and 500 clips on each of the 20 tracks: 2,000 and 10,000 clips.
BENCHMARK_CAPTURE(BM_PaintAll, 2000, 100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintAll, 10000, 500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintVisibleOnly, 2000, 100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintVisibleOnly, 10000, 500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ApplyOneMovedClip, 2000, 100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ApplyOneMovedClip, 10000, 500)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::runOffscreenWidgetBenchmarks(
        argc, argv,
        {{"Lane paint of a 1280x420 view over 2,000 clips, against the view holding only its visible clips",
          "BM_PaintAll/2000", "BM_PaintVisibleOnly/2000", {}, &bench::goals::lanePaint},
         {"Lane paint of a 1280x420 view over 10,000 clips, against the view holding only its visible clips",
          "BM_PaintAll/10000", "BM_PaintVisibleOnly/10000", {}, &bench::goals::lanePaint},
         {"Snapshot hand-over with one clip moved, 10,000 clips against 2,000", "BM_ApplyOneMovedClip/10000",
          "BM_ApplyOneMovedClip/2000", {}, nullptr}});
}
