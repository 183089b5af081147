#include "Quorvel/editor/project-view-model/ProjectSaveGate.h"

#include "platform/foundation/TaskScope.h"

namespace quorvel {

QCoro::Task<> ProjectSaveGate::acquire()
{
    if (!m_held) {
        m_held = true;
        co_return;
    }
    OneShot<> turn;
    m_waiters.push_back(turn);
    // The gate is handed over with m_held still set, so no newcomer overtakes a waiter.
    co_await turn.wait(m_tasks.token());
}

void ProjectSaveGate::release()
{
    if (!m_waiters.empty()) {
        OneShot<> next = m_waiters.front();
        m_waiters.pop_front();
        next.resume();
        return;
    }
    m_held = false;
}

} // namespace quorvel
