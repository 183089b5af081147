/*
 * Exercises the bookkeeping of agent turns and prep runs directly on the registry and its data,
 * without an intent handler. A turn is recorded under its job, thread and workspace, a held
 * request makes the job cancellable, and adoption attaches the driver that a cancel stops.
 * Registry and store work on the same state, so tests queue prompts or end a turn through the
 * store and see the effect through the registry. The prep run tests cover numbering, dropped
 * publishes, the throttling of live progress and error texts.
 */
#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "final-cut-agent/intents/FCPEnrichLiveProgress.h"
#include "final-cut-agent/intents/FCPPrepChainError.h"
#include "final-cut-agent/intents/FCPTurnRegistryCoordinator.h"
#include "final-cut-agent/intents/PrepRunSequencer.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/ManualClock.h"

#include <gtest/gtest.h>

#include <atomic>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

using Registry = FCPTurnRegistryCoordinator;

// Stops nothing and just counts, so a test can tell that a cancel reached the driver exactly once.
struct CountingDriver final : FCPTurnDriver {
    std::atomic<int> cancels{0};
    void cancel() override { ++cancels; }
};

class TurnRegistryTest : public ::testing::Test {
protected:
    FCPBrokerRuntimeDataStore store;
    // Built from the store, which must therefore be declared before it and is destroyed after it.
    Registry registry{store};
    const QUuid thread = QUuid::createUuid();
    const QUuid job = QUuid::createUuid();
    const QString workspace = QStringLiteral("/tmp/W");

    // Appends to the map directly, because enqueuePrompt refuses a thread without a live turn and
    // some tests queue before or without one.
    void queue(const QStringList &prompts)
    {
        store.perform([&](FCPBrokerRuntimeData &data) {
            for (const auto &prompt : prompts)
                data.queuedPromptsByThreadID[thread].append(prompt);
        });
    }
    // Every outcome other than a claimed turn gives an empty string, which differs from the
    // prompts the tests queue.
    QString claimedPrompt(const Registry::QueuedTurnClaim &claim)
    {
        const auto *claimed = std::get_if<Registry::Claimed>(&claim);
        return claimed ? claimed->prompt : QString();
    }
};

TEST_F(TurnRegistryTest, OneLiveTurnPerThreadAcrossWorkspaces)
{
    const auto turn = registry.registerTurn(job, thread, workspace + "/", QStringLiteral("Preparing…"));
    EXPECT_EQ(turn.phase, FCPView::Chat::TurnPhase::exporting);
    EXPECT_TRUE(turn.isSending);
    try {
        // Job and workspace both differ here; sharing the thread alone is enough for the refusal.
        registry.registerTurn(QUuid::createUuid(), thread, QStringLiteral("/tmp/Other"), QStringLiteral("x"));
        FAIL() << "a second turn on the thread was admitted";
    } catch (const FCPTurnRegistryError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("A Final Cut agent turn is already running on thread ")
                                           + thread.toString(QUuid::WithoutBraces).toUpper()
                                           + QStringLiteral(". Wait for it to finish or cancel it first."));
    }
    // The refused registration left no record behind.
    EXPECT_EQ(store.snapshot().turnRegistry.records.size(), 1);
    // Stored standardized, so a trailing separator names the same workspace.
    EXPECT_TRUE(registry.activeTurn(thread, workspace).has_value());
    // Without a thread nothing is found, even though a turn is live in this workspace; thread and
    // workspace must both match.
    EXPECT_FALSE(registry.activeTurn(std::nullopt, workspace).has_value());
    EXPECT_FALSE(registry.activeTurn(thread, QStringLiteral("/tmp/Other")).has_value());
}

