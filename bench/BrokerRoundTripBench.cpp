// The broker's round trip: one health call through the XPC stand-in to a listener in this
// program, against a raw Unix-socket echo of the same frame bytes, so the figure shows what the
// connection machinery (delivery queues, socket thread, coding) adds to the bare socket.

#include "bench/BenchKit.h"
#include "bench/HealthProbe.h"
#include "bench/RawFrames.h"

#include "shared/broker-protocol/BrokerXpcProtocols.h"
#include "platform/xpc/XpcConnection.h"
#include "platform/xpc/XpcListener.h"
#include "platform/xpc/XpcWire.h"

#include <benchmark/benchmark.h>

#include <thread>

#include <sys/socket.h>
#include <unistd.h>

using namespace quorvel;

namespace {

constexpr std::chrono::seconds replyBound{10};
const QByteArray healthReply = R"({"ok":true,"accessibilityTrusted":false})";

void BM_XpcHealthCall(benchmark::State &state)
{
    const QString service = QStringLiteral("com.quorvellabs.bench.Health");
    XpcListener listener(service);
    listener.setNewConnectionHandler([](const std::shared_ptr<XpcConnection> &connection) {
        connection->exportObject(brokerHealthProtocol(),
                                 [](const XpcIncomingCall &call) { call.reply({healthReply}); });
        return true;
    });
    listener.resume();
    auto connection = XpcConnection::connectToService(service);
    connection->setRemoteObjectInterface(brokerHealthProtocol());
    connection->resume();
    for (auto _ : state) {
        if (!bench::callHealth(*connection, replyBound)) {
            state.SkipWithError("the health call got no reply");
            break;
        }
    }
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
    const std::string call = XpcWire::frame(XpcWire::encodeCall(1, QStringLiteral("healthWithReply:"), {}, true)).toStdString();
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

BENCHMARK(BM_XpcHealthCall)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RawSocketEcho)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks(argc, argv,
                                {{"broker round trip", "BM_XpcHealthCall", "BM_RawSocketEcho", {}, 1.5}});
}
