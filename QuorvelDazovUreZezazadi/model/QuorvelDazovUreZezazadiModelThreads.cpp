// Creating, switching, deleting and renaming chats. Each changes the panel at once, then asks
// the background agent, whose chat section in the reply becomes the truth.

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

#include "QuorvelDazovUreZezazadi/model/PanelCallOutcome.h"

#include "shared/broker-client/FCPClientBrokerClient.h"

#include "shared/config/ErrorText.h"

#include "platform/foundation/TextUtilities.h"

#include <QPointer>

namespace quorvel {

using Model = QuorvelDazovUreZezazadiModel;

namespace {

// Ends a creation on every path: the chat list's busy count and the creation flag.
class CreationRelease {
public:
    explicit CreationRelease(Model *model) : m_model(model) {}
    ~CreationRelease()
    {
        if (!m_model)
            return;
        // Takes back the one that createChat added; the two must stay paired or the list's busy
        // count drifts.
        m_model->setRefreshingChatThreadsCount(m_model->refreshingChatThreadsCount() - 1);
        m_model->setIsCreatingChatThread(false);
    }
    CreationRelease(const CreationRelease &) = delete;
    CreationRelease &operator=(const CreationRelease &) = delete;

private:
    // The release lives in a coroutine frame that can outlast the model, in which case there is
    // nothing left to reset.
    QPointer<Model> m_model;
};

// Builds the step to run when a patch operation fails: it reads the view again, so that what was
// changed ahead of the reply gives way to the broker's state. The flag is for chat switches, which
// also have a pending switch ID to drop first.
Model::FailureHandler reloadingView(QPointer<Model> model, bool clearsPendingSwitch)
{
    return [model, clearsPendingSwitch]() -> QCoro::Task<> {
        if (!model)
            co_return;
        if (clearsPendingSwitch)
            model->setPendingActiveThreadSwitchID(std::nullopt);
        QCoro::Task<> reload = model->requestView();
        co_await std::move(reload);
    };
}

} // namespace

void Model::createChat()
{
    if (!m_derived->canCreateChat()) {
        setLastActionNote(m_derived->chatCreationBlockedReason().value_or(QStringLiteral("Cannot create a chat right now.")));
        return;
    }
    // Raised before runCreateChat starts, whose release object lowers it again. A return added
    // between here and that call would leave the flag up.
    setIsCreatingChatThread(true);
    // The panel chooses the new chat's ID and sends it with the request.
    const QUuid threadID = QUuid::createUuid();
    m_activeThreadBindingEcho.reset();
    const FCPAgentSelection agent = m_derived->newChatAgentSelection();
    // Copied before the composer is emptied, so that runCreateChat can put the text back if the
    // creation fails.
    const QString parkedDraft = m_fields.draftText;
    if (m_fields.activeChatThreadID) {
        m_drafts.parkForPendingThreadCreate(*m_fields.activeChatThreadID, m_fields.draftText);
    }
    setDraftText(QString());
    // While a turn is running or being cancelled, its transcript stays on screen.
    if (!m_fields.isSending && !m_fields.isCancelling)
        clearVisibleTranscript();
    setRefreshingChatThreadsCount(m_fields.refreshingChatThreadsCount + 1);
    // An empty model ID is sent as no model at all, not as an empty string.
    runCreateChat({m_fields.activeWorkspacePath, std::nullopt, agent.backendIdentifier,
                   agent.modelID.isEmpty() ? std::nullopt : std::optional(agent.modelID), agent.reasoningEffort, threadID},
                  parkedDraft);
}

QCoro::Task<> Model::runCreateChat(FCPThreadCreateRequest request, QString parkedDraft)
{
    QPointer<Model> self(this);
    // Created before the first suspension, so the count and the flag from createChat are undone on
    // each way out.
    CreationRelease release(this);
    const quint64 generation = m_operations->workspaceGeneration();
    const auto broker = m_broker;
    panelmodel::CallOutcome<std::optional<FCPViewPatch>> outcome;
    // Capturing by reference works because the request, the broker and the outcome live in this
    // frame, which stays suspended until the inner task has finished.
    QCoro::Task<> creating = m_operations->withInFlightCount([&]() -> QCoro::Task<> {
        auto call = panelmodel::outcomeOf(broker->createThread(request));
        outcome = co_await std::move(call);
    });
    co_await std::move(creating);
    const auto &[patch, failure] = outcome;
    if (!self)
        co_return;
    if (failure) {
        setLastActionNote(QStringLiteral("Create chat failed: ") + errorText(failure));
        m_drafts.endPendingThreadCreate();
        // The old draft comes back only into an empty composer: anything typed while waiting is
        // kept.
        if (m_fields.draftText.isEmpty() && !parkedDraft.isEmpty())
            setDraftText(parkedDraft);
    } else if (patch) {
        m_operations->applyReplyPatch(*patch, generation);
        // A patch makes the reload unnecessary. A failure, or a reply without a patch, goes on to
        // the reload below.
        co_return;
    }
    QCoro::Task<> reload = requestView();
    co_await std::move(reload);
}

void Model::selectChat(const QUuid &threadID)
{
    // Comes before the test for the active chat, so selecting the chat that is already open still
    // clears its mark.
    if (m_fields.unseenChatThreadIDs.contains(threadID)) {
        auto unseen = m_fields.unseenChatThreadIDs;
        unseen.remove(threadID);
        setUnseenChatThreadIDs(std::move(unseen));
    }
    if (m_fields.activeChatThreadID == threadID)
        return;
    m_activeThreadBindingEcho.reset();
    // The order matters: the text must be parked under the old chat's ID before the composer and
    // the active ID change. Going from A with "x" to B stores "x" for A, then shows B's parked
    // text, or nothing if B has none.
    if (m_fields.activeChatThreadID)
        m_drafts.parkDraft(*m_fields.activeChatThreadID, m_fields.draftText);
    setDraftText(m_drafts.draftTextByThreadID().value(threadID));
    setActiveChatThreadID(threadID);
    // Marks the switch as pending while the broker is asked; the failure handler passed below
    // clears it.
    setPendingActiveThreadSwitchID(threadID);
    // These fields describe the chat being left. They start again from idle, and a turn running in
    // the selected chat shows only once the broker's state arrives.
    setIsSending(false);
    setIsCancelling(false);
    setStreamingThoughtText(QString());
    setCurrentTurnStatusText(QString());
    m_activeTurnJobID.reset();
    setQueuedFollowUps({});
    m_operations->startPatchOperation(QStringLiteral("Select chat"), true,
                        [broker = m_broker, request = FCPThreadActivateRequest{m_fields.activeWorkspacePath, threadID}] {
                            return broker->setActiveThread(request);
                        },
                        reloadingView(QPointer<Model>(this), true));
}

void Model::deleteChat(const QUuid &threadID)
{
    // The ID may come from a list that has changed since, so it is looked up before anything is
    // touched.
    const bool listed = std::any_of(m_fields.chatThreads.begin(), m_fields.chatThreads.end(),
                                    [&threadID](const FCPChatThreadRecord &record) { return record.thread.id == threadID; });
    if (!listed) {
        setLastActionNote(QStringLiteral("That chat is no longer listed."));
        return;
    }
    // Deleting must leave at least one chat: with two listed it goes ahead, with one it is
    // refused.
    if (m_fields.chatThreads.size() < 2) {
        setLastActionNote(QStringLiteral("Can't delete the only chat."));
        return;
    }
    if (m_derived->threadHasActiveTurn(threadID)) {
        setLastActionNote(QStringLiteral("Stop the running chat before deleting it."));
        return;
    }
    // The draft and the unseen mark go at once, while the chat's record stays in the list until
    // the reply.
    m_drafts.forget(threadID);
    if (m_fields.unseenChatThreadIDs.contains(threadID)) {
        auto unseen = m_fields.unseenChatThreadIDs;
        unseen.remove(threadID);
        setUnseenChatThreadIDs(std::move(unseen));
    }
    m_operations->startPatchOperation(QStringLiteral("Delete chat"), true,
                        [broker = m_broker, request = FCPThreadDeleteRequest{m_fields.activeWorkspacePath, threadID}] {
                            return broker->deleteThread(request);
                        });
}

void Model::deleteOtherChats(const QUuid &keptThreadID)
{
    // Chats with a running turn are passed over without a note, so more than the kept chat may
    // remain.
    QList<QUuid> ids;
    for (const FCPChatThreadRecord &record : m_fields.chatThreads) {
        if (record.thread.id != keptThreadID && !m_derived->threadHasActiveTurn(record.thread.id))
            ids.append(record.thread.id);
    }
    if (ids.isEmpty())
        return;
    // The IDs are fixed now and captured by value; a chat created during the deletions is not
    // among them.
    m_operations->withInFlightCount([this, ids] { return deleteChats(ids, QStringLiteral("Delete other chats")); });
}

void Model::deleteChatsBelow(const QUuid &threadID)
{
    const auto position = std::find_if(m_fields.chatThreads.begin(), m_fields.chatThreads.end(),
                                       [&threadID](const FCPChatThreadRecord &record) { return record.thread.id == threadID; });
    if (position == m_fields.chatThreads.end())
        return;
    QList<QUuid> below;
    // Starts after the found chat, so that one is kept. For A, B, C, D with C running, a call for
    // A deletes B and D.
    for (auto record = std::next(position); record != m_fields.chatThreads.end(); ++record)
        below.append(record->thread.id);
    const QList<QUuid> ids = m_derived->threadIDsWithoutActiveTurn(below);
    if (ids.isEmpty())
        return;
    m_operations->withInFlightCount([this, ids] { return deleteChats(ids, QStringLiteral("Delete chats")); });
}

QCoro::Task<> Model::deleteChats(QList<QUuid> threadIDs, QString label)
{
    QPointer<Model> self(this);
    const auto broker = m_broker;
    // The deletions run one after another, each waiting for its reply. The generation and the path
    // are read anew for each chat, so a reply is matched to the workspace its own request was made
    // in.
    for (const QUuid &threadID : threadIDs) {
        const quint64 generation = m_operations->workspaceGeneration();
        auto call = panelmodel::outcomeOf(broker->deleteThread({m_fields.activeWorkspacePath, threadID}));
        auto [patch, failure] = co_await std::move(call);
        if (!self)
            co_return;
        if (failure) {
            m_operations->noteFailure(label, failure);
            // The first failure ends the run: later chats are not tried, and those already deleted
            // stay deleted.
            co_return;
        }
        if (patch)
            m_operations->applyReplyPatch(*patch, generation);
    }
}

void Model::renameChat(const QUuid &threadID)
{
    if (m_derived->threadHasActiveTurn(threadID)) {
        setLastActionNote(QStringLiteral("Stop the running chat before renaming it."));
        return;
    }
    const auto record = std::find_if(m_fields.chatThreads.begin(), m_fields.chatThreads.end(),
                                     [&threadID](const FCPChatThreadRecord &entry) { return entry.thread.id == threadID; });
    // Without a prompt from the host there is no way to ask for a name, so the call ends quietly,
    // as it does for an unlisted chat.
    if (record == m_fields.chatThreads.end() || !m_hostHooks.renamePrompt())
        return;
    runRenameChat(threadID, record->thread.title);
}

QCoro::Task<> Model::runRenameChat(QUuid threadID, QString currentTitle)
{
    QPointer<Model> self(this);
    // Kept as a local copy so that the callable lives in this frame for as long as its dialog is
    // awaited.
    const RenamePrompt prompt = m_hostHooks.renamePrompt();
    QCoro::Task<std::optional<QString>> asking =
        prompt({QStringLiteral("Rename Chat"), QStringLiteral("Choose a short name for this Final Cut chat."),
                QStringLiteral("Rename"), QStringLiteral("Cancel"), currentTitle});
    const std::optional<QString> entered = co_await std::move(asking);
    if (!self || !entered)
        co_return;
    const QString title = Text::trimmingWhitespaceAndNewlines(*entered);
    // An empty or unchanged title sends nothing: for "Cut 1", entering " Cut 1 " trims to the same
    // text. The comparison uses the title shown when the dialog opened.
    if (title.isEmpty() || title == currentTitle)
        co_return;
    // The listed title is not changed here; the new one comes with the reply.
    m_operations->startPatchOperation(QStringLiteral("Rename chat"), false,
                        [broker = m_broker, request = FCPThreadRenameRequest{m_fields.activeWorkspacePath, threadID, title}] {
                            return broker->renameThread(request);
                        });
}

} // namespace quorvel
