#pragma once

// Small text and file rules shared by media indexing and the semantic preflight.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel::MediaText {

// Trimmed names, blanks dropped, each name once compared without letter case; the first form
// and the order stay.
QStringList uniqueTrimmedCaseInsensitive(const QStringList &names);
// Trimmed present texts, blanks dropped, repeats (exact comparison) dropped, first-seen order kept.
QStringList uniqueTrimmedStrings(const QList<std::optional<QString>> &texts);
// Trimmed, lower-cased; "required" when absent or blank.
QString normalizedPreprocessingStatus(const std::optional<QString> &status);

// The current wall time as "2025-03-07T14:05:09Z".
QString nowText();

// "<workspace>/<relative>", the workspace path standardized.
QString inWorkspace(const QString &workspacePath, const QString &relativePath);

// The whole file through the bounded reader, as UTF-8; nothing when it is missing, not a
// regular file, too large (logged, naming the file and the bound) or not UTF-8. For the small
// text files of summary folders.
std::optional<QString> readSmallText(const QString &path);
// The same for bytes.
std::optional<QByteArray> readSmallFile(const QString &path);

// Whether a regular file (links followed) exists at path.
bool isRegularFile(const QString &path);
bool isDirectory(const QString &path);
// Whether path names a regular file, links followed, whether or not this user may read it: what
// a named pipe called "clip.mov" is not.
bool isRegularFileFollowingLinks(const QString &path);

} // namespace quorvel::MediaText
