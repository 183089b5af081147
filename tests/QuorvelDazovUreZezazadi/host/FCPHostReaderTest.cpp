#include "QuorvelDazovUreZezazadi/host/FCPHostReader.h"
#include "QuorvelDazovUreZezazadi/host/FinalCutStandInHost.h"
#include "platform/finalcut/FinalCutHostState.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/ManualClock.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <condition_variable>
#include <mutex>

#include <unistd.h>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using Snapshot = FCPHostReader::Snapshot;
using testing::processEventsUntil;

// A host whose accesses the test can hold, as Final Cut stalls while it is busy: each access
// is counted, then waits while the host is held.
class StallingHost {
public:
    // Runs on the reader's side while the test thread goes on. The count rises before the wait, so
    // reaches() can see a read that is still stuck.
    FCPXObjectRef access()
    {
        std::unique_lock lock(m_mutex);
        ++m_accesses;
        m_changed.notify_all();
        // Waiting gives up the mutex, so the test can still call setHost(), accesses() or
        // release() while a read is parked here. The host is picked up after the wait, so a parked
        // read returns whatever was set last.
        m_changed.wait(lock, [&] { return !m_held; });
        return m_host;
    }
    void setHost(FCPXObjectRef host)
    {
        std::lock_guard lock(m_mutex);
        m_host = std::move(host);
    }
    // Affects accesses that have yet to pass their wait; one that already got through is not
    // stopped. Nothing waits for the held state, so there is no notification.
    void hold()
    {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
        // Parked reads and a test inside reaches() wait on the same condition variable with
        // different predicates, so all of them are woken and each checks its own.
        m_changed.notify_all();
    }
    int accesses() const
    {
        std::lock_guard lock(m_mutex);
        return m_accesses;
    }
    // The count runs over the whole life of the host, so callers pass totals: reaches(2) waits for
    // the second access since construction, not for two more. The 10 seconds are real time,
    // whatever the manual clock says, and running out gives false.
    bool reaches(int accesses)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_accesses >= accesses; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    FCPXObjectRef m_host;
    bool m_held = false;
    int m_accesses = 0;
};

// Keeps the callback names in the order they came, so a test can compare both which events fired
// and their sequence. The mutex lets callbacks and events() run on different threads.
class CountingObserver final : public FCPXTimelineObserver {
public:
    void activeSequenceChanged() override { record("activeSequenceChanged"); }
    void playheadTimeChanged() override { record("playheadTimeChanged"); }
    void sequenceTimeRangeChanged() override { record("sequenceTimeRangeChanged"); }
    QStringList events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    void record(const char *name)
    {
        std::lock_guard lock(m_mutex);
        m_events << QString::fromLatin1(name);
    }
    mutable std::mutex m_mutex;
    QStringList m_events;
};

// Result slot shared by the test and the observe() coroutine; shared ownership keeps it alive for
// whichever of the two ends last.
struct Pending {
    bool done = false;
    Snapshot snapshot;
};

// Both parameters are taken by value so that the coroutine frame owns them after start() has
// returned.
QCoro::Task<> observe(QCoro::Task<Snapshot> call, std::shared_ptr<Pending> pending)
{
    pending->snapshot = co_await std::move(call);
    // Set last: a test that sees done may read the snapshot. If the call throws, this line is not
    // reached and settles() gives false after its limit.
    pending->done = true;
}

// Every call builds a separate host with its own timeline, even for the same path. The test that
// swaps hosts depends on that to tell the old observer list from the new one.
FCPXObjectRef hostShowing(const QString &libraryPath)
{
    FinalCutHostState state;
    state.libraryPath = libraryPath;
    state.libraryName = QStringLiteral("Show");
    return FinalCutStandInHost::hostFor(state);
}

std::size_t observerCount(const FCPXObjectRef &host)
{
    return host->timeline->observers->current().size();
}

