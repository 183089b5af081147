/*
 * Answers the broker's XPC calls: each accepted connection delivers messages that are matched by
 * selector, handed to a method, and answered with encoded bytes. The work itself is done by the
 * intent and request parts, the window arrangement and the library discovery. Calls do not hold
 * the service directly but go through a shared Connections object, which can outlive it and turns
 * late calls away. Shutdown depends on order: the listener stops first, then Connections waits for
 * running calls and ends the connections.
 */
#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"

#include "final-cut-agent/broker/FinalCutWindowArrangement.h"

#include "final-cut-agent/broker/BrokerHealthPayload.h"
#include "final-cut-agent/broker/BrokerReplyEncoding.h"
#include "final-cut-agent/broker/BrokerStartup.h"
#include "shared/broker-protocol/BrokerXpcProtocols.h"
#include "platform/accessibility/AccessibilityTrust.h"
#include "platform/foundation/LogSink.h"
#include "platform/xpc/XpcListener.h"

#include <QCoreApplication>

#include <condition_variable>
#include <mutex>

#include <nlohmann/json.hpp>

namespace quorvel {

namespace {

const QString logCategory = QStringLiteral("FinalCutAgentBroker");

// The call must carry a QByteArray as its first argument; at() and std::get throw on anything
// else.
QByteArray dataArgument(const XpcIncomingCall &call)
{
    return std::get<QByteArray>(call.arguments.at(0));
}

QString textArgument(const XpcIncomingCall &call)
{
    return std::get<QString>(call.arguments.at(0));
}

} // namespace

namespace {

// Yields compact JSON such as {"ok":true,"accessibilityTrusted":false}, or empty bytes if encoding
// throws.
QByteArray healthPayloadBytes(bool accessibilityTrusted)
{
    const BrokerHealthPayload payload{true, accessibilityTrusted};
    try {
        // Declaration order, as a plain encoder writes the record's keys.
        nlohmann::ordered_json object;
        object["ok"] = payload.ok;
        object["accessibilityTrusted"] = payload.accessibilityTrusted;
        return QByteArray::fromStdString(object.dump());
    } catch (const std::exception &) {
        return {};
    }
}

} // namespace

QByteArray encodeBrokerHealthPayload(bool accessibilityTrusted)
{
    // Two answers in all, written once rather than for every health call.
    static const QByteArray payloads[] = {healthPayloadBytes(false), healthPayloadBytes(true)};
    // The array holds the untrusted answer first, so the flag serves as the index. The returned
    // QByteArray shares its bytes with the static one.
    return payloads[accessibilityTrusted ? 1 : 0];
}

// A connection keeps calling in after the listener stops, so calls reach the service through
// this, and the service's end waits for the calls under way and ends every connection: no call
// ever lands on a service that is gone.
struct QuorvelFinalCutAgentBrokerService::Connections {
    explicit Connections(QuorvelFinalCutAgentBrokerService *service) : service(service) {}

    void add(const std::shared_ptr<XpcConnection> &connection)
    {
        std::lock_guard lock(mutex);
        // Ended connections are swept out on each add, so the list does not grow with every client
        // that ever connected.
        std::erase_if(accepted, [](const std::weak_ptr<XpcConnection> &entry) { return entry.expired(); });
        accepted.push_back(connection);
    }

    void serve(const XpcIncomingCall &call)
    {
        QuorvelFinalCutAgentBrokerService *target = nullptr;
        {
            std::lock_guard lock(mutex);
            // The test and the count share one lock. Otherwise close() could see zero calls in
            // between and let the service be destroyed under this one. After close() a call
            // returns here without a reply.
            if (!(target = service))
                return;
            ++callsUnderWay;
        }
        // Runs without the lock, so calls from several connections can overlap and new connections
        // can still be added.
        target->serve(call);
        std::lock_guard lock(mutex);
        if (--callsUnderWay == 0)
            idle.notify_all();
    }

    // Must not be called from inside a served call, which would wait for itself forever. Only the
    // time spent in serve is waited for, not a reply that is delivered later through a callback.
    void close()
    {
        std::vector<std::weak_ptr<XpcConnection>> ending;
        {
            std::unique_lock lock(mutex);
            // Cleared before waiting, so no new call can start and the count can only fall.
            service = nullptr;
            idle.wait(lock, [this] { return callsUnderWay == 0; });
            // The list is taken out so that invalidate() runs without the lock; a handler that
            // leads back here would otherwise deadlock.
            ending.swap(accepted);
        }
        for (const auto &entry : ending)
            if (const auto connection = entry.lock())
                connection->invalidate();
    }

