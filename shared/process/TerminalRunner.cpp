// The runner behind every TerminalService entry: one child, its pipes, its deadline.

#include "shared/process/TerminalService.h"

#include "platform/foundation/CancelledError.h"
#include "platform/foundation/PosixIO.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/process/ChildProcess.h"
#include "platform/sandbox/Sandbox.h"
#include "platform/process/ProcessTree.h"
#include "platform/process/ProcessError.h"
#include "shared/process/MemoryLimitError.h"
#include "shared/process/OutputLimitError.h"
#include "shared/process/TerminalRunDiagnostics.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QThread>

#include <array>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quorvel {

namespace {

using RunnerClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kTerminateGrace = 2s;
constexpr auto kKillGrace = 1s;
// How long the output pipes may stay open after the child was killed: a descendant that left
// its process group (and so outlived the kill) must not hold the run.
constexpr auto kOutputGraceAfterKill = 1s;
constexpr auto kProgressInterval = 5s;
constexpr auto kSpinSlice = 50ms;

double secondsBetween(RunnerClock::time_point from, RunnerClock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

double runnerSecondsSince(RunnerClock::time_point from)
{
    return secondsBetween(from, RunnerClock::now());
}

RunnerClock::time_point addSeconds(RunnerClock::time_point start, double seconds)
{
    if (seconds <= 0)
        return start;
    const std::chrono::duration<double> delta(seconds);
    if (delta >= RunnerClock::time_point::max() - start)
        return RunnerClock::time_point::max();
    return start + std::chrono::duration_cast<RunnerClock::duration>(delta);
}

// The three pipes of one run, made before the child exists so that the reader is running, and
// the input on its way, when the launch happens. The parent's ends go to RunIO; the child's ends
// are handed to the spawn and closed here once it is over, so the reader meets end of file when
// the child (or, after a failed launch, nobody) holds the write ends.
struct RunPipes {
    UniqueFd inputWrite;
    UniqueFd outputRead;
    UniqueFd errorRead;
    UniqueFd inputRead;
    UniqueFd outputWrite;
    UniqueFd errorWrite;

    static RunPipes make()
    {
        RunPipes pipes;
        const auto pipePair = [](UniqueFd &readEnd, UniqueFd &writeEnd) {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0)
                throw ProcessError(ProcessError::Case::systemCallFailed, QStringLiteral("pipe"), errno);
            readEnd = UniqueFd(fds[0]);
            writeEnd = UniqueFd(fds[1]);
        };
        pipePair(pipes.inputRead, pipes.inputWrite);
        pipePair(pipes.outputRead, pipes.outputWrite);
        pipePair(pipes.errorRead, pipes.errorWrite);
        return pipes;
    }

    void closeChildEnds()
    {
        inputRead.reset();
        outputWrite.reset();
        errorWrite.reset();
    }
};

// Feeds standard input and drains standard output and standard error of one child on a thread
// of its own, started before the launch, so input larger than the pipe buffer never deadlocks
// the run. The thread can be told to give up, so a pipe held open by an escaped descendant never
// pins it; it is always joined before the pipes go.
class RunIO {
public:
    RunIO(RunPipes &pipes, std::optional<QByteArray> input, std::optional<qint64> outputLimit, std::array<int, 2> sinks,
          const TerminalRunDiagnostics &trace)
        : m_stdin(std::move(pipes.inputWrite)), m_stdout(std::move(pipes.outputRead)), m_stderr(std::move(pipes.errorRead)),
          m_input(std::move(input)), m_outputLimit(outputLimit), m_sinks(sinks), m_trace(trace),
          m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        // The readers are under way, and the input as far as the pipe takes it is written, before
        // the caller goes on to the launch; the rest follows from the thread once the child reads.
        m_trace.readerStarted("stdout");
        m_trace.readerStarted("stderr");
        if (m_input)
            m_trace.stdinWriting(m_input->size());
        if (!m_input || m_input->isEmpty()) {
            finishInput();
        } else {
            ::fcntl(m_stdin.get(), F_SETFL, ::fcntl(m_stdin.get(), F_GETFL) | O_NONBLOCK);
            writeSomeInput();
        }
        m_thread = std::thread([this] { run(); });
    }

