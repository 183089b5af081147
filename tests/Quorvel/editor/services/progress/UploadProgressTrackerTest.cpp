/*
 * Exercises UploadProgressTracker through its sessions: which one is shown, which waits in the
 * agentic queue, how progress reports reach them and how they end. Reports carry a session id, and
 * the tracker applies them to the shown session, to the queued one, or to neither. A separate
 * asymptotic task creeps step three forward every 500 ms of the manual clock while a session
 * works. The tests compare snapshots of the published state and count changed signals to prove
 * that something did not happen. Moving the clock without running the event loop puts a tick
 * between firing and running.
 */
#include "Quorvel/editor/services/progress/UploadProgressTracker.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/UuidText.h"
#include "tests/Quorvel/editor/services/progress/ProgressTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quorvel;
using namespace quorvel::testing;
using namespace std::chrono_literals;

namespace {

// Counts the tracker's change announcements while it lives.
struct ChangeCount {
    explicit ChangeCount(UploadProgressTracker &tracker)
        : connection(QObject::connect(&tracker, &UploadProgressTracker::changed, [this] { ++count; }))
    {
    }
    // The connected lambda holds this object's address, so the connection must end with it; a
    // later signal would otherwise write to a dead counter.
    ~ChangeCount() { QObject::disconnect(connection); }
    int count = 0;
    QMetaObject::Connection connection;
};

using Kind = UploadProgressTracker::SessionKind;
using Phase = UploadProgressTracker::Phase;

// The manual clock is declared before the tracker because members are built in that order and the
// tracker takes the clock in its constructor.
class UploadProgressTrackerTest : public ::testing::Test {
protected:
    UploadProgressTrackerTest()
    {
        // The tracker's log, without the debug builds' "[NOTIF-DEBUG]" trace.
        LogSink::install([this](LogSink::Level level, const QString &, const QString &message) {
            if (level != LogSink::Level::debug)
                logLines.append(message);
        });
    }
    // The sink captures this fixture, so it is removed before the fixture's members are destroyed.
    ~UploadProgressTrackerTest() override { LogSink::install({}); }

