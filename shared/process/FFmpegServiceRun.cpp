// FFmpegService's runs: blocking, asynchronous under two permits, and from command texts.

#include "shared/process/FFmpegService.h"

#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/process/FFmpegRunInspection.h"
#include "shared/process/FIFOPermitLimiter.h"
#include "shared/process/TerminalRunDiagnostics.h"

#include <QDateTime>

namespace quorvel {

namespace {

const QString kRule = QString(40, QChar(0x2501));

MediaToolTrace ffmpegTrace()
{
    return MediaToolTrace(QStringLiteral("[FFmpegService] "), QStringLiteral("FFmpegService"));
}

// What steps 1 to 5 of every run leave behind: the executable and when the run began.
struct PreparedRun {
    QUrl executable;
    // Taken at the end of prepareRun, so durations measured from it leave out inspection and
    // lookup. In runAsync they do include the wait for permits.
    MonotonicTime start;
};

void traceEntry(const MediaToolTrace &trace, const QStringList &arguments)
{
    trace(kRule);
    trace(QStringLiteral("FFmpegService.run(arguments:)"));
    trace(kRule);
    trace(QStringLiteral("Entry point: run(arguments:)"));
    trace(QStringLiteral("Arguments count: %1").arg(arguments.size()));
    if (arguments.isEmpty())
        return;
    trace(QStringLiteral("Arguments:"));
    // The index is filled in first and the argument text last, so a "%1" inside an argument is
    // printed as it stands. In the other order, the second arg() would replace it.
    for (qsizetype i = 0; i < arguments.size(); ++i)
        trace(QStringLiteral("  [%1]: %2").arg(i).arg(arguments.at(i)));
}

// Shared first half of the blocking and the asynchronous run. Inspection comes before the lookup,
// so the trace describes the files even when no ffmpeg is found and this throws.
PreparedRun prepareRun(const MediaToolTrace &trace, const QStringList &arguments, const MediaToolRunOptions &options)
{
    traceEntry(trace, arguments);
    const FFmpegRunInspection inspection(trace);
    inspection.inspectArguments(arguments, options.workingDirectory);
    inspection.inspectWorkingDirectory(options.workingDirectory);
    trace(options.timeout ? QStringLiteral("Timeout: ") + formatDouble(*options.timeout) + QStringLiteral(" seconds")
                          : QStringLiteral("Timeout: None (will wait indefinitely)"));

    // options.executable, when set, is taken without a search; otherwise each run searches the
    // candidates anew.
    const std::optional<QUrl> executable = FFmpegService::resolveExecutableURL(options.executable);
    if (!executable) {
        trace(QStringLiteral("✗ ERROR: FFmpeg binary not found"));
        throw FFmpegServiceError::binaryNotFound();
    }
    trace(QStringLiteral("FFmpeg binary: ") + executable->toLocalFile());
    trace.lazy([] {
        return QStringLiteral("Starting FFmpeg execution at ")
            + TerminalRunDiagnostics::dateText(QDateTime::currentDateTimeUtc()) + QStringLiteral("...");
    });
    return {*executable, std::chrono::steady_clock::now()};
}

// Runs the child and turns the runner's TerminalServiceError into FFmpegServiceError; any other
// exception passes through unchanged. Both kinds of run end up here, the asynchronous one from
// inside its process slot.
TerminalProcessResult coreExecution(const MediaToolTrace &trace, const QUrl &executable, const QStringList &arguments,
                                    const MediaToolRunOptions &options)
{
    trace(QStringLiteral("🚀 Starting FFmpeg execution..."));
    trace(QStringLiteral("Delegating to TerminalService.run()..."));
    trace(kRule);
    // A clock of its own, apart from PreparedRun::start. If an asynchronous run waits 3 s for
    // permits and ffmpeg takes 2 s, the lines here report about 2 s and those of traceSuccess
    // about 5 s.
    const MonotonicTime start = std::chrono::steady_clock::now();
    try {
        TerminalProcessResult result = TerminalService::runExecutableURL(executable, options.terminalOptions(arguments));
        trace(kRule);
        trace.lazy([&] { return QStringLiteral("✅ FFmpeg execution completed in %1s").arg(formatFixed(secondsSince(start), 2)); });
        trace(QStringLiteral("  Exit code: %1").arg(result.exitCode));
        trace.lazy([&] { return QStringLiteral("  Stdout length: %1 chars").arg(Text::graphemeCount(result.stdout)); });
        trace.lazy([&] { return QStringLiteral("  Stderr length: %1 chars").arg(Text::graphemeCount(result.stderr)); });
        return result;
    } catch (const TerminalServiceError &error) {
        trace(kRule);
        trace.lazy([&] { return QStringLiteral("❌ FFmpeg execution failed after %1s").arg(formatFixed(secondsSince(start), 2)); });
        trace(QStringLiteral("  TerminalServiceError: ") + error.errorDescription());
        const FFmpegServiceError mapped = FFmpegServiceError::fromTerminalError(error);
        trace(QStringLiteral("  Mapped to FFmpegServiceError: ") + mapped.errorDescription());
        // Thrown from inside a handler, so the std::exception handler below does not see it and
        // the failure is not traced there a second time.
        throw mapped;
    } catch (const std::exception &error) {
        trace(kRule);
        trace.lazy([&] {
            return QStringLiteral("❌ FFmpeg execution failed with unexpected error after %1s")
                .arg(formatFixed(secondsSince(start), 2));
        });
        trace(QStringLiteral("  Error: ") + mediaToolErrorText(error));
        trace(QStringLiteral("  Error type: ") + dynamicTypeName(error));
        // A bare throw passes on the same exception object, so callers can still catch it by its
        // real type.
        throw;
    }
}

// `failure` must hold an exception, since rethrowing a null pointer is undefined; both callers
// pass one they have just caught. The exception is rethrown here only to read its text, and the
// handlers below keep it from leaving.
void traceFailure(const MediaToolTrace &trace, MonotonicTime start, const std::exception_ptr &failure)
{
    if (!trace.enabled())
        return;
    trace(QStringLiteral("✗ FFmpeg execution failed after %1 seconds").arg(formatFixed(secondsSince(start), 3)));
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        trace(QStringLiteral("  Error: ") + mediaToolErrorText(error));
    } catch (...) {
        trace(QStringLiteral("  Error: unknown error"));
    }
}

void traceSuccess(const MediaToolTrace &trace, MonotonicTime start, const TerminalProcessResult &result)
{
    if (!trace.enabled())
        return;
    trace(QStringLiteral("✓ FFmpeg execution completed successfully"));
    trace(QStringLiteral("  Duration: %1 seconds").arg(formatFixed(secondsSince(start), 3)));
    trace(QStringLiteral("  Exit code: %1").arg(result.exitCode));
    // Counts the pieces between newlines, so "a\nb\n" gives 3: the final newline leaves an empty
    // last piece. Empty output gets no line at all.
    if (!result.stdout.isEmpty())
        trace(QStringLiteral("  Stdout: %1 lines").arg(result.stdout.split(QLatin1Char('\n')).size()));
    if (!result.stderr.isEmpty())
        trace(QStringLiteral("  Stderr: %1 lines").arg(result.stderr.split(QLatin1Char('\n')).size()));
}

QStringList commandArguments(const MediaToolTrace &trace, const QString &commandString)
{
    trace(kRule);
    trace(QStringLiteral("FFmpegService.run(commandString:)"));
    trace(kRule);
    trace(QStringLiteral("Entry point: run(commandString:)"));
    trace(QStringLiteral("Command string: ") + commandString);
    QStringList arguments = TerminalService::splitArguments(commandString);
    // The list is changed in place and the count traced below is taken afterwards: "ffmpeg -i
    // a.mp4 b.mp4" gives 3 arguments.
    if (dropLeadingToolToken(arguments, QStringLiteral("ffmpeg")))
        trace(QStringLiteral("Removed 'ffmpeg' prefix from command string"));
    trace(QStringLiteral("Parsed into %1 arguments").arg(arguments.size()));
    return arguments;
}

} // namespace

