/*
 * Turns an asynchronous health call into a yes or no by blocking the calling thread on a one-shot
 * value that the reply handler fills.
 */
#include "bench/HealthProbe.h"

#include "shared/broker-protocol/BrokerXpcProtocols.h"
#include "platform/foundation/OneShot.h"
#include "platform/xpc/XpcConnection.h"

namespace quorvel::bench {

bool serviceAnswersHealth(const QString &machServiceName, std::chrono::milliseconds timeout)
{
    auto connection = XpcConnection::connectToService(machServiceName);
    connection->setRemoteObjectInterface(brokerHealthProtocol());
    connection->resume();
    const OneShot<bool> answered;
    connection->call(QStringLiteral("healthWithReply:"), {},
                     [answered](const XpcReply &reply) { answered.resume(reply.succeeded()); });
    // An empty outcome means the deadline passed first; it counts as false, like a reply that did
    // not succeed.
    const std::optional<bool> outcome = answered.waitBlocking(Deadline::after(timeout));
    connection->invalidate();
    return outcome.value_or(false);
}

} // namespace quorvel::bench
