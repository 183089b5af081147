#pragma once

#include "platform/process/ExitStatus.h"
#include "platform/foundation/UniqueFd.h"

#include <chrono>
#include <optional>
#include <span>

#include <sys/types.h>

// Thin wrappers over the pidfd system calls. A pidfd names one process for its whole life,
// so signals sent through it can never reach a later process that reuses the number.
namespace quorvel::pidfd {

// A pidfd for `pid`, or an invalid descriptor when no such process exists.
UniqueFd open(pid_t pid);

// Sends `signal` through the pidfd; false when the process is gone (or not ours to signal).
bool sendSignal(int pidfd, int signal);

// True once the process has ended (a zombie counts as ended).
bool hasEnded(int pidfd);

// True while the process's number is still taken: alive, or a zombie not yet reaped.
bool isReserved(int pidfd);

// The exit status of an ended child of this process, without reaping it.
std::optional<ExitStatus> peekExitStatus(int pidfd);

// Reaps an ended child of this process; blocks until it has ended.
std::optional<ExitStatus> reap(int pidfd);

// Waits until one of `pidfds` reports its process ended, or `timeout` passes.
void waitForAnyEnd(std::span<const int> pidfds, std::chrono::milliseconds timeout);

} // namespace quorvel::pidfd
