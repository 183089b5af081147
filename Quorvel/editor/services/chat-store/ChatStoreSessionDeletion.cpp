/*
 * Queues agent session ids with their workspaces and drains the queue in a single coroutine, which
 * the first entry starts and an empty queue ends. For each entry the worker asks for a backend
 * serving that workspace; the backend is cached in the store between entries, restarted when
 * needed and replaced when the default model's configuration has changed. The coroutines suspend
 * often, so they look at the alive flag again before they touch a member of the store after an
 * await.
 */
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/services/chat-store/ChatStoreLog.h"

#include "shared/agents/AgentBackend.h"

// The agent sessions of deleted threads are deleted in the background, one after the other, by a
// server of the store's own: no thread's backend is ever used for it, and nothing reaches the
// user when a deletion fails.
namespace quorvel {

void ChatStore::enqueueOpenCodeSessionDeletion(const QString &sessionId, const QString &workspace)
{
    // The entry goes in before the flag is read: while a deletion is in progress, a second call
    // only lengthens the list, and the running worker picks the entry up on a later pass.
    m_pendingOpenCodeSessionDeletions.append({sessionId, workspace});
    if (m_openCodeSessionDeletionWorkerRunning)
        return;
    m_openCodeSessionDeletionWorkerRunning = true;
    // Held weakly because the task may begin after the store is gone; it then returns an empty
    // coroutine without touching this.
    const std::weak_ptr<bool> weakAlive = m_alive;
    startTaskLater([this, weakAlive]() -> QCoro::Task<> {
        const auto alive = weakAlive.lock();
        if (!alive || !*alive)
            return []() -> QCoro::Task<> { co_return; }();
        return processPendingOpenCodeSessionDeletions();
    });
}

QCoro::Task<> ChatStore::processPendingOpenCodeSessionDeletions()
{
    auto alive = m_alive;
    while (!m_pendingOpenCodeSessionDeletions.isEmpty()) {
        // Taken out before the awaits, so an entry that is skipped below is not tried again.
        const auto [sessionId, workspace] = m_pendingOpenCodeSessionDeletions.takeFirst();
        const std::shared_ptr<AgentBackend> manager = co_await acquireDeletionOnlyOpenCodeManager(workspace);
        if (!*alive)
            co_return;
        if (!manager) {
            ChatStoreLog::warn(QStringLiteral("Chat"),
                               QStringLiteral("Skipping OpenCode session deletion because deletion-only process is unavailable"));
            continue;
        }
        co_await manager->deleteSession(sessionId);
        if (!*alive)
            co_return;
    }
    // No await lies between the last look at the queue and this line, so no entry can be added in
    // between and left without a worker.
    m_openCodeSessionDeletionWorkerRunning = false;
}

QCoro::Task<std::shared_ptr<AgentBackend>> ChatStore::acquireDeletionOnlyOpenCodeManager(QString workspace)
{
    if (!m_configuration.openCodeManagerPrototype) {
        ChatStoreLog::warn(QStringLiteral("Chat"), QStringLiteral("Deletion-only OpenCode manager unavailable: missing prototype"));
        co_return std::shared_ptr<AgentBackend>{};
    }
    auto alive = m_alive;
    const LLMModel model = openCodeDefaultModel();
    const QString modelId = model.rawValue();
    const auto profile = model.reasoningEffortProfile();
    const std::optional<QString> effort = profile ? profile->defaultEffort : std::nullopt;

    // The member is emptied before the stop is awaited, so the stopping backend cannot be handed
    // out again meanwhile.
    if (m_deletionOnlyOpenCodeManager && !m_deletionOnlyOpenCodeManager->matchesModelConfig(modelId, effort)) {
        const std::shared_ptr<AgentBackend> stale = std::exchange(m_deletionOnlyOpenCodeManager, nullptr);
        co_await stale->stop();
        if (!*alive)
            co_return std::shared_ptr<AgentBackend>{};
    }
    if (!m_deletionOnlyOpenCodeManager) {
        m_deletionOnlyOpenCodeManager = std::shared_ptr<AgentBackend>(m_configuration.openCodeManagerPrototype->makeFreshInstance());
        m_deletionOnlyOpenCodeManager->updateModelConfig(modelId, effort);
    }
    const std::shared_ptr<AgentBackend> manager = m_deletionOnlyOpenCodeManager;
    // An unbound backend goes straight to start without a health check; the value also picks the
    // wording of the warning.
    const bool bound = manager->isBound(workspace);
    if (bound && co_await manager->verifyHealth())
        co_return manager;
    try {
        co_await manager->start(workspace, std::nullopt);
    } catch (const std::exception &error) {
        ChatStoreLog::warn(QStringLiteral("Chat"), (bound ? QStringLiteral("Failed to restart unhealthy deletion-only OpenCode process: ")
                                                          : QStringLiteral("Failed to start deletion-only OpenCode process: "))
                                                       + QString::fromUtf8(error.what()));
        co_return std::shared_ptr<AgentBackend>{};
    }
    co_return manager;
}

} // namespace quorvel
