#pragma once

#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/UniqueFd.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

// Reading the standard output and standard error of one agent process to their end, line by
// line, and making sure both readers finish soon after the process has exited even when a
// descendant still holds the pipes' write ends open.
//
// Closing a pipe's read end does not wake a thread blocked reading it on Linux, so the readers
// never block in read(): they poll the pipe together with the run's wake-up descriptor, and the
// watchdog "closes" the pipes by signalling that descriptor.
namespace quorvel {

class BoundedLineRing;
class ChildProcess;
class StreamJSONParser;

// What the two drains and the watchdog of one run share.
class ClaudeCodePipeDrainState {
public:
    ClaudeCodePipeDrainState();

    void noteOutputActivity();
    void markStdoutComplete();
    void markStderrComplete();
    bool bothComplete() const;
    std::optional<std::uint64_t> lastOutputActivityTick() const;

    // Makes every pending and later read of both drains end at once.
    void closeReadEnds();
    bool readEndsClosed() const;
    int wakeDescriptor() const { return m_wake.get(); }

    // Blocks until both drains are complete or `timeout` passes.
    bool waitForBothComplete(std::chrono::nanoseconds timeout) const;

    // Monotonic time in nanoseconds, the clock of the activity tick.
    static std::uint64_t monotonicNanoseconds();

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::optional<std::uint64_t> m_lastOutputActivityTick;
    bool m_stdoutComplete = false;
    bool m_stderrComplete = false;
    bool m_closed = false;
    UniqueFd m_wake;
};

// A locked optional text: the session id the parser reports, kept by the run.
class LockedStringBox {
public:
    void set(const QString &value);
    std::optional<QString> value() const;

private:
    mutable std::mutex m_lock;
    std::optional<QString> m_value;
};

// An optional raw copy of both streams, line by line.
class ClaudeCodePipeDebugCapture {
public:
    virtual ~ClaudeCodePipeDebugCapture() = default;
    virtual void captureStdoutLine(const QString &line) = 0;
    virtual void captureStderrLine(const QString &line) = 0;
};

// Appends "[OUT] line" and "[ERR] line" to an open file, one uninterrupted write per line.
class ClaudeCodeTurnDebugCapture final : public ClaudeCodePipeDebugCapture {
public:
    // Opens the file for appending; check isOpen().
    explicit ClaudeCodeTurnDebugCapture(const QString &filePath);
    bool isOpen() const { return m_file.isOpen(); }
    const QString &filePath() const { return m_filePath; }

    void captureStdoutLine(const QString &line) override { append(QStringLiteral("[OUT] ") + line + QLatin1Char('\n')); }
    void captureStderrLine(const QString &line) override { append(QStringLiteral("[ERR] ") + line + QLatin1Char('\n')); }
    void append(const QString &text);

private:
    QString m_filePath;
    QFile m_file;
    std::mutex m_lock;
};

namespace ClaudeCodeProcessPipes {

inline constexpr qsizetype bytesPerRead = 16384;

// Whose process the readers serve. Claude Code's cut their streams at line feeds (one carriage
// return before each dropped, empty lines kept), log under this file's category with "error: "
// before a read error's reason, and their watchdog logs how the pipes ended. The Cursor agent's
// cut at line feeds, carriage returns and the pairs of both (empty lines dropped), log under the
// Cursor backend's category with the reason straight after the reader's name, and their watchdog
// logs nothing.
enum class Readers { claudeCode, cursorAgent };

// The bytes of one line as text: invalid UTF-8 becomes U+FFFD, one trailing "\r" is dropped.
QString decodePipeLine(const QByteArray &bytes);

// One read of at most maxBytes from `fd`, waiting on the pipe and the state's wake-up descriptor.
// Empty at the end of data or once the read ends are closed; nullopt-with-errno semantics are
// folded into `error` (errno of a failed read, 0 otherwise).
QByteArray readPipeChunk(int fd, const ClaudeCodePipeDrainState &state, qsizetype maxBytes, int *error);

// Reads the standard output to its end: every line goes to the tail, the capture, the parser and
// the per-line callback, in that order. Never throws; marks the stdout drain complete.
void drainStdoutLines(int fd, StreamJSONParser &parser, BoundedLineRing &tail, ClaudeCodePipeDebugCapture *capture,
                      ClaudeCodePipeDrainState &state, const QString &logPrefix,
                      const std::function<void()> &onLine = {});

// Reads the standard output to its end, every line to `onLine` in arrival order (another agent's
// parser). Never throws; marks the stdout drain complete.
void drainStdoutLines(int fd, const std::function<void(const QString &)> &onLine, ClaudeCodePipeDrainState &state,
                      const QString &logPrefix, Readers readers = Readers::claudeCode);
// Reads the standard error to its end: every line goes to the tail and the capture, and is
// logged when it is not blank. Never throws; marks the stderr drain complete.
void drainStderrLines(int fd, BoundedLineRing &tail, ClaudeCodePipeDebugCapture *capture,
                      ClaudeCodePipeDrainState &state, const QString &logPrefix, Readers readers = Readers::claudeCode);

// How long the watchdog lets the pipes run on after the process has exited.
struct ForcePipeCloseTiming {
    std::chrono::nanoseconds quietPeriod = std::chrono::milliseconds(750);
    std::chrono::nanoseconds maximumGrace = std::chrono::seconds(15);
    std::chrono::nanoseconds pollInterval = std::chrono::milliseconds(100);
};

// Waits for the process to exit, then closes both read ends once the output has been quiet for
// the quiet period (at most the maximum grace after the exit), unless both drains finish first.
// A cancelled token closes them at the next check. Never throws.
void forcePipeCloseAfterExit(const ChildProcess &process, ClaudeCodePipeDrainState &state,
                             const QString &logPrefix, CancellationToken cancellation = {},
                             const ForcePipeCloseTiming &timing = {}, Readers readers = Readers::claudeCode);

} // namespace ClaudeCodeProcessPipes

} // namespace quorvel
