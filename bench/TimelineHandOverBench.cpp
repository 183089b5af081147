// The timeline's hand-over of a one-clip change: an editor store holding 20 tracks, the timeline
// host over it and the lanes bound to the host in a 1280×420 view; one clip in the middle of one
// track moves by a quarter second and back, as an edit and its undo, and each time the host maps
// the store, builds the snapshot and the lanes apply it and lay it out. The same at 10,000 clips
// and at 100: what a change costs should follow what changed, not the timeline's length.

#include "bench/BenchKit.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneView.h"
#include "Quorvel/editor/ui/timeline/TimelineHost.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace quorvel;

namespace {

constexpr int trackCount = 20;
constexpr double clipPitch = 2.5; // seconds from one clip's start to the next

QList<TrackRowModel> storeTracks(int clipsPerTrack)
{
    static const QList<AssetModelType> kinds{AssetModelType::video, AssetModelType::audio, AssetModelType::text,
                                             AssetModelType::image, AssetModelType::sticker};
    QList<TrackRowModel> tracks;
    for (int t = 0; t < trackCount; ++t) {
        const AssetModelType type = kinds[t % kinds.size()];
        const QString name = t == 0 ? QStringLiteral("main") : QStringLiteral("Track %1").arg(t);
        QList<SegmentModel> segments;
        for (int c = 0; c < clipsPerTrack; ++c) {
            SegmentModel fields;
            fields.id = QUuid::createUuid();
            fields.type = type;
            fields.trackName = name;
            fields.targetStart = c * clipPitch;
            fields.duration = 2;
            fields.sourceEnd = 2;
            if (type == AssetModelType::text)
                fields.text = QStringLiteral("Title %1").arg(c);
            if (c % 10 == 0)
                fields.transition = SegmentTransitionModel{QStringLiteral("cross-dissolve"), 0.5};
            segments.append(SegmentModel::make(fields));
        }
        tracks.append(TrackRowModel::make(QUuid::createUuid(), type, name, -t, std::nullopt, segments));
    }
    return tracks;
}

// A store, its host and the lanes bound to it, laid out over the timeline.
struct HandOver {
    EditorStore store;
    std::unique_ptr<TimelineHost> host;
    std::unique_ptr<TimelineLaneView> lanes = std::make_unique<TimelineLaneView>();
    QList<TrackRowModel> original;
    QList<TrackRowModel> moved;

    explicit HandOver(int clipsPerTrack)
        : original(storeTracks(clipsPerTrack))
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
        QCoreApplication::sendPostedEvents(lanes.get(), QEvent::MetaCall);
        lanes->contentView()->layoutIfNeeded();
    }

    // The store's change, outside the measured time, with the events it queued dropped.
    void change(bool toMoved)
    {
        store.setTracks(toMoved ? moved : original);
        QCoreApplication::removePostedEvents(nullptr, QEvent::LayoutRequest);
    }
};

HandOver &handOverFor(int clipsPerTrack)
{
    static std::map<int, std::unique_ptr<HandOver>> made;
    auto &slot = made[clipsPerTrack];
    if (!slot)
        slot = std::make_unique<HandOver>(clipsPerTrack);
    return *slot;
}

void BM_OneClipHandOver(benchmark::State &state, int clipsPerTrack)
{
    HandOver &subject = handOverFor(clipsPerTrack);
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

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks(
        argc, argv,
        {{"Timeline hand-over of a one-clip change at 10,000 clips, against the same at 100 clips",
          "BM_OneClipHandOver/10000", "BM_OneClipHandOver/100", {}, &bench::goals::timelineHandOver}},
        [](int &count, char **arguments) -> std::unique_ptr<QCoreApplication> {
            return std::make_unique<QApplication>(count, arguments);
        });
}
