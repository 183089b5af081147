#pragma once

#include <QList>

#include <optional>

#include <sys/types.h>

namespace quorvel {

// One process as /proc/<pid>/stat describes it.
struct ProcessEntry {
    pid_t pid = 0;
    char state = '?';      // 'R', 'S', 'Z' (zombie) and so on
    pid_t parentPid = 0;
    pid_t processGroup = 0;

    bool isZombie() const { return state == 'Z' || state == 'X'; }
};

// Read-only views of the system's process table.
namespace ProcessTable {

std::optional<ProcessEntry> entry(pid_t pid);

// Every process visible in /proc, in the order the kernel lists them.
QList<ProcessEntry> snapshot();

} // namespace ProcessTable

} // namespace quorvel
