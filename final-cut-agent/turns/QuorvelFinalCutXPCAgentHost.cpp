/*
 * Runs one Final Cut turn in a background broker over an XPC connection that lives as long as the
 * turn. runTurn wires the connection, sends the request and then waits on a finish box, which the
 * broker's end call, an interruption or an invalidation can each complete. The broker's calls come
 * in through the event sink, which filters them by job ID and passes them to the main thread. The
 * connection, sink and job ID of the active turn are set together and cleared together by
 * resetActiveTurn, and cancelActiveTurn reads them to reach the running job.
 */
#include "final-cut-agent/turns/QuorvelFinalCutXPCAgentHost.h"

#include "final-cut-agent/broker/BrokerReplyEncoding.h"
#include "shared/broker-protocol/BrokerXpcProtocols.h"
#include "final-cut-agent/turns/FCPTurnDriverError.h"
#include "final-cut-agent/turns/FCPTurnDriverSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/xpc/XpcConnection.h"
#include "shared/protocol/BrokerWireError.h"

#include <QCoreApplication>

namespace quorvel {

namespace {

// One call on the turn's connection, bounded by the deadline; a missed deadline also ends the
// connection, and a service that does not offer the broker's methods has no proxy for them.
// Resumes on the calling (main) thread.
QCoro::Task<XpcReply> boundedCall(std::shared_ptr<XpcConnection> connection, QString selector, XpcArguments arguments)
{
    OneShot<XpcReply> outcome;
    // A missing method becomes a thrown error here, while other XPC errors come back inside the
    // reply, so a caller that cares must still check succeeded().
    connection->call(selector, arguments, [outcome](XpcReply reply) {
        if (reply.error && reply.error->kind() == XpcError::Kind::notOffered)
            outcome.fail(BrokerWireError::noProxy());
        else
            outcome.resume(std::move(reply));
    });
    const auto seconds = std::chrono::duration<double>(QuorvelFinalCutXPCAgentHost::callDeadline).count();
    // The timer ends the connection only if its failure was the first outcome stored; a reply that
    // arrived just before the deadline therefore leaves the connection usable.
    TimerHandle deadline = Clock::shared()->scheduleAfter(QuorvelFinalCutXPCAgentHost::callDeadline, [outcome, connection, seconds] {
        if (outcome.fail(BrokerWireError::timedOut(seconds)))
            connection->invalidate();
    });
    XpcReply reply = co_await outcome.wait();
    deadline.cancel();
    co_return reply;
}

} // namespace

QuorvelFinalCutXPCEventSink::QuorvelFinalCutXPCEventSink(
    QString expectedJobID, std::function<void(const QuorvelFinalCutAgentBrokerEvent &)> onEvent,
    std::function<void()> onFinished)
    : m_expectedJobID(std::move(expectedJobID))
    , m_onEvent(std::move(onEvent))
    , m_onFinished(std::move(onFinished))
{
}

void QuorvelFinalCutXPCEventSink::receiveEvent(const QByteArray &eventData) const
{
    QuorvelFinalCutAgentBrokerEvent event;
    try {
        // Decoding comes before the job check because the job ID is part of the encoded event.
        event = coding::decodeJson<QuorvelFinalCutAgentBrokerEvent>(eventData);
    } catch (const std::exception &) {
        return;
    }
    if (event.jobID != m_expectedJobID)
        return;
    // The callback and event are captured by copy, so delivery does not depend on the sink still
    // existing when the main thread gets to it.
    FCPTurnDriverSupport::onMainThread([onEvent = m_onEvent, event] { onEvent(event); });
}

void QuorvelFinalCutXPCEventSink::turnFinished(const QString &jobID) const
{
    if (jobID == m_expectedJobID)
        FCPTurnDriverSupport::onMainThread(m_onFinished);
}

void QuorvelFinalCutXPCEventSink::handle(const XpcIncomingCall &call) const
{
    // Both selectors read argument 0, so a call without arguments is dropped before any access. An
    // argument of the wrong type is ignored too, since get_if then gives null.
    if (call.arguments.isEmpty())
        return;
    if (call.selector == QLatin1String("receiveEventWithEventData:")) {
        if (const auto *data = std::get_if<QByteArray>(&call.arguments.at(0)))
            receiveEvent(*data);
    } else if (call.selector == QLatin1String("turnFinishedWithJobID:")) {
        if (const auto *jobID = std::get_if<QString>(&call.arguments.at(0)))
            turnFinished(*jobID);
    }
}

QuorvelFinalCutXPCAgentHost::QuorvelFinalCutXPCAgentHost(QString machServiceName)
    : m_machServiceName(machServiceName.isEmpty() ? QString::fromLatin1(finalCutAgentMachServiceName)
                                                  : std::move(machServiceName))
{
}

void QuorvelFinalCutXPCAgentHost::resetActiveTurn()
{
    // The member is emptied before the connection is invalidated, so code that runs during
    // invalidation already sees no active connection. Calling this with nothing active does
    // nothing.
    if (const auto connection = std::exchange(m_activeConnection, nullptr))
        connection->invalidate();
    m_activeEventSink.reset();
    m_activeJobID.reset();
}

QCoro::Task<> QuorvelFinalCutXPCAgentHost::runTurn(QuorvelFinalCutAgentTurnRequest request,
                                                   std::function<void(const QuorvelFinalCutAgentBrokerEvent &)> onEvent)
{
    const auto connection = XpcConnection::connectToService(m_machServiceName);
    connection->setRemoteObjectInterface(brokerXPCProtocol());
    const QuorvelFinalCutXPCFinishBox finishBox;
    const auto sink = std::make_shared<QuorvelFinalCutXPCEventSink>(request.jobID, std::move(onEvent),
                                                                    [finishBox] { finishBox.finish(); });
    // The exported object and both break handlers are in place before resume(), so the first event
    // or an early break finds its receiver.
    connection->exportObject(brokerEventSinkProtocol(), [sink](const XpcIncomingCall &call) { sink->handle(call); });
    connection->setInvalidationHandler([finishBox] {
        finishBox.finish(std::make_exception_ptr(
            FinalCutRuntimeError::runtime(QStringLiteral("Final Cut agent broker connection was invalidated."))));
    });
    connection->setInterruptionHandler([finishBox] {
        finishBox.finish(std::make_exception_ptr(
            FinalCutRuntimeError::runtime(QStringLiteral("Final Cut agent broker connection was interrupted."))));
    });
    connection->resume();
    m_activeConnection = connection;
    m_activeEventSink = sink;
    m_activeJobID = request.jobID;

    QuorvelFinalCutAgentBrokerReply reply;
    try {
        const QByteArray data = encodeTurnRequest(request);
        auto call = boundedCall(connection, QStringLiteral("startTurnWithRequestData:withReply:"), {data});
        const XpcReply answer = co_await std::move(call);
        // Throwing inside the try sends a failed call through the same cleanup as an encoding or
        // decoding error.
        if (!answer.succeeded())
            throw *answer.error;
        reply = coding::decodeJson<QuorvelFinalCutAgentBrokerReply>(std::get<QByteArray>(answer.arguments.at(0)));
    } catch (...) {
        resetActiveTurn();
        throw;
    }
    if (!reply.success) {
        resetActiveTurn();
        throw FinalCutRuntimeError::runtime(reply.message.value_or(QStringLiteral("Final Cut agent broker rejected the turn.")));
    }
    try {
        // Waits for the end of the turn, not for the start reply. If the end arrived before that
        // reply, the box already holds it and the wait finishes with it.
        co_await finishBox.wait();
    } catch (...) {
        resetActiveTurn();
        throw;
    }
    // The box already holds its outcome here, so the invalidation that this reset causes cannot
    // turn a finished turn into a failure.
    resetActiveTurn();
}

QCoro::Task<> QuorvelFinalCutXPCAgentHost::cancelActiveTurn()
{
    if (!m_activeConnection || !m_activeJobID)
        co_return;
    // The turn itself still ends through runTurn; a broker that never answers the cancel, or a
    // connection that broke meanwhile, must not fail the stop that asked for it.
    try {
        auto call = boundedCall(m_activeConnection, QStringLiteral("cancelTurnWithJobID:withReply:"), {*m_activeJobID});
        co_await std::move(call);
    } catch (const std::exception &) {
    }
}

} // namespace quorvel
