// Sending the composer's text: a turn of the active chat, or a follow-up queued behind its
// running turn; taking queued follow-ups back; and stopping the running turn.

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

#include "QuorvelDazovUreZezazadi/model/PanelCallOutcome.h"

#include "shared/broker-client/FCPClientBrokerClient.h"
#include "QuorvelDazovUreZezazadi/model/PanelModelLog.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"

#include "shared/config/ErrorText.h"

#include "platform/foundation/TextUtilities.h"

#include <QPointer>

namespace quorvel {

using Model = QuorvelDazovUreZezazadiModel;

namespace {

const QString kSendingStatus = QStringLiteral("Sending…");

} // namespace

void Model::echoStartingTurn(const QUuid &threadID, const QString &text)
{
    // The map is copied, changed and handed back whole, so that the change passes through the
    // setter.
    auto turns = m_fields.brokerThreadHasActiveTurn;
    turns.insert(threadID, true);
    // The bubble and the busy state belong to the transcript shown: a chat the user has left
    // since keeps its own transcript, which its next chat section brings.
    if (m_derived->isThreadVisible(threadID)) {
        auto messages = m_fields.messages;
        messages.append({QUuid::createUuid(), FCPChatMessage::Role::user, text, ChatInterruptionStatus::healthy});
        setMessages(std::move(messages));
    }
    // The chat in the composer is checked apart from the visible transcript above: the first
    // decides the busy state, the second the bubble.
    const bool isComposerChat = m_fields.activeChatThreadID == threadID;
    if (isComposerChat)
        setIsSending(true);
    setBrokerThreadHasActiveTurn(std::move(turns));
    // Only an empty status is filled, so a status text already shown for the turn stays.
    if (isComposerChat && m_fields.currentTurnStatusText.isEmpty())
        setCurrentTurnStatusText(kSendingStatus);
}

void Model::submitDraft()
{
    // The trimmed text is what gets sent, and a draft of spaces or line breaks alone does nothing.
    // The checks that follow run in order, the first that fails sets the note, and the draft stays
    // in the composer.
    const QString text = Text::trimmingWhitespaceAndNewlines(m_fields.draftText);
    if (text.isEmpty())
        return;
    if (!m_derived->workflowAuthAdmitsActions()) {
        setLastActionNote(QStringLiteral("Sign in to Quorvel to continue."));
        return;
    }
    // Settling holds a message back only while a library workspace is ready; without one the flag
    // is ignored.
    if (m_derived->isLibraryWorkspaceReady() && m_fields.isWorkspaceSettling) {
        setLastActionNote(m_fields.workspaceSettlingStatusText);
        return;
    }
    if (!m_fields.activeChatThreadID) {
        setLastActionNote(QStringLiteral("Create or select a chat first."));
        return;
    }
    const QUuid threadID = *m_fields.activeChatThreadID;
    // While a turn runs, the text joins the queue shown in the panel and leaves the composer
    // before the broker answers. If the broker refuses it, queueFollowUp takes it out of the queue
    // again.
    if (m_fields.isSending) {
        setQueuedFollowUps(m_queuedFollowUps + QStringList{text});
        setDraftText(QString());
        setLocalSendScrollTick(m_fields.localSendScrollTick + 1);
        queueFollowUp(text, threadID);
        return;
    }
    // Captured before the turn is echoed or sent, so the IDs describe the chat as it stood before
    // this turn. The same IDs go into the feedback snapshot and later into the job stamps.
    const auto ids = m_turnJobStamps.captureTurnStartAssistantIDs(threadID);
    const QUuid token = recordFeedbackTurnStart(threadID, ids);
    setDraftText(QString());
    setLocalSendScrollTick(m_fields.localSendScrollTick + 1);
    echoStartingTurn(threadID, text);
    // Not awaited: a QCoro task starts at once and carries on by itself after its first
    // suspension, so this method returns while the turn runs.
    sendTurn(text, threadID, ids, token);
}

// The arguments are taken by value because the coroutine goes on after submitDraft has returned
// and its locals are gone.
QCoro::Task<> Model::sendTurn(QString text, QUuid threadID, std::optional<QSet<QUuid>> turnStartAssistantIDs,
                              QUuid snapshotToken)
{
    QPointer<Model> self(this);
    auto turns = m_fields.brokerThreadHasActiveTurn;
    turns.insert(threadID, true);
    changeField(m_fields.brokerThreadHasActiveTurn, std::move(turns), &Model::setBrokerThreadHasActiveTurn);
    QCoro::Task<> turn = m_operations->withInFlightCount(
        [this, threadID, text, turnStartAssistantIDs] { return performTurn(threadID, text, turnStartAssistantIDs); });
    co_await std::move(turn);
    if (!self)
        co_return;
    const auto snapshot = m_fields.feedbackTurnStartSnapshotsByThreadID.constFind(threadID);
    // The snapshot is removed only if it is still the one this turn recorded. If a later turn of
    // the same chat has stored its own, the tokens differ and the newer snapshot stays.
    if (snapshot != m_fields.feedbackTurnStartSnapshotsByThreadID.constEnd() && snapshot->token == snapshotToken) {
        auto snapshots = m_fields.feedbackTurnStartSnapshotsByThreadID;
        snapshots.remove(threadID);
        setFeedbackTurnStartSnapshotsByThreadID(std::move(snapshots));
    }
    // Runs however the turn ended: if the user has moved to another chat meanwhile, this one is
    // marked as having news.
    if (m_fields.activeChatThreadID != threadID)
        markThreadUnseen(threadID);
}

QCoro::Task<> Model::performTurn(QUuid threadID, QString text, std::optional<QSet<QUuid>> turnStartAssistantIDs)
{
    QPointer<Model> self(this);
    const quint64 generation = m_operations->workspaceGeneration();
    // Chosen here and not by the broker, so that one ID ties together the request, the streaming
    // call and the stamps made after the reply.
    const QUuid jobID = QUuid::createUuid();
    // Built before the access token is awaited, so the request carries the workspace path that was
    // active when the turn began.
    FCPTurnRequest request{jobID, threadID, m_fields.activeWorkspacePath, std::nullopt, text, std::nullopt};
    // The token is optional and is passed on as it comes; an empty one does not stop the turn
    // here.
    QCoro::Task<std::optional<QString>> tokenCall = m_hostHooks.accessToken();
    std::optional<QString> token = co_await std::move(tokenCall);
    if (!self)
        co_return;
    const auto broker = m_broker;
    auto call = panelmodel::outcomeOf(
        broker->sendStreaming({FCPIntent::SubmitPrompt{std::move(request)}, std::move(token)}, jobID, makeEventYielder()));
    auto [reply, failure] = co_await std::move(call);
    if (!self)
        co_return;
    // Comes before the outcome is looked at, so the thought and status texts go away after a
    // failure too, provided the chat is still the active one.
    clearTurnProgress(threadID);
    if (failure) {
        setLastActionNote(QStringLiteral("Turn failed: ") + errorText(failure));
        // The view is read again because a failed call brings no patch. The stamp must wait for
        // that reload, as it is meant for a turn recovered through it.
        QCoro::Task<> reload = requestView();
        co_await std::move(reload);
        if (self)
            m_turnJobStamps.stampRecoveredTurnJobID(jobID, threadID, turnStartAssistantIDs);
        co_return;
    }
    // Success without a patch also falls back on a reload, but stamps no job ID.
    if (!reply->patch) {
        QCoro::Task<> reload = requestView();
        co_await std::move(reload);
        co_return;
    }
    // The final patch describes the workspace the turn ran in; the user may have bound another
    // library since. A failure is still reported, and the reload above reads the current one.
    if (!m_operations->isCurrentWorkspace(generation)) {
        PanelModelLog::model(QStringLiteral("performTurn: dropping the final patch of a turn of a workspace the panel has left."));
        co_return;
    }
    // The patch is applied before the stamp, which is given the same patch to work from.
    applyPatch(*reply->patch);
    m_turnJobStamps.stampCompletedTurnJobID(jobID, threadID, *reply->patch, turnStartAssistantIDs);
}

QCoro::Task<> Model::queueFollowUp(QString text, QUuid threadID)
{
    QPointer<Model> self(this);
    const quint64 generation = m_operations->workspaceGeneration();
    const auto broker = m_broker;
    auto call = panelmodel::outcomeOf(broker->queueMessage({m_fields.activeWorkspacePath, threadID, text}));
    auto [patch, failure] = co_await std::move(call);
    if (!self)
        co_return;
    // Worked out once after the wait, because both the success and the refusal below depend on it.
    const bool isStale = !m_operations->isCurrentWorkspace(generation);
    if (!failure) {
        if (patch && isStale)
            PanelModelLog::model(QStringLiteral("queueFollowUp: dropping the answer for a workspace the panel has left."));
        else if (patch)
            applyPatch(*patch);
        // With no patch in the answer, the follow-up that submitDraft added to the shown queue
        // simply stays.
        co_return;
    }
    // The echo drops every follow-up equal to the refused text; the next chat section brings back
    // whatever the background agent still holds.
    setQueuedFollowUps(PanelViewConversions::removingEveryOccurrence(text, m_queuedFollowUps));

    // The refusal is recognised by a code inside the error's text, so the description is needed
    // for the test as well as for the note.
    const QString description = errorText(failure);
    // A turn of its own would go to the thread of a workspace the panel has left; the text goes
    // back into the composer instead, like any other failed follow-up.
    if (!isStale && description.contains(QLatin1String("fcp.queue.no_active_turn"))) {
        // The running turn ended meanwhile: the follow-up becomes a turn of its own.
        const auto ids = m_turnJobStamps.captureTurnStartAssistantIDs(threadID);
        // From here the steps match a fresh send in submitDraft: record the start, echo the turn,
        // then send it with the same IDs and token. The composer is not touched, as it was cleared
        // when the text was queued.
        const QUuid token = recordFeedbackTurnStart(threadID, ids);
        echoStartingTurn(threadID, text);
        QCoro::Task<> turn = sendTurn(text, threadID, ids, token);
        co_await std::move(turn);
        co_return;
    }
    setLastActionNote(QStringLiteral("Queue message failed: ") + description);
    // The refused text goes in front of whatever was typed since: "hello" refused with "world" in
    // the composer gives "hello", an empty line, then "world". A blank draft is simply replaced.
    setDraftText(Text::isBlank(m_fields.draftText) ? text : text + QStringLiteral("\n\n") + m_fields.draftText);
}

void Model::removeQueuedMessage()
{
    // The shown queue is emptied first, even with no active chat, in which case there is no thread
    // to name and the broker is not asked.
    setQueuedFollowUps({});
    if (!m_fields.activeChatThreadID)
        return;
    m_operations->startPatchOperation(QStringLiteral("Remove queued message"), false,
                        [broker = m_broker, request = FCPQueueClearRequest{m_fields.activeWorkspacePath, *m_fields.activeChatThreadID}] {
                            return broker->clearQueuedMessages(request);
                        });
}

void Model::cancelTurn()
{
    // Cancelling goes by job ID, so an active chat alone is not enough. selectChat resets the ID,
    // and until a new one is known this note appears.
    if (!m_fields.activeChatThreadID || !m_activeTurnJobID) {
        setLastActionNote(QStringLiteral("No running turn to cancel."));
        return;
    }
    // The last message returns to the composer for editing, but only if nothing is queued and the
    // composer is blank, so no typed text is overwritten. The search runs backwards: with user
    // messages "a" and then "b", the draft becomes "b".
    if (!m_fields.queuedMessage && Text::isBlank(m_fields.draftText)) {
        const auto lastUser = std::find_if(m_fields.messages.crbegin(), m_fields.messages.crend(), [](const FCPChatMessage &message) {
            return message.role == FCPChatMessage::Role::user;
        });
        if (lastUser != m_fields.messages.crend() && !lastUser->text.isEmpty())
            setDraftText(lastUser->text);
    }
    // Raised before the call is made. sendCancelTurn lowers it only when the call fails; after an
    // accepted cancel it leaves the flag up.
    setIsCancelling(true);
    sendCancelTurn(*m_activeTurnJobID);
}

QCoro::Task<> Model::sendCancelTurn(QUuid jobID)
{
    QPointer<Model> self(this);
    const auto broker = m_broker;
    auto call = panelmodel::outcomeOf(broker->cancelTurn(jobID));
    // This call yields no value, so its outcome holds nothing but the failure.
    auto [failure] = co_await std::move(call);
    if (!self || !failure)
        co_return;
    setLastActionNote(QStringLiteral("Cancel failed: ") + errorText(failure));
    setIsCancelling(false);
}

// With a thread ID, the texts are cleared only if that chat is the active one, so a turn ending in
// the background leaves the shown progress alone. Without an ID, they are cleared only while
// nothing is being sent.
void Model::clearTurnProgress(const std::optional<QUuid> &threadID)
{
    if (threadID) {
        if (m_fields.activeChatThreadID != threadID)
            return;
    } else if (m_fields.isSending) {
        return;
    }
    changeField(m_fields.streamingThoughtText, QString(), &Model::setStreamingThoughtText);
    changeField(m_fields.currentTurnStatusText, QString(), &Model::setCurrentTurnStatusText);
}

} // namespace quorvel
