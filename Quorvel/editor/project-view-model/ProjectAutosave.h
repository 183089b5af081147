#pragma once

#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/Clock.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace quorvel {

class TaskScope;

// The open project's autosave: an edit asks for a save, which runs from the event loop rather
// than inside the edit, at most one a second; an edit that the window or a running save turns
// away gets one trailing save when that ends, so the last edit is always saved.
//
// Main thread only; the saves run in the owner's task scope.
class ProjectAutosave {
public:
    static constexpr auto autosaveThrottle = std::chrono::milliseconds(1000);

    // The save an autosave runs and what tells it a save is under way.
    struct Host {
        // Whether a save holds the save gate now (it may have read the project before the edit).
        std::function<bool()> saveInFlight;
        // The open project written behind the save gate, in the owner's task scope.
        std::function<QCoro::Task<>()> save;
        // The owner's lifetime: a run that wakes after it went does nothing.
        std::function<std::weak_ptr<const void>()> lifetime;
        // The object whose event loop turn a run waits for; the turn never comes once it goes.
        const QObject *context = nullptr;
    };

    // `tasks` outlives this object.
    ProjectAutosave(TaskScope &tasks, std::shared_ptr<Clock> clock, Host host);
    ProjectAutosave(const ProjectAutosave &) = delete;
    ProjectAutosave &operator=(const ProjectAutosave &) = delete;

    // Asks for an autosave of the open project; nothing while autosave is off.
    void scheduleAutosave();
    bool autosaveEnabled() const { return m_autosaveEnabled; }
    void setAutosaveEnabled(bool enabled) { m_autosaveEnabled = enabled; }
    // Off, with the scheduled and trailing runs cancelled.
    void stopAutosave();
    // Stopped, then on again.
    void restartAutosave();
    // Whether an autosave is scheduled, running or waiting for the end of its window.
    bool hasPendingAutosave() const { return m_autosaveTask.has_value() || m_trailingAutosave.has_value(); }
    std::optional<Clock::TimePoint> lastSaveTime() const { return m_lastSaveTime; }
    // A save ended now: the next autosave waits out the window from here.
    void noteSaved() { m_lastSaveTime = m_clock->now(); }
    // The owner's teardown: the pending runs told to end, still counted as pending.
    void cancelPendingRuns();

private:
    void startAutosave();
    QCoro::Task<> runAutosave(CancellationToken token);
    QCoro::Task<> runTrailingAutosave(CancellationToken token, Clock::Duration wait);

    TaskScope &m_tasks;
    std::shared_ptr<Clock> m_clock;
    Host m_host;
    bool m_autosaveEnabled = true;
    std::optional<Clock::TimePoint> m_lastSaveTime;
    std::optional<CancellationToken> m_autosaveTask;
    std::optional<CancellationToken> m_trailingAutosave;
};

} // namespace quorvel
