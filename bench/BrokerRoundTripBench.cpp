// The broker's round trip as the panel makes it: one request through the broker channel's call
// (the reply handler, the deadline, the caller resumed on its own event loop) on a connection
// opened as the channel opens it, served by the caller's event loop, to a listener in this
// program that answers with the request's bytes; against a raw Unix-socket echo of the same
// call frame. The figure shows what the connection machinery (the listener's delivery thread,
// coding, the event loop's dispatch) adds to the bare socket.

#include "bench/BenchKit.h"
#include "bench/RawFrames.h"

#include "shared/broker-client/FCPBrokerChannel.h"
#include "shared/broker-protocol/BrokerXpcProtocols.h"
#include "platform/xpc/XpcConnection.h"
#include "platform/xpc/XpcListener.h"
#include "platform/xpc/XpcWire.h"

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <thread>

#include <sys/socket.h>
#include <unistd.h>

using namespace quorvel;

namespace {

constexpr std::uint64_t replyBoundNanoseconds = 10'000'000'000ULL;
const QString intentSelector = QStringLiteral("handleIntentWithRequestData:withReply:");
// A small intent request, as the panel sends for a status check.
const QByteArray intentRequest = R"({"intent":"status","jobID":"6F1C2A9E-0B7D-4E55-9A3C-2D8E41B7C0F5"})";

// Every iteration of the state, each one call that the caller awaits; false when a call failed.
// The calls end with `ends`, as the panel's transport ends its calls with its own token.
QCoro::Task<bool> callEveryIteration(benchmark::State &state, std::shared_ptr<XpcConnection> connection,
                                     CancellationToken ends)
{
    for (auto _ : state) {
        try {
            QCoro::Task<QByteArray> call =
                FCPBrokerChannel::callOnConnection(connection, intentSelector, intentRequest, replyBoundNanoseconds,
                                                   Clock::shared(), ends);
            const QByteArray reply = co_await std::move(call);
            if (reply != intentRequest)
                co_return false;
        } catch (const std::exception &) {
            co_return false;
        }
    }
    co_return true;
}

void BM_PanelBrokerCall(benchmark::State &state)
{
    const QString service = QStringLiteral("com.quorvellabs.bench.Broker");
    XpcListener listener(service);
    listener.setNewConnectionHandler([](const std::shared_ptr<XpcConnection> &connection) {
        connection->exportObject(brokerXPCProtocol(), [](const XpcIncomingCall &call) { call.reply({call.arguments.front()}); });
        return true;
    });
    listener.resume();
    auto connection = FCPBrokerChannel::openConnection(service);
    connection->resume();
    const CancellationToken ends;
    if (!QCoro::waitFor(callEveryIteration(state, connection, ends)))
        state.SkipWithError("a broker call failed");
    connection->invalidate();
    listener.invalidate();
}

void BM_RawSocketEcho(benchmark::State &state)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    std::thread echo([descriptor = ends[1]] {
        std::string frame;
        while (bench::readFrame(descriptor, frame) && bench::sendFrame(descriptor, frame)) {
        }
        ::close(descriptor);
    });
    const std::string call =
        XpcWire::frame(XpcWire::encodeCall(1, intentSelector, {intentRequest}, true)).toStdString();
    std::string echoed;
    for (auto _ : state) {
        if (!bench::sendFrame(ends[0], call) || !bench::readFrame(ends[0], echoed)) {
            state.SkipWithError("the echo broke off");
            break;
        }
    }
    ::shutdown(ends[0], SHUT_RDWR);
    echo.join();
    ::close(ends[0]);
}

BENCHMARK(BM_PanelBrokerCall)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RawSocketEcho)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks(argc, argv,
                                {{"broker round trip", "BM_PanelBrokerCall", "BM_RawSocketEcho", {}, &bench::goals::brokerRoundTrip}});
}
