// Timeline lanes: one layout pass over 2,000 clips on 20 tracks with warm pools (every clip keeps
// its layer, nothing is allocated), beside the hand-over of an equal snapshot, which costs only
// the comparison. The ratio shows what a pass costs against the cheapest way through.

#include "bench/BenchKit.h"

#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"


#include <benchmark/benchmark.h>

using namespace quorvel;

namespace {

constexpr int trackCount = 20;
constexpr int clipsPerTrack = 100;

TimelineSnapshot twoThousandClips()
{
    static const QStringList kinds{QStringLiteral("video"), QStringLiteral("audio"), QStringLiteral("text"),
                                   QStringLiteral("image"), QStringLiteral("sticker")};
    QList<TimelineTrackSnapshot> tracks;
    for (int t = 0; t < trackCount; ++t) {
        TimelineTrackSnapshot track;
        track.id = QUuid::createUuid();
        track.name = QStringLiteral("Track %1").arg(t);
        track.type = kinds[t % kinds.size()];
        track.zIndex = -t;
        for (int c = 0; c < clipsPerTrack; ++c) {
            TimelineSegmentSnapshot clip;
            clip.id = QUuid::createUuid();
            clip.name = QStringLiteral("Clip %1").arg(c);
            clip.type = track.type;
            clip.start = c * 2.5;
            clip.duration = 2;
            if (c % 10 == 0)
                clip.transitionName = QStringLiteral("cross-dissolve");
            track.segments.append(clip);
        }
        tracks.append(track);
    }
    TimelineSnapshot snapshot = TimelineSnapshot::empty().withTracks(tracks);
    snapshot.pixelsPerSecond = 40;
    snapshot.projectDuration = clipsPerTrack * 2.5;
    return snapshot;
}

// The lanes with the snapshot laid out once, so that the pools are warm.
LaneContentView &warmLanes()
{
    static LaneContentView *const lanes = [] {
        auto *view = new LaneContentView;
        view->resize(1400, 900);
        view->apply(twoThousandClips(), false);
        view->layoutPass().layoutIfNeeded();
        return view;
    }();
    return *lanes;
}

void BM_LayoutPass(benchmark::State &state)
{
    LaneContentView &lanes = warmLanes();
    for (auto _ : state) {
        lanes.layoutPass().setNeedsLayout();
        lanes.layoutPass().layoutIfNeeded();
    }
    state.counters["clips"] = trackCount * clipsPerTrack;
    state.counters["pooled"] = double(lanes.layers().layerPool().segmentLayers().size());
}

void BM_EqualSnapshot(benchmark::State &state)
{
    LaneContentView &lanes = warmLanes();
    const TimelineSnapshot equal = lanes.snapshot(); // compared field by field, clip by clip
    for (auto _ : state)
        lanes.apply(equal, false);
}

BENCHMARK(BM_LayoutPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EqualSnapshot)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::runOffscreenWidgetBenchmarks(argc, argv,
                                {{"Lane layout pass over 2,000 clips with warm pools, against an equal snapshot",
                                  "BM_LayoutPass", "BM_EqualSnapshot", {}}});
}
