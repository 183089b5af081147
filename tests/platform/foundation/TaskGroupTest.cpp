/*
 * Tests TaskGroup with coroutine jobs that stop at gates, so the test decides when a job ends. A
 * job starts as soon as it is added while the bound allows it, and otherwise waits for a slot.
 * After a gate opens, processEvents or runTask runs the resumption. The tests cover the bound, the
 * first error and jobs that end at once.
 */
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/OneShot.h"
#include "platform/foundation/TaskGroup.h"

#include "tests/testkit/TestEnvironment.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Jobs that each wait for their own gate, so the test decides when each one ends.
struct GatedJobs {
    std::vector<OneShot<>> gates;
    int running = 0;
    int mostAtOnce = 0;
    std::vector<int> started;

    explicit GatedJobs(int count) : gates(count) {}

    // The job keeps a pointer to this object, so GatedJobs is declared before the group and
    // outlives it.
    std::function<QCoro::Task<>()> job(int index, bool fails = false)
    {
        return [this, index, fails]() -> QCoro::Task<> {
            started.push_back(index);
            mostAtOnce = std::max(mostAtOnce, ++running);
            co_await gates[index].wait();
            --running;
            if (fails)
                throw std::runtime_error("job " + std::to_string(index));
        };
    }
};

} // namespace

TEST(TaskGroup, NeverRunsMoreThanItsBound)
{
    struct Case {
        int bound;
        int jobs;
    };
    for (const Case c : {Case{1, 5}, Case{3, 10}, Case{8, 4}}) {
        SCOPED_TRACE(c.bound);
        GatedJobs jobs(c.jobs);
        TaskGroup group(c.bound);
        for (int i = 0; i < c.jobs; ++i)
            group.add(jobs.job(i));
        // With bound 8 and four jobs this is 4; with bound 3 and ten jobs it is 3.
        EXPECT_EQ(group.runningCount(), std::min(c.bound, c.jobs));
        auto all = group.waitAll();
        // End the jobs out of order: the last started first.
        for (int i = c.jobs - 1; i >= 0; --i) {
            // Gates also open for jobs that are still waiting to start. With bound 1 and five
            // jobs, gate 4 opens first while job 0 holds the slot, and job 4 later finds its gate
            // already open.
            jobs.gates[i].resume();
            QCoreApplication::processEvents();
        }
        quorvel::testing::runTask(std::move(all));
        EXPECT_EQ(jobs.mostAtOnce, std::min(c.bound, c.jobs));
        EXPECT_EQ(int(jobs.started.size()), c.jobs);
        EXPECT_EQ(group.runningCount(), 0);
    }
}

TEST(TaskGroup, FirstErrorCancelsAndStopsJobsNotYetStarted)
{
    GatedJobs jobs(6);
    TaskGroup group(2);
    bool cancelSeen = false;
    group.token().onCancel([&] { cancelSeen = true; });
    group.add(jobs.job(0));
    group.add(jobs.job(1, true));
    for (int i = 2; i < 6; ++i)
        group.add(jobs.job(i));
    auto all = group.waitAll();
    jobs.gates[1].resume();
    QCoreApplication::processEvents();
    EXPECT_TRUE(cancelSeen);
    EXPECT_TRUE(group.token().isCancelled());
    jobs.gates[0].resume(); // the running job still ends before waitAll does
    EXPECT_THROW(quorvel::testing::runTask(std::move(all)), std::runtime_error);
    // Job 1 gave up its slot by failing, yet jobs 2 to 5 were not started in it.
    EXPECT_EQ(jobs.started, (std::vector<int>{0, 1}));
    EXPECT_EQ(jobs.running, 0);
}

TEST(TaskGroup, WaitAllOnAnEmptyGroupAndJobsThatEndAtOnce)
{
    TaskGroup group(2);
    // Waiting on a group without jobs returns and leaves the group usable for the jobs added
    // below.
    quorvel::testing::runTask(group.waitAll());
    int ran = 0;
    for (int i = 0; i < 1000; ++i)
        group.add([&ran]() -> QCoro::Task<> { ++ran; co_return; });
    quorvel::testing::runTask(group.waitAll());
    EXPECT_EQ(ran, 1000);
}
