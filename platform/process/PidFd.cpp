/*
 * Wraps the pidfd system calls so that failures come back as an empty optional, false or an
 * invalid descriptor. Both status functions share one waitid helper and differ in their flags:
 * peekExitStatus leaves the zombie in place, so a later reap still finds its status, while reap
 * consumes it and frees the process number.
 */
#include "platform/process/PidFd.h"

#include "platform/foundation/PosixIO.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <csignal>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace quorvel::pidfd {

namespace {

std::optional<ExitStatus> statusFrom(const siginfo_t &info)
{
    // With WNOHANG, waitid also succeeds when the child is still running; si_pid then stays 0,
    // which is how that case is told from an ended child.
    if (info.si_pid == 0)
        return std::nullopt;
    switch (info.si_code) {
    case CLD_EXITED:
        return ExitStatus::exited(info.si_status);
    case CLD_KILLED:
    case CLD_DUMPED:
        return ExitStatus::signalled(info.si_status);
    default:
        return std::nullopt;
    }
}

std::optional<ExitStatus> waitOn(int pidfd, int flags)
{
    siginfo_t info{};
    const int result = PosixIO::retryingInterrupted(
        [&] { return ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | flags); });
    if (result < 0)
        return std::nullopt;
    return statusFrom(info);
}

} // namespace

UniqueFd open(pid_t pid)
{
    if (pid <= 0)
        return {};
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

bool sendSignal(int pidfd, int signal)
{
    if (pidfd < 0)
        return false;
    return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

bool hasEnded(int pidfd)
{
    if (pidfd < 0)
        return true;
    pollfd entry{pidfd, POLLIN, 0};
    return PosixIO::retryingInterrupted([&] { return ::poll(&entry, 1, 0); }) > 0;
}

bool isReserved(int pidfd)
{
    // Signal 0 delivers nothing and only checks the target: a zombie still passes, a reaped
    // process does not.
    return sendSignal(pidfd, 0);
}

std::optional<ExitStatus> peekExitStatus(int pidfd)
{
    return waitOn(pidfd, WNOHANG | WNOWAIT);
}

std::optional<ExitStatus> reap(int pidfd)
{
    return waitOn(pidfd, 0);
}

void waitForAnyEnd(std::span<const int> pidfds, std::chrono::milliseconds timeout)
{
    QVarLengthArray<pollfd, 16> entries;
    for (int fd : pidfds)
        entries.append(pollfd{fd, POLLIN, 0});
    // poll takes an int and waits without limit on a negative one, so -5 ms becomes 0 and returns
    // at once.
    const auto clamped = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, std::numeric_limits<int>::max());
    const int millis = static_cast<int>(clamped);
    if (entries.isEmpty()) {
        ::poll(nullptr, 0, millis);
        return;
    }
    ::poll(entries.data(), static_cast<nfds_t>(entries.size()), millis);
}

} // namespace quorvel::pidfd