    ~RunIO()
    {
        abandon();
        m_thread.join();
    }

    // True once both output streams reached end of file; waits without limit when no deadline.
    bool waitUntilDone(std::optional<RunnerClock::time_point> deadline)
    {
        std::unique_lock lock(m_mutex);
        const auto done = [&] { return m_done; };
        if (!deadline) {
            m_changed.wait(lock, done);
            return true;
        }
        return m_changed.wait_until(lock, *deadline, done);
    }

    void abandon()
    {
        const std::uint64_t one = 1;
        if (m_wake.isValid())
            [[maybe_unused]] auto ignored = ::write(m_wake.get(), &one, sizeof one);
    }

    // Whether the child printed more than the limit; its output is then no longer read.
    bool overflowed() const { return m_overflowed.load(); }

    // Only after waitUntilDone() or abandon(): the thread publishes under the lock.
    std::pair<QByteArray, QByteArray> takeOutput()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_finished; });
        return {std::move(m_output), std::move(m_errors)};
    }

private:
    void run()
    {
        // A child that stops reading makes writes fail with EPIPE instead of killing us; the
        // signal is blocked for this thread only and dies with it.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

        int stdoutFd = m_stdout.get();
        int stderrFd = m_stderr.get();
        QByteArray out;
        QByteArray err;
        qint64 streamedOut = 0;
        qint64 streamedErr = 0;

        while (stdoutFd >= 0 || stderrFd >= 0 || m_stdin.isValid()) {
            std::array<pollfd, 4> entries{};
            nfds_t count = 0;
            entries[count++] = pollfd{m_wake.get(), POLLIN, 0};
            if (m_stdin.isValid())
                entries[count++] = pollfd{m_stdin.get(), POLLOUT, 0};
            if (stdoutFd >= 0)
                entries[count++] = pollfd{stdoutFd, POLLIN, 0};
            if (stderrFd >= 0)
                entries[count++] = pollfd{stderrFd, POLLIN, 0};
            if (PosixIO::retryingInterrupted([&] { return ::poll(entries.data(), count, -1); }) < 0)
                break;
            if (entries[0].revents)
                break; // told to give up
            for (nfds_t i = 1; i < count; ++i) {
                const pollfd &entry = entries[i];
                if (!entry.revents)
                    continue;
                if (m_stdin.isValid() && entry.fd == m_stdin.get()) {
                    writeSomeInput();
                    continue;
                }
                const bool isStdout = entry.fd == stdoutFd;
                int &fd = isStdout ? stdoutFd : stderrFd;
                QByteArray &sink = isStdout ? out : err;
                qint64 &streamed = isStdout ? streamedOut : streamedErr;
                char buffer[65536];
                const ssize_t n = PosixIO::read(fd, buffer, sizeof buffer);
                if (n > 0 && m_outputLimit && streamedOut + streamedErr + n > *m_outputLimit) {
                    // Nothing more is kept: the waiting side ends the child.
                    m_overflowed = true;
                    out.clear();
                    err.clear();
                    stdoutFd = -1;
                    stderrFd = -1;
                    break;
                }
                if (n > 0) {
                    streamed += n;
                    if (const int target = m_sinks[isStdout ? 0 : 1]; target >= 0)
                        PosixIO::writeAll(target, buffer, std::size_t(n));
                    else
                        sink.append(buffer, n);
                } else if (n == 0 || errno != EAGAIN) {
                    m_trace.readerFinished(isStdout ? "stdout" : "stderr", streamed);
                    fd = -1;
                }
            }
            // Once both outputs have ended the child reads no more input worth waiting for.
            if (stdoutFd < 0 && stderrFd < 0 && m_stdin.isValid())
                finishInput();
        }

        std::lock_guard lock(m_mutex);
        m_stdout.reset();
        m_stderr.reset();
        m_output = std::move(out);
        m_errors = std::move(err);
        m_done = stdoutFd < 0 && stderrFd < 0;
        m_finished = true;
        m_changed.notify_all();
    }

    // Writes what the pipe takes without blocking; the whole input written, or a reader gone,
    // ends the input.
    void writeSomeInput()
    {
        ssize_t n = 0;
        do {
            n = PosixIO::retryingInterrupted([&] {
                return ::write(m_stdin.get(), m_input->constData() + m_written, size_t(m_input->size() - m_written));
            });
            if (n > 0)
                m_written += n;
        } while (n > 0 && m_written < m_input->size());
        if ((n < 0 && errno != EAGAIN) || m_written >= m_input->size())
            finishInput();
    }

    // Closes the child's standard input, so it reads end of file.
    void finishInput()
    {
        m_stdin.reset();
        if (m_input)
            m_trace.stdinDelivered();
        else
            m_trace.stdinClosedWithoutInput();
    }

    UniqueFd m_stdin;
    UniqueFd m_stdout;
    UniqueFd m_stderr;
    std::optional<QByteArray> m_input;
    qsizetype m_written = 0;
    const std::optional<qint64> m_outputLimit;
    const std::array<int, 2> m_sinks;
    std::atomic<bool> m_overflowed = false;
    const TerminalRunDiagnostics &m_trace;
    UniqueFd m_wake;
    std::thread m_thread;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    bool m_finished = false;
    QByteArray m_output;
    QByteArray m_errors;
};

