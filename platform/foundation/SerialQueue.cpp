/*
 * Runs posted jobs in order on one lazily started thread. Posting puts a Job into a deque guarded
 * by a mutex, and the post that finds the queue idle schedules a drain coroutine on the worker,
 * which takes jobs until the deque is empty. The draining flag ties the sides together: it keeps a
 * second drain from starting, and the destructor waits for it to clear before stopping the thread.
 */
#include "platform/foundation/SerialQueue.h"

#include "platform/foundation/ThreadPriority.h"

#include <QDebug>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace quorvel {

namespace {

// post fills plain and postTask fills coroutine; drain tests plain to choose.
struct Job {
    std::function<void()> plain;
    std::function<QCoro::Task<>()> coroutine;
};

void logEscapedError(const QString &queueName, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &exception) {
        qWarning().noquote() << "Job on queue" << queueName << "failed:" << exception.what();
    } catch (...) {
        qWarning().noquote() << "Job on queue" << queueName << "failed";
    }
}

} // namespace

struct SerialQueue::Impl {
    QThread thread;
    std::unique_ptr<QObject> worker = std::make_unique<QObject>();
    std::mutex mutex;
    std::condition_variable drained;
    std::deque<Job> jobs;
    bool draining = false;
    bool started = false;

    void enqueue(const std::shared_ptr<Impl> &self, Job job)
    {
        {
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
            if (draining)
                return;
            draining = true;
            // The worker starts with the first job: a queue that is never used costs no thread.
            // Started at the process's priority: the first poster may be a lowered thread.
            if (!std::exchange(started, true))
                startThreadsAtProcessPriority([this] { thread.start(); });
        }
        // Queued delivery makes drain run in the worker's event loop; if that loop is not running
        // yet, the event waits for it.
        QMetaObject::invokeMethod(worker.get(), [self] { drain(self); }, Qt::QueuedConnection);
    }

    std::optional<Job> take()
    {
        std::lock_guard lock(mutex);
        if (jobs.empty()) {
            // Cleared under the lock that saw the deque empty, so a job posted at this moment is
            // either taken here or starts a new drain.
            draining = false;
            drained.notify_all();
            return std::nullopt;
        }
        Job job = std::move(jobs.front());
        jobs.pop_front();
        return job;
    }

    // Takes self by value so that the coroutine frame owns the Impl across suspensions, after the
    // posted lambda is gone.
    static QCoro::Task<> drain(std::shared_ptr<Impl> self)
    {
        while (auto job = self->take()) {
            try {
                if (job->plain)
                    job->plain();
                else
                    co_await job->coroutine();
            } catch (...) {
                logEscapedError(self->thread.objectName(), std::current_exception());
            }
        }
    }
};

SerialQueue::SerialQueue(const QString &name)
    : m_impl(std::make_shared<Impl>())
{
    m_impl->thread.setObjectName(name.isEmpty() ? QStringLiteral("SerialQueue") : name);
    m_impl->worker->moveToThread(&m_impl->thread);
}

SerialQueue::~SerialQueue()
{
    // On the worker the wait below would never end, since the drain that clears the flag is still
    // busy with the calling job.
    Q_ASSERT(!isCurrent());
    {
        std::unique_lock lock(m_impl->mutex);
        m_impl->drained.wait(lock, [&] { return !m_impl->draining; });
    }
    m_impl->thread.quit();
    m_impl->thread.wait();
}

void SerialQueue::post(std::function<void()> job)
{
    m_impl->enqueue(m_impl, Job{std::move(job), {}});
}

void SerialQueue::postTask(std::function<QCoro::Task<>()> job)
{
    m_impl->enqueue(m_impl, Job{{}, std::move(job)});
}

bool SerialQueue::isCurrent() const
{
    return QThread::currentThread() == &m_impl->thread;
}

} // namespace quorvel
