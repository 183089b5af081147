#include "platform/process/SandboxedLaunch.h"

#include "platform/foundation/UniqueFd.h"
#include "platform/process/ProcessError.h"
#include "platform/sandbox/Sandbox.h"

#include <QString>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <linux/close_range.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel {

namespace {

// Only async-signal-safe calls from here on: the child of a threaded process may find any lock
// held by a thread that no longer exists in it.
[[noreturn]] void failInChild(int reportFd, int error)
{
    [[maybe_unused]] const ssize_t ignored = ::write(reportFd, &error, sizeof error);
    ::_exit(127);
}

[[noreturn]] void runChild(const char *path, char *const *argv, char *const *envp, const char *workingDirectory,
                           const std::array<int, 3> &streams, const Sandbox &sandbox, int reportFd)
{
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP)
            ::sigaction(signal, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::setpgid(0, 0) != 0)
        failInChild(reportFd, errno);
    for (int target = 0; target < 3; ++target) {
        const int source = streams[std::size_t(target)];
        if (source < 0)
            continue;
        const int done = source == target ? ::fcntl(target, F_SETFD, 0) : ::dup2(source, target);
        if (done < 0)
            failInChild(reportFd, errno);
    }
    if (workingDirectory && ::chdir(workingDirectory) != 0)
        failInChild(reportFd, errno);
    // Everything above the standard streams closes at exec (the report pipe with it) but stays
    // open until then: the sandbox needs its ruleset.
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        failInChild(reportFd, errno);
    if (const int error = sandbox.enterInChild())
        failInChild(reportFd, error);
    ::execve(path, argv, envp);
    failInChild(reportFd, errno);
}

} // namespace

pid_t launchInSandbox(const char *path, char *const *argv, char *const *envp, const char *workingDirectory,
                      const std::array<int, 3> &standardStreams, const Sandbox &sandbox, const char *programName)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw ProcessError(ProcessError::Case::systemCallFailed, QStringLiteral("pipe"), errno);
    UniqueFd reportRead(report[0]);
    UniqueFd reportWrite(report[1]);
    // No handler of ours may run in the child before its dispositions are reset.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::fork();
    if (pid == 0)
        runChild(path, argv, envp, workingDirectory, standardStreams, sandbox, reportWrite.get());
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0)
        throw ProcessError(ProcessError::Case::spawnFailed, QString::fromLocal8Bit(programName), forkError);
    reportWrite.reset();
    int childError = 0;
    ssize_t got = 0;
    do
        got = ::read(reportRead.get(), &childError, sizeof childError);
    while (got < 0 && errno == EINTR);
    if (got == ssize_t(sizeof childError)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        throw ProcessError(ProcessError::Case::spawnFailed, QString::fromLocal8Bit(programName), childError);
    }
    return pid;
}

} // namespace quorvel
