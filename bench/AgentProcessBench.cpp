// The background agent as a process: the time from spawn until its socket answers a health
// call and its resident memory once it has idled for two seconds,
// each against two baselines that bind a socket and answer the same call: a trivial child of
// bare system calls, and a bare QCoreApplication child, against which the goal is set so that
// the ratio shows our own cost rather than Qt's.

#include "bench/BenchKit.h"
#include "bench/HealthProbe.h"

#include "shared/broker-protocol/BrokerXpcProtocols.h"
#include "platform/xpc/XpcServiceDirectory.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <thread>

using namespace quorvel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto startBound = std::chrono::seconds(30);
constexpr auto idlePeriod = std::chrono::seconds(2);
constexpr auto probeTimeout = std::chrono::milliseconds(2000);
const QString socketChildService = QStringLiteral("com.quorvellabs.bench.SocketChild");
const QString qtChildService = QStringLiteral("com.quorvellabs.bench.QtChild");

struct Subject {
    QString serviceName;
    SpawnOptions spawn;
};

Subject agent()
{
    const QString service = QString::fromLatin1(finalCutAgentMachServiceName);
    return {service, {.program = QStringLiteral(QUORVEL_AGENT_EXECUTABLE), .standardOutput = StdioMode::null,
                      .standardError = StdioMode::null}};
}

// A baseline program that takes the socket path of its service as its one argument.
Subject baselineChild(const QString &serviceName, const QString &program)
{
    return {serviceName,
            {.program = program, .arguments = {XpcServiceDirectory::socketPath(serviceName)},
             .standardOutput = StdioMode::null, .standardError = StdioMode::null}};
}

Subject socketChild()
{
    return baselineChild(socketChildService, QStringLiteral(QUORVEL_SOCKET_CHILD_EXECUTABLE));
}

Subject qtChild()
{
    return baselineChild(qtChildService, QStringLiteral(QUORVEL_QT_CHILD_EXECUTABLE));
}

// Starts the subject and waits until its socket answers a health call; the child, or nothing
// when it exited or never answered.
std::unique_ptr<bench::BenchChild> startAnswering(const Subject &subject)
{
    QFile::remove(XpcServiceDirectory::socketPath(subject.serviceName));
    auto child = std::make_unique<bench::BenchChild>(subject.spawn);
    const auto giveUp = Clock::now() + startBound;
    while (!bench::serviceAnswersHealth(subject.serviceName, probeTimeout)) {
        if (!child->process().isRunning() || Clock::now() > giveUp)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return child;
}

// VmRSS of a live process, in bytes; 0 when it cannot be read.
double residentBytes(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() * 1024;
    }
    return 0;
}

void measureStart(benchmark::State &state, const Subject &subject)
{
    for (auto _ : state) {
        const auto spawned = Clock::now();
        auto child = startAnswering(subject);
        if (!child) {
            state.SkipWithError("the child never answered its health call");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - spawned).count());
    }
}

void measureIdleMemory(benchmark::State &state, const Subject &subject)
{
    double resident = 0;
    for (auto _ : state) {
        auto child = startAnswering(subject);
        if (!child) {
            state.SkipWithError("the child never answered its health call");
            break;
        }
        std::this_thread::sleep_for(idlePeriod);
        resident = residentBytes(child->process().pid());
    }
    state.counters["VmRSS"] = benchmark::Counter(resident, benchmark::Counter::kDefaults,
                                                 benchmark::Counter::OneK::kIs1024);
}

void BM_AgentStart(benchmark::State &state) { measureStart(state, agent()); }
void BM_SocketChildStart(benchmark::State &state) { measureStart(state, socketChild()); }
void BM_QtChildStart(benchmark::State &state) { measureStart(state, qtChild()); }
void BM_AgentIdleMemory(benchmark::State &state) { measureIdleMemory(state, agent()); }
void BM_SocketChildIdleMemory(benchmark::State &state) { measureIdleMemory(state, socketChild()); }
void BM_QtChildIdleMemory(benchmark::State &state) { measureIdleMemory(state, qtChild()); }

// A repetition's start time is the mean of a few starts: one start of some ten milliseconds
// swings by half its length with what the rest of the machine does, and a median of five single
// starts follows those swings. An idle period takes seconds, so it runs once a repetition. The
// ratios are the medians over the repetitions, fifteen of them: on busy processors a start also
// waits whole scheduler slices behind other work or not, and the ratio of five pairs of
// repetitions read anywhere from 0.8 to 2.2 times.
constexpr int startsPerRepetition = 8;
constexpr int repetitionCount = 15;
BENCHMARK(BM_AgentStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(startsPerRepetition);
BENCHMARK(BM_SocketChildStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(startsPerRepetition);
BENCHMARK(BM_QtChildStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(startsPerRepetition);
BENCHMARK(BM_AgentIdleMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SocketChildIdleMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_QtChildIdleMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks(argc, argv,
                                {{"background agent start", "BM_AgentStart", "BM_SocketChildStart", {}},
                                 {"background agent start, Qt baseline", "BM_AgentStart", "BM_QtChildStart", {}, &bench::goals::agentStart},
                                 {"background agent idle memory", "BM_AgentIdleMemory",
                                  "BM_SocketChildIdleMemory", "VmRSS"},
                                 {"background agent idle memory, Qt baseline", "BM_AgentIdleMemory",
                                  "BM_QtChildIdleMemory", "VmRSS", &bench::goals::agentIdleMemory}},
                                {}, repetitionCount);
}