bool isOnMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Whether the child's tree holds more memory resident than it may, looked at once a slice.
struct MemoryWatch {
    std::uint64_t limit = 0;
    bool exceeded = false;

    bool overLimit(const ChildProcess &child)
    {
        exceeded = exceeded || (limit > 0 && ProcessTree::residentBytes(child.pid()) > limit);
        return exceeded;
    }
};

// Waits for the child's exit until `deadline` or the cancellation; spinning keeps the caller's
// event loop turning in slices, and `tick` (when given) runs at once and then every five seconds
// while it waits. A cancellable wait looks at its token once per slice, and a watched one at the
// memory the child's tree holds.
std::optional<ExitStatus> waitForExit(const ChildProcess &child, RunnerClock::time_point deadline, bool spinning,
                                      const std::function<void()> &tick,
                                      const std::optional<CancellationToken> &cancellation, const RunIO *limitedIO,
                                      MemoryWatch *memory = nullptr)
{
    RunnerClock::time_point nextTick = RunnerClock::now();
    for (;;) {
        if (tick && RunnerClock::now() >= nextTick) {
            tick();
            nextTick += kProgressInterval;
        }
        RunnerClock::time_point sliceEnd = deadline;
        if (tick)
            sliceEnd = std::min(sliceEnd, nextTick);
        if (spinning || cancellation || limitedIO || memory)
            sliceEnd = std::min(sliceEnd, RunnerClock::now() + kSpinSlice);
        if (auto status = child.waitForExit(sliceEnd))
            return status;
        if (spinning)
            QCoreApplication::processEvents();
        if (RunnerClock::now() >= deadline || (cancellation && cancellation->isCancelled()) || (limitedIO && limitedIO->overflowed())
            || (memory && memory->overLimit(child)))
            return child.exitStatus();
    }
}

QProcessEnvironment mergedEnvironment(const QMap<QString, QString> &overrides)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

} // namespace

