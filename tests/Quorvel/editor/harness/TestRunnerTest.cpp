/*
 * Runs two cases through the runner, the first of which leaves a job blocked on the shared
 * executor, and checks that the second begins regardless. The job waits at a gate that the second
 * case opens, so the order is fixed by the gate and not by timing.
 */
#include "Quorvel/editor/harness/runner/TestRunner.h"
#include "platform/foundation/BlockingExecutor.h"
#include "tests/testkit/LoggedText.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/ThreadGate.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace quorvel;

// The run ends the application's event loops, so it runs alone in a process of its own.
TEST(TestRunnerTest, TheNextCaseBeginsAfterTheFixedPauseWhileWorkTheLastCaseLeftStillRuns)
{
    if (!quorvel::testing::inFreshProcess())
        return;
    quorvel::testing::ThreadGate workGate;
    std::atomic<bool> workEnded = false;
    bool workRunningWhenTheNextCaseBegan = false;
    std::vector<TestCase> cases;
    cases.push_back({QStringLiteral("leavesWorkRunning"), [&]() -> QCoro::Task<> {
                         // The job refers to locals of this test, so the test must not return
                         // before the executor is idle.
                         BlockingExecutor::shared().post([&] {
                             workGate.waitOpen();
                             workEnded = true;
                         });
                         co_return;
                     }});
    cases.push_back({QStringLiteral("next"), [&]() -> QCoro::Task<> {
                         // Read before the gate opens; the other way round, the job could end
                         // first and the result would vary.
                         workRunningWhenTheNextCaseBegan = !workEnded;
                         workGate = true;
                         co_return;
                     }});
    TestRunner runner(QStringLiteral("LeftWorkTests"), std::move(cases));

    EXPECT_EQ(quorvel::testing::runTask(runner.runTests()), 0);
    EXPECT_TRUE(workRunningWhenTheNextCaseBegan);
    const QString log = quorvel::testing::loggedText();
    EXPECT_FALSE(log.contains(QStringLiteral("still running"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Exiting with code 0")));
    // Frees the job even if the second case never ran; otherwise the wait below would last its
    // full minute.
    workGate = true;
    EXPECT_TRUE(BlockingExecutor::shared().waitUntilIdle(std::chrono::seconds(60)));
}
