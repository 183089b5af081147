/*
 * Puts a Remotion project into a workspace by copying a template, installs its npm packages on a
 * background executor, and writes a bash launcher that runs the installed CLI. The copy has to
 * come before the installation, which stops when the project has no package.json; the launcher can
 * be written at any point, since it looks for the CLI only when run. The entry points share one
 * piece of state, a mutex-guarded set of project paths that keeps two background installations of
 * one project from overlapping. Progress is otherwise read from disk on each call, so an
 * incomplete installation is tried again by the next request.
 */
#include "shared/runtimes/RemotionWorkspace.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/ErrorText.h"
#include "shared/process/TerminalService.h"
#include "shared/process/TerminalServiceError.h"
#include "shared/runtimes/RuntimePlatformTag.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <mutex>
#include <set>
#include <stdexcept>

namespace quorvel::RemotionWorkspace {

namespace {

// The text starts right after the raw string's opening parenthesis because "#!" must be the file's
// first two bytes. Under "set -u" an unset variable ends the script, hence the ":-" defaults. The
// script changes into the project folder, so relative paths in the arguments resolve there, and
// "exec" hands the CLI's exit status straight to the caller.
const char *const wrapperText = R"WRAPPER(#!/bin/bash
set -euo pipefail

PROJECT_DIR="${QUORVEL_PROJECT_DIR:-$(git rev-parse --show-toplevel 2>/dev/null || pwd)}"
REMOTION_DIR="${QUORVEL_REMOTION_DIR:-$PROJECT_DIR/.quorvel/remotion}"
NODE_BIN="${QUORVEL_NODE:-}"

if [[ -z "$NODE_BIN" ]]; then
  if command -v node >/dev/null 2>&1; then
    NODE_BIN="$(command -v node)"
  else
    echo "Quorvel Node.js runtime is unavailable. Check QUORVEL_NODE before using Remotion." >&2
    exit 1
  fi
fi

REMOTION_BIN="$REMOTION_DIR/node_modules/.bin/remotion"
if [[ ! -x "$REMOTION_BIN" ]]; then
  echo "Quorvel Remotion CLI is missing at $REMOTION_BIN." >&2
  echo "Run 'cd "$REMOTION_DIR" && "${QUORVEL_NPM:-npm}" install --no-audit --no-fund' and retry." >&2
  exit 1
fi

export PATH="$(dirname "$NODE_BIN"):$PATH"
cd "$REMOTION_DIR"
exec "$REMOTION_BIN" "$@")WRAPPER";

// The projects whose hydration runs; guarded by its own mutex, never held across file work.
std::mutex g_inFlightMutex;
std::set<QString> g_inFlight;

QString toolPath(const QString &project)
{
    return project + QStringLiteral("/node_modules/.bin/remotion");
}

QString mediaPackagePath(const QString &project)
{
    return project + QStringLiteral("/node_modules/@remotion/media");
}

// Runs npm in the project through the application's runner; throws its error.
void runNpm(const QString &npm, const QString &project, const QStringList &arguments,
            const QMap<QString, QString> &environment, std::chrono::milliseconds timeout)
{
    TerminalRunOptions options;
    options.arguments = arguments;
    options.environment = environment;
    options.workingDirectory = project;
    // The runner takes fractional seconds, so 1500 ms becomes 1.5 rather than being cut to 1.
    options.timeout = std::chrono::duration<double>(timeout).count();
    TerminalService::runExecutablePath(npm, options);
}

} // namespace

QString hostNodeArchitecture()
{
    // Every architecture other than arm64 is reported as x64; there is no third answer and no
    // error.
    return RuntimePlatformTag::npmArchitecture() == QLatin1String("arm64") ? QStringLiteral("arm64")
                                                                            : QStringLiteral("x64");
}

QString projectDirectory(const QString &workspace)
{
    return Paths::standardized(workspace) + QStringLiteral("/.quorvel/remotion");
}

QString wrapperScriptText()
{
    return QString::fromUtf8(wrapperText);
}

