// The FFmpeg export of export_to_video_impl on drafts of 10, 50, 200 and 1,000 cuts of 0.1 s
// from one clip under two titles, at 320 × 180: its time against FFmpeg alone running the very
// runs the runner saves for the draft (the runner's own cost: reading the draft, drawing the
// titles, building the graphs; goals: the 1 s draft of 10 cuts at most 1.05×, 50 and 200 cuts at
// most 0.75×, where the runner's stretches encode side by side), five repetitions of each
// interleaved with those of its baseline; its time per cut as the cuts grow fourfold (goal: 200
// cuts within 1.2× per cut of 50, so the runner's cost stays in line with the length) and its
// peak memory (goal: 1,000 cuts, a hundred times the draft, within 2× of 10). Pin the program to the
// cores both sides may use (taskset -c), so that neither has more of the machine than the other.
//
// Built with QUORVEL_BENCH_CAMERA_EXPORT, a program of its own that exports a user's draft: cuts of
// three 1080p camera clips (grain, H.264 High at 35 Mb/s, BT.709, half-second pictures between
// key frames, 12 s, with sound) under five titles, at 1080p. Its time at 8 and 50 cuts of 0.1 s
// against FFmpeg on its saved runs (goals: at most 0.8× and 0.75×), and the memory of all its
// processes together (the runner and every FFmpeg it has running at once) at 500 distinct cuts of
// one frame of those clips, drawn at 480 × 270, against the same at 10 (goal: within 2.5×).

#include "bench/BenchKit.h"

#include <QDir>
#include <QFile>
#include <QSize>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

extern char **environ;

using namespace quorvel;

namespace {

// Starts a program in `folder` with its outputs thrown away; 0 when it could not start.
pid_t spawnQuiet(const QStringList &command, const QString &folder)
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
    return spawned == 0 ? pid : 0;
}

