/*
 * Reads a child process's output pipes line by line and makes sure the reading ends even if a pipe
 * stays open after the child has exited. Each drain blocks in readPipeChunk(), cuts the bytes into
 * lines, hands them on and finally marks its stream complete in the shared
 * ClaudeCodePipeDrainState. forcePipeCloseAfterExit() runs beside the drains: it waits for the
 * exit, then watches the completion marks and the time of the last output, and wakes drains that
 * do not finish by themselves. The state is guarded by a mutex because these functions run at the
 * same time.
 */
#include "shared/agents/ClaudeCodeProcessPipes.h"

#include "platform/foundation/PosixIO.h"
#include "platform/foundation/ProcessRole.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/ProcessError.h"
#include "shared/agents/BoundedLineRing.h"
#include "shared/agents/StreamJSONParser.h"
#include "shared/process/LoggingService.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quorvel {

// ---- ClaudeCodePipeDrainState ---------------------------------------------------------------

ClaudeCodePipeDrainState::ClaudeCodePipeDrainState()
    : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (!m_wake.isValid())
        throw ProcessError(ProcessError::Case::systemCallFailed, QStringLiteral("eventfd"), errno);
}

std::uint64_t ClaudeCodePipeDrainState::monotonicNanoseconds()
{
    // This clock ignores changes of the date and time, so differences between two ticks are real
    // durations. 2 s and 5 ns give 2,000,000,005.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<std::uint64_t>(now.tv_nsec);
}

void ClaudeCodePipeDrainState::noteOutputActivity()
{
    const std::uint64_t now = monotonicNanoseconds();
    std::lock_guard lock(m_lock);
    m_lastOutputActivityTick = now;
}

void ClaudeCodePipeDrainState::markStdoutComplete()
{
    {
        std::lock_guard lock(m_lock);
        // Set under the lock, so a waiter can't test the flag, miss the change and then sleep
        // through the notification.
        m_stdoutComplete = true;
    }
    m_changed.notify_all();
}

void ClaudeCodePipeDrainState::markStderrComplete()
{
    {
        std::lock_guard lock(m_lock);
        m_stderrComplete = true;
    }
    m_changed.notify_all();
}

bool ClaudeCodePipeDrainState::bothComplete() const
{
    std::lock_guard lock(m_lock);
    return m_stdoutComplete && m_stderrComplete;
}

// Empty until the first bytes arrive; the watchdog then counts from the exit instead.
std::optional<std::uint64_t> ClaudeCodePipeDrainState::lastOutputActivityTick() const
{
    std::lock_guard lock(m_lock);
    return m_lastOutputActivityTick;
}

void ClaudeCodePipeDrainState::closeReadEnds()
{
    {
        std::lock_guard lock(m_lock);
        if (m_closed)
            return;
        // Set once, before the wake-up, so repeated calls do nothing. No pipe descriptor is closed
        // here: a drain may be polling it, and a closed number could be reused for another file.
        m_closed = true;
    }
    // Never read back: the descriptor stays readable, so every later poll returns at once too.
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(m_wake.get(), &one, sizeof one);
}

bool ClaudeCodePipeDrainState::readEndsClosed() const
{
    std::lock_guard lock(m_lock);
    return m_closed;
}

bool ClaudeCodePipeDrainState::waitForBothComplete(std::chrono::nanoseconds timeout) const
{
    std::unique_lock lock(m_lock);
    // The condition is tested before sleeping and after each wake-up, so marks set earlier count
    // and stray wake-ups don't. Returns false if the time runs out first.
    return m_changed.wait_for(lock, timeout, [&] { return m_stdoutComplete && m_stderrComplete; });
}

// ---- LockedStringBox ------------------------------------------------------------------------

void LockedStringBox::set(const QString &value)
{
    std::lock_guard lock(m_lock);
    m_value = value;
}

std::optional<QString> LockedStringBox::value() const
{
    std::lock_guard lock(m_lock);
    return m_value;
}

// ---- ClaudeCodeTurnDebugCapture -------------------------------------------------------------

ClaudeCodeTurnDebugCapture::ClaudeCodeTurnDebugCapture(const QString &filePath)
    : m_filePath(filePath), m_file(filePath)
{
    // Appends to what an earlier turn left, and unbuffered, so text reaches the file without
    // waiting for a close. If opening fails, append() writes nothing.
    m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}

void ClaudeCodeTurnDebugCapture::append(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::lock_guard lock(m_lock);
    if (m_file.isOpen())
        m_file.write(bytes);
}

// ---- The drains -----------------------------------------------------------------------------

