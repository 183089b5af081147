#pragma once

#include "platform/foundation/OneShot.h"

#include <QCoroTask>

#include <deque>

namespace quorvel {

class TaskScope;

// Lets one read-modify-write of the open project's record run at a time across its awaited
// write: saves, saving mutations, asset removals and a cloud restore take it in strict arrival
// order. Main thread only.
class ProjectSaveGate {
public:
    // Releases the gate when its holder's scope ends, on every path out of it.
    class Hold {
    public:
        explicit Hold(ProjectSaveGate &gate) : m_gate(gate) {}
        ~Hold() { m_gate.release(); }
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        ProjectSaveGate &m_gate;
    };

    // A waiter when `tasks` ends ends with CancelledError.
    explicit ProjectSaveGate(TaskScope &tasks) : m_tasks(tasks) {}
    ProjectSaveGate(const ProjectSaveGate &) = delete;
    ProjectSaveGate &operator=(const ProjectSaveGate &) = delete;

    // Returns once the caller holds the gate; waiters are served in arrival order.
    QCoro::Task<> acquire();
    void release();
    bool isHeld() const { return m_held; }

private:
    TaskScope &m_tasks;
    // Held while set; waiters oldest first, empty when the gate is free.
    bool m_held = false;
    std::deque<OneShot<>> m_waiters;
};

} // namespace quorvel
