#pragma once

#include "platform/process/ProcessTable.h"
#include "platform/foundation/UniqueFd.h"

#include <QList>

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace quorvel {

class ChildProcess;

// The processes below one running child, held by pidfd so that ending them can never
// reach an unrelated process that took over a number after it was listed.
//
// The members are the child's descendants found by walking the process table from the child
// (at most `maximumDepth` levels, deepest level first), followed by any other live member of
// the child's process group. Ending the tree:
//   1. SIGTERM to every member in that order, then to the child;
//   2. until the grace period has passed: stop early once the members and the child have all
//      ended; group members that turn up meanwhile get their SIGTERM too;
//   3. SIGKILL to every member still running, to the rest of the process group, and to the
//      child if it still runs.
// Each process receives at most one SIGTERM, so programs that treat a second one as "quit
// now" still get their graceful shutdown.
class ProcessTree {
public:
    static constexpr int maximumDepth = 8;

    // Lists the members below `root`; `root` must outlive the tree.
    static ProcessTree capture(const ChildProcess &root);

    // The direct children of `pid`, in process-table order.
    static QList<pid_t> childPids(pid_t pid);
    // A breadth-first walk at most `maximumDepth` levels deep, returned reversed as a whole:
    // the deepest level first and, within a level, the last found first. Never holds `pid`.
    static QList<pid_t> descendantPids(pid_t pid);
    static QList<pid_t> descendantPids(pid_t pid, const QList<ProcessEntry> &table);

    // The memory the process and everything below it hold resident, read from their own entries
    // alone (their threads' lists of children), never the whole process table: cheap enough to
    // look at many times a second.
    static std::uint64_t residentBytes(pid_t root);

    QList<pid_t> memberPids() const;
    qsizetype memberCount() const { return static_cast<qsizetype>(m_members.size()); }
    // The members the walk found below the root, without the other members of its group.
    qsizetype descendantCount() const { return m_descendantCount; }

    void terminate(std::chrono::milliseconds grace);

    // The members still running, with the root's group members that turned up since the capture,
    // each held by its pidfd; the tree keeps none. The list outlives the root, so a caller can
    // end them later without the root.
    std::vector<std::pair<pid_t, UniqueFd>> takeRunningMembers();

private:
    struct Member {
        pid_t pid = 0;
        UniqueFd pidfd;
    };

    explicit ProcessTree(const ChildProcess &root) : m_root(&root) {}
    bool isMember(pid_t pid) const;
    void addVerified(pid_t pid, pid_t expectedParent, int parentPidfd);
    // Adds live group members not listed yet; when `signal` is non-zero, sends it to them.
    void adoptGroupMembers(const QList<ProcessEntry> &table, int signal);
    std::vector<int> runningPidfds() const;

    const ChildProcess *m_root;
    std::vector<Member> m_members;
    qsizetype m_descendantCount = 0;
};

} // namespace quorvel
