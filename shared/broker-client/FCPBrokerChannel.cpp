#include "shared/broker-client/FCPBrokerChannel.h"

#include "shared/broker-client/FCPClientEventSinkAdapter.h"

#include "shared/broker-protocol/BrokerXpcProtocols.h"
#include "shared/protocol/BrokerDeadlineWatcher.h"
#include "shared/protocol/BrokerWireError.h"

#include "platform/xpc/XpcConnection.h"

namespace quorvel::FCPBrokerChannel {

namespace {

const QString intentSelector = QStringLiteral("handleIntentWithRequestData:withReply:");
const QString arrangeRightColumnSelector = QStringLiteral("arrangeRightColumnWithRequestData:withReply:");

// Ends the call with what its connection answered.
void settleWithReply(DeadlineWatcher &watcher, XpcReply reply)
{
    if (!reply.succeeded()) {
        // A service that does not offer the broker's methods has no proxy for them; any other
        // failure of the connection reaches the caller as the connection reported it.
        if (reply.error->kind() == XpcError::Kind::notOffered)
            watcher.fail(BrokerWireError::noProxy());
        else
            watcher.fail(std::make_exception_ptr(*reply.error));
        return;
    }
    // The connection delivers only a reply of the kinds its method declares (one data argument);
    // whatever the bytes hold, the caller's decoding judges them.
    auto *bytes = reply.arguments.isEmpty() ? nullptr : std::get_if<QByteArray>(&reply.arguments.front());
    watcher.settle(bytes ? std::move(*bytes) : QByteArray());
}

// Sends the request; the reply handler, which may run after the caller's frame has ended, holds
// the watcher itself.
void sendRequest(XpcConnection &connection, const QString &selector, QByteArray requestData,
                 std::shared_ptr<DeadlineWatcher> watcher)
{
    connection.call(selector, {std::move(requestData)},
                    [watcher = std::move(watcher)](XpcReply reply) { settleWithReply(*watcher, std::move(reply)); });
}

// Sends the request and waits, under whichever deadline the watcher keeps, for the first of
// reply, connection failure or deadline. The caller awaits the guard in place.
QCoro::Task<QByteArray> awaitOneReply(std::shared_ptr<XpcConnection> connection, QString selector,
                                      QByteArray requestData, ResumeGuard<QByteArray> guard,
                                      std::shared_ptr<DeadlineWatcher> watcher)
{
    sendRequest(*connection, selector, std::move(requestData), std::move(watcher));
    co_return co_await guard;
}

// Invalidates the call's connection as the call's frame ends, whatever ended it: before the
// caller resumes with the reply or the error.
struct ClosingWhenDone {
    explicit ClosingWhenDone(std::shared_ptr<XpcConnection> of) : connection(std::move(of)) {}
    ~ClosingWhenDone() { connection->invalidate(); }
    ClosingWhenDone(const ClosingWhenDone &) = delete;
    ClosingWhenDone &operator=(const ClosingWhenDone &) = delete;

