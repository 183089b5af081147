#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace quorvel {

class XpcConnection;

// The calling connection's QuorvelFinalCutAgentBrokerEventSink, the stand-in for its remote
// object proxy. Calls expect no answer; a sink whose connection has gone, or whose client
// exports no sink, takes nothing and says so, and the job goes on.
class BrokerEventSink {
public:
    BrokerEventSink() = default;
    explicit BrokerEventSink(std::weak_ptr<XpcConnection> connection);

    // False when the event could not be handed to the connection.
    bool receiveEvent(const QByteArray &eventData) const;
    bool turnFinished(const QString &jobID) const;
    // Whether the connection is open and its client exports the event sink.
    bool isReachable() const { return reachableConnection() != nullptr; }

private:
    std::shared_ptr<XpcConnection> reachableConnection() const;

    std::weak_ptr<XpcConnection> m_connection;
};

} // namespace quorvel
