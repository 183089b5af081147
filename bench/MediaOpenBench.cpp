// The editor's media open (MediaAsset::open, as the player, stills and exports open a clip) of
// headers an agent may write: an edit list of a million and of four million entries (12 and
// 48 MB; before the header walk they cost FFmpeg 0.8 to 5.3 GB and up to 23 s), a sample size
// table and a run of samples claiming far more than their boxes hold, and the honest camera clip
// they were made from. Each open's time and the peak memory it adds are judged on their own.
// Samples without sizes (a fragment's run without per-sample fields, a sample size table of one
// size), past the bound and at it, are opened, shown (the first frame) and thumbnailed, as the
// player and the asset thumbnails do: an 8 MB run of 8 million took 13.7 s and 614 MB before.

#include "bench/BenchKit.h"

#include "platform/media/MP4HeaderBounds.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaAssetReader.h"
#include "platform/media/MediaImageGenerator.h"
#include "tests/testkit/MP4Boxes.h"

#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>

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

// The samples a case's name ends with: "limit" for the most the header walk lets through.
quint32 sampleCount(const QString &name)
{
    return name.endsWith(u"limit") ? quint32(MP4HeaderBounds::maxSamplesWithoutSizes) : 8000000;
}

// Each sample without a size still takes a byte of the file: padding holds them all.
QByteArray padded(const QByteArray &bytes)
{
    return bytes + box("free", QByteArray(9 << 20, '\0'));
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
    else if (name.startsWith(u"run-without-sizes-"))
        bytes = padded(withChild(madeClip({"-movflags", "frag_keyframe+empty_moov+default_base_moof"}), {"moof", "traf"}, "trun",
                                 box("trun", be32(0) + be32(sampleCount(name)))));
    else if (name.startsWith(u"one-size-"))
        bytes = padded(withChild(honest, {"moov", "trak", "mdia", "minf", "stbl"}, "stsz",
                                 box("stsz", be32(0) + be32(1) + be32(sampleCount(name)))));
    QFile file(path);
    if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// The time of one case's user action and the peak memory it adds.
void measure(benchmark::State &state, const char *name, const std::function<void(const QString &)> &action)
{
    const QString path = header(QString::fromLatin1(name));
    if (path.isEmpty()) {
        state.SkipWithError("cannot make the file");
        return;
    }
    double added = 0;
    for (auto _ : state)
        added = std::max(added, bench::residentPeakAddedBy([&] { action(path); }));
    state.counters["peakAddedMB"] = added / 1e6;
}

void BM_OpenHeader(benchmark::State &state, const char *name)
{
    measure(state, name, [](const QString &path) { benchmark::DoNotOptimize(MediaAsset::open(path).ok()); });
}

// Opened, its first frame decoded and a thumbnail made, whatever each step answers.
void showAndThumbnail(const QString &path)
{
    const auto opened = MediaAsset::open(path);
    if (!opened)
        return;
    MediaAssetReader reader(opened.value());
    benchmark::DoNotOptimize(reader.readVideoFrames(0, 0.1, [](const DecodedVideoFrame &) { return false; }).ok());
    MediaImageGenerator thumbnails(opened.value(), {.maximumSize = QSize(320, 180)});
    benchmark::DoNotOptimize(thumbnails.copyImage(1.0).ok());
}

void BM_ShowHeader(benchmark::State &state, const char *name)
{
    measure(state, name, showAndThumbnail);
}

const char *const shownCases[] = {"honest", "run-without-sizes-8M", "run-without-sizes-limit", "one-size-8M", "one-size-limit"};

BENCHMARK_CAPTURE(BM_ShowHeader, honest, "honest")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(bench::repetitions);
BENCHMARK_CAPTURE(BM_ShowHeader, run_without_sizes_8M, "run-without-sizes-8M")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(bench::repetitions);
BENCHMARK_CAPTURE(BM_ShowHeader, run_without_sizes_limit, "run-without-sizes-limit")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(bench::repetitions);
BENCHMARK_CAPTURE(BM_ShowHeader, one_size_8M, "one-size-8M")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(bench::repetitions);
BENCHMARK_CAPTURE(BM_ShowHeader, one_size_limit, "one-size-limit")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(bench::repetitions);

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
    for (const char *name : shownCases) {
        std::string benchName(name);
        std::replace(benchName.begin(), benchName.end(), '-', '_');
        const std::string subject = "BM_ShowHeader/" + benchName;
        ratios.push_back({"media show time of " + benchName, subject, {}, {}, &bench::goals::mediaShowTime});
        ratios.push_back({"media show memory added by " + benchName, subject, {}, "peakAddedMB", &bench::goals::mediaShowMemory});
    }
    return bench::runBenchmarks(argc, argv, ratios, {}, bench::repetitions);
}
