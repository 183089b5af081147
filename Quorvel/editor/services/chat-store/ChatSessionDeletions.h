#pragma once

#include "shared/config/LLMModel.h"

#include "platform/foundation/TaskScope.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace quorvel {

class AgentBackend;

// The agent sessions of deleted threads, deleted in the background one after the other by a
// server of this queue's own: no thread's backend is ever used for it, and nothing reaches the
// user when a deletion fails. The server never outlives the queue: it is stopped with it.
// Main thread only.
class ChatSessionDeletions {
public:
    using LLMModel = FeatureFlags::Developer::LLMModel;
    using DefaultModel = std::function<LLMModel()>;

    // `prototype` (none when no local agent can run; not owned, it outlives the queue) is the
    // template of the deletion-only server; `defaultModel` the model it is configured with.
    ChatSessionDeletions(const AgentBackend *prototype, DefaultModel defaultModel);
    ~ChatSessionDeletions();
    ChatSessionDeletions(const ChatSessionDeletions &) = delete;
    ChatSessionDeletions &operator=(const ChatSessionDeletions &) = delete;

    // Queues one session; the worker starts once the current main-thread work is done.
    void enqueue(const QString &sessionId, const QString &workspace);
    bool isRunning() const { return m_workerRunning; }
    std::shared_ptr<AgentBackend> deletionOnlyManager() const { return m_deletionOnlyManager; }

private:
    QCoro::Task<> processPending();
    QCoro::Task<std::shared_ptr<AgentBackend>> acquireDeletionOnlyManager(QString workspace);

    const AgentBackend *m_prototype;
    DefaultModel m_defaultModel;
    // Oldest first: (session id, workspace).
    QList<std::pair<QString, QString>> m_pending;
    bool m_workerRunning = false;
    std::shared_ptr<AgentBackend> m_deletionOnlyManager;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // The context of the deferred start: a start not yet run goes with the queue.
    QObject m_startContext;
    // Last: the worker ends before the members it reads go.
    TaskScope m_tasks{QStringLiteral("ChatSessionDeletions")};
};

} // namespace quorvel
