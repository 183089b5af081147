/*
 * Holds the shared state of one turn, guarding what changes with a single mutex. Cancellation and
 * task storage may come in either order, and the claim methods let racing callers agree on who
 * does a step.
 */
#include "final-cut-agent/broker/FinalCutAgentBrokerJob.h"

namespace quorvel {

FinalCutAgentBrokerJob::FinalCutAgentBrokerJob(QString jobID, BrokerEventSink eventSink, QString workspaceURL,
                                               QUuid threadID, QString userText, FCPThreadAgentBinding agentBinding)
    : jobID(std::move(jobID))
    , eventSink(std::move(eventSink))
    , workspaceURL(std::move(workspaceURL))
    , threadID(threadID)
    , userText(std::move(userText))
    , agentBinding(std::move(agentBinding))
{
}

void FinalCutAgentBrokerJob::setTask(const CancellationToken &task)
{
    bool cancelNow = false;
    {
        std::lock_guard lock(m_lock);
        m_task = task;
        cancelNow = m_cancelRequested;
    }
    // Whichever of setTask and cancelTask takes the lock second sees the other's mark and cancels.
    // That happens after unlocking, because the mutex is not recursive and cancelling may run
    // other code. The copy is needed since task is const.
    if (cancelNow)
        CancellationToken(task).cancel();
}

void FinalCutAgentBrokerJob::cancelTask()
{
    std::optional<CancellationToken> task;
    {
        std::lock_guard lock(m_lock);
        m_cancelRequested = true;
        task = m_task;
    }
    if (task)
        task->cancel();
}

void FinalCutAgentBrokerJob::setRuntime(std::shared_ptr<QuorvelFCPAgentRuntime> runtime)
{
    std::lock_guard lock(m_lock);
    m_runtime = std::move(runtime);
}

std::shared_ptr<QuorvelFCPAgentRuntime> FinalCutAgentBrokerJob::runtime() const
{
    std::lock_guard lock(m_lock);
    return m_runtime;
}

void FinalCutAgentBrokerJob::clearRuntime()
{
    std::lock_guard lock(m_lock);
    m_runtime.reset();
}

FinalCutAgentBrokerJob::Cleanup FinalCutAgentBrokerJob::claimCleanup()
{
    std::lock_guard lock(m_lock);
    // The stored OneShot doubles as the claimed flag: later callers get it with mustStart false.
    if (m_cleanupTask)
        return {*m_cleanupTask, false};
    m_cleanupTask = OneShot<>();
    return {*m_cleanupTask, true};
}

bool FinalCutAgentBrokerJob::claimTranscript()
{
    std::lock_guard lock(m_lock);
    // exchange returns the old value: false on the first call, giving true, and true from then on,
    // giving false.
    return !std::exchange(m_didRecordTranscript, true);
}

bool FinalCutAgentBrokerJob::claimFinish()
{
    std::lock_guard lock(m_lock);
    return !std::exchange(m_didFinish, true);
}

} // namespace quorvel