TEST_F(TurnRegistryTest, UserCancelLetsQueuedFollowUpsRunOldestFirst)
{
    // Without a held request cancelTurn would return false and change nothing.
    registry.registerHeldRequest(job, workspace);
    registry.registerTurn(job, thread, workspace, QStringLiteral("Preparing…"));
    queue({QStringLiteral("first"), QStringLiteral("second")});
    auto driver = std::make_shared<CountingDriver>();
    // Adoption hands the driver to the registry; the cancel below reaches it through there.
    ASSERT_TRUE(std::holds_alternative<Registry::Adopted>(registry.adoptTurn(job, workspace, driver, thread)));

    EXPECT_TRUE(registry.cancelTurn(job, FCPTurnCancellationOrigin::userRequested));
    EXPECT_EQ(driver->cancels.load(), 1);
    // The cancelled turn keeps its record, now with a cancelling text and no longer sending, until
    // it is removed. The thread stays occupied for that time.
    EXPECT_EQ(registry.activeTurn(thread, workspace)->statusText, QStringLiteral("Cancelling agent turn…"));
    EXPECT_FALSE(registry.activeTurn(thread, workspace)->isSending);
    EXPECT_THROW(registry.throwIfCancelled(job), FCPTurnRegistryError);
    EXPECT_TRUE(registry.wasCancelledByUser(job));
    // Ends the turn by hand: a claim needs a thread without a live record.
    store.perform([&](FCPBrokerRuntimeData &data) { data.removeTurn(job); });

    EXPECT_EQ(claimedPrompt(registry.claimQueuedTurn(thread, job, workspace)), QStringLiteral("first"));
    // Claiming the next prompt clears the user's cancel for this job, or the follow-up would be
    // stopped at its first check.
    EXPECT_NO_THROW(registry.throwIfCancelled(job));
    store.perform([&](FCPBrokerRuntimeData &data) { data.removeTurn(job); });
    EXPECT_EQ(claimedPrompt(registry.claimQueuedTurn(thread, job, workspace)), QStringLiteral("second"));
    store.perform([&](FCPBrokerRuntimeData &data) { data.removeTurn(job); });
    // Both prompts were taken by the claims above, so the queue is reported as empty and not as an
    // error.
    EXPECT_TRUE(std::holds_alternative<Registry::QueueEmpty>(registry.claimQueuedTurn(thread, job, workspace)));
}

