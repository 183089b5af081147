// The broker's round trip as the panel makes it: one request through the panel's transport
// (FCPBrokerChannelTransport::request: a connection of its own per call, the hello, the reply
// handler, the deadline, the caller resumed on its own event loop, the connection invalidated)
// to a listener in this program that answers with the request's bytes; against a raw Unix
// socket connect, echo of the same call frame and close. The figure shows what the connection
// machinery adds to the bare socket, on both ends.

#include "bench/BenchKit.h"
#include "bench/RawFrames.h"

#include "shared/broker-client/FCPBrokerChannel.h"
#include "shared/broker-protocol/BrokerXpcProtocols.h"
#include "platform/xpc/XpcConnection.h"
#include "platform/xpc/XpcListener.h"
#include "platform/xpc/XpcServiceDirectory.h"
#include "platform/xpc/XpcWire.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace quorvel;

namespace {

constexpr std::uint64_t replyBoundNanoseconds = 10'000'000'000ULL;
const QString intentSelector = QStringLiteral("handleIntentWithRequestData:withReply:");
// A small intent request, as the panel sends for a status check.
const QByteArray intentRequest = R"({"intent":"status","jobID":"6F1C2A9E-0B7D-4E55-9A3C-2D8E41B7C0F5"})";

// Every iteration of the state, each one call through the panel's transport, awaited; false when
// a call failed.
QCoro::Task<bool> callEveryIteration(benchmark::State &state, FCPBrokerChannelTransport &transport)
{
    for (auto _ : state) {
        try {
            const QByteArray reply = co_await transport.request(intentRequest, replyBoundNanoseconds);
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
    {
        FCPBrokerChannelTransport transport(service);
        if (!QCoro::waitFor(callEveryIteration(state, transport)))
            state.SkipWithError("a broker call failed");
    }
    listener.invalidate();
}

// A listening Unix socket at path, or -1.
int listenAt(const QByteArray &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::size_t(path.size()) >= sizeof(address.sun_path))
        return -1;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return -1;
    if (::bind(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 || ::listen(descriptor, 64) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// A connected socket to path, or -1.
int connectTo(const QByteArray &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor >= 0 && ::connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// Per call: connect to a listening socket, send the call's frame, read the echo, close; the
// server accepts, echoes one frame and closes, on a thread of its own.
void BM_RawConnectEchoClose(benchmark::State &state)
{
    const QByteArray path = QFile::encodeName(XpcServiceDirectory::path() + QStringLiteral("/raw-echo.sock"));
    QDir().mkpath(XpcServiceDirectory::path());
    const int listening = listenAt(path);
    if (listening < 0) {
        state.SkipWithError("could not listen on the echo socket");
        return;
    }
    std::atomic<bool> stopping{false};
    std::thread echo([listening, &stopping] {
        std::string frame;
        while (!stopping) {
            const int accepted = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted < 0)
                break;
            if (bench::readFrame(accepted, frame))
                bench::sendFrame(accepted, frame);
            ::close(accepted);
        }
    });
    const std::string call =
        XpcWire::frame(XpcWire::encodeCall(1, intentSelector, {intentRequest}, true)).toStdString();
    std::string echoed;
    for (auto _ : state) {
        const int descriptor = connectTo(path);
        const bool echoedWhole = descriptor >= 0 && bench::sendFrame(descriptor, call) && bench::readFrame(descriptor, echoed);
        if (descriptor >= 0)
            ::close(descriptor);
        if (!echoedWhole) {
            state.SkipWithError("the echo broke off");
            break;
        }
    }
    stopping = true;
    // Wakes the accept with one last connection.
    if (const int last = connectTo(path); last >= 0)
        ::close(last);
    echo.join();
    ::close(listening);
    ::unlink(path.constData());
}

BENCHMARK(BM_PanelBrokerCall)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RawConnectEchoClose)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks(argc, argv,
                                {{"broker round trip", "BM_PanelBrokerCall", "BM_RawConnectEchoClose", {}, &bench::goals::brokerRoundTrip}});
}