    QStringList logLines;
    ProgressClock time;
    UploadProgressTracker tracker{time.clock};
};

// Everything a reader of the tracker sees of its active session.
struct Published {
    std::optional<double> progressValue;
    std::optional<QUuid> sessionId;
    std::optional<Kind> kind;
    std::optional<Phase> phase;
    std::optional<QString> statusText;
    QList<UploadNotificationAssetStatus> assets;
    double step1, step2, step3;
    // The doubles are compared exactly, which suits snapshots taken before and after calls that
    // must change nothing.
    bool operator==(const Published &) const = default;
};

Published published(const UploadProgressTracker &t)
{
    // The values fill Published by position, so their order has to follow the order of its fields.
    return {t.progressValue(), t.sessionId(), t.sessionKind(), t.phase(), t.statusText(), t.assets(),
            t.step1Progress(), t.step2Progress(), t.step3Progress()};
}

TEST_F(UploadProgressTrackerTest, ANewTrackerIsIdle)
{
    // An idle tracker has no progress value at all, which differs from a session standing at 0.
    EXPECT_EQ(published(tracker), (Published{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, 0, 0, 0}));
    EXPECT_FALSE(tracker.isActive());
    EXPECT_FALSE(tracker.progressPercentText());
    EXPECT_FALSE(tracker.queuedAgenticSession());
}

TEST_F(UploadProgressTrackerTest, WhichSessionABeginShows)
{
    struct Case {
        const char *name;
        Kind first;
        // Whether the first session has failed before the second begins; an ended session no
        // longer holds its place.
        bool firstEnded;
        Kind second;
        bool secondShown;
        // Whether the first session is then found in the queue. When neither this nor secondShown
        // is set, the second session is the one that waits.
        bool firstQueued;
    };
    const Case cases[] = {
        {"agentic waits behind a working user session", Kind::userInitiated, false, Kind::agentic, false, false},
        {"agentic after a user session ended shows at once", Kind::userInitiated, true, Kind::agentic, true, false},
        {"a user session sends a working agentic one to the queue", Kind::agentic, false, Kind::userInitiated, true, true},
        {"a user session replaces an ended agentic one", Kind::agentic, true, Kind::userInitiated, true, false},
        {"a working user session is replaced by a user session", Kind::userInitiated, false, Kind::userInitiated, true, false},
        {"a working agentic session is replaced by an agentic one", Kind::agentic, false, Kind::agentic, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one tracker, so the shown session and the queue of the previous case are
        // emptied first.
        tracker.reset();
        const QUuid first = tracker.beginSession(c.first, QStringLiteral("first"), Phase::upload);
        // This 0.5 marks the first session, so that the queue check below can tell whether its
        // progress went along with it.
        tracker.updateStep1Progress(0.5, first);
        if (c.firstEnded)
            tracker.markSessionFailed(first);
        const Published before = published(tracker);
        // Counting starts after the first session is set up, so its own announcements do not enter
        // the count.
        ChangeCount changes(tracker);

        const QUuid second = tracker.beginSession(c.second, QStringLiteral("second"), Phase::exportPhase);
        EXPECT_NE(second, first);
        if (c.secondShown) {
            EXPECT_EQ(tracker.sessionId(), second);
            EXPECT_EQ(tracker.sessionKind(), c.second);
            EXPECT_EQ(tracker.phase(), Phase::exportPhase);
            EXPECT_EQ(tracker.statusText(), QStringLiteral("second"));
            EXPECT_EQ(tracker.progressValue(), 0.0);
            EXPECT_TRUE(tracker.isActive());
        } else {
            EXPECT_EQ(published(tracker), before) << "nothing published changes";
            EXPECT_EQ(changes.count, 0);
        }
        const auto &queued = tracker.queuedAgenticSession();
        if (c.firstQueued) {
            ASSERT_TRUE(queued);
            EXPECT_EQ(queued->sessionId, first);
            EXPECT_EQ(queued->step1Progress, 0.5) << "it waits with the progress it had";
        } else if (!c.secondShown) {
            ASSERT_TRUE(queued);
            EXPECT_EQ(queued->sessionId, second);
            EXPECT_EQ(queued->phase, Phase::exportPhase);
            EXPECT_EQ(queued->statusText, QStringLiteral("second"));
            EXPECT_EQ(queued->step1Progress + queued->step2Progress + queued->step3Progress, 0);
            EXPECT_EQ(logLines.last(), QStringLiteral("Queued agentic session ") + uuidText(second));
        } else {
            EXPECT_FALSE(queued);
        }
    }
}

TEST_F(UploadProgressTrackerTest, AQueuedSessionIsPromotedWithWhatItGathered)
{
    // The agentic session gathers progress while shown, then the user's session pushes it into the
    // queue.
    const QUuid agentic = tracker.beginSession(Kind::agentic, QStringLiteral("auto"), Phase::upload);
    tracker.updateStep1Progress(0.5, agentic);
    tracker.updateStep2Progress(0.2, agentic);
    const QUuid user = tracker.beginSession(Kind::userInitiated, QStringLiteral("mine"), Phase::exportPhase);

    // The queued session keeps taking reports quietly.
    ChangeCount changes(tracker);
    tracker.updatePhase(agentic, Phase::preprocess, QStringLiteral("analysing"));
    EXPECT_EQ(changes.count, 0);

    // A working user session is not pushed aside: the call leaves both the shown session and the
    // queue as they are.
    tracker.activateQueuedAgenticSessionIfIdle();
    EXPECT_EQ(tracker.sessionId(), user) << "the user's session still works";
    EXPECT_TRUE(tracker.queuedAgenticSession());

    tracker.completeSession(user);
    // Completing the user's session does not bring the queued one forward. The active session is
    // cleared with the queue kept, and promotion takes a call of its own.
    tracker.clearActiveSession(true);
    EXPECT_TRUE(tracker.queuedAgenticSession()) << "kept when asked";
    tracker.activateQueuedAgenticSessionIfIdle();
    EXPECT_EQ(tracker.sessionId(), agentic);
    EXPECT_EQ(tracker.phase(), Phase::preprocess);
    EXPECT_EQ(tracker.statusText(), QStringLiteral("analysing"));
    ASSERT_TRUE(tracker.progressValue());
    // The steps came through the queue intact: 0.1 * 0.5 + 0.6 * 0.2 = 0.05 + 0.12 = 0.17.
    EXPECT_NEAR(*tracker.progressValue(), 0.17, 1e-12);
    EXPECT_FALSE(tracker.queuedAgenticSession());

    // The promoted session is still working, so a new user session sends it back to the queue and
    // gives the reset something to empty.
    tracker.beginSession(Kind::userInitiated, QStringLiteral("again"), Phase::upload);
    EXPECT_TRUE(tracker.queuedAgenticSession());
    tracker.reset();
    EXPECT_FALSE(tracker.queuedAgenticSession()) << "a reset empties the queue";
    EXPECT_FALSE(tracker.sessionId());
}

TEST_F(UploadProgressTrackerTest, StepsOnlyGrowAndOnlyAddressedSessionsChange)
{
    const QUuid id = tracker.beginSession(Kind::userInitiated, QStringLiteral("s"), Phase::upload);
    tracker.updateStep2Progress(0.4, id);
    // The lower report is dropped, so step two stays at 0.4 and the total at 0.6 * 0.4 = 0.24.
    tracker.updateStep2Progress(0.3, id);
    EXPECT_EQ(tracker.step2Progress(), 0.4);
    ASSERT_TRUE(tracker.progressValue());
    EXPECT_NEAR(*tracker.progressValue(), 0.24, 1e-12);

    const Published before = published(tracker);
    ChangeCount changes(tracker);
    // A missing id does not mean the current session: it is ignored just like an id that no
    // session has.
    for (const std::optional<QUuid> &stranger : {std::optional<QUuid>(), std::optional(QUuid::createUuid())}) {
        tracker.updatePhase(stranger, Phase::finalize, QStringLiteral("x"));
        tracker.updateAssets({{QUuid::createUuid(), QStringLiteral("a"), true, false, false}}, stranger);
        tracker.updateStep1Progress(1, stranger);
        tracker.updateStep2Progress(1, stranger);
        tracker.updateStep3Progress(1, stranger);
        tracker.completeSession(stranger, QStringLiteral("done"));
        tracker.failSession(stranger, std::make_exception_ptr(std::runtime_error("x")));
        tracker.markSessionFailed(stranger);
    }
    EXPECT_EQ(published(tracker), before);
    EXPECT_EQ(changes.count, 0);
}

TEST_F(UploadProgressTrackerTest, CompletionAndFailure)
{
    const QUuid done = tracker.beginSession(Kind::userInitiated, QStringLiteral("s"), Phase::upload);
    tracker.updateStep1Progress(0.3, done);
    tracker.startAsymptoticProgress();
    // Step one had reached 0.3 and the others nothing, so the 1.0 below comes from the completion
    // itself. It also ends the asymptotic task started above.
    tracker.completeSession(done, QStringLiteral("Assets ready!"));
    time.advance(50ms, 3);
    EXPECT_EQ(tracker.phase(), Phase::complete);
    EXPECT_EQ(tracker.statusText(), QStringLiteral("Assets ready!"));
    EXPECT_EQ(tracker.progressValue(), 1.0);
    EXPECT_EQ(tracker.progressPercentText(), QStringLiteral("100%"));
    EXPECT_FALSE(tracker.isActive());
    EXPECT_FALSE(tracker.hasAsymptoticProgressTask());

    const QUuid failing = tracker.beginSession(Kind::userInitiated, QStringLiteral("s"), Phase::upload);
    tracker.updateStep1Progress(1, failing);
    tracker.updateStep2Progress(0.5, failing);
    tracker.startAsymptoticProgress();
    // Two exception_ptr values are equal when they refer to the same exception object, so the
    // checks below prove that this very error is kept.
    const auto error = std::make_exception_ptr(std::runtime_error("upload refused"));
    tracker.failSession(failing, error, QStringLiteral("Import failed. Please retry."));
    EXPECT_EQ(tracker.phase(), Phase::failed);
    EXPECT_EQ(tracker.error(), error);
    // Step one is full and step two half done: 0.1 + 0.6 * 0.5 = 0.4.
    EXPECT_NEAR(*tracker.progressValue(), 0.4, 1e-12) << "a failure leaves the progress where it was";
    EXPECT_FALSE(tracker.hasAsymptoticProgressTask());
    tracker.markSessionFailed(failing, QStringLiteral("again"));
    EXPECT_EQ(tracker.error(), error) << "marking keeps the stored error";
    EXPECT_EQ(tracker.statusText(), QStringLiteral("again"));

    // A queued session ends in the queue and is shown only when promoted.
    tracker.beginSession(Kind::userInitiated, QStringLiteral("mine"), Phase::upload);
    // The user's session is still working, so this one goes to the queue and its completion must
    // not touch what is shown.
    const QUuid queued = tracker.beginSession(Kind::agentic, QStringLiteral("auto"), Phase::upload);
    tracker.completeSession(queued);
    ASSERT_TRUE(tracker.queuedAgenticSession());
    EXPECT_EQ(tracker.queuedAgenticSession()->phase, Phase::complete);
    EXPECT_EQ(tracker.queuedAgenticSession()->step3Progress, 1.0);
    EXPECT_NE(tracker.sessionId(), queued);
}

TEST_F(UploadProgressTrackerTest, AsymptoticStepThreeTicks)
{
    struct Case {
        int ticks;
        double step3;
    };
    // Tick counts are totals since the start, and the growth slows down: the first 60 ticks (30 s)
    // bring 0.252, the next 60 bring 0.168.
    const Case cases[] = {{1, 0.005}, {10, 0.050}, {20, 0.097}, {60, 0.252}, {120, 0.420}, {240, 0.622}, {600, 0.848}};
    const QUuid id = tracker.beginSession(Kind::userInitiated, QStringLiteral("s"), Phase::preprocess);
    tracker.updateStep1Progress(1, id);
    tracker.updateStep2Progress(1, id);
    tracker.startAsymptoticProgress();
    EXPECT_EQ(tracker.asymptoticProgressSessionId(), id);
    int ticked = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ticks);
        // The clock moves by the difference to the last row; from 10 to 20 ticks, for example, it
        // takes ten more.
        time.advance(500ms, c.ticks - ticked);
        ticked = c.ticks;
        EXPECT_NEAR(tracker.step3Progress(), c.step3, 0.0005);
        // Steps one and two are full and give 0.7, so step three moves the total within the last
        // 0.3.
        EXPECT_NEAR(*tracker.progressValue(), 0.7 + 0.3 * tracker.step3Progress(), 1e-12);
    }
    time.advance(500ms, 2000);
    EXPECT_LE(tracker.step3Progress(), 0.99) << "never beyond 0.99";
    // This report puts step three within a hair of the cap, so a single tick must land on 0.99
    // exactly and not pass it.
    tracker.updateStep3Progress(0.98999999, id);
    time.advance(500ms);
    EXPECT_EQ(tracker.step3Progress(), 0.99);

