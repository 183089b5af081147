#include "bench/BenchKit.h"

#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QApplication>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

#include <malloc.h>
#include <unistd.h>

namespace quorvel::bench {

namespace {

constexpr std::chrono::milliseconds childGrace{2000};

// Children alive right now, so an interrupted run can end them before it goes.
std::mutex childrenMutex;
std::set<ChildProcess *> liveChildren;

QTemporaryDir *scratchFolder = nullptr;
// Its path, kept apart for the signal thread, which must not touch the folder object.
QString scratchRoot;
// The run's sockets live in a short folder of their own, whatever the temporary root's length:
// a socket address holds 107 bytes of path.
QString runtimeRoot;

void makeScratch()
{
    auto *folder = new QTemporaryDir(Paths::privateTemporaryRoot() + QStringLiteral("/bench-XXXXXX"));
    if (!folder->isValid()) {
        std::fprintf(stderr, "Could not create a scratch folder: %s\n", qPrintable(folder->errorString()));
        std::exit(1);
    }
    scratchFolder = folder;
    scratchRoot = folder->path();
    try {
        runtimeRoot = Paths::makeSocketScratchDirectory(QStringLiteral("bench"));
    } catch (const FileSystemError &error) {
        std::fprintf(stderr, "Could not create a runtime folder: %s\n", qPrintable(error.description()));
        std::exit(1);
    }
}

void removeScratch()
{
    QDir(scratchRoot).removeRecursively();
    QDir(runtimeRoot).removeRecursively();
}

void pointEnvironmentAtScratch()
{
    const QString root = scratchFolder->path();
    const std::pair<const char *, QString> folders[] = {
        {"HOME", root + QStringLiteral("/home")},
        {"XDG_CONFIG_HOME", root + QStringLiteral("/home/.config")},
        {"XDG_DATA_HOME", root + QStringLiteral("/home/.local/share")},
        {"XDG_CACHE_HOME", root + QStringLiteral("/home/.cache")},
        {"XDG_STATE_HOME", root + QStringLiteral("/home/.local/state")},
        {"XDG_RUNTIME_DIR", runtimeRoot},
        {"QUORVEL_XPC_DIR", runtimeRoot + QStringLiteral("/quorvel")},
    };
    for (const auto &[name, path] : folders) {
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(name, path.toLocal8Bit());
    }
    qunsetenv("XDG_VIDEOS_DIR");
}

void endLiveChildren()
{
    const std::lock_guard lock(childrenMutex);
    for (ChildProcess *child : liveChildren)
        child->terminateTree(childGrace);
    liveChildren.clear();
}

// Blocks the ending signals in every thread and waits for them on one of its own: an
// interrupted run still ends its children and removes its scratch folder.
void watchEndingSignals()
{
    static sigset_t endingSignals;
    sigemptyset(&endingSignals);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&endingSignals, signalNumber);
    pthread_sigmask(SIG_BLOCK, &endingSignals, nullptr);
    std::thread([] {
        int received = 0;
        sigwait(&endingSignals, &received);
        endLiveChildren();
        removeScratch();
        _exit(128 + received);
    }).detach();
}

// The console report, keeping every repetition of every benchmark for the ratio lines, and the
// errors of the runs that failed. A repeated benchmark is printed by its aggregates (mean,
// median, spread) alone.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    RecordingReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        std::vector<Run> shown;
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                m_repetitions[run.run_name.function_name].push_back(run);
                if (run.error_occurred)
                    m_errors.insert(run.run_name.function_name + ": " + run.error_message);
                if (run.repetitions > 1)
                    continue;
            }
            shown.push_back(run);
        }
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }

    bool ran(const std::string &function) const { return m_repetitions.count(function) != 0; }
    const std::set<std::string> &errors() const { return m_errors; }

    // The figure of each repetition of the function, by repetition index: its counter, or its
    // real time per iteration in seconds (inUnit: in the benchmark's own unit); a repetition
    // that failed or lacks the counter is absent.
    std::map<std::int64_t, double> figures(const std::string &function, const std::string &counter, bool inUnit = false) const
    {
        std::map<std::int64_t, double> result;
        const auto found = m_repetitions.find(function);
        if (found == m_repetitions.end())
            return result;
        for (const Run &run : found->second) {
            if (run.error_occurred)
                continue;
            if (counter.empty()) {
                const double time = run.GetAdjustedRealTime();
                result[run.repetition_index] = inUnit ? time : time / benchmark::GetTimeUnitMultiplier(run.time_unit);
            } else if (const auto value = run.counters.find(counter); value != run.counters.end()) {
                result[run.repetition_index] = value->second.value;
            }
        }
        return result;
    }

