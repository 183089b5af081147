/*
 * Drains a first-in, first-out list of sessions through one backend that is created on first need
 * and reused. enqueue() starts a single worker, processPending(), which asks
 * acquireDeletionOnlyManager() for a ready backend before each deletion. Since the queue can be
 * destroyed while a coroutine is suspended, the coroutines check a shared alive flag after a wait
 * before they touch members again.
 */
#include "Quorvel/editor/services/chat-store/ChatSessionDeletions.h"

#include "Quorvel/editor/services/chat-store/ChatStoreLog.h"
#include "shared/agents/AgentBackend.h"

#include <QTimer>

namespace quorvel {

namespace {

// Holds the agent until its stop has ended, whoever waits for the stop.
QCoro::Task<> stopHeld(std::shared_ptr<AgentBackend> agent)
{
    QCoro::Task<> stopping = agent->stop();
    co_await std::move(stopping);
}

} // namespace

ChatSessionDeletions::ChatSessionDeletions(const AgentBackend *prototype, DefaultModel defaultModel)
    : m_prototype(prototype), m_defaultModel(std::move(defaultModel))
{
}

ChatSessionDeletions::~ChatSessionDeletions()
{
    *m_alive = false;
    // The task is deliberately not awaited: a QCoro task starts at once, and its frame owns the
    // backend until the stop is done.
    if (m_deletionOnlyManager)
        stopHeld(std::move(m_deletionOnlyManager));
}

void ChatSessionDeletions::enqueue(const QString &sessionId, const QString &workspace)
{
    m_pending.append({sessionId, workspace});
    if (m_workerRunning)
        return;
    // Set here rather than when the timer fires, so three calls in one event-loop turn make three
    // entries but one worker.
    m_workerRunning = true;
    QTimer::singleShot(0, &m_startContext, [this] { m_tasks.start([this] { return processPending(); }); });
}

QCoro::Task<> ChatSessionDeletions::processPending()
{
    // A copy of the pointer, because m_alive itself cannot be read once the queue is gone.
    auto alive = m_alive;
    while (!m_pending.isEmpty()) {
        // The entry leaves the list before the attempt, so a skipped session is not retried.
        const auto [sessionId, workspace] = m_pending.takeFirst();
        const std::shared_ptr<AgentBackend> manager = co_await acquireDeletionOnlyManager(workspace);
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
    // Nothing suspends between the last empty check and this reset, so on the one thread no entry
    // can slip in and be left without a worker.
    m_workerRunning = false;
}

QCoro::Task<std::shared_ptr<AgentBackend>> ChatSessionDeletions::acquireDeletionOnlyManager(QString workspace)
{
    if (!m_prototype) {
        ChatStoreLog::warn(QStringLiteral("Chat"), QStringLiteral("Deletion-only OpenCode manager unavailable: missing prototype"));
        co_return std::shared_ptr<AgentBackend>{};
    }
    auto alive = m_alive;
    const LLMModel model = m_defaultModel();
    const QString modelId = model.rawValue();
    const auto profile = model.reasoningEffortProfile();
    const std::optional<QString> effort = profile ? profile->defaultEffort : std::nullopt;

    if (m_deletionOnlyManager && !m_deletionOnlyManager->matchesModelConfig(modelId, effort)) {
        // The member is emptied before the wait, so the destructor cannot stop the same backend a
        // second time; the local pointer keeps it alive meanwhile.
        const std::shared_ptr<AgentBackend> stale = std::exchange(m_deletionOnlyManager, nullptr);
        co_await stale->stop();
        if (!*alive)
            co_return std::shared_ptr<AgentBackend>{};
    }
    if (!m_deletionOnlyManager) {
        m_deletionOnlyManager = std::shared_ptr<AgentBackend>(m_prototype->makeFreshInstance());
        m_deletionOnlyManager->updateModelConfig(modelId, effort);
    }
    const std::shared_ptr<AgentBackend> manager = m_deletionOnlyManager;
    const bool bound = manager->isBound(workspace);
    // Health is asked only of a backend already bound to this workspace; one that is new or bound
    // elsewhere goes straight to start().
    if (bound && co_await manager->verifyHealth())
        co_return manager;
    try {
        co_await manager->start(workspace, std::nullopt);
    } catch (const std::exception &error) {
        ChatStoreLog::warn(QStringLiteral("Chat"), (bound ? QStringLiteral("Failed to restart unhealthy deletion-only OpenCode process: ")
                                                          : QStringLiteral("Failed to start deletion-only OpenCode process: "))
                                                       + QString::fromUtf8(error.what()));
        // The backend stays in the member after a failed start, so the next entry tries to start
        // it again.
        co_return std::shared_ptr<AgentBackend>{};
    }
    co_return manager;
}

} // namespace quorvel
