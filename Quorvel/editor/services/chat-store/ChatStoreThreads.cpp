/*
 * Cancels, queues for, switches, closes and deletes chat threads while keeping two records in
 * step: the registry in m_threads and the project's own active and inactive threads. A cancel
 * first settles what the user sees, then leaves the agent's and the backend's cancels to tasks of
 * their own. Closing builds on switching and deleting, since a project's active thread cannot be
 * deleted. A local agent's backend is stopped by the run that still holds it, or else by the
 * cancel task or the deletion. Coroutines that await a project write check the alive flag before
 * they go on with the store.
 */
#include "Quorvel/editor/services/backend/BackendAPIService.h"
#include "Quorvel/editor/services/chat-store/AgentWorkHandOff.h"
#include "Quorvel/editor/services/chat-store/ChatProjectHost.h"
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/services/chat-store/ChatStoreLog.h"
#include "Quorvel/editor/services/chat-store/ChatTaskHandle.h"
#include "Quorvel/editor/services/chat-store/ChatThreadOperationError.h"
#include "Quorvel/editor/services/chat-store/ProjectChatChanges.h"

#include "platform/foundation/TextUtilities.h"

#include <QScopeGuard>
#include "shared/agents/AgentBackend.h"
#include "shared/config/DeveloperSwitches.h"

