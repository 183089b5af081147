#include "Quorvel/editor/services/backend/SerialSSEEventRouter.h"

#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/ThreadGate.h"

#include <QCoroTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>

namespace quorvel {
namespace {

// What the items ran, in order, and whether two ever overlapped.
struct Journal {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int, int>> ran; // submitter, sequence number
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};

    // Releasing a router does not wait for its items: the test waits for them to have run.
    std::vector<std::pair<int, int>> waitForRuns(size_t count)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return ran.size() >= count; });
        return ran;
    }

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
            running.fetch_sub(1);
            // Told under the lock: once a waiter sees the entry, the item touches the journal no more.
            const std::lock_guard lock(mutex);
            ran.emplace_back(submitter, number);
            changed.notify_all();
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
    EXPECT_EQ(journal.waitForRuns(2), (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}}));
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
    const auto ran = journal.waitForRuns(size_t(threads * perThread));
    ASSERT_EQ(ran.size(), size_t(threads * perThread));
    std::map<int, int> next;
    for (const auto &[submitter, number] : ran) {
        EXPECT_EQ(number, next[submitter]) << "submitter " << submitter;
        next[submitter] = number + 1;
    }
    EXPECT_FALSE(journal.overlapped);
}

// The router's processing threads alive in this process, by the name they run under.
int routerThreads()
{
    int count = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "SSEEventRouter")
            ++count;
    }
    return count;
}

TEST(SerialSSEEventRouterTest, ReleaseReturnsAtOnceAndWhatWasQueuedStillRuns)
{
    Journal journal;
    testing::ThreadGate held;
    std::promise<QThread *> processing;
    auto router = std::make_unique<SerialSSEEventRouter>();
    router->submit([&held, &processing]() -> QCoro::Task<> {
        processing.set_value(QThread::currentThread());
        held.waitOpen();
        co_return;
    });
    // Taken while the first item holds the thread, so it cannot have ended yet.
    const QPointer<QThread> thread(processing.get_future().get());
    for (int n = 0; n < 3; ++n)
        router->submit(journal.item(0, n, 10));
    // The release happens while the first item is still running; it must not wait for it.
    std::future<void> release = std::async(std::launch::async, [&router] { router.reset(); });
    const bool returned = release.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "releasing the router waited for its queued items";
    {
        const std::lock_guard lock(journal.mutex);
        EXPECT_TRUE(journal.ran.empty());
    }
    held = true;
    release.wait();
    EXPECT_EQ(journal.waitForRuns(3), (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}}));

    // After its last item the processing thread ends by itself and is deleted.
    EXPECT_TRUE(testing::processEventsUntil([&] { return routerThreads() == 0 && !thread; }, std::chrono::seconds(60)))
        << "the processing thread ends by itself";
    EXPECT_FALSE(thread) << "the ended thread is deleted";

    // Released idle, before any item, the thread ends too. A new thread runs under its name only
    // once it has started, so the release waits until it shows.
    auto idle = std::make_unique<SerialSSEEventRouter>();
    ASSERT_TRUE(testing::eventually([] { return routerThreads() == 1; }, std::chrono::seconds(60)));
    idle.reset();
    EXPECT_TRUE(testing::eventually([] { return routerThreads() == 0; }, std::chrono::seconds(60)))
        << "the idle processing thread ends by itself";
}

// A program whose main thread runs no event loop (a command-line run, or one whose loop has
// already returned) still gets the ended thread freed, however the router was released. The test
// itself runs no events while it waits.
TEST(SerialSSEEventRouterTest, TheEndedThreadIsFreedWithoutTheApplicationsEventLoop)
{
    enum class Release { afterItsLastItem, whileItemsWait, byItsOwnItem };
    struct Case {
        const char *name;
        Release release;
    };
    for (const Case &c : {Case{"released after its last item", Release::afterItsLastItem},
                          Case{"released while items wait", Release::whileItemsWait},
                          Case{"released by an item it runs", Release::byItsOwnItem}}) {
        SCOPED_TRACE(c.name);
        Journal journal;
        testing::ThreadGate held;
        // Shared with the thread's destruction, which on a failure may come after this case.
        const auto freed = std::make_shared<std::promise<void>>();
        std::promise<void> watching;
        auto router = std::make_unique<SerialSSEEventRouter>();
        router->submit([&, freed]() -> QCoro::Task<> {
            QObject::connect(QThread::currentThread(), &QObject::destroyed, [freed] { freed->set_value(); });
            watching.set_value();
            held.waitOpen();
            if (c.release == Release::byItsOwnItem)
                router.reset();
            co_return;
        });
        watching.get_future().wait();
        router->submit(journal.item(0, 0));
        if (c.release == Release::whileItemsWait)
            router.reset();
        held = true;
        EXPECT_EQ(journal.waitForRuns(1).size(), 1u);
        if (c.release == Release::afterItsLastItem)
            router.reset();

        EXPECT_EQ(freed->get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready)
            << "the thread object is freed";
        EXPECT_FALSE(router);
    }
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
    EXPECT_EQ(journal.waitForRuns(1).size(), 1u);
}

} // namespace
} // namespace quorvel
