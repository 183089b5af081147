#include "final-cut-agent/intents/FCPClientEventSink.h"

#include "platform/foundation/LogSink.h"
#include "platform/xpc/XpcConnection.h"

namespace quorvel {
namespace {

const QString kEventSinkProtocol = QStringLiteral("QuorvelFinalCutAgentBrokerEventSink");

// Holds the connection weakly: a call whose client has gone drops its events.
class ConnectionEventSink final : public FCPClientEventSink {
public:
    explicit ConnectionEventSink(std::weak_ptr<XpcConnection> connection) : m_connection(std::move(connection)) {}

    void receiveEvent(const QByteArray &eventData) override
    {
        send(QStringLiteral("receiveEventWithEventData:"), {eventData});
    }
    void turnFinished(const QString &jobID) override { send(QStringLiteral("turnFinishedWithJobID:"), {jobID}); }

private:
    void send(const QString &selector, const XpcArguments &arguments)
    {
        const auto connection = m_connection.lock();
        if (!connection || connection->isInvalidated()) {
            LogSink::warning(QStringLiteral("FinalCutAgentBroker"),
                             QStringLiteral("[FinalCutAgentBroker] thin-client event sink error: the connection is invalid."));
            return;
        }
        connection->call(selector, arguments);
    }

    std::weak_ptr<XpcConnection> m_connection;
};

} // namespace

std::shared_ptr<FCPClientEventSink> FCPClientEventSink::ofConnection(const std::shared_ptr<XpcConnection> &connection)
{
    if (!connection || !connection->peerExports(kEventSinkProtocol))
        return nullptr;
    return std::make_shared<ConnectionEventSink>(connection);
}

} // namespace quorvel
