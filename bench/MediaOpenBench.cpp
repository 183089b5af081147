// The editor's media open (MediaAsset::open, as the player, stills and exports open a clip) of
// headers an agent may write: an edit list of a million and of four million entries (12 and
// 48 MB; before the header walk they cost FFmpeg 0.8 to 5.3 GB and up to 23 s), a sample size
// table and a run of samples claiming far more than their boxes hold, and the honest camera clip
// they were made from. Each open's time and the peak memory it adds are judged on their own.

#include "bench/BenchKit.h"

#include "platform/media/MediaAsset.h"
#include "tests/testkit/MP4Boxes.h"

#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

using namespace quorvel;
using namespace quorvel::testing::MP4Boxes;

namespace {

QByteArray madeClip(const QStringList &extra)
{
    const QString path = bench::scratchPath() + QStringLiteral("/made.mp4");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=2",
                                                       "-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g", "30"}
                                               + extra + QStringList{path});
    ffmpeg.waitForFinished(600000);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file of one case, written once.
QString header(const QString &name)
{
    const QString path = bench::scratchPath() + u'/' + name + QStringLiteral(".mp4");
    if (QFile::exists(path))
        return path;
    const QByteArray honest = madeClip({});
    QByteArray bytes;
    if (name == u"honest")
        bytes = honest;
    else if (name == u"edits-1M")
        bytes = withChild(honest, {"moov", "trak"}, "edts", editList(1000000), "tkhd");
    else if (name == u"edits-4M")
        bytes = withChild(honest, {"moov", "trak"}, "edts", editList(4000000), "tkhd");
    else if (name == u"sample-sizes-claimed")
        bytes = withChild(honest, {"moov", "trak", "mdia", "minf", "stbl"}, "stsz",
                          box("stsz", be32(0) + be32(0) + be32(1000000000) + QByteArray(64, '\0')));
    else if (name == u"run-claimed")
        bytes = withChild(madeClip({"-movflags", "frag_keyframe+empty_moov+default_base_moof"}), {"moof", "traf"}, "trun",
                          box("trun", be32(0) + be32(1u << 28)));
    QFile file(path);
    if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

void BM_OpenHeader(benchmark::State &state, const char *name)
{
    const QString path = header(QString::fromLatin1(name));
    if (path.isEmpty()) {
        state.SkipWithError("cannot make the file");
        return;
    }
    double added = 0;
    for (auto _ : state)
        added = std::max(added, bench::residentPeakAddedBy([&] { benchmark::DoNotOptimize(MediaAsset::open(path).ok()); }));
    state.counters["peakAddedMB"] = added / 1e6;
}

BENCHMARK_CAPTURE(BM_OpenHeader, honest, "honest")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(bench::repetitions);
BENCHMARK_CAPTURE(BM_OpenHeader, edits_1M, "edits-1M")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(bench::repetitions);
BENCHMARK_CAPTURE(BM_OpenHeader, edits_4M, "edits-4M")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(bench::repetitions);
BENCHMARK_CAPTURE(BM_OpenHeader, sample_sizes_claimed, "sample-sizes-claimed")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(bench::repetitions);
BENCHMARK_CAPTURE(BM_OpenHeader, run_claimed, "run-claimed")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(bench::repetitions);

} // namespace

int main(int argc, char **argv)
{
    std::vector<bench::Ratio> ratios;
    for (const char *name : {"honest", "edits_1M", "edits_4M", "sample_sizes_claimed", "run_claimed"}) {
        const std::string subject = std::string("BM_OpenHeader/") + name;
        ratios.push_back({std::string("media open time of ") + name, subject, {}, {}, &bench::goals::mediaOpenTime});
        ratios.push_back({std::string("media open memory added by ") + name, subject, {}, "peakAddedMB", &bench::goals::mediaOpenMemory});
    }
    return bench::runBenchmarks(argc, argv, ratios, {}, bench::repetitions);
}
