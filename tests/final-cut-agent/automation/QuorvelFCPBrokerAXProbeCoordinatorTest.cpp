/*
 * Tests how concurrent probe requests are shared, queued or turned away. A GatedProbe stands in
 * for the real probe and blocks until it is opened, which lets a test pile up requests while one
 * probe is known to be in flight. Answers collects each completion by request number, and the text
 * "probe N" shows which run served it. Both helpers lock a mutex, because probes and completions
 * may run on other threads than the test.
 */
#include "final-cut-agent/automation/QuorvelFCPBrokerAXProbeCoordinator.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using Reply = QuorvelFinalCutVisibleProjectAXProbeReply;

// A probe that records its calls and, while the gate is closed, waits before answering, so a
// test can hold a probe in flight.
class GatedProbe {
public:
    // Announces the call before waiting, so waitForCalls() can return while the probe is still
    // held. The number is taken on entry, so the status text names this call even if more arrive
    // before the gate opens.
    Reply operator()(bool prompt, bool openSettings)
    {
        std::unique_lock guard(m_mutex);
        const int number = ++m_calls;
        m_options.emplace_back(prompt, openSettings);
        m_changed.notify_all();
        // Waiting releases the mutex; otherwise open() could never lock it to let the probe go on.
        m_changed.wait(guard, [&] { return m_open; });
        Reply reply;
        reply.success = true;
        reply.statusText = QStringLiteral("probe %1").arg(number);
        reply.probeVersion = 1;
        return reply;
    }

    // The gate then stays open, so later probes answer without waiting.
    void open()
    {
        const std::lock_guard guard(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void close()
    {
        const std::lock_guard guard(m_mutex);
        m_open = false;
    }
    // Returns false if the calls have not come within ten seconds, so a probe that never starts
    // fails the test instead of hanging it.
    bool waitForCalls(int count)
    {
        std::unique_lock guard(m_mutex);
        return m_changed.wait_for(guard, std::chrono::seconds(10), [&] { return m_calls >= count; });
    }
    std::vector<std::pair<bool, bool>> options()
    {
        const std::lock_guard guard(m_mutex);
        return m_options;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_calls = 0;
    std::vector<std::pair<bool, bool>> m_options;
};

// The answers the completions received, by request.
class Answers {
public:
    // The completion keeps a pointer to this object, so Answers must outlive it. The tests
    // therefore wait for the last expected answer before they end.
    QuorvelFCPBrokerAXProbeCoordinator::Completion slot(int index)
    {
        return [this, index](const Reply &reply) {
            const std::lock_guard guard(m_mutex);
            m_statuses[index] = reply.statusText;
            m_successes[index] = reply.success;
        };
    }
    QString status(int index)
    {
        const std::lock_guard guard(m_mutex);
        // A request without an answer yet gives an empty text here, and false from success().
        return m_statuses.value(index);
    }
    bool success(int index)
    {
        const std::lock_guard guard(m_mutex);
        return m_successes.value(index);
    }
    int count()
    {
        const std::lock_guard guard(m_mutex);
        return int(m_statuses.size());
    }

private:
    std::mutex m_mutex;
    QMap<int, QString> m_statuses;
    QMap<int, bool> m_successes;
};

// Starts a plain probe, which the gate holds, and joins seven more requests to it: eight
// callers now wait, the most that may.
void fillWaiters(QuorvelFCPBrokerAXProbeCoordinator &coordinator, GatedProbe &gate, Answers &answers)
{
    coordinator.requestVisibleProjectProbe(false, false, answers.slot(0));
    // The first probe must be running before the others ask, so that they join a probe in flight.
    ASSERT_TRUE(gate.waitForCalls(1));
    for (int i = 1; i < QuorvelFCPBrokerAXProbeCoordinator::maxVisibleProbeWaiters; ++i)
        coordinator.requestVisibleProjectProbe(false, false, answers.slot(i));
}

} // namespace

TEST(AXProbeCoordinatorTest, EightCallersShareOneProbeAndTheNinthIsShed)
{
    auto gate = std::make_shared<GatedProbe>();
    // The lambda holds its own shared pointer, so the gate lives as long as the coordinator can
    // call the probe.
    QuorvelFCPBrokerAXProbeCoordinator coordinator([gate](bool prompt, bool settings) { return (*gate)(prompt, settings); });
    Answers answers;
    fillWaiters(coordinator, *gate, answers);
    coordinator.requestVisibleProjectProbe(false, false, answers.slot(8));
    // The shed answer arrives before the request returns.
    EXPECT_EQ(answers.count(), 1);
    EXPECT_FALSE(answers.success(8));
    EXPECT_EQ(answers.status(8), "Visible-project AX probe backlog saturated (8 ticks already waiting on an in-flight probe); "
                                 "shedding this tick.");

    gate->open();
    ASSERT_TRUE(eventually([&] { return answers.count() == 9; }));
    // All eight received the text of the first run, so they were served by one probe call.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(answers.status(i), "probe 1") << i;

    // A request after the answer was handed out starts a probe of its own.
    coordinator.requestVisibleProjectProbe(false, false, answers.slot(9));
    // Ten requests have led to two probe runs: eight shared the first, one was shed, and the last
    // had the second to itself.
    ASSERT_TRUE(eventually([&] { return answers.count() == 10; }));
    EXPECT_EQ(answers.status(9), "probe 2");

    // A shed reply claims trust and a running Final Cut, so it cannot be taken for a missing
    // permission or a closed application. Only the confidence says that nothing was read.
    const Reply shed = QuorvelFCPBrokerAXProbeCoordinator::shedReply();
    EXPECT_TRUE(shed.accessibilityTrusted);
    EXPECT_TRUE(shed.finalCutRunning);
    EXPECT_EQ(shed.confidence, Reply::Confidence::unavailable);
    EXPECT_EQ(shed.probeVersion, 1);
}

TEST(AXProbeCoordinatorTest, ARequestWithOptionsRunsItsOwnProbeAfterTheOneInFlight)
{
    auto gate = std::make_shared<GatedProbe>();
    QuorvelFCPBrokerAXProbeCoordinator coordinator([gate](bool prompt, bool settings) { return (*gate)(prompt, settings); });
    Answers answers;
    fillWaiters(coordinator, *gate, answers);
    // Never joined and never shed, even with the waiters full.
    coordinator.requestVisibleProjectProbe(true, false, answers.slot(8));
    // Shedding answers before the request returns, so no answer yet shows that this request was
    // queued.
    EXPECT_EQ(answers.count(), 0);

    // Export blocks run in order on their own queue while the probe is held.
    std::mutex exportMutex;
    QStringList exports;
    for (const char *name : {"first", "second"})
        coordinator.runOnSegmentExportQueue([&, name] {
            const std::lock_guard guard(exportMutex);
            exports << QString::fromLatin1(name);
        });
    EXPECT_TRUE(eventually([&] {
        const std::lock_guard guard(exportMutex);
        return exports.size() == 2;
    }));
    EXPECT_EQ(exports, (QStringList{"first", "second"}));

    gate->open();
    ASSERT_TRUE(eventually([&] { return answers.count() == 9; }));
    EXPECT_EQ(answers.status(7), "probe 1");
    EXPECT_EQ(answers.status(8), "probe 2");
    // Two runs in this order: the shared plain probe, then the one with prompting, whose options
    // were passed on unchanged.
    EXPECT_EQ(gate->options(), (std::vector<std::pair<bool, bool>>{{false, false}, {true, false}}));
}
