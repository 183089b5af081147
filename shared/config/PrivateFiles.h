#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Files that hold secrets of this user (session snapshots, tokens): private folders and a
// size-capped reader that takes only regular files.
namespace quorvel::PrivateFiles {

// Creates the folder with its parents and gives it mode 0700, also when it already existed.
// Throws FileSystemError.
void prepareDirectory(const QString &folder);

// The file's bytes; nothing when no file is there. Symbolic links, non-regular files and
// files over maxBytes throw FileSystemError, so a planted link or FIFO never blocks or leaks.
std::optional<QByteArray> read(const QString &path, qint64 maxBytes = 1024 * 1024);

} // namespace quorvel::PrivateFiles
