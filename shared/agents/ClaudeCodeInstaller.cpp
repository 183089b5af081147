/*
 * Looks for an existing `claude` binary and, failing that, installs the npm package, first with
 * the system npm and then with the bundled Node runtime. install drives the sequence: probes run
 * through captureStdoutInLoginShell and yield an optional path, while npm runs through
 * runInLoginShell, which streams its output and throws on failure. A probe reports cancellation as
 * an empty result, so install checks the token before it reads "not found" as a reason to go on.
 * The chosen path and its source are written to the defaults only after the binary has passed an
 * executable check. Calls block their thread while the shell runs.
 */
#include "shared/agents/ClaudeCodeInstaller.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/PosixIO.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/process/ChildProcess.h"
#include "shared/agents/BoundedLineRing.h"
#include "shared/agents/ProcessEnvironment.h"
#include "shared/config/BundledRuntimePaths.h"
#include "shared/config/StandardDefaults.h"
#include "shared/process/TerminalService.h"
#include "shared/toolkit/BoundedSubprocess.h"
#include "shared/runtimes/TerminalLaunchSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>


#include <thread>

#include <cerrno>
#include <unistd.h>

namespace quorvel::ClaudeCodeInstaller {

// The UTF-8 copy is kept as a member so that the pointer returned by what() lives as long as the
// exception. It is built from m_description, not from the moved-from parameter, and so relies on
// m_description being declared before m_what.
InstallError::InstallError(Case kind, QString description)
    : m_case(kind), m_description(std::move(description)), m_what(m_description.toUtf8())
{
}

InstallError InstallError::bundledRuntimeMissing(const QString &detail)
{
    return {Case::bundledRuntimeMissing, QStringLiteral("Bundled Node runtime is unavailable: ") + detail};
}

InstallError InstallError::npmInstallFailed(int exitCode, const QString &lastLines)
{
    return {Case::npmInstallFailed,
            QStringLiteral("npm install failed (exit ") + QString::number(exitCode) + QStringLiteral("). ") + lastLines};
}

InstallError InstallError::binaryNotFoundAfterInstall(const QStringList &searchedPaths)
{
    return {Case::binaryNotFoundAfterInstall,
            QStringLiteral("Install reported success but no `claude` binary found. Searched: ")
                + searchedPaths.join(QStringLiteral(", "))};
}

namespace {

const QString packageName = QStringLiteral("@anthropic-ai/claude-code");

QString loginShell()
{
    return liveProcessEnvironment().value(QStringLiteral("SHELL"), QStringLiteral("/bin/zsh"));
}

// Trims the newline that `which` prints and accepts the text only if it names an executable file.
// This also turns away shell answers that are not paths, such as "claude: aliased to ...".
std::optional<QString> executableOutput(const std::optional<QString> &output)
{
    if (!output)
        return std::nullopt;
    const QString path = Text::trimmingWhitespaceAndNewlines(*output);
    if (path.isEmpty() || !TerminalService::isExecutableFile(path))
        return std::nullopt;
    return path;
}

// These keys are spelled out again as ClaudeCodeBackend::installSourceKey and binaryPathKey; both
// places must change together, or the recorded path is stored under a key the backend does not
// name.
void recordInstall(const QString &source, const QString &path)
{
    StandardDefaults::setString(QStringLiteral("dev.claudeCodeInstallSource"), source);
    StandardDefaults::setString(QStringLiteral("dev.claudeCodeBinaryPath"), path);
}

} // namespace

QString userLocalPrefix()
{
    return PlatformPaths::homeDirectory() + QStringLiteral("/.local");
}

QString userLocalClaudePath()
{
    return userLocalPrefix() + QStringLiteral("/bin/claude");
}

// Inside single quotes a shell expands nothing, so only the quote itself needs care: close, add a
// double-quoted quote, reopen. For example, don't becomes 'don'"'"'t', which the shell reads back
// as one word.
QString shellQuoted(const QString &word)
{
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\"'\"'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The fixed folders come first so that tools there are found even when the application was started
// with a short PATH. Without any PATH, the four standard system folders stand in for it.
QString probeSearchPath()
{
    const auto environment = liveProcessEnvironment();
    QStringList entries = {userLocalPrefix() + QStringLiteral("/bin"), QStringLiteral("/opt/homebrew/bin"),
                           QStringLiteral("/usr/local/bin")};
    entries += environment.value(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin")).split(QLatin1Char(':'));
    return uniqueTrimmedEntries(entries).join(QLatin1Char(':'));
}

// The result travels through a temporary file instead of a pipe: the shell's own output goes to
// null, so text printed by start-up files cannot mix with the answer. The redirect is appended to
// the end of `command`, so pass one simple command; in a list such as "a; b" only the output of b
// would be captured.
std::optional<QString> captureStdoutInLoginShell(const QString &command, const CancellationToken &cancellation)
{
    if (cancellation.isCancelled())
        return std::nullopt;
    QString outputFile;
    try {
        outputFile = Paths::temporaryItemPath(QStringLiteral("shell-probe"), QStringLiteral(".txt"));
    } catch (const std::exception &) {
        return std::nullopt;
    }
    const QString home = PlatformPaths::homeDirectory();
    SpawnOptions options;
    options.program = loginShell();
    // The semicolon after `source` lets the command run even when .zshrc reports a failure. Both
    // paths are quoted because the home or temporary folder may contain spaces.
    options.arguments = {QStringLiteral("-l"), QStringLiteral("-c"),
                         QStringLiteral("source ") + shellQuoted(home + QStringLiteral("/.zshrc"))
                             + QStringLiteral(" >/dev/null 2>&1; ") + command + QStringLiteral(" > ")
                             + shellQuoted(outputFile)};
    QProcessEnvironment environment = processEnvironment(liveProcessEnvironment());
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("PATH"), probeSearchPath());
    options.environment = environment;
    options.standardOutput = StdioMode::null;
    options.standardError = StdioMode::null;
    std::optional<QString> result;
    try {
        auto shell = ChildProcess::spawn(options);
        const QString label = QStringLiteral("Claude Code login-shell install probe");
        // The log tells a cancelled probe from one that ran out of time.
        CancellationRegistration stopOnCancel(cancellation, [&] {
            BoundedSubprocess::forceTerminateTree(*shell, label + QStringLiteral(" (cancelled)"));
        });
        const bool timedOut = BoundedSubprocess::waitForExit(*shell, label, 10.0);
        // The callback refers to the local shell and label, so it is withdrawn once the wait is
        // over and a later cancellation no longer acts on a finished shell.
        stopOnCancel.unregister();
        const auto status = shell->exitStatus();
        // `which` exits with a non-zero status when it finds nothing, so that case ends as an
        // empty result, like a timeout or a cancellation. The read is capped at 64 KiB and has to
        // come before the file is removed below.
        if (!timedOut && !cancellation.isCancelled() && status && status->succeeded()) {
            result = Text::strictUtf8(BoundedFile::read(outputFile, 64 * BoundedFile::kibibyte));
        }
    } catch (const std::exception &) {
    }
    // Reached after success, a failed spawn and a failed read alike, since the exceptions are
    // swallowed above; the temporary file does not outlive the probe.
    QFile::remove(outputFile);
    return result;
}

// The second check finds a copy in ~/.local/bin when the user's start-up files leave that folder
// off PATH. An empty result can also mean cancellation, so callers must look at the token before
// acting on it.
std::optional<QString> locateClaudeBinary(const CancellationToken &cancellation)
{
    if (auto path = executableOutput(
            captureStdoutInLoginShell(QStringLiteral("which ") + shellQuoted(QStringLiteral("claude")), cancellation)))
        return path;
    if (!cancellation.isCancelled() && TerminalService::isExecutableFile(userLocalClaudePath()))
        return userLocalClaudePath();
    return std::nullopt;
}

std::optional<QString> locateSystemNpm(const CancellationToken &cancellation)
{
    return executableOutput(captureStdoutInLoginShell(QStringLiteral("which ") + shellQuoted(QStringLiteral("npm")), cancellation));
}

void runInLoginShell(const QString &command, const Progress &progress, double timeoutSeconds,
                     const CancellationToken &cancellation)
{
    cancellation.throwIfCancelled();
    SpawnOptions options;
    options.program = loginShell();
    options.arguments = {QStringLiteral("-l"), QStringLiteral("-c"), QStringLiteral("source ~/.zshrc 2>/dev/null; ") + command};
    auto shell = ChildProcess::spawn(options);
    BoundedLineRing tail(12);
    // Both readers hand their lines to one queue, so the caller sees one line at a time.
    auto delivery = std::make_unique<SerialQueue>(QStringLiteral("claude-install.progress"));
    auto deliver = [&](const QString &line) {
        tail.append(line);
        if (progress)
            delivery->post([progress, line] { progress(line); });
    };
    // Bytes are split at newlines before decoding, so a UTF-8 character cut in two by the
    // 4096-byte chunk is whole again when converted. If a read ends in "ab\ncd", "ab" is delivered
    // and "cd" waits for the next newline or the end of the stream. Empty lines are dropped.
    auto readLines = [&](int fd) {
        QByteArray buffer;
        char chunk[4096];
        for (;;) {
            const ssize_t count = PosixIO::read(fd, chunk, sizeof chunk);
            if (count <= 0)
                break;
            buffer.append(chunk, count);
            qsizetype newline;
            while ((newline = buffer.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(buffer.left(newline));
                buffer.remove(0, newline + 1);
                if (!line.isEmpty())
                    deliver(line);
            }
        }
        if (!buffer.isEmpty())
            deliver(QString::fromUtf8(buffer));
    };
    // Both pipes are drained while the wait below runs. Without readers, a command that fills a
    // pipe would block on its write and not exit before the deadline.
    std::thread out([&] { readLines(shell->stdoutFd()); });
    std::thread err([&] { readLines(shell->stderrFd()); });
    // npm may wait forever on a network or a prompt: the deadline ends its whole tree, and so
    // does a cancellation (the application quits).
    const QString label = QStringLiteral("Claude Code npm install");
    CancellationRegistration stopOnCancel(cancellation, [&] { BoundedSubprocess::forceTerminateTree(*shell, label); });
    const bool timedOut = BoundedSubprocess::waitForExit(*shell, label, timeoutSeconds);
    stopOnCancel.unregister();
    out.join();
    err.join();
    delivery.reset(); // every line delivered before the outcome
    // Checked before the timeout and the exit status: a shell ended by cancellation also looks
    // unsuccessful, and reporting it as an npm failure would make install try the next route.
    cancellation.throwIfCancelled();
    const ExitStatus status = *shell->exitStatus();
    if (timedOut) {
        // The tool's own lines follow the word that its time ran out.
        const QString lines = tail.joined();
        throw InstallError::npmInstallFailed(124, QStringLiteral("It did not finish within ") + formatDurationWords(timeoutSeconds)
                                                      + QStringLiteral(" and was stopped.")
                                                      + (lines.isEmpty() ? QString() : QStringLiteral(" | ") + lines));
    }
    if (!status.succeeded())
        throw InstallError::npmInstallFailed(status.code, tail.joined());
}

namespace {

// Does not return a path on trust: npm may succeed without leaving an executable at
// ~/.local/bin/claude, and then nothing is recorded and binaryNotFoundAfterInstall is thrown.
InstallResult installWithBundledRuntime(const Progress &progress, const CancellationToken &cancellation)
{
    QString folder;
    try {
        folder = QFileInfo(BundledRuntimePaths::nodeExecutableURL()).path();
    } catch (const BundledRuntimePaths::PathError &error) {
        throw InstallError::bundledRuntimeMissing(error.description());
    }
    const QString prefix = userLocalPrefix();
    QDir().mkpath(prefix);
    const QString npm = folder + QStringLiteral("/npm");
    // runInLoginShell puts the sourcing of .zshrc in front of this text, so these exports take
    // effect after the user's own settings. The bundled folder leads PATH so that npm starts the
    // Node beside it, and "$PATH" stays outside the single quotes so that the shell expands it.
    // The prefix makes the global install put its command in ~/.local/bin.
    const QString command = QStringLiteral("export PATH=") + shellQuoted(folder) + QStringLiteral(":\"$PATH\"; export npm_config_prefix=")
                            + shellQuoted(prefix) + QStringLiteral("; ") + shellQuoted(npm) + QStringLiteral(" install -g ")
                            + shellQuoted(packageName);
    progress(QStringLiteral("Using bundled Node at ") + folder + QStringLiteral("/node."));
    runInLoginShell(command, progress, 900, cancellation);
    const QString path = userLocalClaudePath();
    if (!TerminalService::isExecutableFile(path))
        throw InstallError::binaryNotFoundAfterInstall({path});
    progress(QStringLiteral("Installed Claude Code at ") + path + QStringLiteral(" (bundled-runtime install)."));
    recordInstall(QStringLiteral("bundledFallback"), path);
    return {path, InstallRoute::bundledRuntime};
}

} // namespace

// `progress` must hold a callable, as it is called here without the check that runInLoginShell
// makes. Each npm run has its own 900 s limit, so a system attempt followed by the bundled one can
// take up to 1800 s, besides the probes.
InstallResult install(const Progress &progress, const CancellationToken &cancellation)
{
    progress(QStringLiteral("Checking for existing Claude Code installation\u2026"));
    if (auto path = locateClaudeBinary(cancellation)) {
        progress(QStringLiteral("Found existing Claude Code at ") + *path + QLatin1Char('.'));
        recordInstall(QStringLiteral("userManaged"), *path);
        return {*path, InstallRoute::existingInstallation};
    }
    cancellation.throwIfCancelled();
    const auto npm = locateSystemNpm(cancellation);
    cancellation.throwIfCancelled();
    if (!npm) {
        progress(QStringLiteral("System Node/npm not found; falling back to bundled runtime install at ") + userLocalPrefix()
                 + QLatin1Char('.'));
        return installWithBundledRuntime(progress, cancellation);
    }
    progress(QStringLiteral("Installing @anthropic-ai/claude-code via system npm at ") + *npm + QStringLiteral("\u2026"));
    try {
        runInLoginShell(shellQuoted(*npm) + QStringLiteral(" install -g ") + shellQuoted(packageName), progress, 900,
                        cancellation);
    } catch (const CancelledError &) {
        throw;
    } catch (const std::exception &error) {
        const auto *installError = dynamic_cast<const InstallError *>(&error);
        progress(QStringLiteral("System npm install failed: ")
                 + (installError ? installError->description() : QString::fromUtf8(error.what())));
        return installWithBundledRuntime(progress, cancellation);
    }
    // Probed again because npm can exit with 0 and still place the binary in a global folder that
    // the login shell's PATH lacks; the bundled route then installs to a known place.
    if (auto path = locateClaudeBinary(cancellation)) {
        progress(QStringLiteral("Installed Claude Code at ") + *path + QLatin1Char('.'));
        recordInstall(QStringLiteral("userManaged"), *path);
        return {*path, InstallRoute::systemNpm};
    }
    cancellation.throwIfCancelled();
    progress(QStringLiteral("System npm install completed but no binary found on PATH; falling back to bundled npm install."));
    return installWithBundledRuntime(progress, cancellation);
}

} // namespace quorvel::ClaudeCodeInstaller
