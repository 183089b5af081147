/*
 * Checks how the processes below a child are found and ended. The first two tests feed
 * descendantPids hand-made tables, so order and depth are exact; the others start real shell trees
 * and call terminateTree on them. Those that watch descendants wait until the tree has its
 * expected shape and take pidfds on its members before ending it, because afterwards a process
 * number alone could no longer tell who ended.
 */
#include "platform/process/ChildProcess.h"
#include "platform/process/PidFd.h"
#include "platform/process/ProcessTable.h"
#include "platform/process/ProcessTree.h"

#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <unistd.h>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

ProcessEntry row(pid_t pid, pid_t parent, pid_t group = 1)
{
    return ProcessEntry{pid, 'S', parent, group};
}

bool eventually(const std::function<bool()> &condition)
{
    return quorvel::testing::eventually(condition, 5s);
}

// Standard output is dropped because no test reads it, while standard error is inherited so that a
// shell's complaint shows up in the test's own output.
std::unique_ptr<ChildProcess> spawnTreeShell(const QString &script)
{
    SpawnOptions options;
    options.program = QStringLiteral("sh");
    options.arguments = {QStringLiteral("-c"), script};
    options.standardOutput = StdioMode::null;
    options.standardError = StdioMode::inherit;
    return ChildProcess::spawn(options);
}

QList<pid_t> liveGroupMembers(pid_t group)
{
    QList<pid_t> result;
    for (const ProcessEntry &entry : ProcessTable::snapshot()) {
        if (entry.processGroup == group && !entry.isZombie())
            result.append(entry.pid);
    }
    return result;
}

// A pidfd keeps naming the process it was opened for even when the number is used again, so it
// must be opened while the process still exists.
std::vector<UniqueFd> holdAll(const QList<pid_t> &pids)
{
    std::vector<UniqueFd> result;
    for (pid_t pid : pids)
        result.push_back(pidfd::open(pid));
    return result;
}

// True for an empty list too, so callers first make sure that there are members to hold.
bool allEnded(const std::vector<UniqueFd> &fds)
{
    return std::all_of(fds.begin(), fds.end(), [](const UniqueFd &fd) { return pidfd::hasEnded(fd.get()); });
}

} // namespace

TEST(ProcessTree, WalksBreadthFirstAndReturnsDeepestLevelFirst)
{
    const QList<ProcessEntry> table = {row(100, 1), row(101, 100), row(102, 100), row(103, 101),
                                       row(104, 102), row(105, 102), row(200, 1), row(201, 200)};
    // The walk meets 101 and 102, then 103, 104 and 105, and the result is that order reversed.
    // The root is left out, and so is the unrelated branch under 200.
    EXPECT_EQ(ProcessTree::descendantPids(100, table), (QList<pid_t>{105, 104, 103, 102, 101}));
    EXPECT_EQ(ProcessTree::descendantPids(105, table), QList<pid_t>{});
    EXPECT_EQ(ProcessTree::descendantPids(999, table), QList<pid_t>{});
}

TEST(ProcessTree, StopsAfterEightLevels)
{
    QList<ProcessEntry> chain;
    // Each process is the parent of the next, from 11 under 10 to 20 under 19, so every level
    // holds exactly one.
    for (pid_t pid = 11; pid <= 20; ++pid)
        chain.append(row(pid, pid - 1));
    // Levels 11..18 are found; 19 and 20 lie more than eight levels below 10.
    EXPECT_EQ(ProcessTree::descendantPids(10, chain), (QList<pid_t>{18, 17, 16, 15, 14, 13, 12, 11}));
}

TEST(ProcessTree, EndsTreeWhoseMembersIgnoreSigterm)
{
    // C ignores SIGTERM; its child D ends on SIGTERM; D's child G ignores it.
    auto child = spawnTreeShell(QStringLiteral(
        "sh -c '(trap \"\" TERM; exec sleep 60) & wait' & trap '' TERM; exec sleep 60"));
    // The two are D and G. D is started before C sets its trap, so it does not inherit the ignored
    // SIGTERM, whereas G's own trap survives its exec.
    ASSERT_TRUE(eventually([&] { return ProcessTree::descendantPids(child->pid()).size() == 2; }));
    const QList<pid_t> descendants = ProcessTree::descendantPids(child->pid());
    const auto held = holdAll(descendants);

    const auto tree = ProcessTree::capture(*child);
    EXPECT_EQ(tree.memberPids(), descendants);

    const auto started = ChildProcess::Clock::now();
    child->terminateTree(300ms);
    // Members that ignore SIGTERM use up the whole grace period, and the SIGKILL status below
    // shows what ended C after it.
    EXPECT_GE(ChildProcess::Clock::now() - started, 300ms);
    EXPECT_EQ(child->waitForExit(5s), ExitStatus::signalled(SIGKILL));
    EXPECT_TRUE(eventually([&] { return allEnded(held); }));
}

TEST(ProcessTree, ReturnsPromptlyWhenTreeEndsOnSigterm)
{
    auto child = spawnTreeShell(QStringLiteral("sleep 60 & sleep 60 & wait"));
    ASSERT_TRUE(eventually([&] { return ProcessTree::descendantPids(child->pid()).size() == 2; }));
    const auto held = holdAll(ProcessTree::descendantPids(child->pid()));
    const auto started = ChildProcess::Clock::now();
    child->terminateTree(10s);
    // The bound lies far below the 10 s of grace, so terminateTree must return as soon as the tree
    // has ended.
    EXPECT_LT(ChildProcess::Clock::now() - started, 2s);
    // The shell may see its children die and exit on its own before its own SIGTERM lands.
    const auto status = child->waitForExit(5s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(*status == ExitStatus::signalled(SIGTERM) || *status == ExitStatus::exited(0))
        << "kind " << int(status->kind) << " code " << status->code;
    // Checked without polling: the members must already have ended by the time terminateTree
    // returns.
    EXPECT_TRUE(allEnded(held));
}

TEST(ProcessTree, EndsGroupMembersThatLeftTheTree)
{
    // The subshell exits at once, so its TERM-ignoring sleep is orphaned: no longer a
    // descendant, but still in the child's process group.
    auto child = spawnTreeShell(QStringLiteral("( (trap '' TERM; exec sleep 60) & ); exec sleep 60"));
    ASSERT_TRUE(eventually([&] {
        return liveGroupMembers(child->pid()).size() == 2 && ProcessTree::descendantPids(child->pid()).isEmpty();
    }));
    // The group list includes its leader, which memberPids leaves out, so it is removed before the
    // two are compared.
    QList<pid_t> others = liveGroupMembers(child->pid());
    others.removeAll(child->pid());
    ASSERT_EQ(others.size(), 1);
    const auto held = holdAll(others);

    // With no descendants left, the orphan can only have been found through its process group.
    EXPECT_EQ(ProcessTree::capture(*child).memberPids(), others);
    child->terminateTree(200ms);
    EXPECT_TRUE(child->waitForExit(5s));
    EXPECT_TRUE(eventually([&] { return allEnded(held); }));
}

TEST(ProcessTree, LeavesEndedChildAlone)
{
    auto child = spawnTreeShell(QStringLiteral("exit 0"));
    ASSERT_TRUE(child->waitForExit(5s));
    const auto started = ChildProcess::Clock::now();
    // The child has already been waited for, so there is nothing to signal and the 5 s of grace
    // must not be spent. The recorded exit status stays as it was.
    child->terminateTree(5s);
    EXPECT_LT(ChildProcess::Clock::now() - started, 1s);
    EXPECT_EQ(child->exitStatus(), ExitStatus::exited(0));
}
