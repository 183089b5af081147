#include "bench/HealthProbe.h"

#include "shared/broker-protocol/BrokerXpcProtocols.h"
#include "platform/xpc/XpcConnection.h"

#include <future>

namespace quorvel::bench {

bool callHealth(XpcConnection &connection, std::chrono::milliseconds timeout)
{
    auto answered = std::make_shared<std::promise<bool>>();
    std::future<bool> reply = answered->get_future();
    connection.call(QStringLiteral("healthWithReply:"), {},
                    [answered](XpcReply result) { answered->set_value(result.succeeded()); });
    return reply.wait_for(timeout) == std::future_status::ready && reply.get();
}

bool serviceAnswersHealth(const QString &machServiceName, std::chrono::milliseconds timeout)
{
    auto connection = XpcConnection::connectToService(machServiceName);
    connection->setRemoteObjectInterface(brokerHealthProtocol());
    connection->resume();
    const bool answered = callHealth(*connection, timeout);
    connection->invalidate();
    return answered;
}

} // namespace quorvel::bench
