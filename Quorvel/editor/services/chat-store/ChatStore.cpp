/*
 * Keeps the thread registry in step with the bound project view model and pushes the result into
 * the view state objects. Changes go to the in-memory registry first, then the sync calls refresh
 * the views, and lasting changes are handed to the view model as coroutines. A run ends through
 * finishRun, which clears the busy state, and that in turn releases a queued follow-up message.
 * Work that must not run inside the current call goes through startTaskLater into the store's task
 * scope. Coroutines here can outlive the call that began them, so they take their arguments by
 * value and check for teardown where they touch members afterwards.
 */
#include "Quorvel/editor/services/chat-store/ChatStore.h"

#include "Quorvel/editor/services/sound-feedback/SoundFeedbackService.h"
#include "Quorvel/editor/services/chat-store/ChatProjectHost.h"
#include "Quorvel/editor/services/chat-store/ChatStoreLog.h"
#include "Quorvel/editor/services/chat-store/ChatTaskHandle.h"
#include "Quorvel/editor/services/chat-store/ChatThreadOperationError.h"
#include "shared/agents/AgentBackend.h"
#include "shared/config/DeveloperSwitches.h"
#include "shared/config/StandardDefaults.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace quorvel {

ChatStore::ChatStore(Configuration configuration, QObject *parent)
    : QObject(parent), m_configuration(std::move(configuration))
{
    // Filled in once here, so playSound can call the function without testing it for empty.
    if (!m_configuration.playSound)
        m_configuration.playSound = [](const QString &name) { SoundFeedbackService::shared().play(name); };
}

// The flag is shared with suspended coroutines. It turns false before any member is destroyed, so
// one that resumes during teardown already sees the store as gone.
ChatStore::~ChatStore()
{
    *m_alive = false;
}

// ---- Registry rebuild -------------------------------------------------------------------------

void ChatStore::syncThreads(bool projectChanged)
{
    const std::optional<Project> project = m_projectViewModel ? m_projectViewModel->currentProject() : std::nullopt;
    // With no project and projectChanged false, the registry keeps its threads and just the view
    // states are refreshed.
    if (project)
        m_threads.rebuild(*project, projectChanged);
    else if (projectChanged)
        m_threads.clear();
    syncThreadChrome();
    syncComposerStateIncludingMentions();
    syncStreamState();
    syncAttachmentState();
}

QCoro::Task<> ChatStore::startNewThread()
{
    // With a limit of 5, four headers pass and the new thread becomes the fifth; five headers
    // throw, before the model selection or the chat is touched.
    if (m_threads.threadHeaders().size() > maxChatThreadsPerProject - 1)
        throw ChatThreadOperationError::maxThreadLimitReached(maxChatThreadsPerProject);
    // Without a project view model there is nothing to add a thread to.
    if (!m_projectViewModel)
        co_return;
    m_models.selectDefaultModel();
    syncComposerState();
    // A local copy of the shared pointer, because after the await the store may be destroyed and
    // reading m_alive itself would touch freed memory.
    auto alive = m_alive;
    co_await m_projectViewModel->clearChat();
    if (!*alive)
        co_return;
    syncThreads(true);
    const QList<QUuid> order = m_threads.threadOrder();
    startTaskLater([this, order] { return m_titles.persistThreadOrder(order); });
}

void ChatStore::configure(ChatProjectHost *projectViewModel)
{
    // The pointer is replaced even when startup work is turned off; in that case nothing is
    // synced, observed or uploaded.
    ChatProjectHost *previous = std::exchange(m_projectViewModel, projectViewModel);
    if (previous == projectViewModel || !m_configuration.shouldPerformStartupWork)
        return;
    // The old view model's subscriptions end with it.
    m_projectViewModelSubscriptions.reset();
    std::optional<Project> project = projectViewModel ? projectViewModel->currentProject() : std::nullopt;
    m_lastObservedProjectId = project ? std::optional<QUuid>(project->id) : std::nullopt;
    if (projectViewModel) {
        // The lambda reads the view model when it fires, so if the store is bound again before the
        // event loop turns, uploads start on the newer one, and after an unbind on none.
        QPointer<ChatStore> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->m_projectViewModel)
                self->m_projectViewModel->startBackgroundUploads();
        });
    }
    // Passing true means that unbinding, or binding a view model with no project, empties the
    // registry.
    syncThreads(true);
    if (projectViewModel)
        observeProjectViewModel();
}

