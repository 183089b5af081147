// The per-job runtime's Claude Code road: the workspace's Claude Code tools, the optional media
// analysis, the thread's chat memory, one print-mode turn of Claude Code, and the answer taken
// from the session's transcript when the stream carried none.

#include "final-cut-agent/turns/QuorvelFCPAgentRuntime.h"

#include "final-cut-agent/broker/ReasoningEffort.h"
#include "final-cut-agent/turns/FCPAgentEventFolder.h"
#include "final-cut-agent/turns/FCPClaudeCodeDriver.h"
#include "final-cut-agent/turns/FCPClaudeCodePrintRuntime.h"
#include "final-cut-agent/turns/FCPClaudeCodeWorkspacePreparer.h"
#include "final-cut-agent/turns/FCPTurnDriverError.h"
#include "final-cut-agent/turns/FCPTurnDriverSupport.h"
#include "platform/foundation/NonEmptyTrimmed.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "shared/agents/ClaudeCodeSessionStore.h"
#include "shared/config/ErrorText.h"

namespace quorvel {

namespace {

using Text::trimmingWhitespaceAndNewlines;
using Kind = QuorvelFCPAgentRuntime::RuntimeEventKind;

const QString noContentMessage = QStringLiteral("No response content received from Claude Code.");

// The transcript's messages, or why they could not be read.
struct SessionHistory {
    // Empty when failure is set, so look at failure first: an empty list alone only means that the
    // transcript had no messages.
    QList<OpenCodeMessageResponse> messages;
    std::optional<QString> failure;
};

// Turns an exception of the store into text, so that the caller can report it as an event and
// still end the turn. The parameters are taken by value because they must outlive the suspension.
QCoro::Task<SessionHistory> readSessionHistory(QString sessionID, QString workspacePath)
{
    try {
        QCoro::Task<QList<OpenCodeMessageResponse>> reading = ClaudeCodeSessionStore::loadHistory(sessionID, workspacePath);
        // Awaited into a named value first: GCC 12 frees a value awaited inside a braced
        // initialiser once too often.
        QList<OpenCodeMessageResponse> messages = co_await std::move(reading);
        co_return SessionHistory{std::move(messages), std::nullopt};
    } catch (const std::exception &error) {
        co_return SessionHistory{{}, errorText(error)};
    }
}

// The trimmed, non-empty texts of the last assistant message, one blank line apart.
QString lastAssistantText(const QList<OpenCodeMessageResponse> &messages)
{
    // Searches from the newest message backwards and stops at the first assistant message, even
    // when that one has no text. The result is then empty, because an older message would answer
    // an earlier prompt. Parts " A ", "" and "B" give "A", a blank line and "B".
    for (auto message = messages.crbegin(); message != messages.crend(); ++message) {
        if (message->info.role != QLatin1String("assistant"))
            continue;
        QStringList texts;
        for (const OpenCodeMessagePart &part : message->parts)
            if (const QString text = trimmingWhitespaceAndNewlines(part.text.value_or(QString())); !text.isEmpty())
                texts.append(text);
        return trimmingWhitespaceAndNewlines(texts.join(QStringLiteral("\n\n")));
    }
    return {};
}

// Cancelling may wait for the child to die: never on the main thread.
// The cancel runs to its end on its thread; a runtime that goes away only stops waiting for it.
QCoro::Task<> cancelPrintRuntime(std::shared_ptr<FCPClaudeCodePrintRuntime> printRuntime, CancellationToken owner)
{
    // The closure holds its own reference, so the print runtime stays alive until the cancel has
    // finished, even when nobody waits for it any longer.
    return BlockingExecutor::shared().runBlocking([printRuntime] { printRuntime->cancel(); }, std::move(owner));
}

// Gives the error text of a failed save, or no value on success. The exception is caught on the
// worker, so a save that fails does not fail the turn. The file is written there too, away from
// the main thread.
QCoro::Task<std::optional<QString>> saveFailure(QString sessionID, QString workspaceURL, std::optional<QUuid> threadID,
                                                FCPThreadAgentBinding binding, CancellationToken owner)
{
    return BlockingExecutor::shared().runBlocking([sessionID, workspaceURL, threadID, binding]() -> std::optional<QString> {
        try {
            QuorvelFCPAgentRuntime::saveChatSession(sessionID, workspaceURL, threadID, binding);
        } catch (const std::exception &error) {
            return errorText(error);
        }
        return std::nullopt;
    }, std::move(owner));
}

} // namespace

QCoro::Task<QString> QuorvelFCPAgentRuntime::finalClaudeCodeResponse(QString text, std::optional<QString> sessionID,
                                                                     QString workspaceURL, EventHandler onEvent)
{
    // Streamed text wins, and the transcript is then not read at all.
    if (QString streamed = trimmingWhitespaceAndNewlines(text); !streamed.isEmpty())
        co_return streamed;
    const QString session = trimmingWhitespaceAndNewlines(sessionID.value_or(QString()));
    // Without a session there is no transcript to look for; the empty result leaves the reporting
    // to the caller.
    if (session.isEmpty())
        co_return QString();
    auto reading = readSessionHistory(session, Paths::standardized(workspaceURL));
    const SessionHistory history = co_await std::move(reading);
    // The reason goes out as an error event, but the result is merely empty, so the caller still
    // ends the turn in its usual way for a missing answer.
    if (history.failure) {
        onEvent({Kind::error, QStringLiteral("Could not recover Claude Code response from session history: ") + *history.failure});
        co_return QString();
    }
    QString recovered = lastAssistantText(history.messages);
    if (!recovered.isEmpty())
        onEvent({Kind::status, QStringLiteral("Recovered Claude Code response from session history.")});
    co_return recovered;
}

QCoro::Task<> QuorvelFCPAgentRuntime::runSemanticAssetPreflight(QString workspacePath, std::optional<QString> accessToken,
                                                                EventHandler onEvent)
{
    // Each analysis gets a new token, so cancelling an earlier one does not carry over. The member
    // keeps a copy for stop(), and the inputs below receive another.
    m_analysisCancellation = CancellationToken();
    SemanticPreflightInputs inputs;
    inputs.workspacePath = workspacePath;
    inputs.backendBaseURL = QUrl(m_configuration.backendURL);
    inputs.accessToken = accessToken;
    inputs.onStatus = [onEvent](const QString &text) { onEvent({Kind::status, text}); };
    inputs.cancellation = m_analysisCancellation;
    // A runtime that goes away ends the analysis as a stop does, and stops waiting for it.
    const CancellationRegistration ownerGone(m_tasks.token(), [analysis = m_analysisCancellation]() mutable { analysis.cancel(); });
    // The inputs carry the token that ends the analysis itself, while the scope's token ends the
    // waiting here. Both are needed, since an analysis may take a while to notice that it was
    // cancelled.
    auto analysing = unlessCancelled(m_services.semanticAssetPreflight ? m_services.semanticAssetPreflight(std::move(inputs))
                                                                       : SemanticPreflight::run(std::move(inputs)),
                                     m_tasks.token());
    const FCPSemanticAssetPreflightSummary summary = co_await std::move(analysing);
    // Stays silent when there was nothing to do. With 3 processed and 1 failed the text is
    // "Finished AI asset analysis: 3 ready, 1 error(s)."
    if (summary.processedCount > 0 || summary.errorCount > 0)
        onEvent({Kind::status, QStringLiteral("Finished AI asset analysis: ") + QString::number(summary.processedCount)
                                   + QStringLiteral(" ready, ") + QString::number(summary.errorCount)
                                   + QStringLiteral(" error(s).")});
}

// Only builds the print runtime from the binding, the target and this object's configuration;
// runClaudeCodeTurn starts it on a worker thread. It reads members, so it is called on the main
// thread.
std::shared_ptr<FCPClaudeCodePrintRuntime> QuorvelFCPAgentRuntime::makeClaudeCodePrintRuntime(
    const TurnArguments &arguments, const QString &workspacePath, const std::optional<QString> &resumeSessionId) const
{
    const FCPThreadAgentBinding &binding = arguments.agentBinding;
    const std::optional<QString> model = FCPClaudeCodeDriver::claudeModelName(binding.modelId);
    // The caller runs this inside its try, so an unsuitable model ends the turn with an error
    // event and an error answer.
    if (!model)
        throw FinalCutRuntimeError::runtime(QStringLiteral("Claude Code cannot run Final Cut thread model ")
                                            + binding.modelId + QLatin1Char('.'));
    FCPClaudeCodePrintRuntime::Configuration configuration;
    configuration.workspacePath = workspacePath;
    configuration.backendURL = QUrl(m_configuration.backendURL);
    // Taken from the server object, not from preferredLocalAPIPort, which is only a preference.
    configuration.localAPIPort = FCPTurnDriverSupport::boundPort(m_localAPIServer);
    configuration.localAPISecret = m_localAPISecret;
    // New for each turn. Continuity between turns comes from resumeSessionId, not from this id.
    configuration.draftSessionID = QStringLiteral("fcp-claude-") + uuidText(QUuid::createUuid());
    configuration.resumeSessionId = resumeSessionId;
    configuration.finalCutRuntimeEnvironment = finalCutEnvironment(arguments.target);
    configuration.model = model;
    configuration.reasoningEffort = normalizedReasoningEffort(binding.reasoningEffort);
    configuration.localAPIServer = m_localAPIServer;
    configuration.locateClaude = m_services.locateClaude;
    return FCPClaudeCodePrintRuntime::create(std::move(configuration));
}

// Prepares the workspace, loads the memory, starts the print runtime, folds its events, saves the
// session id and then gives the answer. After each long wait the turn may have been stopped, hence
// the repeated checks. Once the print runtime exists, each return cancels it first.
QCoro::Task<> QuorvelFCPAgentRuntime::runClaudeCodeTurn(TurnArguments arguments, QString prompt, EventHandler onEvent)
{
    // A changed serial is how this turn learns of a stop. If it began at 4 and the member is now
    // 5, it is stopped for good, while a turn that begins now takes 5 as its own start and is
    // unaffected.
    const std::uint64_t startSerial = m_stopRequestSerial;
    const CancellationToken owner = m_tasks.token();
    // Stopped, or the runtime is going: either way the turn ends without an answer.
    const auto stopped = [this, startSerial, owner] { return m_stopRequestSerial != startSerial || owner.isCancelled(); };
    const QString workspace = Paths::standardized(arguments.workspaceURL);
    const std::optional<QString> accessToken = nonEmptyTrimmed(arguments.accessToken);

    FCPAgentEventFolder folder([onEvent](FCPOpenCodeStreamItem item) { onEvent(runtimeEvent(item)); });
    folder.narrateMessageContent = false;
    // Declared outside the try because the failure and closing paths below have to cancel it. It
    // is null until the memory has been loaded.
    std::shared_ptr<FCPClaudeCodePrintRuntime> printRuntime;
    std::optional<QString> failure;
    try {
        onEvent({Kind::status, QStringLiteral("Preparing Claude Code workspace tools.")});
        // The service is copied into the closure, so the worker does not touch this object, which
        // may go away meanwhile.
        auto preparing = BlockingExecutor::shared().runBlocking([prepare = m_services.prepareClaudeCodeWorkspace, workspace] {
            if (prepare)
                prepare(workspace);
            else
                FCPClaudeCodeWorkspacePreparer::prepareSerialized(workspace);
        }, owner);
        co_await std::move(preparing);
        if (arguments.semanticAssetPreflightEnabled) {
            auto analysing = runSemanticAssetPreflight(workspace, accessToken, onEvent);
            co_await std::move(analysing);
        }
        // Nothing has been started yet, so there is nothing to cancel.
        if (stopped())
            co_return;

        onEvent({Kind::status, QStringLiteral("Starting local Claude Code for the Final Cut sidecar workspace.")});
        // Loading reads a file and may throw on invalid memory. That ends the turn as a failure
        // before Claude Code starts, and leaves the file as it was.
        auto loading = BlockingExecutor::shared().runBlocking(
            [workspace, threadID = arguments.threadID, binding = arguments.agentBinding] {
                return loadChatSession(workspace, threadID, binding);
            },
            owner);
        const FCPChatSessionLoadResult memory = co_await std::move(loading);
        std::optional<QString> resumeSessionId;
        if (const auto *resume = std::get_if<Resume>(&memory)) {
            onEvent({Kind::status, QStringLiteral("Resuming Final Cut Claude Code context.")});
            // The bridge file has one session field for all backends, so on this road
            // openCodeSessionId holds a Claude Code session id. Fresh memory matches neither
            // branch and leaves the id unset, which starts a new session.
            resumeSessionId = resume->state.openCodeSessionId;
        } else if (const auto *legacy = std::get_if<ReplacingLegacyAgentMemory>(&memory)) {
            onEvent({Kind::status, legacy->notice});
        }

        printRuntime = makeClaudeCodePrintRuntime(arguments, workspace, resumeSessionId);
        // The member is what the rest of the class sees; the local pointer keeps this turn's
        // runtime even if the member is cleared or replaced during a wait.
        m_claudeCodePrintRuntime = printRuntime;
        auto starting = BlockingExecutor::shared().runBlocking([printRuntime] { printRuntime->start(); }, owner);
        co_await std::move(starting);
        // A stop may have arrived while the process was starting. Checking here keeps the prompt
        // from being sent at all.
        if (stopped()) {
            auto cancelling = cancelPrintRuntime(printRuntime, owner);
            co_await std::move(cancelling);
            co_return;
        }

        onEvent({Kind::status, QStringLiteral("Running Claude Code turn.")});
        FCPClaudeCodePrintRuntime::EventStream events;
        // Set before the prompt is sent, so the loop below cannot wait forever once the runtime
        // goes away: the closed stream yields no value and the loop ends.
        events.closeOnCancel(owner);
        printRuntime->sendMessage(prompt, events.sender());
        while (const std::optional<AgentEvent> event = co_await events.next())
            folder.handle(*event);
    } catch (const std::exception &error) {
        // Only the text is recorded, because C++ does not allow co_await inside a catch handler
        // and the cleanup has to wait. Trimming lets the emptiness test below also catch a blank
        // message.
        failure = trimmingWhitespaceAndNewlines(errorText(error));
    }
    if (failure) {
        // Settled before the cancel below, so that this turn's own cleanup cannot make a real
        // failure look like a stop by the user.
        const bool quiet = stopped() || (printRuntime && printRuntime->didCancelByUser());
        // Cleared only while it still points to this turn's runtime; during the waits a later turn
        // may have stored its own.
        if (!quiet && printRuntime && m_claudeCodePrintRuntime == printRuntime)
            m_claudeCodePrintRuntime = nullptr;
        // Null when preparation, analysis, loading or the model check failed.
        if (printRuntime) {
            auto cancelling = cancelPrintRuntime(printRuntime, owner);
            co_await std::move(cancelling);
        }
        if (quiet)
            co_return;
        // The failure is sent twice, as an error and as the final answer, so that a consumer
        // waiting for the answer gets one. A failure "x" gives the error "x" and the answer
        // "Error: x".
        const QString text = failure->isEmpty() ? QStringLiteral("Claude Code turn failed before returning a response.") : *failure;
        onEvent({Kind::error, text});
        onEvent({Kind::assistantFinal, QStringLiteral("Error: ") + text});
        co_return;
    }

    // The end of the stream always shows the narrative, also for a stopped turn.
    folder.flushThinking(true);
    // Without a failure the try ran to its end, so printRuntime is set here. A stopped turn leaves
    // before the save and the answer, and the thread's memory stays as the last completed save
    // left it.
    if (stopped() || printRuntime->didCancelByUser()) {
        auto cancelling = cancelPrintRuntime(printRuntime, owner);
        co_await std::move(cancelling);
        co_return;
    }
    // May be missing; then nothing is saved and no transcript can be searched for the answer.
    const std::optional<QString> sessionID = printRuntime->currentSessionId();
    if (sessionID) {
        auto saving = saveFailure(*sessionID, workspace, arguments.threadID, arguments.agentBinding, owner);
        // A failed save is reported but does not hold back the answer, which is already available.
        if (const std::optional<QString> saveError = co_await std::move(saving))
            onEvent({Kind::error, QStringLiteral("Could not persist Claude Code session state: ") + *saveError});
    }
    // Uses the folded message text if there is any, otherwise the transcript. The wait ends with
    // the runtime, since reading the transcript may take time.
    auto recovering = unlessCancelled(finalClaudeCodeResponse(folder.messageText(), sessionID, workspace, onEvent), owner);
    const QString answer = co_await std::move(recovering);
    try {
        folder.finishWithAnswer(answer, noContentMessage, sessionID.value_or(QString()));
    } catch (const FCPTurnDriverError &error) {
        // Claude Code ended without an answer: this road ends a failed turn with its error and
        // the same text as the answer.
        onEvent({Kind::assistantFinal, QStringLiteral("Error: ") + error.description()});
    }
    // A successful turn ends its print runtime too. The next turn creates a new one and picks up
    // the conversation through the saved session id.
    auto cancelling = cancelPrintRuntime(printRuntime, owner);
    co_await std::move(cancelling);
}

} // namespace quorvel