    std::shared_ptr<XpcConnection> connection;
};

std::function<void()> invalidator(std::shared_ptr<XpcConnection> connection)
{
    return [connection = std::move(connection)] { connection->invalidate(); };
}

} // namespace

QString defaultMachServiceName()
{
    return QString::fromLatin1(finalCutAgentMachServiceName);
}

std::shared_ptr<XpcConnection> openStreamingConnection(const QString &machServiceName)
{
    auto connection = XpcConnection::connectToService(machServiceName);
    connection->setRemoteObjectInterface(brokerXPCProtocol());
    return connection;
}

std::shared_ptr<XpcConnection> openConnection(const QString &machServiceName)
{
    auto connection = openStreamingConnection(machServiceName);
    // The caller awaits the one reply on its event loop: the reply wakes it, no thread between.
    connection->serveOnResumingThread();
    return connection;
}

QCoro::Task<QByteArray> callOnConnection(std::shared_ptr<XpcConnection> connection, QString selector,
                                         QByteArray requestData, std::uint64_t timeoutNanoseconds,
                                         std::shared_ptr<Clock> clock)
{
    ResumeGuard<QByteArray> guard;
    auto watcher = DeadlineWatcher::startFixed(timeoutNanoseconds, guard, invalidator(connection),
                                               std::move(clock));
    return awaitOneReply(std::move(connection), std::move(selector), std::move(requestData), guard, std::move(watcher));
}

QCoro::Task<QByteArray> request(QString machServiceName, QByteArray requestData, std::uint64_t timeoutNanoseconds,
                                ConfigureConnection configureConnection, std::shared_ptr<Clock> clock)
{
    return requestWithSelector(std::move(machServiceName), intentSelector, std::move(requestData), timeoutNanoseconds,
                               std::move(configureConnection), std::move(clock));
}

QCoro::Task<QByteArray> requestWithSelector(QString machServiceName, QString selector, QByteArray requestData,
                                            std::uint64_t timeoutNanoseconds, ConfigureConnection configureConnection,
                                            std::shared_ptr<Clock> clock)
{
    auto connection = openConnection(machServiceName);
    // The agent then closes the connection with its reply, and this end needs no word of its own.
    connection->carryOneCall();
    if (configureConnection)
        configureConnection(connection);
    // The wait is this frame's own, with no task between it and the reply: the panel's call
    // costs one frame.
    const ClosingWhenDone closing{connection};
    ResumeGuard<QByteArray> guard;
    auto watcher = DeadlineWatcher::startFixed(timeoutNanoseconds, guard, invalidator(connection), std::move(clock));
    // The call is made before the connection is resumed, so that it leaves with the hello.
    sendRequest(*connection, selector, std::move(requestData), std::move(watcher));
    connection->resume();
    co_return co_await guard;
}

QCoro::Task<QByteArray> requestWithSlidingDeadline(QString machServiceName, QByteArray requestData,
                                                   std::uint64_t inactivityTimeoutNanoseconds,
                                                   ConfigureStreamingConnection configureConnection,
                                                   std::shared_ptr<Clock> clock)
{
    auto connection = openStreamingConnection(machServiceName);
    auto activity = std::make_shared<ActivityClock>(std::move(clock));
    if (configureConnection)
        configureConnection(connection, [activity] { activity->touch(); });
    connection->resume();
    const ClosingWhenDone closing{connection};
    ResumeGuard<QByteArray> guard;
    auto watcher = DeadlineWatcher::startSliding(activity, inactivityTimeoutNanoseconds, guard,
                                                 invalidator(connection));
    sendRequest(*connection, intentSelector, std::move(requestData), std::move(watcher));
    co_return co_await guard;
}

} // namespace quorvel::FCPBrokerChannel

namespace quorvel {

FCPBrokerChannelTransport::FCPBrokerChannelTransport(QString machServiceName, std::shared_ptr<Clock> clock)
    : m_machServiceName(std::move(machServiceName)), m_clock(std::move(clock))
{
}

QCoro::Task<QByteArray> FCPBrokerChannelTransport::request(QByteArray requestData, std::uint64_t timeoutNanoseconds)
{
    return FCPBrokerChannel::request(m_machServiceName, std::move(requestData), timeoutNanoseconds, {}, m_clock);
}

QCoro::Task<QByteArray> FCPBrokerChannelTransport::arrangeRightColumn(QByteArray requestData,
                                                                      std::uint64_t timeoutNanoseconds)
{
    return FCPBrokerChannel::requestWithSelector(m_machServiceName, FCPBrokerChannel::arrangeRightColumnSelector,
                                                 std::move(requestData), timeoutNanoseconds, {}, m_clock);
}

QCoro::Task<QByteArray> FCPBrokerChannelTransport::requestStreaming(QByteArray requestData,
                                                                    std::uint64_t inactivityTimeoutNanoseconds,
                                                                    EventDataHandler onEventData)
{
    auto configure = [onEventData = std::move(onEventData)](const std::shared_ptr<XpcConnection> &connection,
                                                            std::function<void()> touch) {
        // The client filters events by job; the transport passes every one on and lets every
        // call of the agent renew the deadline.
        FCPClientEventSinkAdapter::exportOn(
            connection, std::make_shared<FCPClientEventSinkAdapter>(std::nullopt, std::move(touch), onEventData,
                                                                    [] {}));
    };
    return FCPBrokerChannel::requestWithSlidingDeadline(m_machServiceName, std::move(requestData),
                                                        inactivityTimeoutNanoseconds, std::move(configure), m_clock);
}

} // namespace quorvel
