/*
 * Starts a child process with its standard streams routed as asked, then watches, signals, feeds
 * and ends it through a pidfd. spawn() checks the environment, resolves the program and starts it
 * with posix_spawn or, for what that cannot do, a fork; the pipe ends left on this side become the
 * streams communicate() works on. Waits and signals go through exitStatus(), which caches the
 * first status it sees under m_statusMutex. A spawned child stays unreaped until the destructor,
 * so its number can still be used to signal its group.
 */
#include "platform/process/ChildProcess.h"

#include "platform/foundation/PosixIO.h"
#include "platform/process/ChildrenEndedAtExit.h"
#include "platform/process/ForkedLaunch.h"
#include "platform/process/PidFd.h"
#include "platform/process/PipeWrite.h"
#include "platform/process/ProcessError.h"
#include "platform/process/ProcessTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <array>
#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel {

namespace {

constexpr auto kDefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";

// The absolute path to run. The search uses the PATH the child will get, not this process's, so a
// caller who passes an environment also decides where the program is found.
QString resolveProgram(const QString &program, const QProcessEnvironment &environment)
{
    if (program.isEmpty())
        throw ProcessError(ProcessError::Case::programNotFound, program);
    // A name with a slash skips the search, as in a shell. It is made absolute against this
    // process's directory, before the child changes to its own: "bin/tool" asked from /srv runs
    // /srv/bin/tool even with /tmp as the working directory. Whether it exists only shows when it
    // is started.
    if (program.contains(QLatin1Char('/')))
        return QFileInfo(program).absoluteFilePath();
    // The default stands in only when PATH is absent from the environment, not when it is set but
    // empty.
    const QString searchPath = environment.value(QStringLiteral("PATH"), QLatin1String(kDefaultSearchPath));
    const QString found = QStandardPaths::findExecutable(program, searchPath.split(QDir::listSeparator(), Qt::SkipEmptyParts));
    if (found.isEmpty())
        throw ProcessError(ProcessError::Case::programNotFound, program);
    return found;
}

// The child reads "name=value" up to the first "=", and C strings end at NUL: a name that is
// empty or holds either would set a different variable than the one asked for.
void checkEnvironmentNames(const QProcessEnvironment &environment)
{
    for (const QString &name : environment.keys()) {
        // A variable named "A=B" with the value "c" would be passed as "A=B=c", which the child
        // reads as A holding "B=c".
        if (name.isEmpty() || name.contains(QLatin1Char('=')) || name.contains(QChar(0)))
            throw ProcessError(ProcessError::Case::invalidEnvironmentName, name);
    }
}

// NUL-terminated copies of a list of strings, kept alive next to the pointer array that exec needs.
class CStringArray {
public:
    void append(QByteArray text)
    {
        m_storage.push_back(std::move(text));
    }
    // The pointers are rebuilt on each call and are good only until the next append() or data();
    // the array has to outlive the launch that uses them.
    char *const *data()
    {
        m_pointers.clear();
        for (QByteArray &text : m_storage)
            m_pointers.push_back(text.data());
        // exec finds the end of the list by this null pointer; no count is passed.
        m_pointers.push_back(nullptr);
        return m_pointers.data();
    }

private:
    std::vector<QByteArray> m_storage;
    std::vector<char *> m_pointers;
};

struct PipeEnds {
    UniqueFd parentEnd;
    UniqueFd childEnd;
};

// `childReads` is true for the child's standard input: the child then gets the read end and this
// process the write end. For the outputs it is the other way round.
PipeEnds makePipe(bool childReads)
{
    int fds[2];
    // Close-on-exec from the moment the pipe exists, so a child started on another thread
    // meanwhile does not inherit an end and hold the pipe open. The copy dup2 makes for the
    // intended child does not carry the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw ProcessError(ProcessError::Case::systemCallFailed, QStringLiteral("pipe"), errno);
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    if (childReads)
        return {std::move(writeEnd), std::move(readEnd)};
    return {std::move(readEnd), std::move(writeEnd)};
}

// RAII holders for the spawn attribute objects.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes()
    {
        posix_spawnattr_init(&attributes);
        // A fresh process group, so the child and whatever it starts can be ended as one.
        posix_spawnattr_setpgroup(&attributes, 0);
        // Signals blocked or ignored here (SIGPIPE, say) must not leak into the child.
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        sigset_t all;
        sigfillset(&all);
        // The action of SIGKILL and SIGSTOP cannot be changed, so they are left out of the set to
        // reset.
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        posix_spawnattr_setsigdefault(&attributes, &all);
        // Each value set above takes effect only with its flag here; a new attribute needs its
        // flag too.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

// Records how the child sets up one standard stream. Nothing happens to the stream in this
// process: the actions run in the child, in the order they were added.
void routeStream(SpawnActions &spawn, StdioMode mode, int childFd, std::optional<PipeEnds> &pipe, bool childReads,
                 int descriptor = -1)
{
    switch (mode) {
    case StdioMode::descriptor:
        if (descriptor < 0)
            throw ProcessError(ProcessError::Case::systemCallFailed, QStringLiteral("posix_spawn_file_actions_adddup2"), EBADF);
        posix_spawn_file_actions_adddup2(&spawn.actions, descriptor, childFd);
        return;
    // No action is needed: descriptors 0 to 2 are below those closed at the end, so the child
    // keeps this process's own.
    case StdioMode::inherit:
        return;
    case StdioMode::null:
        posix_spawn_file_actions_addopen(&spawn.actions, childFd, "/dev/null", childReads ? O_RDONLY : O_WRONLY, 0);
        return;
    case StdioMode::pipe:
        pipe = makePipe(childReads);
        posix_spawn_file_actions_adddup2(&spawn.actions, pipe->childEnd.get(), childFd);
        return;
    }
}

// Takes this process's end out of the pipe, or gives an invalid descriptor when the stream was not
// piped, which communicate() then passes over.
UniqueFd parentEnd(std::optional<PipeEnds> &pipe)
{
    return pipe ? std::move(pipe->parentEnd) : UniqueFd();
}

// The descriptor a forked child gets as one standard stream (-1: this process's own); a
// /dev/null opened for it is kept in `opened` until the child has started.
int childStream(StdioMode mode, std::optional<PipeEnds> &pipe, bool childReads, int descriptor, std::vector<UniqueFd> &opened)
{
    switch (mode) {
    case StdioMode::descriptor:
        if (descriptor < 0)
            throw ProcessError(ProcessError::Case::systemCallFailed, QStringLiteral("dup2"), EBADF);
        return descriptor;
    case StdioMode::inherit: return -1;
    case StdioMode::null:
        opened.emplace_back(::open("/dev/null", (childReads ? O_RDONLY : O_WRONLY) | O_CLOEXEC));
        if (!opened.back().isValid())
            throw ProcessError(ProcessError::Case::systemCallFailed, QStringLiteral("open /dev/null"), errno);
        return opened.back().get();
    case StdioMode::pipe:
        pipe = makePipe(childReads);
        return pipe->childEnd.get();
    }
    return -1;
}

pid_t spawnPlain(const SpawnOptions &options, const QByteArray &path, CStringArray &argv, CStringArray &envp,
                 std::optional<PipeEnds> &inPipe, std::optional<PipeEnds> &outPipe, std::optional<PipeEnds> &errPipe)
{
    SpawnActions spawnActions;
    // An empty directory leaves the child in this process's own. The program's path is absolute by
    // now, so changing directory first does not affect which file runs.
    if (!options.workingDirectory.isEmpty()) {
        const QByteArray directory = QFile::encodeName(options.workingDirectory);
        posix_spawn_file_actions_addchdir_np(&spawnActions.actions, directory.constData());
    }
    routeStream(spawnActions, options.standardInput, STDIN_FILENO, inPipe, true, options.standardInputDescriptor);
    routeStream(spawnActions, options.standardOutput, STDOUT_FILENO, outPipe, false, options.standardOutputDescriptor);
    routeStream(spawnActions, options.standardError, STDERR_FILENO, errPipe, false, options.standardErrorDescriptor);
    // Has to come last: the pipe ends and descriptors copied above usually lie at 3 or higher and
    // must still be open when they are copied. It also closes those opened elsewhere without
    // close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&spawnActions.actions, STDERR_FILENO + 1);
    SpawnAttributes attributes;
    pid_t pid = -1;
    const int result = ::posix_spawn(&pid, path.constData(), &spawnActions.actions, &attributes.attributes,
                                     argv.data(), envp.data());
    // posix_spawn returns the error number instead of setting errno, so the result itself goes
    // into the exception.
    if (result != 0)
        throw ProcessError(ProcessError::Case::spawnFailed, options.program, result);
    return pid;
}

pid_t spawnForked(const SpawnOptions &options, int parentDeathSignal, const QByteArray &path, CStringArray &argv,
                  CStringArray &envp, std::optional<PipeEnds> &inPipe, std::optional<PipeEnds> &outPipe,
                  std::optional<PipeEnds> &errPipe)
{
    std::vector<UniqueFd> opened;
    opened.reserve(3);
    // Plain numbers that own nothing: the pipes, `opened` and the caller keep the descriptors open
    // until launchForked returns.
    const std::array<int, 3> streams{
        childStream(options.standardInput, inPipe, true, options.standardInputDescriptor, opened),
        childStream(options.standardOutput, outPipe, false, options.standardOutputDescriptor, opened),
        childStream(options.standardError, errPipe, false, options.standardErrorDescriptor, opened)};
    const QByteArray directory = QFile::encodeName(options.workingDirectory);
    return launchForked(path.constData(), argv.data(), envp.data(), directory.isEmpty() ? nullptr : directory.constData(),
                        streams, options.sandbox.get(), parentDeathSignal, QFile::encodeName(options.program).constData(),
                        options.ownSession);
}

} // namespace

std::unique_ptr<ChildProcess> ChildProcess::spawn(const SpawnOptions &options)
{
    // Only names given by the caller are checked; the inherited environment is passed on as it
    // stands.
    if (options.environment)
        checkEnvironmentNames(*options.environment);
    const QProcessEnvironment environment = options.environment.value_or(QProcessEnvironment::systemEnvironment());
    const QString executable = resolveProgram(options.program, environment);

    CStringArray argv;
    // The child sees its name as the caller wrote it, while the resolved path is what gets
    // executed.
    argv.append(QFile::encodeName(options.program));
    for (const QString &argument : options.arguments)
        argv.append(argument.toLocal8Bit());
    CStringArray envp;
    for (const QString &entry : environment.toStringList())
        envp.append(entry.toLocal8Bit());

    pid_t pid = -1;
    const QByteArray path = QFile::encodeName(executable);
    std::optional<PipeEnds> inPipe, outPipe, errPipe;
    // posix_spawn can neither enter a sandbox nor ask for a parent-death signal in the child; and
    // its fresh process group and a session of the child's own exclude each other.
    const bool endsWithThisProcess =
        options.groupEndedOnExit || (ChildrenEndedAtExit::coversEveryChild() && !options.outlivesThisProcess);
    // The guard ends such a child with all it started; the kernel's signal would end the child
    // first and leave what it started in a session of its own (an agent's shell tool) behind.
    const int parentDeathSignal =
        endsWithThisProcess && ChildrenEndedAtExit::guardsEveryDescendant() ? 0 : options.parentDeathSignal;
    // For example, a child to be ended on exit that asks for SIGTERM as its parent-death signal
    // has 0 here when the guard covers every descendant: with no sandbox or session asked it takes
    // the plain path, and SIGTERM is given to the guard below instead.
    if (options.sandbox || parentDeathSignal != 0 || options.ownSession)
        pid = spawnForked(options, parentDeathSignal, path, argv, envp, inPipe, outPipe, errPipe);
    else
        pid = spawnPlain(options, path, argv, envp, inPipe, outPipe, errPipe);

    std::unique_ptr<ChildProcess> child(new ChildProcess);
    child->m_pid = pid;
    // Nobody but us reaps this child, so its number cannot have been reused yet.
    child->m_pidfd = pidfd::open(pid);
    if (!child->m_pidfd.isValid()) {
        // Kept before kill and waitid, which may overwrite errno. Without a pidfd the object
        // cannot manage the child, so it is ended and reaped here.
        const int error = errno;
        ::kill(pid, SIGKILL);
        siginfo_t info;
        ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED);
        child->m_pid = -1;
        throw ProcessError(ProcessError::Case::systemCallFailed, QStringLiteral("pidfd_open"), error);
    }
    // The child's ends stay in the local pipes and close when this function returns. Were this
    // process to keep the write end of an output, reading it would never reach the end.
    child->m_stdin = parentEnd(inPipe);
    child->m_stdout = parentEnd(outPipe);
    child->m_stderr = parentEnd(errPipe);
    if (endsWithThisProcess) {
        child->m_groupEndedOnExit = true;
        // Uses the signal the caller asked for, not the local one, which may have been set to 0
        // because this guard takes its place.
        ChildrenEndedAtExit::add(pid, options.parentDeathSignal != 0 ? options.parentDeathSignal : SIGKILL);
    }
    return child;
}