class FCPHostReaderTest : public ::testing::Test {
protected:
    FCPHostReaderTest()
    {
        QDir().mkpath(scratch.filePath("Show.fcpbundle"));
        stallingHost->setHost(host);
    }
    // Runs before the members are destroyed, so a read still parked in access() can finish. Tests
    // may therefore end, or fail an ASSERT, with the host held.
    ~FCPHostReaderTest() override { stallingHost->release(); }

    // Begins a snapshot without waiting for it. The task is stored for the rest of the test, and
    // the returned slot shows when it has finished.
    std::shared_ptr<Pending> start(Clock::Duration timeout = FCPHostReader::defaultTimeout)
    {
        auto pending = std::make_shared<Pending>();
        m_running.push_back(observe(reader.snapshot(QStringLiteral("fcp-sensor"), timeout), pending));
        return pending;
    }
    static bool settles(const std::shared_ptr<Pending> &pending)
    {
        return processEventsUntil([&] { return pending->done; }, 10s);
    }
    // Lets queued work run without expecting anything to happen.
    static void settleBriefly() { processEventsUntil([] { return false; }, 20ms); }

    testing::ScratchDir scratch;
    FCPXObjectRef host = hostShowing(scratch.filePath("Show.fcpbundle"));
    std::shared_ptr<StallingHost> stallingHost = std::make_shared<StallingHost>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Declared after the host and the clock because its initializer uses both. The lambda copies
    // the shared pointer, so the stalling host lives at least as long as the function that calls
    // it.
    FCPHostReader reader{[stalling = stallingHost] { return stalling->access(); }, clock};

private:
    std::vector<QCoro::Task<>> m_running;
};

TEST_F(FCPHostReaderTest, CallersThatArriveDuringAReadShareIt)
{
    // Held before either caller starts, so the first read cannot end before the second caller
    // arrives.
    stallingHost->hold();
    auto first = start();
    auto second = start();
    ASSERT_TRUE(stallingHost->reaches(1));
    EXPECT_TRUE(reader.inFlight());
    stallingHost->release();
    ASSERT_TRUE(settles(first));
    ASSERT_TRUE(settles(second));
    EXPECT_EQ(stallingHost->accesses(), 1);
    for (const auto &pending : {first, second}) {
        ASSERT_TRUE(pending->snapshot.read.has_value());
        EXPECT_EQ(pending->snapshot.read->generation, 1u);
        EXPECT_FALSE(pending->snapshot.stale);
    }
    EXPECT_FALSE(reader.inFlight());

    // A snapshot during a requested read joins it; a request during a read starts nothing.
    stallingHost->hold();
    // This second read is the one that produces generation 2. The request made while it is stalled
    // must not add a third access.
    reader.requestRead(QStringLiteral("activeSequenceChanged"));
    ASSERT_TRUE(stallingHost->reaches(2));
    reader.requestRead(QStringLiteral("activeSequenceChanged"));
    auto joining = start();
    stallingHost->release();
    ASSERT_TRUE(settles(joining));
    EXPECT_EQ(joining->snapshot.read->generation, 2u);
    EXPECT_FALSE(joining->snapshot.stale);
    // A wrongly queued extra read would need a moment to show up, so the count is checked after a
    // short pause.
    settleBriefly();
    EXPECT_EQ(stallingHost->accesses(), 2);
}

