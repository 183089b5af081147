#pragma once

#include "platform/foundation/AsyncJob.h"

#include <chrono>
#include <functional>
#include <limits>
#include <memory>

namespace quorvel {

// Threads of our own for long blocking work (file hashing, waiting on a child, a blocking
// socket read), so it never occupies an event loop. A thread is added whenever work arrives
// and none is idle, up to a cap: unlike QThreadPool::globalInstance(), sized to the cores, a
// few long blockers on a 2-core machine do not starve the rest.
//
//     QByteArray digest = co_await BlockingExecutor::shared().runBlocking([path] { return hashFile(path); });
class BlockingExecutor {
public:
    // A cap of asManyAsNeeded starts a thread for every piece of work that finds none idle, for as
    // long as the system lets the process start threads; past that the work waits its turn.
    static constexpr int asManyAsNeeded = std::numeric_limits<int>::max();

    // `idleClass`: every thread in the scheduler's idle class (see moveCurrentThreadToIdleClass).
    explicit BlockingExecutor(int maxThreads = 64, int niceSteps = 0, bool idleClass = false);
    // Runs the work already posted, then joins the threads.
    ~BlockingExecutor();
    BlockingExecutor(const BlockingExecutor &) = delete;
    BlockingExecutor &operator=(const BlockingExecutor &) = delete;

    // The process-wide executor. It is never destroyed, so work still blocked at exit cannot
    // hold the process up.
    static BlockingExecutor &shared();
    // The process-wide executor of background work of utility priority (proxies built ahead,
    // prewarming): its threads run far below the rest of the process, the pictures and sound of
    // playback included, so that such work takes only cores nothing else wants. Never destroyed.
    static BlockingExecutor &utility();
    // The process-wide executor of background pictures decoded for later (frames loaded around a
    // playhead at rest, the skim index): its threads run in the scheduler's idle class, only on
    // cores nothing else of any priority wants. Only work that takes no lock other work waits for
    // goes here (see runAndWait): a thread of that class may wait long for a core, and any wake of
    // another thread preempts it at once, its lock held. Never destroyed.
    static BlockingExecutor &idle();
    // The process-wide executor of background work that waits for a thread of the idle class (a
    // run handing each of its decodes to idle() and answering them, a decoder of that class being
    // closed, which joins its threads): at utility's priority, but apart from utility(), so that
    // however many of them wait for cores nothing else wants, the utility work someone waits for
    // (a workspace deployed, an upload) never queues behind them. Never destroyed.
    static BlockingExecutor &besideIdle();

    // An error escaping posted work is logged and dropped.
    void post(std::function<void()> work);

    // Runs `work` on an executor thread; completes with its value or error on the awaiting
    // coroutine's thread.
    template <typename F>
    QCoro::Task<detail::JobResult<F>> runBlocking(F work)
    {
        static_assert(!detail::isCoroutineJob<F>, "runBlocking takes blocking work, not coroutines");
        OneShot<detail::JobResult<F>> done;
        post(detail::settling(std::move(work), done));
        return done.wait();
    }

    // The same, except that the wait ends with CancelledError once `token` is cancelled; the
    // work, which cannot be stopped, still runs to its end on its thread.
    template <typename F>
    QCoro::Task<detail::JobResult<F>> runBlocking(F work, CancellationToken token)
    {
        static_assert(!detail::isCoroutineJob<F>, "runBlocking takes blocking work, not coroutines");
        OneShot<detail::JobResult<F>> done;
        post(detail::settling(std::move(work), done));
        return done.wait(std::move(token));
    }

    // Runs `work` on an executor thread and blocks the calling thread until it has run, giving its
    // value or rethrowing its error. For a thread that hands one step (a decode) to a thread of
    // another class and keeps the locks of the rest to itself.
    template <typename F>
    detail::JobResult<F> runAndWait(F work)
    {
        static_assert(!detail::isCoroutineJob<F>, "runAndWait takes blocking work, not coroutines");
        OneShot<detail::JobResult<F>> done;
        post(detail::settling(std::move(work), done));
        return done.waitBlocking();
    }

    int threadCount() const;

    // Waits until nothing is queued and no thread runs work, at most `bound`; false when the
    // bound passed first. For a teardown that must not leave work running past it.
    bool waitUntilIdle(std::chrono::milliseconds bound) const;

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

} // namespace quorvel