    // A caller's larger report is kept; 0.995 stays.
    tracker.updateStep3Progress(0.995, id);
    // The cap limits what a tick may add. It does not pull a value that is already higher back
    // down.
    time.advance(500ms);
    EXPECT_EQ(tracker.step3Progress(), 0.995);
}

TEST_F(UploadProgressTrackerTest, AsymptoticTicksAdvanceAQueuedSessionQuietly)
{
    tracker.startAsymptoticProgress();
    EXPECT_FALSE(tracker.hasAsymptoticProgressTask()) << "no session, no task";
    EXPECT_EQ(time.clock->pendingTimerCount(), 0u);

    tracker.beginSession(Kind::userInitiated, QStringLiteral("mine"), Phase::upload);
    const QUuid queued = tracker.beginSession(Kind::agentic, QStringLiteral("auto"), Phase::upload);
    // With the active session cleared and the queue kept, the task has the queued session as its
    // target.
    tracker.clearActiveSession(true);
    tracker.startAsymptoticProgress();
    EXPECT_EQ(tracker.asymptoticProgressSessionId(), queued);
    ChangeCount changes(tracker);
    time.advance(500ms);
    // The tick is stored in the queued session, and no change is announced because nothing shown
    // has moved.
    EXPECT_NEAR(tracker.queuedAgenticSession()->step3Progress, 0.0052, 0.0001);
    EXPECT_EQ(changes.count, 0);
}

