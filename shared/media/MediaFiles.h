#pragma once

#include <QString>

#include <optional>

namespace quorvel::MediaFiles {

// A path as ffmpeg and ffprobe must see it: absolute and behind the "file:" protocol, so a
// name such as "concat:a|b" or "http:x" is never taken for a protocol of its own.
QString toolPathArgument(const QString &path);

// The size of the item at path, without following a final symbolic link; nothing when it
// cannot be read.
std::optional<qint64> fileSize(const QString &path);

// The lower-cased extension of the last path component ("" when it has none).
QString lowerExtension(const QString &path);

// "<prefix><UUID>" inside folder, the UUID in upper-case hyphenated form.
QString uniqueChildPath(const QString &folder, const QString &prefix);

// Creates folder with its parents; throws FileSystemError when it cannot.
void makeFolder(const QString &folder);

// Removes whatever is at path (a folder with its contents); a missing item is fine. Throws
// FileSystemError.
void removeIfPresent(const QString &path);

// Removes a file or link about to be replaced by an output; a missing one is fine, and a folder
// is left alone (the tool that writes there then fails). Throws FileSystemError.
void removeOutputFile(const QString &path);

} // namespace quorvel::MediaFiles