    std::mutex mutex;
    std::condition_variable idle;
    // Null once close() has begun; read and written under the mutex.
    QuorvelFinalCutAgentBrokerService *service;
    int callsUnderWay = 0;
    // Weak, so that being listed here does not keep a finished connection alive.
    std::vector<std::weak_ptr<XpcConnection>> accepted;
};

QuorvelFinalCutAgentBrokerService::QuorvelFinalCutAgentBrokerService()
    : QuorvelFinalCutAgentBrokerService(Parts())
{
}

QuorvelFinalCutAgentBrokerService::QuorvelFinalCutAgentBrokerService(Parts parts)
    : QuorvelFinalCutAgentBrokerService(std::move(parts),
                                        std::make_unique<XpcListener>(QString::fromLatin1(finalCutAgentMachServiceName)))
{
}

// Connections only stores the pointer to this service, so handing it out during construction is
// harmless: no call can arrive before resumeListener.
QuorvelFinalCutAgentBrokerService::QuorvelFinalCutAgentBrokerService(Parts parts, std::unique_ptr<XpcListener> listener)
    : m_parts(std::move(parts))
    , m_listener(std::move(listener))
    , m_connections(std::make_shared<Connections>(this))
{
    if (!m_parts.accessibility)
        m_parts.accessibility = AccessibilityTrust::system();
}

QuorvelFinalCutAgentBrokerService::~QuorvelFinalCutAgentBrokerService()
{
    // Stopping first keeps new connections from being added after close() has taken the list. The
    // members are still intact while close() waits, as they are destroyed after this body.
    stopListening();
    m_connections->close();
}

// Blocks in the event loop until the application quits and returns 0, or returns 1 at once if
// listening fails. The environment is set up before the first connection can come in.
int QuorvelFinalCutAgentBrokerService::run()
{
    configureBrokerEnvironment();
    logAutomationRuntimeStarts();
    try {
        resumeListener();
    } catch (const XpcError &error) {
        LogSink::write(LogSink::Level::error, logCategory, QStringLiteral("Cannot listen: ") + error.description());
        return 1;
    }
    // No Dock or menu bar exists here, so there is no activation policy to adjust.
    QCoreApplication::exec();
    stopListening();
    return 0;
}

void QuorvelFinalCutAgentBrokerService::resumeListener()
{
    // The handler is in place before resume(), so the first connection already finds it.
    m_listener->setNewConnectionHandler(
        [this](const std::shared_ptr<XpcConnection> &connection) { return shouldAcceptNewConnection(connection); });
    m_listener->resume();
}

void QuorvelFinalCutAgentBrokerService::stopListening()
{
    // Reached twice in a normal exit, from run() and from the destructor.
    if (m_listener)
        m_listener->invalidate();
}

bool QuorvelFinalCutAgentBrokerService::shouldAcceptNewConnection(const std::shared_ptr<XpcConnection> &connection)
{
    // The closure holds Connections and not this service, so a message arriving after the service
    // has ended still meets a valid object.
    connection->exportObject(brokerXPCProtocol(),
                             [connections = m_connections](const XpcIncomingCall &call) { connections->serve(call); });
    // Listed before it is resumed, so close() can end it from its first call on.
    m_connections->add(connection);
    connection->setRemoteObjectInterface(brokerEventSinkProtocol());
    // One handler for both endings; it holds the connection weakly, and the intent handler
    // treats a second call for the same connection as nothing.
    const std::weak_ptr<XpcConnection> weak = connection;
    // Captures the intents member and not this service, so it does not reach through a service
    // that may be gone. A strong connection pointer here would make the connection own itself
    // through its handlers.
    const auto ended = [intents = m_parts.intents, weak] {
        if (const auto ending = weak.lock())
            intents->connectionInvalidated(*ending);
    };
    connection->setInvalidationHandler(ended);
    connection->setInterruptionHandler(ended);
    // Comes last: calls may arrive from here on, and they need the exported object, the remote
    // interface and both handlers.
    connection->resume();
    return true;
}

// Selectors are compared as exact text, including the colons, so they must match the protocol's
// names. One that is not listed falls through without a reply.
void QuorvelFinalCutAgentBrokerService::serve(const XpcIncomingCall &call)
{
    const XpcReplyBlock block = call.reply;
    // The block is captured by value, so a reply can still be sent after this call has returned.
    // The bytes travel as a list of one argument.
    const BrokerReplyBlock reply = [block](const QByteArray &bytes) { block({bytes}); };
    const QString &selector = call.selector;
    if (selector == QLatin1String("healthWithReply:"))
        health(reply);
    else if (selector == QLatin1String("handleIntentWithRequestData:withReply:"))
        handleIntent(dataArgument(call), reply, call.connection);
    else if (selector == QLatin1String("arrangeRightColumnWithRequestData:withReply:"))
        arrangeRightColumn(dataArgument(call), reply);
    else if (selector == QLatin1String("workspaceSnapshotWithRequestData:withReply:"))
        workspaceSnapshot(dataArgument(call), reply, BrokerEventSink(call.connection));
    else if (selector == QLatin1String("startTurnWithRequestData:withReply:"))
        startTurn(dataArgument(call), reply, BrokerEventSink(call.connection));
    else if (selector == QLatin1String("cancelTurnWithJobID:withReply:"))
        cancelTurn(textArgument(call), reply);
    else if (selector == QLatin1String("listAgentOptionsWithReply:"))
        listAgentOptions(reply);
    else if (selector == QLatin1String("startLocalAPISmokeWithRequestData:withReply:"))
        startLocalAPISmoke(dataArgument(call), reply);
    else if (selector == QLatin1String("stopLocalAPISmokeWithJobID:withReply:"))
        stopLocalAPISmoke(textArgument(call), reply);
}

void QuorvelFinalCutAgentBrokerService::health(const BrokerReplyBlock &reply) const
{
    // Trust is asked for again on each call, so the answer can change while the service runs; only
    // the encoded bytes are kept.
    reply(encodeBrokerHealthPayload(m_parts.accessibility->isProcessTrusted(false)));
}

void QuorvelFinalCutAgentBrokerService::handleIntent(const QByteArray &requestData, const BrokerReplyBlock &reply,
                                                     const std::shared_ptr<XpcConnection> &connection)
{
    // The reply block is passed on as it is, so this answer is not encoded here as the others are.
    m_parts.intents->handleIntent(requestData, reply, connection);
}

void QuorvelFinalCutAgentBrokerService::arrangeRightColumn(const QByteArray &requestData, const BrokerReplyBlock &reply)
{
    // Runs on the calling thread, including the pause of the width probe, and replies before
    // returning.
    reply(brokerReplyBytes(FinalCutWindowArrangement(m_parts.accessibility).arrangeRightColumn(requestData)));
}

void QuorvelFinalCutAgentBrokerService::workspaceSnapshot(const QByteArray &requestData, const BrokerReplyBlock &reply,
                                                          BrokerEventSink eventSink)
{
    // The answer comes through a callback that may run after this method has ended, hence the
    // captured copy of reply.
    m_parts.requests->workspaceSnapshot(requestData, std::move(eventSink),
                                        [reply](const QuorvelFinalCutWorkspaceSnapshotReply &snapshot) {
                                            reply(brokerReplyBytes(snapshot));
                                        });
}

void QuorvelFinalCutAgentBrokerService::startTurn(const QByteArray &requestData, const BrokerReplyBlock &reply,
                                                  BrokerEventSink eventSink)
{
    // Replies with what startTurn returns, while the sink has been handed over for use beyond this
    // call.
    reply(brokerReplyBytes(m_parts.requests->startTurn(requestData, std::move(eventSink))));
}

void QuorvelFinalCutAgentBrokerService::cancelTurn(const QString &jobID, const BrokerReplyBlock &reply)
{
    // Like the snapshot, this is answered from a callback and not from a return value.
    m_parts.requests->cancelTurn(jobID, [reply](const QuorvelFinalCutAgentBrokerReply &result) {
        reply(brokerReplyBytes(result));
    });
}

void QuorvelFinalCutAgentBrokerService::listAgentOptions(const BrokerReplyBlock &reply) const
{
    reply(brokerReplyBytes(makeAgentOptionsReply(QuorvelFCPAgentOption::catalogue())));
}

void QuorvelFinalCutAgentBrokerService::startLocalAPISmoke(const QByteArray &requestData, const BrokerReplyBlock &reply)
{
    reply(brokerReplyBytes(m_parts.requests->startLocalAPISmoke(requestData)));
}

void QuorvelFinalCutAgentBrokerService::stopLocalAPISmoke(const QString &jobID, const BrokerReplyBlock &reply)
{
    reply(brokerReplyBytes(m_parts.requests->stopLocalAPISmoke(jobID)));
}

} // namespace quorvel
