#pragma once

#include <QList>
#include <QString>

#include <chrono>

#include <sys/types.h>

namespace quorvel {

class ChildProcess;

// The process watchdog: waits for a launched child under a deadline and, when the child has
// wedged, ends it together with every process below it. Keeps no state between calls and
// reports nothing but its result and two "[BoundedSubprocess]" log lines.
class BoundedSubprocess {
public:
    BoundedSubprocess() = delete;

    static constexpr std::chrono::seconds gracePeriod{2};

    // Blocks until the child has exited. True exactly when the child was still running at the
    // deadline (now plus `timeout` seconds; zero or less fires at once) and its tree was ended;
    // then it returns only after the tree's final signals were sent and the child has ended.
    static bool waitForExit(const ChildProcess &child, const QString &label, double timeout);

    // Ends a running child and its descendants: SIGTERM, up to two seconds' grace, then SIGKILL.
    // Does nothing (no log line, no signal) when the child has already exited.
    static void forceTerminateTree(const ChildProcess &child, const QString &label);

    // The descendants of `pid`, deepest level first, at most eight levels deep.
    static QList<pid_t> descendantPIDs(pid_t pid);
    // The direct children of `pid`.
    static QList<pid_t> childPIDs(pid_t pid);
};

} // namespace quorvel
