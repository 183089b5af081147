/*
 * Runs a Final Cut chat turn with an agent and reports it to the caller as a stream of events. A
 * turn takes one of three roads: through the XPC broker, or in this runtime with Claude Code or
 * OpenCode, which both need the local tool API server started first. Turns and stops run in the
 * same task scope, which the destructor cancels. A stop raises a serial number that an OpenCode
 * turn compares after its waits before the prompt, and takes the running agents out of the shared
 * members. On the broker and OpenCode roads a failed agent run arrives as an error event, not as
 * an exception.
 */
#include "final-cut-agent/turns/QuorvelFCPAgentRuntime.h"

#include "final-cut-agent/toolapi/QuorvelFCPWorkflowLocalAPIServer.h"
#include "final-cut-agent/turns/FCPAgentEventFolder.h"
#include "final-cut-agent/turns/FCPClaudeCodePTYRuntime.h"
#include "final-cut-agent/turns/FCPClaudeCodePrintRuntime.h"
#include "final-cut-agent/turns/FCPOpenCodeDriver.h"
#include "final-cut-agent/turns/FCPTurnDriverError.h"
#include "final-cut-agent/turns/FCPTurnDriverSupport.h"
#include "final-cut-agent/turns/QuorvelFinalCutXPCAgentHost.h"
#include "platform/foundation/NonEmptyTrimmed.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CallHolding.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/ErrorText.h"
#include "shared/config/FeatureFlags.h"

