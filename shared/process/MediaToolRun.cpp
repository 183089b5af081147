/*
 * Prepares and gates runs of command-line media tools, with helpers for lookup, logging and error
 * text around them. terminalOptions() puts a caller's options into the runner's form, and
 * runOnSharedProcessSlot() starts a blocking operation once the shared limiter grants a permit.
 * MediaToolTrace and logLookupLine() both end in LoggingService but are gated differently, one by
 * the debug switch and the other by usesTaggedLogLines().
 */
#include "shared/process/MediaToolRun.h"

#include "platform/foundation/ProcessRole.h"
#include "shared/process/FIFOPermitLimiter.h"
#include "shared/process/LoggingService.h"
#include "shared/process/MediaToolError.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace quorvel {

// `executable` is not carried over, so the caller has to settle which tool to start on its own.
TerminalRunOptions MediaToolRunOptions::terminalOptions(const QStringList &arguments) const
{
    TerminalRunOptions options;
    options.arguments = arguments;
    options.environment = environment;
    options.workingDirectory = workingDirectory;
    options.input = input;
    options.timeout = timeout;
    options.cancellation = cancellation;
    options.outputLimitBytes = outputLimitBytes;
    options.sandbox = sandbox;
    options.standardOutputSink = standardOutputSink;
    options.standardErrorSink = standardErrorSink;
    options.runInBackground = true;
    return options;
}

double secondsSince(MonotonicTime start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Everything is taken by value because a coroutine keeps its parameters in its frame; references
// could dangle once it suspends.
QCoro::Task<TerminalProcessResult> runOnSharedProcessSlot(QString label, MonotonicTime waitStartedAt,
                                                          std::function<void(double)> onSlotAcquired,
                                                          std::function<TerminalProcessResult()> operation,
                                                          CancellationToken cancellation)
{
    // Runs before the shared permit is requested, so the reported seconds leave out the wait in
    // the limiter's queue.
    if (onSlotAcquired)
        onSlotAcquired(secondsSince(waitStartedAt));
    // Stamped ahead of acquire(), so a duration measured from it includes the wait for the permit.
    const qint64 requestedAtNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count();
    FIFOPermitLimiter &limiter = TerminalService::asyncExecutionLimiter();
    QCoro::Task<void> admission = limiter.acquire(cancellation);
    co_await std::move(admission);
    // Built only after the permit is granted, so a failed acquire() gives nothing back; from here
    // an exception returns it too.
    PermitGuard permit(limiter);
    // The token may fire between the grant and this point; throwing here keeps the operation from
    // being started.
    cancellation.throwIfCancelled();
    QCoro::Task<TerminalProcessResult> running =
        TerminalService::runBlockingOperationOnDedicatedThread(std::move(label), requestedAtNs, std::move(operation));
    TerminalProcessResult result = co_await std::move(running);
    co_return result;
}

MediaToolTrace::MediaToolTrace(QString prefix, QString category)
    : m_prefix(std::move(prefix)), m_category(std::move(category)), m_enabled(TerminalService::isDebugLoggingEnabled())
{
}

void MediaToolTrace::operator()(const QString &text) const
{
    if (m_enabled)
        LoggingService::log(QStringList{m_prefix + text}, QStringLiteral(" "), m_category);
}

std::optional<QUrl> firstExecutableURL(const QStringList &candidatePaths)
{
    for (const QString &path : candidatePaths) {
        if (TerminalService::isExecutableFile(path))
            return QUrl::fromLocalFile(path);
    }
    return std::nullopt;
}

void logLookupLine(const QString &category, const QString &line)
{
    if (!usesTaggedLogLines())
        LoggingService::log(QStringList{line}, QStringLiteral(" "), category);
}

// Only the token is lower-cased, so `toolName` must be lower case already: "FFmpeg" as `toolName`
// would match nothing.
bool dropLeadingToolToken(QStringList &tokens, const QString &toolName)
{
    if (tokens.isEmpty() || !tokens.first().toLower().endsWith(toolName))
        return false;
    tokens.removeFirst();
    return true;
}

QString mediaToolErrorText(const std::exception &error)
{
    if (const auto *tool = dynamic_cast<const MediaToolError *>(&error))
        return tool->errorDescription();
    if (const auto *terminal = dynamic_cast<const TerminalServiceError *>(&error))
        return terminal->errorDescription();
    return QString::fromUtf8(error.what());
}

QString dynamicTypeName(const std::exception &error)
{
    const char *mangled = typeid(error).name();
    int status = 0;
    // __cxa_demangle returns a malloc'ed buffer, or null on failure, so it is released with free
    // and not delete.
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                          &std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : mangled);
}

} // namespace quorvel
