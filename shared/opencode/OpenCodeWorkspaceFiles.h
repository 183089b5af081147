#pragma once

#include <QString>

#include <optional>

namespace quorvel {

// What a workspace needs before its OpenCode server starts: a free loopback port, folders that
// must exist, its profile (a Final Cut or an editor workspace) and the agent instructions file
// the configuration names. Stateless; every call runs on the caller's thread.
namespace OpenCodeWorkspaceFiles {

inline constexpr int portRangeStart = 49152;
inline constexpr int portRangeEnd = 65535;
inline constexpr const char *instructionsRelativePath = ".opencode/quorvel-instructions.md";
inline constexpr const char *finalCutProfile = "final_cut";

// A port of the dynamic range that was free on 127.0.0.1 a moment ago (up to 100 random
// tries). Throws OpenCodeError::configurationError "Could not find a free port".
int findFreePort();

// Makes the folder (with its parents) unless it exists; `description` names it in the errors,
// which are OpenCodeError::configurationError.
void ensureDirectory(const QString &path, const QString &description);
// Makes <workspace>/<relative> and the folders between as real folders of the workspace, a link
// an agent planted in the way replaced by a folder (FileOps::makeFolderInside), so nothing written
// below it lands outside. Returns its path; errors are OpenCodeError::configurationError naming
// `description`.
QString ensureWorkspaceDirectory(const QString &workspace, const QString &relative, const QString &description);
// Replaces the file with an empty one (its folder made first). Throws FileSystemError.
void createEmptyFile(const QString &path);

// The most of "workspace.json" the profile read takes: as much as the background agent takes of
// the same file when it reads its workspace, so every workspace it can serve reads right here.
inline constexpr qint64 workspaceMetadataMaxBytes = 8 * 1024 * 1024;
// "workspaceProfile" of <workspace>/workspace.json, trimmed; none when unreadable or absent. A
// file larger than workspaceMetadataMaxBytes is refused with a warning in the log.
std::optional<QString> workspaceProfile(const QString &workspacePath);

// Writes the instructions text that fits the workspace's profile; gives its relative path.
QString writeInstructionsFile(const QString &workspacePath);
QString writeFinalCutInstructionsFile(const QString &filePath);
// The two texts, as written.
QString finalCutInstructionsText();
QString editorInstructionsText();

// Removes an agent file earlier versions generated into the workspace, keeping one the user
// wrote. Gives whether it was removed.
bool removeLegacyReasoningAdvisor(const QString &workspacePath, bool writesLog = true);

} // namespace OpenCodeWorkspaceFiles

} // namespace quorvel
