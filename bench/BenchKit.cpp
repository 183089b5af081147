#include "bench/BenchKit.h"

#include "platform/foundation/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>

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

// The socket paths inside the scratch folder must stay below the 108 bytes a Unix socket
// address holds, hence a short template rather than a UUID name.
void makeScratch()
{
    auto *folder = new QTemporaryDir(Paths::privateTemporaryRoot() + QStringLiteral("/bench-XXXXXX"));
    if (!folder->isValid()) {
        std::fprintf(stderr, "Could not create a scratch folder: %s\n", qPrintable(folder->errorString()));
        std::exit(1);
    }
    scratchFolder = folder;
    scratchRoot = folder->path();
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
        {"XDG_RUNTIME_DIR", root + QStringLiteral("/run")},
        {"QUORVEL_XPC_DIR", root + QStringLiteral("/run/quorvel")},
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
        QDir(scratchRoot).removeRecursively();
        _exit(128 + received);
    }).detach();
}

// The console report, keeping every repetition of every benchmark for the ratio lines. A
// repeated benchmark is printed by its aggregates (mean, median, spread) alone.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    RecordingReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        std::vector<Run> shown;
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                m_repetitions[run.run_name.function_name].push_back(run);
                if (run.repetitions > 1)
                    continue;
            }
            shown.push_back(run);
        }
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }

    // The figure of each repetition of the function, by repetition index; a repetition that
    // failed or lacks the counter is absent.
    std::map<std::int64_t, double> figures(const std::string &function, const std::string &counter) const
    {
        std::map<std::int64_t, double> result;
        const auto found = m_repetitions.find(function);
        if (found == m_repetitions.end())
            return result;
        for (const Run &run : found->second) {
            if (run.error_occurred)
                continue;
            if (counter.empty()) {
                result[run.repetition_index] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            } else if (const auto value = run.counters.find(counter); value != run.counters.end()) {
                result[run.repetition_index] = value->second.value;
            }
        }
        return result;
    }

private:
    std::map<std::string, std::vector<Run>> m_repetitions;
};

// The ratios of the repetitions that both sides completed, the subject's n-th repetition over
// the baseline's n-th; sorted.
std::vector<double> repetitionRatios(const std::map<std::int64_t, double> &subject,
                                     const std::map<std::int64_t, double> &baseline)
{
    std::vector<double> ratios;
    for (const auto &[index, value] : subject) {
        const auto other = baseline.find(index);
        if (other != baseline.end() && other->second > 0)
            ratios.push_back(value / other->second);
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios;
}

double median(const std::vector<double> &sorted)
{
    const std::size_t middle = sorted.size() / 2;
    return sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

void printRatios(const RecordingReporter &reporter, const std::vector<Ratio> &ratios)
{
    for (const Ratio &ratio : ratios) {
        const std::vector<double> values =
            repetitionRatios(reporter.figures(ratio.subject, ratio.counter), reporter.figures(ratio.baseline, ratio.counter));
        if (values.empty())
            continue;  // not chosen by the filter, or failed: nothing to compare
        const double value = median(values);
        std::printf("ratio: %.2f (%.2f-%.2f over %zu repetitions)  %s (%s / %s)", value, values.front(), values.back(),
                    values.size(), ratio.label.c_str(), ratio.subject.c_str(), ratio.baseline.c_str());
        if (ratio.goal > 0)
            std::printf("  goal <= %.2f: %s", ratio.goal, value <= ratio.goal ? "met" : "missed");
        std::printf("\n");
    }
    std::fflush(stdout);
}

// The command line with the run's defaults ahead of what was given, which may override them:
// every benchmark repeated, the repetitions of all of them run in random order, so that a
// subject and its baseline share the machine's passing moods.
std::vector<char *> withRunDefaults(int argc, char **argv)
{
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    static std::string repetitionsFlag = "--benchmark_repetitions=" + std::to_string(repetitions);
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

int runBenchmarks(int argc, char **argv, const std::vector<Ratio> &ratios, const ApplicationFactory &makeApplication)
{
    makeScratch();
    watchEndingSignals();
    pointEnvironmentAtScratch();
    std::vector<char *> arguments = withRunDefaults(argc, argv);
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
            printRatios(reporter, ratios);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "Benchmark run failed: %s\n", error.what());
            status = 1;
        }
        endLiveChildren();
    }
    benchmark::Shutdown();
    delete scratchFolder;
    scratchFolder = nullptr;
    return status;
}

int runOffscreenGuiBenchmarks(int argc, char **argv, const std::vector<Ratio> &ratios)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return runBenchmarks(argc, argv, ratios, [](int &count, char **arguments) -> std::unique_ptr<QCoreApplication> {
        return std::make_unique<QGuiApplication>(count, arguments);
    });
}

} // namespace quorvel::bench
