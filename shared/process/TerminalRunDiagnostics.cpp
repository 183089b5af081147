/*
 * Writes a step-by-step debug narration of a terminal run, from entry point and request through
 * launch and waiting to captured output and outcome. The methods only report: they start, wait for
 * and signal nothing, so the caller has to call them at the matching moments and in the matching
 * order. Text reaches the log through line(), which drops it while the switch read at construction
 * is off. Methods that build several lines also test the switch themselves, which spares the
 * formatting.
 */
#include "shared/process/TerminalRunDiagnostics.h"

#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/process/TerminalService.h"

#include <QRegularExpression>

namespace quorvel {

namespace {

// Used for durations, so 1.23456 seconds reads "1.235".
QString threeDecimals(double seconds) { return formatFixed(seconds, 3); }

// "\r\n" stands first in the pattern so that a Windows line end counts as one break and not two.
// The static is compiled once, on first use.
const QRegularExpression &lineBreak()
{
    static const QRegularExpression pattern(QStringLiteral("\r\n|[\n\r\x0B\x0C\u0085\u2028\u2029]"));
    return pattern;
}

} // namespace

// Debug logging switched on or off later does not change an existing object, so one run is
// narrated in full or not at all.
TerminalRunDiagnostics::TerminalRunDiagnostics() : m_enabled(TerminalService::isDebugLoggingEnabled()) {}

// The gate for all output here. Methods without a check of their own rely on it, though their
// message is still built before it is dropped.
void TerminalRunDiagnostics::line(const QString &message) const
{
    if (m_enabled)
        TerminalService::debugLog(message);
}

void TerminalRunDiagnostics::rule() const
{
    line(QString(40, QChar(0x2501)));
}

// Counts pieces between breaks, so the result is at least 1: empty text gives 1, and "a\nb\n"
// gives 3 because the final break leaves an empty last piece.
qsizetype TerminalRunDiagnostics::lineCount(const QString &text)
{
    return text.split(lineBreak()).size();
}

// The conversion to UTC must stay, because the "+0000" suffix is fixed text and would be false for
// a local time.
QString TerminalRunDiagnostics::dateText(const QDateTime &dateTime)
{
    return dateTime.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

// Builds the lines without logging them. The size is that of the text encoded as UTF-8, so a
// single "é" counts as 2 bytes.
QStringList TerminalRunDiagnostics::outputPreviewLines(const QString &label, const QString &text)
{
    QStringList lines{label + QLatin1Char(':'),
                      QStringLiteral("  Size: %1 bytes, %2 lines").arg(text.toUtf8().size()).arg(lineCount(text))};
    if (text.isEmpty()) {
        lines.append(QStringLiteral("  (empty)"));
        return lines;
    }
    // Cuts by grapheme, so a character made of several code units is not split. The heading shows
    // the real number: a text of 120 characters says "first 120 chars", a longer one than the
    // limit says 500.
    const qsizetype n = std::min<qsizetype>(Text::graphemeCount(text), 500);
    const QStringList previewLines = Text::graphemePrefix(text, n).split(lineBreak());
    lines.append(QStringLiteral("  Preview (first %1 chars):").arg(n));
    // A second limit on top of the 500 characters, so that many short lines do not flood the log.
    for (qsizetype i = 0; i < std::min<qsizetype>(previewLines.size(), 10); ++i)
        lines.append(QStringLiteral("    ") + previewLines.at(i));
    // Counts only lines within the character preview, not those of the whole text: if the first
    // 500 characters hold 14 lines, this says 4 more however long the text is.
    if (previewLines.size() > 10)
        lines.append(QStringLiteral("    ... (%1 more lines)").arg(previewLines.size() - 10));
    return lines;
}

// Describes which of two forms the run takes. Without separate arguments the command counts as
// shell text and the narration stops there; with them, command and arguments are listed as one
// token list.
void TerminalRunDiagnostics::commandEntry(const QString &command, const QStringList &args, const QString &shell) const
{
    if (!m_enabled)
        return;
    rule();
    line(QStringLiteral("TerminalService.run(command:args:)"));
    rule();
    line(QStringLiteral("Entry point: run(command:args:)"));
    line(QStringLiteral("Raw command string: ") + command);
    line(QStringLiteral("Additional args count: %1").arg(args.size()));
    if (args.isEmpty()) {
        line(QStringLiteral("No separate args provided - wrapping command in login shell (%1) to enable shell syntax "
                            "and proper PATH")
                 .arg(shell));
        line(QStringLiteral("Command to execute: ") + command);
        return;
    }
    line(QStringLiteral("Additional args: ") + args.join(QStringLiteral(", ")));
    line(QStringLiteral("Using command + args directly (structured execution)"));
    const QStringList tokens = QStringList{command} + args;
    // The joined tokens go in with the last arg() call, so a "%1" inside an argument is printed as
    // it is and not taken for a placeholder.
    line(QStringLiteral("Final tokens (%1): %2").arg(tokens.size()).arg(tokens.join(QStringLiteral(", "))));
    // One slash anywhere is enough: "./tool" and "/usr/bin/tool" are reported as paths, "tool" as
    // a name looked up through PATH.
    if (command.contains(QLatin1Char('/'))) {
        line(QStringLiteral("Program contains path separator, treating as path: ") + command);
    } else {
        line(QStringLiteral("Program is bare name, resolving via PATH using /usr/bin/env"));
        line(QStringLiteral("Program name: ") + command);
    }
}

void TerminalRunDiagnostics::pathEntry(const QString &path, const QStringList &arguments) const
{
    if (!m_enabled)
        return;
    rule();
    line(QStringLiteral("TerminalService.run(executablePath:)"));
    rule();
    line(QStringLiteral("Entry point: run(executablePath:)"));
    line(QStringLiteral("Executable path: ") + path);
    line(QStringLiteral("Arguments count: %1").arg(arguments.size()));
    if (!arguments.isEmpty())
        line(QStringLiteral("Arguments: ") + arguments.join(QStringLiteral(", ")));
    line(QStringLiteral("Checking if executable exists and is runnable..."));
}

// Takes the result of a check made by the caller. The path appears only in the failure text.
void TerminalRunDiagnostics::executableCheck(const QString &path, bool runnable) const
{
    line(runnable ? QStringLiteral("✓ Executable is valid and runnable")
                  : QStringLiteral("ERROR: Executable not found or not runnable at: ") + path);
}

void TerminalRunDiagnostics::request(const QString &path, const QString &displayCommand,
                                     const QStringList &arguments) const
{
    if (!m_enabled)
        return;
    rule();
    line(QStringLiteral("TerminalService.run(executableURL:) - Process Execution"));
    rule();
    line(QStringLiteral("Entry point: run(executableURL:)"));
    line(QStringLiteral("Executable URL: ") + path);
    line(QStringLiteral("Full command: ") + displayCommand);
    line(QStringLiteral("Arguments count: %1").arg(arguments.size()));
    // Leaves out the "Arguments:" heading when nothing would follow it.
    if (arguments.isEmpty())
        return;
    line(QStringLiteral("Arguments:"));
    // One argument per line with its index, so that empty arguments and ones containing spaces can
    // be told apart, which the joined command does not show.
    for (qsizetype i = 0; i < arguments.size(); ++i)
        line(QStringLiteral("  [%1]: %2").arg(i).arg(arguments.at(i)));
}

void TerminalRunDiagnostics::workingDirectory(const std::optional<QString> &directory) const
{
    line(directory ? QStringLiteral("Working directory: ") + *directory
                   : QStringLiteral("Working directory: (not set, will use current)"));
}

// Absent and empty input are different cases: an empty string still counts as provided and is
// shown with 0 bytes and 1 line.
void TerminalRunDiagnostics::inputSummary(const std::optional<QString> &input) const
{
    if (!m_enabled)
        return;
    if (!input) {
        line(QStringLiteral("Input: None (stdin will be closed)"));
        return;
    }
    line(QStringLiteral("Input provided:"));
    line(QStringLiteral("  Size: %1 bytes").arg(input->toUtf8().size()));
    line(QStringLiteral("  Lines: %1").arg(lineCount(*input)));
    // Only the length is limited here; line breaks within the 200 characters are kept, so this
    // message can span several lines.
    line(QStringLiteral("  Preview (first 200 chars): ") + Text::graphemePrefix(*input, 200));
}

// Presence decides, not the value: a timeout of 0 is printed as a timeout, not as waiting
// indefinitely.
void TerminalRunDiagnostics::timeout(const std::optional<double> &seconds) const
{
    line(seconds ? QStringLiteral("Timeout: %1 seconds").arg(formatDouble(*seconds))
                 : QStringLiteral("Timeout: None (will wait indefinitely)"));
}

// `mergedCount` is the size of the final environment and has to include the overrides, since the
// inherited count is derived from it.
void TerminalRunDiagnostics::environmentSummary(const QMap<QString, QString> &overrides, qsizetype mergedCount) const
{
    if (!m_enabled)
        return;
    line(QStringLiteral("Environment Variables:"));
    if (!overrides.isEmpty()) {
        line(QStringLiteral("  Custom overrides (%1 keys):").arg(overrides.size()));
        // Prints names only, in the key order of QMap. The fixed marker must stay in place of
        // it.value(), because the environment is where callers pass secrets.
        for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
            line(QStringLiteral("    ") + it.key() + QStringLiteral(" = [REDACTED]"));
    }
    line(QStringLiteral("  Total environment keys: %1").arg(mergedCount));
    // With 40 merged keys and 3 overrides this says 37. An override that replaces a parent's key
    // counts as custom, not as inherited.
    line(QStringLiteral("  Inherited from parent: %1 keys").arg(mergedCount - overrides.size()));
}

void TerminalRunDiagnostics::pipesConfigured() const
{
    line(QStringLiteral("Pipes configured for stdout/stderr capture (FD_CLOEXEC set on parent fds)"));
}

void TerminalRunDiagnostics::readerStarted(const char *stream) const
{
    line(QStringLiteral("Starting dedicated pipe reader for ") + QLatin1String(stream));
}

void TerminalRunDiagnostics::readerFinished(const char *stream, qsizetype bytes) const
{
    line(QStringLiteral("Pipe reader finished for %1 (%2 bytes)").arg(QLatin1String(stream)).arg(bytes));
}

void TerminalRunDiagnostics::stdinWriting(qsizetype bytes) const
{
    line(QStringLiteral("Writing %1 bytes to stdin").arg(bytes));
}

void TerminalRunDiagnostics::stdinDelivered() const
{
    line(QStringLiteral("✓ Stdin data written and pipe closed"));
}

void TerminalRunDiagnostics::stdinClosedWithoutInput() const
{
    line(QStringLiteral("Stdin pipe closed (no input provided)"));
}

void TerminalRunDiagnostics::launching(const QDateTime &start) const
{
    if (!m_enabled)
        return;
    rule();
    line(QStringLiteral("Launching process..."));
    line(QStringLiteral("  Start time: ") + dateText(start));
    // Seconds with their fraction, which the date text above drops: 1500 ms since the epoch
    // becomes 1.5.
    line(QStringLiteral("  Start timestamp: ") + formatDouble(double(start.toMSecsSinceEpoch()) / 1000.0));
}

void TerminalRunDiagnostics::launchFailed(double seconds, const QString &error) const
{
    if (!m_enabled)
        return;
    line(QStringLiteral("✗ ERROR: Failed to launch process"));
    line(QStringLiteral("  Launch attempt duration: %1 seconds").arg(threeDecimals(seconds)));
    line(QStringLiteral("  Error: ") + error);
}

void TerminalRunDiagnostics::launched(qint64 pid, double seconds, const QDateTime &at) const
{
    if (!m_enabled)
        return;
    line(QStringLiteral("✓ Process launched successfully"));
    line(QStringLiteral("  PID: %1").arg(pid));
    // Prints the pid as the group id too, which holds as long as the child leads a process group
    // of its own.
    line(QStringLiteral("  Process group: %1").arg(pid));
    line(QStringLiteral("  Launch duration: %1 seconds").arg(threeDecimals(seconds)));
    line(QStringLiteral("  Launch time: ") + dateText(at));
}

void TerminalRunDiagnostics::terminated(qint64 pid, int status, double seconds, const QDateTime &at) const
{
    if (!m_enabled)
        return;
    rule();
    line(QStringLiteral("Process terminated"));
    line(QStringLiteral("  PID: %1").arg(pid));
    line(QStringLiteral("  Exit code: %1").arg(status));
    line(QStringLiteral("  Duration: %1 seconds").arg(threeDecimals(seconds)));
    line(QStringLiteral("  Termination time: ") + dateText(at));
}

// `spinning` says whether the caller keeps the main thread's event loop turning while it waits; it
// only adds a line here.
void TerminalRunDiagnostics::waitingWithoutTimeout(bool spinning) const
{
    line(QStringLiteral("Waiting for process (no timeout)..."));
    if (spinning)
        line(QStringLiteral("Non-blocking wait enabled on main thread; spinning run loop"));
}

// `total` and `waited` are separate measurements from the caller, and neither is derived from the
// other here.
void TerminalRunDiagnostics::completedWithoutTimeout(double total, double waited) const
{
    if (!m_enabled)
        return;
    line(QStringLiteral("✓ Process completed"));
    line(QStringLiteral("  Total duration: %1 seconds").arg(threeDecimals(total)));
    line(QStringLiteral("  Wait duration: %1 seconds").arg(threeDecimals(waited)));
}

// The deadline is given as a calendar time for the reader; nothing here compares it with the
// clock.
void TerminalRunDiagnostics::waitingWithTimeout(double timeout, const QDateTime &deadline, bool spinning) const
{
    if (!m_enabled)
        return;
    line(QStringLiteral("Waiting for process with timeout of %1 seconds...").arg(formatDouble(timeout)));
    line(QStringLiteral("  Timeout deadline: ") + dateText(deadline));
    if (spinning)
        line(QStringLiteral("Non-blocking wait enabled on main thread; spinning run loop"));
}

void TerminalRunDiagnostics::progress(double elapsed, double timeout) const
{
    // The remainder is held at zero, as a report can come after the limit: 12.3 seconds elapsed of
    // 10 shows "0.0s remaining". Both values go in with one arg() call.
    line(QStringLiteral("  ⏱ Progress: %1s elapsed, %2s remaining")
             .arg(formatFixed(elapsed, 1), formatFixed(std::max(0.0, timeout - elapsed), 1)));
}

void TerminalRunDiagnostics::completedInTime(double duration, double timeout) const
{
    if (!m_enabled)
        return;
    line(QStringLiteral("✓ Process completed within timeout"));
    line(QStringLiteral("  Actual duration: %1 seconds").arg(threeDecimals(duration)));
    // Not held at zero, unlike progress(), so the caller should use this only when `duration` is
    // within `timeout`.
    line(QStringLiteral("  Time remaining: %1 seconds").arg(threeDecimals(timeout - duration)));
}

// Reports the overrun, for example 10.25 seconds against a limit of 10 as "0.250", and announces
// the SIGTERM that the caller has to send.
void TerminalRunDiagnostics::exceededTimeout(double timeout, double elapsed) const
{
    if (!m_enabled)
        return;
    line(QStringLiteral("⚠ Process exceeded timeout of %1 seconds").arg(formatDouble(timeout)));
    line(QStringLiteral("  Actual elapsed time: %1 seconds").arg(threeDecimals(elapsed)));
    line(QStringLiteral("  Timeout exceeded by: %1 seconds").arg(threeDecimals(elapsed - timeout)));
    line(QStringLiteral("  Attempting graceful termination (SIGTERM)..."));
    // The 2.0 seconds are fixed text, so a change to the runner's grace period has to be repeated
    // here.
    line(QStringLiteral("  Waiting up to 2.0 seconds for SIGTERM to take effect..."));
}

void TerminalRunDiagnostics::terminatedGracefully(double took) const
{
    line(QStringLiteral("  ✓ Process terminated gracefully after SIGTERM (took %1s)").arg(threeDecimals(took)));
}

// Says that SIGKILL was sent but does not send it, so it belongs next to the caller's own kill.
void TerminalRunDiagnostics::ignoredTerminate(double took, qint64 pid) const
{
    if (!m_enabled)
        return;
    line(QStringLiteral("  ⚠ Process ignored SIGTERM after %1 seconds, escalating to SIGKILL...").arg(threeDecimals(took)));
    line(QStringLiteral("  SIGKILL sent to PID %1").arg(pid));
}

void TerminalRunDiagnostics::killed(double took) const
{
    line(QStringLiteral("  ✓ Process forcefully terminated after SIGKILL (took %1s)").arg(threeDecimals(took)));
}

void TerminalRunDiagnostics::capturedOutput(const QString &standardOutput, const QString &standardError) const
{
    // Worth testing early, since the previews below encode and split both outputs in full, and
    // these can be large.
    if (!m_enabled)
        return;
    rule();
    line(QStringLiteral("Capturing output..."));
    for (const QString &previewLine : outputPreviewLines(QStringLiteral("Stdout"), standardOutput))
        line(previewLine);
    for (const QString &previewLine : outputPreviewLines(QStringLiteral("Stderr"), standardError))
        line(previewLine);
}

void TerminalRunDiagnostics::outcomeTimedOut() const
{
    line(QStringLiteral("✗ ERROR: Process timed out"));
}

void TerminalRunDiagnostics::outcomeSucceeded() const
{
    if (!m_enabled)
        return;
    line(QStringLiteral("✓ Process completed successfully"));
    rule();
    // The empty line sets the finished run apart from the next one in the log; the failed and
    // timed-out outcomes write a single line without this ending.
    line(QString());
}

// Meant for a status other than 0, as the wording is fixed; a status of 0 belongs to
// outcomeSucceeded().
void TerminalRunDiagnostics::outcomeFailed(int status) const
{
    line(QStringLiteral("✗ ERROR: Process exited with non-zero status: %1").arg(status));
}

void TerminalRunDiagnostics::slotAcquired(const QString &label, double waited) const
{
    // The two-argument form of arg() fills both places in one pass, so a "%2" inside the label is
    // not replaced by the seconds.
    line(QStringLiteral("Async execution slot acquired for %1 after %2 seconds").arg(label, threeDecimals(waited)));
}

void TerminalRunDiagnostics::dedicatedThreadStarted(const QString &label) const
{
    line(QStringLiteral("Starting dedicated blocking subprocess thread for ") + label);
}

} // namespace quorvel
