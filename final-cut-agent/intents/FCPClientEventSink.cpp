/*
 * Sends a client its turn events and end-of-turn notices over its own XPC connection.
 * ofConnection() makes a sink only for a peer that exports the event protocol, and that sink
 * forwards each call to a BrokerEventSink. A delivery that comes back false ends as a logged
 * warning, so callers learn nothing of it.
 */
#include "final-cut-agent/intents/FCPClientEventSink.h"

#include "final-cut-agent/broker/BrokerEventSink.h"
#include "shared/broker-protocol/BrokerXpcProtocols.h"
#include "platform/foundation/LogSink.h"
#include "platform/xpc/XpcConnection.h"

namespace quorvel {
namespace {

// Holds the connection weakly: a call whose client has gone drops its events.
class ConnectionEventSink final : public FCPClientEventSink {
public:
    explicit ConnectionEventSink(std::weak_ptr<XpcConnection> connection) : m_sink(std::move(connection)) {}

    void receiveEvent(const QByteArray &eventData) override { reportUndelivered(m_sink.receiveEvent(eventData)); }
    void turnFinished(const QString &jobID) override { reportUndelivered(m_sink.turnFinished(jobID)); }

private:
    static void reportUndelivered(bool delivered)
    {
        if (!delivered)
            LogSink::warning(QStringLiteral("FinalCutAgentBroker"),
                             QStringLiteral("[FinalCutAgentBroker] thin-client event sink error: the connection is invalid."));
    }

    BrokerEventSink m_sink;
};

} // namespace

std::shared_ptr<FCPClientEventSink> FCPClientEventSink::ofConnection(const std::shared_ptr<XpcConnection> &connection)
{
    // The null test must come first, since the export check uses the connection. Callers have to
    // expect a null sink.
    if (!connection || !connection->peerExports(brokerEventSinkProtocol().protocolName))
        return nullptr;
    return std::make_shared<ConnectionEventSink>(connection);
}

} // namespace quorvel
