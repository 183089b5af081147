#pragma once

#include "platform/foundation/BoundedFile.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quorvel::WorkspaceFiles {

// Creates a folder with its missing intermediate folders; an existing folder is fine.
// Throws FileSystemError for the first folder that cannot be made.
void createDirectories(const QString &path);

// Agents can place symbolic links anywhere in their workspace, so every write first checks
// that the target's folder, links followed, still lies inside the workspace root. Throws
// WorkspaceError::invalidWorkspacePath with the target when it does not.
void requireInsideWorkspace(const QString &workspaceRoot, const QString &targetPath);

// requireInsideWorkspace, then the target's folder created, then an atomic replacement.
void writeInsideWorkspace(const QString &workspaceRoot, const QString &targetPath, const QByteArray &bytes);

// Caps for BoundedFile::read of the files the agent keeps in a workspace. The running agent
// can put anything in their place; the caps stand far above what this system writes.
// Small: workspace.json, the turn-target file, session state files, bundled prompt seeds.
inline constexpr qint64 smallFileCap = 8 * BoundedFile::mebibyte;
// Large: chat threads with their transcripts, the media manifest, library snapshots.
inline constexpr qint64 largeFileCap = 64 * BoundedFile::mebibyte;

} // namespace quorvel::WorkspaceFiles
