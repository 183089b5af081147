#pragma once

#include <QString>

#include <optional>

namespace quorvel {

// Seeds a Final Cut chat workspace with what Claude Code needs there: its project settings
// (sanitised), the tool scripts and skills of the application's resources, the per-workspace
// Python environment, the Remotion project with its wrapper script, and a background install of
// that project's dependencies. The copying is skipped while the workspace's prepare stamp
// matches this build's version and every seeded file is in place.
//
// Failures of the preparer's own checks are FinalCutRuntimeError; file-system failures come
// through unchanged.
namespace FCPClaudeCodeWorkspacePreparer {

// Runs prepare() on the one process-wide seed queue, waiting for it; preparations of all
// workspaces take turns.
void prepareSerialized(const QString &workspacePath);
void prepare(const QString &workspacePath);

// QUORVEL_APP_RESOURCES_DIR when not blank, else the bundle's resources folder.
std::optional<QString> resourcesDirectory();
// QUORVEL_CLI when it names an executable file, else "QuorvelCLI/quorvel" of the resources.
std::optional<QString> resolveCLIPath();
// The first folder holding an executable "node": the managed runtime, then the resources' own.
std::optional<QString> nodeBinDirectory();

// "<version>-release", or nothing when the running build has no version.
std::optional<QString> currentStamp();
// The version that stamps prepared workspaces; none gives back the build's own: its build
// number, or its marketing version when it has none.
void setVersionForTesting(const std::optional<QString> &version);

// Removes "defaultMode" and folds a non-empty "ask" list into "deny" in the permissions of a
// settings.local.json document, and writes it back pretty-printed with sorted keys.
void sanitizeLocalSettings(const QString &path);

} // namespace FCPClaudeCodeWorkspacePreparer

} // namespace quorvel
