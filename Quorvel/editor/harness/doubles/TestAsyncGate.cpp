/*
 * Lets coroutines park until a gate opens or a count reaches a target. A waiter checks the
 * condition and registers its continuation under one lock, and the waking side changes the state
 * and collects continuations under that same lock, then resumes them after letting go.
 */
#include "Quorvel/editor/harness/doubles/TestAsyncGate.h"

namespace quorvel {

QCoro::Task<> TestAsyncGate::wait(CancellationToken token)
{
    OneShot<> continuation;
    {
        std::lock_guard lock(m_mutex);
        // Checking and registering under one lock keeps open() from slipping in between, which
        // would leave this waiter parked with nobody to wake it.
        if (m_isOpen)
            co_return;
        m_continuations.push_back(continuation);
    }
    QCoro::Task<> parked = continuation.wait(std::move(token));
    co_await parked;
}

void TestAsyncGate::open()
{
    std::vector<OneShot<>> waiting;
    {
        std::lock_guard lock(m_mutex);
        m_isOpen = true;
        waiting.swap(m_continuations);
    }
    for (const OneShot<> &continuation : waiting)
        continuation.resume();
}

bool TestAsyncGate::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_isOpen;
}

qint64 TestAsyncCounter::increment()
{
    std::vector<OneShot<>> reached;
    qint64 count = 0;
    {
        std::lock_guard lock(m_mutex);
        count = ++m_count;
        std::erase_if(m_continuations, [&](const Waiter &waiter) {
            if (waiter.target > count)
                return false;
            // With waiters for 2 and 3, the increment to 2 moves out the first and keeps the
            // second.
            reached.push_back(waiter.continuation);
            return true;
        });
    }
    for (const OneShot<> &continuation : reached)
        continuation.resume();
    return count;
}

QCoro::Task<> TestAsyncCounter::waitUntil(qint64 target, CancellationToken token)
{
    OneShot<> continuation;
    {
        std::lock_guard lock(m_mutex);
        if (m_count >= target)
            co_return;
        m_continuations.push_back({target, continuation});
    }
    QCoro::Task<> parked = continuation.wait(std::move(token));
    co_await parked;
}

qint64 TestAsyncCounter::count() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

} // namespace quorvel
