// The FFmpeg export of export_to_video_impl on drafts of 10, 50, 200 and 1,000 cuts of 0.1 s
// from one clip under two titles, at 320 × 180: its time against FFmpeg alone running the very
// runs the runner saves for the draft (the runner's own cost: reading the draft, drawing the
// titles, building the graphs; goals: the 1 s draft of 10 cuts at most 1.05×, 50 and 200 cuts at
// most 0.75×, where the runner's stretches encode side by side), five repetitions of each
// interleaved with those of its baseline; its time per cut as the cuts grow fourfold (goal: 200
// cuts within 1.2× per cut of 50, so the runner's cost stays in line with the length) and its
// peak memory (goal: 1,000 cuts, a hundred times the draft, within 2× of 10). Pin the program to the
// cores both sides may use (taskset -c), so that neither has more of the machine than the other.

#include "bench/BenchKit.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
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
        runMeasured({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=8", "-f", "lavfi", "-i",
                     "sine=frequency=440:duration=8", "-c:v", "libx264", "-preset", "ultrafast", "-g", "30", "-pix_fmt", "yuv420p",
                     "-c:a", "aac", "-shortest", file},
                    folder());
        return file;
    }();
    return path;
}

// A draft of `cuts` cuts of 0.1 s from the clip, every one a range of its own up to 231 (each
// starting on a frame), and two titles over them.
QString draft(int cuts)
{
    QString yaml = QStringLiteral("draft: {width: 320, height: 180, fps: 30}\nassets:\n  clip: %1\nsteps:\n").arg(clip());
    for (int cut = 0; cut < cuts; ++cut) {
        const double from = (cut * 37 % 231) / 30.0;
        yaml += QStringLiteral("  - add_video: {resource: $assets.clip, target_start: %1, start: %2, end: %3}\n")
                    .arg(cut * 0.1, 0, 'f', 2)
                    .arg(from, 0, 'f', 4)
                    .arg(from + 0.1, 0, 'f', 4);
    }
    const double span = cuts * 0.1 / 2;
    for (int title = 0; title < 2; ++title) {
        yaml += QStringLiteral("  - add_text: {text: \"Title %1\", start: %2, duration: %3, font_size: 30}\n")
                    .arg(title + 1)
                    .arg(title * span, 0, 'f', 2)
                    .arg(span, 0, 'f', 2);
    }
    const QString path = folder() + QStringLiteral("/cuts-%1.yml").arg(cuts);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(yaml.toUtf8());
    return path;
}

// The saved runs' words, one command a line, as the runner recorded them for the draft (graph
// scripts, titles and the stretches they write in the folder beside the record).
QList<QStringList> savedRuns(int cuts)
{
    const QString record = folder() + QStringLiteral("/saved-%1.txt").arg(cuts);
    if (!QFile::exists(record))
        runMeasured({runner(), folder() + QStringLiteral("/saved.mp4"), "--yaml-config", draft(cuts), "--save-ffmpeg-cmd", record}, folder());
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> runs;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
        runs << line.trimmed().split(u' ');
    return runs;
}

void report(benchmark::State &state, int cuts, long peak, double seconds)
{
    state.counters["peak_kib"] = double(peak);
    state.counters["seconds_per_cut"] = seconds / cuts;
}

void BM_RunnerExport(benchmark::State &state, int cuts)
{
    const QString yaml = draft(cuts);
    long peak = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        peak = runMeasured({runner(), folder() + QStringLiteral("/runner.mp4"), "--yaml-config", yaml, "--use-ffmpeg"}, folder());
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (peak < 0)
            state.SkipWithError("the export failed");
    }
    report(state, cuts, peak, seconds);
}

void BM_SavedRunsInFFmpeg(benchmark::State &state, int cuts)
{
    const QList<QStringList> runs = savedRuns(cuts);
    long peak = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        peak = runs.isEmpty() ? -1 : 0;
        for (const QStringList &run : runs)
            peak = peak < 0 ? peak : std::max(peak, runMeasured(run, folder()));
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (peak < 0)
            state.SkipWithError("FFmpeg failed on the saved runs");
    }
    report(state, cuts, peak, seconds);
}

BENCHMARK_CAPTURE(BM_RunnerExport, 10cuts, 10)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_SavedRunsInFFmpeg, 10cuts, 10)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_RunnerExport, 50cuts, 50)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_SavedRunsInFFmpeg, 50cuts, 50)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_RunnerExport, 200cuts, 200)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_SavedRunsInFFmpeg, 200cuts, 200)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
// The longest draft is measured for its memory alone.
BENCHMARK_CAPTURE(BM_RunnerExport, 1000cuts, 1000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    using bench::goals::exportPeakMemory, bench::goals::exportRunner, bench::goals::exportShortDraft,
        bench::goals::exportTimePerCutGrowth;
    const std::vector<bench::Ratio> ratios{
        {"runner export of a 1 s draft against FFmpeg on its saved runs", "BM_RunnerExport/10cuts", "BM_SavedRunsInFFmpeg/10cuts", {},
         &exportShortDraft},
        {"runner export of 50 cuts against FFmpeg on its saved runs", "BM_RunnerExport/50cuts", "BM_SavedRunsInFFmpeg/50cuts", {}, &exportRunner},
        {"runner export of 200 cuts against FFmpeg on its saved runs", "BM_RunnerExport/200cuts", "BM_SavedRunsInFFmpeg/200cuts", {},
         &exportRunner},
        {"time per cut, 200 against 50 cuts", "BM_RunnerExport/200cuts", "BM_RunnerExport/50cuts", "seconds_per_cut", &exportTimePerCutGrowth},
        {"peak memory 1000 against 10 cuts", "BM_RunnerExport/1000cuts", "BM_RunnerExport/10cuts", "peak_kib", &exportPeakMemory},
    };
    return bench::runBenchmarks(argc, argv, ratios);
}
