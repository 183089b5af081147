#include "platform/foundation/BlockingExecutor.h"

#include "platform/foundation/ThreadPriority.h"

#include <QDebug>

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace quorvel {

struct BlockingExecutor::Impl {
    const int maxThreads;
    const int niceSteps; // below the process, for every thread
    const bool idleClass; // every thread in the scheduler's idle class
    mutable std::mutex mutex;
    std::condition_variable workArrived;
    mutable std::condition_variable settled; // a thread went idle with nothing queued
    std::deque<std::function<void()>> queue;
    std::vector<std::thread> threads;
    int idle = 0;
    int starting = 0; // spawned, not yet waiting for work
    bool stopping = false;

    Impl(int max, int nice, bool idle) : maxThreads(std::max(1, max)), niceSteps(nice), idleClass(idle) {}

    void runThread()
    {
        if (niceSteps > 0)
            lowerCurrentThreadPriority(niceSteps); // started at the process's priority
        if (idleClass)
            moveCurrentThreadToIdleClass();
        std::unique_lock lock(mutex);
        --starting;
        for (;;) {
            ++idle;
            if (queue.empty())
                settled.notify_all();
            workArrived.wait(lock, [&] { return stopping || !queue.empty(); });
            --idle;
            if (queue.empty())
                return; // stopping, and nothing left to run
            auto work = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            runGuarded(work);
            // What the work held goes outside the lock: its last owner may post more (a decoder
            // handed to a utility thread to close).
            work = nullptr;
            lock.lock();
        }
    }

    static void runGuarded(const std::function<void()> &work)
    {
        try {
            work();
        } catch (const std::exception &exception) {
            qWarning().noquote() << "Blocking work failed:" << exception.what();
        } catch (...) {
            qWarning().noquote() << "Blocking work failed";
        }
    }
};

BlockingExecutor::BlockingExecutor(int maxThreads, int niceSteps, bool idleClass)
    : m_impl(std::make_shared<Impl>(maxThreads, niceSteps, idleClass))
{
}

BlockingExecutor::~BlockingExecutor()
{
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    m_impl->workArrived.notify_all();
    for (auto &thread : m_impl->threads)
        thread.join();
}

BlockingExecutor &BlockingExecutor::shared()
{
    static auto *executor = new BlockingExecutor();
    return *executor;
}

BlockingExecutor &BlockingExecutor::utility()
{
    // Fifteen nice steps: a thread here gets about a twelfth of the share of a playback picture
    // thread (four steps below the default) and a thirtieth of one at the default.
    static auto *executor = new BlockingExecutor(64, 15);
    return *executor;
}

BlockingExecutor &BlockingExecutor::idle()
{
    // At utility's nice value too: among themselves its threads share the cores as utility's do.
    static auto *executor = new BlockingExecutor(64, 15, true);
    return *executor;
}

BlockingExecutor &BlockingExecutor::besideIdle()
{
    static auto *executor = new BlockingExecutor(64, 15);
    return *executor;
}

void BlockingExecutor::post(std::function<void()> work)
{
    Impl &impl = *m_impl;
    {
        std::lock_guard lock(impl.mutex);
        impl.queue.push_back(std::move(work));
        // Idle threads not yet woken, and threads still starting, are promised to earlier work.
        const bool needThread = int(impl.queue.size()) > impl.idle + impl.starting;
        if (needThread && int(impl.threads.size()) < impl.maxThreads) {
            ++impl.starting;
            try {
                impl.threads.reserve(impl.threads.size() + 1); // a started thread is never dropped
                impl.threads.push_back(startThreadAtProcessPriority([&impl] { impl.runThread(); }));
                // A new thread starts with the name of the one that made it, which a thread
                // started from a named one (an event router's, a socket server's) would pass for.
                // Named here, while its maker still runs and before it can take work (it waits
                // for this lock).
                ::pthread_setname_np(impl.threads.back().native_handle(), "quorvel.blocker");
            } catch (const std::system_error &) {
                // The system starts no more threads for now: the work waits for one of ours.
                --impl.starting;
                if (impl.threads.empty()) {
                    impl.queue.pop_back();
                    throw;
                }
            }
        }
    }
    impl.workArrived.notify_one();
}

int BlockingExecutor::threadCount() const
{
    std::lock_guard lock(m_impl->mutex);
    return int(m_impl->threads.size());
}

bool BlockingExecutor::waitUntilIdle(std::chrono::milliseconds bound) const
{
    Impl &impl = *m_impl;
    std::unique_lock lock(impl.mutex);
    return impl.settled.wait_for(lock, bound, [&] {
        return impl.queue.empty() && impl.idle + impl.starting == int(impl.threads.size());
    });
}

} // namespace quorvel
