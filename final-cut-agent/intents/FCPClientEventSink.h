#pragma once

#include <QByteArray>

#include <memory>

namespace quorvel {

class XpcConnection;

// The caller's exported QuorvelFinalCutAgentBrokerEventSink, as the intent handlers use it.
// Both calls are one-way and never wait for the client.
class FCPClientEventSink {
public:
    virtual ~FCPClientEventSink() = default;
    virtual void receiveEvent(const QByteArray &eventData) = 0;
    virtual void turnFinished(const QString &jobID) = 0;

    // The sink a client exported on its connection, or nothing when it exported none.
    static std::shared_ptr<FCPClientEventSink> ofConnection(const std::shared_ptr<XpcConnection> &connection);
};

using FCPClientEventSinkHandle = std::shared_ptr<FCPClientEventSink>;

} // namespace quorvel
