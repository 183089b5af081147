/*
 * Destroys upload and export trackers while their ticking task sleeps, and checks that no timer,
 * resumed tick or warning is left behind. Each case supplies a function that builds a tracker on
 * the given clock and starts its ticking. The test shares ownership of that clock, so it can still
 * count timers and move time on after the tracker is gone.
 */
#include "Quorvel/editor/services/progress/ExportProgressTracker.h"
#include "Quorvel/editor/services/progress/UploadProgressTracker.h"
#include "platform/foundation/LogSink.h"
#include "tests/Quorvel/editor/services/progress/ProgressTestSupport.h"

#include <gtest/gtest.h>

#include <QPointer>

using namespace quorvel;
using namespace quorvel::testing;
using namespace std::chrono_literals;

namespace {

// A progress model made, left sleeping between two ticks, then destroyed.
struct SleepingTracker {
    const char *name;
    // The caller owns the returned tracker, which has no parent, and must delete it.
    std::function<QObject *(std::shared_ptr<ManualClock>)> makeTicking;
};

QObject *tickingUploadTracker(std::shared_ptr<ManualClock> clock)
{
    auto *tracker = new UploadProgressTracker(std::move(clock));
    tracker->beginSession(UploadProgressTracker::SessionKind::userInitiated, QStringLiteral("s"),
                          UploadProgressTracker::Phase::preprocess);
    tracker->startAsymptoticProgress();
    return tracker;
}

QObject *tickingExportTracker(std::shared_ptr<ManualClock> clock)
{
    auto *tracker = new ExportProgressTracker(std::move(clock));
    tracker->startTimer(10);
    return tracker;
}

} // namespace

TEST(ProgressTrackerTeardown, ATrackerDestroyedBetweenTicksEndsItsTaskAndItsTimer)
{
    const SleepingTracker cases[] = {
        {"upload, asymptotic step three", tickingUploadTracker},
        {"export estimate", tickingExportTracker},
    };
    for (const SleepingTracker &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList warnings;
        LogSink::install([&](LogSink::Level level, const QString &, const QString &message) {
            if (level == LogSink::Level::warning)
                warnings.append(message);
        });
        ProgressClock time;
        // QPointer turns null when its object is destroyed, so it can be asked after the delete
        // without touching freed memory.
        QPointer<QObject> tracker = c.makeTicking(time.clock);
        time.advance(500ms, 2);
        ASSERT_EQ(time.clock->pendingTimerCount(), 1u) << "the task sleeps until its next tick";

        delete tracker.data();
        EXPECT_TRUE(tracker.isNull());
        // The event loop has not run since the delete, so the destruction itself must have removed
        // the timer.
        EXPECT_EQ(time.clock->pendingTimerCount(), 0u) << "the sleep ended as cancelled";
        time.advance(500ms, 4); // a tick that would have come resumes nothing
        LogSink::install({});
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    }
}
