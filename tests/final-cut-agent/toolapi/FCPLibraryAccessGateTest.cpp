/*
 * Checks a gate that lets one holder at a time use a library, keyed by its normalized path, with
 * waiters served in arrival order. acquire() blocks until granted or throws once its wait runs
 * out, and release() hands the ticket back with a flag that asks for a quiet period before the
 * next grant. A holder past its ceiling loses the library to a waiter, which is counted and
 * logged. The tests choose the three durations so that the outcome they look for comes first, and
 * they measure real elapsed time.
 */
#include "tests/testkit/TestEnvironment.h"

#include "final-cut-agent/toolapi/FCPLibraryAccessGate.h"
#include "platform/foundation/LogSink.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using GateClock = FCPLibraryAccessGate::Clock;

class LibraryAccessGateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        library = scratch.filePath("Main.fcpbundle");
        ASSERT_TRUE(QDir().mkpath(library));
        ASSERT_TRUE(QDir().mkpath(scratch.filePath("Other.fcpbundle")));
        ASSERT_TRUE(QFile::link(library, scratch.filePath("Link.fcpbundle")));
    }

    testing::ScratchDir scratch;
    QString library;
    // The wait of 400 ms is shorter than the ceiling of 600 ms, so a waiter that starts right
    // after the grant gives up before the holder can be reclaimed.
    FCPLibraryAccessGate gate{{.acquireWait = 400ms, .hold = 600ms, .quietPeriod = 200ms}};
};

TEST_F(LibraryAccessGateTest, OneLibraryHoweverSpelledIsOneKey)
{
    // The folder x is never created, so its .. has to be resolved in the text of the path, while
    // the link has to be followed on disk.
    for (const QString &spelling : {library + "/", scratch.filePath("x/../Main.fcpbundle"), scratch.filePath("./Link.fcpbundle")}) {
        SCOPED_TRACE(spelling.toStdString());
        EXPECT_EQ(FCPLibraryAccessGate::normalizedKey(spelling), FCPLibraryAccessGate::normalizedKey(library));
    }
    const auto held = gate.acquire(library, "fcp import");
    // Another library is granted at once; the same one through its link waits and gives up.
    const auto other = gate.acquire(scratch.filePath("Other.fcpbundle"), "fcp export");
    EXPECT_THROW(gate.acquire(scratch.filePath("Link.fcpbundle"), "fcp export"), FCPLibraryAccessGateBusy);
    gate.release(other, false);
    gate.release(held, false);
}

TEST_F(LibraryAccessGateTest, GrantsInArrivalOrderAndHonoursTheQuietPeriod)
{
    FCPLibraryAccessGate patient{{.acquireWait = 5s, .hold = 10s, .quietPeriod = 200ms}};
    auto first = patient.acquire(library, "fcp import");
    std::vector<int> order;
    std::mutex orderLock;
    std::vector<GateClock::time_point> grantedAt(3);
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&, i] {
            auto ticket = patient.acquire(library, QStringLiteral("waiter %1").arg(i));
            grantedAt[i] = GateClock::now();
            {
                std::lock_guard lock(orderLock);
                order.push_back(i);
            }
            // Recording the index before this release keeps order in grant order, since the next
            // waiter is not let in until then.
            patient.release(ticket, i == 0);
        });
        // The pause gives each waiter time to get in line before the next one starts, which is
        // what makes the arrival order known.
        std::this_thread::sleep_for(30ms);
    }
    const auto releasedAt = GateClock::now();
    patient.release(first, false);
    for (auto &waiter : waiters)
        waiter.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    // Released without quiet: granted at once; waiter 0 asked for quiet: waiter 1 waits for it.
    EXPECT_LT(grantedAt[0] - releasedAt, 150ms);
    // Waiter 0 releases after its grant time was taken, so the gap holds the full 200 ms of quiet.
    // The 150 ms limits lie below that, so a grant that sat out a quiet period would fail them.
    EXPECT_GE(grantedAt[1] - grantedAt[0], 200ms);
    EXPECT_LT(grantedAt[2] - grantedAt[1], 150ms);
}

