#pragma once

// The panel's side of one intent call: its own connection to the agent's socket, exporting
// the event sink, sending one request and collecting the events and the reply.

#include "shared/broker-protocol/BrokerXpcProtocols.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/xpc/XpcConnection.h"
#include "shared/protocol/FCPIntentReply.h"

#include <nlohmann/json.hpp>

#include <QUuid>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

namespace quorvel::testing {

// What the connection's handlers touch lives in a shared state, since they may run after the
// call object is gone.
struct PanelCall {
    struct State {
        std::promise<QByteArray> replied;
        std::mutex mutex;
        std::condition_variable arrived;
        QList<QByteArray> events;
        QStringList finishedJobs; // turnFinishedWithJobID: calls, in order
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    std::shared_ptr<XpcConnection> connection;

    PanelCall(const QString &service, const QByteArray &request)
    {
        connection = XpcConnection::connectToService(service);
        connection->setRemoteObjectInterface(brokerXPCProtocol());
        connection->exportObject(brokerEventSinkProtocol(), [state = state](const XpcIncomingCall &call) {
            if (call.selector == QLatin1String("receiveEventWithEventData:")) {
                std::lock_guard lock(state->mutex);
                state->events.append(std::get<QByteArray>(call.arguments[0]));
            } else if (call.selector == QLatin1String("turnFinishedWithJobID:")) {
                std::lock_guard lock(state->mutex);
                state->finishedJobs.append(std::get<QString>(call.arguments[0]));
            }
            state->arrived.notify_all();
        });
        connection->resume();
        connection->call(QStringLiteral("handleIntentWithRequestData:withReply:"), {request},
                         [state = state](XpcReply reply) {
                             state->replied.set_value(reply.succeeded() ? std::get<QByteArray>(reply.arguments[0])
                                                                        : QByteArray("interrupted"));
                         });
    }
    ~PanelCall() { connection->invalidate(); }

    QList<QByteArray> events()
    {
        std::lock_guard lock(state->mutex);
        return state->events;
    }

    QStringList finishedJobs()
    {
        std::lock_guard lock(state->mutex);
        return state->finishedJobs;
    }

    // Waits until an event's JSON contains the text; false when none did within the bound.
    bool waitForEvent(const QByteArray &text, std::chrono::seconds bound = std::chrono::seconds(60))
    {
        std::unique_lock lock(state->mutex);
        return state->arrived.wait_for(lock, bound, [&] {
            for (const QByteArray &event : std::as_const(state->events))
                if (event.contains(text))
                    return true;
            return false;
        });
    }

    QByteArray replyData()
    {
        auto future = state->replied.get_future();
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            throw std::runtime_error("no reply");
        return future.get();
    }

    FCPIntentReply reply() { return coding::decodeJson<FCPIntentReply>(replyData()); }
};

// The agent's health answer on a connection of its own; throws when none comes within the bound.
inline QByteArray healthReply(const QString &service)
{
    auto connection = XpcConnection::connectToService(service);
    connection->setRemoteObjectInterface(brokerXPCProtocol());
    connection->resume();
    auto replied = std::make_shared<std::promise<QByteArray>>();
    connection->call(QStringLiteral("healthWithReply:"), {}, [replied](XpcReply reply) {
        replied->set_value(reply.succeeded() ? std::get<QByteArray>(reply.arguments[0]) : QByteArray("interrupted"));
    });
    auto future = replied->get_future();
    const bool ready = future.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    connection->invalidate();
    if (!ready)
        throw std::runtime_error("no health reply");
    return future.get();
}

inline QByteArray envelope(const nlohmann::json &intent)
{
    return QByteArray::fromStdString(nlohmann::json{{"intent", intent}}.dump());
}

// {"<name>":{"_0":<request>}}, the shape of every intent that carries one request.
inline nlohmann::json intent(const char *name, const nlohmann::json &request)
{
    return {{name, {{"_0", request}}}};
}

inline std::string uuidJson(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

} // namespace quorvel::testing
