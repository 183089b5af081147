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

    // As post(), except while a Draining lives on the calling thread and the captured thread is
    // the calling one: then `work` runs at once. A coroutine's owner drains while it tears down,
    // so that the frames its cancellation wakes run to their end before its members go.
    void resumeOrPost(std::function<void()> work) const;
    // Whether resumeOrPost() called now, on this thread, would queue its work rather than run it.
    bool wouldPostFromHere() const;

    // Runs the work already posted to the calling thread, at once; returns whether there was a
    // queue to run. A teardown runs it to end frames whose resumption was queued before it.
    static bool runPostedHere();

    // Marks the calling thread as draining for its own lifetime (TaskScope's teardown).
    class [[nodiscard]] Draining {
    public:
        Draining();
        ~Draining();
        Draining(const Draining &) = delete;
        Draining &operator=(const Draining &) = delete;
    };

private:
    explicit ThreadHop(std::shared_ptr<detail::ThreadMailbox> mailbox) : m_mailbox(std::move(mailbox)) {}

    std::shared_ptr<detail::ThreadMailbox> m_mailbox;
};

} // namespace quorvel
