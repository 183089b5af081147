/*
 * Checks the bookkeeping around a chat turn: a registry that takes it from reservation through
 * asset preprocessing to a running agent job, the job's one-time claims, and the queues that order
 * work per workspace. A start step returns nullopt on success or a refusal sentence, so the tests
 * compare whole texts. The steps must come in the order reserveTurn, beginAssetPreprocessing,
 * beginAgentRun. Registry tests step a fake clock and never sleep, while the queue test runs real
 * coroutines on the Qt event loop.
 */
#include "final-cut-agent/broker/FinalCutAgentBrokerJob.h"
#include "final-cut-agent/turns/FinalCutAgentBrokerWorkflowRegistry.h"
#include "final-cut-agent/turns/FinalCutWorkspaceLifecycleQueues.h"
#include "platform/foundation/PlatformPaths.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using Registry = FinalCutAgentBrokerWorkflowRegistry;

// A registry whose clock moves only when the test steps it.
struct SteppedRegistry {
    // Declared before the registry, so it is initialised even if the registry reads the clock
    // while being built.
    std::chrono::steady_clock::time_point now{};
    // The lambda holds `this`, so a copied or moved SteppedRegistry would go on reading the first
    // object's clock; tests build it in place and take a reference to the registry.
    Registry registry{[this] { return now; }};
};

// beginAgentRun receives just the job, so the id and thread given here have to match those of the
// reservation it is meant to start.
std::shared_ptr<FinalCutAgentBrokerJob> jobFor(const QString &jobID, const QUuid &threadID)
{
    return std::make_shared<FinalCutAgentBrokerJob>(jobID, BrokerEventSink(), QStringLiteral("/w/a"), threadID,
                                                    QStringLiteral("hello"), FCPThreadAgentBinding());
}

const QUuid threadA = QUuid::createUuid();
const QUuid threadB = QUuid::createUuid();

TEST(WorkflowRegistry, ReservationRefusalsAndStartChecksInOrder)
{
    SteppedRegistry s;
    Registry &r = s.registry;
    EXPECT_EQ(r.reserveTurn("a", threadA, "/w/a"), std::nullopt);
    // The same job id is checked before the thread.
    EXPECT_EQ(r.reserveTurn("a", threadB, "/w/a"), "This Final Cut chat turn is already registered with the broker.");
    // A new job id does not help: a thread holds one turn at a time.
    EXPECT_EQ(r.reserveTurn("b", threadA, "/w/a"), "This Final Cut chat thread is already preparing or running.");

    // A reservation validates only once preprocessing has begun, which is why the same call
    // succeeds further down.
    EXPECT_EQ(r.validateReservation("a", threadA), "The Final Cut chat turn reservation is not ready to start the agent yet.");
    EXPECT_EQ(r.validateReservation("zz", threadA), "No reserved Final Cut chat turn was found for this broker job.");
    EXPECT_EQ(r.beginAssetPreprocessing("a"), std::nullopt);
    EXPECT_EQ(r.beginAssetPreprocessing("a"), "The Final Cut chat turn reservation is not ready for asset preprocessing.");
    // Cancelling a reservation deletes its row, so at this step an unknown id is reported as a
    // cancellation.
    EXPECT_EQ(r.beginAssetPreprocessing("zz"),
              "Final Cut chat workspace preflight was cancelled before asset preprocessing started.");
    EXPECT_EQ(r.validateReservation("a", threadB), "The reserved Final Cut chat turn belongs to a different thread.");
    r.releaseReservation("a", threadB);  // another thread's release leaves the reservation
    EXPECT_EQ(r.validateReservation("a", threadA), std::nullopt);

    const auto job = jobFor("a", threadA);
    EXPECT_EQ(r.beginAgentRun(job), std::nullopt);
    EXPECT_EQ(r.job("a"), job);
    // The first start moved the row out of the preprocessing phase, so a second start with the
    // same job is refused.
    EXPECT_EQ(r.beginAgentRun(job), "The Final Cut chat turn reservation is not ready to start the agent yet.");
    r.releaseReservation("a", threadA);  // a row with a job survives a release
    r.dropUnstartedReservation("a");
    EXPECT_EQ(r.activeTurnCount(), 1);
    r.removeTurn("a");
    EXPECT_EQ(r.activeTurnCount(), 0);
}

TEST(WorkflowRegistry, CancellingAReservationAJobAndNothing)
{
    SteppedRegistry s;
    Registry &r = s.registry;
    r.reserveTurn("pending", threadA, "/w/a");
    // With no job attached there is nothing to stop, so cancelling deletes the reservation at once
    // and a second cancel finds no turn.
    EXPECT_TRUE(std::holds_alternative<Registry::RemovedReservation>(r.markCancelling("pending")));
    EXPECT_TRUE(std::holds_alternative<Registry::NoTurn>(r.markCancelling("pending")));

    r.reserveTurn("run", threadB, "/w/a");
    r.beginAssetPreprocessing("run");
    const auto job = jobFor("run", threadB);
    r.beginAgentRun(job);
    // Once a job is attached the row stays and the job is handed back. In the cancelling phase the
    // turn still counts as active and as past preprocessing.
    const auto result = r.markCancelling("run");
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<FinalCutAgentBrokerJob>>(result));
    EXPECT_EQ(std::get<std::shared_ptr<FinalCutAgentBrokerJob>>(result), job);
    EXPECT_EQ(r.record("run")->phase, FinalCutBrokerTurnPhase::cancelling);
    EXPECT_TRUE(r.hasTurnPastPreprocessing());
    EXPECT_EQ(r.activeTurnCount(), 1);
}