private:
    std::map<std::string, std::vector<Run>> m_repetitions;
    std::set<std::string> m_errors;
};

// The figures of one ratio, sorted: the subject's n-th repetition over the baseline's n-th for
// the repetitions both sides completed, or the subject's own figures when it has no baseline.
std::vector<double> ratioFigures(const RecordingReporter &reporter, const Ratio &ratio)
{
    std::vector<double> values;
    if (ratio.baseline.empty()) {
        for (const auto &[index, value] : reporter.figures(ratio.subject, ratio.counter, true))
            values.push_back(value);
    } else {
        const auto baseline = reporter.figures(ratio.baseline, ratio.counter);
        for (const auto &[index, value] : reporter.figures(ratio.subject, ratio.counter)) {
            const auto other = baseline.find(index);
            if (other != baseline.end() && other->second > 0)
                values.push_back(value / other->second);
        }
    }
    std::sort(values.begin(), values.end());
    return values;
}

double median(const std::vector<double> &sorted)
{
    const std::size_t middle = sorted.size() / 2;
    return sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

std::string goalText(const Goal &goal)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s %s %.2f%s%s", goal.name, goal.bound == Bound::atMost ? "<=" : ">=", goal.limit,
                  *goal.unit ? " " : "", goal.unit);
    return text;
}

// Prints one line per ratio and the judgement after them; returns whether all is well. Under a
// filter, a ratio is judged only when both its benchmarks ran; one that is judged (any, without
// a filter) but has no figures is missing.
bool judgeRatios(const RecordingReporter &reporter, const std::vector<Ratio> &ratios, bool filtered)
{
    std::vector<std::string> problems;
    for (const std::string &error : reporter.errors())
        problems.push_back("failed: " + error);
    int met = 0;
    for (const Ratio &ratio : ratios) {
        const bool chosen = !filtered || (reporter.ran(ratio.subject) && (ratio.baseline.empty() || reporter.ran(ratio.baseline)));
        if (!chosen)
            continue;
        const std::vector<double> values = ratioFigures(reporter, ratio);
        if (values.empty()) {
            problems.push_back("missing: " + ratio.label + " (no figures of " + ratio.subject +
                               (ratio.baseline.empty() ? "" : " over " + ratio.baseline) + ")");
            continue;
        }
        const double value = median(values);
        // A figure no goal bounds is information for the reader, never a ratio the run seems to judge.
        const char *kind = !ratio.goal ? "information" : ratio.baseline.empty() ? "figure" : "ratio";
        std::printf("%s: %.2f (%.2f-%.2f over %zu repetitions)  %s (%s%s%s)", kind, value, values.front(), values.back(),
                    values.size(), ratio.label.c_str(), ratio.subject.c_str(), ratio.baseline.empty() ? "" : " / ",
                    ratio.baseline.c_str());
        if (ratio.goal) {
            const bool isMet = ratio.goal->isMetBy(value);
            std::printf("  goal %s: %s", goalText(*ratio.goal).c_str(), isMet ? "met" : "missed");
            if (isMet) {
                ++met;
            } else {
                char figure[32];
                std::snprintf(figure, sizeof figure, "%.2f", value);
                problems.push_back("missed: " + ratio.label + ": " + figure + ", goal " + goalText(*ratio.goal));
            }
        }
        std::printf("\n");
    }
    std::printf("judgement: %d goals met, %zu problems\n", met, problems.size());
    for (const std::string &problem : problems)
        std::printf("  %s\n", problem.c_str());
    std::fflush(stdout);
    return problems.empty();
}

