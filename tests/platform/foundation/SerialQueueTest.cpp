/*
 * Exercises SerialQueue through its three ways in: post, which nobody waits for, run, which a
 * coroutine awaits, and runSync, which blocks the caller. The tests check order, mutual exclusion,
 * the worker's priority, the path of errors and what cancelling a wait does. Several rely on the
 * queue's destructor finishing the posted jobs, so the queue sits in an inner scope and results
 * are read after it.
 */
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/ThreadPriority.h"

#include "tests/testkit/TestEnvironment.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace quorvel;

TEST(SerialQueue, RunsJobsOneAtATimeInPostingOrder)
{
    std::vector<std::pair<int, int>> ran; // (poster, index), touched only by the worker
    std::atomic<int> inside{0};
    bool overlapped = false;
    {
        SerialQueue queue(QStringLiteral("test.order"));
        std::vector<std::thread> posters;
        for (int p = 0; p < 4; ++p) {
            posters.emplace_back([&, p] {
                for (int i = 0; i < 200; ++i) {
                    queue.post([&, p, i] {
                        // The count goes above 1 if another job is between its increment and
                        // decrement at this moment.
                        overlapped |= ++inside > 1;
                        ran.emplace_back(p, i);
                        --inside;
                    });
                }
            });
        }
        for (auto &thread : posters)
            thread.join();
    } // destruction runs what was posted
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(ran.size(), 800u);
    std::map<int, int> next;
    // Jobs of different posters may interleave freely; what must hold is that the indexes of one
    // poster come as 0, 1, 2 and so on.
    for (const auto &[poster, index] : ran)
        ASSERT_EQ(index, next[poster]++);
}

// The worker starts with the first job, and a thread keeps its maker's nice value for good.
TEST(SerialQueue, RunsJobsAtTheProcessPriorityWhenALoweredThreadPostsTheFirst)
{
    // Lies outside the range of nice values, so a job that did not run cannot pass the check.
    int nice = -100;
    {
        SerialQueue queue(QStringLiteral("test.priority"));
        std::thread([&] {
            lowerCurrentThreadPriority(15);
            queue.post([&] { nice = ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid))); });
        }).join();
    } // destruction runs what was posted
    // Linux keeps a nice value per thread, and the process id is also the thread id of the main
    // thread, so this reads the main thread's value.
    EXPECT_EQ(nice, ::getpriority(PRIO_PROCESS, id_t(::getpid())));
}

TEST(SerialQueue, RunExecutesOnTheWorkerAndResumesOnTheAwaitingThread)
{
    SerialQueue queue;
    QThread *resumedOn = nullptr;
    // The lambda is a temporary that is gone before the coroutine ends. Its inputs are therefore
    // parameters, which live in the coroutine frame, and not captures.
    auto task = [](SerialQueue &queue, QThread **resumedOn) -> QCoro::Task<bool> {
        const bool onWorker = co_await queue.run([&queue] { return queue.isCurrent(); });
        *resumedOn = QThread::currentThread();
        co_return onWorker;
    }(queue, &resumedOn);
    EXPECT_TRUE(quorvel::testing::runTask(std::move(task)));
    EXPECT_EQ(resumedOn, QThread::currentThread());
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, RunPassesErrorsToTheAwaiterAndTheQueueGoesOn)
{
    SerialQueue queue;
    EXPECT_THROW(quorvel::testing::runTask(queue.run([]() -> int { throw std::runtime_error("job failed"); })),
                 std::runtime_error);
    queue.post([] { throw std::runtime_error("logged and dropped"); });
    // An answer here shows that the worker outlived the two jobs that threw.
    EXPECT_EQ(queue.runSync([] { return 5; }), 5);
}

TEST(SerialQueue, CoroutineJobHoldsTheQueueUntilItEnds)
{
    SerialQueue queue;
    OneShot<> gate;
    std::vector<std::string> order; // touched only by the worker
    std::atomic<bool> firstSuspended{false};
    auto first = queue.run([&]() -> QCoro::Task<> {
        order.push_back("first start");
        firstSuspended = true;
        co_await gate.wait();
        order.push_back("first end");
    });
    queue.post([&] { order.push_back("second"); });
    // The gate must not open before the first job has reached it, or the job could run straight
    // through without holding the queue while suspended.
    ASSERT_TRUE(quorvel::testing::eventually([&] { return firstSuspended.load(); }));
    gate.resume();
    quorvel::testing::runTask(std::move(first));
    // An empty job passes through the queue behind "second", so the order is complete when it is
    // read on this thread.
    queue.runSync([] {});
    EXPECT_EQ(order, (std::vector<std::string>{"first start", "first end", "second"}));
}

TEST(SerialQueue, RunSyncFromTheWorkerRunsInline)
{
    SerialQueue queue;
    // If the inner call were queued, it would wait behind the very job that is waiting for it.
    const int value = queue.runSync([&queue] { return queue.runSync([] { return 3; }) + 1; });
    EXPECT_EQ(value, 4);
}

TEST(SerialQueue, MoveOnlyJob)
{
    SerialQueue queue;
    // Capturing a unique_ptr makes the job impossible to copy, so the queue has to move it all the
    // way.
    auto owned = std::make_unique<int>(9);
    EXPECT_EQ(quorvel::testing::runTask(queue.run([owned = std::move(owned)] { return *owned; })), 9);
}

TEST(SerialQueue, ACancelledRunStopsWaitingAtOnceAndTheJobStillRunsToItsEnd)
{
    SerialQueue queue;
    OneShot<> release;
    std::atomic<bool> finished = false;
    CancellationToken token;
    QCoro::Task<int> waiting = queue.run(
        [release, &finished] {
            release.waitBlocking();
            finished = true;
            return 1;
        },
        token);
    token.cancel();
    EXPECT_TRUE(quorvel::testing::taskError<CancelledError>(std::move(waiting)));
    EXPECT_FALSE(finished) << "the wait ended while the job was still blocked";
    release.resume();
    // This job stands behind the released one, so it sees finished already set.
    EXPECT_TRUE(quorvel::testing::runTask(queue.run([&finished] { return finished.load(); })))
        << "the job ran to its end and the queue went on";
}
