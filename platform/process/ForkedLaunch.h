#pragma once

#include <array>

#include <sys/types.h>

namespace quorvel {

class Sandbox;

// Starts a program in a child of its own, for what posix_spawn cannot do before the exec: the
// child's signal mask and dispositions reset, a process group of its own (with `ownSession`, a
// session it leads), the given descriptors as its standard streams (-1 keeps this process's), the
// working folder (null keeps ours) and every other descriptor closed at exec; then the
// parent-death signal when not 0 (the child ends at once if its parent is already gone) and the
// sandbox when given. A sandboxed child is forked; any other shares this process's memory until
// its exec, as posix_spawn's does. Before the exec only system calls run. Throws ProcessError
// (spawnFailed, with the errno of the step that failed) when it cannot start.
pid_t launchForked(const char *path, char *const *argv, char *const *envp, const char *workingDirectory,
                   const std::array<int, 3> &standardStreams, const Sandbox *sandbox, int parentDeathSignal,
                   const char *programName, bool ownSession = false);

} // namespace quorvel