TEST_F(UploadProgressTrackerTest, ALateTickWritesNothing)
{
    const QUuid id = tracker.beginSession(Kind::userInitiated, QStringLiteral("s"), Phase::preprocess);
    EXPECT_EQ(logLines.last(), QStringLiteral("Started session %1 kind=userInitiated").arg(uuidText(id)));
    tracker.startAsymptoticProgress();
    time.advance(500ms);
    ASSERT_NEAR(tracker.step3Progress(), 0.0052, 0.0001);
    // The log rounds to two decimals: step three at 0.0052 prints as 0.01, and the total of 0.3 *
    // 0.0052, about 0.0016, as 0.00.
    EXPECT_EQ(logLines.last(), QStringLiteral("Asymptotic progress (step3): 0.01, total: 0.00"));

    // The timer has fired, but its task has not run yet when the session fails.
    time.clock->advance(500ms);
    tracker.failSession(id, nullptr);
    // The due tick gets its turn here, after the failure, and step three must still hold the value
    // of the first tick.
    QCoreApplication::processEvents();
    EXPECT_NEAR(tracker.step3Progress(), 0.0052, 0.0001);

    // Starting again leaves one task: one tick, not two.
    const QUuid next = tracker.beginSession(Kind::userInitiated, QStringLiteral("s"), Phase::preprocess);
    tracker.startAsymptoticProgress();
    tracker.startAsymptoticProgress();
    time.advance(500ms);
    // Two running tasks would have brought step three to about 0.0104, far outside the tolerance.
    EXPECT_NEAR(tracker.step3Progress(), 0.0052, 0.0001);

    // A tick is due for the old session when a new one takes its place. It must not be credited to
    // the new session, whose step three stays at 0.
    time.clock->advance(500ms);
    tracker.reset();
    tracker.beginSession(Kind::userInitiated, QStringLiteral("s"), Phase::preprocess);
    QCoreApplication::processEvents();
    EXPECT_EQ(tracker.step3Progress(), 0);
    EXPECT_NE(tracker.sessionId(), next);
}

