#include "Quorvel/editor/services/cloudsync/CloudBackupExecutor.h"

namespace quorvel {

CloudBackupExecutor &CloudBackupExecutor::shared()
{
    // Never destroyed: a job still running at exit finishes against a live table.
    static CloudBackupExecutor *const executor = new CloudBackupExecutor;
    return *executor;
}

CloudBackupExecutor::Handover CloudBackupExecutor::enqueue(const QUuid &project)
{
    const std::lock_guard lock(m_mutex);
    Handover handover;
    handover.ticket = ++m_nextTicket;
    if (const auto found = m_tails.constFind(project); found != m_tails.constEnd())
        handover.previous = found->done;
    m_tails.insert(project, {handover.ticket, handover.done});
    return handover;
}

void CloudBackupExecutor::finish(const QUuid &project, std::uint64_t ticket, const OneShot<> &done)
{
    {
        const std::lock_guard lock(m_mutex);
        if (const auto found = m_tails.constFind(project); found != m_tails.constEnd() && found->ticket == ticket)
            m_tails.erase(found);
    }
    // Outside the lock: the next job resumes from here.
    done.resume();
}

} // namespace quorvel
