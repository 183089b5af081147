/*
 * Sends job events to the client over its connection, without waiting for an answer. Each send
 * looks the connection up anew, since it may close between two events.
 */
#include "final-cut-agent/broker/BrokerEventSink.h"

#include "shared/broker-protocol/BrokerXpcProtocols.h"
#include "platform/xpc/XpcConnection.h"

namespace quorvel {

BrokerEventSink::BrokerEventSink(std::weak_ptr<XpcConnection> connection)
    : m_connection(std::move(connection))
{
}

std::shared_ptr<XpcConnection> BrokerEventSink::reachableConnection() const
{
    // The lock keeps the connection alive during the call; the weak pointer alone would not.
    auto connection = m_connection.lock();
    if (!connection || connection->isInvalidated() || !connection->peerExports(brokerEventSinkProtocol().protocolName))
        return nullptr;
    return connection;
}

bool BrokerEventSink::receiveEvent(const QByteArray &eventData) const
{
    const auto connection = reachableConnection();
    if (connection)
        connection->call(QStringLiteral("receiveEventWithEventData:"), {eventData});
    // True means handed to the connection, not received by the client.
    return connection != nullptr;
}

bool BrokerEventSink::turnFinished(const QString &jobID) const
{
    const auto connection = reachableConnection();
    if (connection)
        connection->call(QStringLiteral("turnFinishedWithJobID:"), {jobID});
    return connection != nullptr;
}

} // namespace quorvel
