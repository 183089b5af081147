#pragma once

#include "platform/foundation/OneShot.h"

#include <QHash>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <mutex>

namespace quorvel {

// The lifecycle work of one workspace, run one item at a time in the order it was handed in:
// each item waits for the item before it to finish, whatever it did, then runs. Items run on
// the main thread; whatever blocks inside them belongs on a blocking-work thread.
class FinalCutWorkspaceLifecycleQueue {
public:
    using WorkItem = std::function<QCoro::Task<>()>;

    // Returns at once; the caller does not wait for the item.
    void enqueue(WorkItem work);

private:
    std::mutex m_lock;
    OneShot<> m_tail = finishedTail();

    static OneShot<> finishedTail();
};

// One queue per workspace, kept for the life of the owner. Paths that name the same folder
// after "~" expansion, standardizing and lower-casing share a queue.
class FinalCutWorkspaceLifecycleQueues {
public:
    std::shared_ptr<FinalCutWorkspaceLifecycleQueue> queue(const QString &workspacePath);
    void enqueue(const QString &workspacePath, FinalCutWorkspaceLifecycleQueue::WorkItem work);

    static QString workspaceKey(const QString &workspacePath);

private:
    std::mutex m_lock;
    QHash<QString, std::shared_ptr<FinalCutWorkspaceLifecycleQueue>> m_queuesByWorkspaceKey;
};

} // namespace quorvel
