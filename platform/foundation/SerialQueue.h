#pragma once

#include "platform/foundation/AsyncJob.h"

#include <QString>

#include <functional>
#include <memory>

namespace quorvel {

// One worker thread with its own event loop that runs jobs one at a time, in the order they
// were posted, from any thread; the thread starts with the first job. A job that is a coroutine holds the queue until it has finished
// (a task chain), and its awaits resume on the worker. Serial dispatch queues and task chains
// of the system are all this class.
//
//     SerialQueue queue(QStringLiteral("workspace.index"));
//     queue.post([] { ... });                                    // fire and forget
//     int n = co_await queue.run([] { return count(); });       // resumes on this thread
//     int m = queue.runSync([] { return count(); });            // blocks this thread
class SerialQueue {
public:
    explicit SerialQueue(const QString &name = QString());
    // Runs every job already posted, then stops the worker. Never destroy a queue from its jobs.
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    // An error escaping a posted job is logged and dropped; the queue goes on.
    void post(std::function<void()> job);
    void postTask(std::function<QCoro::Task<>()> job);

    // Runs `job` (plain, or returning a QCoro::Task) on the worker and completes with its value
    // or error on the awaiting coroutine's thread.
    template <typename F>
    QCoro::Task<detail::JobResult<F>> run(F job)
    {
        OneShot<detail::JobResult<F>> done;
        postSettling(std::move(job), done);
        return done.wait();
    }

    // The same, except that the wait ends with CancelledError once `token` is cancelled; the
    // job still runs to its end on the worker, and its value is dropped.
    template <typename F>
    QCoro::Task<detail::JobResult<F>> run(F job, CancellationToken token)
    {
        OneShot<detail::JobResult<F>> done;
        postSettling(std::move(job), done);
        return done.wait(std::move(token));
    }

    // Runs a plain job on the worker and blocks until it returns; runs it at once when called
    // from the worker itself, which would otherwise wait for itself.
    template <typename F>
    detail::JobResult<F> runSync(F job)
    {
        static_assert(!detail::isCoroutineJob<F>, "runSync takes plain jobs; await run() for coroutines");
        if (isCurrent())
            return job();
        OneShot<detail::JobResult<F>> done;
        post(detail::settling(std::move(job), done));
        return done.waitBlocking();
    }

    // Whether the calling thread is this queue's worker.
    bool isCurrent() const;

private:
    template <typename F>
    void postSettling(F job, const OneShot<detail::JobResult<F>> &done)
    {
        if constexpr (detail::isCoroutineJob<F>) {
            postTask([job = detail::makeCopyable(std::move(job)), done] { return detail::settleAfter(job, done); });
        } else {
            post(detail::settling(std::move(job), done));
        }
    }

    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

} // namespace quorvel
