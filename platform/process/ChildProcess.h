#pragma once

#include "platform/process/ExitStatus.h"
#include "platform/process/SpawnOptions.h"
#include "platform/foundation/UniqueFd.h"

#include <QByteArray>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include <sys/types.h>

namespace quorvel {

// One running child process, the single way this system starts programs.
//
// The child is started with posix_spawn as the leader of a new process group, with its
// signal mask and dispositions reset and every descriptor above 2 closed, so nothing of
// this process leaks into it. A pidfd names it for its whole life: signals go through the
// pidfd, never to a number that may since have been reused. The child is reaped only when
// this object dies, so its process and group numbers stay taken while the object exists and
// signals to the group are safe too.
//
// All members may be called from any thread; one thread may wait while another signals.
// Destroying the object while the child still runs kills its process group.
//
// Pseudo-terminal children (the terminal mode) will get a forkpty-based sibling of spawn().
class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;

    // Starts the program; throws ProcessError when it cannot be found or started.
    static std::unique_ptr<ChildProcess> spawn(const SpawnOptions &options);

    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return m_pid; }
    pid_t processGroup() const { return m_pid; }
    int pidfd() const { return m_pidfd.get(); }

    // The parent's ends of the pipes; -1 for a stream that is not a pipe (or was closed).
    int stdinFd() const { return m_stdin.get(); }
    int stdoutFd() const { return m_stdout.get(); }
    int stderrFd() const { return m_stderr.get(); }
    void closeStdin() { m_stdin.reset(); }

    bool isRunning() const;
    // The exit status once the child has ended; absent while it runs.
    std::optional<ExitStatus> exitStatus() const;

    // Waits until the child ends or the monotonic deadline passes (a past deadline only looks).
    std::optional<ExitStatus> waitForExit(Clock::time_point deadline) const;
    std::optional<ExitStatus> waitForExit(std::chrono::milliseconds timeout) const;
    ExitStatus waitForExit() const;

    // Sends a signal to the child alone; false when it has already ended.
    bool signal(int signalNumber) const;
    // Sends a signal to every member of the child's process group; false when the child has ended.
    bool signalGroup(int signalNumber) const;

    // Ends the child and everything below it: SIGTERM to the listed descendants, the child and
    // its group; up to `grace` for them to go; then SIGKILL to whatever is left. Does nothing
    // when the child has already ended. See ProcessTree for the steps.
    void terminateTree(std::chrono::milliseconds grace) const;

    struct Output {
        QByteArray standardOutput;
        QByteArray standardError;
        bool timedOut = false;  // the deadline passed before both streams reached their end
    };
    // Writes `input` to the child's stdin pipe (then closes it) and reads its stdout and stderr
    // pipes until both end or the deadline passes. Does not wait for the child to exit.
    Output communicate(const QByteArray &input, Clock::time_point deadline);

private:
    ChildProcess() = default;

    pid_t m_pid = -1;
    UniqueFd m_pidfd;
    UniqueFd m_stdin;
    UniqueFd m_stdout;
    UniqueFd m_stderr;
    mutable std::mutex m_statusMutex;
    mutable std::optional<ExitStatus> m_status;
    bool m_groupEndedOnExit = false;
};

} // namespace quorvel
