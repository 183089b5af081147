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
    if (!m_configuration.playSound)
        m_configuration.playSound = [](const QString &name) { SoundFeedbackService::shared().play(name); };
}

ChatStore::~ChatStore()
{
    *m_alive = false;
}

QCoro::Task<> ChatStore::stopAgentHeld(std::shared_ptr<AgentBackend> agent)
{
    QCoro::Task<> stopping = agent->stop();
    co_await std::move(stopping);
}

std::optional<QUuid> ChatStore::activeThreadId() const
{
    if (!m_activeThread)
        return std::nullopt;
    return m_activeThread->thread.id;
}

bool ChatStore::isActiveThreadBusy() const
{
    const auto id = activeThreadId();
    if (!id)
        return false;
    const auto header = m_threadHeaders.constFind(*id);
    return header != m_threadHeaders.constEnd() && header->isBusy;
}

QSet<QUuid> ChatStore::busyThreadIds() const
{
    QSet<QUuid> ids;
    for (const ThreadHeader &header : m_threadHeaders) {
        if (header.isBusy)
            ids.insert(header.id);
    }
    return ids;
}

void ChatStore::setActiveThreadChatInput(const QString &text)
{
    if (!m_activeThread)
        return;
    m_activeThread->chatInput = text;
    emit activeThreadChanged();
    syncComposerState();
}

// ---- Registry rebuild -------------------------------------------------------------------------

void ChatStore::syncThreads(bool projectChanged)
{
    const std::optional<Project> project = m_projectViewModel ? m_projectViewModel->currentProject() : std::nullopt;
    if (!project) {
        if (projectChanged) {
            m_backgroundThreads.clear();
            m_threadHeaders.clear();
            m_threadOrder.clear();
            m_unseenThreadIds.clear();
            m_activeThread.reset();
            emit threadHeadersChanged();
            emit threadOrderChanged();
            emit activeThreadChanged();
        }
        syncThreadChrome();
        syncComposerStateIncludingMentions();
        syncStreamState();
        syncAttachmentState();
        return;
    }

    const QHash<QUuid, ThreadHeader> previousHeaders = m_threadHeaders;
    QHash<QUuid, ThreadEphemeralState> pool = m_backgroundThreads;
    if (m_activeThread)
        pool.insert(m_activeThread->thread.id, *m_activeThread);

    // A busy thread keeps its in-memory copy: its run streams into it.
    auto takeState = [&](const ChatThreadModel &stored, bool busy) {
        const auto found = pool.find(stored.id);
        if (found == pool.end())
            return ThreadEphemeralState::fresh(stored);
        ThreadEphemeralState state = *found;
        pool.erase(found);
        if (!busy)
            state.thread = stored;
        return state;
    };
    auto isBusy = [&](const QUuid &id) {
        const auto header = previousHeaders.constFind(id);
        return header != previousHeaders.constEnd() && header->isBusy;
    };
    auto headerOf = [](const ThreadEphemeralState &state, bool busy) {
        return ThreadHeader{state.thread.id, state.thread.title, state.thread.createdAt, state.thread.updatedAt, busy};
    };

    const QUuid activeId = project->chatThread.id;
    const bool activeBusy = isBusy(activeId);
    ThreadEphemeralState newActive = takeState(project->chatThread, activeBusy);
    QHash<QUuid, ThreadHeader> headers;
    QHash<QUuid, ThreadEphemeralState> background;
    headers.insert(activeId, headerOf(newActive, activeBusy));
    for (auto it = project->inactiveChatThreads.constBegin(); it != project->inactiveChatThreads.constEnd(); ++it) {
        const bool busy = isBusy(it.key());
        ThreadEphemeralState state = takeState(it.value(), busy);
        headers.insert(it.key(), headerOf(state, busy));
        background.insert(it.key(), std::move(state));
    }

    m_backgroundThreads = std::move(background);
    m_threadHeaders = std::move(headers);
    m_activeThread = std::move(newActive);
    emit threadHeadersChanged();
    emit activeThreadChanged();

    QList<QUuid> order;
    auto appendMissing = [&] {
        for (auto it = m_threadHeaders.constBegin(); it != m_threadHeaders.constEnd(); ++it) {
            if (!order.contains(it.key()))
                order.append(it.key());
        }
    };
    if (!project->chatThreadOrder.isEmpty()) {
        for (const QUuid &id : project->chatThreadOrder) {
            if (m_threadHeaders.contains(id))
                order.append(id);
        }
        appendMissing();
    } else if (m_threadOrder.isEmpty() || projectChanged) {
        order = m_threadHeaders.keys();
        std::stable_sort(order.begin(), order.end(), [&](const QUuid &a, const QUuid &b) {
            const auto &x = m_threadHeaders[a];
            const auto &y = m_threadHeaders[b];
            if (x.createdAt != y.createdAt)
                return x.createdAt < y.createdAt;
            return a.toString() < b.toString();
        });
    } else {
        for (const QUuid &id : std::as_const(m_threadOrder)) {
            if (m_threadHeaders.contains(id))
                order.append(id);
        }
        appendMissing();
    }
    replaceThreadOrder(std::move(order));

    for (auto it = m_unseenThreadIds.begin(); it != m_unseenThreadIds.end();) {
        if (m_threadHeaders.contains(*it))
            ++it;
        else
            it = m_unseenThreadIds.erase(it);
    }

    syncThreadChrome();
    syncComposerStateIncludingMentions();
    syncStreamState();
    syncAttachmentState();
}

