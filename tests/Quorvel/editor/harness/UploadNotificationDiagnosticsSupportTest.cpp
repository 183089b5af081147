/*
 * Exercises the helpers that watch an upload being cancelled and that count project saves. The
 * probe has two marks, started and cancelled, each with its own list of parked waiters; a wait
 * ends by its mark or by its token. The wrapped pipeline sets these marks from inside an upload
 * stage, and the save counter wraps a saver and passes the project through. Wakes travel through
 * the event loop, so events have to run between a mark and the check of its effect.
 */
#include "Quorvel/editor/harness/diagnostics/UploadNotificationDiagnosticsSupport.h"

#include "platform/foundation/CancelledError.h"
#include "platform/foundation/TaskScope.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using quorvel::testing::runTask;

// A wait started now and run on the event loop; `ended` tells how it went.
struct WatchedWait {
    // A wait starts as waiting and moves at most once, to woken on a normal return or to cancelled
    // on CancelledError.
    enum class End { waiting, woken, cancelled };
    End ended = End::waiting;
    TaskScope scope;

    // Takes the wait as a pointer to member, so that the same code serves both of the probe's
    // waits. The scope owns the running coroutine, which writes to this object, so the object must
    // stay in place meanwhile.
    void watch(QCoro::Task<> (UploadCancellationProbe::*wait)(CancellationToken), UploadCancellationProbe &probe,
               CancellationToken token)
    {
        scope.start([this, wait, &probe, token]() -> QCoro::Task<> {
            try {
                QCoro::Task<> waiting = (probe.*wait)(token);
                co_await std::move(waiting);
                ended = End::woken;
            } catch (const CancelledError &) {
                ended = End::cancelled;
            }
        });
    }
};

TEST(UploadNotificationDiagnosticsSupportTest, ProbeWaitsWakeOnTheirOwnMarkOnly)
{
    using End = WatchedWait::End;
    struct Row {
        const char *name;
        bool markedBefore;
        bool markStartAfter;
        bool markCancelAfter;
        bool cancelToken;
        End startWait;
        End cancelWait;
    };
    // The third row shows that the two marks are independent: both must be set for both waits to
    // wake, whereas the second row leaves the cancel wait parked.
    const Row rows[] = {
        {"started before the waits", true, false, false, false, End::woken, End::waiting},
        {"started while waiting", false, true, false, false, End::woken, End::waiting},
        {"cancelled while waiting", false, true, true, false, End::woken, End::woken},
        {"the token ends both waits", false, false, false, true, End::cancelled, End::cancelled},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        UploadCancellationProbe probe;
        if (row.markedBefore)
            probe.markStarted();
        CancellationToken token;
        WatchedWait start;
        WatchedWait cancel;
        start.watch(&UploadCancellationProbe::waitUntilStarted, probe, token);
        cancel.watch(&UploadCancellationProbe::waitUntilCancelled, probe, token);
        // Lets the waits park before any mark is set, which the rows marked while waiting depend
        // on.
        QCoreApplication::processEvents();
        if (row.markStartAfter)
            probe.markStarted();
        if (row.markCancelAfter)
            probe.markCancelled();
        if (row.cancelToken)
            token.cancel();
        // A wake is posted to this thread: it has come once the events posted so far have run.
        ASSERT_TRUE(quorvel::testing::runEventsPostedSoFar());
        EXPECT_EQ(start.ended, row.startWait);
        EXPECT_EQ(cancel.ended, row.cancelWait);
        EXPECT_EQ(probe.started, row.markedBefore || row.markStartAfter);
        EXPECT_EQ(probe.cancelled, row.markCancelAfter);
        // In the token row the waits end without a mark, so entries may remain in the list; in the
        // other rows the start mark must have emptied it.
        EXPECT_TRUE(probe.startWaiters.empty() || row.cancelToken) << "woken waiters are let go";
        token.cancel(); // ends the waits still parked before the probe goes
        ASSERT_TRUE(quorvel::testing::runEventsPostedSoFar());
    }
}

TEST(UploadNotificationDiagnosticsSupportTest, AProbeGoneWhileWaitedOnTouchesNothingAfter)
{
    // Declared outside the block so that it outlives the probe and can still record the wake.
    WatchedWait wait;
    {
        auto probe = std::make_unique<UploadCancellationProbe>();
        // The empty token is never cancelled here, which leaves the resume below as the way for
        // this wait to end.
        wait.watch(&UploadCancellationProbe::waitUntilCancelled, *probe, {});
        QCoreApplication::processEvents();
        // Copied out first, because the list of waiters goes with the probe.
        OneShot<> parked = probe->cancelWaiters.at(0);
        probe.reset();
        parked.resume(); // the waiter holds only its own handle
    }
    EXPECT_TRUE(quorvel::testing::processEventsUntil([&] { return wait.ended == WatchedWait::End::woken; }));
}

TEST(UploadNotificationDiagnosticsSupportTest, TheProbedUploadStageRunsUntilCancelled)
{
    const AssetUploadPipeline real(AssetUploadPipeline::Services{});
    const auto probe = std::make_shared<UploadCancellationProbe>();
    const CancellationProbedUploadPipeline pipeline(real, probe);
    CancellationToken cancellation;
    bool threwCancelled = false;
    TaskScope scope;
    scope.start([&]() -> QCoro::Task<> {
        try {
            QCoro::Task<AssetModel> uploading =
                pipeline.runUploadStage({}, AssetUploadPipeline::UploadFlow::user, {}, {}, cancellation);
            co_await std::move(uploading);
        } catch (const CancelledError &) {
            threwCancelled = true;
        }
    });
    // The token is cancelled only after the stage has reported its start, so the cancelled mark
    // belongs to a stage that was running.
    EXPECT_TRUE(quorvel::testing::processEventsUntil([&] { return probe->started; }));
    EXPECT_FALSE(probe->cancelled);
    EXPECT_FALSE(threwCancelled);
    cancellation.cancel();
    // The result is not checked here: after a timeout the two checks below tell which half is
    // missing.
    quorvel::testing::processEventsUntil([&] { return probe->cancelled && threwCancelled; });
    EXPECT_TRUE(probe->cancelled);
    EXPECT_TRUE(threwCancelled);
}

TEST(UploadNotificationDiagnosticsSupportTest, SavesAreCountedAndHandedOn)
{
    SaveInvocationCounter counter;
    QStringList handedOn;
    // The returned saver counts a call and hands the project to the inner one, whose result the
    // caller gets back.
    const ProjectViewModel::ProjectSaver saver =
        counter.counting([&](Project project, std::shared_ptr<const AssetSnapshotManager>) -> QCoro::Task<Project> {
            handedOn.append(project.draft.name);
            co_return project;
        });
    for (const char *name : {"IngestionSim-One", "IngestionSim-Two"})
        EXPECT_EQ(runTask(saver(Project::newEmpty(QString::fromUtf8(name)), nullptr)).draft.name, QString::fromUtf8(name));
    // Two calls through the same saver give 2, and the list shows that both reached the inner
    // saver in call order.
    EXPECT_EQ(counter.count, 2);
    EXPECT_EQ(handedOn, (QStringList{QStringLiteral("IngestionSim-One"), QStringLiteral("IngestionSim-Two")}));
}

} // namespace
} // namespace quorvel
