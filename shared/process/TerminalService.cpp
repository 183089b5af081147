// The three entry forms of TerminalService, blocking and asynchronous, and the display line.

#include "shared/process/TerminalService.h"

#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/OneShot.h"
#include "shared/process/FIFOPermitLimiter.h"
#include "shared/process/MediaToolRun.h"
#include "shared/process/TerminalRunDiagnostics.h"

#include <chrono>
#include <thread>

namespace quorvel {

namespace {

// Every entry form here narrows to one blocking call, runExecutableURL, which returns a result
// only for exit code 0 and throws otherwise. A command string first becomes either a program with
// arguments or a login shell line, then passes the executable check that a plain path also gets; a
// URL goes straight to the runner. The asynchronous forms wrap these same blocking calls in a
// closure and pass it through the shared process slot. Separately, a blocking operation can be run
// on a detached thread whose result or exception travels back to the awaiting coroutine through a
// OneShot.
qint64 monotonicNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString loginShell()
{
    // Only the ending of SHELL is looked at: /usr/local/bin/zsh gives /bin/zsh, while fish or an
    // unset variable gives /bin/bash.
    return qEnvironmentVariable("SHELL").endsWith(QLatin1String("zsh")) ? QStringLiteral("/bin/zsh")
                                                                         : QStringLiteral("/bin/bash");
}

// The token comes in by reference and is moved from, so a caller must not use its own token after
// this call.
QCoro::Task<TerminalProcessResult> admitted(const char *label, CancellationToken &cancellation,
                                            std::function<TerminalProcessResult()> body)
{
    // A permit of the shared limiter, `body` on a thread of its own, the permit given back.
    return runOnSharedProcessSlot(QString::fromLatin1(label), std::chrono::steady_clock::now(), {}, std::move(body),
                                  std::move(cancellation));
}

} // namespace

// The result is text for traces and error messages; the launch uses the separate argument list, so
// this quoting has no effect on what runs.
QString TerminalService::displayCommandLine(const QString &path, const QStringList &arguments)
{
    QString line = path;
    for (const QString &argument : arguments) {
        line += QLatin1Char(' ');
        // An empty argument is quoted so that it stays visible: /bin/echo with "a b" and an empty
        // string reads /bin/echo "a b" "".
        if (argument.isEmpty() || argument.contains(QLatin1Char(' '))) {
            QString escaped = argument;
            escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
            line += QLatin1Char('"') + escaped + QLatin1Char('"');
        } else {
            line += argument;
        }
    }
    return line;
}

TerminalProcessResult TerminalService::run(const QString &command, const TerminalRunOptions &options)
{
    TerminalRunDiagnostics trace;
    trace.commandEntry(command, options.arguments, loginShell());
    TerminalRunOptions forwarded = options;
    // With arguments present no shell is involved, so characters such as * or ; in them reach the
    // program literally.
    if (!options.arguments.isEmpty()) {
        if (command.contains(QLatin1Char('/')))
            return runExecutablePath(command, forwarded);
        // A bare name is left to env to find on PATH: git with status runs as /usr/bin/env git
        // status. The executable check then covers env, not git, so an unknown name shows up as a
        // non-zero exit instead of executableMissing.
        forwarded.arguments.prepend(command);
        return runExecutablePath(QStringLiteral("/usr/bin/env"), forwarded);
    }
    // The caller asked for shell syntax; `command` must be the caller's own text, never
    // something read from outside (pass that as arguments instead).
    forwarded.arguments = {QStringLiteral("-l"), QStringLiteral("-c"), command};
    return runExecutablePath(loginShell(), forwarded);
}

TerminalProcessResult TerminalService::runExecutablePath(const QString &executablePath,
                                                         const TerminalRunOptions &options)
{
    TerminalRunDiagnostics trace;
    trace.pathEntry(executablePath, options.arguments);
    // Checking first gives a missing program its own error. The file can still vanish before the
    // launch, which the runner then reports as spawnFailed.
    const bool runnable = isExecutableFile(executablePath);
    trace.executableCheck(executablePath, runnable);
    if (!runnable) {
        throw TerminalServiceError::executableMissing(executablePath,
                                                      displayCommandLine(executablePath, options.arguments));
    }
    return runExecutableURL(QUrl::fromLocalFile(executablePath), options);
}

// Parameters are taken by value because the coroutine can be suspended after the caller's
// arguments are gone; the closure copies them again for its own thread.
QCoro::Task<TerminalProcessResult> TerminalService::runAsync(QString command, TerminalRunOptions options,
                                                             CancellationToken cancellation)
{
    QCoro::Task<TerminalProcessResult> task = admitted("TerminalService.run(command:)", cancellation,
                                                       [command, options] { return run(command, options); });
    TerminalProcessResult result = co_await std::move(task);
    co_return result;
}

// The executable check is part of the closure, so executableMissing arrives through the awaited
// task, not from the call itself.
QCoro::Task<TerminalProcessResult> TerminalService::runExecutablePathAsync(QString executablePath,
                                                                           TerminalRunOptions options,
                                                                           CancellationToken cancellation)
{
    QCoro::Task<TerminalProcessResult> task =
        admitted("TerminalService.run(executablePath:)", cancellation,
                 [executablePath, options] { return runExecutablePath(executablePath, options); });
    TerminalProcessResult result = co_await std::move(task);
    co_return result;
}

// No executable check comes first here; a program that cannot be launched ends in spawnFailed.
QCoro::Task<TerminalProcessResult> TerminalService::runExecutableURLAsync(QUrl executableURL,
                                                                          TerminalRunOptions options,
                                                                          CancellationToken cancellation)
{
    QCoro::Task<TerminalProcessResult> task =
        admitted("TerminalService.run(executableURL:)", cancellation,
                 [executableURL, options] { return runExecutableURL(executableURL, options); });
    TerminalProcessResult result = co_await std::move(task);
    co_return result;
}

FIFOPermitLimiter &TerminalService::asyncExecutionLimiter()
{
    // Initialised once even under concurrent first calls, and never deleted, so it stays usable by
    // threads still running during static destruction.
    static FIFOPermitLimiter *limiter = new FIFOPermitLimiter(asyncExecutionLimit);
    return *limiter;
}

QCoro::Task<TerminalProcessResult> TerminalService::runBlockingOperationOnDedicatedThread(
    QString label, qint64 requestedAtMonotonicNs, std::function<TerminalProcessResult()> operation)
{
    TerminalRunDiagnostics trace;
    // The request time must come from the same steady clock; a difference of 2500000000 ns is
    // traced as 2.5 seconds.
    trace.slotAcquired(label, double(monotonicNowNs() - requestedAtMonotonicNs) / 1e9);
    OneShot<TerminalProcessResult> outcome;
    // The thread owns copies of everything it uses, so it may outlive an abandoned caller.
    std::thread([outcome, label, operation = std::move(operation)] {
        TerminalRunDiagnostics threadTrace;
        threadTrace.dedicatedThreadStarted(label);
        try {
            outcome.resume(operation());
        } catch (...) {
            // An exception leaving a thread's function would terminate the process, so whatever
            // the operation throws is handed to the waiting side.
            outcome.fail(std::current_exception());
        }
    }).detach();
    QCoro::Task<TerminalProcessResult> waiting = outcome.wait();
    TerminalProcessResult result = co_await std::move(waiting);
    co_return result;
}

} // namespace quorvel