TEST_F(UploadProgressTrackerTest, AnEndedSessionKeepsTheProgressItEndedWith)
{
    struct Case {
        const char *name;
        // The phase handed to updatePhase, which must end the session and its task as failSession
        // and completeSession do.
        Phase ending;
    };
    const Case cases[] = {{"failed by its phase", Phase::failed}, {"completed by its phase", Phase::complete}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = tracker.beginSession(Kind::userInitiated, QStringLiteral("s"), Phase::preprocess);
        tracker.updateStep1Progress(1, id);
        tracker.startAsymptoticProgress();
        time.advance(500ms);
        // The value after one tick is the reference; the checks below are exact, so even one
        // further tick would break them.
        const double reached = tracker.step3Progress();
        ASSERT_GT(reached, 0);

        tracker.updatePhase(id, c.ending, QStringLiteral("Import failed. Please retry."));
        EXPECT_FALSE(tracker.hasAsymptoticProgressTask());
        time.advance(500ms, 4);
        EXPECT_EQ(tracker.step3Progress(), reached);

        // Asked again (a later report of the batch), the ended session still stays put.
        tracker.startAsymptoticProgress();
        // The session is still the shown one, but as it has ended, no new task is started for it.
        EXPECT_FALSE(tracker.hasAsymptoticProgressTask());
        time.advance(500ms, 4);
        EXPECT_EQ(tracker.step3Progress(), reached);
        EXPECT_EQ(tracker.phase(), c.ending);
    }
}

TEST(ProgressPercentTextTest, RoundsHalvesAwayFromZeroWithinZeroToHundred)
{
    struct Case {
        std::optional<double> value;
        std::optional<QString> text;
    };
    // 0.125 is exact in binary, so 12.5 is a true half and goes up to 13. Values outside 0..1 are
    // clamped, NaN reads as 0%, and no value gives no text.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {0.123, QStringLiteral("12%")},
        {0.125, QStringLiteral("13%")},
        {0.42, QStringLiteral("42%")},
        {0.004, QStringLiteral("0%")},
        {0.99, QStringLiteral("99%")},
        {0.999, QStringLiteral("100%")},
        {1.7, QStringLiteral("100%")},
        {-0.3, QStringLiteral("0%")},
        {std::nan(""), QStringLiteral("0%")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.value_or(-1));
        EXPECT_EQ(progressPercentText(c.value), c.text);
    }
}

} // namespace
