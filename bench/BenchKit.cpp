#include "bench/BenchKit.h"

#include "platform/foundation/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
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

// The console report, keeping every run for the ratio lines.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    RecordingReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            record(run);
        ConsoleReporter::ReportRuns(runs);
    }

    std::optional<double> figure(const std::string &function, const std::string &counter) const
    {
        const auto found = m_runs.find(function);
        if (found == m_runs.end())
            return std::nullopt;
        const Run &run = found->second;
        if (run.error_occurred)
            return std::nullopt;
        if (counter.empty())
            return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        const auto value = run.counters.find(counter);
        if (value == run.counters.end())
            return std::nullopt;
        return value->second.value;
    }

private:
    // A repeated benchmark is represented by its median, a single one by its only run.
    void record(const Run &run)
    {
        const std::string &function = run.run_name.function_name;
        if (run.run_type == Run::RT_Aggregate) {
            if (run.aggregate_name == "median")
                m_runs.insert_or_assign(function, run);
            return;
        }
        m_runs.try_emplace(function, run);
    }

    std::map<std::string, Run> m_runs;
};

void printRatios(const RecordingReporter &reporter, const std::vector<Ratio> &ratios)
{
    for (const Ratio &ratio : ratios) {
        const auto subject = reporter.figure(ratio.subject, ratio.counter);
        const auto baseline = reporter.figure(ratio.baseline, ratio.counter);
        if (!subject || !baseline || *baseline <= 0)
            continue;  // not chosen by the filter, or failed: nothing to compare
        const double value = *subject / *baseline;
        std::printf("ratio: %.2f  %s (%s / %s)", value, ratio.label.c_str(), ratio.subject.c_str(),
                    ratio.baseline.c_str());
        if (ratio.goal > 0)
            std::printf("  goal <= %.2f: %s", ratio.goal, value <= ratio.goal ? "met" : "missed");
        std::printf("\n");
    }
    std::fflush(stdout);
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