// ---- Working states ---------------------------------------------------------------------------

void ChatStore::setThreadBusy(const QUuid &threadId, bool isBusy)
{
    if (!m_threads.setBusy(threadId, isBusy))
        return;
    syncThreadChrome();
    syncComposerState();
    syncStreamState();
    if (isBusy)
        return;
    // Reached just when a thread goes from busy to idle, which is the moment a queued follow-up
    // may be sent.
    const auto state = m_threads.ephemeralState(threadId);
    if (!state || !state->queuedMessage)
        return;
    const QString queued = *state->queuedMessage;
    // Cleared before the send is scheduled, so a later idle transition cannot send the same text
    // twice.
    m_threads.mutateThreadState(threadId, [](ThreadEphemeralState &s) { s.queuedMessage.reset(); });
    // Deferred because finishRun still has to rebuild the registry after setThreadBusy returns;
    // the send starts once that is done.
    startTaskLater([this, queued, threadId] {
        return sendChatMessage(queued, std::nullopt, {}, threadId);
    });
}

void ChatStore::finishRun(const QUuid &threadId, const QUuid &runToken, bool succeeded)
{
    const auto state = m_threads.ephemeralState(threadId);
    // A late finish from a replaced run is ignored: if run B has taken over the thread, finishRun
    // with A's token returns here and B stays busy.
    if (!state || !state->activeRunToken || *state->activeRunToken != runToken)
        return;
    m_threads.mutateThreadState(threadId, [](ThreadEphemeralState &s) { s.endRun(); });
    setThreadBusy(threadId, false);
    syncThreads(true);
    playSound(succeeded ? QStringLiteral("Purr") : QStringLiteral("Sosumi"));
}

std::optional<ChatMessageModel> ChatStore::updateMessage(const QUuid &messageId, const QUuid &threadId,
                                                         const std::function<void(ChatMessageModel &)> &transform)
{
    // A streamed reply changes one message many times a second: it is changed where it is, and
    // the views hear of that message alone, whatever the thread's length.
    ThreadEphemeralState *state = m_threads.stateInPlace(threadId);
    if (!state) {
        ChatStoreLog::error(QStringLiteral("chat.thread.missing"),
                            QStringLiteral("[ChatStore.updateMessage] Missing thread state for thread_id=") + threadIdText(threadId));
        return std::nullopt;
    }
    const bool active = m_threads.activeThreadId() == threadId;
    ChatThreadModel &thread = state->thread;
    // The stream state's index fits this list only while both share the same storage; otherwise
    // its positions could differ, so the thread's own list is searched.
    const qsizetype index = active && m_streamState.values().messages.isSharedWith(thread.messages)
        ? m_streamState.indexOf(messageId)
        : indexOfMessage(thread.messages, messageId);
    if (index < 0)
        return std::nullopt;
    if (active)
        m_streamState.changeMessage(thread.messages, index, transform);
    else
        transform(thread.messages[index]);
    thread.updatedAt = QDateTime::currentDateTimeUtc();
    // The const access keeps the implicitly shared list from detaching, which would copy it. The
    // message is copied before the signal, so the caller gets it as the transform left it.
    const ChatMessageModel changed = std::as_const(thread.messages)[index];
    if (active) {
        emit activeThreadChanged();
        syncComposerState();
    }
    m_threads.upsertThreadHeader(thread);
    return changed;
}

qsizetype ChatStore::indexOfMessage(const QList<ChatMessageModel> &messages, const QUuid &messageId)
{
    const auto found = std::find_if(messages.cbegin(), messages.cend(),
                                    [&](const ChatMessageModel &message) { return message.id == messageId; });
    return found == messages.cend() ? -1 : found - messages.cbegin();
}

