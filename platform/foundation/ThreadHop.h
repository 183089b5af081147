#pragma once

#include <functional>
#include <memory>

namespace quorvel {

namespace detail {
struct ThreadMailbox;
}

// Runs work on the thread that captured it. The awaitable helpers of this folder capture the
// awaiting thread when a coroutine suspends and resume it there, whichever thread completed the
// work it waited for: a QCoro coroutine must never be resumed on a foreign thread.
class ThreadHop {
public:
    ThreadHop() = default;

    // The calling thread. A thread without a Qt event dispatcher (a plain std::thread, a process
    // drain) has no queue to post to; work for it then runs on the thread that posts it.
    static ThreadHop current();

    // Queues `work` on the captured thread by queued invocation, never inline, so a producer is
    // never re-entered by the consumer it wakes. Dropped once that thread has ended.
    void post(std::function<void()> work) const;

    bool runsInline() const { return !m_mailbox; }

private:
    explicit ThreadHop(std::shared_ptr<detail::ThreadMailbox> mailbox) : m_mailbox(std::move(mailbox)) {}

    std::shared_ptr<detail::ThreadMailbox> m_mailbox;
};

} // namespace quorvel
