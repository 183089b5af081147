#pragma once

#include "shared/broker-client/FCPBrokerTransport.h"

#include "shared/protocol/BrokerCallHolders.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace quorvel {
class XpcConnection;
}

// The only road from the panel (and the desktop application) to the background agent: every
// call opens its own connection to the agent's service, sends one request, and waits for one
// reply under a deadline; the connection is invalidated when the call ends, whatever ended it.
// Whichever of reply, connection failure or deadline comes first settles the call; later ones
// are dropped. Cancelling the caller does not end the call, nor does the end of its transport:
// the call still ends with the reply, the connection's error or the deadline.
namespace quorvel::FCPBrokerChannel {

// The service the panel connects to; tests name a private one.
QString defaultMachServiceName();

// A connection to the agent's service with the agent's protocol as its remote interface, not
// yet resumed: what every call below opens. It is served from the event loop of the thread
// that resumes it (see XpcConnection::serveOnResumingThread()), except for a streaming call's,
// whose events keep a thread of their own.
std::shared_ptr<XpcConnection> openConnection(const QString &machServiceName);
std::shared_ptr<XpcConnection> openStreamingConnection(const QString &machServiceName);

// One call of a selector that takes request bytes and replies with bytes, on a connection from
// openConnection() (resumed already, or resumed after the call, which then leaves with the
// hello), under a deadline measured from the start of the call: the
// reply's bytes, or the error: BrokerWireError (timedOut, noProxy), or the connection's own
// XpcError, unchanged. A passed deadline invalidates the connection; otherwise it stays as it is. The
// request functions below make their one call through it.
QCoro::Task<QByteArray> callOnConnection(std::shared_ptr<XpcConnection> connection, QString selector,
                                         QByteArray requestData, std::uint64_t timeoutNanoseconds,
                                         std::shared_ptr<Clock> clock = Clock::shared());

// Called with the new connection before it is resumed.
using ConfigureConnection = std::function<void(const std::shared_ptr<XpcConnection> &connection)>;
// The same for a streaming call, with the touch that renews its inactivity deadline.
using ConfigureStreamingConnection =
    std::function<void(const std::shared_ptr<XpcConnection> &connection, std::function<void()> touch)>;

// handleIntentWithRequestData:withReply: under a deadline measured from the start of the call.
// Throws BrokerWireError (timedOut, noProxy) or the connection's own XpcError, unchanged.
QCoro::Task<QByteArray> request(QString machServiceName, QByteArray requestData, std::uint64_t timeoutNanoseconds,
                                ConfigureConnection configureConnection = {},
                                std::shared_ptr<Clock> clock = Clock::shared());

// The same call through another selector of the agent's protocol that takes request bytes and
// replies with bytes (arrangeRightColumnWithRequestData:withReply:).
QCoro::Task<QByteArray> requestWithSelector(QString machServiceName, QString selector, QByteArray requestData,
                                            std::uint64_t timeoutNanoseconds, ConfigureConnection configureConnection = {},
                                            std::shared_ptr<Clock> clock = Clock::shared());

// The same under an inactivity deadline that every touch renews.
QCoro::Task<QByteArray> requestWithSlidingDeadline(QString machServiceName, QByteArray requestData,
                                                   std::uint64_t inactivityTimeoutNanoseconds,
                                                   ConfigureStreamingConnection configureConnection,
                                                   std::shared_ptr<Clock> clock = Clock::shared());

} // namespace quorvel::FCPBrokerChannel

namespace quorvel {

// The panel model's transport over the channel: streaming calls export the event sink, whose
// every call (an event that does not decode, another job's finish notice) renews the deadline.
class FCPBrokerChannelTransport final : public FCPBrokerTransport {
public:
    explicit FCPBrokerChannelTransport(QString machServiceName = FCPBrokerChannel::defaultMachServiceName(),
                                       std::shared_ptr<Clock> clock = Clock::shared());
    FCPBrokerChannelTransport(const FCPBrokerChannelTransport &) = delete;
    FCPBrokerChannelTransport &operator=(const FCPBrokerChannelTransport &) = delete;

    QCoro::Task<QByteArray> request(QByteArray requestData, std::uint64_t timeoutNanoseconds) override;
    QCoro::Task<QByteArray> requestStreaming(QByteArray requestData, std::uint64_t inactivityTimeoutNanoseconds,
                                             EventDataHandler onEventData) override;
    QCoro::Task<QByteArray> arrangeRightColumn(QByteArray requestData, std::uint64_t timeoutNanoseconds) override;

private:
    QString m_machServiceName;
    std::shared_ptr<Clock> m_clock;
};

} // namespace quorvel
