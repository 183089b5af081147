/*
 * Runs BoundedSubprocess against real shell processes and checks the returned flag, the exit
 * status and the exact log text together. The fixture collects log lines through an observer for
 * as long as a test runs, and lines() hands out a copy to compare. Tests on process trees first
 * poll until the tree stands, then open pidfds on its members, and only then end it. The timings
 * are measured in real time, so the bounds leave slack upwards.
 */
#include "shared/toolkit/BoundedSubprocess.h"

#include "platform/process/ChildProcess.h"
#include "platform/process/PidFd.h"
#include "platform/systemlog/SystemLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <mutex>
#include <unistd.h>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

class BoundedSubprocessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The observer captures this, so it must not outlive the fixture. The lock allows a line
        // to be logged on a thread other than the one that reads the list.
        SystemLog::setObserver([this](const QString &line) {
            std::lock_guard lock(m_mutex);
            m_lines.append(line);
        });
    }
    // An empty observer replaces the capturing one before m_lines and m_mutex are destroyed.
    void TearDown() override { SystemLog::setObserver({}); }

    QStringList lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

    static std::unique_ptr<ChildProcess> shell(const QString &script)
    {
        SpawnOptions options;
        options.program = QStringLiteral("sh");
        options.arguments = {QStringLiteral("-c"), script};
        options.standardOutput = StdioMode::null;
        options.standardError = StdioMode::inherit;
        return ChildProcess::spawn(options);
    }

    static bool eventually(const std::function<bool()> &condition)
    {
        // Polls for about 5 seconds: 500 rounds of 10 ms. The condition is evaluated once more
        // after the loop, so it must be cheap to repeat and its answer must stay true once
        // reached.
        for (int i = 0; i < 500 && !condition(); ++i)
            ::usleep(10000);
        return condition();
    }

private:
    std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace

TEST_F(BoundedSubprocessTest, ChildThatExitsBeforeDeadlineLogsNothing)
{
    auto child = shell(QStringLiteral("exit 4"));
    // The limit is in seconds and only an upper bound: false means the child ended by itself
    // within it.
    EXPECT_FALSE(BoundedSubprocess::waitForExit(*child, QStringLiteral("quick"), 10));
    EXPECT_EQ(child->exitStatus(), ExitStatus::exited(4));
    // Past its end, neither a zero deadline nor a forced end touches it.
    EXPECT_FALSE(BoundedSubprocess::waitForExit(*child, QStringLiteral("quick"), 0));
    BoundedSubprocess::forceTerminateTree(*child, QStringLiteral("quick"));
    EXPECT_TRUE(lines().isEmpty());
}

TEST_F(BoundedSubprocessTest, WedgedChildIsEndedAfterDeadline)
{
    // With exec the shell becomes the sleep, so the child's pid is the sleeping process itself.
    // That gives the "0 descendant(s)" in the log and a SIGTERM status that is not a shell's.
    auto child = shell(QStringLiteral("exec sleep 60"));
    const auto started = ChildProcess::Clock::now();
    EXPECT_TRUE(BoundedSubprocess::waitForExit(*child, QStringLiteral("quorvel fcp export CLI"), 0.3));
    EXPECT_GE(ChildProcess::Clock::now() - started, 300ms);
    EXPECT_LT(ChildProcess::Clock::now() - started, 2s);  // a tree that ends on SIGTERM is released early
    EXPECT_EQ(child->exitStatus(), ExitStatus::signalled(SIGTERM));
    // The whole list is compared, so an extra line, such as one for a forced kill, would fail too.
    EXPECT_EQ(lines(), (QStringList{
                           QStringLiteral("[BoundedSubprocess] WEDGE GUARD: quorvel fcp export CLI exceeded 0.3s "
                                          "deadline; force-terminating."),
                           QStringLiteral("[BoundedSubprocess] forceTerminateTree: quorvel fcp export CLI pid %1 + 0 "
                                          "descendant(s).")
                               .arg(child->pid()),
                       }));
}

TEST_F(BoundedSubprocessTest, ZeroDeadlineFiresAtOnce)
{
    auto child = shell(QStringLiteral("exec sleep 60"));
    // A child still running at a zero deadline counts as overdue, unlike the finished child in the
    // first test, for which the same deadline returns false.
    EXPECT_TRUE(BoundedSubprocess::waitForExit(*child, QStringLiteral("FCPXML DTD validator"), 0));
    EXPECT_FALSE(child->isRunning());
    // Stops the test here if nothing was logged, because first() needs a list that is not empty.
    ASSERT_FALSE(lines().isEmpty());
    EXPECT_EQ(lines().first(), QStringLiteral("[BoundedSubprocess] WEDGE GUARD: FCPXML DTD validator exceeded 0.0s "
                                              "deadline; force-terminating."));
}