// Runs a program to its end and returns its peak resident size in KiB, its own and that of the
// children it waited for (FFmpeg); -1 when it failed.
long runMeasured(const QStringList &command, const QString &folder)
{
    const pid_t pid = spawnQuiet(command, folder);
    if (pid == 0)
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

#if !defined(QUORVEL_BENCH_CAMERA_EXPORT_MEMORY)
// The saved runs' words, one command a line, as the runner recorded them for the draft (graph
// scripts, titles and the stretches they write in the folder beside the record).
QList<QStringList> savedRunsOf(const QString &yaml, const QString &record)
{
    if (!QFile::exists(record))
        runMeasured({runner(), folder() + QStringLiteral("/saved.mp4"), "--yaml-config", yaml, "--save-ffmpeg-cmd", record}, folder());
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> runs;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
        runs << line.trimmed().split(u' ');
    return runs;
}

// Runs the saved runs one after another, as FFmpeg alone would: the most memory one of them held,
// -1 when one failed.
long runSaved(const QList<QStringList> &runs)
{
    long peak = runs.isEmpty() ? -1 : 0;
    for (const QStringList &run : runs)
        peak = peak < 0 ? peak : std::max(peak, runMeasured(run, folder()));
    return peak;
}
#endif

#if defined(QUORVEL_BENCH_CAMERA_EXPORT) || defined(QUORVEL_BENCH_CAMERA_EXPORT_MEMORY)

// Three 12 s clips as a camera writes them, made once: a moving test picture under heavy grain,
// H.264 High at 35 Mb/s tagged BT.709, a key frame every half second, and a tone.
const QStringList &cameraClips()
{
    static const QStringList made = [] {
        const QStringList pictures{QStringLiteral("testsrc2"), QStringLiteral("smptehdbars"), QStringLiteral("testsrc")};
        QStringList files;
        for (int i = 0; i < pictures.size(); ++i) {
            const QString file = folder() + QStringLiteral("/camera-%1.mp4").arg(i + 1);
            runMeasured({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", pictures.at(i) + "=size=1920x1080:rate=30:duration=12",
                         "-f", "lavfi", "-i", QStringLiteral("sine=frequency=%1:duration=12").arg(300 * (i + 1)), "-vf",
                         "noise=alls=24:allf=t,format=yuv420p", "-c:v", "libx264", "-profile:v", "high", "-preset", "superfast",
                         "-b:v", "35M", "-maxrate", "40M", "-bufsize", "40M", "-g", "15", "-colorspace", "bt709",
                         "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv", "-c:a", "aac", "-b:a", "192k",
                         file},
                        folder());
            files << file;
        }
        return files;
    }();
    return made;
}

// A draft of `cuts` cuts from the camera clips in turn, each `frames` frames long from the frame
// `firstFrame(cut)` gives, and five titles one after another over the whole of it.
QString cameraDraft(const QString &name, const QSize &size, int cuts, int frames, const std::function<int(int)> &firstFrame)
{
    QString yaml = QStringLiteral("draft: {width: %1, height: %2, fps: 30}\nassets:\n").arg(size.width()).arg(size.height());
    for (qsizetype i = 0; i < cameraClips().size(); ++i)
        yaml += QStringLiteral("  camera%1: %2\n").arg(i + 1).arg(cameraClips().at(i));
    yaml += QStringLiteral("steps:\n");
    for (int cut = 0; cut < cuts; ++cut) {
        const double from = firstFrame(cut) / 30.0;
        yaml += QStringLiteral("  - add_video: {resource: $assets.camera%1, target_start: %2, start: %3, end: %4}\n")
                    .arg(cut % 3 + 1)
                    .arg(cut * frames / 30.0, 0, 'f', 4)
                    .arg(from, 0, 'f', 4)
                    .arg(from + frames / 30.0, 0, 'f', 4);
    }
    const double span = cuts * frames / 30.0 / 5;
    for (int title = 0; title < 5; ++title) {
        yaml += QStringLiteral("  - add_text: {text: \"Title %1\", start: %2, duration: %3, font_size: 60}\n")
                    .arg(title + 1)
                    .arg(title * span, 0, 'f', 4)
                    .arg(span, 0, 'f', 4);
    }
    const QString path = folder() + QStringLiteral("/%1-%2.yml").arg(name).arg(cuts);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(yaml.toUtf8());
    return path;
}

#if defined(QUORVEL_BENCH_CAMERA_EXPORT)
// Cuts of 0.1 s from anywhere in the clips, each a range of its own.
QString cameraCuts(int cuts)
{
    return cameraDraft(QStringLiteral("camera-cuts"), QSize(1920, 1080), cuts, 3, [](int cut) { return cut * 37 % 351; });
}

void BM_CameraExport(benchmark::State &state, int cuts)
{
    const QString yaml = cameraCuts(cuts);
    for (auto _ : state) {
        if (runMeasured({runner(), folder() + QStringLiteral("/camera.mp4"), "--yaml-config", yaml, "--use-ffmpeg"}, folder()) < 0)
            state.SkipWithError("the export failed");
    }
}

void BM_CameraSavedRuns(benchmark::State &state, int cuts)
{
    const QList<QStringList> runs = savedRunsOf(cameraCuts(cuts), folder() + QStringLiteral("/camera-saved-%1.txt").arg(cuts));
    for (auto _ : state) {
        if (runSaved(runs) < 0)
            state.SkipWithError("FFmpeg failed on the saved runs");
    }
}

#else

// Cuts of one frame, every one a range of its own up to 504 of them, each at most six frames
// past a key frame, into a small picture: each cut still opens a decoder of its 1080p clip, and a
// draft of 500 of them exports in the time a benchmark program has.
QString cameraFrames(int cuts)
{
    return cameraDraft(QStringLiteral("camera-frames"), QSize(480, 270), cuts, 1, [](int cut) { return 15 * (cut / 3 % 24) + cut / 72 % 7; });
}

// The resident memory of a process and all its descendants now, in KiB.
long treeResidentKiB(pid_t root)
{
    long total = 0;
    std::vector<QString> pending{QString::number(root)};
    while (!pending.empty()) {
        const QString pid = pending.back();
        pending.pop_back();
        std::ifstream status(("/proc/" + pid + "/status").toStdString());
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0)
                total += std::stol(line.substr(6));
        }
        const QString tasks = "/proc/" + pid + "/task";
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            std::ifstream children((tasks + "/" + task + "/children").toStdString());
            for (long child = 0; children >> child;)
                pending.push_back(QString::number(child));
        }
    }
    return total;
}

