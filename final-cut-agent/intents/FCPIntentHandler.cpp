/*
 * Routes a decoded intent to a handler by its case name. Blocking and awaiting handlers live in
 * two tables, and installing into one removes the name from the other, so a case has at most one
 * handler. handle and handleAwaiting each accept both kinds: the first drives an awaiting handler
 * to its end, the second wraps a blocking answer in a task. The tables have no lock, so
 * installation has to be complete before calls arrive on several threads.
 */
#include "final-cut-agent/intents/FCPIntentHandler.h"

#include <exception>

namespace quorvel {

FCPIntentHandler::FCPIntentHandler(ViewReading readView) : m_readView(std::move(readView)) {}

void FCPIntentHandler::install(const QString &caseName, CaseHandler handler)
{
    m_awaitingHandlers.remove(caseName);
    m_handlers.insert(caseName, std::move(handler));
}

void FCPIntentHandler::installAwaiting(const QString &caseName, AwaitingCaseHandler handler)
{
    m_handlers.remove(caseName);
    m_awaitingHandlers.insert(caseName, std::move(handler));
}

bool FCPIntentHandler::awaits(const FCPIntent &intent) const
{
    return m_awaitingHandlers.contains(intent.caseName());
}

namespace {

QCoro::Task<FCPIntentReply> answered(FCPIntentReply reply)
{
    co_return reply;
}

// The task's reply, or an empty one with its error put in `caught`.
QCoro::Task<FCPIntentReply> carryingError(QCoro::Task<FCPIntentReply> running, std::exception_ptr *caught)
{
    try {
        FCPIntentReply reply = co_await std::move(running);
        co_return reply;
    } catch (...) {
        *caught = std::current_exception();
    }
    co_return FCPIntentReply{};
}

} // namespace

QCoro::Task<FCPIntentReply> FCPIntentHandler::handleAwaiting(const FCPIntentEnvelope &envelope,
                                                              const FCPClientEventSinkHandle &sink) const
{
    const auto found = m_awaitingHandlers.constFind(envelope.intent.caseName());
    // This method is no coroutine itself, so an exception from handle leaves it directly instead
    // of being stored in the returned task.
    if (found == m_awaitingHandlers.constEnd())
        return answered(handle(envelope, sink));
    return (*found)(envelope, sink);
}

FCPIntentReply FCPIntentHandler::handle(const FCPIntentEnvelope &envelope, const FCPClientEventSinkHandle &sink) const
{
    // Tested before the tables are searched, so a handler installed under this case's name is not
    // consulted here.
    if (const auto *view = std::get_if<FCPIntent::ViewRequest>(&envelope.intent.value)) {
        const auto &request = view->value;
        return FCPIntentReply::fullView(m_readView(request.workspacePath, request.libraryPath, request.threadID));
    }
    QString caseName = envelope.intent.caseName();
    // setAgentOption is another name of setThreadAgent: one handler, one effect, one reply.
    if (const auto *option = std::get_if<FCPIntent::SetAgentOption>(&envelope.intent.value)) {
        const auto found = m_handlers.constFind(QStringLiteral("setThreadAgent"));
        if (found == m_handlers.constEnd())
            return notAvailable(caseName);
        const auto &o = option->value;
        // The request is rebuilt as a SetThreadAgent because a handler added with installCase
        // fetches exactly that alternative with std::get; the original envelope would make it
        // throw. The refusal above still names the case that the caller sent.
        const FCPThreadAgentRequest same{o.workspacePath, o.threadID, o.backendIdentifier, o.modelID, o.reasoningEffort};
        return (*found)(FCPIntentEnvelope{FCPIntent(FCPIntent::SetThreadAgent{same}), envelope.accessToken}, sink);
    }
    if (const auto awaiting = m_awaitingHandlers.constFind(caseName); awaiting != m_awaitingHandlers.constEnd())
        return awaitHere(*awaiting, envelope, sink);
    const auto found = m_handlers.constFind(caseName);
    if (found == m_handlers.constEnd())
        return notAvailable(caseName);
    return (*found)(envelope, sink);
}

FCPIntentReply FCPIntentHandler::awaitHere(const AwaitingCaseHandler &handler, const FCPIntentEnvelope &envelope,
                                           const FCPClientEventSinkHandle &sink)
{
    // QCoro::waitFor alone never returns when the task throws: the error is carried out instead.
    std::exception_ptr error;
    QCoro::Task<FCPIntentReply> running = handler(envelope, sink);
    FCPIntentReply reply = QCoro::waitFor(carryingError(std::move(running), &error));
    // The exception is thrown again on the calling thread, so callers of handle see the same error
    // from an awaiting handler as from a blocking one.
    if (error)
        std::rethrow_exception(error);
    return reply;
}

FCPIntentReply FCPIntentHandler::notAvailable(const QString &caseName)
{
    return FCPIntentReply::refusal(QStringLiteral("The Final Cut agent cannot handle \"") + caseName
                                   + QStringLiteral("\" in this build yet."));
}

} // namespace quorvel