TEST(WorkflowRegistry, StaleReservationsGoJobsStay)
{
    SteppedRegistry s;
    Registry &r = s.registry;
    r.reserveTurn("old", threadA, "/w/a");
    r.reserveTurn("running", threadB, "/w/a");
    r.beginAssetPreprocessing("running");
    r.beginAgentRun(jobFor("running", threadB));
    // One second short of the limit both turns count; at exactly the limit the reservation is
    // dropped. The running turn is just as old but has a job, so age does not remove it.
    s.now += Registry::reservedStaleAfter - 1s;
    EXPECT_EQ(r.activeTurnCount(), 2);
    s.now += 1s;
    EXPECT_EQ(r.activeTurnCount(), 1);
    EXPECT_FALSE(r.record("old"));
    EXPECT_TRUE(r.record("running"));
}

TEST(WorkflowRegistry, PreparingTurnsOfTheSameWorkspace)
{
    SteppedRegistry s;
    Registry &r = s.registry;
    // The trailing slash is deliberate: "/w/a/" and "/w/a" must count as one workspace.
    r.reserveTurn("first", threadA, "/w/a/");
    r.reserveTurn("second", threadB, "/w/a");
    r.reserveTurn("elsewhere", QUuid::createUuid(), "/w/b");
    r.beginAssetPreprocessing("elsewhere");
    // The id passed is the asking turn, which is left out of the search. "first" is merely
    // reserved and "elsewhere" prepares in another workspace, so nothing matches yet.
    EXPECT_FALSE(r.hasPreparingTurn(std::optional<QString>("second")));
    r.beginAssetPreprocessing("first");
    EXPECT_TRUE(r.hasPreparingTurn(std::optional<QString>("second")));
    EXPECT_TRUE(r.hasPreparingTurn(QStringLiteral("/w/./a"), std::optional<QString>("second")));
    // "first" is the one turn preparing in /w/a, so leaving it out gives false.
    EXPECT_FALSE(r.hasPreparingTurn(QStringLiteral("/w/a"), std::optional<QString>("first")));
    r.beginAgentRun(jobFor("first", threadA));
    EXPECT_FALSE(r.hasPreparingTurn(std::optional<QString>("second")));
    // Without a record of its own, turns of every workspace count.
    EXPECT_TRUE(r.hasPreparingTurn(std::optional<QString>("gone")));
    EXPECT_TRUE(Registry::isAwaitingAgentStart(QStringLiteral("preprocessingAssets")));
    EXPECT_FALSE(Registry::isAwaitingAgentStart(QStringLiteral("runningAgent")));
}

TEST(BrokerJob, OnceOnlyClaimsAndAnEarlyCancel)
{
    const auto job = jobFor("a", threadA);
    EXPECT_TRUE(job->claimTranscript());
    EXPECT_FALSE(job->claimTranscript());
    EXPECT_TRUE(job->claimFinish());
    EXPECT_FALSE(job->claimFinish());
    // mustStart is true for the first claim alone, so cleanup is started once however often it is
    // claimed.
    EXPECT_TRUE(job->claimCleanup().mustStart);
    EXPECT_FALSE(job->claimCleanup().mustStart);

    // A cancel between attaching the job and storing its task still stops the task.
    job->cancelTask();
    CancellationToken task;
    job->setTask(task);
    EXPECT_TRUE(task.isCancelled());
}

// Runs the queued items on this thread's event loop, each suspending for a while.
QCoro::Task<> suspendFor(std::chrono::milliseconds duration)
{
    // The timer's lambda holds its own copy; resuming that copy wakes the wait on this one.
    OneShot<> elapsed;
    QTimer::singleShot(duration, QCoreApplication::instance(), [elapsed] { elapsed.resume(); });
    co_await elapsed.wait();
}

// Logs the start, and the end after a pause when there is one.
QCoro::Task<> logged(QStringList *log, QString name, std::chrono::milliseconds pause)
{
    if (pause == 0ms) {
        *log << name;
        co_return;
    }
    *log << name + QStringLiteral(":start");
    co_await suspendFor(pause);
    *log << name + QStringLiteral(":end");
}

TEST(WorkspaceLifecycleQueues, OneWorkspaceRunsInOrderOthersInParallel)
{
    FinalCutWorkspaceLifecycleQueues queues;
    const QString home = PlatformPaths::homeDirectory();
    // The home shorthand, letter case and a trailing slash make no difference to which queue a
    // path gets.
    EXPECT_EQ(queues.queue(QStringLiteral("~/Chats/One")), queues.queue(home + QStringLiteral("/chats/one/")));
    EXPECT_NE(queues.queue(QStringLiteral("~/Chats/One")), queues.queue(QStringLiteral("~/Chats/Two")));

    QStringList log;
    queues.enqueue(QStringLiteral("~/Chats/One"), [&log] { return logged(&log, "one", 30ms); });
    queues.enqueue(home + QStringLiteral("/CHATS/one"), [&log] { return logged(&log, "one-again", 0ms); });
    queues.enqueue(QStringLiteral("~/Chats/Two"), [&log] { return logged(&log, "two", 0ms); });
    ASSERT_TRUE(testing::processEventsUntil([&] { return log.size() == 4; }));
    // "two" gets in during the 30 ms pause of "one", as it has its own queue. "one-again" needs no
    // pause, yet waits for "one:end" because it shares that workspace.
    EXPECT_EQ(log, (QStringList{"one:start", "two", "one:end", "one-again"}));
}

} // namespace
} // namespace quorvel