void deployRemotionWorkspace(const QString &workspaceFolder, const FolderProvider &templateDirectory, const Log &log)
{
    const QString workspace = Paths::standardized(workspaceFolder);
    const QString project = projectDirectory(workspace);
    try {
        FileOps::makeFolderInside(workspace, QStringLiteral(".quorvel"));
        // npm runs in the project later: a link planted in its place goes, never what it leads to.
        if (FileOps::isSymbolicLink(project))
            FileOps::removeItem(project);
        // A folder that already has package.json is left untouched, so edits made in the workspace
        // survive later preparations. Without that file hydration could never run, so the folder
        // is cleared and copied afresh.
        if (FileOps::itemExists(project)) {
            if (QFileInfo::exists(project + QStringLiteral("/package.json"))) {
                log(QStringLiteral("Remotion workspace already present at ") + project);
                return;
            }
            FileOps::removeItem(project);
        }
        // The provider is asked only when a copy is really needed; what it throws ends in the
        // handler below as a log line.
        FileOps::copyItem(templateDirectory(), project);
        log(QStringLiteral("Deployed Remotion workspace to ") + project);
    } catch (const std::exception &error) {
        log(QStringLiteral("Failed to deploy Remotion workspace: ") + errorText(error));
    }
}

void deployRemotionWrapperScript(const QString &workspaceFolder, const Log &log)
{
    const QString workspace = Paths::standardized(workspaceFolder);
    try {
        const QString wrapper = FileOps::makeFolderInside(workspace, QStringLiteral(".quorvel/bin")) + QStringLiteral("/remotion");
        AtomicFile::write(wrapper, QByteArray(wrapperText), 0755);
        log(QStringLiteral("Deployed Remotion wrapper script to ") + wrapper);
    } catch (const std::exception &error) {
        log(QStringLiteral("Failed to deploy Remotion wrapper script: ") + errorText(error));
    }
}

void hydrateRemotionWorkspaceIfNeeded(const QString &workspace, bool skip, FolderProvider nodeDirectory, Log log,
                                      std::chrono::milliseconds timeout)
{
    if (skip)
        return;
    // The key is the standardized project path, the same one isRemotionHydrationInFlight()
    // computes, so both must keep deriving it through projectDirectory().
    const QString key = projectDirectory(workspace);
    {
        const std::lock_guard lock(g_inFlightMutex);
        // insert() reports false when the key is already present, which makes the test and the
        // claim one step under the lock. The key is claimed before the work is posted, so a second
        // request is dropped even while the first still waits for a thread.
        if (!g_inFlight.insert(key).second)
            return;
    }
    // Everything is captured by value because the task outlives this call and its parameters.
    BlockingExecutor::shared().post([workspace, key, nodeDirectory = std::move(nodeDirectory), log = std::move(log), timeout] {
        try {
            runRemotionHydration(workspace, nodeDirectory, log, timeout);
        } catch (const std::exception &error) {
            // Catching here lets control reach the erase below; otherwise a failed run would leave
            // its key behind and block later hydrations of the project.
            log(QStringLiteral("Failed to install Remotion dependencies: ") + errorText(error));
        }
        const std::lock_guard lock(g_inFlightMutex);
        g_inFlight.erase(key);
    });
}

bool isRemotionHydrationInFlight(const QString &workspace)
{
    const std::lock_guard lock(g_inFlightMutex);
    return g_inFlight.count(projectDirectory(workspace)) > 0;
}

