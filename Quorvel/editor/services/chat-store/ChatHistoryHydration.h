#pragma once

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quorvel {

class AgentBackend;
class ChatModelSelection;
class ChatProjectHost;
class TaskScope;
struct ChatTaskHandle;

// The open project's chat history rebuilt from its agent sessions: once per project, again when
// forced (a restored cloud backup), on a backend of its own that is stopped on every path.
// Main thread only.
class ChatHistoryHydration {
public:
    struct Sessions {
        // Readies the workspace for an agent backend, unless it already is.
        std::function<void(const QString &workspace)> prepareWorkspace;
        // The agent session the project records for the thread.
        std::function<std::optional<QString>(const QUuid &threadId)> storedSessionId;
        // Records the thread's agent session in the project.
        std::function<QCoro::Task<>(std::optional<QString> sessionId, QUuid threadId)> persistSessionId;
    };

    // `projectHost` gives the bound project view model; `prototype` the template of the
    // hydration's backend (none: no hydration runs); `models` learns each thread's model;
    // `storeAlive` turns false when the store goes; the hydrations run in `storeTasks`.
    ChatHistoryHydration(std::function<ChatProjectHost *()> projectHost, AgentBackend *prototype, ChatModelSelection &models,
                         Sessions sessions, std::shared_ptr<const bool> storeAlive, TaskScope &storeTasks);

    // The hydration of the open project, or none without a project or a workspace.
    void startHydrationForCurrentProject(bool force);
    // The hydration of that project: the one already started unless forced, else a new one;
    // none without a project view model or a backend prototype.
    std::shared_ptr<ChatTaskHandle> startOpenCodeHydration(const QUuid &projectId, const QString &workspace, bool force);
    QCoro::Task<> hydrateThreadsFromOpenCodeSessions(QUuid projectId, QString workspace, std::shared_ptr<AgentBackend> backend,
                                                     std::shared_ptr<ChatTaskHandle> task);
    std::optional<QUuid> hydratedProjectId() const;
    // Cancels the running hydration and forgets which project was hydrated.
    void cancel();

private:
    void runHydration(std::shared_ptr<ChatTaskHandle> task, QUuid projectId, QString workspace);

    std::function<ChatProjectHost *()> m_projectHost;
    AgentBackend *m_prototype;
    ChatModelSelection &m_models;
    Sessions m_sessions;
    std::shared_ptr<const bool> m_storeAlive;
    TaskScope &m_storeTasks;
    // The running or finished hydration of one project.
    std::optional<std::pair<QUuid, std::shared_ptr<ChatTaskHandle>>> m_selfHealTask;
};

} // namespace quorvel