QCoro::Task<std::optional<QString>> ChatStore::adoptBackendSessionId(QUuid threadId, AgentBackend *backend,
                                                                     std::optional<QString> knownSessionId)
{
    const auto reported = nonEmptyTrimmed(backend->currentSessionId());
    // A missing or unchanged id returns the known one without a write. With none known and "s1"
    // reported, "s1" is stored, saved and returned.
    if (!reported || reported == knownSessionId)
        co_return knownSessionId;
    // Memory is updated before the save suspends, so code running meanwhile sees the new id. The
    // raw backend pointer is not used past this point.
    m_threads.mutateThreadState(threadId, [&](ThreadEphemeralState &state) { state.thread.openCodeSessionId = reported; });
    co_await persistOpenCodeSessionId(reported, threadId);
    co_return reported;
}

// ---- Session mapping --------------------------------------------------------------------------

std::optional<QString> ChatStore::storedOpenCodeSessionId(const ChatProjectHost &projectViewModel, const QUuid &threadId)
{
    const std::optional<Project> project = projectViewModel.currentProject();
    if (!project)
        return std::nullopt;
    // The project holds its active thread apart from the inactive ones, so both places are
    // checked. An empty result can mean no project, no such thread or no session.
    if (project->chatThread.id == threadId)
        return project->chatThread.openCodeSessionId;
    const auto found = project->inactiveChatThreads.constFind(threadId);
    if (found == project->inactiveChatThreads.constEnd())
        return std::nullopt;
    return found->openCodeSessionId;
}

QCoro::Task<> ChatStore::persistOpenCodeSessionId(std::optional<QString> sessionId, QUuid threadId)
{
    const auto trimmed = nonEmptyTrimmed(sessionId);
    if (!trimmed) {
        ChatStoreLog::error(QStringLiteral("Chat"), QStringLiteral("OpenCode session id missing; cannot persist thread→session mapping"));
        co_return;
    }
    if (isPlaceholderSessionId(*trimmed) || !m_projectViewModel)
        co_return;
    // Skips the project write when the same id is already stored, so repeated calls for one
    // session cost a lookup.
    if (nonEmptyTrimmed(storedOpenCodeSessionId(*m_projectViewModel, threadId)) == trimmed)
        co_return;
    ChatStoreLog::progress(QStringLiteral("[ChatStore] 🔗 Recording session for thread ") + threadIdText(threadId).left(8)
                           + QStringLiteral(": ") + *trimmed);
    const QString id = *trimmed;
    // Captures values and not the store, since the write may run after the store has gone. It
    // finds the thread again at that time, because it may have moved between active and inactive;
    // if it is in neither, nothing changes.
    std::function<void(Project &)> change = [threadId, id](Project &project) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (project.chatThread.id == threadId) {
            project.chatThread.openCodeSessionId = id;
            project.chatThread.updatedAt = now;
            return;
        }
        const auto found = project.inactiveChatThreads.find(threadId);
        if (found != project.inactiveChatThreads.end()) {
            found->openCodeSessionId = id;
            found->updatedAt = now;
        }
    };
    // The write belongs to the view model's scope; the store's teardown only ends this wait.
    QCoro::Task<> saving = unlessCancelled(m_projectViewModel->mutateProjectMetadata(std::move(change)), m_tasks.token());
    co_await std::move(saving);
}

// ---- Helpers ----------------------------------------------------------------------------------

void ChatStore::playSound(const QString &name) const
{
    m_configuration.playSound(name);
}

void ChatStore::startTaskLater(std::function<QCoro::Task<>()> makeTask)
{
    // The store is the timer's context, so a store destroyed first means the task never starts.
    // The factory runs after the caller has returned, so it must not capture the caller's locals
    // by reference.
    QTimer::singleShot(0, this, [this, makeTask = std::move(makeTask)] {
        // A child of the store: it ends with the store, whoever dropped its handle.
        m_tasks.start(makeTask);
    });
}

} // namespace quorvel