void ChatStore::replaceThreadOrder(QList<QUuid> order)
{
    if (m_threadOrder == order)
        return;
    m_threadOrder = std::move(order);
    emit threadOrderChanged();
}

QCoro::Task<> ChatStore::startNewThread()
{
    if (m_threadHeaders.size() > maxChatThreadsPerProject - 1)
        throw ChatThreadOperationError::maxThreadLimitReached(maxChatThreadsPerProject);
    // Without a project view model there is nothing to add a thread to.
    if (!m_projectViewModel)
        co_return;
    m_models.selectDefaultModel();
    syncComposerState();
    auto alive = m_alive;
    co_await m_projectViewModel->clearChat();
    if (!*alive)
        co_return;
    syncThreads(true);
    const QList<QUuid> order = m_threadOrder;
    startTaskLater([this, order] { return persistThreadOrder(order); });
}

void ChatStore::configure(ChatProjectHost *projectViewModel)
{
    ChatProjectHost *previous = std::exchange(m_projectViewModel, projectViewModel);
    if (previous == projectViewModel || !m_configuration.shouldPerformStartupWork)
        return;
    // The old view model's subscriptions end with it.
    m_projectViewModelSubscriptions.reset();
    std::optional<Project> project = projectViewModel ? projectViewModel->currentProject() : std::nullopt;
    m_lastObservedProjectId = project ? std::optional<QUuid>(project->id) : std::nullopt;
    if (projectViewModel) {
        QPointer<ChatStore> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->m_projectViewModel)
                self->m_projectViewModel->startBackgroundUploads();
        });
    }
    syncThreads(true);
    if (projectViewModel)
        observeProjectViewModel();
}

// ---- Working states ---------------------------------------------------------------------------

std::optional<ThreadEphemeralState> ChatStore::mutateThreadState(const QUuid &threadId, const ThreadChange &change)
{
    if (m_activeThread && m_activeThread->thread.id == threadId) {
        ThreadEphemeralState copy = *m_activeThread;
        change(copy);
        m_activeThread = copy;
        emit activeThreadChanged();
        syncComposerState();
        syncStreamState();
        return copy;
    }
    const auto found = m_backgroundThreads.find(threadId);
    if (found != m_backgroundThreads.end()) {
        change(*found);
        return *found;
    }
    ChatStoreLog::error(QStringLiteral("chat.thread.missing"),
                        QStringLiteral("[ChatStore.mutateThreadState] Missing thread state for thread_id=") + threadIdText(threadId));
    return std::nullopt;
}

std::optional<ThreadEphemeralState> ChatStore::ephemeralState(const QUuid &threadId) const
{
    if (m_activeThread && m_activeThread->thread.id == threadId)
        return m_activeThread;
    const auto found = m_backgroundThreads.constFind(threadId);
    if (found == m_backgroundThreads.constEnd())
        return std::nullopt;
    return *found;
}

void ChatStore::upsertThreadHeader(const ChatThreadModel &thread, std::optional<bool> isBusy)
{
    const auto stored = m_threadHeaders.constFind(thread.id);
    const bool busy = isBusy.value_or(stored != m_threadHeaders.constEnd() && stored->isBusy);
    const ThreadHeader header{thread.id, thread.title, thread.createdAt, thread.updatedAt, busy};
    if (stored == m_threadHeaders.constEnd() || *stored != header) {
        m_threadHeaders.insert(thread.id, header);
        emit threadHeadersChanged();
    }
    syncThreadChrome();
}

