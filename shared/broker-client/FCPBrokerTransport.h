#pragma once

#include "shared/protocol/BrokerWireError.h"

#include <QByteArray>
#include <QCoroTask>

#include <cstdint>
#include <functional>

namespace quorvel {

// The panel's way to the background agent: one handleIntentWithRequestData:withReply: call
// per request, on a fresh connection, returning the reply's bytes. The extension wires it to
// its call channel; tests put a recording fake in its place. Failures of the call itself are
// thrown as BrokerWireError (deadline, no proxy) or as the connection's own error.
class FCPBrokerTransport {
public:
    // Called with the bytes of each event the agent streams during the call, on any thread.
    using EventDataHandler = std::function<void(const QByteArray &eventData)>;

    virtual ~FCPBrokerTransport() = default;

    // Under a fixed deadline measured from the start of the call.
    virtual QCoro::Task<QByteArray> request(QByteArray requestData, std::uint64_t timeoutNanoseconds) = 0;

    // With an event sink exported on the call's connection, under a sliding deadline that
    // every event (decodable or not) renews.
    virtual QCoro::Task<QByteArray> requestStreaming(QByteArray requestData,
                                                     std::uint64_t inactivityTimeoutNanoseconds,
                                                     EventDataHandler onEventData) = 0;

    // arrangeRightColumnWithRequestData:withReply: under a fixed deadline: the window
    // arrangement request's bytes in, the arrangement reply's bytes out. A transport without
    // that call fails it as having no proxy.
    virtual QCoro::Task<QByteArray> arrangeRightColumn(QByteArray requestData, std::uint64_t timeoutNanoseconds)
    {
        Q_UNUSED(requestData);
        Q_UNUSED(timeoutNanoseconds);
        throw BrokerWireError::noProxy();
        co_return QByteArray();
    }
};

} // namespace quorvel
