// One composition build of a 500-segment draft (five video tracks of 100 one-second clips, every
// other cut a dissolve, every fifth a pull-in, one clip with feature zoom per track) beside a deep
// copy of the same track list, the least a build must do with its input. Sources are one 1080p
// clip made with ffmpeg, opened once into the frame loader's asset cache.

#include "bench/BenchKit.h"

#include "Quorvel/editor/rendering/playback/CompositionBuilder.h"
#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"

#include <QProcess>

#include <benchmark/benchmark.h>

using namespace quorvel;

namespace {

// Times two benchmarks on the same generated track list: one rebuilds the list by hand, the other
// passes it to CompositionBuilder::build. Both call benchTracks() before their loop, so generating
// the clip and filling in the segments stay outside the measured time. The clip path and the asset
// key are function-local statics shared by the segments, the loader's hash table and both
// benchmarks. main then reports the build time over the copy time.
constexpr int kTracks = 5;
constexpr int kSegmentsPerTrack = 100;

const QString &benchClip()
{
    // The static initialiser runs ffmpeg on the first call alone; later calls return the stored
    // path. It blocks until ffmpeg ends, for up to ten minutes (600000 ms), so the path is not
    // handed out while the file is still being written.
    static const QString path = [] {
        const QString made = bench::scratchPath() + QStringLiteral("/composition-1080p.mp4");
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                                QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                QStringLiteral("testsrc2=s=1920x1080:r=30:d=10"), QStringLiteral("-c:v"),
                                                QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                                                QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), made});
        ffmpeg.waitForFinished(600000);
        return made;
    }();
    return path;
}

const QUuid &benchAssetKey()
{
    // Has to be one value for the whole process: the segments carry it and the hashes given to the
    // build are looked up by it, so a fresh id per call would leave the two without a match.
    static const QUuid key = QUuid::createUuid();
    return key;
}

QList<CompositionTrackInput> benchTracks()
{
    QList<CompositionTrackInput> tracks;
    for (int t = 0; t < kTracks; ++t) {
        CompositionTrackInput track{QUuid::createUuid(), AssetModelType::video, QStringLiteral("Track %1").arg(t), std::nullopt,
                                    double(t), {}};
        for (int s = 0; s < kSegmentsPerTrack; ++s) {
            SegmentModel segment;
            segment.id = QUuid::createUuid();
            segment.trackName = track.trackName;
            segment.targetStart = s;
            segment.duration = 1;
            // Keeps each range inside the 10 s clip: starts cycle through 0 to 7, so the latest
            // range ends at 8 s.
            segment.sourceStart = (s % 8);
            segment.assetKey = benchAssetKey();
            // Only even segments get a transition, so the test for 5 picks multiples of 10: per
            // track 10 pull-ins (0, 10, 20 and so on) and 40 dissolves. Segment 5 gets none, and
            // segment 50 has both a pull-in and the zoom below.
            if (s % 2 == 0)
                segment.transition = SegmentTransitionModel{s % 5 == 0 ? QStringLiteral("Pull_in") : QStringLiteral("Dissolve"), 0.4};
            if (s == 50) {
                segment.zoomDuration = 0.5;
                segment.zoomLevelStart = 1;
                segment.zoomLevelEnd = 1.5;
            }
            track.segments.append({segment, benchClip()});
        }
        tracks.append(track);
    }
    return tracks;
}

void BM_CopyTrackList(benchmark::State &state)
{
    const QList<CompositionTrackInput> tracks = benchTracks();
    for (auto _ : state) {
        QList<CompositionTrackInput> copy;
        for (const auto &track : tracks) {
            CompositionTrackInput duplicate = track;
            // The copied QList still shares its storage with the source. Starting from an empty
            // list makes the loop copy each segment; without the reset the appends would follow
            // the 100 already there and give 200.
            duplicate.segments = {};
            for (const auto &item : track.segments)
                duplicate.segments.append(item);
            copy.append(duplicate);
        }
        benchmark::DoNotOptimize(copy);
    }
}

void BM_BuildComposition(benchmark::State &state)
{
    const QList<CompositionTrackInput> tracks = benchTracks();
    PreviewFrameLoader::Limits limits;
    limits.mediaDirectory = bench::scratchPath() + QStringLiteral("/media");
    // One loader serves every iteration, so what it has cached from the clip carries over from one
    // build to the next.
    const auto loader = PreviewFrameLoader::create(limits);
    const QHash<QUuid, QString> hashes{{benchAssetKey(), QStringLiteral("bench-clip")}};
    qsizetype tracksMade = 0;
    for (auto _ : state) {
        const auto result = CompositionBuilder::build(tracks, *loader, hashes, {}, {1920, 1080, 30, std::nullopt}, std::nullopt);
        // A build without a composition counts as 0 tracks. The counter reports the last
        // iteration's value, so a 0 there shows that the timed build produced nothing.
        tracksMade = result.composition ? result.composition->trackCount() : 0;
        benchmark::DoNotOptimize(result);
    }
    state.counters["tracks"] = double(tracksMade);
}

BENCHMARK(BM_CopyTrackList)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_BuildComposition)->Unit(benchmark::kMillisecond)->MinTime(1);

} // namespace

int main(int argc, char **argv)
{
    // The build comes first and the copy second as its baseline: a build of 6 ms over a copy of 2
    // ms reads as 3. No goal is attached to this ratio.
    const std::vector<bench::Ratio> ratios{
        {"a 500-segment build over copying its track list", "BM_BuildComposition", "BM_CopyTrackList", {}},
    };
    return bench::runBenchmarks(argc, argv, ratios);
}
