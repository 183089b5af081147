#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace quorvel {

namespace detail {

// One scheduled callback. Firing and cancelling race for the single move out of `pending`.
struct TimerState {
    enum Phase { pending, fired, cancelled };

    explicit TimerState(std::function<void()> callback) : callback(std::move(callback)) {}

    // Runs the callback unless the timer was cancelled first.
    void fire();
    // Returns true when this call stopped the timer before it fired; the callback is let go.
    bool cancel();

    std::atomic<int> phase{pending};
    std::function<void()> callback;
};

} // namespace detail

// A timer scheduled on a Clock. Dropping the handle leaves the timer running. An object that
// keeps its timer's state inside itself (Clock::schedule) cancels through that state instead:
// a handle held there would keep the object alive.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<detail::TimerState> state) : m_state(std::move(state)) {}

    // Returns true when this call stopped the timer before it fired.
    bool cancel();
    bool isPending() const;

private:
    std::shared_ptr<detail::TimerState> m_state;
};

} // namespace quorvel
