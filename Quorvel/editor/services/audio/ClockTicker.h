#pragma once

#include "shared/ui-kit/KitAnimation.h"

#include <QObject>

#include <chrono>
#include <functional>

namespace quorvel {

// A repeating timer on the process clock (so tests step it with a manual clock), ticking on the
// owner's thread. Stopping, or starting again, drops a tick already on its way.
class ClockTicker {
public:
    explicit ClockTicker(QObject *owner) : m_call(owner) {}

    void start(std::chrono::nanoseconds interval, std::function<void()> tick);
    void stop();
    bool isRunning() const { return m_running; }

private:
    void scheduleNext();

    DelayedCall m_call;
    std::chrono::nanoseconds m_interval{};
    std::function<void()> m_tick;
    bool m_running = false;
};

} // namespace quorvel
