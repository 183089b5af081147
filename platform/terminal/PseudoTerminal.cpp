/*
 * Runs a program on a new pseudo-terminal and exchanges bytes, window size and signals with it.
 * `start` prepares all memory, forks, and learns through a pipe whether the exec worked before it
 * hands out an object. From then on the master descriptor carries data and the pidfd tells when
 * the child ends. `waitForExit` collects the exit status once and keeps it in `m_exit`, which the
 * other lifetime methods check first.
 */
#include "platform/terminal/PseudoTerminal.h"

#include "platform/process/PidFd.h"
#include "platform/process/ProcessError.h"

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace quorvel {

namespace {

// Everything the child needs is built before the fork: after it only async-signal-safe calls run.
std::vector<QByteArray> toBytes(const QStringList &texts)
{
    std::vector<QByteArray> bytes;
    bytes.reserve(size_t(texts.size()));
    for (const QString &text : texts)
        bytes.push_back(text.toUtf8());
    return bytes;
}

// The pointers lead into `bytes`, so that vector must stay alive and unchanged until execve; the
// closing null is how execve finds the end of the list.
std::vector<char *> pointerList(std::vector<QByteArray> &bytes)
{
    std::vector<char *> pointers;
    for (QByteArray &entry : bytes)
        pointers.push_back(entry.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

std::unique_ptr<PseudoTerminal> PseudoTerminal::start(const Options &options)
{
    // The program is its own first argument: "/bin/sh" with {"-c", "ls"} gives argv {"/bin/sh",
    // "-c", "ls", null}.
    QStringList argumentTexts{options.program};
    argumentTexts += options.arguments;
    std::vector<QByteArray> argumentBytes = toBytes(argumentTexts);
    std::vector<QByteArray> environmentBytes = toBytes(options.environment);
    std::vector<char *> argv = pointerList(argumentBytes);
    std::vector<char *> envp = pointerList(environmentBytes);
    const QByteArray program = options.program.toUtf8();
    const QByteArray directory = options.workingDirectory.toUtf8();

    winsize size{};
    size.ws_row = options.rows;
    size.ws_col = options.columns;
    // The child reports a failed exec through this pipe; its closing on exec also tells the
    // parent that the child has its own session, so signals to the group cannot miss it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        throw ProcessError(ProcessError::Case::systemCallFailed, QStringLiteral("pipe2"), errno);
    UniqueFd reportRead(report[0]);
    UniqueFd reportWrite(report[1]);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0)
        throw ProcessError(ProcessError::Case::systemCallFailed, QStringLiteral("forkpty"), errno);
    if (pid == 0) {
        // errno is copied first because write may change it. _exit skips the exit handlers and
        // stdio buffers that fork copied from the parent.
        const auto fail = [&] {
            const int error = errno;
            (void)!::write(report[1], &error, sizeof error);
            _exit(127);
        };
        // A blocked signal mask and ignored signals survive exec, so without this reset the
        // program could be deaf to Control-C or SIGTERM.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int signalNumber : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD})
            signal(signalNumber, SIG_DFL);
        if (!directory.isEmpty() && chdir(directory.constData()) != 0)
            fail();
        // Descriptors 0 to 2 are the slave terminal. The report pipe is spared because `fail`
        // still needs it; a successful exec closes it.
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != report[1])
                close(fd);
        }
        // execve does not search PATH, and a relative program path is resolved after the chdir
        // above. It returns only on failure.
        execve(program.constData(), argv.data(), envp.data());
        fail();
    }
    // The parent's write end must close before the read, or the read would never see the end of
    // the pipe after a successful exec.
    reportWrite.reset();
    int childError = 0;
    ssize_t reported;
    do {
        reported = ::read(reportRead.get(), &childError, sizeof childError);
    } while (reported < 0 && errno == EINTR);

    std::unique_ptr<PseudoTerminal> terminal(new PseudoTerminal);
    terminal->m_pid = pid;
    terminal->m_master.reset(master);
    // Non-blocking mode lets `readAvailable` stop at EAGAIN instead of hanging when the child is
    // quiet.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    terminal->m_pidfd = pidfd::open(pid);
    if (terminal->m_pidfd.get() < 0) {
        kill(pid, SIGKILL);
        throw ProcessError(ProcessError::Case::systemCallFailed, QStringLiteral("pidfd_open"), errno);
    }
    // A full int means the child failed before or at exec and is exiting with 127; zero bytes mean
    // the program runs. The failed child is waited for before the throw.
    if (reported == sizeof childError) {
        terminal->waitForExit(std::chrono::seconds(5));
        throw ProcessError(ProcessError::Case::spawnFailed, options.program, childError);
    }
    return terminal;
}

PseudoTerminal::~PseudoTerminal()
{
    terminate();
    // `terminate` returns early for a child that has already ended, without reaping it, so that is
    // done here.
    if (!m_exit && m_pidfd.get() >= 0)
        pidfd::reap(m_pidfd.get());
}

QByteArray PseudoTerminal::readAvailable(bool &ended)
{
    ended = false;
    QByteArray data;
    char buffer[8192];
    // Drains until nothing is left, so the last data and `ended` can arrive together: a child that
    // prints "bye" and exits may give "bye" with `ended` true.
    for (;;) {
        const ssize_t count = ::read(m_master.get(), buffer, sizeof buffer);
        if (count > 0) {
            data.append(buffer, count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        // EIO: every slave descriptor is closed, the child and its heirs are gone.
        ended = count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        return data;
    }
}

bool PseudoTerminal::write(const QByteArray &bytes)
{
    // A short write advances `offset` and the rest is retried. When the terminal's buffer is full,
    // each wait lasts up to one second; a timeout returns false with the remainder unsent.
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        const ssize_t count = ::write(m_master.get(), bytes.constData() + offset, size_t(bytes.size() - offset));
        if (count > 0) {
            offset += count;
        } else if (count < 0 && errno == EAGAIN) {
            pollfd entry{m_master.get(), POLLOUT, 0};
            if (poll(&entry, 1, 1000) <= 0)
                return false;
        } else if (!(count < 0 && errno == EINTR)) {
            return false;
        }
    }
    return true;
}

void PseudoTerminal::resize(unsigned short rows, unsigned short columns)
{
    winsize size{};
    size.ws_row = rows;
    size.ws_col = columns;
    ioctl(m_master.get(), TIOCSWINSZ, &size);
}

bool PseudoTerminal::isRunning() const
{
    return !m_exit && !pidfd::hasEnded(m_pidfd.get());
}

std::optional<ExitStatus> PseudoTerminal::waitForExit(std::chrono::milliseconds timeout)
{
    // A child can be reaped only once, so later calls get the stored status. A timeout of 0 just
    // checks, and nullopt means the child has not ended.
    if (m_exit)
        return m_exit;
    const int fds[] = {m_pidfd.get()};
    pidfd::waitForAnyEnd(fds, timeout);
    if (!pidfd::hasEnded(m_pidfd.get()))
        return std::nullopt;
    m_exit = pidfd::reap(m_pidfd.get());
    return m_exit;
}

void PseudoTerminal::terminate(std::chrono::milliseconds grace)
{
    if (m_exit || m_pidfd.get() < 0 || pidfd::hasEnded(m_pidfd.get()))
        return;
    // The process number stays ours until it is reaped, so the group signal cannot go astray.
    kill(-m_pid, SIGHUP);
    // A negative number addresses the whole group, which bears the child's own number. Interactive
    // shells commonly ignore SIGTERM, but SIGHUP ends them.
    kill(-m_pid, SIGTERM);
    if (!waitForExit(grace)) {
        kill(-m_pid, SIGKILL);
        waitForExit(std::chrono::seconds(5));
    }
}

} // namespace quorvel
