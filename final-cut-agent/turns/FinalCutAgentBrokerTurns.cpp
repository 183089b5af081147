// Turns of the request-and-reply channel: admission against the reservation a workspace
// preflight made, the turn task that runs the job's agent runtime and forwards its events, the
// transcript written once, the single clean-up, and cancellation.

#include "final-cut-agent/turns/FinalCutAgentBrokerRequests.h"

#include "final-cut-agent/broker/BrokerReplyEncoding.h"
#include "final-cut-agent/broker/FinalCutAgentBrokerError.h"
#include "final-cut-agent/broker/FinalCutAgentBrokerJob.h"
#include "final-cut-agent/turns/FCPTurnDriverSupport.h"
#include "final-cut-agent/workspace/QuorvelFCPChatThreadsStore.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/ErrorText.h"

#include <QCoreApplication>
#include <QTimer>

#include <nlohmann/json.hpp>

namespace quorvel {

namespace {

using Text::trimmingWhitespaceAndNewlines;
using EventKind = QuorvelFinalCutAgentBrokerEvent::Kind;

void sendEvent(const BrokerEventSink &sink, const QString &jobID, EventKind kind, const QString &text)
{
    try {
        sink.receiveEvent(encodeBrokerEvent({jobID, kind, text}));
    } catch (const std::exception &) {
        // An event that cannot be encoded is dropped.
    }
}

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
    QuorvelFinalCutWorkspaceService::loadMetadata(QuorvelFinalCutWorkspaceService::resolveWorkspaceURL(request.workspacePath));
}

std::optional<QUrl> backendURL(const std::optional<QString> &text)
{
    const QString trimmed = trimmingWhitespaceAndNewlines(text.value_or(QString()));
    const QUrl url(trimmed, QUrl::StrictMode);
    if (trimmed.isEmpty() || !url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

// Waits for the runtime to stop, or for the deadline, whichever comes first.
QCoro::Task<> stopWithin(std::shared_ptr<QuorvelFCPAgentRuntime> runtime, std::chrono::milliseconds deadline)
{
    OneShot<> stopped;
    [](std::shared_ptr<QuorvelFCPAgentRuntime> stopping, OneShot<> done) -> QCoro::Task<> {
        co_await stopping->stop();
        done.resume();
    }(runtime, stopped);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [stopped] { stopped.resume(); });
    timer.start(deadline);
    co_await stopped.wait();
}

} // namespace

std::optional<QString> FinalCutAgentBrokerRequests::userIDFromAccessToken(const QString &accessToken)
{
    const QStringList parts = accessToken.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    const QByteArray payload = QByteArray::fromBase64(parts.at(1).toLatin1(),
                                                      QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const nlohmann::json claims = nlohmann::json::parse(payload.constBegin(), payload.constEnd(), nullptr, false);
    if (!claims.is_object())
        return std::nullopt;
    const auto subject = claims.find("sub");
    if (subject == claims.end() || !subject->is_string())
        return std::nullopt;
    const QString text = trimmingWhitespaceAndNewlines(QString::fromStdString(subject->get<std::string>()));
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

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
    return {token, userIDFromAccessToken(token)};
}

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
    if (!eventSink.isReachable())
        return QStringLiteral("Final Cut agent broker could not resolve the XPC event callback.");
    QString workspace;
    QuorvelFCPChatThreadTurnContext context;
    try {
        workspace = QuorvelFinalCutWorkspaceService::resolveWorkspaceURL(request.workspacePath);
        const FCPTurnAgentRequest agent{request.backendIdentifier, request.modelID, request.reasoningEffort};
        {
            std::lock_guard storeLock(QuorvelFCPChatThreadsStore::lock(workspace));
            context = QuorvelFCPChatThreadsStore::turnContext(workspace, request.threadID, agent);
        }
        std::lock_guard storeLock(QuorvelFCPChatThreadsStore::lock(workspace));
        QuorvelFCPChatThreadsStore::updateThreadRecord(workspace, context.threadID, context.agentBinding);
    } catch (const std::exception &error) {
        return errorText(error);
    }
    const auto job = std::make_shared<FinalCutAgentBrokerJob>(request.jobID, eventSink, workspace, *request.threadID,
                                                              request.displayPrompt.value_or(request.prompt),
                                                              context.agentBinding);
    {
        std::lock_guard smokeLock(m_localAPISmokeLock);
        if (!m_localAPISmokeServers.empty())
            return QStringLiteral("A Final Cut Local API smoke server is already active for jobID ")
                + m_localAPISmokeServers.begin()->first
                + QStringLiteral(". Stop the smoke server before starting an agent turn.");
        if (auto refusal = m_registry.beginAgentRun(job))
            return refusal;
    }
    const CancellationToken cancellation;
    job->setTask(cancellation);
    FCPTurnDriverSupport::onMainThread([self = shared_from_this(), job, request, cancellation] {
        turnTask(self, job, request, cancellation);
    });
    return std::nullopt;
}

QCoro::Task<> FinalCutAgentBrokerRequests::turnTask(std::shared_ptr<FinalCutAgentBrokerRequests> self,
                                                    std::shared_ptr<FinalCutAgentBrokerJob> job,
                                                    QuorvelFinalCutAgentTurnRequest request, CancellationToken cancellation)
{
    // Cancelled before it ran: the cancellation has recorded the turn and runs the clean-up.
    if (cancellation.isCancelled())
        co_return;
    const std::optional<QUrl> backend = backendURL(request.backendBaseURL);
    const std::shared_ptr<QuorvelFCPAgentRuntime> runtime =
        self->m_services.makeRuntime
            ? self->m_services.makeRuntime(backend)
            : std::make_shared<QuorvelFCPAgentRuntime>(FinalCutAgentHostMode::extensionLocal, backend, localAPIStartingPort);
    const auto stillRegistered = [&] { return self->m_registry.job(job->jobID) == job; };
    if (stillRegistered())
        job->setRuntime(runtime);

    const auto [accessToken, userID] = resolveSignInSession(request.accessToken, request.userID);
    if (!accessToken) {
        sendEvent(job->eventSink, job->jobID, EventKind::error,
                  QStringLiteral("The Final Cut agent broker did not receive a valid Quorvel sign-in session from the "
                                 "extension. Sign in in Quorvel Final Cut, then retry."));
        if (stillRegistered())
            co_await self->awaitCleanup(job);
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
    const auto finalAnswer = std::make_shared<std::optional<QString>>();
    const auto forwardRuntimeEvent = [job, finalAnswer](const QuorvelFCPAgentRuntime::RuntimeEvent &event) {
        using Kind = QuorvelFCPAgentRuntime::RuntimeEventKind;
        if (event.kind == Kind::assistantFinal)
            *finalAnswer = event.text;
        const EventKind kind = event.kind == Kind::status         ? EventKind::status
                               : event.kind == Kind::thinking     ? EventKind::thinking
                               : event.kind == Kind::assistantFinal ? EventKind::assistantFinal
                                                                    : EventKind::error;
        sendEvent(job->eventSink, job->jobID, kind, event.text);
    };
    auto turn = runtime->runTurn(std::move(arguments), forwardRuntimeEvent);
    co_await std::move(turn);

    if (stillRegistered() && job->claimTranscript())
        self->recordTranscript(*job, cancellation.isCancelled(), *finalAnswer,
                               QStringLiteral("Final Cut chat thread could not be saved: "));
    if (stillRegistered())
        co_await self->awaitCleanup(job);
}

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

QCoro::Task<> FinalCutAgentBrokerRequests::awaitCleanup(std::shared_ptr<FinalCutAgentBrokerJob> job)
{
    const FinalCutAgentBrokerJob::Cleanup cleanup = job->claimCleanup();
    if (cleanup.mustStart)
        runCleanup(shared_from_this(), job, cleanup.done);
    co_await cleanup.done.wait();
}

QCoro::Task<> FinalCutAgentBrokerRequests::runCleanup(std::shared_ptr<FinalCutAgentBrokerRequests> self,
                                                      std::shared_ptr<FinalCutAgentBrokerJob> job, OneShot<> done)
{
    if (const auto runtime = job->runtime()) {
        co_await stopWithin(runtime, self->m_services.runtimeStopDeadline);
        job->clearRuntime();
    }
    if (job->claimFinish()) {
        job->eventSink.turnFinished(job->jobID);
        self->m_registry.removeTurn(job->jobID);
    }
    done.resume();
}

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
    job->cancelTask();
    if (job->claimTranscript())
        recordTranscript(*job, true, std::nullopt, QStringLiteral("Final Cut chat cancellation could not be saved: "));
    FCPTurnDriverSupport::onMainThread([self = shared_from_this(), job, reply = std::move(reply)] {
        [](std::shared_ptr<FinalCutAgentBrokerRequests> requests, std::shared_ptr<FinalCutAgentBrokerJob> cancelled,
           std::function<void(const QuorvelFinalCutAgentBrokerReply &)> answer) -> QCoro::Task<> {
            co_await requests->awaitCleanup(cancelled);
            answer({true, cancelled->jobID, QStringLiteral("Cancellation completed.")});
        }(self, job, reply);
    });
}

} // namespace quorvel
