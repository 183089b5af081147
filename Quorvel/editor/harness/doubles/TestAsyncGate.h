#pragma once

#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/OneShot.h"

#include <QCoroTask>

#include <mutex>
#include <vector>

namespace quorvel {

// A gate a suite holds shut while the work under test reaches it: wait() parks until open() is
// called (at once when the gate is already open); open() wakes the parked waiters in the order in
// which they arrived. Safe from any thread; each waiter is woken on its own thread.
class TestAsyncGate {
public:
    QCoro::Task<> wait(CancellationToken token);
    void open();
    bool isOpen() const;

private:
    mutable std::mutex m_mutex;
    bool m_isOpen = false;
    std::vector<OneShot<>> m_continuations;
};

// A count that work under test raises and a suite waits on: waitUntil(target) parks until the
// count has reached target; increment() raises it by one and wakes, in arrival order, every
// waiter whose target it has reached.
class TestAsyncCounter {
public:
    qint64 increment();
    QCoro::Task<> waitUntil(qint64 target, CancellationToken token);
    qint64 count() const;

private:
    struct Waiter {
        qint64 target;
        OneShot<> continuation;
    };
    mutable std::mutex m_mutex;
    qint64 m_count = 0;
    std::vector<Waiter> m_continuations;
};

} // namespace quorvel