TerminalProcessResult TerminalService::runExecutableURL(const QUrl &executableURL, const TerminalRunOptions &options)
{
    const QString path = executableURL.isLocalFile() ? executableURL.toLocalFile() : executableURL.path();
    const QString display = displayCommandLine(path, options.arguments);
    const TerminalRunDiagnostics trace;
    trace.request(path, display, options.arguments);
    trace.workingDirectory(options.workingDirectory);
    trace.inputSummary(options.input);
    trace.timeout(options.timeout);

    SpawnOptions spawn;
    spawn.program = path;
    spawn.arguments = options.arguments;
    spawn.environment = mergedEnvironment(options.environment);
    spawn.workingDirectory = options.workingDirectory.value_or(QString());
    spawn.sandbox = options.sandbox;
    // A sandboxed child works for an agent through this process: it ends with it, whether this
    // process is killed (the kernel's signal) or exits (its group first).
    if (options.sandbox) {
        spawn.parentDeathSignal = SIGKILL;
        spawn.groupEndedOnExit = true;
    }
    trace.environmentSummary(options.environment, spawn.environment->keys().size());

    if (options.cancellation && options.cancellation->isCancelled())
        throw CancelledError();
    RunPipes pipes;
    try {
        pipes = RunPipes::make();
    } catch (const ProcessError &error) {
        throw TerminalServiceError::spawnFailed(error.description(), display);
    }
    trace.pipesConfigured();
    spawn.standardInput = StdioMode::descriptor;
    spawn.standardOutput = StdioMode::descriptor;
    spawn.standardError = StdioMode::descriptor;
    spawn.standardInputDescriptor = pipes.inputRead.get();
    spawn.standardOutputDescriptor = pipes.outputWrite.get();
    spawn.standardErrorDescriptor = pipes.errorWrite.get();

    // The reader runs, and the input is on its way, before the child exists.
    std::optional<QByteArray> input;
    if (options.input)
        input = options.input->toUtf8();
    RunIO io(pipes, std::move(input), options.outputLimitBytes, {options.standardOutputSink, options.standardErrorSink}, trace);

    const RunnerClock::time_point start = RunnerClock::now();
    trace.launching(QDateTime::currentDateTimeUtc());
    std::unique_ptr<ChildProcess> child;
    try {
        child = ChildProcess::spawn(spawn);
    } catch (const ProcessError &error) {
        trace.launchFailed(runnerSecondsSince(start), error.description());
        // Nobody holds the write ends now: the reader meets end of file and ends.
        pipes.closeChildEnds();
        io.waitUntilDone(std::nullopt);
        throw TerminalServiceError::spawnFailed(error.description(), display);
    }
    pipes.closeChildEnds();
    trace.launched(child->pid(), runnerSecondsSince(start), QDateTime::currentDateTimeUtc());

    const RunIO *limitedIO = options.outputLimitBytes ? &io : nullptr;

    const bool spinning = options.runInBackground && isOnMainThread();
    const auto reportTermination = [&](const ExitStatus &status) {
        trace.terminated(child->pid(), status.code, runnerSecondsSince(start), QDateTime::currentDateTimeUtc());
    };
    std::optional<ExitStatus> status;
    bool timedOut = false;
    bool cancelled = false;
    // A time-out ends the child's process group: SIGTERM to it (the child alone when that
    // fails), up to 2 s for the child to go, then SIGKILL to the group and up to 1 s more. What
    // left the group, and what in it outlives the child, is not this run's to end.
    const auto endGroup = [&] {
        const RunnerClock::time_point terminateSent = RunnerClock::now();
        if (!child->signalGroup(SIGTERM))
            child->signal(SIGTERM);
        status = waitForExit(*child, terminateSent + kTerminateGrace, spinning, {}, std::nullopt, nullptr);
        if (status) {
            trace.terminatedGracefully(runnerSecondsSince(terminateSent));
        } else {
            const RunnerClock::time_point killSent = RunnerClock::now();
            child->signalGroup(SIGKILL);
            trace.ignoredTerminate(secondsBetween(terminateSent, killSent), child->pid());
            status = child->waitForExit(kKillGrace);
            trace.killed(runnerSecondsSince(killSent));
        }
        if (status)
            reportTermination(*status);
    };
    // A run cancelled or past its bounds, and any sandboxed run (a tool working for an agent),
    // ends with all the child started: SIGTERM to its tree and group; SIGKILL to whatever
    // outlives the grace.
    const auto endTree = [&] {
        const RunnerClock::time_point terminateSent = RunnerClock::now();
        child->terminateTree(kTerminateGrace);
        status = child->exitStatus();
        if (status && RunnerClock::now() - terminateSent < kTerminateGrace) {
            trace.terminatedGracefully(runnerSecondsSince(terminateSent));
        } else {
            const RunnerClock::time_point killSent = RunnerClock::now();
            trace.ignoredTerminate(secondsBetween(terminateSent, killSent), child->pid());
            status = child->waitForExit(kKillGrace);
            trace.killed(runnerSecondsSince(killSent));
        }
        if (status)
            reportTermination(*status);
    };
    // A sandboxed child's tree holds no more memory resident than its sandbox lets it.
    MemoryWatch memoryWatch{options.sandbox ? options.sandbox->residentLimit() : 0};
    MemoryWatch *const memory = memoryWatch.limit > 0 ? &memoryWatch : nullptr;
    if (!options.timeout) {
        trace.waitingWithoutTimeout(spinning);
        const RunnerClock::time_point waitStart = RunnerClock::now();
        status = spinning || options.cancellation || limitedIO || memory
                     ? waitForExit(*child, RunnerClock::time_point::max(), spinning, {}, options.cancellation, limitedIO, memory)
                     : child->waitForExit();
        if (status && !io.overflowed()) {
            reportTermination(*status);
            trace.completedWithoutTimeout(runnerSecondsSince(start), runnerSecondsSince(waitStart));
        } else if (status) {
            reportTermination(*status); // ended by itself, past the output limit
        } else {
            cancelled = true;
            endTree();
        }
    } else {
        const double limit = *options.timeout;
        const RunnerClock::time_point deadline = addSeconds(RunnerClock::now(), limit);
        trace.waitingWithTimeout(limit, QDateTime::currentDateTimeUtc().addMSecs(qint64(std::max(0.0, limit) * 1000)),
                                 spinning);
        std::function<void()> tick;
        if (trace.enabled())
            tick = [&] { trace.progress(runnerSecondsSince(start), limit); };
        status = waitForExit(*child, deadline, spinning, tick, options.cancellation, limitedIO, memory);
        if (status && !io.overflowed()) {
            reportTermination(*status);
            trace.completedInTime(runnerSecondsSince(start), limit);
        } else if (status) {
            reportTermination(*status); // ended by itself, past the output limit
        } else if ((options.cancellation && options.cancellation->isCancelled()) || io.overflowed() || memoryWatch.exceeded) {
            cancelled = true;
            endTree();
        } else {
            timedOut = true;
            trace.exceededTimeout(limit, runnerSecondsSince(start));
            if (options.sandbox)
                endTree();
            else
                endGroup();
        }
    }

    const bool killed = timedOut || cancelled;
    if (!io.waitUntilDone(killed ? std::optional(RunnerClock::now() + kOutputGraceAfterKill) : std::nullopt))
        io.abandon();
    auto [outBytes, errBytes] = io.takeOutput();
    const QString standardOutput = Text::strictUtf8(outBytes).value_or(QString());
    const QString standardError = Text::strictUtf8(errBytes).value_or(QString());
    trace.capturedOutput(standardOutput, standardError);

    if (io.overflowed())
        throw OutputLimitError(*options.outputLimitBytes);
    if (memoryWatch.exceeded)
        throw MemoryLimitError(memoryWatch.limit);
    if (cancelled)
        throw CancelledError();
    if (timedOut) {
        trace.outcomeTimedOut();
        throw TerminalServiceError::timedOut(*options.timeout, display);
    }
    if (status->succeeded()) {
        trace.outcomeSucceeded();
        return TerminalProcessResult{standardOutput, standardError, 0};
    }
    trace.outcomeFailed(status->code);
    throw TerminalServiceError::nonZeroExit(status->code, standardError, display);
}

} // namespace quorvel
