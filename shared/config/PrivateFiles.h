#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Files that hold secrets of this user (session snapshots, tokens): private folders, and the
// bounded reader with "no file" as an answer rather than an error.
namespace quorvel::PrivateFiles {

// Creates the folder with its parents and gives it mode 0700, also when it already existed.
// Throws FileSystemError.
void prepareDirectory(const QString &folder);

// The file's bytes through BoundedFile; nothing when no file is there. Non-regular files and
// files over maxBytes throw FileSystemError.
std::optional<QByteArray> read(const QString &path, qint64 maxBytes);

} // namespace quorvel::PrivateFiles