TEST_F(BoundedSubprocessTest, EndsTreeWhoseMembersIgnoreSigterm)
{
    // C ignores SIGTERM; its child D ends on SIGTERM; D's child G ignores it.
    auto child = shell(QStringLiteral("sh -c '(trap \"\" TERM; exec sleep 60) & wait' & trap '' TERM; exec sleep 60"));
    // The shells start in the background, so the walk is repeated until it finds both D and G.
    // Ending the tree sooner could log a smaller count than the 2 expected below.
    ASSERT_TRUE(eventually([&] { return BoundedSubprocess::descendantPIDs(child->pid()).size() == 2; }));
    const QList<pid_t> descendants = BoundedSubprocess::descendantPIDs(child->pid());
    const pid_t d = descendants.last();  // the upper level comes last
    EXPECT_EQ(BoundedSubprocess::childPIDs(child->pid()), QList<pid_t>{d});
    EXPECT_EQ(BoundedSubprocess::childPIDs(d), QList<pid_t>{descendants.first()});
    // The pidfds are opened while the processes live. Each stays tied to its process, so a pid
    // number used again later cannot confuse the check at the end.
    std::vector<UniqueFd> held;
    for (pid_t pid : descendants)
        held.push_back(pidfd::open(pid));

    const auto started = ChildProcess::Clock::now();
    BoundedSubprocess::forceTerminateTree(*child, QStringLiteral("claude -p (cancelled before drain)"));
    const auto took = ChildProcess::Clock::now() - started;
    // C and G ignore SIGTERM, so the full grace period passes before SIGKILL ends them.
    EXPECT_GE(took, BoundedSubprocess::gracePeriod);
    EXPECT_LT(took, BoundedSubprocess::gracePeriod + 2s);

    EXPECT_EQ(child->waitForExit(5s), ExitStatus::signalled(SIGKILL));
    // D and G are not direct children of the test, so their end is observed through the pidfds,
    // and polled because it may come a little later.
    EXPECT_TRUE(eventually([&] {
        return std::all_of(held.begin(), held.end(), [](const UniqueFd &fd) { return pidfd::hasEnded(fd.get()); });
    }));
    EXPECT_EQ(lines(), QStringList{QStringLiteral("[BoundedSubprocess] forceTerminateTree: claude -p (cancelled "
                                                  "before drain) pid %1 + 2 descendant(s).")
                                       .arg(child->pid())});
}

TEST_F(BoundedSubprocessTest, TheLineCountsTheDescendantsOfTheWalkAndTheWholeGroupEnds)
{
    // A chain ten levels deep: each shell waits for the next, the last sleeps.
    const QString level = QStringLiteral("if [ $1 -gt 0 ]; then sh -c \"$0\" \"$0\" $(($1 - 1)) & wait; else exec sleep 60; fi");
    SpawnOptions options;
    options.program = QStringLiteral("sh");
    // After -c and the script, sh takes the next two arguments as $0 and $1: the script text
    // again, and the levels left. Each shell passes on $0 and $1 - 1, so 10 counts down to 0 and
    // ten processes stand below the child.
    options.arguments = {QStringLiteral("-c"), level, level, QStringLiteral("10")};
    options.standardOutput = StdioMode::null;
    auto child = ChildProcess::spawn(options);
    // Steps from parent to first child until a process has none. It uses childPIDs because
    // descendantPIDs does not reach the end of this chain.
    const auto chainLength = [&] {
        int length = 0;
        for (pid_t pid = child->pid();; ++length) {
            const QList<pid_t> below = BoundedSubprocess::childPIDs(pid);
            if (below.isEmpty())
                return length;
            pid = below.first();
        }
    };
    ASSERT_TRUE(eventually([&] { return chainLength() == 10; }));
    // Ten processes are alive, but the walk reports eight, and the log line below carries that
    // same number.
    EXPECT_EQ(BoundedSubprocess::descendantPIDs(child->pid()).size(), 8);
    std::vector<UniqueFd> held;
    // Follows the chain link by link to hold all ten, including the two the walk leaves out. This
    // has to come before the termination, since the links vanish with the parents.
    for (pid_t pid = child->pid(); !BoundedSubprocess::childPIDs(pid).isEmpty();) {
        pid = BoundedSubprocess::childPIDs(pid).first();
        held.push_back(pidfd::open(pid));
    }

    BoundedSubprocess::forceTerminateTree(*child, QStringLiteral("deep"));
    EXPECT_EQ(lines(), QStringList{QStringLiteral("[BoundedSubprocess] forceTerminateTree: deep pid %1 + 8 descendant(s).")
                                       .arg(child->pid())});
    // The two levels below the walk's reach are still ended: they are in the child's group.
    EXPECT_TRUE(eventually([&] {
        return std::all_of(held.begin(), held.end(), [](const UniqueFd &fd) { return pidfd::hasEnded(fd.get()); });
    }));
}
