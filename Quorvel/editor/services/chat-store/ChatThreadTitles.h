#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>

namespace quorvel {

class AgentBackend;
class ChatProjectHost;
class ChatThreads;
class TaskScope;
struct Project;

// The titles of the chat's threads, from the agent's session or the user's rename, in the
// registry and in the project, and the tabs' order saved to the project. Main thread only.
class ChatThreadTitles {
public:
    using MetadataSave = std::function<QCoro::Task<>(std::function<void(Project &)>)>;

    // `projectHost` gives the bound project view model (none: nothing is saved); `threads` is the
    // registry whose headers and working states are retitled; `saveRunMetadata` saves a title as
    // the store saves a run's metadata; the waits here end with `storeTasks`.
    ChatThreadTitles(std::function<ChatProjectHost *()> projectHost, ChatThreads &threads, MetadataSave saveRunMetadata,
                     const TaskScope &storeTasks);

    // Reads the session's title from the thread's agent and applies it. When the store goes while
    // the agent answers, the agent's call goes on and stops it after; `agentStopHandedOn` says so.
    QCoro::Task<> syncTitleFromAgentSession(QUuid threadId, QString sessionId, std::shared_ptr<AgentBackend> backend,
                                            bool &agentStopHandedOn);
    QCoro::Task<> applyOpenCodeSessionTitle(QString sessionId, QString title);
    QCoro::Task<> applyThreadTitle(QUuid threadId, QString title, QString source);
    QCoro::Task<> renameThread(QUuid threadId, QString title);
    QCoro::Task<bool> persistThreadTitle(QString title, QUuid threadId);
    QCoro::Task<> persistThreadOrder(QList<QUuid> order);

private:
    std::function<ChatProjectHost *()> m_projectHost;
    ChatThreads &m_threads;
    MetadataSave m_saveRunMetadata;
    const TaskScope &m_storeTasks;
};

} // namespace quorvel