TEST_F(LibraryAccessGateTest, AWaiterGivesUpWithTheBusyTextAndLeavesTheLine)
{
    auto held = gate.acquire(library, "fcp import");
    try {
        gate.acquire(library + "/", "fcp export");
        FAIL() << "granted while held";
    } catch (const FCPLibraryAccessGateBusy &busy) {
        EXPECT_EQ(busy.key(), FCPLibraryAccessGate::normalizedKey(library));
        EXPECT_GE(busy.waited(), 0.4);
        EXPECT_EQ(busy.description(),
                  "FCPLibraryAccessGate busy: waited " + QString::number(busy.waited(), 'f', 1) + "s for library " + busy.key());
    }
    // The holder had not reached its ceiling when the waiter gave up: nothing was reclaimed.
    EXPECT_EQ(gate.forcedReclaimCount(), 0);
    gate.release(held, false);
    // The timed-out ticket no longer stands in line.
    auto next = gate.acquire(library, "fcp export");
    gate.release(next, false);
}

TEST_F(LibraryAccessGateTest, ReclaimsAHolderThatNeverReleases)
{
    // Here the wait of 2 s outlasts the ceiling of 300 ms, so the waiter reclaims instead of
    // giving up.
    FCPLibraryAccessGate reclaiming{{.acquireWait = 2s, .hold = 300ms, .quietPeriod = 200ms}};
    auto leaked = reclaiming.acquire(library, "fcp import");
    const auto start = GateClock::now();
    auto next = reclaiming.acquire(library, "fcp export");
    // The clock starts a little after the leaked grant, so the bound is 250 ms and not the full
    // 300.
    EXPECT_GE(GateClock::now() - start, 250ms);
    EXPECT_EQ(reclaiming.forcedReclaimCount(), 1);
    // The leaker's late release changes nothing: the library stays with the new holder.
    reclaiming.release(leaked, true);
    reclaiming.release(leaked, true);
    reclaiming.release({"/never/acquired", 99}, true);
    // ...so a third caller still waits for the new holder's ceiling.
    const auto thirdStart = GateClock::now();
    auto third = reclaiming.acquire(library, "third");
    EXPECT_GE(GateClock::now() - thirdStart, 150ms);
    // A late release that freed the library would have let the third caller in without a reclaim;
    // the count of 2 shows it had to take the library from next.
    EXPECT_EQ(reclaiming.forcedReclaimCount(), 2);
    reclaiming.release(next, false);
    reclaiming.release(third, false);
}

TEST_F(LibraryAccessGateTest, AReclaimIsLoggedOnceWithTheTimeHeldAndTheCeiling)
{
    std::mutex linesLock;
    QStringList lines;
    LogSink::install([&](LogSink::Level, const QString &, const QString &message) {
        std::lock_guard lock(linesLock);
        lines.append(message);
    });
    // A ceiling long beside a grant and release, so only the leaked holder ever reaches it.
    FCPLibraryAccessGate reclaiming{{.acquireWait = 5s, .hold = 1s, .quietPeriod = 200ms}};
    const auto leaked = reclaiming.acquire(library, "fcp import");
    // Two waiters wake at the holder's ceiling; only the first to look reclaims.
    std::thread second([&] { reclaiming.release(reclaiming.acquire(library, "second"), false); });
    // Whichever waiter reclaims then releases at once without quiet, far inside its own ceiling of
    // 1 s, so the other is granted normally.
    reclaiming.release(reclaiming.acquire(library + "/.", "first"), false);
    second.join();
    // The sink refers to locals, so it must be removed before they go; with second joined, lines
    // is then read without the lock.
    LogSink::install({});

    EXPECT_EQ(reclaiming.forcedReclaimCount(), 1);
    const QStringList warnings = lines.filter("force-reclaiming");
    ASSERT_EQ(warnings.size(), 1) << lines.join('\n').toStdString();
    // The purpose logged is the leaker's, not the waiter's, and the key is escaped because the dot
    // in a path would otherwise match any character.
    const QRegularExpression expected("^\\[FCPLibraryAccessGate\\] WARNING: force-reclaiming library "
                                      + QRegularExpression::escape(FCPLibraryAccessGate::normalizedKey(library))
                                      + " from a holder that has held it \\d+\\.\\ds > 1\\.0s ceiling \\(purpose=fcp import\\); "
                                        "the previous holder leaked its token\\.$");
    EXPECT_TRUE(expected.match(warnings[0]).hasMatch()) << warnings[0].toStdString();
    reclaiming.release(leaked, true);
}

} // namespace
} // namespace quorvel