// Runs a program to its end, sampling every 10 ms the memory it and its children hold together:
// the most, in KiB; -1 when it failed.
long runTreePeak(const QStringList &command)
{
    const pid_t pid = spawnQuiet(command, folder());
    if (pid == 0)
        return -1;
    long peak = 0;
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0) {
        peak = std::max(peak, treeResidentKiB(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ended == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? peak : -1;
}

void BM_CameraExportMemory(benchmark::State &state, int cuts)
{
    const QString yaml = cameraFrames(cuts);
    long peak = 0;
    for (auto _ : state) {
        peak = runTreePeak({runner(), folder() + QStringLiteral("/camera-frames.mp4"), "--yaml-config", yaml, "--use-ffmpeg"});
        if (peak < 0)
            state.SkipWithError("the export failed");
    }
    state.counters["tree_peak_mb"] = double(peak) / 1024;
}

#endif
#endif

#if !defined(QUORVEL_BENCH_CAMERA_EXPORT) && !defined(QUORVEL_BENCH_CAMERA_EXPORT_MEMORY)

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
    const QList<QStringList> runs = savedRunsOf(draft(cuts), folder() + QStringLiteral("/saved-%1.txt").arg(cuts));
    long peak = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        peak = runSaved(runs);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (peak < 0)
            state.SkipWithError("FFmpeg failed on the saved runs");
    }
    report(state, cuts, peak, seconds);
}

#endif

#if defined(QUORVEL_BENCH_CAMERA_EXPORT)
BENCHMARK_CAPTURE(BM_CameraExport, 8cuts, 8)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_CameraSavedRuns, 8cuts, 8)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_CameraExport, 50cuts, 50)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_CameraSavedRuns, 50cuts, 50)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
#elif defined(QUORVEL_BENCH_CAMERA_EXPORT_MEMORY)
// One export each: 500 cuts are some 63 FFmpeg runs, one export of them takes most of the time a
// program has on two busy cores, and the memory the runs hold at once differs by a few MB from one
// export to the next.
BENCHMARK_CAPTURE(BM_CameraExportMemory, 10cuts, 10)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_CameraExportMemory, 500cuts, 500)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(1)->UseRealTime();
#else
BENCHMARK_CAPTURE(BM_RunnerExport, 10cuts, 10)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_SavedRunsInFFmpeg, 10cuts, 10)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_RunnerExport, 50cuts, 50)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_SavedRunsInFFmpeg, 50cuts, 50)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_RunnerExport, 200cuts, 200)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_SavedRunsInFFmpeg, 200cuts, 200)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
// The longest draft is measured for its memory alone.
BENCHMARK_CAPTURE(BM_RunnerExport, 1000cuts, 1000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
#endif

} // namespace

int main(int argc, char **argv)
{
#if defined(QUORVEL_BENCH_CAMERA_EXPORT)
    return bench::runBenchmarks(argc, argv,
                                {{"runner export of 8 camera cuts under 5 titles against FFmpeg on its saved runs", "BM_CameraExport/8cuts",
                                  "BM_CameraSavedRuns/8cuts", {}, &bench::goals::exportShortCameraDraft},
                                 {"runner export of 50 camera cuts under 5 titles against FFmpeg on its saved runs", "BM_CameraExport/50cuts",
                                  "BM_CameraSavedRuns/50cuts", {}, &bench::goals::exportRunner}});
#elif defined(QUORVEL_BENCH_CAMERA_EXPORT_MEMORY)
    return bench::runBenchmarks(argc, argv,
                                {{"memory of all the export's processes, 500 against 10 camera cuts", "BM_CameraExportMemory/500cuts",
                                  "BM_CameraExportMemory/10cuts", "tree_peak_mb", &bench::goals::exportProcessesMemory}});
#else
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
#endif
}