// Ends a child still running and reaps it. An invalid pidfd means spawn() failed and has already
// done both.
ChildProcess::~ChildProcess()
{
    if (!m_pidfd.isValid())
        return;
    if (isRunning()) {
        signalGroup(SIGKILL);
        // Sent to the child itself as well, in case it has left the group that bears its number.
        signal(SIGKILL);
    }
    // Taken off the list before reaping: once reaped, the number may go to an unrelated process,
    // which the guard would then signal.
    if (m_groupEndedOnExit)
        ChildrenEndedAtExit::remove(m_pid);
    pidfd::reap(m_pidfd.get());
}

std::optional<ExitStatus> ChildProcess::exitStatus() const
{
    std::optional<ExitStatus> status;
    {
        std::lock_guard lock(m_statusMutex);
        if (!m_status)
            m_status = pidfd::peekExitStatus(m_pidfd.get());
        status = m_status;
    }
    // Done after the mutex is let go, so that other threads can still ask for the status
    // meanwhile.
    if (status && m_groupEndedOnExit)
        ChildrenEndedAtExit::holdIfEndedByTheExit();
    return status;
}

bool ChildProcess::isRunning() const
{
    return !exitStatus().has_value();
}

// The status is looked at before the clock, so a deadline already past still gives the status of a
// child that has ended.
std::optional<ExitStatus> ChildProcess::waitForExit(Clock::time_point deadline) const
{
    const int fds[] = {m_pidfd.get()};
    for (;;) {
        if (auto status = exitStatus())
            return status;
        // Rounded up: with 0.3 ms left this waits 1 ms, where rounding down would give 0 and
        // report a timeout too early.
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0)
            return std::nullopt;
        pidfd::waitForAnyEnd(fds, remaining);
    }
}