TEST_F(FCPHostReaderTest, AStalledHostAnswersWithTheLastReadAfterTheTimeout)
{
    stallingHost->hold();
    auto first = start();
    ASSERT_TRUE(stallingHost->reaches(1));
    // Probes both sides of the limit: one millisecond short leaves the caller waiting, and the
    // next millisecond ends the wait.
    clock->advance(FCPHostReader::defaultTimeout - 1ms);
    settleBriefly();
    EXPECT_FALSE(first->done);
    clock->advance(1ms);
    ASSERT_TRUE(settles(first));
    EXPECT_FALSE(first->snapshot.read.has_value());  // nothing finished yet
    EXPECT_TRUE(first->snapshot.stale);

    // The stalled read goes on; a caller arriving before it ends joins it instead of piling up.
    auto joining = start();
    // Gives the new call time to join the stalled read before the host is let go. The access count
    // staying at 1 then proves that no second read was started.
    settleBriefly();
    stallingHost->release();
    ASSERT_TRUE(settles(joining));
    EXPECT_EQ(stallingHost->accesses(), 1);
    ASSERT_TRUE(joining->snapshot.read.has_value());
    EXPECT_FALSE(joining->snapshot.stale);
    EXPECT_EQ(reader.lastKnown()->generation, 1u);

    stallingHost->hold();
    auto stale = start();
    ASSERT_TRUE(stallingHost->reaches(2));
    clock->advance(FCPHostReader::defaultTimeout);
    // The difference from the first timeout is that a read has finished by now, so the caller gets
    // generation 1 marked stale instead of an empty snapshot.
    ASSERT_TRUE(settles(stale));
    ASSERT_TRUE(stale->snapshot.read.has_value());
    EXPECT_EQ(stale->snapshot.read->generation, 1u);
    EXPECT_TRUE(stale->snapshot.stale);

    auto immediate = start(Clock::Duration::zero());  // no wait at all
    ASSERT_TRUE(settles(immediate));
    EXPECT_EQ(immediate->snapshot.read->generation, 1u);
    EXPECT_TRUE(immediate->snapshot.stale);

    stallingHost->release();
    // The read outlives the callers that gave up on it: once released, its result still becomes
    // the last known one, as generation 2.
    ASSERT_TRUE(processEventsUntil([&] { return reader.lastKnown()->generation == 2u; }, 10s));
}

TEST_F(FCPHostReaderTest, NoHostForgetsTheLastReadAndTheObservedTimeline)
{
    auto observer = std::make_shared<CountingObserver>();
    reader.attachTimelineObserver(observer);
    auto first = start();
    ASSERT_TRUE(settles(first));
    ASSERT_TRUE(first->snapshot.read.has_value());
    EXPECT_EQ(observerCount(host), 1u);

    // A null host is an answer, not a delay. The snapshot is empty but not stale, the last known
    // read is dropped and the observer leaves the old timeline.
    stallingHost->setHost(nullptr);
    auto gone = start();
    ASSERT_TRUE(settles(gone));
    EXPECT_FALSE(gone->snapshot.read.has_value());
    EXPECT_FALSE(gone->snapshot.stale);
    EXPECT_FALSE(reader.lastKnown().has_value());
    EXPECT_EQ(observerCount(host), 0u);

    stallingHost->hold();
    auto timedOut = start();
    // Third access in total, after the normal read and the one that found no host. With nothing
    // remembered, the timeout gives an empty snapshot that is stale, which sets it apart from the
    // not-stale one above.
    ASSERT_TRUE(stallingHost->reaches(3));
    clock->advance(FCPHostReader::defaultTimeout);
    ASSERT_TRUE(settles(timedOut));
    EXPECT_FALSE(timedOut->snapshot.read.has_value());
    EXPECT_TRUE(timedOut->snapshot.stale);
}

TEST_F(FCPHostReaderTest, TheObserverFollowsTheHostsTimeline)
{
    auto observer = std::make_shared<CountingObserver>();
    reader.attachTimelineObserver(observer);
    auto attaching = start();
    ASSERT_TRUE(settles(attaching));
    EXPECT_TRUE(attaching->snapshot.read->didInstallTimelineObserver);
    // The timeline is unchanged, so the observer stays where it is and the snapshot reports no new
    // installation.
    auto same = start();
    ASSERT_TRUE(settles(same));
    EXPECT_FALSE(same->snapshot.read->didInstallTimelineObserver);

    // Same library path, different timeline: the observer has to move because the timeline object
    // changed, although the library did not.
    const FCPXObjectRef replaced = hostShowing(scratch.filePath("Show.fcpbundle"));
    stallingHost->setHost(replaced);
    auto moving = start();
    ASSERT_TRUE(settles(moving));
    EXPECT_TRUE(moving->snapshot.read->didInstallTimelineObserver);
    EXPECT_EQ(observerCount(host), 0u);
    EXPECT_EQ(observerCount(replaced), 1u);

    reader.detachTimelineObserver(observer);
    auto afterDetach = start();  // queued behind the detach
    ASSERT_TRUE(settles(afterDetach));
    EXPECT_FALSE(afterDetach->snapshot.read->didInstallTimelineObserver);
    EXPECT_EQ(observerCount(replaced), 0u);
}

