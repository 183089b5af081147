/*
 * Keeps the cancelled flag and the pending callbacks in one State that copies of a token share,
 * guarded by its mutex. Cancelling sets the flag and then drains the callbacks in registration
 * order, with the mutex released around each call. Once the flag is set, nothing more is added to
 * the list, so the drain ends.
 */
#include "platform/foundation/CancellationToken.h"

#include "platform/foundation/CancelledError.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace quorvel {

struct CancellationToken::State {
    std::mutex mutex;
    std::condition_variable callbackReturned;
    bool cancelled = false;
    // Starts at 1 because 0 stands for no registration.
    Registration nextRegistration = 1;
    std::vector<std::pair<Registration, std::function<void()>>> callbacks;
    // The callback now being run by cancel(), or 0 between callbacks; unregister() waits on it.
    Registration running = 0;
    std::thread::id runningThread;
};

CancellationToken::CancellationToken()
    : m_state(std::make_shared<State>())
{
}

bool CancellationToken::cancel()
{
    State &state = *m_state;
    std::unique_lock lock(state.mutex);
    if (state.cancelled)
        return false;
    // Set before any callback runs, so a second cancel() returns false at once, even while the
    // first is still running callbacks.
    state.cancelled = true;
    state.runningThread = std::this_thread::get_id();
    // Taken one at a time so that unregister() of a callback not yet run still removes it.
    while (!state.callbacks.empty()) {
        auto [registration, callback] = std::move(state.callbacks.front());
        state.callbacks.erase(state.callbacks.begin());
        state.running = registration;
        // Unlocked so that the callback can itself use the token; the mutex is not recursive.
        lock.unlock();
        callback();
        lock.lock();
        state.running = 0;
        state.callbackReturned.notify_all();
    }
    return true;
}

bool CancellationToken::isCancelled() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancelledError();
}

CancellationToken::Registration CancellationToken::onCancel(std::function<void()> callback)
{
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->cancelled) {
            const Registration registration = m_state->nextRegistration++;
            m_state->callbacks.emplace_back(registration, std::move(callback));
            return registration;
        }
    }
    // Reached only when already cancelled, and outside the lock for the same reason as in
    // cancel().
    callback();
    return 0;
}

bool CancellationToken::unregister(Registration registration)
{
    if (registration == 0)
        return false;
    State &state = *m_state;
    std::unique_lock lock(state.mutex);
    for (auto it = state.callbacks.begin(); it != state.callbacks.end(); ++it) {
        if (it->first == registration) {
            state.callbacks.erase(it);
            return true;
        }
    }
    // A callback that unregisters itself must not wait here, as it would be waiting for its own
    // return.
    if (state.running == registration && state.runningThread != std::this_thread::get_id())
        state.callbackReturned.wait(lock, [&] { return state.running != registration; });
    return false;
}

CancellationRegistration::CancellationRegistration(CancellationToken token, std::function<void()> callback)
    : m_token(std::move(token))
    , m_registration(m_token.onCancel(std::move(callback)))
{
}

CancellationRegistration::~CancellationRegistration()
{
    unregister();
}

bool CancellationRegistration::unregister()
{
    // Leaves 0 behind, so the destructor does nothing after an explicit unregister().
    return m_token.unregister(std::exchange(m_registration, 0));
}

} // namespace quorvel
