#pragma once

#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/QuorvelError.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

namespace quorvel {

// Finds the Claude Code command-line tool in the user's login shell and installs it with npm when
// it is missing. The search is a fenced probe: the start-up files' output is discarded and a
// shell that does not return within 10 s is ended with its descendants. Installs are bounded too.
namespace ClaudeCodeInstaller {

class InstallError : public QuorvelError {
public:
    enum class Case { bundledRuntimeMissing, npmInstallFailed, binaryNotFoundAfterInstall };

    static InstallError bundledRuntimeMissing(const QString &detail);
    static InstallError npmInstallFailed(int exitCode, const QString &lastLines);
    static InstallError binaryNotFoundAfterInstall(const QStringList &searchedPaths);

    Case kind() const { return m_case; }
    QString description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    InstallError(Case kind, QString description);
    Case m_case;
    QString m_description;
    QByteArray m_what;
};

enum class InstallRoute { existingInstallation, systemNpm, bundledRuntime };

struct InstallResult {
    QString binaryPath;
    InstallRoute route;
};

using Progress = std::function<void(const QString &)>;

// The user's home folder (HOME first), ~/.local and ~/.local/bin/claude.
QString userLocalPrefix();
QString userLocalClaudePath();
// Single-quoted for a shell, inner quotes written as '"'"'.
QString shellQuoted(const QString &word);
// ~/.local/bin, /opt/homebrew/bin, /usr/local/bin, then the application's PATH entries.
QString probeSearchPath();

// The probed command's standard output, or nothing (failure, timeout after 10 s, cancellation,
// which ends the shell and its descendants at once).
std::optional<QString> captureStdoutInLoginShell(const QString &command, const CancellationToken &cancellation = {});
std::optional<QString> locateClaudeBinary(const CancellationToken &cancellation = {});
std::optional<QString> locateSystemNpm(const CancellationToken &cancellation = {});

// Runs the command in the login shell, each output line to `progress`; npm gets `timeoutSeconds`,
// after which its whole process tree is ended. Lines of standard output and standard error reach
// `progress` one at a time, each stream's in the order written, all before this returns. Throws
// npmInstallFailed (a timeout is exit 124, its lines led by the words that the time ran out), or
// CancelledError once `cancellation` has ended the shell and its descendants.
void runInLoginShell(const QString &command, const Progress &progress, double timeoutSeconds = 900,
                     const CancellationToken &cancellation = {});

// Existing installation, else the system npm, else the bundled Node.js runtime into ~/.local.
// Writes "dev.claudeCodeInstallSource" and "dev.claudeCodeBinaryPath". Throws InstallError, or
// CancelledError when `cancellation` stopped it (no further route is tried then).
InstallResult install(const Progress &progress, const CancellationToken &cancellation = {});

} // namespace ClaudeCodeInstaller

} // namespace quorvel