namespace quorvel {

namespace Dev = FeatureFlags::Developer;

namespace {

const QString cancelTag = QStringLiteral("[ChatStore.cancelChatRequest] ");

bool runsLocalAgent()
{
    return Dev::usesOpenCodeAgent() || Dev::usesClaudeCodeAgent() || Dev::usesClaudeCodePTYAgent();
}

QString orNil(const std::optional<QString> &text)
{
    return text.value_or(QStringLiteral("nil"));
}

// Searches from the newest message back: for user, assistant, user, assistant it gives the text of
// the third. Without a user message the result is empty, and the cancel then neither marks a reply
// nor refills the input.
std::optional<QString> lastUserText(const ThreadEphemeralState &state)
{
    for (auto it = state.thread.messages.crbegin(); it != state.thread.messages.crend(); ++it) {
        if (it->role == ChatRoleModel::user)
            return it->text;
    }
    return std::nullopt;
}

} // namespace

// ---- Cancelling ---------------------------------------------------------------------------------

QCoro::Task<> ChatStore::cancelChatRequest()
{
    const bool busy = m_threads.isActiveThreadBusy();
    const std::optional<ThreadEphemeralState> &active = m_threads.activeThread();
    const std::optional<QString> activeRequestId = active ? active->currentRequestId : std::nullopt;
    ChatStoreLog::progress(cancelTag + QStringLiteral("🔴 ENTRY: activeBusy=") + (busy ? QStringLiteral("true") : QStringLiteral("false"))
                           + QStringLiteral(", activeRequestId=") + orNil(activeRequestId));
    if (!busy) {
        ChatStoreLog::warn(QStringLiteral("Chat"), QStringLiteral("cancelChatRequest guard failed: active thread not busy (requestId=")
                                                       + orNil(activeRequestId) + QStringLiteral(")"));
        ChatStoreLog::verbose(cancelTag + QStringLiteral("No active request to cancel"));
        co_return;
    }
    // Without a view model the user's side is still reset; only the project write is skipped.
    if (!m_projectViewModel)
        ChatStoreLog::error(QStringLiteral("Chat"), QStringLiteral("projectViewModel is nil"));

    auto alive = m_alive;
    const std::optional<QUuid> threadId = m_threads.activeThreadId();
    // A copy, so the request id, the queued message and the user's text are those from before the
    // run is ended and before any await lets other code change the thread.
    const std::optional<ThreadEphemeralState> state = threadId ? m_threads.ephemeralState(*threadId) : std::nullopt;
    const std::optional<QString> requestId = state ? state->currentRequestId : std::nullopt;
    const bool hasQueued = state && state->queuedMessage;
    // The closure lives in this coroutine's frame and its calls are awaited here, so its captures
    // stay valid while it is suspended. The thread id goes into the change by value.
    auto saveMarker = [this, alive](QUuid id) -> QCoro::Task<> {
        if (!m_projectViewModel)
            co_return;
        std::function<void(Project &)> change = [id](Project &project) { ProjectChatChanges::markReplyInterrupted(project, id); };
        co_await m_projectViewModel->mutateProjectMetadata(std::move(change));
    };

    // A queued message implies a state, and a state implies a thread id, so threadId can be
    // dereferenced throughout this branch.
    if (hasQueued) {
        ChatStoreLog::progress(cancelTag + QStringLiteral("✅ Queued message present — marking assistant as interrupted, will auto-send queued message"));
        if (markReplyInterruptedInStore(*threadId))
            ChatStoreLog::progress(cancelTag + QStringLiteral("✅ Marked assistant as interrupted, auto-sending queued message"));
        // The run is ended before the project write is awaited, but the busy mark is cleared only
        // after it, so the follow-up does not start ahead of the saved marker.
        m_threads.mutateThreadState(*threadId, [](ThreadEphemeralState &s) { s.endRun(); });
        co_await saveMarker(*threadId);
        if (!*alive)
            co_return;
        // Starts the queued follow-up once this cancel is done; it waits for the agent's cancel.
        setThreadBusy(*threadId, false);
    } else {
        std::optional<QString> restored;
        if (state) {
            // The user's message stays in the thread and its text also returns to the input. When
            // there is none, the marker and the write are skipped and the input keeps what it
            // holds, yet the run is still ended below.
            restored = lastUserText(*state);
            if (restored) {
                markReplyInterruptedInStore(*threadId);
                co_await saveMarker(*threadId);
                if (!*alive)
                    co_return;
                ChatStoreLog::progress(cancelTag + QStringLiteral("✅ Kept user message and added interrupted marker"));
            }
        }
        ChatStoreLog::progress(cancelTag + QStringLiteral("✅ Immediately resetting frontend state"));
        if (threadId) {
            m_threads.mutateThreadState(*threadId, [&](ThreadEphemeralState &s) {
                s.endRun();
                if (restored)
                    s.chatInput = *restored;
            });
            setThreadBusy(*threadId, false);
            ChatStoreLog::progress(cancelTag + QStringLiteral("✅ Restored message text to chat input"));
        }
    }

    if (threadId) {
        m_openCodeStreamingRunTokens.remove(*threadId);
        // Taking the handle empties the thread's slot, so the cancelled run is no longer found
        // there. The local pointer, null when nothing was streaming, still lets the agent's cancel
        // wait for that run.
        const std::shared_ptr<TaskHandle> streaming = m_openCodeStreamingTasks.take(*threadId);
        if (streaming)
            streaming->cancellation.cancel();
        // No await lies between clearing the busy mark and this call, so the cancel is registered
        // before this coroutine gives way to other work.
        if (runsLocalAgent())
            startAgentCancelTask(*threadId, streaming);
    }

    if (requestId) {
        ChatStoreLog::progress(cancelTag + QStringLiteral("🔥 Firing cancellation request (fire-and-forget) for request_id: ") + *requestId);
        sendBackendCancel(*requestId, true);
    } else {
        ChatStoreLog::progress(cancelTag
                               + QStringLiteral("⚠️ No requestId available yet (receipt not received), but streaming task cancelled - request will be aborted"));
    }
}

// Marks the registry's copy only; the project's copy is written separately by the caller. The time
// stamp and the header change only when a reply was really marked, and the result tells the caller
// whether one was.
bool ChatStore::markReplyInterruptedInStore(const QUuid &threadId)
{
    bool marked = false;
    const auto changed = m_threads.mutateThreadState(threadId, [&](ThreadEphemeralState &state) {
        marked = ProjectChatChanges::markReplyInterrupted(state.thread.messages);
        if (marked)
            state.thread.updatedAt = QDateTime::currentDateTimeUtc();
    });
    if (marked && changed)
        m_threads.upsertThreadHeader(changed->thread);
    return marked;
}

// Needs both a backend and a session id for the thread. When either is missing it returns before
// registering a handle, so there is no cancel for anyone to wait on.
void ChatStore::startAgentCancelTask(const QUuid &threadId, std::shared_ptr<TaskHandle> cancelledRun)
{
    const std::shared_ptr<AgentBackend> agent = m_openCodeManagersByThreadId.value(threadId);
    if (!agent) {
        ChatStoreLog::error(QStringLiteral("Chat"), QStringLiteral("OpenCode manager missing; unable to cancel local agent run"));
        return;
    }
    const auto state = m_threads.ephemeralState(threadId);
    const auto sessionId = state ? nonEmptyTrimmed(state->thread.openCodeSessionId) : std::nullopt;
    if (!sessionId) {
        ChatStoreLog::progress(cancelTag + QStringLiteral("⚠️ No OpenCode session for thread ") + threadIdText(threadId)
                               + QStringLiteral(" — skipping OpenCode cancel"));
        return;
    }
    auto handle = std::make_shared<TaskHandle>();
    // Registered before the task starts, so the cancel can be found even if the task runs at once.
    m_openCodeCancelTasks.insert(threadId, handle);
    m_tasks.start([this, agent, session = *sessionId, threadId, run = std::move(cancelledRun), handle] {
        return runAgentCancel(agent, session, threadId, run, handle);
    });
}

// Takes everything by value and uses no member of the store, so it can run on after the store is
// gone: the shared pointer keeps the agent alive, and the token tells whether the stop falls to
// this coroutine.
QCoro::Task<> ChatStore::cancelAgentHeld(std::shared_ptr<AgentBackend> agent, QString session, CancellationToken storeGone)
{
    QCoro::Task<> cancelling = agent->cancel(session);
    co_await std::move(cancelling);
    // Nobody is left to stop the agent when the store went during the cancel.
    if (storeGone.isCancelled()) {
        QCoro::Task<> stopping = agent->stop();
        co_await std::move(stopping);
    }
}

// Runs in a fixed order: cancel the session, detach the backend from the thread, then wait for the
// run or stop the backend. The handle is resumed last, so whoever waits on it goes on only after
// the backend has been dealt with, unless the store goes first.
QCoro::Task<> ChatStore::runAgentCancel(std::shared_ptr<AgentBackend> agent, QString session, QUuid thread,
                                        std::shared_ptr<TaskHandle> run, std::shared_ptr<TaskHandle> handle)
{
    // Whoever waits for this cancel is told it ended on every path, the store's teardown included.
    const auto ended = qScopeGuard([handle] { handle->finished.resume(); });
    // The agent's cancel lands even when the store goes meanwhile: it holds the agent and stops
    // it afterwards by itself; the store only stops waiting for it.
    QCoro::Task<> cancelling = unlessCancelled(cancelAgentHeld(agent, session, m_tasks.token()), m_tasks.token());
    co_await std::move(cancelling);
    if (m_tasks.token().isCancelled()) {
        // The cancel ended just as the store went: the agent stops by itself.
        stopAgentHeld(std::move(agent));
        co_return;
    }
    // Only the cancelled backend leaves the thread; a newer one a later run made stays.
    if (m_openCodeManagersByThreadId.value(thread) == agent)
        m_openCodeManagersByThreadId.remove(thread);
    // A backend that the cancelled run still holds is stopped by that run as it winds down,
    // not a second time beside it; this task ends once the run, its stop included, has.
    if (run && m_backendsInRun.contains(agent.get())) {
        QCoro::Task<> winding = run->finished.wait(m_tasks.token());
        co_await std::move(winding);
    } else {
        // Reached when no run was handed over or the run has already let go of the backend, so the
        // stop falls to this task.
        QCoro::Task<> stopping = unlessCancelled(stopAgentHeld(agent), m_tasks.token());
        co_await std::move(stopping);
    }
    ChatStoreLog::progress(cancelTag + QStringLiteral("✅ OpenCode message cancelled"));
}

// Does nothing without a project view model or its service. With logsOutcome set, success is
// logged as progress and failure as an error; without it, success is silent and a failure is a
// warning shown only in verbose logging.
void ChatStore::sendBackendCancel(const QString &requestId, bool logsOutcome)
{
    BackendAPIService *service = m_projectViewModel ? m_projectViewModel->backendAPIService() : nullptr;
    if (!service)
        return;
    // The user's side is already reset, whatever the backend answers: the request goes on by
    // itself, and a store that goes meanwhile only stops waiting for its outcome.
    m_tasks.start([backend = service, id = requestId, logs = logsOutcome, ended = m_tasks.token()]() -> QCoro::Task<> {
        try {
            QCoro::Task<> cancelling = unlessCancelled(backend->cancelChatRequest(id), ended);
            co_await std::move(cancelling);
            if (logs && !ended.isCancelled())
                ChatStoreLog::progress(cancelTag + QStringLiteral("✅ Cancellation request sent successfully for request_id: ") + id);
        } catch (const CancelledError &) {
        } catch (const std::exception &error) {
            // An outcome whose wake was already queued when the store went is nobody's any more.
            if (ended.isCancelled())
                co_return;
            if (logs)
                ChatStoreLog::error(QStringLiteral("Chat"), QStringLiteral("Cancellation request failed (non-blocking): ")
                                                                + QString::fromUtf8(error.what()));
            else if (ChatStoreLog::isVerbose())
                ChatStoreLog::warn(QStringLiteral("Chat"), QStringLiteral("Backend cancellation failed (non-blocking) for ") + id
                                                               + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        }
    });
}

// Holds one waiting message per thread: queueing "trim the intro" and then "add music" leaves only
// "add music". When the thread is idle or the trimmed text is empty, nothing changes and the input
// is not cleared.
void ChatStore::queueMessageForActiveThread(const QString &text)
{
    const auto threadId = m_threads.activeThreadId();
    if (!threadId || !m_threads.isActiveThreadBusy())
        return;
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(text);
    if (trimmed.isEmpty())
        return;
    m_threads.mutateThreadState(*threadId, [&](ThreadEphemeralState &state) {
        state.queuedMessage = trimmed;
        state.chatInput.clear();
    });
}

// ---- Switching, closing, deleting -----------------------------------------------------------------

QCoro::Task<ChatThreadModel> ChatStore::switchToThread(QUuid threadId)
{
    // A copy of the project: the early checks read this snapshot, while the swap below looks the
    // thread up again in the live project and reports through taken whether it was still there.
    const std::optional<Project> project = m_projectViewModel ? m_projectViewModel->currentProject() : std::nullopt;
    if (!project)
        throw ChatThreadOperationError::noActiveProject();
    // The project already has this thread active, so nothing is swapped; the registry is filled
    // only if it has no active thread yet.
    if (project->chatThread.id == threadId) {
        if (!m_threads.activeThread())
            ensureActiveThread();
        co_return project->chatThread;
    }
    if (!project->inactiveChatThreads.contains(threadId))
        throw ChatThreadOperationError::threadNotFound(threadId);
    std::optional<ChatThreadModel> taken;
    // The swap happens within one change, so the thread does not end up in both places or in
    // neither. With A active and B and C inactive, switching to B leaves B active and A and C
    // inactive.
    m_projectViewModel->mutateProjectInMemory([&](Project &p) {
        const auto found = p.inactiveChatThreads.find(threadId);
        if (found == p.inactiveChatThreads.end())
            return;
        // Copied before the erase, which makes the iterator invalid.
        taken = *found;
        p.inactiveChatThreads.erase(found);
        p.inactiveChatThreads.insert(p.chatThread.id, p.chatThread);
        p.chatThread = *taken;
    });
    if (!taken)
        throw ChatThreadOperationError::threadNotFound(threadId);
    // The registry follows only once the project has been swapped, so a throw above leaves it as
    // it was. The old thread must move to the background before the new one takes its place.
    m_threads.moveActiveThreadToBackground();
    m_threads.adoptActiveThread(*taken);
    if (m_threads.markSeen(threadId))
        syncThreadChrome();
    m_models.applyStoredModel(threadId);
    // A copy: the task's return moves from what it is given.
    ChatThreadModel active = m_threads.activeThread()->thread;
    co_return active;
}

// Tries the registry, then the current project, and at last makes an empty thread. That last one
// is adopted by the registry only; this method does not write it to a project.
ChatThreadModel ChatStore::ensureActiveThread()
{
    if (const std::optional<ThreadEphemeralState> &active = m_threads.activeThread())
        return active->thread;
    if (const std::optional<Project> project = m_projectViewModel ? m_projectViewModel->currentProject() : std::nullopt) {
        m_threads.adoptActiveThread(project->chatThread);
        return m_threads.activeThread()->thread;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const ChatThreadModel thread{QUuid::createUuid(), newChatThreadTitle, now, now, {}, std::nullopt, std::nullopt};
    // A new id: nothing of it is in the registry, so it starts fresh and idle.
    m_threads.adoptActiveThread(thread);
    return thread;
}

// Throws for a busy thread or a missing project, but returns quietly when there is no neighbour to
// move to. An active thread is first swapped for a neighbour, because deleteThread refuses the
// project's active thread.
QCoro::Task<> ChatStore::closeThread(QUuid threadId)
{
    if (m_threads.isBusy(threadId))
        throw ChatThreadOperationError::chatBusy();
    if (!m_projectViewModel || !m_projectViewModel->currentProject())
        throw ChatThreadOperationError::noActiveProject();
    // The last thread of a project is never closed.
    const QList<QUuid> &order = m_threads.threadOrder();
    if (m_threads.threadHeaders().size() < 2)
        co_return;
    if (m_threads.activeThreadId() == threadId) {
        const qsizetype position = order.indexOf(threadId);
        if (position < 0)
            co_return;
        // Prefers the thread before, and the one after only for the first. In the order A, B, C,
        // closing C (position 2) moves to B (1), and closing A (0) also moves to B (1). If the
        // order lists A alone although there are two headers, 1 is past its end and nothing is
        // closed.
        const qsizetype neighbour = position == 0 ? 1 : position - 1;
        if (neighbour >= order.size())
            co_return;
        // The neighbour's id is passed by value, so a change of the order during the switch cannot
        // affect it.
        co_await switchToThread(order[neighbour]);
    }
    co_await deleteThread(threadId);
}

QCoro::Task<> ChatStore::deleteThread(QUuid threadId)
{
    if (!m_projectViewModel || !m_projectViewModel->currentProject())
        throw ChatThreadOperationError::noActiveProject();
    auto alive = m_alive;
    // Shared pointers, because a std::function may be copied: whichever copy runs, its results
    // reach the variables read after the await.
    auto deleted = std::make_shared<bool>(false);
    auto sessionId = std::make_shared<std::optional<QString>>();
    std::function<void(Project &)> change = [threadId, deleted, sessionId](Project &project) {
        // Leaves the active thread alone without throwing; deleted stays false and the cause is
        // worked out after the write.
        if (project.chatThread.id == threadId)
            return;
        const auto found = project.inactiveChatThreads.find(threadId);
        if (found == project.inactiveChatThreads.end())
            return;
        *sessionId = found->openCodeSessionId;
        project.inactiveChatThreads.erase(found);
        *deleted = true;
    };
    co_await m_projectViewModel->mutateProjectMetadata(std::move(change));
    if (!*alive)
        co_return;
    // Nothing was removed, so the project is read again to tell the causes apart: no project, the
    // active thread, or an unknown id.
    if (!*deleted) {
        const std::optional<Project> project = m_projectViewModel ? m_projectViewModel->currentProject() : std::nullopt;
        if (!project)
            throw ChatThreadOperationError::noActiveProject();
        if (project->chatThread.id == threadId)
            throw ChatThreadOperationError::cannotDeleteActiveThread();
        throw ChatThreadOperationError::threadNotFound(threadId);
    }

    // Reached only once the thread is out of the project; the throws above leave the registry and
    // the per-thread maps untouched.
    m_threads.removeThread(threadId);
    // Dropped, not cancelled: a close never meets a running turn of its own thread.
    m_openCodeStreamingTasks.remove(threadId);
    m_openCodeStreamingRunTokens.remove(threadId);
    m_openCodeCancelTasks.remove(threadId);
    m_models.forgetThread(threadId);
    // Emitted after the registry and the models have dropped the thread, so a slot called directly
    // no longer finds it there.
    emit threadHeadersChanged();
    emit threadOrderChanged();
    syncThreadChrome();

    // Needs the session id saved by the change, since the thread itself is gone by now. A thread
    // without a session has nothing to clean up and passes silently; a missing workspace only
    // gives a warning, and the thread stays deleted.
    if (const auto session = nonEmptyTrimmed(*sessionId)) {
        const std::optional<QString> workspace = m_projectViewModel ? m_projectViewModel->currentProjectWorkspaceURL() : std::nullopt;
        if (workspace)
            m_sessionDeletions.enqueue(*session, *workspace);
        else
            ChatStoreLog::warn(QStringLiteral("Chat"),
                               QStringLiteral("Thread deleted locally but workspace URL was unavailable for OpenCode session cleanup"));
    }
    // A backend that a cancelled run still winds down with is that run's to stop.
    if (const std::shared_ptr<AgentBackend> agent = m_openCodeManagersByThreadId.take(threadId);
        agent && !m_backendsInRun.contains(agent.get()))
        co_await agent->stop();
}

} // namespace quorvel
