// A test's wait for a condition (testing::processEventsUntil) rests between its rounds of events
// instead of asking for them in a loop, which kept a core busy for as long as the wait lasted: a
// core taken from the very work the test waited for, on a machine as busy as CI's.

#include "tests/testkit/TestEnvironment.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <time.h>

namespace {

std::chrono::nanoseconds thisThreadsProcessorTime()
{
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

TEST(EventWaitTest, AWaitLeavesTheProcessorToTheWorkItWaitsFor)
{
    const struct {
        const char *name;
        bool setByAnotherThread; // else by a timer of the waiting thread
    } cases[] = {{"an event of the waiting thread", false}, {"a flag another thread sets", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> done{false};
        std::thread other;
        if (c.setByAnotherThread)
            other = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                done = true;
            });
        else
            QTimer::singleShot(500, [&] { done = true; });
        const auto started = std::chrono::steady_clock::now();
        const auto usedBefore = thisThreadsProcessorTime();
        EXPECT_TRUE(quorvel::testing::processEventsUntil([&] { return done.load(); }, std::chrono::minutes(2)));
        const auto used = thisThreadsProcessorTime() - usedBefore;
        const auto waited = std::chrono::steady_clock::now() - started;
        if (other.joinable())
            other.join();
        // A round of events every millisecond or so costs a sliver of the wait; asking in a loop,
        // all of the time the machine gives the thread.
        EXPECT_LT(used * 4, waited) << std::chrono::duration_cast<std::chrono::milliseconds>(used).count()
                                    << " ms of processor time in a wait of "
                                    << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms";
    }
}

// A condition may take what it finds (a pending connection, a queued item): it is asked once a
// round, so the wait ends with the call that found it.
TEST(EventWaitTest, AConditionThatTakesWhatItFindsEndsTheWaitWhenItFindsIt)
{
    std::atomic<bool> arrived{false};
    QTimer::singleShot(50, [&] { arrived = true; });
    EXPECT_TRUE(quorvel::testing::processEventsUntil([&] { return arrived.exchange(false); }, std::chrono::seconds(5)));
}

} // namespace
