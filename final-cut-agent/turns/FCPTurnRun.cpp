/*
 * Runs one admitted chat turn from registry adoption to its saved transcript. runTurn takes the
 * context by value, makes a driver, has the registry adopt the turn and sends the live patch
 * before the driver starts. It then reads the driver's stream item by item, checking the turn's
 * held request for a cancellation as it goes. Failures are kept as an exception pointer, so that
 * the driver is stopped, the transcript written and the turn's row removed before anything is
 * rethrown. The transcript writes go through two replaceable functions, by default those of the
 * chat threads store.
 */
#include "final-cut-agent/turns/FCPTurnRun.h"

#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "final-cut-agent/intents/FCPIntentChannel.h"
#include "final-cut-agent/intents/FCPPrepChainError.h"
#include "final-cut-agent/intents/FCPTurnRegistryCoordinator.h"
#include "final-cut-agent/intents/FCPViewReader.h"
#include "final-cut-agent/turns/FCPClaudeCodeDriver.h"
#include "final-cut-agent/turns/FCPOpenCodeDriver.h"
#include "final-cut-agent/turns/FCPSessionBridge.h"
#include "final-cut-agent/workspace/QuorvelFCPChatThreadsStore.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/ErrorText.h"

namespace quorvel {

namespace {

std::optional<FCPTurnCancellationOrigin> cancellationOrigin(FCPBrokerRuntimeDataStore &store, const QUuid &jobID)
{
    // No held request for the job reads the same as a held one without an origin: not cancelled.
    // runTurn therefore asks only before finishRun removes the turn.
    return store.perform([&](FCPBrokerRuntimeData &data) -> std::optional<FCPTurnCancellationOrigin> {
        const auto found = data.heldTurnRequests.constFind(jobID);
        if (found == data.heldTurnRequests.constEnd())
            return std::nullopt;
        return found->cancellationOrigin;
    });
}

} // namespace

FCPTurnRun::Transcripts FCPTurnRun::Transcripts::chatThreadsStore()
{
    Transcripts transcripts;
    transcripts.recordTurn = [](const QString &workspacePath, const QUuid &threadID, const QString &userText,
                                const QString &assistantText, const FCPThreadAgentBinding &binding, const QString &sessionID) {
        // The workspace's lock is held for the whole write. recordInterrupted below takes none
        // here and leaves the locking to the call it makes.
        std::lock_guard lock(QuorvelFCPChatThreadsStore::lock(workspacePath));
        QuorvelFCPChatThreadsStore::recordTurnTranscript(workspacePath, threadID, userText, assistantText, binding, sessionID);
    };
    transcripts.recordInterrupted = [](const QString &workspacePath, const QUuid &threadID, const QString &userText,
                                       ChatInterruptionStatus status, const QString &reason,
                                       const FCPThreadAgentBinding &binding) {
        QuorvelFCPChatThreadsStore::appendTranscriptMessageTakingLock(workspacePath, threadID, userText, status, binding,
                                                                      reason);
    };
    return transcripts;
}

// The store and the view reader are kept by reference and must outlive this object, which must
// itself outlive a runTurn still suspended. Both transcript functions should be set: an empty one
// throws std::bad_function_call, which runTurn reports as a failed save.
FCPTurnRun::FCPTurnRun(FCPBrokerRuntimeDataStore &store, const FCPViewReader &viewReader, Transcripts transcripts,
                       DriverFactory makeDriver)
    : m_store(store), m_viewReader(viewReader), m_transcripts(std::move(transcripts)),
      m_makeDriver(makeDriver ? std::move(makeDriver) : DriverFactory(makeDefaultDriver))
{
}

bool FCPTurnRun::selectsClaudeCode(const QString &backendIdentifier)
{
    // The match is exact once the ends are trimmed, so an empty or misspelt identifier is not
    // refused but gets the OpenCode driver.
    return Text::trimmingWhitespaceAndNewlines(backendIdentifier) == FCPSessionBridge::claudeCodeBackendIdentifier;
}

std::shared_ptr<FCPAgentTurnDriver> FCPTurnRun::makeDefaultDriver(const QString &backendIdentifier)
{
    if (selectsClaudeCode(backendIdentifier))
        return FCPClaudeCodeDriver::create();
    return FCPOpenCodeDriver::create();
}

QCoro::Task<> FCPTurnRun::runTurn(FCPTurnRunContext context, FCPTurnRunEnvironment environment) const
{
    // Checked before the registry is touched, so a refusal here leaves no row to clear; the
    // dereferences below rely on it.
    if (!context.prompt || !context.threadID || !context.agentBinding)
        throw FCPPrepChainError::missingTurnFields();
    const QUuid jobID = context.jobID;
    const QUuid threadID = *context.threadID;
    const FCPThreadAgentBinding binding = *context.agentBinding;
    const FCPTurnRegistryCoordinator registry(m_store);

    // The driver comes before the adoption because adoptTurn is handed it along with the job. If
    // the turn is refused, the driver is dropped without startTurn having been called.
    const std::shared_ptr<FCPAgentTurnDriver> driver = m_makeDriver(binding.backendIdentifier);
    const auto outcome = registry.adoptTurn(jobID, context.workspacePath, driver, threadID);
    // Neither this refusal nor the next one reaches finishRun: no turn is removed and turnFinished
    // is not sent for a turn that was not adopted.
    if (std::holds_alternative<FCPTurnRegistryCoordinator::ThreadBusy>(outcome))
        throw FCPTurnRegistryError::turnAlreadyActiveForThread(threadID);
    if (std::holds_alternative<FCPTurnRegistryCoordinator::Cancelled>(outcome))
        throw FCPTurnRegistryError::cancelled(jobID);
    const auto &activeTurn = std::get<FCPTurnRegistryCoordinator::Adopted>(outcome).activeTurn;

    const auto sendEvent = [&](FCPClientEvent::Kind kind, std::optional<QString> text, std::optional<FCPViewPatch> patch = {}) {
        emitClientEvent(FCPClientEvent{jobID, threadID, kind, std::move(text), std::move(patch)}, context.eventSink);
    };
    {
        // Sent before startTurn, so the panel knows of the live turn and its queue before the
        // first status or thinking text arrives.
        const QList<QString> queued = m_store.perform([&](FCPBrokerRuntimeData &data) { return data.queuedPrompts(threadID); });
        const FCPBrokerRuntimeSnapshot snapshot = m_store.snapshot();
        sendEvent(FCPClientEvent::Kind::viewPatch, std::nullopt,
             m_viewReader.liveTurnStartPatch(context.workspacePath, threadID, activeTurn, queued,
                                             snapshot.turnRegistry.records));
    }

    FCPOpenCodeTurnInput input;
    input.jobID = jobID;
    input.threadID = threadID;
    input.workspacePath = context.workspacePath;
    input.prompt = *context.prompt;
    input.displayPrompt = context.displayPrompt;
    input.agentBinding = binding;
    input.accessToken = context.accessToken;
    input.userId = context.userId;
    input.finalCutEnvironment = environment.finalCutEnvironment;
    input.librarySnapshotPath = environment.librarySnapshotPath;
    input.projectSnapshotPath = environment.projectSnapshotPath;

    const QString transcriptWorkspace = Paths::standardized(context.workspacePath);
    // The transcript keeps what the user saw. With the display prompt "Trim clip 2" and a longer
    // prompt built around it, the driver gets both, but the thread records "Trim clip 2".
    const QString userText = context.displayPrompt.value_or(*context.prompt);
    bool persisted = false;
    std::optional<QString> transcriptError;

    // Writes the user's message with the reason the turn ended, unless the full exchange is
    // already saved. A turn cancelled after its Finished item was recorded thus keeps that one
    // entry. A failed write becomes an error event instead of an exception, so the caller still
    // gets the failure that ended the turn.
    const auto recordInterrupted = [&](const std::exception_ptr &error) {
        if (persisted)
            return;
        try {
            m_transcripts.recordInterrupted(transcriptWorkspace, threadID, userText,
                                            FCPTurnRegistryCoordinator::interruptionStatus(error),
                                            FCPTurnRegistryCoordinator::transcriptReason(error), binding);
        } catch (const std::exception &writeError) {
            sendEvent(FCPClientEvent::Kind::error,
                 QStringLiteral("Failed to save the interrupted-turn transcript: ") + errorText(writeError));
        }
    };
    // The row goes first, so a sink that reacts to turnFinished no longer finds this turn in the
    // store. It has to run before any rethrow below, on success and failure alike.
    const auto finishRun = [&] {
        m_store.perform([&](FCPBrokerRuntimeData &data) { data.removeTurn(jobID); });
        if (context.eventSink)
            context.eventSink->turnFinished(uuidText(jobID));
    };

    std::exception_ptr failure;
    {
        FCPTurnItemStream stream = driver->startTurn(std::move(input));
        try {
            while (const auto item = co_await stream.next()) {
                // Asked before each item is handled, so an item that arrives after a cancel is
                // neither shown nor saved, not even a Finished one.
                if (cancellationOrigin(m_store, jobID)) {
                    failure = std::make_exception_ptr(FCPTurnRegistryError::cancelled(jobID));
                    break;
                }
                if (const auto *status = std::get_if<FCPOpenCodeStreamItems::Status>(&*item)) {
                    // The status is also stored on the turn, not just sent as an event; thinking
                    // text is only sent.
                    m_store.perform([&](FCPBrokerRuntimeData &data) { data.setTurnStatus(jobID, status->text); });
                    sendEvent(FCPClientEvent::Kind::status, status->text);
                } else if (const auto *thinking = std::get_if<FCPOpenCodeStreamItems::Thinking>(&*item)) {
                    sendEvent(FCPClientEvent::Kind::thinking, thinking->text);
                } else if (const auto *error = std::get_if<FCPOpenCodeStreamItems::Error>(&*item)) {
                    // An error item is shown but does not fail the turn. Only a cancellation or an
                    // exception from this block sets failure.
                    sendEvent(FCPClientEvent::Kind::error, error->text);
                } else if (const auto *finished = std::get_if<FCPOpenCodeStreamItems::Finished>(&*item)) {
                    try {
                        m_transcripts.recordTurn(transcriptWorkspace, threadID, userText, finished->output.assistantText,
                                                 binding, finished->output.openCodeSessionId);
                        // Set only once the write has returned. If it throws, persisted stays
                        // false, and a later cancel can still record the turn as interrupted.
                        persisted = true;
                    } catch (const std::exception &writeError) {
                        // Kept until the stream has ended: the user sees the event now, and the
                        // caller gets assistantPersistFailed after the clean-up, unless a failure
                        // takes precedence.
                        transcriptError = errorText(writeError);
                        sendEvent(FCPClientEvent::Kind::error,
                             QStringLiteral("Failed to save the Final Cut chat transcript: ") + *transcriptError);
                    }
                }
            }
            // A driver may end its stream cleanly after a cancel: that turn did not succeed.
            if (!failure && cancellationOrigin(m_store, jobID))
                failure = std::make_exception_ptr(FCPTurnRegistryError::cancelled(jobID));
        } catch (...) {
            // Stored, not handled here, because the cancellation check, the driver's stop and
            // finishRun must still follow. Exceptions of any type are caught.
            failure = std::current_exception();
        }
        // A turn stopped while its agent started ends in whatever the stop made of the start (a
        // server that went away, a refused connection): that turn was stopped, not failed.
        if (failure && cancellationOrigin(m_store, jobID))
            failure = std::make_exception_ptr(FCPTurnRegistryError::cancelled(jobID));
        if (failure) {
            // Both ends are stopped before the transcript is written. Leaving the loop early does
            // not by itself tell the driver to stop.
            stream.cancel();
            driver->cancel();
            recordInterrupted(failure);
        }
    }

    // The stream has gone out of scope by now. A failure wins over a transcript error: a turn
    // whose save failed and which was then cancelled throws cancelled.
    finishRun();
    if (failure)
        std::rethrow_exception(failure);
    if (transcriptError)
        throw FCPTurnRegistryError::assistantPersistFailed(jobID, *transcriptError);
}

} // namespace quorvel
