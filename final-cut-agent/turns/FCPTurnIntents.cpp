#include "final-cut-agent/turns/FCPTurnIntents.h"

#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "final-cut-agent/intents/FCPIntentChannel.h"
#include "final-cut-agent/intents/FCPIntentHandler.h"
#include "final-cut-agent/intents/FCPPrepChainError.h"
#include "final-cut-agent/intents/FCPTurnRegistryCoordinator.h"
#include "final-cut-agent/intents/FCPViewReader.h"
#include "final-cut-agent/intents/UserIDFromAccessToken.h"
#include "final-cut-agent/turns/AssetPreprocessingSemanticEnrichCoordinator.h"
#include "final-cut-agent/turns/FCPPreparationIntents.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/ErrorText.h"

#include <mutex>

namespace quorvel {
namespace {

using Store = QuorvelFCPChatThreadsStore;
using Registry = FCPTurnRegistryCoordinator;

const QString kLogCategory = QStringLiteral("FinalCutAgentBroker");

void sendEvent(const QUuid &jobID, const QUuid &threadID, FCPClientEvent::Kind kind, const QString &text,
               const FCPClientEventSinkHandle &sink)
{
    emitClientEvent(FCPClientEvent{jobID, threadID, kind, text, std::nullopt}, sink);
}

PrepChainContext dispatchContext(const FCPTurnRequest &request, const std::optional<QString> &accessToken,
                                 const FCPClientEventSinkHandle &sink, const QuorvelFCPChatThreadTurnContext &turn)
{
    PrepWorkhorseContext workhorse;
    workhorse.workspacePath = request.workspacePath;
    workhorse.libraryPath = request.libraryPath;
    workhorse.accessToken = accessToken;
    workhorse.userId = userIDFromAccessToken(accessToken);
    workhorse.jobID = request.jobID;
    workhorse.threadID = turn.threadID;
    workhorse.agentBinding = turn.agentBinding;
    workhorse.prompt = request.prompt;
    workhorse.displayPrompt = request.displayPrompt;
    return PrepChainContext(std::move(workhorse), sink);
}

QuorvelFCPChatThreadTurnContext loadTurnContext(const QString &workspaceDirectory, const std::optional<QUuid> &threadID)
{
    std::lock_guard guard(Store::lock(workspaceDirectory));
    return Store::turnContext(workspaceDirectory, threadID, {});
}

QString discardText(qsizetype count, const QString &reason)
{
    const QString what = count == 1 ? QStringLiteral("1 queued follow-up")
                                    : QString::number(count) + QStringLiteral(" queued follow-ups");
    return what + QStringLiteral(" discarded after turn failure: ") + reason;
}

} // namespace

FCPTurnIntents::FCPTurnIntents(FCPBrokerRuntimeDataStore &store, std::shared_ptr<const FCPViewReader> reader,
                               PrepChain chain)
    : m_store(store), m_reader(std::move(reader)), m_chain(std::move(chain))
{
}

FCPIntentReply FCPTurnIntents::submitPrompt(const FCPTurnRequest &request, const std::optional<QString> &accessToken,
                                            const FCPClientEventSinkHandle &sink) const
{
    const QString directory = standardizedWorkspacePath(request.workspacePath);
    // A blank display prompt stays blank: the store then refuses the empty message.
    const QString userText = Text::trimmingWhitespaceAndNewlines(request.displayPrompt.value_or(request.prompt));
    const Registry registry(m_store);
    QuorvelFCPChatThreadTurnContext turn;
    FCPView::Chat::ActiveTurn activeTurn;
    {
        // Admission happens under the store lock that deleteThread takes for its check, so a
        // thread is never deleted under a turn that is being admitted.
        std::lock_guard guard(Store::lock(directory));
        turn = Store::turnContext(directory, request.threadID, {});
        if (!FCPTurnRun::selectsClaudeCode(turn.agentBinding.backendIdentifier)
            && Text::isBlank(accessToken.value_or(QString())))
            throw FCPPrepChainError::signInRequired();
        activeTurn = registry.registerTurn(request.jobID, turn.threadID, request.workspacePath,
                                           QString::fromUtf8(PrepChain::kRegistrationStatus));
    }
    persistTurnStart(directory, request.workspacePath, request.jobID, turn, userText, activeTurn, sink);

    try {
        runTurnDispatch(dispatchContext(request, accessToken, sink, turn));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        const bool cancelledByUser = registry.wasCancelledByUser(request.jobID);
        endTurnAfterPrepFailure(directory, request.jobID, turn, userText, error, !cancelledByUser, sink);
        if (!cancelledByUser)
            std::rethrow_exception(error);
    }
    runQueuedFollowUps(request, accessToken, sink, turn);

    FCPIntentReply reply;
    reply.success = true;
    reply.patch = m_reader->threadPatch(request.workspacePath, request.libraryPath, turn.threadID);
    return reply;
}

void FCPTurnIntents::runTurnDispatch(PrepChainContext context) const
{
    runTaskToEnd([&] { return m_chain.runTurnDispatch(std::move(context)); });
}

void FCPTurnIntents::runQueuedFollowUps(const FCPTurnRequest &request, const std::optional<QString> &accessToken,
                                        const FCPClientEventSinkHandle &sink,
                                        const QuorvelFCPChatThreadTurnContext &first) const
{
    const QString directory = standardizedWorkspacePath(request.workspacePath);
    const Registry registry(m_store);
    for (;;) {
        const Registry::QueuedTurnClaim claim =
            registry.claimQueuedTurn(first.threadID, request.jobID, request.workspacePath);
        if (const auto *lost = std::get_if<Registry::ConnectionInvalidated>(&claim)) {
            LogSink::info(kLogCategory, QStringLiteral("[FinalCutAgentBroker] held request %1 lost its client connection; "
                                                       "discarded %2 queued follow-up(s).")
                                            .arg(uuidText(request.jobID))
                                            .arg(lost->discardedCount));
            return;
        }
        if (std::holds_alternative<Registry::QueueEmpty>(claim))
            return;
        if (std::holds_alternative<Registry::ThreadTakenByAnotherTurn>(claim)) {
            // The newer turn's own call runs the rest of the queue.
            sendEvent(request.jobID, first.threadID, FCPClientEvent::Kind::status,
                      QStringLiteral("A new turn started on this thread; remaining queued follow-ups will run behind it."),
                      sink);
            return;
        }
        const auto &claimed = std::get<Registry::Claimed>(claim);
        const QString userText = Text::trimmingWhitespaceAndNewlines(claimed.prompt);
        try {
            // The binding is read afresh: the user may have switched the thread's agent meanwhile.
            const QuorvelFCPChatThreadTurnContext turn = loadTurnContext(directory, first.threadID);
            persistTurnStart(directory, request.workspacePath, request.jobID, turn, userText, claimed.activeTurn, sink);
            PrepChainContext context = dispatchContext(request, accessToken, sink, turn);
            context.prompt = claimed.prompt;
            context.displayPrompt.reset();
            runTurnDispatch(std::move(context));
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            const bool cancelledByUser = registry.wasCancelledByUser(request.jobID);
            endTurnAfterPrepFailure(directory, request.jobID, first, userText, error, !cancelledByUser, sink);
            if (cancelledByUser)
                continue;
            sendEvent(request.jobID, first.threadID, FCPClientEvent::Kind::error,
                      QStringLiteral("Queued follow-up could not start and was discarded: ") + errorText(error), sink);
            std::rethrow_exception(error);
        }
    }
}

void FCPTurnIntents::persistTurnStart(const QString &workspaceDirectory, const QString &workspacePath,
                                      const QUuid &jobID, const QuorvelFCPChatThreadTurnContext &turn,
                                      const QString &userText, const FCPView::Chat::ActiveTurn &activeTurn,
                                      const FCPClientEventSinkHandle &sink) const
{
    try {
        {
            std::lock_guard guard(Store::lock(workspaceDirectory));
            Store::updateThreadRecord(workspaceDirectory, turn.threadID, turn.agentBinding);
        }
        std::lock_guard guard(Store::lock(workspaceDirectory));
        Store::recordTurnStart(workspaceDirectory, turn.threadID, userText, turn.agentBinding);
    } catch (const std::exception &error) {
        m_store.perform([&](FCPBrokerRuntimeData &data) { data.removeTurn(jobID); });
        sendEvent(jobID, turn.threadID, FCPClientEvent::Kind::error,
                  QStringLiteral("Turn admitted but start-persist failed; registry row cleared: ") + errorText(error),
                  sink);
        throw;
    }
    const auto [queued, records] = m_store.perform([&](FCPBrokerRuntimeData &data) {
        return std::make_pair(data.queuedPrompts(turn.threadID), data.turnRegistry.records);
    });
    const FCPViewPatch patch = m_reader->liveTurnStartPatch(workspacePath, turn.threadID, activeTurn, queued, records);
    emitClientEvent(FCPClientEvent{jobID, turn.threadID, FCPClientEvent::Kind::viewPatch, std::nullopt, patch}, sink);
}

void FCPTurnIntents::endTurnAfterPrepFailure(const QString &workspaceDirectory, const QUuid &jobID,
                                             const QuorvelFCPChatThreadTurnContext &turn, const QString &userText,
                                             const std::exception_ptr &error, bool discardQueued,
                                             const FCPClientEventSinkHandle &sink) const noexcept
{
    const QString reason = errorText(error);
    try {
        if (discardQueued)
            discardQueuedPrompts(turn.threadID, jobID, reason, sink);
        // No row: the turn run already ended the turn, wrote its transcript and told the panel.
        const bool hasRow =
            m_store.perform([&](FCPBrokerRuntimeData &data) { return data.turnRegistry.records.contains(jobID); });
        if (!hasRow)
            return;
        try {
            Store::appendTranscriptMessageTakingLock(workspaceDirectory, turn.threadID, userText,
                                                     Registry::interruptionStatus(error), turn.agentBinding,
                                                     Registry::transcriptReason(error));
        } catch (const std::exception &saveError) {
            sendEvent(jobID, turn.threadID, FCPClientEvent::Kind::error,
                      QStringLiteral("Failed to save the interrupted-turn transcript after prep failure (") + reason
                          + QStringLiteral("): ") + errorText(saveError),
                      sink);
        }
        m_store.perform([&](FCPBrokerRuntimeData &data) { data.removeTurn(jobID); });
        if (sink)
            sink->turnFinished(uuidText(jobID));
    } catch (const std::exception &unexpected) {
        LogSink::warning(kLogCategory, QStringLiteral("[FinalCutAgentBroker] ending turn %1 after a failure: %2")
                                           .arg(uuidText(jobID), errorText(unexpected)));
    }
}

qsizetype FCPTurnIntents::discardQueuedPrompts(const QUuid &threadID, const QUuid &jobID, const QString &reason,
                                               const FCPClientEventSinkHandle &sink) const
{
    const std::optional<qsizetype> count =
        m_store.perform([&](FCPBrokerRuntimeData &data) { return data.discardQueuedPrompts(threadID, jobID); });
    if (!count) {
        LogSink::info(kLogCategory,
                      QStringLiteral("[FinalCutAgentBroker] discardQueuedPrompts: thread %1 is owned by a newer live turn — "
                                     "queue left intact")
                          .arg(uuidText(threadID)));
        return 0;
    }
    if (*count >= 1)
        sendEvent(jobID, threadID, FCPClientEvent::Kind::error, discardText(*count, reason), sink);
    return *count;
}

FCPIntentReply FCPTurnIntents::abortAnalysis(const QString &workspacePath) const
{
    const QString path = standardizedWorkspacePath(workspacePath);
    // A turn's own preparation is never stopped here: cancelTurn is for that.
    const bool marked = m_store.perform(
        [&](FCPBrokerRuntimeData &data) { return data.markPrepRunsCancelled(path, FCPView::Prep::Recipe::turnDispatch); });
    const bool stopped = AssetPreprocessingSemanticEnrichCoordinator::coordinator(path)->stopInFlightAnalysisByUser();
    if (stopped || marked)
        return FCPIntentReply{true};
    return FCPIntentReply::refusal(QStringLiteral("No Final Cut asset analysis is in flight for workspace '")
                                   + workspacePath + QStringLiteral("'."));
}

void installTurnIntents(FCPIntentHandler &handler, const std::shared_ptr<const FCPViewReader> &reader,
                        FCPBrokerRuntimeDataStore &store, FCPTurnRun::DriverFactory makeDriver)
{
    // The turn run keeps a reference to the reader, which the intents keep alive.
    auto run = std::make_shared<const FCPTurnRun>(store, *reader, FCPTurnRun::Transcripts::chatThreadsStore(),
                                                  std::move(makeDriver));
    auto intents = std::make_shared<const FCPTurnIntents>(store, reader,
                                                          preparationChain(store, reader, PrepChain::turnRunner(run)));
    handler.install(QString::fromLatin1(FCPIntent::SubmitPrompt::caseName),
                    [intents](const FCPIntentEnvelope &envelope, const FCPClientEventSinkHandle &sink) {
                        return intents->submitPrompt(std::get<FCPIntent::SubmitPrompt>(envelope.intent.value).value,
                                                     envelope.accessToken, sink);
                    });
    handler.install(QString::fromLatin1(FCPIntent::AbortAnalysis::caseName),
                    [intents](const FCPIntentEnvelope &envelope, const FCPClientEventSinkHandle &) {
                        return intents->abortAnalysis(std::get<FCPIntent::AbortAnalysis>(envelope.intent.value).workspacePath);
                    });
    // A cancelled turn also stops the media analysis its preparation started, and only that one.
    Registry::setAnalysisCanceller([](const QString &workspacePath, const QUuid &jobID) {
        AssetPreprocessingSemanticEnrichCoordinator::coordinator(workspacePath)->cancelIfOwned(jobID);
    });
}

} // namespace quorvel