TEST_F(FCPHostReaderTest, KillSwitchTurnsReadsSynchronous)
{
    QStringList notices;
    // The sink captures notices by reference, so it must be removed before this function returns.
    LogSink::install([&notices](LogSink::Level, const QString &category, const QString &message) {
        if (category == QLatin1String("QuorvelFCPSensor") && message.startsWith(QLatin1String("FCPHostReader KILL-SWITCH ACTIVE: ")))
            notices << message;
    });
    // Keeps unset apart from set-but-empty, so the process environment can be put back exactly for
    // later tests.
    const std::optional<QByteArray> saved = qEnvironmentVariableIsSet(FCPHostReader::syncReadsVariable)
                                                ? std::optional(qgetenv(FCPHostReader::syncReadsVariable))
                                                : std::nullopt;
    struct Case {
        std::optional<QByteArray> value;
        bool on;
    };
    // Unset, empty and "0" leave the switch off; the other values tried, "1" and "yes", turn it
    // on.
    const Case cases[] = {{std::nullopt, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value->constData() : "(unset)");
        if (c.value)
            qputenv(FCPHostReader::syncReadsVariable, *c.value);
        else
            qunsetenv(FCPHostReader::syncReadsVariable);
        notices.clear();
        auto stalling = std::make_shared<StallingHost>();
        stalling->setHost(host);
        // Built after the variable is set, since the switch and its one notice are checked
        // straight after construction.
        FCPHostReader switched([stalling] { return stalling->access(); }, clock);
        EXPECT_EQ(switched.syncReadsKillSwitch(), c.on);
        EXPECT_EQ(notices.size(), c.on ? 1 : 0);

        // With the switch on the host must stay free: the read happens inside the call, and a held
        // host would block this thread for good.
        if (!c.on)
            stalling->hold();  // the caller must not wait for the host
        // A zero timeout separates the modes. Off, the held host gives an empty, stale snapshot at
        // once; on, the read completes within the call and is fresh.
        const Snapshot snapshot =
            testing::runTask(switched.snapshot(QStringLiteral("fcp-sensor"), Clock::Duration::zero()));
        EXPECT_EQ(snapshot.read.has_value(), c.on);
        EXPECT_EQ(snapshot.stale, !c.on);
        stalling->release();
        if (c.on) {
            switched.requestRead(QStringLiteral("activeSequenceChanged"));
            // The snapshot above was generation 1, so a requested read must still work in
            // synchronous mode and bring it to 2.
            EXPECT_TRUE(processEventsUntil([&] { return switched.lastKnown()->generation == 2u; }, 10s));
        }
    }
    if (saved)
        qputenv(FCPHostReader::syncReadsVariable, *saved);
    else
        qunsetenv(FCPHostReader::syncReadsVariable);
    LogSink::install({});
}

// What a running stand-in (this process) publishes: a library with a project open.
FinalCutHostState runningStandIn(const testing::ScratchDir &scratch)
{
    FinalCutHostState state;
    // The process must be alive for the state to count, and the test's own process surely is.
    state.pid = ::getpid();
    state.libraryPath = scratch.filePath("Show.fcpbundle");
    state.libraryName = QStringLiteral("Show");
    state.eventName = QStringLiteral("Day 1");
    state.projectName = QStringLiteral("Cut");
    state.sequenceDurationSeconds = 12;
    return state;
}