TEST_F(TurnRegistryTest, LostConnectionDiscardsTheQueueAndIsNeverDowngraded)
{
    registry.registerHeldRequest(job, workspace);
    queue({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // The held request is enough for a cancel to be accepted; no turn was registered for this job.
    EXPECT_TRUE(registry.cancelTurn(job, FCPTurnCancellationOrigin::connectionInvalidated));
    // The later cancel is accepted too, but the lost connection stays the recorded origin, so the
    // job does not count as cancelled by the user.
    EXPECT_TRUE(registry.cancelTurn(job, FCPTurnCancellationOrigin::userRequested));
    EXPECT_FALSE(registry.wasCancelledByUser(job));
    // After a lost connection the claim starts nothing. It drops all three prompts and reports
    // their number, where a user's cancel would have let "a" run next.
    const auto claim = registry.claimQueuedTurn(thread, job, workspace);
    ASSERT_TRUE(std::holds_alternative<Registry::ConnectionInvalidated>(claim));
    EXPECT_EQ(std::get<Registry::ConnectionInvalidated>(claim).discardedCount, 3);
    EXPECT_TRUE(store.snapshot().queuedPromptsByThreadID.isEmpty());
}

TEST_F(TurnRegistryTest, CancelWithoutHeldRequestChangesNothing)
{
    registry.registerTurn(job, thread, workspace, QStringLiteral("Preparing…"));
    // The false result and the unchanged phase belong together: nothing may look cancelled when no
    // request was there to cancel.
    EXPECT_FALSE(registry.cancelTurn(job, FCPTurnCancellationOrigin::userRequested));
    EXPECT_EQ(registry.activeTurn(thread, workspace)->phase, FCPView::Chat::TurnPhase::exporting);
}

TEST_F(TurnRegistryTest, AdoptionRespectsCancellingRecordsAndBusyThreads)
{
    registry.registerHeldRequest(job, workspace);
    registry.registerTurn(job, thread, workspace, QStringLiteral("Preparing…"));
    registry.cancelTurn(job, FCPTurnCancellationOrigin::userRequested);
    auto driver = std::make_shared<CountingDriver>();
    // The record is already being cancelled, so the driver is turned away and not stored, and no
    // work starts for a turn that is ending.
    EXPECT_TRUE(std::holds_alternative<Registry::Cancelled>(registry.adoptTurn(job, workspace, driver, thread)));
    EXPECT_TRUE(store.snapshot().turnDrivers.isEmpty());

    // A different job meets the thread's existing record. It counts as busy even though that turn
    // is being cancelled.
    const auto busy = registry.adoptTurn(QUuid::createUuid(), workspace, driver, thread);
    ASSERT_TRUE(std::holds_alternative<Registry::ThreadBusy>(busy));
    // The record in the way belongs to this very job, yet the claim is still refused: any live
    // record on the thread blocks it until removeTurn.
    EXPECT_TRUE(std::holds_alternative<Registry::ThreadTakenByAnotherTurn>(registry.claimQueuedTurn(thread, job, workspace)));
}

TEST_F(TurnRegistryTest, QueuedPromptsOnlyBehindALiveTurn)
{
    store.perform([&](FCPBrokerRuntimeData &data) {
        // A refused prompt must not even leave an empty list under the thread, which the next line
        // checks.
        EXPECT_FALSE(data.enqueuePrompt(thread, QStringLiteral("x")));
        EXPECT_TRUE(data.queuedPromptsByThreadID.isEmpty());
        data.turnRegistry.records.insert(job, FCPTurnRecord{job, thread, workspace, {}, {}});
        EXPECT_TRUE(data.enqueuePrompt(thread, QStringLiteral("x")));
        // A job that does not own the thread's live turn gets no value and the prompt stays
        // queued. The owner gets a count, first 1 and then 0 once the queue is empty.
        EXPECT_FALSE(data.discardQueuedPrompts(thread, QUuid::createUuid()).has_value());
        EXPECT_EQ(data.discardQueuedPrompts(thread, job), 1);
        EXPECT_EQ(data.discardQueuedPrompts(thread, job), 0);
    });
}

TEST(TurnInterruptionStatus, ByErrorKind)
{
    const QUuid id = QUuid::createUuid();
    using Registry = FCPTurnRegistryCoordinator;
    EXPECT_EQ(Registry::interruptionStatus(std::make_exception_ptr(FCPTurnRegistryError::cancelled(id))),
              ChatInterruptionStatus::interrupted);
    EXPECT_EQ(Registry::interruptionStatus(std::make_exception_ptr(FCPTurnRegistryError::cancelledDuringPrep(id))),
              ChatInterruptionStatus::interrupted);
    // Being a registry error does not decide the status: this kind is a failure, while the two
    // cancellation kinds above are interruptions.
    EXPECT_EQ(Registry::interruptionStatus(std::make_exception_ptr(FCPTurnRegistryError::assistantPersistFailed(id, "x"))),
              ChatInterruptionStatus::failed);
    // The general cancellation error counts as an interruption as well, unlike other exceptions
    // such as the runtime_error below.
    EXPECT_EQ(Registry::interruptionStatus(std::make_exception_ptr(CancelledError())),
              ChatInterruptionStatus::interrupted);
    EXPECT_EQ(Registry::interruptionStatus(std::make_exception_ptr(std::runtime_error("x"))),
              ChatInterruptionStatus::failed);
}

TEST(PrepRuns, RegistrationOrderSequenceAndDisplayChain)
{
    FCPBrokerRuntimeData data;
    const QUuid first = QUuid::createUuid(), second = QUuid::createUuid();
    EXPECT_EQ(data.registerPrepRun(first, "/W", false, FCPView::Prep::Recipe::refresh), 1u);
    // The trailing separator names the same workspace as "/W", so both runs compete for its
    // display chain.
    EXPECT_EQ(data.registerPrepRun(second, "/W/", true, FCPView::Prep::Recipe::analyze), 2u);
    PrepRunPublish publish;
    publish.statusText = QStringLiteral("Checking workspace shape…");
    // The run registered first in the workspace is the display chain.
    EXPECT_TRUE(data.acceptPublish(first, 1, publish)->isDisplayChain);
    EXPECT_FALSE(data.acceptPublish(first, 1, publish).has_value()); // same number: dropped
    // Publish numbers are tracked per run: 1 was used by the first run and is still new for the
    // second. It is accepted, but not shown as the display chain.
    EXPECT_FALSE(data.acceptPublish(second, 1, publish)->isDisplayChain);
    // The path is standardized to "/W" and just the second run has this recipe. It is already
    // marked on the next call, so that one finds nothing to do and returns false.
    EXPECT_TRUE(data.markPrepRunsCancelled("/W/./", FCPView::Prep::Recipe::analyze));
    EXPECT_FALSE(data.markPrepRunsCancelled("/W", FCPView::Prep::Recipe::analyze));
    data.removePrepRun(first);
    // A higher number does not help a run that was removed; its late publishes are dropped.
    EXPECT_FALSE(data.acceptPublish(first, 5, publish).has_value());
    // With the first run gone the second becomes the display chain, although it was marked
    // cancelled above.
    EXPECT_TRUE(data.acceptPublish(second, 2, publish)->isDisplayChain);
    // Registration numbers continue at 3 across workspaces and after a removal; they are not
    // reused.
    EXPECT_EQ(data.registerPrepRun(first, "/X", false, FCPView::Prep::Recipe::refresh), 3u);
    EXPECT_FALSE(data.earliestPrepChainID("/none").has_value());
    // Stored under the standardized path, so a lookup without the trailing separator finds it.
    data.recordSemanticEnrichCompletion("/W/", QDateTime::fromSecsSinceEpoch(5));
    EXPECT_EQ(data.lastSemanticEnrichCompletion("/W"), QDateTime::fromSecsSinceEpoch(5));
}

TEST(PrepRuns, SequencerNumbersEachPublishOnceFromOne)
{
    PrepRunSequencer sequencer;
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::set<std::uint64_t> seen;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i) {
                // Taken outside the mutex so that the threads really compete for numbers; the lock
                // protects only the set.
                const auto number = sequencer.next();
                std::lock_guard guard(mutex);
                seen.insert(number);
            }
        });
    for (auto &thread : threads)
        thread.join();
    // Four threads take 250 numbers each. A number given out twice would leave fewer than 1000 in
    // the set, and together with the lowest 1 and highest 1000 this also rules out gaps.
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_EQ(*seen.begin(), 1u);
    EXPECT_EQ(*seen.rbegin(), 1000u);
}

