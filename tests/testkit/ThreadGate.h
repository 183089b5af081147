#pragma once

#include <condition_variable>
#include <mutex>

namespace quorvel::testing {

// A gate a double's own threads wait at until the test opens it, in place of a sleep loop over a
// flag: the waiter goes on the moment it opens. Assigning true opens it and false closes it
// again, as with the flag it stands for.
class ThreadGate {
public:
    ThreadGate &operator=(bool open)
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = open;
        }
        m_changed.notify_all();
        return *this;
    }

    explicit operator bool() const
    {
        std::lock_guard lock(m_mutex);
        return m_open;
    }

    void waitOpen() const
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_open = false;
};

} // namespace quorvel::testing
