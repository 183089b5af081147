#pragma once

// What every benchmark program of this folder shares: a private scratch home for the run,
// children that are ended with their whole tree on every way out, and the report that prints
// each figure beside its baseline as one "ratio:" line judged by its goal (a figure no goal bounds
// as an "information:" line).

#include "bench/Goals.h"
#include "platform/process/ChildProcess.h"

#include <QCoreApplication>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::bench {

// The run's scratch folder, below the private temporary root. HOME and every XDG_* folder of
// this process (and so of its children) point inside it while the benchmarks run; the runtime
// and XPC socket folders go to a short private folder of the run's sockets instead
// (Paths::makeSocketScratchDirectory), so that socket paths fit a socket address whatever TMPDIR is. Both are removed at the end, also when the run is
// interrupted by a signal.
QString scratchPath();

// This process's resident memory now (VmRSS), and its high-water mark (VmHWM), in bytes; 0 when
// it cannot be read.
double residentBytes();
double residentPeakBytes();
// Starts a new high-water mark at the present resident size.
void resetResidentPeak();
// The most resident memory `run` adds over what the process holds before it (freed memory
// handed back first), in bytes.
double residentPeakAddedBy(const std::function<void()> &run);

// A child process that ends with its whole tree when the object goes, or when the run is
// interrupted.
class BenchChild {
public:
    explicit BenchChild(const SpawnOptions &options);
    ~BenchChild();
    BenchChild(const BenchChild &) = delete;
    BenchChild &operator=(const BenchChild &) = delete;

    ChildProcess &process() { return *m_process; }

private:
    std::unique_ptr<ChildProcess> m_process;
};

// How often every benchmark runs, its repetitions interleaved at random with those of the
// others (--benchmark_repetitions and --benchmark_enable_random_interleaving override it): five,
// a median that two stray repetitions cannot carry off, few enough that `make bench` ends in its time.
inline constexpr int repetitions = 5;
// How often the benchmarks of a program whose goals are growth ratios of runs under a second or
// two repeat instead: on a shared machine one disturbed repetition of the larger size moves a
// median of five across the goal, and such runs are cheap enough to take nine.
inline constexpr int growthRepetitions = 9;

// One figure judged after the run: the median over the repetitions of subject / baseline, each
// repetition of the subject against the baseline's of the same number, on the benchmarks' real
// time per iteration or on a user counter when one is named, with the spread of those ratios
// (lowest to highest) and the goal beside it. Without a baseline the figure is the subject's own
// (its counter, or its real time in the benchmark's unit), judged against an absolute goal.
struct Ratio {
    std::string label;
    std::string subject;   // benchmark function names
    std::string baseline;  // empty: the subject's own figure
    std::string counter;   // empty: real time
    const Goal *goal = nullptr;  // from goals::; none: the figure is printed as information, not judged
};

// The application object the benchmarks run under; a plain QCoreApplication when none is given
// (a benchmark that measures text makes a QGuiApplication).
using ApplicationFactory = std::function<std::unique_ptr<QCoreApplication>(int &argc, char **argv)>;

// Isolates the environment, runs the benchmarks chosen on the command line (each
// `repetitionCount` times unless the command line says otherwise), prints the ratio lines and
// the judgement, removes the scratch folder. Returns the process's exit status: 0 only
// when no benchmark failed, every ratio of the benchmarks chosen has figures, and every goal is
// met; the judgement lists each failure, missing ratio and missed goal.
int runBenchmarks(int argc, char **argv, const std::vector<Ratio> &ratios, const ApplicationFactory &makeApplication = {},
                  int repetitionCount = repetitions);

// runBenchmarks() under a QGuiApplication on the offscreen platform (unless QT_QPA_PLATFORM names
// another), for benchmarks that measure text with the platform's fonts without a display.
int runOffscreenGuiBenchmarks(int argc, char **argv, const std::vector<Ratio> &ratios, int repetitionCount = repetitions);

// The same under a QApplication, for benchmarks of widgets.
int runOffscreenWidgetBenchmarks(int argc, char **argv, const std::vector<Ratio> &ratios, int repetitionCount = repetitions);

// A fixture made once for its key by `make` and kept across runs. Fixtures go when the application
// does: among the exit handlers after it, a widget's destructor would no longer find it. Each call
// site keeps its own fixtures (`Make` is its own lambda).
template <class Fixture, class Key, class Make>
Fixture &keptFixture(const Key &key, Make make)
{
    static std::map<Key, std::unique_ptr<Fixture>> made;
    static const bool releasedWithTheApplication = (qAddPostRoutine([] { made.clear(); }), true);
    (void)releasedWithTheApplication;
    auto &slot = made[key];
    if (!slot)
        slot = make();
    return *slot;
}

} // namespace quorvel::bench