namespace quorvel {

namespace {

using Text::trimmingWhitespaceAndNewlines;
using Kind = QuorvelFCPAgentRuntime::RuntimeEventKind;

// Compared with the trimmed backend identifier of the thread's binding; every other identifier
// takes the OpenCode road.
const QString claudeCodeBackend = QStringLiteral("claudecodePTY");

QString backendURLText(const std::optional<QUrl> &backendURL)
{
    return (backendURL ? *backendURL : FeatureFlags::backendBaseURL()).toString(QUrl::FullyEncoded);
}

} // namespace

QuorvelFCPAgentRuntime::RuntimeEvent QuorvelFCPAgentRuntime::runtimeEvent(const FCPOpenCodeStreamItem &item)
{
    using namespace FCPOpenCodeStreamItems;
    if (const auto *status = std::get_if<Status>(&item))
        return {Kind::status, status->text};
    if (const auto *thinking = std::get_if<Thinking>(&item))
        return {Kind::thinking, thinking->text};
    if (const auto *error = std::get_if<Error>(&item))
        return {Kind::error, error->text};
    // Whatever is not one of the three kinds above is taken to be Finished. std::get throws for
    // another alternative, so a new kind of item needs its own branch before this line.
    return {Kind::assistantFinal, std::get<Finished>(item).output.assistantText};
}

// The backend address and the secret are settled once, here. A later change of the feature flag
// does not reach this runtime, and a server restarted after a stop gets the same secret again.
QuorvelFCPAgentRuntime::QuorvelFCPAgentRuntime(FinalCutAgentHostMode hostMode, const std::optional<QUrl> &backendURL,
                                               quint16 preferredLocalAPIPort, Services services)
    : m_configuration{backendURLText(backendURL), preferredLocalAPIPort}
    , m_localAPISecret(FCPTurnDriverSupport::makeLocalAPISecret())
    , m_hostMode(hostMode)
    , m_services(std::move(services))
{
}

QuorvelFCPAgentRuntime::~QuorvelFCPAgentRuntime()
{
    // The turns end first, handing their agents' stops on, while the tool API they use is up.
    m_tasks.cancelAll();
    FCPTurnDriverSupport::stopLocalAPIServer(m_localAPIServer);
}

QMap<QString, QString> QuorvelFCPAgentRuntime::finalCutEnvironment(const std::optional<FinalCutTurnTarget> &target)
{
    QMap<QString, QString> environment;
    if (!target)
        return environment;
    // A blank or absent value leaves its variable out altogether instead of setting it to an empty
    // string.
    const auto set = [&](const char *name, const std::optional<QString> &value) {
        if (const auto text = nonEmptyTrimmed(value))
            environment.insert(QString::fromLatin1(name), *text);
    };
    set("QUORVEL_FCP_LIBRARY_PATH", target->libraryPath);
    set("QUORVEL_FCP_EVENT_NAME", target->eventName);
    set("QUORVEL_FCP_CONTEXT_KIND", target->contextKind);
    // The kind is compared trimmed and in lower case, so " Project " passes the project name on.
    // With the kind "event" the name is left out even when the target carries one.
    if (nonEmptyTrimmed(target->contextKind).value_or(QString()).toLower() == QLatin1String("project"))
        set("QUORVEL_FCP_PROJECT_NAME", target->projectName);
    return environment;
}

void QuorvelFCPAgentRuntime::startLocalAPIServer(const QString &workspaceURL, const std::optional<QString> &userID,
                                                 const std::optional<QString> &accessToken)
{
    if (m_localAPIServer && m_localAPIServer->serverCore().isRunning()) {
        // Another turn of this runtime: same port and secret, pointed at the new workspace.
        m_localAPIServer->setActiveWorkspaceURL(Paths::standardized(workspaceURL));
        // User and token are handed over even when absent, so that a turn without them does not go
        // on with those of the turn before.
        m_localAPIServer->setActiveUserID(userID);
        m_localAPIServer->setActiveAccessToken(accessToken);
        return;
    }
    // Reached on the first turn, after a stop, which empties the member, and when the server is
    // there but no longer runs. An exception from the start is turned into an error event by
    // runTurnInScope.
    m_localAPIServer = FCPTurnDriverSupport::startToolAPIServer(m_configuration.preferredLocalAPIPort, m_localAPISecret,
                                                                workspaceURL, userID, accessToken.value_or(QString()),
                                                                QUrl(m_configuration.backendURL));
}

QCoro::Task<> QuorvelFCPAgentRuntime::runTurn(TurnArguments arguments, EventHandler onEvent)
{
    // A runtime that goes away says nothing more of its turn.
    EventHandler whileOwned = [onEvent = std::move(onEvent), owner = m_tasks.token()](const RuntimeEvent &event) {
        if (!owner.isCancelled())
            onEvent(event);
    };
    // runTurnInScope takes its parameters by value, so its coroutine owns copies of the arguments
    // and the handler and does not lean on this closure while it is suspended.
    return m_tasks.run([this, arguments = std::move(arguments), whileOwned = std::move(whileOwned)]() {
        return runTurnInScope(arguments, whileOwned);
    });
}

QCoro::Task<> QuorvelFCPAgentRuntime::stop()
{
    return m_tasks.run([this] { return stopInScope(); });
}

QCoro::Task<> QuorvelFCPAgentRuntime::runTurnInScope(TurnArguments arguments, EventHandler onEvent)
{
    const QString prompt = trimmingWhitespaceAndNewlines(arguments.prompt);
    // A prompt of nothing but whitespace ends here, before a server is started or the broker is
    // contacted.
    if (prompt.isEmpty()) {
        onEvent({Kind::error, QStringLiteral("The prompt was empty after preparing the FCPXML workspace.")});
        co_return;
    }
    // Branches off before the local tool API is started: on this road the turn runs behind the
    // broker and this runtime opens no server for it.
    if (m_hostMode == FinalCutAgentHostMode::xpcBroker) {
        auto forwarded = runTurnThroughBroker(std::move(arguments), prompt, onEvent);
        co_await std::move(forwarded);
        co_return;
    }
    // The text is carried out of the handler because C++ does not allow co_await inside a catch
    // block, and the manager's stop has to be awaited.
    std::optional<QString> failure;
    try {
        startLocalAPIServer(arguments.workspaceURL, arguments.userID, arguments.accessToken);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (failure) {
        onEvent({Kind::error, *failure});
        co_await stopOpenCodeManager();
        co_return;
    }
    if (trimmingWhitespaceAndNewlines(arguments.agentBinding.backendIdentifier) == claudeCodeBackend) {
        auto turn = runClaudeCodeTurn(std::move(arguments), prompt, onEvent);
        co_await std::move(turn);
        co_return;
    }
    auto turn = runOpenCodeTurn(std::move(arguments), prompt, onEvent);
    co_await std::move(turn);
}

QCoro::Task<> QuorvelFCPAgentRuntime::runOpenCodeTurn(TurnArguments arguments, QString prompt, EventHandler onEvent)
{
    // Refers into the coroutine's own parameter, which lives in its frame, so it stays valid
    // across every co_await. The arguments must not be moved from in this function.
    const FCPThreadAgentBinding &binding = arguments.agentBinding;
    FCPOpenCodeTurnManager::Settings settings;
    settings.backendURL = m_configuration.backendURL;
    settings.modelId = FCPOpenCodeDriver::openCodeModelId(binding.modelId);
    settings.reasoningEffort = binding.reasoningEffort;
    // Asks the server for its port, since the configured one is only a preference. The server must
    // therefore be running before the settings are built.
    settings.localAPIPort = FCPTurnDriverSupport::boundPort(m_localAPIServer);
    settings.localAPISecret = m_localAPISecret;
    settings.forceDirectOpenAIAuth = binding.backendIdentifier == QLatin1String("chatgpt");
    settings.accessToken = nonEmptyTrimmed(arguments.accessToken).value_or(QString());
    settings.userId = nonEmptyTrimmed(arguments.userID);
    if (arguments.jobID && !arguments.jobID->isEmpty())
        settings.agentTurnCorrelationId = *arguments.jobID;
    settings.finalCutRuntimeEnvironment = finalCutEnvironment(arguments.target);
    // Held in the member so that a stop can reach the manager while the turn waits.
    m_openCodeManager =
        m_services.makeManager ? m_services.makeManager(settings) : FCPOpenCodeTurnManager::openCodeManager(settings);
    // The turn keeps its own reference because stopOpenCodeManager empties the member, possibly
    // during one of the waits below.
    const std::shared_ptr<FCPOpenCodeTurnManager> manager = m_openCodeManager;
    // A stop that comes while the turn waits (for the analysis, the chat memory, the agent's
    // start) ends the turn at its next step: after a stop the agent is not started, remembered or
    // prompted, and this turn's manager is stopped again, in case it started past the stop.
    const std::uint64_t startSerial = m_stopRequestSerial;
    // A number needs no reset, unlike a flag. If the turn began at 4 and a stop raises the serial
    // to 5, this turn sees the difference, while the next one begins at 5 and is not affected.
    const auto stopped = [this, startSerial] { return m_stopRequestSerial != startSerial; };
    // Stops the turn's own manager, not the one in the member, which the stop may already have
    // emptied.
    const auto stopManager = [manager, owner = m_tasks.token()] {
        return unlessCancelled(callHolding([manager] { return manager->stop(); }), owner);
    };

    if (arguments.semanticAssetPreflightEnabled) {
        auto analysing = runSemanticAssetPreflight(Paths::standardized(arguments.workspaceURL),
                                                   nonEmptyTrimmed(arguments.accessToken), onEvent);
        co_await std::move(analysing);
        // Stopped meanwhile: the server it would start next would outlive the job.
        if (stopped()) {
            co_await stopOpenCodeManager();
            co_return;
        }
    }
    onEvent({Kind::status, QStringLiteral("Starting ") + binding.backendDisplayName
                               + QStringLiteral(" for the Final Cut sidecar workspace.")});
    const auto sendItem = [onEvent](FCPOpenCodeStreamItem item) { onEvent(runtimeEvent(item)); };
    FCPAgentEventFolder folder(sendItem);
    // This road narrates on message starts and on every thinking event, and its answer follows
    // the last of them without a closing narrative.
    folder.narrateMessageContent = false;
    folder.throttleThinking = false;
    // Failures take the error ending: no final answer, the server stopped.
    std::optional<QString> failure;
    try {
        std::optional<QString> resumeSessionId;
        // The memory file is the agent's to write: it is read and written off the main thread.
        auto loading = BlockingExecutor::shared().runBlocking(
            [workspace = arguments.workspaceURL, threadID = arguments.threadID, binding] {
                return loadChatSession(workspace, threadID, binding);
            },
            m_tasks.token());
        const FCPChatSessionLoadResult memory = co_await std::move(loading);
        if (stopped()) {
            co_await stopManager();
            co_return;
        }
        // A resumed chat passes its session id to the start. With replaced legacy memory, or any
        // other load result, the id stays empty and the start gets no session to resume; only the
        // first two cases are announced.
        if (const auto *resume = std::get_if<Resume>(&memory)) {
            onEvent({Kind::status, QStringLiteral("Resuming Final Cut chat context.")});
            resumeSessionId = resume->state.openCodeSessionId;
        } else if (const auto *legacy = std::get_if<ReplacingLegacyAgentMemory>(&memory)) {
            onEvent({Kind::status, legacy->notice});
        }
        // The start holds the manager: a runtime that goes away meanwhile stops waiting for it.
        auto starting = unlessCancelled(
            callHolding([manager](QString path, std::optional<QString> resume) { return manager->start(std::move(path), std::move(resume)); },
                        arguments.workspaceURL, resumeSessionId),
            m_tasks.token());
        co_await std::move(starting);
        if (stopped()) {
            co_await stopManager();
            co_return;
        }
        const QString sessionID = trimmingWhitespaceAndNewlines(manager->currentSessionId().value_or(QString()));
        // Without an id the chat could not be resumed later. The exception is caught below and
        // ends the turn as a failure, before anything is saved or sent.
        if (sessionID.isEmpty())
            throw FinalCutRuntimeError::runtime(QStringLiteral("OpenCode did not return a session id for the Final Cut chat."));
        // The session is stored before the prompt goes out, so the thread's next turn can find it
        // even when this one breaks off in the middle of its answer.
        auto saving = BlockingExecutor::shared().runBlocking(
            [sessionID, workspace = arguments.workspaceURL, threadID = arguments.threadID, binding] {
                saveChatSession(sessionID, workspace, threadID, binding);
            },
            m_tasks.token());
        co_await std::move(saving);
        if (stopped()) {
            co_await stopManager();
            co_return;
        }
        onEvent({Kind::status, QStringLiteral("Running agent turn.")});

        auto events = manager->sendMessage(prompt);
        events.closeOnCancel(m_tasks.token());
        qint64 toolSteps = 0;
        while (const std::optional<AgentEvent> event = co_await events.next()) {
            // Comes before the budget check, so the tool start that goes over the limit is still
            // passed to the folder.
            folder.handle(*event);
            if (!std::holds_alternative<AgentEvents::ToolStart>(*event))
                continue;
            ++toolSteps;
            // With a limit of 3 the third tool start passes and the fourth ends the turn with
            // "(4/3)". An absent limit, zero or a negative number means no limit.
            if (arguments.maxToolSteps && *arguments.maxToolSteps >= 1 && toolSteps > *arguments.maxToolSteps) {
                const QString budget = QStringLiteral("Final Cut agent exceeded the max tool-step budget (")
                    + QString::number(toolSteps) + QLatin1Char('/') + QString::number(*arguments.maxToolSteps)
                    + QStringLiteral(").");
                onEvent({Kind::error, budget});
                // This path leaves the loop without setting failure, so finishWithAnswer still
                // runs below; the folder is given the budget text as its last error for that.
                folder.setLastErrorText(budget);
                events.cancel();
                co_await stopOpenCodeManager();
                break;
            }
        }
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (failure) {
        onEvent({Kind::error, *failure});
        co_await stopOpenCodeManager();
        co_return;
    }
    try {
        folder.finishWithAnswer(trimmingWhitespaceAndNewlines(folder.messageText()),
                                QStringLiteral("No response content received from agent."), QString());
    } catch (const FCPTurnDriverError &error) {
        // The agent ended without an answer: this road ends a failed turn with its error and the
        // same text as the answer.
        onEvent({Kind::assistantFinal, QStringLiteral("Error: ") + error.description()});
    }
    // The manager belongs to one turn and is stopped with it, while the tool API server stays up
    // for the next. After an exceeded budget the member is already empty and this call does
    // nothing.
    co_await stopOpenCodeManager();
}

// The member is emptied before the wait, so when a stop and the end of a turn meet, the second
// caller finds no manager and returns at once.
QCoro::Task<> QuorvelFCPAgentRuntime::stopOpenCodeManager()
{
    // The stop holds the manager and nothing of the runtime: a runtime that goes away meanwhile
    // only stops waiting for it.
    if (const auto manager = std::exchange(m_openCodeManager, nullptr)) {
        QCoro::Task<> stopping = unlessCancelled(callHolding([manager] { return manager->stop(); }), m_tasks.token());
        co_await std::move(stopping);
    }
}

QCoro::Task<> QuorvelFCPAgentRuntime::runTurnThroughBroker(TurnArguments arguments, QString prompt, EventHandler onEvent)
{
    QuorvelFinalCutAgentTurnRequest request;
    const QString jobID = trimmingWhitespaceAndNewlines(arguments.jobID.value_or(QString()));
    // A blank job id is replaced by a new one, a UUID in upper case without braces, so the request
    // always carries an id.
    request.jobID = jobID.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() : jobID;
    request.workspacePath = Paths::standardized(arguments.workspaceURL);
    request.prompt = prompt;
    request.displayPrompt = arguments.displayPrompt;
    request.threadID = arguments.threadID;
    if (arguments.target) {
        request.libraryPath = arguments.target->libraryPath;
        request.eventName = arguments.target->eventName;
        request.projectName = arguments.target->projectName;
        request.contextKind = arguments.target->contextKind;
    }
    request.backendIdentifier = arguments.agentBinding.backendIdentifier;
    // The backend is sent in any case, but the model only for a turn that belongs to a thread;
    // otherwise modelID keeps its default.
    if (arguments.threadID)
        request.modelID = arguments.agentBinding.modelId;
    request.reasoningEffort = arguments.agentBinding.reasoningEffort;
    request.backendBaseURL = m_configuration.backendURL;
    request.accessToken = arguments.accessToken;
    request.userID = arguments.userID;
    request.maxToolSteps = arguments.maxToolSteps;
    request.semanticAssetPreflightEnabled = arguments.semanticAssetPreflightEnabled;

    onEvent({Kind::status, QStringLiteral("Connecting to the Quorvel Final Cut agent broker.")});
    // Created on first use and then kept, so that a stop sends its cancel through the same host
    // that carries the turn.
    if (!m_xpcAgentHost)
        m_xpcAgentHost = std::make_shared<QuorvelFinalCutXPCAgentHost>();
    const auto host = m_xpcAgentHost;
    const auto relay = [onEvent](const QuorvelFinalCutAgentBrokerEvent &event) {
        // The cast is unchecked: the broker's kind numbers have to match the order of
        // RuntimeEventKind, so a change to one side needs the same change on the other.
        onEvent({static_cast<Kind>(event.kind), event.text});
    };
    bool ownerGone = false;
    try {
        auto turn = unlessCancelled(
            callHolding([host, relay](QuorvelFinalCutAgentTurnRequest given) { return host->runTurn(std::move(given), relay); },
                        std::move(request)),
            m_tasks.token());
        co_await std::move(turn);
    } catch (const CancelledError &error) {
        // A CancelledError can mean that this runtime is going away or that the turn itself was
        // cancelled. The token tells them apart, and only the second is reported; the flag carries
        // the first out of the handler, where co_await is allowed.
        ownerGone = m_tasks.token().isCancelled();
        if (!ownerGone)
            onEvent({Kind::error, errorText(error)});
    } catch (const std::exception &error) {
        onEvent({Kind::error, errorText(error)});
    }
    if (ownerGone) {
        // The runtime went mid-turn: the broker is told to stop the turn, without waiting.
        QCoro::Task<> cancelling = unlessCancelled(callHolding([host] { return host->cancelActiveTurn(); }), m_tasks.token());
        co_await std::move(cancelling);
    }
}

QCoro::Task<> QuorvelFCPAgentRuntime::stopInScope()
{
    // Raised before the first wait, so a turn that resumes while this stop is still under way
    // already sees that it was stopped.
    ++m_stopRequestSerial;
    if (m_hostMode == FinalCutAgentHostMode::xpcBroker) {
        // The host is created even when this runtime has run no turn yet, so the cancel request is
        // sent in any case. The branch does not return: the local steps below follow and pass over
        // members that are empty.
        if (!m_xpcAgentHost)
            m_xpcAgentHost = std::make_shared<QuorvelFinalCutXPCAgentHost>();
        const auto host = m_xpcAgentHost;
        QCoro::Task<> cancelling = unlessCancelled(callHolding([host] { return host->cancelActiveTurn(); }), m_tasks.token());
        co_await std::move(cancelling);
    }
    m_analysisCancellation.cancel();
    // Taken out of the member before the wait, so a second stop does not cancel the same run
    // again. The cancel goes to the blocking executor, while the PTY runtime below is stopped
    // directly.
    if (const auto print = std::exchange(m_claudeCodePrintRuntime, nullptr)) {
        auto cancelling = BlockingExecutor::shared().runBlocking([print] { print->cancel(); }, m_tasks.token());
        co_await std::move(cancelling);
    }
    if (const auto pty = std::exchange(m_claudeCodePTYRuntime, nullptr))
        pty->stop();
    co_await stopOpenCodeManager();
    // The server goes last because the agents stopped above may use its tools until they end. With
    // the member empty, the next turn starts a new server.
    if (const auto server = std::exchange(m_localAPIServer, nullptr))
        FCPTurnDriverSupport::stopLocalAPIServer(server);
}

} // namespace quorvel
