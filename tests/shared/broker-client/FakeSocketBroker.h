#pragma once

// The background agent as the panel's channel meets it on the socket: a listener on a private
// service name that records each request's bytes and keeps its reply block, so a test answers,
// streams events into the caller's exported sink, or never answers at all.

#include "shared/broker-protocol/BrokerXpcProtocols.h"
#include "platform/xpc/XpcConnection.h"
#include "platform/xpc/XpcListener.h"

#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <mutex>

namespace quorvel::testing {

class FakeSocketBroker {
public:
    struct Call {
        QByteArray requestData;
        XpcReplyBlock reply;
        std::shared_ptr<XpcConnection> connection;
    };

    // Answers a request at once when it gives bytes; otherwise the call waits for the test.
    using AutoAnswer = std::function<std::optional<QByteArray>(const QByteArray &requestData)>;

    explicit FakeSocketBroker(AutoAnswer autoAnswer = {})
        : name(QStringLiteral("test.panel-broker.") + QUuid::createUuid().toString(QUuid::Id128))
        , m_listener(name)
    {
        m_state->autoAnswer = std::move(autoAnswer);
        m_listener.setNewConnectionHandler([state = m_state](const std::shared_ptr<XpcConnection> &connection) {
            std::weak_ptr<XpcConnection> weak = connection;
            connection->exportObject(brokerXPCProtocol(), [state, weak](const XpcIncomingCall &call) {
                const QByteArray requestData = std::get<QByteArray>(call.arguments.front());
                {
                    std::lock_guard lock(state->mutex);
                    state->calls.push_back({requestData, call.reply, weak.lock()});
                }
                if (state->autoAnswer)
                    if (auto answer = state->autoAnswer(requestData))
                        call.reply({*answer});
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
    // The requests of one intent case, in order.
    std::vector<Call> calls(const char *caseName) const
    {
        std::lock_guard lock(m_state->mutex);
        std::vector<Call> matching;
        for (const Call &call : m_state->calls)
            if (call.requestData.contains(QByteArray("{\"intent\":{\"") + caseName + '"'))
                matching.push_back(call);
        return matching;
    }

    const QString name;

private:
    struct State {
        mutable std::mutex mutex;
        std::vector<Call> calls;
        AutoAnswer autoAnswer;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    XpcListener m_listener;
};

} // namespace quorvel::testing
