#pragma once

#include <QString>

namespace quorvel::FCPWorkspaceLayoutMigration {

enum class Outcome { nothingToMove, moved, bothExist };

// Earlier builds of the panel made a library's workspace at
// "<root>/FinalCutWorkspaces/<folder name>_library/workspace", where the companion does not look.
// Moves such a folder, chats and all, to "<root>/FinalCutWorkspaces/<folder name>/_library". A
// folder already there is never replaced (both are then left as they are), and a symbolic link
// is neither followed nor moved. Throws FileSystemError when the move fails; the earlier folder
// is then still whole.
Outcome moveEarlierLibraryWorkspace(const QString &libraryPath, const QString &rootPath);

// Moves a folder to a path that must not exist yet: renamed in one step on one file system;
// across file systems copied, verified and only then removed (copyVerifyRemove).
void moveFolder(const QString &source, const QString &destination);

// Copies source under a staging name beside destination, checks that the copy holds the same
// entries (kinds, sizes, link targets), renames it to destination and only then removes source.
// A failed or unequal copy is removed and source left as it was.
void copyVerifyRemove(const QString &source, const QString &destination);

} // namespace quorvel::FCPWorkspaceLayoutMigration
