/*
 * Wraps a request in its intent and passes it through one shared coroutine, which sends the
 * envelope, waits for the reply and keeps only its patch. The public functions are not coroutines
 * themselves: they move their arguments into that coroutine and hand its task back to the caller.
 */
#include "QuorvelDazovUreZezazadi/broker-channel/FCPHostBrokerCalls.h"

#include "shared/protocol/BrokerCallHolders.h"

namespace quorvel::FCPHostBrokerCalls {

namespace {

// Client and intent are taken by value, so both live in the coroutine's frame across the wait,
// whatever the caller does with its own copies.
QCoro::Task<std::optional<FCPViewPatch>> sendForPatch(std::shared_ptr<const FCPClientBrokerClient> client,
                                                      FCPIntent intent)
{
    // Named tasks: GCC 12 mis-destroys temporaries that share a statement with co_await.
    QCoro::Task<FCPIntentReply> call =
        client->send(FCPIntentEnvelope{std::move(intent), std::nullopt}, FCPBrokerChannel::defaultTimeoutNanoseconds);
    FCPIntentReply reply = co_await std::move(call);
    co_return std::move(reply.patch);
}

} // namespace

QCoro::Task<std::optional<FCPViewPatch>> sensorReport(std::shared_ptr<const FCPClientBrokerClient> client,
                                                      FCPSensorReport report)
{
    return sendForPatch(std::move(client), FCPIntent::SensorReport{std::move(report)});
}

QCoro::Task<std::optional<FCPViewPatch>> discoverOpenLibraries(std::shared_ptr<const FCPClientBrokerClient> client)
{
    return sendForPatch(std::move(client), FCPIntent::DiscoverOpenLibraries{});
}

QCoro::Task<std::optional<FCPViewPatch>> bindLibrary(std::shared_ptr<const FCPClientBrokerClient> client,
                                                     FCPBindLibraryRequest request)
{
    return sendForPatch(std::move(client), FCPIntent::BindLibrary{std::move(request)});
}

} // namespace quorvel::FCPHostBrokerCalls
