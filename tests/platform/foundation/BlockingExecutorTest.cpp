#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/ThreadPriority.h"

#include "tests/testkit/TestEnvironment.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace quorvel;

TEST(BlockingExecutor, RunsOffTheCallerAndResumesOnIt)
{
    BlockingExecutor executor(4);
    QThread *resumedOn = nullptr;
    auto task = [](BlockingExecutor &executor, QThread **resumedOn) -> QCoro::Task<bool> {
        const auto caller = std::this_thread::get_id();
        const bool elsewhere = co_await executor.runBlocking([caller] { return std::this_thread::get_id() != caller; });
        *resumedOn = QThread::currentThread();
        co_return elsewhere;
    }(executor, &resumedOn);
    EXPECT_TRUE(quorvel::testing::runTask(std::move(task)));
    EXPECT_EQ(resumedOn, QThread::currentThread());
    EXPECT_THROW(quorvel::testing::runTask(
                     executor.runBlocking([]() -> int { throw std::runtime_error("blocked work failed"); })),
                 std::runtime_error);
}

// Work that blocks until all of it runs at once only finishes when the executor does not cap
// its threads at the core count.
TEST(BlockingExecutor, ManyLongBlockersDoNotStarve)
{
    constexpr int blockers = 24;
    std::mutex mutex;
    std::condition_variable allStarted;
    int started = 0;
    std::atomic<int> metEveryone{0};
    BlockingExecutor executor; // joined before what its work touches goes away
    for (int i = 0; i < blockers; ++i) {
        executor.post([&] {
            std::unique_lock lock(mutex);
            ++started;
            allStarted.notify_all();
            if (allStarted.wait_for(lock, std::chrono::seconds(10), [&] { return started == blockers; }))
                ++metEveryone;
        });
    }
    ASSERT_TRUE(quorvel::testing::eventually([&] { return metEveryone.load() == blockers; }, std::chrono::seconds(20)));
    EXPECT_LE(executor.threadCount(), blockers);
}

namespace {

int niceOf(id_t thread)
{
    return ::getpriority(PRIO_PROCESS, thread);
}

int currentThreadNice()
{
    return niceOf(id_t(::syscall(SYS_gettid)));
}

} // namespace

// A thread inherits the nice value and scheduling class of the thread that starts it and can
// never raise them again, so work posted from a lowered thread must still run at the executor's
// own priority, and that of the idle executor in the idle class whoever posts it.
TEST(BlockingExecutor, RunsWorkAtItsOwnPriorityWhoeverPostsIt)
{
    const int process = niceOf(id_t(::getpid()));
    BlockingExecutor lowered(4, 15);
    struct Case {
        const char *name;
        BlockingExecutor &executor;
        int posterSteps;
        bool posterIdle;
        int executorSteps;
        int executorPolicy;
    };
    const Case cases[] = {
        {"shared, posted from utility work", BlockingExecutor::shared(), 15, false, 0, SCHED_OTHER},
        {"shared, posted from a picture thread", BlockingExecutor::shared(), 4, false, 0, SCHED_OTHER},
        {"shared, posted from the idle class at the process's nice value", BlockingExecutor::shared(), 0, true, 0, SCHED_OTHER},
        {"fifteen steps, posted from the lowest", lowered, 19, false, 15, SCHED_OTHER},
        {"the idle executor, posted from the process's priority", BlockingExecutor::idle(), 0, false, 15, SCHED_IDLE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One more piece than the executor has threads, each held until all run: at least one
        // runs on a thread started for this poster.
        const int pieces = c.executor.threadCount() + 1;
        std::mutex mutex;
        std::condition_variable arrived;
        std::vector<std::pair<int, int>> priorities; // nice value and scheduling class
        std::thread poster([&] {
            lowerCurrentThreadPriority(c.posterSteps);
            if (c.posterIdle)
                moveCurrentThreadToIdleClass();
            for (int i = 0; i < pieces; ++i) {
                c.executor.post([&] {
                    std::unique_lock lock(mutex);
                    priorities.emplace_back(currentThreadNice(), ::sched_getscheduler(0));
                    arrived.notify_all();
                    arrived.wait_for(lock, std::chrono::seconds(10), [&] { return int(priorities.size()) >= pieces; });
                });
            }
        });
        poster.join();
        std::unique_lock lock(mutex);
        ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(20), [&] { return int(priorities.size()) == pieces; }));
        for (const auto &[nice, policy] : priorities) {
            EXPECT_EQ(nice, std::min(19, process + c.executorSteps));
            EXPECT_EQ(policy, c.executorPolicy);
        }
        lock.unlock();
        ASSERT_TRUE(c.executor.waitUntilIdle(std::chrono::seconds(20)));
    }
}

// What a piece of work holds is let go outside the executor's lock: its last owner may post more
// to the same executor (a decoder handed on to be closed), which deadlocked the thread that ran it.
TEST(BlockingExecutor, WorkWhoseCapturesPostMoreWhenLetGoRunsThatToo)
{
    auto executor = std::make_unique<BlockingExecutor>(2);
    std::atomic<bool> ranAfter{false};
    struct PostsWhenLetGo {
        BlockingExecutor *executor;
        std::atomic<bool> *ran;
        ~PostsWhenLetGo() { executor->post([ran = ran] { *ran = true; }); }
    };
    executor->post([held = std::make_shared<PostsWhenLetGo>(PostsWhenLetGo{executor.get(), &ranAfter})] {});
    const bool ran = quorvel::testing::eventually([&] { return ranAfter.load(); });
    if (!ran)
        (void)executor.release(); // a deadlocked thread cannot be joined
    EXPECT_TRUE(ran);
}

TEST(BlockingExecutor, ReusesIdleThreads)
{
    BlockingExecutor executor(8);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(quorvel::testing::runTask(executor.runBlocking([i] { return i; })), i);
    // A thread may still be on its way back to idle when the next job arrives, never often.
    EXPECT_LE(executor.threadCount(), 3);
}

TEST(BlockingExecutor, WaitUntilIdleReturnsOnceQueuedAndRunningWorkHasEnded)
{
    BlockingExecutor executor(2);
    EXPECT_TRUE(executor.waitUntilIdle(std::chrono::milliseconds(0))) << "nothing posted";
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> finished{0};
    for (int i = 0; i < 5; ++i) {
        executor.post([&] {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return release; });
            ++finished;
        });
    }
    EXPECT_FALSE(executor.waitUntilIdle(std::chrono::milliseconds(50))) << "work still held";
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    EXPECT_TRUE(executor.waitUntilIdle(std::chrono::seconds(20)));
    EXPECT_EQ(finished.load(), 5) << "queued work ran too before it returned";
}
