#include "platform/foundation/BlockingExecutor.h"

#include "tests/testkit/TestEnvironment.h"

#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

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
