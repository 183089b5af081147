#pragma once

#include "platform/foundation/Clock.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace quorvel {

// A restartable single-shot timer on a Clock (the process clock unless given) whose timeout runs
// on its owner's thread, queued there. Starting it again moves its timeout; a timeout never runs
// after stop(), after a later start() or once the owner or the timer has gone. Unlike a QTimer,
// a test that installs a ManualClock moves it by advancing that clock.
class ClockSingleShot {
public:
    ClockSingleShot(QObject *owner, std::function<void()> timeout, std::shared_ptr<Clock> clock = Clock::shared());
    ~ClockSingleShot();
    ClockSingleShot(const ClockSingleShot &) = delete;
    ClockSingleShot &operator=(const ClockSingleShot &) = delete;

    void start(Clock::Duration delay);
    void stop();
    // Started, its timeout not yet run, and its owner still there to run it.
    bool isActive() const;

private:
    struct State;

    QPointer<QObject> m_owner;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<State> m_state;
    TimerHandle m_timer;
};

} // namespace quorvel
