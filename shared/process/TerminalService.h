#pragma once

#include "platform/foundation/CancellationToken.h"
#include "shared/process/TerminalProcessResult.h"
#include "shared/process/TerminalServiceError.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class FIFOPermitLimiter;
class Sandbox;

// Everything after the program of one run.
struct TerminalRunOptions {
    // Shown in errors and diagnostics (the display command line): never put a secret here.
    QStringList arguments;
    // Laid over the calling process's environment; nothing else is added (PATH included).
    // The one place for secrets: diagnostics show the keys, never the values.
    QMap<QString, QString> environment;
    std::optional<QString> workingDirectory;
    // Delivered on standard input followed by end of file; absent: end of file at once.
    std::optional<QString> input;
    // Seconds; absent waits without limit, 0 or less ends a still-running child at once.
    std::optional<double> timeout;
    // A blocking call on the main thread keeps the Qt event loop turning while it waits.
    bool runInBackground = false;
    // Cancelling it ends a still-running child's whole tree the way a timeout does, and the run
    // then throws CancelledError: for callers whose requester has gone away.
    std::optional<CancellationToken> cancellation;
    // Bytes of standard output and standard error together; past it the child's tree is ended
    // and the run throws OutputLimitError. Absent: kept whole.
    std::optional<qint64> outputLimitBytes;
    // Descriptors standard output and standard error are written to as they come (counted
    // against outputLimitBytes), instead of being kept: the result's texts are then empty, and
    // memory stays the same whatever the child prints. -1 keeps a stream.
    int standardOutputSink = -1;
    int standardErrorSink = -1;
    // The kernel sandbox the child runs in (entered between fork and exec); none runs it plain.
    std::shared_ptr<const Sandbox> sandbox;
};

// Runs one child process to completion and hands back what it printed. Every child of this
// system that runs for its result goes through here: an argument vector (never a shell string,
// except the login-shell form that a bare command text asks for), explicit environment overrides,
// its own process group, and one tree-ending routine on timeout.
class TerminalService {
public:
    TerminalService() = delete;

    // ---- Running ---------------------------------------------------------------------------
    // The command form: with arguments, `command` is the program (a path when it holds "/",
    // else found on the child's PATH through /usr/bin/env); without, it runs in a login shell.
    // Never build `command` from outside text: pass such text as arguments.
    static TerminalProcessResult run(const QString &command, const TerminalRunOptions &options = {});
    // The path form: `executablePath` must be an executable file.
    static TerminalProcessResult runExecutablePath(const QString &executablePath,
                                                   const TerminalRunOptions &options = {});
    // The runner itself.
    static TerminalProcessResult runExecutableURL(const QUrl &executableURL,
                                                  const TerminalRunOptions &options = {});
    static TerminalProcessResult executeProcess(const QUrl &executableURL, const TerminalRunOptions &options = {})
    {
        return runExecutableURL(executableURL, options);
    }

    // Asynchronous forms: at most 16 at a time per process (arrival order), each on a thread of
    // its own. A cancelled token makes a waiting caller leave at once with CancelledError.
    static QCoro::Task<TerminalProcessResult> runAsync(QString command, TerminalRunOptions options = {},
                                                       CancellationToken cancellation = CancellationToken());
    static QCoro::Task<TerminalProcessResult> runExecutablePathAsync(
        QString executablePath, TerminalRunOptions options = {}, CancellationToken cancellation = CancellationToken());
    static QCoro::Task<TerminalProcessResult> runExecutableURLAsync(
        QUrl executableURL, TerminalRunOptions options = {}, CancellationToken cancellation = CancellationToken());

    // The permits shared by every asynchronous run of the process, the media runners' included.
    static FIFOPermitLimiter &asyncExecutionLimiter();
    static constexpr qint64 asyncExecutionLimit = 16;

    // Runs `operation` on a new thread and resumes the caller with its value or error.
    static QCoro::Task<TerminalProcessResult> runBlockingOperationOnDedicatedThread(
        QString label, qint64 requestedAtMonotonicNs, std::function<TerminalProcessResult()> operation);

    // The path and the arguments as shown in errors and logs, never executed: an argument that
    // is empty or holds a space is double-quoted with inner double quotes backslash-escaped.
    static QString displayCommandLine(const QString &path, const QStringList &arguments);

    // ---- Diagnostics -----------------------------------------------------------------------
    // Writes "[TerminalService] <message>" to the application log when the "export" debug
    // category is on; never in the extension or the background agent.
    static void debugLog(const QString &message);
    static bool isDebugLoggingEnabled();

    // ---- Executable lookup -----------------------------------------------------------------
    struct ExecutableDescriptor {
        QString executableName;
        QString environmentVariable;
        QString bundleSubdirectory;
        QStringList managedCandidatePaths;
        QStringList developmentCandidatePaths; // only with "--development" and without "--production"
        // The tool's name in systemToolDirectory(): on Linux the distribution's package is the
        // copy the application brings, so it is offered where the bundled copy stands.
        QString systemExecutableName;
    };

    struct ExecutableResolution {
        std::optional<QString> customPath;
        std::optional<QString> environmentPath;
        std::optional<QString> appResourcesPath;
        std::optional<QString> bundlePath;
        QStringList managedCandidatePaths;
        QStringList developmentCandidatePaths;

        // Every candidate in lookup order; development paths per the process's launch arguments.
        QStringList candidatePaths() const;
        QStringList candidatePaths(const QStringList &launchArguments) const;
        // The application's own copies: resources override, bundle, managed runtimes.
        QStringList applicationCandidatePaths() const;
    };

    // Where the distribution installs the tools the system runs ("/usr/bin").
    static QString systemToolDirectory();
    // Tests point it at an empty folder to see lookups fail; nullopt restores the default.
    static void setSystemToolDirectoryForTesting(const std::optional<QString> &directory);

    static ExecutableResolution resolveExecutable(const ExecutableDescriptor &descriptor,
                                                  const std::optional<QString> &customPath = std::nullopt);
    // The bundle's copy, else the distribution's package of the tool, each only when executable.
    static std::optional<QString> bundleExecutablePath(const ExecutableDescriptor &descriptor);
    // The lookup in the resources of the bundle whose "Contents" folder is given.
    static std::optional<QString> bundleExecutablePath(const ExecutableDescriptor &descriptor,
                                                       const QString &contentsDirectory);
    static QStringList managedRuntimeCandidatePaths(const QString &tool, const QString &executable);

    // Shell-like splitting of a command text: quotes group, backslash escapes (not inside single
    // quotes), white space separates; never fails.
    static QStringList splitArguments(const QString &text);
    static QStringList splitCommandLine(const QString &text) { return splitArguments(text); }

    // The platform's executable-file test: the file exists and this user may execute it.
    static bool isExecutableFile(const QString &path);
};

} // namespace quorvel
