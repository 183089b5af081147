#include "shared/toolkit/BoundedSubprocess.h"

#include "platform/foundation/NumberFormat.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/ProcessTree.h"
#include "platform/systemlog/SystemLog.h"

#include <cmath>

namespace quorvel {

namespace {

ChildProcess::Clock::time_point deadlineAfter(double seconds)
{
    using Clock = ChildProcess::Clock;
    const Clock::time_point now = Clock::now();
    if (std::isnan(seconds) || seconds <= 0)
        return now;
    const double limit = std::chrono::duration<double>(Clock::time_point::max() - now).count();
    if (seconds >= limit)
        return Clock::time_point::max();
    return now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

} // namespace

bool BoundedSubprocess::waitForExit(const ChildProcess &child, const QString &label, double timeout)
{
    if (child.waitForExit(deadlineAfter(timeout)))
        return false;
    // The deadline passed; a child that ended in the meantime is left alone.
    if (!child.isRunning())
        return false;
    SystemLog::write(QStringLiteral("[BoundedSubprocess] WEDGE GUARD: %1 exceeded %2s deadline; force-terminating.")
                         .arg(label, formatFixed(timeout, 1)));
    forceTerminateTree(child, label);
    child.waitForExit();
    return true;
}

void BoundedSubprocess::forceTerminateTree(const ChildProcess &child, const QString &label)
{
    if (!child.isRunning())
        return;
    ProcessTree tree = ProcessTree::capture(child);
    // The count is of the descendants the walk found; the rest of the child's process group is
    // ended with them all the same, so that nothing it started is left running.
    SystemLog::write(QStringLiteral("[BoundedSubprocess] forceTerminateTree: %1 pid %2 + %3 descendant(s).")
                         .arg(label, formatInteger(child.pid()), formatInteger(tree.descendantCount())));
    tree.terminate(gracePeriod);
}

QList<pid_t> BoundedSubprocess::descendantPIDs(pid_t pid)
{
    return ProcessTree::descendantPids(pid);
}

QList<pid_t> BoundedSubprocess::childPIDs(pid_t pid)
{
    return ProcessTree::childPids(pid);
}

} // namespace quorvel
