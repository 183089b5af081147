// The parallel frame-rendered exports of a 2 s 1080p draft (a clip made by ffmpeg filling the
// canvas, a title above it and a tone) against one run of the same draft: in-process slices with
// 1, 2 and 4 workers and 4 worker processes of export_to_video_impl, each as a ratio to the
// single run. All four export the same project YAML document from disk.

#include "bench/BenchKit.h"

#include "Quorvel/editor/rendering/frame-export/ParallelExport.h"
#include "Quorvel/editor/rendering/frame-export/YAMLExport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <QCoroTask>
#include <benchmark/benchmark.h>

using namespace quorvel;

namespace {

// Must agree with the lengths spelled out in the ffmpeg inputs (d=2) and in the YAML steps; only
// the worker-process run reads this constant.
constexpr double kDraftSeconds = 2;

// The folder with the clip and its YAML document, made by the first caller. The static's
// initializer runs once per process, so whichever benchmark a filter leaves to run first prepares
// the files, and later calls just return the path.
QString projectFolder()
{
    static const QString made = [] {
        const QString folder = bench::scratchPath() + QStringLiteral("/parallel-export");
        QDir().mkpath(folder);
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                      QStringLiteral("-i"), QStringLiteral("testsrc2=s=1920x1080:r=30:d=2"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                      QStringLiteral("-i"), QStringLiteral("sine=f=440:d=2"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                      QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                      QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest"), folder + QStringLiteral("/clip.mp4")});
        // Waits up to ten minutes instead of QProcess's default 30 s, since the document written
        // next refers to the finished clip.
        ffmpeg.waitForFinished(600000);
        QFile yaml(folder + QStringLiteral("/draft.yml"));
        yaml.open(QIODevice::WriteOnly);
        // The clip is named relative to this folder, which is why both ways of exporting pass
        // projectFolder() along with the document. At 30 fps, 2 s make 60 frames.
        yaml.write("draft: {width: 1920, height: 1080, fps: 30}\n"
                   "assets:\n  clip: clip.mp4\n"
                   "steps:\n"
                   "  - add_video: {resource: $assets.clip, target_start: 0, start: 0, end: 2}\n"
                   "  - add_audio: {resource: $assets.clip, target_start: 0, start: 0, end: 2}\n"
                   "  - add_text: {text: \"Parallel export\", start: 0, duration: 2, font_size: 90}\n");
        return folder;
    }();
    return made;
}

QByteArray draftYAML()
{
    QFile yaml(projectFolder() + QStringLiteral("/draft.yml"));
    yaml.open(QIODevice::ReadOnly);
    return yaml.readAll();
}

// With nullopt the request's worker count is unset, which is the single run used as baseline. A
// count of 1 is a different case: it asks for the parallel path with one worker, so its ratio
// shows what that path costs before any gain from sharing the work. The coroutine is waited for in
// a nested event loop, so an application object must exist.
bool exportInProcess(std::optional<int> workers)
{
    ImageRendererExport::YAMLExportRequest request;
    request.yamlData = draftYAML();
    request.outputURL = QUrl::fromLocalFile(bench::scratchPath() + QStringLiteral("/parallel-export-out.mp4"));
    request.workingDirectory = projectFolder();
    request.parallelInProcessWorkers = workers;
    return QCoro::waitFor(ImageRendererExport::exportFromYAML(request)).success;
}

void BM_SingleRun(benchmark::State &state)
{
    for (auto _ : state)
        if (!exportInProcess(std::nullopt))
            state.SkipWithError("the single run failed");
}

void inProcessWorkers(benchmark::State &state, int workers)
{
    for (auto _ : state)
        if (!exportInProcess(workers))
            state.SkipWithError("the in-process export failed");
}

// One function each: the ratios are kept by function name.
void BM_InProcessOneWorker(benchmark::State &state) { inProcessWorkers(state, 1); }
void BM_InProcessTwoWorkers(benchmark::State &state) { inProcessWorkers(state, 2); }
void BM_InProcessFourWorkers(benchmark::State &state) { inProcessWorkers(state, 4); }

void BM_FourWorkerProcesses(benchmark::State &state)
{
    const QString output = bench::scratchPath() + QStringLiteral("/parallel-export-processes.mp4");
    // Only the duration is set here: the clip, tone and title come from the YAML document whose
    // path is handed over below.
    Draft draft;
    draft.duration = kDraftSeconds;
    ImageRendererExportConfig config(QUrl::fromLocalFile(output));
    // Repeats the document's draft line (1920x1080 at 30 fps); if the two differed, the ratio
    // would compare unequal work.
    config.width = 1920;
    config.height = 1080;
    config.fps = 30;
    for (auto _ : state) {
        // The values are positional, so their order matters: 4 is the number of workers, followed
        // by the runner executable, the document and its folder.
        const ImageRendererExportResult result = QCoro::waitFor(ImageRendererExport::exportWithWorkerProcesses(
            {draft, QUrl::fromLocalFile(output), config, 4, QStringLiteral(QUORVEL_EXPORT_RUNNER_EXECUTABLE),
             projectFolder() + QStringLiteral("/draft.yml"), projectFolder()}));
        if (!result.success)
            state.SkipWithError("the worker-process export failed");
    }
}

// Wall-clock time is what counts in all five, because the processor time of the calling thread
// would leave out work done on other threads or in worker processes. One iteration is one whole
// export, and the repetitions supply the samples.
BENCHMARK(BM_SingleRun)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(bench::repetitions)->UseRealTime();
BENCHMARK(BM_InProcessOneWorker)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(bench::repetitions)->UseRealTime();
BENCHMARK(BM_InProcessTwoWorkers)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(bench::repetitions)->UseRealTime();
BENCHMARK(BM_InProcessFourWorkers)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(bench::repetitions)->UseRealTime();
BENCHMARK(BM_FourWorkerProcesses)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(bench::repetitions)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The names must match the registered functions exactly. The first is divided by the second:
    // 900 ms against a single run of 1,800 ms would give 0.5, so below 1 is faster.
    const std::vector<bench::Ratio> ratios{
        {"1 in-process worker over the single run", "BM_InProcessOneWorker", "BM_SingleRun", {}},
        {"2 in-process workers over the single run", "BM_InProcessTwoWorkers", "BM_SingleRun", {}},
        {"4 in-process workers over the single run", "BM_InProcessFourWorkers", "BM_SingleRun", {}},
        {"4 worker processes over the single run", "BM_FourWorkerProcesses", "BM_SingleRun", {}},
    };
    return bench::runOffscreenGuiBenchmarks(argc, argv, ratios);
}