namespace ClaudeCodeProcessPipes {

QString decodePipeLine(const QByteArray &bytes)
{
    QString line = QString::fromUtf8(bytes);
    // The line feed is already gone; this takes one carriage return off a CR LF ending, so "abc\r"
    // gives "abc".
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

// Blocks until there is output, the pipe ends or the read ends are closed. An empty result with
// *error at 0 means the end or a requested close; an empty result with *error set means a failure.
QByteArray readPipeChunk(int fd, const ClaudeCodePipeDrainState &state, qsizetype maxBytes, int *error)
{
    *error = 0;
    for (;;) {
        if (state.readEndsClosed())
            return {};
        pollfd fds[2] = {{fd, POLLIN, 0}, {state.wakeDescriptor(), POLLIN, 0}};
        // Waits without a time limit, which is why the wake descriptor is polled too: it alone can
        // release a drain whose pipe stays open and silent.
        if (PosixIO::retryingInterrupted([&] { return ::poll(fds, 2, -1); }) < 0) {
            *error = errno;
            return {};
        }
        // The wake-up wins over waiting output, so bytes still in the pipe after a close are left
        // unread.
        if (fds[1].revents != 0)
            return {};
        if (fds[0].revents == 0)
            continue;
        QByteArray chunk(maxBytes, Qt::Uninitialized);
        // Reached on hang-up as well as on data, since any event counts: the read then gives the
        // remaining bytes or 0 for the end.
        const ssize_t count = PosixIO::read(fd, chunk.data(), static_cast<size_t>(maxBytes));
        if (count < 0) {
            // Nothing to read after all, which a non-blocking descriptor can report; it goes back
            // to polling.
            if (errno == EAGAIN)
                continue;
            *error = errno;
            return {};
        }
        chunk.truncate(count);
        return chunk;
    }
}

namespace {

// One line cut at line feeds, handed on as the reader cuts its lines.
void deliverLine(const QByteArray &bytes, Readers readers, const std::function<void(const QString &)> &handleLine)
{
    const QString line = decodePipeLine(bytes);
    // Claude Code's lines go on as they are, empty ones included. For the Cursor agent a carriage
    // return also separates lines and empty parts are dropped: "a\rb\r" gives "a" and "b".
    if (readers == Readers::claudeCode) {
        handleLine(line);
        return;
    }
    for (const QString &part : line.split(QLatin1Char('\r'), Qt::SkipEmptyParts))
        handleLine(part);
}

// The background agent's turns keep what their pipes said in the turn's own tails and report
// it with the turn's outcome; its copy of Claude Code's readers writes no log lines.
void logPipeLine(const QString &line, Readers readers = Readers::claudeCode)
{
    if (readers == Readers::cursorAgent)
        LoggingService::log({line}, QStringLiteral(" "), QStringLiteral("CursorCodeBackend"));
    else if (processRole() != ProcessRole::backgroundAgent)
        LoggingService::log(line);
}

// Reads fd to its end, cutting the raw bytes into lines before any decoding, so a line or a
// multi-byte character split across reads is decoded whole.
void drainLines(int fd, ClaudeCodePipeDrainState &state, const QString &logPrefix, const char *drainName,
                const std::function<void(const QString &)> &handleLine, Readers readers = Readers::claudeCode)
{
    // Holds the unfinished line between reads: "ab\ncd" followed by "ef\n" delivers "ab" and then
    // "cdef".
    QByteArray buffer;
    for (;;) {
        int error = 0;
        QByteArray chunk = readPipeChunk(fd, state, bytesPerRead, &error);
        if (error != 0) {
            logPipeLine(logPrefix + QLatin1Char(' ') + QLatin1String(drainName)
                            + (readers == Readers::claudeCode ? QStringLiteral(": error: ") : QStringLiteral(": "))
                            + QString::fromLocal8Bit(std::strerror(error)),
                        readers);
            break;
        }
        if (chunk.isEmpty())
            break;
        // Counts bytes, not lines, so a long line still arriving keeps the quiet period from
        // running out.
        state.noteOutputActivity();
        qsizetype start = 0;
        for (;;) {
            qsizetype newline = chunk.indexOf('\n', start);
            if (newline < 0) {
                buffer.append(chunk.constData() + start, chunk.size() - start);
                break;
            }
            buffer.append(chunk.constData() + start, newline - start);
            deliverLine(buffer, readers, handleLine);
            buffer.clear();
            start = newline + 1;
        }
    }
    // Delivers a last line without a line feed, also after an error or a forced close, where it
    // may be cut short.
    if (!buffer.isEmpty())
        deliverLine(buffer, readers, handleLine);
}

} // namespace

void drainStdoutLines(int fd, StreamJSONParser &parser, BoundedLineRing &tail, ClaudeCodePipeDebugCapture *capture,
                      ClaudeCodePipeDrainState &state, const QString &logPrefix, const std::function<void()> &onLine)
{
    drainLines(fd, state, logPrefix, "drainStdoutLines", [&](const QString &line) {
        // Comes before the parser, so whatever the parser sets off already finds the line in the
        // tail.
        tail.append(line);
        if (capture)
            capture->captureStdoutLine(line);
        parser.parse(line);
        if (onLine)
            onLine();
    });
    // Marked after the last line has been handled, so whoever sees both streams complete can rely
    // on the tail and the parser having everything that was read.
    state.markStdoutComplete();
}

void drainStdoutLines(int fd, const std::function<void(const QString &)> &onLine, ClaudeCodePipeDrainState &state,
                      const QString &logPrefix, Readers readers)
{
    drainLines(fd, state, logPrefix, "drainStdoutLines", onLine, readers);
    state.markStdoutComplete();
}

void drainStderrLines(int fd, BoundedLineRing &tail, ClaudeCodePipeDebugCapture *capture,
                      ClaudeCodePipeDrainState &state, const QString &logPrefix, Readers readers)
{
    drainLines(fd, state, logPrefix, "drainStderrLines", [&](const QString &line) {
        tail.append(line);
        if (capture)
            capture->captureStderrLine(line);
        // The tail and the capture keep the line as it came; the log gets it trimmed, and blank
        // lines not at all.
        const QString trimmed = Text::trimmingWhitespaceAndNewlines(line);
        if (!trimmed.isEmpty())
            logPipeLine(logPrefix + QStringLiteral(" stderr: ") + trimmed, readers);
    }, readers);
    state.markStderrComplete();
}

// Gives the drains time to finish after the exit and then releases them. A pipe can stay open that
// long when a process started by the child has inherited it.
void forcePipeCloseAfterExit(const ChildProcess &process, ClaudeCodePipeDrainState &state, const QString &logPrefix,
                             CancellationToken cancellation, const ForcePipeCloseTiming &timing, Readers readers)
{
    // The Cursor agent's watchdog closes the pipes without a word.
    const auto logClosing = [&](const QString &line) {
        if (readers == Readers::claudeCode)
            logPipeLine(line);
    };
    // Cancellation is looked at only once this returns, so a caller that cancels must also see to
    // it that the process ends.
    process.waitForExit();
    const std::uint64_t exitTick = ClaudeCodePipeDrainState::monotonicNanoseconds();
    // The counts are compared directly with nanosecond ticks, so the timing's durations must be in
    // nanoseconds.
    const auto quietLimit = static_cast<std::uint64_t>(timing.quietPeriod.count());
    const auto graceLimit = static_cast<std::uint64_t>(timing.maximumGrace.count());
    for (;;) {
        if (cancellation.isCancelled()) {
            state.closeReadEnds();
            logClosing(logPrefix + QStringLiteral(" forcePipeCloseAfterExit: parent task cancelled - ")
                       + QStringLiteral("force-closed pipe read handles to release drains"));
            return;
        }
        if (state.bothComplete()) {
            logClosing(logPrefix + QStringLiteral(" forcePipeCloseAfterExit: pipe drains completed naturally after process exit"));
            return;
        }
        const std::uint64_t now = ClaudeCodePipeDrainState::monotonicNanoseconds();
        const std::uint64_t elapsed = now > exitTick ? now - exitTick : 0;
        // Quiet time counts from the last output or the exit, whichever is later, so silence
        // before the exit doesn't shorten the wait.
        const std::uint64_t reference = std::max(exitTick, state.lastOutputActivityTick().value_or(exitTick));
        std::optional<QString> reason;
        std::uint64_t quietMs = 0;
        // With a quiet period of 200 ms and a grace of 2 s, output that stops 500 ms after the
        // exit leads to a close at about 700 ms, reason "quiet"; output every 100 ms leads to one
        // at 2 s, reason "max_grace". The test also guards the unsigned subtraction, because a
        // drain can note output after now was taken.
        if (now > reference) {
            const std::uint64_t quiet = now - reference;
            if (quiet >= quietLimit || elapsed >= graceLimit) {
                reason = elapsed < graceLimit ? QStringLiteral("quiet") : QStringLiteral("max_grace");
                quietMs = quiet / 1000000;
            }
        } else if (elapsed >= graceLimit) {
            // Output is arriving at this very moment, but the grace is used up, so quiet_ms stays
            // 0.
            reason = QStringLiteral("max_grace");
        }
        if (reason) {
            state.closeReadEnds();
            logClosing(logPrefix + QStringLiteral(" forcePipeCloseAfterExit: closed pipe read handles after process exit ")
                       + QStringLiteral("(reason=") + *reason + QStringLiteral(", elapsed_ms=")
                       + QString::number(elapsed / 1000000) + QStringLiteral(", quiet_ms=") + QString::number(quietMs)
                       + QLatin1Char(')'));
            return;
        }
        // Wakes early when both drains finish, so a clean exit is not held up by a poll.
        state.waitForBothComplete(timing.pollInterval);
    }
}

} // namespace ClaudeCodeProcessPipes

} // namespace quorvel
