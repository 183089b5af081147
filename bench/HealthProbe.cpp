#include "bench/HealthProbe.h"

#include "shared/broker-protocol/BrokerXpcProtocols.h"
#include "platform/xpc/XpcConnection.h"

namespace quorvel::bench {

bool callHealth(XpcConnection &connection, std::chrono::milliseconds timeout)
{
    static const QString selector = QStringLiteral("healthWithReply:");
    const std::optional<XpcReply> reply = connection.callSynchronously(selector, {}, timeout);
    return reply && reply->succeeded();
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
