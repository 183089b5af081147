#pragma once

// The background agent as the panel's channel meets it on the socket: a listener on a private
// service name that records each request's bytes and keeps its reply block, so a test answers,
// streams events into the caller's exported sink, or never answers at all.

#include "final-cut-agent/broker/BrokerXpcProtocols.h"
#include "platform/xpc/XpcConnection.h"
#include "platform/xpc/XpcListener.h"

#include <QUuid>

#include <memory>
#include <mutex>

namespace quorvel::testing {

class FakeSocketBroker {
public:
    struct Call {
        QByteArray requestData;
        XpcReplyBlock reply;
        std::shared_ptr<XpcConnection> connection;
    };

    FakeSocketBroker()
        : name(QStringLiteral("test.panel-broker.") + QUuid::createUuid().toString(QUuid::Id128))
        , m_listener(name)
    {
        m_listener.setNewConnectionHandler([state = m_state](const std::shared_ptr<XpcConnection> &connection) {
            std::weak_ptr<XpcConnection> weak = connection;
            connection->exportObject(brokerXPCProtocol(), [state, weak](const XpcIncomingCall &call) {
                std::lock_guard lock(state->mutex);
                state->calls.push_back({std::get<QByteArray>(call.arguments.front()), call.reply, weak.lock()});
            });
            connection->setRemoteObjectInterface(brokerEventSinkProtocol());
            return true;
        });
        m_listener.resume();
    }
    ~FakeSocketBroker() { m_listener.invalidate(); }

    std::size_t callCount() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->calls.size();
    }
    Call call(std::size_t index) const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->calls.at(index);
    }

    const QString name;

private:
    struct State {
        mutable std::mutex mutex;
        std::vector<Call> calls;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    XpcListener m_listener;
};

} // namespace quorvel::testing
