#include "platform/xpc/XpcServingThreads.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace quorvel::XpcServingThreads {

namespace {

// How long a thread without a connection waits for the next one before it ends.
constexpr std::chrono::seconds idleLifetime{30};

struct Job {
    std::function<void()> function;
    bool handsOn = false;
};

struct Threads {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    // Threads waiting for a job; each takes one when it wakes.
    std::size_t waiting = 0;
};

// Never destroyed: a condition variable torn down at exit would wait for the threads that
// wait on it.
Threads &threads()
{
    static Threads *const shared = new Threads;
    return *shared;
}

// While a handing-on job runs: where run() leaves the first function it is given.
thread_local std::function<void()> *t_handedOn = nullptr;

void work();

void start(Job job)
{
    Threads &t = threads();
    {
        std::lock_guard lock(t.mutex);
        t.jobs.push_back(std::move(job));
        // A woken thread counts as waiting until it takes its job, as that job counts as queued:
        // with at least as many waiting as queued, every queued job has its thread.
        if (t.waiting >= t.jobs.size()) {
            t.wake.notify_one();
            return;
        }
    }
    std::thread(work).detach();
}

void runJob(Job job)
{
    if (!job.handsOn) {
        job.function();
        return;
    }
    std::function<void()> next;
    t_handedOn = &next;
    job.function();
    t_handedOn = nullptr;
    job.function = nullptr;
    if (next)
        next();
}

void work()
{
    Threads &t = threads();
    std::unique_lock lock(t.mutex);
    for (;;) {
        if (t.jobs.empty()) {
            ++t.waiting;
            const bool woken = t.wake.wait_for(lock, idleLifetime, [&t] { return !t.jobs.empty(); });
            --t.waiting;
            if (!woken)
                return;
        }
        Job job = std::move(t.jobs.front());
        t.jobs.pop_front();
        lock.unlock();
        runJob(std::move(job));
        lock.lock();
    }
}

} // namespace

void run(std::function<void()> function)
{
    if (t_handedOn && !*t_handedOn) {
        *t_handedOn = std::move(function);
        t_handedOn = nullptr;
        return;
    }
    start(Job{std::move(function), false});
}

void runHandingOn(std::function<void()> function)
{
    start(Job{std::move(function), true});
}

void prepare()
{
    {
        Threads &t = threads();
        std::lock_guard lock(t.mutex);
        if (t.waiting > t.jobs.size())
            return;
    }
    std::thread(work).detach();
}

} // namespace quorvel::XpcServingThreads
