#include "Quorvel/editor/services/backend/SerialSSEEventRouter.h"

#include "tests/testkit/TestEnvironment.h"

#include <QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <map>

namespace quorvel {
namespace {

// What the items ran, in order, and whether two ever overlapped.
struct Journal {
    std::mutex mutex;
    std::vector<std::pair<int, int>> ran; // submitter, sequence number
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};

    SerialSSEEventRouter::WorkItem item(int submitter, int number, int sleepMs = 0)
    {
        return [this, submitter, number, sleepMs]() -> QCoro::Task<> {
            if (running.fetch_add(1) != 0)
                overlapped = true;
            if (sleepMs > 0) {
                QTimer timer;
                timer.start(sleepMs);
                co_await timer;
            }
            {
                const std::lock_guard lock(mutex);
                ran.emplace_back(submitter, number);
            }
            running.fetch_sub(1);
        };
    }
};

TEST(SerialSSEEventRouterTest, AnItemThatSuspendsHoldsBackTheNext)
{
    Journal journal;
    {
        SerialSSEEventRouter router;
        router.submit(journal.item(0, 0, 50));
        router.submit(journal.item(0, 1));
    }
    EXPECT_EQ(journal.ran, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}}));
    EXPECT_FALSE(journal.overlapped);
}

TEST(SerialSSEEventRouterTest, ItemsFromManyThreadsRunOnceEachInOrderPerSubmitter)
{
    constexpr int threads = 6;
    constexpr int perThread = 200;
    Journal journal;
    {
        SerialSSEEventRouter router;
        std::vector<std::thread> submitters;
        for (int t = 0; t < threads; ++t) {
            submitters.emplace_back([&router, &journal, t] {
                for (int n = 0; n < perThread; ++n)
                    router.submit(journal.item(t, n, n % 50 == 0 ? 1 : 0));
            });
        }
        for (std::thread &submitter : submitters)
            submitter.join();
    }
    ASSERT_EQ(journal.ran.size(), size_t(threads * perThread));
    std::map<int, int> next;
    for (const auto &[submitter, number] : journal.ran) {
        EXPECT_EQ(number, next[submitter]) << "submitter " << submitter;
        next[submitter] = number + 1;
    }
    EXPECT_FALSE(journal.overlapped);
}

TEST(SerialSSEEventRouterTest, ReleaseRunsWhatWasQueuedAndEndsPromptlyWhenIdle)
{
    Journal journal;
    {
        SerialSSEEventRouter router;
        for (int n = 0; n < 3; ++n)
            router.submit(journal.item(0, n, 10));
    }
    EXPECT_EQ(journal.ran, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}}));
    const auto start = std::chrono::steady_clock::now();
    { SerialSSEEventRouter idle; }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(SerialSSEEventRouterTest, AFailingItemDoesNotStopTheRest)
{
    Journal journal;
    {
        SerialSSEEventRouter router;
        router.submit([]() -> QCoro::Task<> {
            throw std::runtime_error("handler failed");
            co_return;
        });
        router.submit(journal.item(0, 0));
    }
    EXPECT_EQ(journal.ran.size(), 1u);
}

} // namespace
} // namespace quorvel
