/*
 * Runs asynchronous work items one at a time per workspace, while different workspaces proceed
 * independently. Each queue remembers just the completion signal of its last item: enqueue puts
 * its own signal in that place and starts runAfter on the main thread, which waits for the earlier
 * signal, runs the item and then resumes its own.
 */
#include "final-cut-agent/turns/FinalCutWorkspaceLifecycleQueues.h"

#include "final-cut-agent/turns/FCPTurnDriverSupport.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformPaths.h"

namespace quorvel {

namespace {

// Taking work by value keeps the callable, and whatever it captured, alive while its task is
// suspended.
QCoro::Task<> runAfter(OneShot<> previous, FinalCutWorkspaceLifecycleQueue::WorkItem work, OneShot<> finished)
{
    co_await previous.wait();
    try {
        auto task = work();
        co_await std::move(task);
    } catch (...) {
        // An item reports its own outcome; the chain goes on whatever it threw.
    }
    // Placed after the catch so that a failed item still releases the next one.
    finished.resume();
}

} // namespace

// An already resumed signal lets the first item of a queue start without waiting.
OneShot<> FinalCutWorkspaceLifecycleQueue::finishedTail()
{
    OneShot<> tail;
    tail.resume();
    return tail;
}

void FinalCutWorkspaceLifecycleQueue::enqueue(WorkItem work)
{
    OneShot<> finished;
    OneShot<> previous;
    {
        std::lock_guard lock(m_lock);
        // Swapping under the lock fixes the order: if A and then B are enqueued, B waits for A's
        // signal and leaves its own for the next.
        previous = std::exchange(m_tail, finished);
    }
    FCPTurnDriverSupport::onMainThread([previous, work = std::move(work), finished]() mutable {
        runAfter(previous, std::move(work), finished);
    });
}

QString FinalCutWorkspaceLifecycleQueues::workspaceKey(const QString &workspacePath)
{
    QString expanded = workspacePath;
    // With the home directory /home/u, "~/Edit" becomes "/home/u/Edit", while "~other/Edit" is
    // left as it is.
    if (expanded == QStringLiteral("~") || expanded.startsWith(QStringLiteral("~/")))
        expanded = PlatformPaths::homeDirectory() + expanded.mid(1);
    return Paths::workspaceKey(expanded);
}

std::shared_ptr<FinalCutWorkspaceLifecycleQueue> FinalCutWorkspaceLifecycleQueues::queue(const QString &workspacePath)
{
    const QString key = workspaceKey(workspacePath);
    std::lock_guard lock(m_lock);
    // operator[] inserts a null entry for a new key, and the reference into the hash is used just
    // while the lock is held.
    std::shared_ptr<FinalCutWorkspaceLifecycleQueue> &queue = m_queuesByWorkspaceKey[key];
    if (!queue)
        queue = std::make_shared<FinalCutWorkspaceLifecycleQueue>();
    return queue;
}

void FinalCutWorkspaceLifecycleQueues::enqueue(const QString &workspacePath,
                                               FinalCutWorkspaceLifecycleQueue::WorkItem work)
{
    queue(workspacePath)->enqueue(std::move(work));
}

} // namespace quorvel
