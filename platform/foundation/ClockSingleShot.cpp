#include "platform/foundation/ClockSingleShot.h"

#include <QMetaObject>

namespace quorvel {

// Read and written on the owner's thread only; the clock's callback merely queues to it.
struct ClockSingleShot::State {
    std::function<void()> timeout;
    // Raised by every start and stop, so a timeout queued before them finds itself stale.
    quint64 generation = 0;
    bool active = false;
};

ClockSingleShot::ClockSingleShot(QObject *owner, std::function<void()> timeout, std::shared_ptr<Clock> clock)
    : m_owner(owner), m_clock(std::move(clock)), m_state(std::make_shared<State>())
{
    m_state->timeout = std::move(timeout);
}

ClockSingleShot::~ClockSingleShot()
{
    // The state itself may outlive the timer inside a timeout that destroys it; stopped, it runs
    // nothing more.
    stop();
}

void ClockSingleShot::start(Clock::Duration delay)
{
    m_timer.cancel();
    const quint64 generation = ++m_state->generation;
    m_state->active = true;
    const std::weak_ptr<State> weak = m_state;
    const QPointer<QObject> owner = m_owner;
    m_timer = m_clock->scheduleAfter(delay, [weak, owner, generation] {
        if (!owner)
            return;
        QMetaObject::invokeMethod(
            owner.data(),
            [weak, generation] {
                const std::shared_ptr<State> state = weak.lock();
                if (!state || state->generation != generation || !state->active)
                    return;
                state->active = false;
                if (state->timeout)
                    state->timeout();
            },
            Qt::QueuedConnection);
    });
}

void ClockSingleShot::stop()
{
    m_timer.cancel();
    ++m_state->generation;
    m_state->active = false;
}

bool ClockSingleShot::isActive() const
{
    return m_state->active && m_owner;
}

} // namespace quorvel
