// The broker's round trip as the panel makes it: one request through the panel's transport
// (FCPBrokerChannelTransport::request: a connection of its own per call, the hello, the reply
// handler, the deadline, the caller resumed on its own event loop, the connection closed), to
// a server in another process: the background agent itself (its listener and service, the
// cheapest reply of its intent call), and a bare program running the agent's listener that
// answers with the request's bytes. The baseline is a raw client and a raw server, each in a
// process of its own: connect, send the same call frame, read the reply, close, with blocking
// system calls alone. Every side runs a fixed number of calls a repetition, pinned like the
// rest to the cores the program may use, so the ratios show what the connection machinery adds
// to the bare socket on both ends.

#include "bench/BenchKit.h"
#include "bench/HealthProbe.h"

#include "shared/broker-client/FCPBrokerChannel.h"
#include "shared/broker-protocol/BrokerXpcProtocols.h"
#include "platform/xpc/XpcServiceDirectory.h"
#include "platform/xpc/XpcWire.h"

#include <QCoroTask>
#include <QFile>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

using namespace quorvel;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int callsPerRepetition = 2000;
constexpr std::uint64_t replyBoundNanoseconds = 10'000'000'000ULL;
constexpr auto startBound = std::chrono::seconds(30);
constexpr auto probeTimeout = std::chrono::milliseconds(2000);
const QString intentSelector = QStringLiteral("handleIntentWithRequestData:withReply:");
// A small intent request, as the panel sends for a status check.
const QByteArray intentRequest = R"({"intent":"status","jobID":"6F1C2A9E-0B7D-4E55-9A3C-2D8E41B7C0F5"})";
const QString listenerChildService = QStringLiteral("com.quorvellabs.bench.ListenerChild");
const QString rawServerService = QStringLiteral("com.quorvellabs.bench.RawServer");

// Starts a server and waits until its socket answers a health call (any reply to it, for the
// servers that only echo); nothing when it exited or never answered.
std::unique_ptr<bench::BenchChild> startServer(const QString &service, const SpawnOptions &spawn)
{
    QFile::remove(XpcServiceDirectory::socketPath(service));
    auto child = std::make_unique<bench::BenchChild>(spawn);
    const auto giveUp = SteadyClock::now() + startBound;
    while (!bench::serviceAnswersHealth(service, probeTimeout)) {
        if (!child->process().isRunning() || SteadyClock::now() > giveUp)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return child;
}

SpawnOptions quietly(const QString &program, const QStringList &arguments = {})
{
    return {.program = program, .arguments = arguments, .standardOutput = StdioMode::null, .standardError = StdioMode::null};
}

// Every iteration of the state, each one call through the panel's transport, awaited; false when
// a call failed or, with `echoed`, answered other bytes than the request's.
QCoro::Task<bool> callEveryIteration(benchmark::State &state, FCPBrokerChannelTransport &transport, bool echoed)
{
    for (auto _ : state) {
        try {
            const QByteArray reply = co_await transport.request(intentRequest, replyBoundNanoseconds);
            if (reply.isEmpty() || (echoed && reply != intentRequest))
                co_return false;
        } catch (const std::exception &) {
            co_return false;
        }
    }
    co_return true;
}

void callServer(benchmark::State &state, const QString &service, const SpawnOptions &spawn, bool echoed)
{
    const auto server = startServer(service, spawn);
    if (!server) {
        state.SkipWithError("the server never answered");
        return;
    }
    FCPBrokerChannelTransport transport(service);
    if (!QCoro::waitFor(callEveryIteration(state, transport, echoed)))
        state.SkipWithError("a broker call failed");
}

void BM_PanelCallToAgent(benchmark::State &state)
{
    callServer(state, QString::fromLatin1(finalCutAgentMachServiceName), quietly(QStringLiteral(QUORVEL_AGENT_EXECUTABLE)), false);
}

void BM_PanelCallToListenerProcess(benchmark::State &state)
{
    callServer(state, listenerChildService,
               quietly(QStringLiteral(QUORVEL_LISTENER_CHILD_EXECUTABLE), {listenerChildService}), true);
}

// The raw client's run of the state's calls against the raw server, each call's time the mean
// of the run's.
void BM_RawClientAndServer(benchmark::State &state)
{
    const QString socket = XpcServiceDirectory::socketPath(rawServerService);
    const auto server = startServer(rawServerService, quietly(QStringLiteral(QUORVEL_SOCKET_CHILD_EXECUTABLE), {socket}));
    const QString frameFile = bench::scratchPath() + QStringLiteral("/raw-call.frame");
    {
        QFile file(frameFile);
        if (!server || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(XpcWire::frame(XpcWire::encodeCall(1, intentSelector, {intentRequest}, true))) < 0) {
            state.SkipWithError("the raw server never answered");
            return;
        }
    }
    bench::BenchChild client({.program = QStringLiteral(QUORVEL_RAW_CLIENT_EXECUTABLE),
                              .arguments = {socket, frameFile, QString::number(state.max_iterations)},
                              .standardError = StdioMode::null});
    const ChildProcess::Output output = client.process().communicate({}, SteadyClock::now() + std::chrono::minutes(2));
    const ExitStatus status = client.process().waitForExit();
    bool parsed = false;
    const double seconds = output.standardOutput.trimmed().toDouble(&parsed) / 1e9;
    if (!status.succeeded() || !parsed) {
        state.SkipWithError("the raw client broke off");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(seconds / double(state.max_iterations));
}

BENCHMARK(BM_PanelCallToAgent)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(callsPerRepetition);
BENCHMARK(BM_PanelCallToListenerProcess)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(callsPerRepetition);
BENCHMARK(BM_RawClientAndServer)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(callsPerRepetition);

} // namespace

int main(int argc, char **argv)
{
    using bench::goals::brokerCallToAgent, bench::goals::brokerRoundTrip;
    return bench::runBenchmarks(argc, argv,
                                {{"broker call to the agent's listener in another process", "BM_PanelCallToListenerProcess",
                                  "BM_RawClientAndServer", {}, &brokerRoundTrip},
                                 {"broker call to the agent's cheapest reply", "BM_PanelCallToAgent", "BM_RawClientAndServer", {},
                                  &brokerCallToAgent}});
}
