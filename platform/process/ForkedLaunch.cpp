#include "platform/process/ForkedLaunch.h"

#include "platform/foundation/UniqueFd.h"
#include "platform/process/ProcessError.h"
#include "platform/sandbox/Sandbox.h"

#include <QString>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <linux/close_range.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel {

namespace {

// The child's own code is left out of AddressSanitizer's instrumentation. A child that shares this
// process's memory runs on a stack the sanitizer does not know, in the thread state of the thread
// that started it: each call to a function that does not return asked the sanitizer to clear that
// thread's stack from the child's, which it refused with a warning on the standard error that the
// child still shares with us (and, were the two stacks close, would have cleared the shadow of
// whatever lies between). The child would also mark its frames in the shadow this process keeps
// using. It runs nothing but system calls until its exec, so there is nothing to check.
#define QUORVEL_CHILD_CODE __attribute__((no_sanitize_address))

// Only async-signal-safe calls from here on: the child of a threaded process may find any lock
// held by a thread that no longer exists in it, and a child that shares this process's memory
// must change nothing in it but its own stack.
[[noreturn]] QUORVEL_CHILD_CODE void failInChild(int reportFd, int error)
{
    [[maybe_unused]] const ssize_t ignored = ::write(reportFd, &error, sizeof error);
    ::_exit(127);
}

// The kernel signals the child when the thread that forked it ends. A parent that ended before
// the request took effect sends nothing, so the child, reparented by then, ends here itself.
QUORVEL_CHILD_CODE void endWithParent(int signal, pid_t parent, int reportFd)
{
    if (::prctl(PR_SET_PDEATHSIG, signal) != 0)
        failInChild(reportFd, errno);
    if (::getppid() != parent)
        ::_exit(128 + signal);
}

[[noreturn]] QUORVEL_CHILD_CODE void runChild(const char *path, char *const *argv, char *const *envp, const char *workingDirectory,
                                              const std::array<int, 3> &streams, const Sandbox *sandbox,
                                              int parentDeathSignal, pid_t parent, int reportFd, bool ownSession,
                                              int listenerSocket = -1)
{
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP)
            ::sigaction(signal, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (ownSession ? ::setsid() < 0 : ::setpgid(0, 0) != 0)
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
    if (parentDeathSignal != 0)
        endWithParent(parentDeathSignal, parent, reportFd);
    if (sandbox)
        if (const int error = sandbox->enterInChild(listenerSocket))
            failInChild(reportFd, error);
    ::execve(path, argv, envp);
    failInChild(reportFd, errno);
}

struct ChildStart {
    const char *path;
    char *const *argv;
    char *const *envp;
    const char *workingDirectory;
    const std::array<int, 3> *streams;
    int parentDeathSignal;
    pid_t parent;
    int reportFd;
    bool ownSession;
};

QUORVEL_CHILD_CODE int runSharingMemory(void *start)
{
    const auto &s = *static_cast<const ChildStart *>(start);
    runChild(s.path, s.argv, s.envp, s.workingDirectory, *s.streams, nullptr, s.parentDeathSignal, s.parent, s.reportFd,
             s.ownSession);
}

// Without a sandbox the child starts as posix_spawn starts one: in this process's memory, on a
// stack of its own, while this thread waits until it has run the program or failed. Copying the
// memory map, as fork does, would cost a short export a millisecond or more.
pid_t startSharingMemory(ChildStart &start)
{
    constexpr std::size_t stackSize = 256 * 1024;
    void *stack = ::mmap(nullptr, stackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        return -1;
    const pid_t pid = ::clone(runSharingMemory, static_cast<char *>(stack) + stackSize, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    const int error = errno;
    ::munmap(stack, stackSize);
    errno = error;
    return pid;
}

} // namespace

pid_t launchForked(const char *path, char *const *argv, char *const *envp, const char *workingDirectory,
                   const std::array<int, 3> &standardStreams, const Sandbox *sandbox, int parentDeathSignal,
                   const char *programName, bool ownSession)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw ProcessError(ProcessError::Case::systemCallFailed, QStringLiteral("pipe"), errno);
    UniqueFd reportRead(report[0]);
    UniqueFd reportWrite(report[1]);
    // The sandboxed child sends back the listener of its opens, which this process serves.
    UniqueFd listenerTaken;
    UniqueFd listenerSent;
    if (sandbox) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
            throw ProcessError(ProcessError::Case::systemCallFailed, QStringLiteral("socketpair"), errno);
        listenerTaken.reset(pair[0]);
        listenerSent.reset(pair[1]);
    }
    // No handler of ours may run in the child before its dispositions are reset.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t parent = ::getpid();
    ChildStart start{path, argv, envp, workingDirectory, &standardStreams, parentDeathSignal, parent, reportWrite.get(), ownSession};
    const pid_t pid = sandbox ? ::fork() : startSharingMemory(start);
    if (pid == 0)
        runChild(path, argv, envp, workingDirectory, standardStreams, sandbox, parentDeathSignal, parent, reportWrite.get(),
                 ownSession, listenerSent.get());
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0)
        throw ProcessError(ProcessError::Case::spawnFailed, QString::fromLocal8Bit(programName), forkError);
    reportWrite.reset();
    listenerSent.reset();
    int childError = 0;
    ssize_t got = 0;
    do
        got = ::read(reportRead.get(), &childError, sizeof childError);
    while (got < 0 && errno == EINTR);
    const auto reap = [pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    };
    if (got == ssize_t(sizeof childError)) {
        reap();
        throw ProcessError(ProcessError::Case::spawnFailed, QString::fromLocal8Bit(programName), childError);
    }
    if (sandbox) {
        try {
            sandbox->superviseChild(listenerTaken.get());
        } catch (const std::exception &) {
            ::kill(pid, SIGKILL);
            reap();
            throw ProcessError(ProcessError::Case::spawnFailed, QString::fromLocal8Bit(programName), EPROTO);
        }
    }
    return pid;
}

} // namespace quorvel