void ChatStore::setThreadBusy(const QUuid &threadId, bool isBusy)
{
    const auto header = m_threadHeaders.find(threadId);
    if (header == m_threadHeaders.end()) {
        ChatStoreLog::warn(QStringLiteral("Chat"),
                           QStringLiteral("[ChatStore.setThreadBusy] Missing thread header for thread_id=") + threadIdText(threadId));
        return;
    }
    if (header->isBusy != isBusy) {
        header->isBusy = isBusy;
        emit threadHeadersChanged();
    }
    if (!isBusy && activeThreadId() != threadId)
        m_unseenThreadIds.insert(threadId);
    syncThreadChrome();
    syncComposerState();
    syncStreamState();
    if (isBusy)
        return;
    const auto state = ephemeralState(threadId);
    if (!state || !state->queuedMessage)
        return;
    const QString queued = *state->queuedMessage;
    mutateThreadState(threadId, [](ThreadEphemeralState &s) { s.queuedMessage.reset(); });
    startTaskLater([this, queued, threadId] {
        return sendChatMessage(queued, std::nullopt, {}, threadId);
    });
}

void ChatStore::finishRun(const QUuid &threadId, const QUuid &runToken, bool succeeded)
{
    const auto state = ephemeralState(threadId);
    if (!state || !state->activeRunToken || *state->activeRunToken != runToken)
        return;
    mutateThreadState(threadId, [](ThreadEphemeralState &s) { s.endRun(); });
    setThreadBusy(threadId, false);
    syncThreads(true);
    playSound(succeeded ? QStringLiteral("Purr") : QStringLiteral("Sosumi"));
}

std::optional<ChatThreadModel> ChatStore::updateThread(const QUuid &threadId,
                                                       const std::function<void(ChatThreadModel &)> &transform)
{
    const auto changed = mutateThreadState(threadId, [&](ThreadEphemeralState &state) {
        transform(state.thread);
        state.thread.updatedAt = QDateTime::currentDateTimeUtc();
    });
    if (!changed)
        return std::nullopt;
    upsertThreadHeader(changed->thread);
    return changed->thread;
}

std::optional<ChatMessageModel> ChatStore::updateMessage(const QUuid &messageId, const QUuid &threadId,
                                                         const std::function<void(ChatMessageModel &)> &transform)
{
    // A streamed reply changes one message many times a second: it is changed where it is, and
    // the views hear of that message alone, whatever the thread's length.
    const bool active = m_activeThread && m_activeThread->thread.id == threadId;
    const auto background = active ? m_backgroundThreads.end() : m_backgroundThreads.find(threadId);
    if (!active && background == m_backgroundThreads.end()) {
        ChatStoreLog::error(QStringLiteral("chat.thread.missing"),
                            QStringLiteral("[ChatStore.updateMessage] Missing thread state for thread_id=") + threadIdText(threadId));
        return std::nullopt;
    }
    ChatThreadModel &thread = active ? m_activeThread->thread : background->thread;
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
    const ChatMessageModel changed = std::as_const(thread.messages)[index];
    if (active) {
        emit activeThreadChanged();
        syncComposerState();
    }
    upsertThreadHeader(thread);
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
    if (!reported || reported == knownSessionId)
        co_return knownSessionId;
    mutateThreadState(threadId, [&](ThreadEphemeralState &state) { state.thread.openCodeSessionId = reported; });
    co_await persistOpenCodeSessionId(reported, threadId);
    co_return reported;
}

// ---- Session mapping --------------------------------------------------------------------------

std::optional<QString> ChatStore::storedOpenCodeSessionId(const ChatProjectHost &projectViewModel, const QUuid &threadId)
{
    const std::optional<Project> project = projectViewModel.currentProject();
    if (!project)
        return std::nullopt;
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
    if (nonEmptyTrimmed(storedOpenCodeSessionId(*m_projectViewModel, threadId)) == trimmed)
        co_return;
    ChatStoreLog::progress(QStringLiteral("[ChatStore] 🔗 Recording session for thread ") + threadIdText(threadId).left(8)
                           + QStringLiteral(": ") + *trimmed);
    const QString id = *trimmed;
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
    QTimer::singleShot(0, this, [this, makeTask = std::move(makeTask)] {
        // A child of the store: it ends with the store, whoever dropped its handle.
        m_tasks.start(makeTask);
    });
}

} // namespace quorvel
