#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {
class XpcConnection;

// The event sink a streaming call exports on its connection. Every call of the agent renews
// the call's deadline first, whatever follows. Events go on as bytes (the broker client decodes
// and filters them by job); a finish notice counts only when its text is exactly the expected
// job's canonical upper-case form. Callable from the connection's queue.
class FCPClientEventSinkAdapter {
public:
    FCPClientEventSinkAdapter(std::optional<QUuid> expectedJobID, std::function<void()> touch,
                              std::function<void(const QByteArray &eventData)> onEventData,
                              std::function<void()> onTurnFinished);

    void receiveEvent(const QByteArray &eventData) const;
    void turnFinished(const QString &jobIDText) const;

    // Exports the sink (QuorvelFinalCutAgentBrokerEventSink) on a connection not yet resumed.
    static void exportOn(const std::shared_ptr<XpcConnection> &connection,
                         std::shared_ptr<const FCPClientEventSinkAdapter> adapter);

private:
    const std::optional<QUuid> m_expectedJobID;
    const std::function<void()> m_touch;
    const std::function<void(const QByteArray &)> m_onEventData;
    const std::function<void()> m_onTurnFinished;
};

} // namespace quorvel
