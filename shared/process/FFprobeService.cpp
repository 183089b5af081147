/*
 * Finds the ffprobe executable and runs it, blocking or as a coroutine, from an argument list or a
 * command text. Command texts are split and then take the same path as argument lists. A run takes
 * the executable from its options or from the lookup, and ffprobeCoreExecution starts it and
 * translates the runner's errors. Lookups without a custom path share one remembered result behind
 * a mutex. Asynchronous runs first take a permit of this service and then a shared process slot.
 */
#include "shared/process/FFprobeService.h"

#include "shared/process/FIFOPermitLimiter.h"

#include "platform/foundation/NumberFormat.h"

#include <mutex>

namespace quorvel {

namespace {

const QString kFFprobeCategory = QStringLiteral("FFprobeService");

// The last executable found by a lookup without a custom path. The lock is never held while
// the file system is asked or a line is logged.
std::mutex g_cacheMutex;
std::optional<QUrl> g_cachedExecutable;

std::optional<QUrl> cachedExecutable()
{
    std::lock_guard lock(g_cacheMutex);
    // Returns a copy made under the lock, so the caller can test the file after the lock is
    // released.
    return g_cachedExecutable;
}

void remember(const QUrl &executable)
{
    std::lock_guard lock(g_cacheMutex);
    // When two lookups search at the same time, the later one overwrites the earlier. Either value
    // is a path that has just passed the executable test.
    g_cachedExecutable = executable;
}

void ffprobeLookupLine(const QString &text)
{
    logLookupLine(kFFprobeCategory, QStringLiteral("[FFprobeService.executableURL] ") + text);
}

MediaToolTrace ffprobeTrace()
{
    return MediaToolTrace(QStringLiteral("[FFprobeService] "), kFFprobeCategory);
}

QUrl requireExecutable(const MediaToolTrace &trace, const MediaToolRunOptions &options)
{
    // An executable given in the options is used as it is: not tested, not logged by the lookup
    // and not remembered.
    const std::optional<QUrl> executable = options.executable ? options.executable : FFprobeService::executableURL();
    if (!executable) {
        trace(QStringLiteral("ERROR: FFprobe binary not found"));
        throw FFprobeServiceError::binaryNotFound();
    }
    return *executable;
}

TerminalProcessResult ffprobeCoreExecution(const MediaToolTrace &trace, const QUrl &executable, const QStringList &arguments,
                                    const MediaToolRunOptions &options)
{
    try {
        // Only TerminalServiceError is translated below. Other exceptions leave untouched and
        // untraced, and run adds its own line for them.
        return TerminalService::runExecutableURL(executable, options.terminalOptions(arguments));
    } catch (const TerminalServiceError &error) {
        trace(QStringLiteral("FFprobe execution failed: ") + error.errorDescription());
        throw FFprobeServiceError::fromTerminalError(error);
    }
}

QStringList commandArguments(const QString &commandString)
{
    QStringList arguments = TerminalService::splitArguments(commandString);
    // The list is changed in place, so "ffprobe -v error a.mp4" leaves -v, error and a.mp4. A text
    // without the tool name keeps all its words.
    dropLeadingToolToken(arguments, QStringLiteral("ffprobe"));
    return arguments;
}

} // namespace

const TerminalService::ExecutableDescriptor &FFprobeService::descriptor()
{
    // Built once, on the first call. The values are matched by position, so their order has to
    // follow the descriptor's members.
    static const TerminalService::ExecutableDescriptor ffprobe{
        QStringLiteral("ffprobe"),
        QStringLiteral("FFPROBE_PATH"),
        QStringLiteral("FFprobe"),
        TerminalService::managedRuntimeCandidatePaths(QStringLiteral("FFprobe"), QStringLiteral("ffprobe")),
        {},
        QStringLiteral("ffprobe"),
    };
    return ffprobe;
}

FIFOPermitLimiter &FFprobeService::permitLimiter()
{
    // Never deleted, so runs still unwinding while the process exits do not touch a destroyed
    // limiter.
    static FIFOPermitLimiter *limiter = new FIFOPermitLimiter(permitLimit);
    return *limiter;
}

std::optional<QUrl> FFprobeService::executableURL(const std::optional<QString> &customPath)
{
    // A custom path skips the remembered result here and is not stored below, so a lookup for one
    // caller's path cannot change the answer others get.
    if (!customPath) {
        // The remembered file is tested again on each lookup, so a deleted or moved binary leads
        // to a new search and not to a stale path. A hit returns without logging. While the file
        // stays executable, the other candidates are not looked at.
        if (const std::optional<QUrl> cached = cachedExecutable();
            cached && TerminalService::isExecutableFile(cached->toLocalFile()))
            return cached;
    }
    ffprobeLookupLine(QStringLiteral("Searching for FFprobe binary..."));
    const TerminalService::ExecutableResolution resolution = TerminalService::resolveExecutable(descriptor(), customPath);
    if (resolution.customPath)
        ffprobeLookupLine(QStringLiteral("  Checking custom path: ") + *resolution.customPath);
    if (resolution.environmentPath)
        ffprobeLookupLine(QStringLiteral("  Checking environment override: ") + *resolution.environmentPath);
    if (resolution.bundlePath)
        ffprobeLookupLine(QStringLiteral("  Checking bundled executable: ") + *resolution.bundlePath);

    // The order of candidatePaths() decides: the first executable file is returned and later ones
    // are not tested.
    for (const QString &path : resolution.candidatePaths()) {
        if (TerminalService::isExecutableFile(path)) {
            ffprobeLookupLine(QStringLiteral("Found executable at: ") + path);
            const QUrl found = QUrl::fromLocalFile(path);
            if (!customPath)
                remember(found);
            return found;
        }
        ffprobeLookupLine(QStringLiteral("  Not executable or missing: ") + path);
    }
    ffprobeLookupLine(QStringLiteral("FFprobe binary not found in any candidate location"));
    // A failed search is not remembered, so a binary installed later is found by the next call.
    return std::nullopt;
}

std::optional<QUrl> FFprobeService::appControlledExecutableURL()
{
    // Goes past the remembered result, which may have come from the environment override and not
    // from the application's own copies.
    return firstExecutableURL(TerminalService::resolveExecutable(descriptor()).applicationCandidatePaths());
}

void FFprobeService::resetCacheForTesting()
{
    std::lock_guard lock(g_cacheMutex);
    g_cachedExecutable.reset();
}

TerminalProcessResult FFprobeService::run(const QStringList &arguments, const MediaToolRunOptions &options)
{
    const MediaToolTrace trace = ffprobeTrace();
    trace(QStringLiteral("FFprobeService.run(arguments:) — %1 arg(s)").arg(arguments.size()));
    // Outside the try, because requireExecutable has already traced a missing binary before it
    // throws.
    const QUrl executable = requireExecutable(trace, options);
    trace(QStringLiteral("FFprobe binary: ") + executable.toLocalFile());
    try {
        TerminalProcessResult result = ffprobeCoreExecution(trace, executable, arguments, options);
        trace(QStringLiteral("FFprobe completed — exit code: %1").arg(result.exitCode));
        return result;
    } catch (const FFprobeServiceError &) {
        // Already traced by ffprobeCoreExecution, so it passes without a second line. This handler
        // has to come before the std::exception one, which would otherwise take any error type
        // derived from it.
        throw;
    } catch (const std::exception &error) {
        trace(QStringLiteral("FFprobe unexpected error: ") + mediaToolErrorText(error));
        throw;
    }
}

QCoro::Task<TerminalProcessResult> FFprobeService::runAsync(QStringList arguments, MediaToolRunOptions options,
                                                            CancellationToken cancellation)
{
    const MediaToolTrace trace = ffprobeTrace();
    trace(QStringLiteral("FFprobeService.run(arguments:) async — %1 arg(s)").arg(arguments.size()));
    // Resolved before the wait for a permit, so a missing binary fails the run without queuing.
    const QUrl executable = requireExecutable(trace, options);

    const MonotonicTime waitStartedAt = std::chrono::steady_clock::now();
    FIFOPermitLimiter &limiter = permitLimiter();
    // Own permit first, shared slot second: runs queued here do not occupy a slot that other tools
    // could use.
    QCoro::Task<void> admission = limiter.acquire(cancellation);
    co_await std::move(admission);
    PermitGuard permit(limiter);
    // A token cancelled while the permit was being granted ends the run here, before a shared slot
    // is requested; the guard above gives the permit back.
    cancellation.throwIfCancelled();

    // The runner's permit is given back inside, before this run's own permit (the guard).
    QCoro::Task<TerminalProcessResult> slot = runOnSharedProcessSlot(
        QStringLiteral("FFprobeService.run(arguments:)"), waitStartedAt,
        [trace](double waited) {
            trace(QStringLiteral("Async FFprobe slot acquired after %1 seconds").arg(formatFixed(waited, 3)));
        },
        [trace, executable, arguments, options] { return ffprobeCoreExecution(trace, executable, arguments, options); },
        cancellation);
    // An exception from the child comes out of this await. The guard then returns the permit while
    // the coroutine unwinds, so no handler is needed.
    TerminalProcessResult result = co_await std::move(slot);
    co_return result;
}

TerminalProcessResult FFprobeService::runCommandString(const QString &commandString, const MediaToolRunOptions &options)
{
    // Traced before splitting, so the log shows the text as the caller wrote it, tool name
    // included.
    ffprobeTrace()(QStringLiteral("FFprobeService.run(commandString:) — ") + commandString);
    return run(commandArguments(commandString), options);
}

QCoro::Task<TerminalProcessResult> FFprobeService::runCommandStringAsync(QString commandString,
                                                                         MediaToolRunOptions options,
                                                                         CancellationToken cancellation)
{
    ffprobeTrace()(QStringLiteral("FFprobeService.run(commandString:) async — ") + commandString);
    // The split list is a temporary, which is fine because runAsync takes its arguments by value
    // and keeps them in its own frame.
    QCoro::Task<TerminalProcessResult> running =
        runAsync(commandArguments(commandString), std::move(options), std::move(cancellation));
    TerminalProcessResult result = co_await std::move(running);
    co_return result;
}

} // namespace quorvel