TerminalProcessResult FFmpegService::run(const QStringList &arguments, const MediaToolRunOptions &options)
{
    const MediaToolTrace trace = ffmpegTrace();
    // Stands outside the try, so a missing binary is traced once by prepareRun and not again by
    // traceFailure.
    const PreparedRun prepared = prepareRun(trace, arguments, options);
    try {
        TerminalProcessResult result = coreExecution(trace, prepared.executable, arguments, options);
        traceSuccess(trace, prepared.start, result);
        return result;
    } catch (...) {
        traceFailure(trace, prepared.start, std::current_exception());
        throw;
    }
}

// The parameters are taken by value because the coroutine outlives the call; references could
// dangle after the first suspension. QCoro tasks start at once, so inspection and lookup run in
// the caller before any wait, yet a missing binary is thrown only where the task is awaited.
QCoro::Task<TerminalProcessResult> FFmpegService::runAsync(QStringList arguments, MediaToolRunOptions options,
                                                           CancellationToken cancellation)
{
    const MediaToolTrace trace = ffmpegTrace();
    const PreparedRun prepared = prepareRun(trace, arguments, options);

    // Taken before the first permit is requested and passed on to runOnSharedProcessSlot, so a
    // wait measured from here spans both permits.
    const MonotonicTime waitStartedAt = std::chrono::steady_clock::now();
    FIFOPermitLimiter &limiter = permitLimiter();
    // This service's own permit comes first and the runner's shared slot second. With 6 runs at
    // once, 4 go on and 2 wait here without taking up a slot that other tools could use.
    QCoro::Task<void> admission = limiter.acquire(cancellation);
    co_await std::move(admission);
    // Must follow the await directly: if acquire throws there is nothing to give back, and from
    // here on every way out has to return the permit.
    PermitGuard permit(limiter);
    // Catches a cancellation that arrived between the grant of the permit and this point. It
    // throws with the guard already in place, so the permit is not lost.
    cancellation.throwIfCancelled();

    std::optional<TerminalProcessResult> result;
    std::exception_ptr failure;
    try {
        // The permit's process slot is given back inside, before this run's own permit.
        QCoro::Task<TerminalProcessResult> slot = runOnSharedProcessSlot(
            QStringLiteral("FFmpegService.run(arguments:)"), waitStartedAt,
            [trace](double waited) {
                trace(QStringLiteral("Async FFmpeg slot acquired after %1 seconds").arg(formatFixed(waited, 3)));
            },
            [trace, executable = prepared.executable, arguments, options] {
                // The lambda owns copies of the trace, path, arguments and options, so it does not
                // depend on this coroutine's variables.
                return coreExecution(trace, executable, arguments, options);
            },
            cancellation);
        result = co_await std::move(slot);
    } catch (...) {
        // Kept and not rethrown here, so that the permit goes back before the failure is traced.
        // After this block exactly one of `result` and `failure` is set, which makes the
        // dereference of `result` below valid.
        failure = std::current_exception();
    }
    // Released before the trace lines are written, so the next waiting run is not held up by
    // logging.
    permit.release();
    if (failure) {
        traceFailure(trace, prepared.start, failure);
        std::rethrow_exception(failure);
    }
    traceSuccess(trace, prepared.start, *result);
    co_return std::move(*result);
}

TerminalProcessResult FFmpegService::runCommandString(const QString &commandString, const MediaToolRunOptions &options)
{
    // The text is split and traced first; run then starts its own trace with the finished argument
    // list.
    return run(commandArguments(ffmpegTrace(), commandString), options);
}

QCoro::Task<TerminalProcessResult> FFmpegService::runCommandStringAsync(QString commandString,
                                                                        MediaToolRunOptions options,
                                                                        CancellationToken cancellation)
{
    // Splitting happens before runAsync is entered, so the command text is already an argument
    // list when the wait for a permit begins.
    QCoro::Task<TerminalProcessResult> running =
        runAsync(commandArguments(ffmpegTrace(), commandString), std::move(options), std::move(cancellation));
    TerminalProcessResult result = co_await std::move(running);
    co_return result;
}

} // namespace quorvel