std::optional<ExitStatus> ChildProcess::waitForExit(std::chrono::milliseconds timeout) const
{
    return waitForExit(Clock::now() + timeout);
}

ExitStatus ChildProcess::waitForExit() const
{
    const int fds[] = {m_pidfd.get()};
    for (;;) {
        if (auto status = exitStatus())
            return *status;
        // The hour is no limit, only the length of one wait; the loop goes on until there is a
        // status.
        pidfd::waitForAnyEnd(fds, std::chrono::hours(1));
    }
}

bool ChildProcess::signal(int signalNumber) const
{
    return isRunning() && pidfd::sendSignal(m_pidfd.get(), signalNumber);
}

// False once the child itself has ended, even if others of its group still run.
bool ChildProcess::signalGroup(int signalNumber) const
{
    // The child is reaped only in the destructor, so its number is still its group's.
    return isRunning() && ::killpg(m_pid, signalNumber) == 0;
}

void ChildProcess::terminateTree(std::chrono::milliseconds grace) const
{
    if (!isRunning())
        return;
    ProcessTree::capture(*this).terminate(grace);
}

// Feeds `input` and collects both outputs in one poll loop, since writing everything first could
// deadlock: the child may stop reading while its own output pipe is full. Returns when both
// outputs have ended, which does not mean the child has exited. On a timeout it returns what was
// read so far and leaves the open streams open.
ChildProcess::Output ChildProcess::communicate(const QByteArray &input, Clock::time_point deadline)
{
    Output output;
    qsizetype written = 0;
    if (m_stdin.isValid()) {
        ::fcntl(m_stdin.get(), F_SETFL, ::fcntl(m_stdin.get(), F_GETFL) | O_NONBLOCK);
        // With nothing to write, closing at once lets a child that reads its input to the end go
        // on.
        if (input.isEmpty())
            closeStdin();
    }
    for (;;) {
        // Once both outputs have ended the child reads no more input worth waiting for.
        if (!m_stdout.isValid() && !m_stderr.isValid()) {
            closeStdin();
            return output;
        }
        std::array<pollfd, 3> entries{};
        nfds_t count = 0;
        if (m_stdin.isValid())
            entries[count++] = pollfd{m_stdin.get(), POLLOUT, 0};
        if (m_stdout.isValid())
            entries[count++] = pollfd{m_stdout.get(), POLLIN, 0};
        if (m_stderr.isValid())
            entries[count++] = pollfd{m_stderr.get(), POLLIN, 0};
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0) {
            output.timedOut = true;
            return output;
        }
        // Waits at most a minute at a time, which keeps a distant deadline within poll's int; the
        // loop then works out the remaining time again.
        const int ready = ::poll(entries.data(), count, static_cast<int>(std::min<long long>(remaining.count(), 60'000)));
        if (ready < 0 && errno != EINTR)
            throw ProcessError(ProcessError::Case::systemCallFailed, QStringLiteral("poll"), errno);
        // After an interrupted poll `ready` is -1, so no entry is looked at and the loop starts
        // over.
        for (nfds_t i = 0; i < count && ready > 0; ++i) {
            const pollfd &entry = entries[i];
            if (!entry.revents)
                continue;
            if (entry.fd == m_stdin.get()) {
                // Writes what the pipe takes now: if 65536 of 100000 bytes go through, `written`
                // keeps the place and the other 34464 wait for the next round.
                const ssize_t n = writeWithoutSigpipe(entry.fd, input.constData() + written,
                                                      static_cast<size_t>(input.size() - written));
                if (n > 0)
                    written += n;
                // Closing after the last byte gives the child its end of input. A child that
                // stopped reading makes the write fail; that only ends the input, and its outputs
                // are still read.
                if ((n < 0 && errno != EAGAIN) || written >= input.size())
                    closeStdin();
                continue;
            }
            char buffer[65536];
            // One read per round, and only after poll reported the stream, so a quiet output does
            // not hold up the other. A hangup is reported too, and the read then returns 0, which
            // closes the stream.
            const ssize_t n = PosixIO::read(entry.fd, buffer, sizeof buffer);
            if (n > 0) {
                (entry.fd == m_stdout.get() ? output.standardOutput : output.standardError).append(buffer, n);
            } else if (n == 0 || errno != EAGAIN) {
                (entry.fd == m_stdout.get() ? m_stdout : m_stderr).reset();
            }
        }
    }
}

} // namespace quorvel
