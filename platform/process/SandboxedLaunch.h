#pragma once

#include <array>

#include <sys/types.h>

namespace quorvel {

class Sandbox;

// Starts a program by fork and exec with the sandbox entered in between: the child's signal
// mask and dispositions reset, a process group of its own, the given descriptors as its
// standard streams (-1 keeps this process's), the working folder (null keeps ours) and every
// other descriptor closed at exec. Between fork and exec only system calls run. Throws
// ProcessError (spawnFailed, with the errno of the step that failed) when it cannot start.
pid_t launchInSandbox(const char *path, char *const *argv, char *const *envp, const char *workingDirectory,
                      const std::array<int, 3> &standardStreams, const Sandbox &sandbox, const char *programName);

} // namespace quorvel
