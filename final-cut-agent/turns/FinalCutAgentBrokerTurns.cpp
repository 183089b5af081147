// Turns of the request-and-reply channel: admission against the reservation a workspace
// preflight made, the turn task that runs the job's agent runtime and forwards its events, the
// transcript written once, the single clean-up, and cancellation.

#include "final-cut-agent/turns/FinalCutAgentBrokerRequests.h"

#include "final-cut-agent/broker/BrokerReplyEncoding.h"
#include "final-cut-agent/broker/FinalCutAgentBrokerError.h"
#include "final-cut-agent/broker/FinalCutAgentBrokerJob.h"
#include "final-cut-agent/intents/UserIDFromAccessToken.h"
#include "final-cut-agent/turns/FCPTurnDriverSupport.h"
#include "final-cut-agent/workspace/QuorvelFCPChatThreadsStore.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "platform/foundation/CallHolding.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/ErrorText.h"

#include <QCoreApplication>

namespace quorvel {

namespace {

using Text::trimmingWhitespaceAndNewlines;
using EventKind = QuorvelFinalCutAgentBrokerEvent::Kind;

// Delivery sits inside the try as well, so a std::exception thrown by receiveEvent also ends here
// and does not break off a turn or the saving of a transcript.
void sendEvent(const BrokerEventSink &sink, const QString &jobID, EventKind kind, const QString &text)
{
    try {
        sink.receiveEvent(encodeBrokerEvent({jobID, kind, text}));
    } catch (const std::exception &) {
        // An event that cannot be encoded is dropped.
    }
}

// Throws at the first rule broken, and startTurn turns the exception into its reply. Optional
// fields may be absent but not meaningless: no modelID passes and "  " is refused; no maxToolSteps
// passes, 1 passes and 0 is refused.
void validateTurnRequest(const QuorvelFinalCutAgentTurnRequest &request)
{
    const auto refuse = [](const char *message) {
        throw FinalCutAgentBrokerError::invalidRequest(QString::fromUtf8(message));
    };
    if (trimmingWhitespaceAndNewlines(request.jobID).isEmpty())
        refuse("jobID is required.");
    if (trimmingWhitespaceAndNewlines(request.prompt).isEmpty())
        refuse("prompt is required.");
    if (request.modelID && trimmingWhitespaceAndNewlines(*request.modelID).isEmpty())
        refuse("modelID cannot be empty when supplied.");
    if (request.maxToolSteps && *request.maxToolSteps <= 0)
        refuse("maxToolSteps must be positive when supplied.");
    // The metadata is not used: the call is made for its exceptions, so that a workspace that does
    // not resolve or load is refused before the reservation is examined.
    QuorvelFinalCutWorkspaceService::loadMetadata(QuorvelFinalCutWorkspaceService::resolveWorkspaceURL(request.workspacePath));
}

// Gives nullopt rather than an error for text that is no full URL. "backend", for one, parses as a
// relative URL without a scheme and is dropped; the runtime is then built without a backend URL.
std::optional<QUrl> backendURL(const std::optional<QString> &text)
{
    const QString trimmed = trimmingWhitespaceAndNewlines(text.value_or(QString()));
    const QUrl url(trimmed, QUrl::StrictMode);
    if (trimmed.isEmpty() || !url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

// Waits for the runtime to stop, however long its stop takes, or for the owner to go (with
// CancelledError). The stop holds the runtime and runs to its own end either way.
QCoro::Task<> stopUnlessOwnerGone(std::shared_ptr<QuorvelFCPAgentRuntime> runtime, CancellationToken owner)
{
    QCoro::Task<> stopping = unlessCancelled(callHolding([runtime] { return runtime->stop(); }), std::move(owner));
    co_await std::move(stopping);
}

} // namespace

// The token decides. Without one both values are nullopt, even if a user id was given; with one, a
// blank user id is replaced by what userIDFromAccessToken reads from the token, which may be
// nothing.
std::pair<std::optional<QString>, std::optional<QString>>
FinalCutAgentBrokerRequests::resolveSignInSession(const std::optional<QString> &accessToken,
                                                  const std::optional<QString> &userID)
{
    const QString token = trimmingWhitespaceAndNewlines(accessToken.value_or(QString()));
    if (token.isEmpty())
        return {std::nullopt, std::nullopt};
    const QString user = trimmingWhitespaceAndNewlines(userID.value_or(QString()));
    if (!user.isEmpty())
        return {token, user};
    return {token, quorvel::userIDFromAccessToken(token)};
}

// Admits a turn and returns before it runs: an accepted reply means scheduled, and the outcome
// reaches the client as events. Requests that fail decoding, validation or the thread id check
// return before the registry is touched.
QuorvelFinalCutAgentBrokerReply FinalCutAgentBrokerRequests::startTurn(const QByteArray &requestData,
                                                                       BrokerEventSink eventSink)
{
    QuorvelFinalCutAgentTurnRequest request;
    try {
        request = coding::decodeJson<QuorvelFinalCutAgentTurnRequest>(requestData);
        validateTurnRequest(request);
    } catch (const std::exception &error) {
        return {false, std::nullopt, errorText(error)};
    }
    // The preflight reserved the turn under the trimmed id: the start must find it there.
    request.jobID = trimmingWhitespaceAndNewlines(request.jobID);
    if (!request.threadID)
        return {false, std::nullopt,
                QStringLiteral("Final Cut broker turns must include the chat thread id reserved during workspace preflight.")};
    // The single place that releases for a refused start, so startRefusal can return from any of
    // its checks without undoing the reservation itself.
    if (auto refusal = startRefusal(request, eventSink)) {
        m_registry.releaseReservation(request.jobID, *request.threadID);
        return {false, std::nullopt, *refusal};
    }
    return {true, request.jobID, std::nullopt};
}

// Steps 4 to 11 of a start: every refusal releases the reservation (the caller does).
std::optional<QString> FinalCutAgentBrokerRequests::startRefusal(const QuorvelFinalCutAgentTurnRequest &request,
                                                                 const BrokerEventSink &eventSink)
{
    if (auto refusal = m_registry.validateReservation(request.jobID, *request.threadID))
        return refusal;
    // Checked before the thread store is written: a turn whose events cannot reach the client
    // leaves no trace there.
    if (!eventSink.isReachable())
        return QStringLiteral("Final Cut agent broker could not resolve the XPC event callback.");
    QString workspace;
    QuorvelFCPChatThreadTurnContext context;
    // Store calls report problems by exception; here they become a refusal, so that startTurn
    // still gets to release the reservation.
    try {
        workspace = QuorvelFinalCutWorkspaceService::resolveWorkspaceURL(request.workspacePath);
        const FCPTurnAgentRequest agent{request.backendIdentifier, request.modelID, request.reasoningEffort};
        {
            std::lock_guard storeLock(QuorvelFCPChatThreadsStore::lock(workspace));
            context = QuorvelFCPChatThreadsStore::turnContext(workspace, request.threadID, agent);
        }
        // The braces above end the first hold, and the lock is taken anew for the write. The
        // binding found with the context is stored now and also goes into the job, so thread
        // record, runtime and transcript use the same one.
        std::lock_guard storeLock(QuorvelFCPChatThreadsStore::lock(workspace));
        QuorvelFCPChatThreadsStore::updateThreadRecord(workspace, context.threadID, context.agentBinding);
    } catch (const std::exception &error) {
        return errorText(error);
    }
    // The job takes displayPrompt, or prompt when there is none, for the transcript, while the
    // runtime is given request.prompt. The two texts can differ.
    const auto job = std::make_shared<FinalCutAgentBrokerJob>(request.jobID, eventSink, workspace, *request.threadID,
                                                              request.displayPrompt.value_or(request.prompt),
                                                              context.agentBinding);
    {
        // Held across both the check and beginAgentRun, so no smoke server can be entered under
        // this lock between them. Once beginAgentRun succeeds the job is registered, and no
        // refusal may follow.
        std::lock_guard smokeLock(m_localAPISmokeLock);
        if (!m_localAPISmokeServers.empty())
            return QStringLiteral("A Final Cut Local API smoke server is already active for jobID ")
                + m_localAPISmokeServers.begin()->first
                + QStringLiteral(". Stop the smoke server before starting an agent turn.");
        if (auto refusal = m_registry.beginAgentRun(job))
            return refusal;
    }
    // The job gets the token before the turn is scheduled. A cancellation that comes before the
    // task's first step is thus seen by turnTask's opening check, which returns without building a
    // runtime.
    const CancellationToken cancellation;
    job->setTask(cancellation);
    // Goes through the main thread to start the task in m_tasks, with a weak pointer, so a
    // scheduled start does not keep the requests alive. The tasks closure may use the raw pointer
    // because it is made while self is held.
    FCPTurnDriverSupport::onMainThread([weak = weak_from_this(), job, request, cancellation] {
        if (const auto self = weak.lock())
            self->m_tasks.start([requests = self.get(), job, request, cancellation] {
                return requests->turnTask(job, request, cancellation);
            });
    });
    return std::nullopt;
}

// Builds the runtime, runs the turn, saves the transcript and asks for the clean-up. A
// cancellation can overtake it at each wait, so steps on the shared job are guarded by
// stillRegistered and the job's claims.
QCoro::Task<> FinalCutAgentBrokerRequests::turnTask(std::shared_ptr<FinalCutAgentBrokerJob> job,
                                                    QuorvelFinalCutAgentTurnRequest request, CancellationToken cancellation)
{
    // Cancelled before it ran: the cancellation has recorded the turn and runs the clean-up.
    if (cancellation.isCancelled())
        co_return;
    const std::optional<QUrl> backend = backendURL(request.backendBaseURL);
    const std::shared_ptr<QuorvelFCPAgentRuntime> runtime =
        m_services.makeRuntime
            ? m_services.makeRuntime(backend)
            : std::make_shared<QuorvelFCPAgentRuntime>(FinalCutAgentHostMode::extensionLocal, backend, localAPIStartingPort);
    // Compares the job itself, not just the id: if the id has been removed or now belongs to a
    // different job, this turn must leave the registered one alone.
    const auto stillRegistered = [&] { return m_registry.job(job->jobID) == job; };
    // Gives runCleanup the runtime it has to stop, including when a cancellation arrives while the
    // turn is running.
    if (stillRegistered())
        job->setRuntime(runtime);

    const auto [accessToken, userID] = resolveSignInSession(request.accessToken, request.userID);
    if (!accessToken) {
        sendEvent(job->eventSink, job->jobID, EventKind::error,
                  QStringLiteral("The Final Cut agent broker did not receive a valid Quorvel sign-in session from the "
                                 "extension. Sign in in Quorvel Final Cut, then retry."));
        // Without a session the runtime does not run and no transcript is written, but the
        // clean-up is still needed to send turnFinished and free the registry entry.
        if (stillRegistered()) {
            QCoro::Task<> cleanup = awaitCleanup(job);
            co_await std::move(cleanup);
        }
        co_return;
    }

    QuorvelFCPAgentRuntime::TurnArguments arguments;
    arguments.prompt = request.prompt;
    arguments.workspaceURL = job->workspaceURL;
    arguments.accessToken = accessToken;
    arguments.userID = userID;
    arguments.agentBinding = job->agentBinding;
    arguments.target = QuorvelFCPAgentRuntime::FinalCutTurnTarget{request.libraryPath, request.eventName,
                                                                   request.projectName, request.contextKind};
    arguments.jobID = job->jobID;
    arguments.threadID = job->threadID;
    arguments.maxToolSteps = request.maxToolSteps;
    // Shared with the event callback, which the runtime may hold longer than this coroutine lives.
    // A later final answer overwrites an earlier one, so the transcript gets the last.
    const auto finalAnswer = std::make_shared<std::optional<QString>>();
    // A turn left behind by requests that went away tells its client nothing more.
    const auto forwardRuntimeEvent = [job, finalAnswer, owner = m_tasks.token()](const QuorvelFCPAgentRuntime::RuntimeEvent &event) {
        if (owner.isCancelled())
            return;
        using Kind = QuorvelFCPAgentRuntime::RuntimeEventKind;
        if (event.kind == Kind::assistantFinal)
            *finalAnswer = event.text;
        // Kinds other than the three named here reach the client as errors, so a new runtime kind
        // needs its own branch.
        const EventKind kind = event.kind == Kind::status         ? EventKind::status
                               : event.kind == Kind::thinking     ? EventKind::thinking
                               : event.kind == Kind::assistantFinal ? EventKind::assistantFinal
                                                                    : EventKind::error;
        sendEvent(job->eventSink, job->jobID, kind, event.text);
    };
    // The turn holds its runtime: requests that go away stop waiting for it, and hand the runtime
    // its own stop, which ends the turn.
    bool ownerGone = false;
    try {
        QCoro::Task<> turn = unlessCancelled(callHolding([runtime, forwardRuntimeEvent](QuorvelFCPAgentRuntime::TurnArguments given) {
                                                 return runtime->runTurn(std::move(given), forwardRuntimeEvent);
                                             },
                                             std::move(arguments)),
                                             m_tasks.token());
        co_await std::move(turn);
    } catch (const CancelledError &) {
        // C++ does not allow co_await inside a handler, so the handler sets a flag and the stop is
        // awaited after it.
        ownerGone = true;
    }
    if (ownerGone) {
        QCoro::Task<> stopping = stopUnlessOwnerGone(runtime, m_tasks.token());
        co_await std::move(stopping);
        co_return;
    }

    // claimTranscript lets one side write: if cancelTurn has claimed it, the claim here fails and
    // the interrupted entry stands. If this side claims first with the token already cancelled, it
    // records the interruption itself.
    if (stillRegistered() && job->claimTranscript())
        recordTranscript(*job, cancellation.isCancelled(), *finalAnswer,
                         QStringLiteral("Final Cut chat thread could not be saved: "));
    if (stillRegistered()) {
        QCoro::Task<> cleanup = awaitCleanup(job);
        co_await std::move(cleanup);
    }
}

// An interrupted turn stores the user's text with the interrupted status and ignores the answer. A
// failed save becomes an error event instead of an exception, so the callers go on to the
// clean-up.
void FinalCutAgentBrokerRequests::recordTranscript(const FinalCutAgentBrokerJob &job, bool interrupted,
                                                   const std::optional<QString> &answer, const QString &failurePrefix)
{
    try {
        std::lock_guard storeLock(QuorvelFCPChatThreadsStore::lock(job.workspaceURL));
        if (interrupted)
            QuorvelFCPChatThreadsStore::appendTranscriptMessage(job.workspaceURL, job.threadID, job.userText,
                                                                ChatInterruptionStatus::interrupted, job.agentBinding);
        else
            QuorvelFCPChatThreadsStore::recordTurnTranscript(job.workspaceURL, job.threadID, job.userText, answer,
                                                             job.agentBinding, std::nullopt);
    } catch (const std::exception &error) {
        sendEvent(job.eventSink, job.jobID, EventKind::error, failurePrefix + errorText(error));
    }
}

// The turn's end and a cancellation may both come here. The first claim starts the clean-up as a
// task of its own; a later caller just waits on the same signal, so the runtime is not stopped
// twice.
QCoro::Task<> FinalCutAgentBrokerRequests::awaitCleanup(std::shared_ptr<FinalCutAgentBrokerJob> job)
{
    const FinalCutAgentBrokerJob::Cleanup cleanup = job->claimCleanup();
    if (cleanup.mustStart)
        m_tasks.start([this, job, done = cleanup.done] { return runCleanup(job, done); });
    QCoro::Task<> finished = cleanup.done.wait(m_tasks.token());
    co_await std::move(finished);
}

// The order matters: the runtime stops before turnFinished goes out, so the client is not told of
// an end while the turn still works. If the owner goes during the stop, the rest is left out, and
// waiters leave through the same token.
QCoro::Task<> FinalCutAgentBrokerRequests::runCleanup(std::shared_ptr<FinalCutAgentBrokerJob> job, OneShot<> done)
{
    if (const auto runtime = job->runtime()) {
        QCoro::Task<> stopping = stopUnlessOwnerGone(runtime, m_tasks.token());
        co_await std::move(stopping);
        job->clearRuntime();
    }
    // The claim keeps turnFinished to one per job. The job leaves the registry before done
    // resumes, so whoever waited finds it gone.
    if (job->claimFinish()) {
        job->eventSink.turnFinished(job->jobID);
        m_registry.removeTurn(job->jobID);
    }
    done.resume();
}

// An unknown id is answered as success, so a repeated or late cancel is no error. A mere
// reservation is removed and answered at once; a running job is answered after its clean-up.
void FinalCutAgentBrokerRequests::cancelTurn(const QString &givenJobID,
                                             std::function<void(const QuorvelFinalCutAgentBrokerReply &)> reply)
{
    const QString jobID = trimmingWhitespaceAndNewlines(givenJobID);
    const FinalCutAgentBrokerWorkflowRegistry::CancelResult marked = m_registry.markCancelling(jobID);
    if (std::holds_alternative<FinalCutAgentBrokerWorkflowRegistry::NoTurn>(marked)) {
        reply({true, jobID, QStringLiteral("No active turn for jobID.")});
        return;
    }
    if (std::holds_alternative<FinalCutAgentBrokerWorkflowRegistry::RemovedReservation>(marked)) {
        reply({true, jobID, QStringLiteral("Cancelled pending turn.")});
        return;
    }
    const auto job = std::get<std::shared_ptr<FinalCutAgentBrokerJob>>(marked);
    // The token is cancelled before the transcript is claimed, so if the turn task wins the claim
    // afterwards it sees the cancellation and saves an interrupted entry, too.
    job->cancelTask();
    if (job->claimTranscript())
        recordTranscript(*job, true, std::nullopt, QStringLiteral("Final Cut chat cancellation could not be saved: "));
    FCPTurnDriverSupport::onMainThread([weak = weak_from_this(), job, reply = std::move(reply)] {
        if (const auto self = weak.lock())
            self->m_tasks.start([requests = self.get(), job, reply] { return requests->answerCancellation(job, reply); });
    });
}

// Replies after awaitCleanup returns, so "completed" means that the runtime has stopped and the
// job has left the registry.
QCoro::Task<> FinalCutAgentBrokerRequests::answerCancellation(
    std::shared_ptr<FinalCutAgentBrokerJob> job, std::function<void(const QuorvelFinalCutAgentBrokerReply &)> reply)
{
    QCoro::Task<> cleanup = awaitCleanup(job);
    co_await std::move(cleanup);
    reply({true, job->jobID, QStringLiteral("Cancellation completed.")});
}

} // namespace quorvel