bool givesFlag(int argc, char **argv, std::string_view flag)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument.rfind(flag, 0) == 0 && (argument.size() == flag.size() || argument[flag.size()] == '='))
            return argument.substr(flag.size()) != "=false";
    }
    return false;
}

// The command line with the run's defaults ahead of what was given, which may override them:
// every benchmark repeated, the repetitions of all of them run in random order, so that a
// subject and its baseline share the machine's passing moods.
std::vector<char *> withRunDefaults(int argc, char **argv, int repetitionCount)
{
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    static std::string repetitionsFlag;
    repetitionsFlag = "--benchmark_repetitions=" + std::to_string(repetitionCount);
    std::vector<char *> arguments{argv[0], interleaving, repetitionsFlag.data()};
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    arguments.push_back(nullptr);
    return arguments;
}

} // namespace

QString scratchPath()
{
    return scratchFolder->path();
}

namespace {

// A memory figure of this process from the kernel ("VmRSS:" or "VmHWM:"), in bytes; 0 when it
// cannot be read.
double statusFigure(const std::string &field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(field.size())) * 1024;
    return 0;
}

} // namespace

double residentBytes()
{
    return statusFigure("VmRSS:");
}

double residentPeakBytes()
{
    return statusFigure("VmHWM:");
}

void resetResidentPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double residentPeakAddedBy(const std::function<void()> &run)
{
    malloc_trim(0);
    const double before = residentBytes();
    resetResidentPeak();
    run();
    return residentPeakBytes() - before;
}

BenchChild::BenchChild(const SpawnOptions &options)
{
    const std::lock_guard lock(childrenMutex);
    m_process = ChildProcess::spawn(options);
    liveChildren.insert(m_process.get());
}

BenchChild::~BenchChild()
{
    {
        const std::lock_guard lock(childrenMutex);
        liveChildren.erase(m_process.get());
    }
    m_process->terminateTree(childGrace);
}

int runBenchmarks(int argc, char **argv, const std::vector<Ratio> &ratios, const ApplicationFactory &makeApplication,
                  int repetitionCount)
{
    makeScratch();
    watchEndingSignals();
    pointEnvironmentAtScratch();
    const bool filtered = givesFlag(argc, argv, "--benchmark_filter");
    const bool listsOnly = givesFlag(argc, argv, "--benchmark_list_tests");
    std::vector<char *> arguments = withRunDefaults(argc, argv, repetitionCount);
    argc = int(arguments.size()) - 1;
    argv = arguments.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    int status = 0;
    {
        const std::unique_ptr<QCoreApplication> application =
            makeApplication ? makeApplication(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
        RecordingReporter reporter;
        try {
            benchmark::RunSpecifiedBenchmarks(&reporter);
            if (!listsOnly && !judgeRatios(reporter, ratios, filtered))
                status = 1;
        } catch (const std::exception &error) {
            std::fprintf(stderr, "Benchmark run failed: %s\n", error.what());
            status = 1;
        }
        endLiveChildren();
    }
    benchmark::Shutdown();
    delete scratchFolder;
    scratchFolder = nullptr;
    removeScratch();
    return status;
}

namespace {

template <typename Application>
int runOffscreenBenchmarks(int argc, char **argv, const std::vector<Ratio> &ratios, int repetitionCount)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return runBenchmarks(argc, argv, ratios, [](int &count, char **arguments) -> std::unique_ptr<QCoreApplication> {
        return std::make_unique<Application>(count, arguments);
    }, repetitionCount);
}

} // namespace

int runOffscreenGuiBenchmarks(int argc, char **argv, const std::vector<Ratio> &ratios, int repetitionCount)
{
    return runOffscreenBenchmarks<QGuiApplication>(argc, argv, ratios, repetitionCount);
}

int runOffscreenWidgetBenchmarks(int argc, char **argv, const std::vector<Ratio> &ratios, int repetitionCount)
{
    return runOffscreenBenchmarks<QApplication>(argc, argv, ratios, repetitionCount);
}

} // namespace quorvel::bench
