/*
 * Drives two scripted probes, one doing work under a real permit limiter and one answering upload
 * requests, and checks that they behave as scripted. Outcomes are queued per label or file name
 * and used up one per run, after which runs succeed. The tests also check the counters other tests
 * rely on, and that failed or cancelled work gives its permit back.
 */
#include "Quorvel/editor/harness/doubles/ConcurrencyProbes.h"

#include "Quorvel/editor/harness/runner/HarnessError.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/ManualClock.h"
#include "shared/process/FIFOPermitLimiter.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using quorvel::testing::runTask;
using FIFOPermitLimiterTests::PermitProbe;
using GCSFileUploadServiceTests::ResolverProbe;

// The outcome of one piece of work: "ok", the failure's text, or "cancelled".
QString probeTestOutcomeOf(QCoro::Task<> &&work)
{
    // Runs the work to its end and turns the way it ended into text, so whole sequences can be
    // compared as lists. Exceptions of other types pass through to the caller.
    try {
        runTask(std::move(work));
    } catch (const HarnessError &error) {
        return error.domain() + QStringLiteral(": ") + error.description();
    } catch (const CancelledError &) {
        return QStringLiteral("cancelled");
    }
    return QStringLiteral("ok");
}

// Each row runs the same label three times, more often than it is scripted, to show that a used-up
// script falls back to success. In the second row the runs give a success after 15 ms, a failure
// after 5 ms, then an unscripted success.
TEST(ConcurrencyProbesTest, PermitProbePlaysEachLabelsOutcomesInOrder)
{
    struct Row {
        const char *name;
        QList<ProbeOutcome> scripted;
        QStringList outcomes; // of three runs of the label
    };
    const Row rows[] = {
        {"nothing scripted succeeds", {}, {"ok", "ok", "ok"}},
        {"delayed success then failure",
         {ProbeOutcomes::Success{15}, ProbeOutcomes::Failure{QStringLiteral("no permit for you"), 5}},
         {"ok", "FIFOPermitLimiterTests: no permit for you", "ok"}},
        {"immediate failures", {ProbeOutcomes::Failure{QStringLiteral("first"), 0}, ProbeOutcomes::Failure{QStringLiteral("second"), 0}},
         {"FIFOPermitLimiterTests: first", "FIFOPermitLimiterTests: second", "ok"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // With a single permit, a run that failed to return it would block the next one, so the
        // later runs check the release as well as the final count.
        FIFOPermitLimiter limiter(1);
        const auto clock = std::make_shared<ManualClock>();
        PermitProbe probe(clock);
        probe.script(QStringLiteral("job"), row.scripted);
        QStringList outcomes;
        for (int run = 0; run < 3; ++run) {
            QCoro::Task<> work = probe.runUnderPermit(limiter, QStringLiteral("job"));
            // A scripted delay passes on the probe's clock, moved on until the work has ended.
            ASSERT_TRUE(quorvel::testing::processEventsUntil([&] {
                // Time moves inside the condition, 5 ms for each check, so a 15 ms delay needs at
                // least three checks and no real waiting.
                clock->advance(std::chrono::milliseconds(5));
                return work.isReady();
            }));
            outcomes.append(probeTestOutcomeOf(std::move(work)));
        }
        EXPECT_EQ(outcomes, row.outcomes);
        // Failed runs count as started too, so the label appears three times in every row.
        EXPECT_EQ(probe.startOrder(), (QStringList{"job", "job", "job"}));
        EXPECT_EQ(probe.activeCount(), 0);
        EXPECT_EQ(limiter.activeCount(), 0) << "a failure kept its permit";
    }
}

TEST(ConcurrencyProbesTest, HeldWorkCountsUntilReleasedAndWakesItsStartWaiters)
{
    // Three permits for two jobs, so the limiter never holds work back and the gates alone decide
    // when it ends.
    FIFOPermitLimiter limiter(3);
    PermitProbe probe;
    probe.script(QStringLiteral("a"), {ProbeOutcomes::GatedSuccess{}});
    probe.script(QStringLiteral("b"), {ProbeOutcomes::GatedSuccess{}});
    // The wait is begun before b starts, so it has to be woken by the start and cannot simply find
    // it already done. Starting a must not wake it.
    QCoro::Task<> startOfB = probe.waitUntilStarted(QStringLiteral("b"));
    QCoro::Task<> a = probe.runUnderPermit(limiter, QStringLiteral("a"));
    EXPECT_FALSE(probe.hasStarted(QStringLiteral("b")));
    QCoro::Task<> b = probe.runUnderPermit(limiter, QStringLiteral("b"));
    runTask(std::move(startOfB));
    EXPECT_EQ(probe.activeCount(), 2);
    // Releasing reports whether something was held under the label, so a wrong label or a second
    // release gives false instead of being stored up for later work.
    EXPECT_FALSE(probe.releaseGate(QStringLiteral("c"))) << "nothing held under that label";
    EXPECT_TRUE(probe.releaseGate(QStringLiteral("b")));
    EXPECT_FALSE(probe.releaseGate(QStringLiteral("b"))) << "released twice";
    EXPECT_EQ(probeTestOutcomeOf(std::move(b)), QStringLiteral("ok"));
    EXPECT_EQ(probe.activeCount(), 1);
    EXPECT_TRUE(probe.releaseGate(QStringLiteral("a")));
    EXPECT_EQ(probeTestOutcomeOf(std::move(a)), QStringLiteral("ok"));
    // The peak stays at 2 after both jobs have ended, unlike the current count, which fell to 1
    // when b finished.
    EXPECT_EQ(probe.maxActiveCountValue(), 2);
}

TEST(ConcurrencyProbesTest, ProbeDestroyedMidWaitEndsItsWorkAndNothingRunsAfter)
{
    FIFOPermitLimiter limiter(1);
    bool cancelled = false;
    bool resumed = false;
    // Declared after the limiter and the flags that its work refers to, so it is destroyed before
    // them.
    TaskScope caller;
    auto probe = std::make_unique<PermitProbe>();
    probe->script(QStringLiteral("held"), {ProbeOutcomes::GatedSuccess{}});
    // The coroutine gets a plain pointer, copied by value, because the owning pointer is emptied
    // while the coroutine is suspended.
    PermitProbe *waitingOn = probe.get();
    caller.start([&, waitingOn]() -> QCoro::Task<> {
        try {
            QCoro::Task<> work = waitingOn->runUnderPermit(limiter, QStringLiteral("held"));
            co_await work;
            resumed = true;
        } catch (const CancelledError &) {
            cancelled = true;
        }
    });
    // The work must already be held at its gate here; otherwise destroying the probe would
    // interrupt nothing and the test would prove nothing.
    ASSERT_EQ(probe->activeCount(), 1);
    probe.reset();
    // The cancellation may reach the caller through the event loop, so it is waited for rather
    // than expected at once.
    EXPECT_TRUE(quorvel::testing::processEventsUntil([&] { return cancelled; }));
    EXPECT_FALSE(resumed) << "the held work went on after its probe";
    EXPECT_EQ(limiter.activeCount(), 0) << "the cancelled work kept its permit";
}

TEST(ConcurrencyProbesTest, ResolverProbeAnswersPerFileAndCountsItsAttempts)
{
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("clip.mov")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ResolverProbe probe;
    // Scripts and counters go by file name, not by full path or upload key.
    probe.script(QStringLiteral("clip.mov"), {ProbeOutcomes::Failure{QStringLiteral("storage offline"), 0}});
    const CloudUploadResolver resolve = probe.resolver();
    CloudUploadRequest request;
    request.sourceFileURL = QUrl::fromLocalFile(file.fileName());
    request.uploadKey = QStringLiteral("0123abcd");
    request.mimeType = QStringLiteral("video/quicktime");
    try {
        runTask(resolve(request));
        ADD_FAILURE() << "the scripted failure was not thrown";
    } catch (const HarnessError &error) {
        EXPECT_EQ(error.domain(), QStringLiteral("GCSFileUploadServiceTests"));
        EXPECT_EQ(error.description(), QStringLiteral("storage offline"));
    }
    // The one scripted outcome is used up, so the same request now succeeds. The answer is built
    // from the request: the key 0123abcd supplies both the cloud address and the checksum.
    const CloudUploadResolvedMedia media = runTask(resolve(request));
    EXPECT_EQ(media.gcsURI, ResolverProbe::cloudURIFor(QStringLiteral("0123abcd")));
    EXPECT_EQ(media.sourceContentMD5, QStringLiteral("0123abcd"));
    EXPECT_EQ(media.mimeType, QStringLiteral("video/quicktime"));
    EXPECT_EQ(probe.attempts(QStringLiteral("clip.mov")), 2);
    EXPECT_EQ(probe.resolverCallCount(QStringLiteral("clip.mov")), 2);
    // Failed attempts are numbered too, so the retry is #2.
    EXPECT_EQ(probe.startOrder(), (QStringList{"clip.mov#1", "clip.mov#2"}));
}

} // namespace
} // namespace quorvel
