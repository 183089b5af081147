#pragma once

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

// The whole file. Throws FileSystemError when it cannot be opened or read.
QByteArray readWholeFile(const QString &path);

} // namespace quorvel::WorkspaceFiles