TEST(FCPStandInHostTest, TheTimelineLastsAsLongAsTheStandInAndReportsItsChanges)
{
    testing::ScratchDir scratch;
    const QString statePath = scratch.filePath("state.json");
    FinalCutHostState state = runningStandIn(scratch);
    state.write(statePath);

    FinalCutStandInHost standIn(statePath);
    auto observer = std::make_shared<CountingObserver>();
    const FCPXObjectRef first = standIn.host();
    ASSERT_TRUE(first);
    // Added after the first host() call, so the recorded events start with changes to the state
    // file, not with the initial load.
    first->timeline->observers->add(observer);

    state.playheadSeconds = 2;
    state.write(statePath);
    const FCPXObjectRef second = standIn.host();
    // The timeline object is kept across calls and updated in place. That is why an observer added
    // once keeps receiving events.
    EXPECT_EQ(second->timeline, first->timeline);
    EXPECT_EQ(second->timeline->playheadSeconds, 2.0);
    EXPECT_EQ(observer->events(), QStringList{QStringLiteral("playheadTimeChanged")});

    state.projectName = QStringLiteral("Trailer");
    state.sequenceDurationSeconds = 30;
    state.write(statePath);
    // Called for its effect: asking for the host picks up the rewritten file and fires the events.
    // Project and duration changed, the playhead did not, so exactly two events are added, in this
    // order.
    standIn.host();
    EXPECT_EQ(observer->events(), (QStringList{QStringLiteral("playheadTimeChanged"),
                                               QStringLiteral("activeSequenceChanged"),
                                               QStringLiteral("sequenceTimeRangeChanged")}));

    state.pid = 0x7ffffff0;  // the stand-in ended without removing its file
    state.write(statePath);
    EXPECT_FALSE(standIn.host());
}

// A good read comes first, so the final check shows that the remembered read is dropped, not that
// there never was one.
TEST(FCPHostReaderStandInTest, AStandInThatEndsLeavesNoLastRead)
{
    testing::ScratchDir scratch;
    const QString statePath = scratch.filePath("state.json");
    FinalCutHostState state = runningStandIn(scratch);
    state.write(statePath);
    FCPHostReader reader(statePath);
    EXPECT_TRUE(testing::runTask(reader.snapshot("fcp-sensor", std::chrono::seconds(5))).read.has_value());

    state.pid = 0x7ffffff0;
    state.write(statePath);
    EXPECT_FALSE(testing::runTask(reader.snapshot("fcp-sensor", std::chrono::seconds(5))).read.has_value());
    EXPECT_FALSE(reader.lastKnown().has_value());
}

// Three states give an empty snapshot: no file, a file naming a process that is not running, and a
// file that is not valid JSON.
TEST(FCPHostReaderStandInTest, MissingOrLeftOverStateFileMeansNoRead)
{
    testing::ScratchDir scratch;
    FCPHostReader missing(scratch.filePath("none.json"));
    EXPECT_FALSE(testing::runTask(missing.snapshot("fcp-sensor", std::chrono::seconds(5))).read.has_value());

    FinalCutHostState state;
    state.pid = 0x7ffffff0;  // no such process: a stand-in that ended without removing its file
    state.libraryPath = scratch.filePath("Show.fcpbundle");
    state.write(scratch.filePath("state.json"));
    FCPHostReader leftOver(scratch.filePath("state.json"));
    EXPECT_FALSE(testing::runTask(leftOver.snapshot("fcp-sensor", std::chrono::seconds(5))).read.has_value());

    QFile garbage(scratch.filePath("garbage.json"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("{ not a state");
    garbage.close();
    FCPHostReader unreadable(scratch.filePath("garbage.json"));
    EXPECT_FALSE(testing::runTask(unreadable.snapshot("fcp-sensor", std::chrono::seconds(5))).read.has_value());
}

} // namespace
} // namespace quorvel
