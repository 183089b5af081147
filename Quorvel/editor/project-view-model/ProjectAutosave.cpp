#include "Quorvel/editor/project-view-model/ProjectAutosave.h"

#include "platform/foundation/CancelledError.h"
#include "platform/foundation/EventLoopTurn.h"
#include "platform/foundation/Sleep.h"
#include "platform/foundation/TaskScope.h"

namespace quorvel {

ProjectAutosave::ProjectAutosave(TaskScope &tasks, std::shared_ptr<Clock> clock, Host host)
    : m_tasks(tasks)
    , m_clock(std::move(clock))
    , m_host(std::move(host))
{
}

void ProjectAutosave::scheduleAutosave()
{
    if (!m_autosaveEnabled)
        return;
    // An edit refused here would wait for the next edit to be saved, and a last edit would not be
    // saved at all: it gets one trailing autosave when the window (or the running save) ends.
    const auto armTrailing = [this](Clock::Duration wait) {
        if (m_trailingAutosave)
            return;
        m_trailingAutosave.emplace();
        m_tasks.start([this, token = *m_trailingAutosave, wait] { return runTrailingAutosave(token, wait); });
    };
    // The save that holds the gate, a running autosave's among them, may have read the project
    // before this edit.
    if (m_host.saveInFlight()) {
        armTrailing(autosaveThrottle);
        return;
    }
    // An autosave still to take the gate reads the project after this edit.
    if (m_autosaveTask)
        return;
    const Clock::TimePoint now = m_clock->now();
    if (m_lastSaveTime && now - *m_lastSaveTime < autosaveThrottle) {
        armTrailing(*m_lastSaveTime + autosaveThrottle - now);
        return;
    }
    startAutosave();
}

void ProjectAutosave::stopAutosave()
{
    m_autosaveEnabled = false;
    if (m_autosaveTask)
        m_autosaveTask->cancel();
    m_autosaveTask.reset();
    if (m_trailingAutosave)
        m_trailingAutosave->cancel();
    m_trailingAutosave.reset();
}

void ProjectAutosave::restartAutosave()
{
    stopAutosave();
    m_autosaveEnabled = true;
}

void ProjectAutosave::cancelPendingRuns()
{
    for (std::optional<CancellationToken> *task : {&m_autosaveTask, &m_trailingAutosave})
        if (*task)
            (*task)->cancel();
}

void ProjectAutosave::startAutosave()
{
    if (m_trailingAutosave) {
        m_trailingAutosave->cancel();
        m_trailingAutosave.reset();
    }
    m_autosaveTask.emplace();
    m_tasks.start([this, token = *m_autosaveTask] { return runAutosave(token); });
}

QCoro::Task<> ProjectAutosave::runAutosave(CancellationToken token)
{
    const std::weak_ptr<const void> owner = m_host.lifetime();
    // Runs from the event loop, not inside the edit that asked for it; a teardown before the turn
    // ends it as cancelled.
    QCoro::Task<> turn = nextEventLoopTurn(token, m_host.context);
    co_await std::move(turn);
    if (owner.expired())
        co_return;
    if (token.isCancelled())
        co_return; // whoever cancelled it has let it go
    QCoro::Task<> saving = m_host.save();
    co_await std::move(saving);
    if (!token.isCancelled())
        m_autosaveTask.reset();
}

QCoro::Task<> ProjectAutosave::runTrailingAutosave(CancellationToken token, Clock::Duration wait)
{
    const std::weak_ptr<const void> owner = m_host.lifetime();
    try {
        co_await sleep(wait, token, m_clock);
    } catch (const CancelledError &) {
        co_return;
    }
    const auto self = owner.lock();
    if (!self || token.isCancelled())
        co_return;
    m_trailingAutosave.reset();
    scheduleAutosave();
}

} // namespace quorvel
