/*
 * Admits queued jobs up to a limit through one loop, startMore, which both add() and the end of a
 * job enter. A job runs in its own runJob frame, which reports to jobEnded and so looks for more
 * work. These frames share ownership of the State, so jobs can go on after the TaskGroup is gone.
 * The mutex guards the queue, counters and first error, and is released before a job is started,
 * the token cancelled or a waiter resumed.
 */
#include "platform/foundation/TaskGroup.h"

#include "platform/foundation/OneShot.h"

#include <deque>
#include <mutex>
#include <vector>

namespace quorvel {

struct TaskGroup::State {
    using Job = std::function<QCoro::Task<>()>;

    const int limit;
    mutable std::mutex mutex;
    std::deque<Job> pending;
    int running = 0;
    bool starting = false;
    std::exception_ptr firstError;
    CancellationToken token;
    std::vector<OneShot<>> idleWaiters;

    // A limit of 0 or -3 becomes 1; otherwise no job could start and waitAll() would hang.
    explicit State(int maxConcurrent) : limit(std::max(1, maxConcurrent)) {}

    bool isIdleLocked() const { return running == 0 && pending.empty(); }

    // One starter at a time: a job that ends at once while being started would otherwise start
    // the next one from inside this loop, nesting as deep as the queue is long.
    static void startMore(const std::shared_ptr<State> &self)
    {
        {
            std::lock_guard lock(self->mutex);
            if (self->starting)
                return;
            self->starting = true;
        }
        for (;;) {
            Job job;
            {
                std::lock_guard lock(self->mutex);
                // Clearing the flag under the same lock as this check leaves no gap: a job added
                // or ended afterwards finds it false and runs its own loop.
                if (self->running >= self->limit || self->pending.empty()) {
                    self->starting = false;
                    break;
                }
                job = std::move(self->pending.front());
                self->pending.pop_front();
                ++self->running;
            }
            runJob(self, std::move(job));
        }
        wakeIfIdle(self);
    }

    // Both parameters are taken by value: a coroutine lambda reads its captures from the closure,
    // so `job` must live in this frame until the work ends.
    static QCoro::Task<> runJob(std::shared_ptr<State> self, Job job)
    {
        std::exception_ptr error;
        try {
            co_await job();
        } catch (...) {
            error = std::current_exception();
        }
        jobEnded(self, error);
    }

    static void jobEnded(const std::shared_ptr<State> &self, std::exception_ptr error)
    {
        bool firstFailure = false;
        {
            std::lock_guard lock(self->mutex);
            --self->running;
            // Later errors, such as the CancelledErrors this cancellation causes, never replace
            // the first.
            if (error && !self->firstError) {
                self->firstError = error;
                self->pending.clear();
                firstFailure = true;
            }
        }
        if (firstFailure)
            self->token.cancel();
        startMore(self);
    }

    static void wakeIfIdle(const std::shared_ptr<State> &self)
    {
        std::vector<OneShot<>> woken;
        {
            std::lock_guard lock(self->mutex);
            if (self->isIdleLocked())
                woken.swap(self->idleWaiters);
        }
        for (const auto &waiter : woken)
            waiter.resume();
    }
};

TaskGroup::TaskGroup(int maxConcurrent)
    : m_state(std::make_shared<State>(maxConcurrent))
{
}

void TaskGroup::add(std::function<QCoro::Task<>()> job)
{
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->firstError)
            return;
        m_state->pending.push_back(std::move(job));
    }
    State::startMore(m_state);
}

QCoro::Task<> TaskGroup::waitAll()
{
    std::shared_ptr<State> state = m_state;
    OneShot<> idle;
    {
        // Checking and registering under one lock keeps the last job from ending in between, which
        // would leave this waiter asleep.
        std::lock_guard lock(state->mutex);
        if (state->isIdleLocked())
            idle.resume();
        else
            state->idleWaiters.push_back(idle);
    }
    co_await idle.wait();
    std::lock_guard lock(state->mutex);
    // The error is never cleared, so later calls throw it again.
    if (state->firstError)
        std::rethrow_exception(state->firstError);
}

CancellationToken TaskGroup::token() const
{
    return m_state->token;
}

int TaskGroup::runningCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->running;
}

} // namespace quorvel