// Calling this directly bypasses the in-flight set, so such a caller has to prevent overlapping
// runs on one project itself.
void runRemotionHydration(const QString &workspace, const FolderProvider &nodeDirectory, const Log &log,
                          std::chrono::milliseconds timeout)
{
    const QString project = projectDirectory(workspace);
    // npm writes wherever the project leads; a linked project folder must stay in the workspace.
    if (QFileInfo::exists(project) && !Paths::isInside(project, Paths::standardized(workspace))) {
        log(QStringLiteral("Failed to install Remotion dependencies: ") + project
            + QStringLiteral(" leads outside the workspace"));
        return;
    }
    const QString manifest = project + QStringLiteral("/package.json");
    if (!QFileInfo::exists(manifest)) {
        log(QStringLiteral("Remotion workspace missing package.json at ") + manifest
            + QStringLiteral(" — skipping dependency hydration"));
        return;
    }
    const QString tool = toolPath(project);
    const QString media = mediaPackagePath(project);
    // Taken before npm runs, because it later decides whether node_modules is kept. exists()
    // follows links, so a dangling .bin/remotion counts as missing.
    const bool hadTool = QFileInfo::exists(tool);
    if (hadTool && QFileInfo::exists(media))
        return;

    QString nodeFolder;
    try {
        // Node.js is resolved only after the early return above, so a complete project needs no
        // provider.
        nodeFolder = nodeDirectory();
    } catch (const std::exception &error) {
        log(QStringLiteral("Could not resolve bundled Node.js for Remotion hydration: ") + errorText(error));
        return;
    }
    const QString npm = nodeFolder + QStringLiteral("/npm");
    if (!TerminalService::isExecutableFile(npm)) {
        log(QStringLiteral("Bundled npm executable not found at ") + npm + QStringLiteral(" — skipping Remotion hydration"));
        return;
    }
    const QString npmHome = workspace + QStringLiteral("/.quorvel/npm-home");
    const QString npmCache = workspace + QStringLiteral("/.quorvel/npm-cache");
    try {
        FileOps::makeFolderInside(workspace, QStringLiteral(".quorvel/npm-home"));
        FileOps::makeFolderInside(workspace, QStringLiteral(".quorvel/npm-cache"));
    } catch (const std::exception &error) {
        log(QStringLiteral("Failed to create Remotion npm directories: ") + errorText(error));
        return;
    }

    const QString inheritedPath = QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH"));
    // With "/rt/bin" as the node folder and "/usr/bin:/bin" inherited, PATH becomes
    // "/rt/bin:/usr/bin:/bin", so the given Node.js is found first. An empty inherited PATH adds
    // no colon, since an empty entry would mean the current directory. HOME and the cache point
    // into the workspace, keeping npm's per-user files there.
    const QMap<QString, QString> environment{
        {QStringLiteral("PATH"), inheritedPath.isEmpty() ? nodeFolder : nodeFolder + QLatin1Char(':') + inheritedPath},
        {QStringLiteral("HOME"), npmHome},
        {QStringLiteral("npm_config_cache"), npmCache},
        {QStringLiteral("npm_config_audit"), QStringLiteral("false")},
        {QStringLiteral("npm_config_fund"), QStringLiteral("false")},
        {QStringLiteral("npm_config_update_notifier"), QStringLiteral("false")},
        {QStringLiteral("npm_config_platform"), RuntimePlatformTag::npmPlatform()},
        {QStringLiteral("npm_config_arch"), hostNodeArchitecture()},
    };

    // Without the CLI, whatever node_modules holds is the remnant of a cut-off install.
    const QString modules = project + QStringLiteral("/node_modules");
    // When the CLI exists and only the media package is absent, node_modules stays and npm
    // completes it. If the remnant can't be removed, the run ends instead of installing over it.
    if (!hadTool && FileOps::itemExists(modules)) {
        try {
            FileOps::removeItem(modules);
        } catch (const FileSystemError &error) {
            log(QStringLiteral("Failed to remove stale Remotion node_modules: ") + error.description());
            return;
        }
    }
    const QStringList install{QStringLiteral("install"), QStringLiteral("--no-audit"), QStringLiteral("--no-fund")};
    try {
        runNpm(npm, project, install, environment, timeout);
    } catch (const TerminalServiceError &error) {
        log(QStringLiteral("Failed to install Remotion dependencies: ") + error.description());
        return;
    }
    if (!QFileInfo::exists(media)) {
        if (const std::optional<QString> version = installedRemotionVersion(project)) {
            try {
                runNpm(npm, project, install + QStringList{QStringLiteral("--no-save"), QStringLiteral("@remotion/media@") + *version},
                       environment, timeout);
            } catch (const TerminalServiceError &error) {
                log(QStringLiteral("Failed to install @remotion/media: ") + error.description());
                return;
            }
        }
    }
    // npm returning without an error doesn't prove that both packages arrived, so the disk is
    // checked once more; this only logs.
    if (!QFileInfo::exists(tool))
        log(QStringLiteral("Remotion CLI is still missing after hydration at ") + tool);
    if (!QFileInfo::exists(media))
        log(QStringLiteral("@remotion/media is still missing after hydration at ") + media);
}

std::optional<QString> installedRemotionVersion(const QString &project)
{
    QByteArray bytes;
    try {
        bytes = BoundedFile::read(project + QStringLiteral("/node_modules/remotion/package.json"), BoundedFile::mebibyte);
    } catch (const FileSystemError &) {
        return std::nullopt;
    }
    // Malformed JSON yields an empty object and a missing key an undefined value, so the one
    // isString() test covers both as well as a version of another type.
    const QJsonValue version = QJsonDocument::fromJson(bytes).object().value(QStringLiteral("version"));
    if (!version.isString())
        return std::nullopt;
    // The result becomes part of an npm package specifier, so "4.0.100\n" must be reduced to
    // "4.0.100", and a blank version counts as none.
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(version.toString());
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace quorvel::RemotionWorkspace
