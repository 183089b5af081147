#pragma once

#include <exception>
#include <functional>
#include <future>
#include <mutex>

namespace quorvel {

// One run of a piece of work at a time, shared by every caller that asks while it runs: the
// first caller runs it outside the lock, the others wait for its result, and everyone gets the
// same answer, or the same exception when the work throws. The next call after a run has ended
// starts a new one, whether the last ended in a result or an exception.
template <class T>
class SingleFlight {
public:
    T run(const std::function<T()> &work)
    {
        std::shared_future<T> flight;
        std::promise<T> promise;
        bool leader = false;
        {
            std::lock_guard lock(m_mutex);
            if (!m_flight.valid()) {
                m_flight = promise.get_future().share();
                leader = true;
            }
            flight = m_flight;
        }
        if (leader) {
            try {
                promise.set_value(work());
            } catch (...) {
                promise.set_exception(std::current_exception());
            }
            std::lock_guard lock(m_mutex);
            m_flight = {};
        }
        return flight.get();
    }

private:
    std::mutex m_mutex;
    std::shared_future<T> m_flight; // guarded by m_mutex
};

} // namespace quorvel
