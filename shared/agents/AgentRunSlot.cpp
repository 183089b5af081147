/*
 * Tracks the run in flight so that a cancel reaches it during or after its launch; a run passes
 * through hold(), launched() and finished() in that order.
 */
#include "shared/agents/AgentRunSlot.h"

namespace quorvel {

AgentRunSlot::~AgentRunSlot()
{
    if (m_run)
        m_run->terminate();
}

bool AgentRunSlot::launched(const std::shared_ptr<AgentProcessRun> &run, qint32 pid)
{
    m_pid = pid;
    if (m_cancelledByUser) {
        // The cancel came before there was a child to signal, so the run is ended again.
        run->terminate();
        return false;
    }
    m_run = run; // a cancel during the launch cleared it
    return true;
}

void AgentRunSlot::finished(const std::shared_ptr<AgentProcessRun> &run)
{
    if (m_run == run)
        m_run.reset();
    m_pid = 0;
}

void AgentRunSlot::cancel()
{
    if (m_run) {
        m_cancelledByUser = true;
        m_run->terminate();
    }
    m_run.reset();
    m_pid = 0;
}

} // namespace quorvel
