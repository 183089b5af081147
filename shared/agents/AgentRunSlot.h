#pragma once

#include "shared/agents/AgentProcessRun.h"

#include <QtGlobal>

#include <memory>

namespace quorvel {

// The one print-mode run a backend has in flight, the process it runs once launched, and
// whether the user cancelled it. A cancel that arrives while the process is still being launched
// is kept: the process is ended as soon as it is there. Lives on the backend's thread.
class AgentRunSlot {
public:
    AgentRunSlot() = default;
    AgentRunSlot(const AgentRunSlot &) = delete;
    AgentRunSlot &operator=(const AgentRunSlot &) = delete;
    // Ends the process group of a run still in flight.
    ~AgentRunSlot();

    // A new message is being sent: no cancel of the user's stands any more.
    void clearCancel() { m_cancelledByUser = false; }
    // The run being launched; cancel() from now on ends it.
    void hold(std::shared_ptr<AgentProcessRun> run) { m_run = std::move(run); }
    void launchFailed() { m_run.reset(); }
    // The run's process is there: kept in the slot, or ended at once when the user cancelled
    // meanwhile (then false).
    bool launched(const std::shared_ptr<AgentProcessRun> &run, qint32 pid);
    // The run has ended; the slot empties unless a newer run took it.
    void finished(const std::shared_ptr<AgentProcessRun> &run);
    // The user's cancel: the run's process group is ended and the slot emptied.
    void cancel();

    bool wasCancelledByUser() const { return m_cancelledByUser; }
    // The running process; 0 when none.
    qint32 processPID() const { return m_pid; }

private:
    std::shared_ptr<AgentProcessRun> m_run;
    qint32 m_pid = 0;
    bool m_cancelledByUser = false;
};

} // namespace quorvel
