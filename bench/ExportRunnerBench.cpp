// The FFmpeg export of export_to_video_impl. Its time on a 60-cut, 4-title draft against FFmpeg
// alone running the very graph the runner saves for that draft (the runner's own cost: reading
// the draft, drawing the titles, building the graph; goal at most 1.1×), and the peak memory of
// an export against its number of cuts (100, 400, 1,600 cuts of 0.1 s from one clip; goal: 400
// and 1,600 cuts within 2× of 100).

#include "bench/BenchKit.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <vector>

extern char **environ;

using namespace quorvel;

namespace {

// Runs a program to its end and returns its peak resident size in KiB, its own and that of the
// children it waited for (FFmpeg); -1 when it failed.
long runMeasured(const QStringList &command, const QString &folder)
{
    std::vector<QByteArray> words;
    for (const QString &word : command)
        words.push_back(word.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.toLocal8Bit().constData());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

QString runner() { return QStringLiteral(QUORVEL_EXPORT_RUNNER_EXECUTABLE); }

QString folder()
{
    static const QString made = [] {
        const QString path = bench::scratchPath() + QStringLiteral("/export");
        QDir().mkpath(path);
        return path;
    }();
    return made;
}

// An 8 s clip with a test picture and a tone, made once.
QString clip()
{
    static const QString path = [] {
        const QString file = folder() + QStringLiteral("/clip.mp4");
        runMeasured({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1080x1920:rate=30:duration=8", "-f", "lavfi",
                     "-i", "sine=frequency=440:duration=8", "-c:v", "libx264", "-preset", "ultrafast", "-g", "30", "-pix_fmt",
                     "yuv420p", "-c:a", "aac", "-shortest", file},
                    folder());
        return file;
    }();
    return path;
}

// A draft of `cuts` cuts of `length` seconds from the clip, and `titles` titles over them.
QString draft(const QString &name, int width, int height, int cuts, double length, int titles)
{
    QString yaml = QStringLiteral("draft: {width: %1, height: %2, fps: 30}\nassets:\n  clip: %3\nsteps:\n").arg(width).arg(height).arg(clip());
    for (int cut = 0; cut < cuts; ++cut) {
        const double from = (cut * 7 % 70) * 0.1;
        yaml += QStringLiteral("  - add_video: {resource: $assets.clip, target_start: %1, start: %2, end: %3}\n")
                    .arg(cut * length, 0, 'f', 2)
                    .arg(from, 0, 'f', 2)
                    .arg(from + length, 0, 'f', 2);
    }
    const double span = cuts * length / std::max(titles, 1);
    for (int title = 0; title < titles; ++title) {
        yaml += QStringLiteral("  - add_text: {text: \"Title %1\", start: %2, duration: %3, font_size: 80}\n")
                    .arg(title + 1)
                    .arg(title * span, 0, 'f', 2)
                    .arg(span, 0, 'f', 2);
    }
    const QString path = folder() + u'/' + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(yaml.toUtf8());
    return path;
}

// The saved command's words, as the runner recorded them for the draft (graph script beside it).
QStringList savedCommand(const QString &yaml)
{
    const QString record = folder() + QStringLiteral("/saved.txt");
    if (!QFile::exists(record))
        runMeasured({runner(), folder() + QStringLiteral("/saved.mp4"), "--yaml-config", yaml, "--save-ffmpeg-cmd", record}, folder());
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed().split(u' ');
}

// The saved command renders at 1080 × 1920, so the draft is that size too: both run one graph.
QString sixtyCuts() { return draft(QStringLiteral("sixty.yml"), 1080, 1920, 60, 0.2, 4); }

void BM_RunnerExport(benchmark::State &state)
{
    const QString yaml = sixtyCuts();
    for (auto _ : state) {
        if (runMeasured({runner(), folder() + QStringLiteral("/runner.mp4"), "--yaml-config", yaml, "--use-ffmpeg"}, folder()) < 0)
            state.SkipWithError("the export failed");
    }
}

void BM_SavedGraphInFFmpeg(benchmark::State &state)
{
    const QStringList command = savedCommand(sixtyCuts());
    for (auto _ : state) {
        if (command.isEmpty() || runMeasured(command, folder()) < 0)
            state.SkipWithError("FFmpeg failed on the saved command");
    }
}

void BM_PeakMemory(benchmark::State &state, int cuts)
{
    const QString yaml = draft(QStringLiteral("cuts-%1.yml").arg(cuts), 320, 180, cuts, 0.1, 0);
    long peak = 0;
    for (auto _ : state) {
        peak = runMeasured({runner(), folder() + QStringLiteral("/cuts.mp4"), "--yaml-config", yaml, "--use-ffmpeg"}, folder());
        if (peak < 0)
            state.SkipWithError("the export failed");
    }
    state.counters["peak_kib"] = double(peak);
}

BENCHMARK(BM_RunnerExport)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(bench::longRunRepetitions)->UseRealTime();
BENCHMARK(BM_SavedGraphInFFmpeg)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(bench::longRunRepetitions)->UseRealTime();
BENCHMARK_CAPTURE(BM_PeakMemory, 100cuts, 100)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(bench::longRunRepetitions)->UseRealTime();
BENCHMARK_CAPTURE(BM_PeakMemory, 400cuts, 400)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(bench::longRunRepetitions)->UseRealTime();
// The longest run by far: one repetition, its peak against the first of the 100-cut runs.
BENCHMARK_CAPTURE(BM_PeakMemory, 1600cuts, 1600)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    const std::vector<bench::Ratio> ratios{
        {"runner export against FFmpeg on its saved graph", "BM_RunnerExport", "BM_SavedGraphInFFmpeg", {}, &bench::goals::exportRunner},
        {"peak memory 400 against 100 cuts", "BM_PeakMemory/400cuts", "BM_PeakMemory/100cuts", "peak_kib", &bench::goals::exportPeakMemory},
        {"peak memory 1600 against 100 cuts", "BM_PeakMemory/1600cuts", "BM_PeakMemory/100cuts", "peak_kib", &bench::goals::exportPeakMemory},
    };
    return bench::runBenchmarks(argc, argv, ratios);
}