TEST(PrepRuns, LiveProgressPatchesEveryFifthAssetOrAfterTwoSeconds)
{
    // Time moves only through advance(), so the first part of the test is decided by counts alone.
    auto clock = std::make_shared<ManualClock>();
    FCPEnrichLiveProgress progress(clock);
    for (int i = 1; i <= 4; ++i) {
        const auto completion = progress.recordCompletion(true, false);
        EXPECT_EQ(completion.completedCount, i);
        EXPECT_FALSE(completion.sendAssetsPatch) << i;
    }
    EXPECT_TRUE(progress.recordCompletion(true, false).sendAssetsPatch); // the fifth
    // A completion that does not count returns no number and, with no time passed, causes no
    // patch.
    const auto uncounted = progress.recordCompletion(false, false);
    EXPECT_FALSE(uncounted.completedCount.has_value());
    EXPECT_FALSE(uncounted.sendAssetsPatch);
    EXPECT_TRUE(progress.recordCompletion(false, true).sendAssetsPatch); // forced
    // This brings the count to 6, which is no multiple of five, and 1999 ms is just short of the
    // time limit.
    clock->advance(std::chrono::milliseconds(1999));
    EXPECT_FALSE(progress.recordCompletion(true, false).sendAssetsPatch);
    // Exactly 2000 ms is enough, and a completion that does not count can then trigger the patch
    // as well.
    clock->advance(std::chrono::milliseconds(1));
    const auto late = progress.recordCompletion(false, false);
    EXPECT_TRUE(late.sendAssetsPatch);

    // Decided by the status text: a reused summary counts as a finished asset, a message about
    // work in progress does not.
    EXPECT_TRUE(FCPEnrichLiveProgress::reportsFinishedAsset("Reused cached AI asset summary for a.mov"));
    EXPECT_FALSE(FCPEnrichLiveProgress::reportsFinishedAsset("Analyzing a.mov"));
}

TEST(PrepRuns, ChainErrorTexts)
{
    EXPECT_STREQ(FCPPrepChainError::missingLibraryBinding("/W").what(),
                 "No Final Cut library binding is known for workspace '/W' (neither the request nor workspace.json "
                 "names a .fcpbundle). Bind a library first.");
    // A negative exit code is printed as it is, and the detail text follows as a sentence of its
    // own.
    EXPECT_EQ(FCPPrepChainError::exportFailed("project", -3, "busy").description(),
              QStringLiteral("Final Cut project-scoped FCPXML export failed (exit -3). busy"));
}

} // namespace
} // namespace quorvel
