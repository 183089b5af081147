#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quorvel::FileOps {

// Removes the item at path without following symbolic links: a link is removed, never its
// target, and a folder's contents are removed through descriptors opened with O_NOFOLLOW, so
// a link swapped in during the walk is unlinked rather than entered. A missing item is not an
// error when missingOk. Throws FileSystemError.
void removeItem(const QString &path, bool missingOk = false);

// removeItem(path, true) for a scratch item whose staying behind harms nothing (an extract, a
// recording, a decoded copy): a failure to remove it is ignored and nothing is reported.
void discardItem(const QString &path);

// Copies source to destination, which must not exist. Folders are copied recursively, regular
// files with their permission bits, symbolic links as links with the same target text.
// Throws FileSystemError (itemExists when the destination is taken).
void copyItem(const QString &source, const QString &destination);

// Copies the regular file at source into a new file of folder, created exclusively and
// without following a symbolic link at its name (O_CREAT | O_EXCL | O_NOFOLLOW), so that
// nothing already there, a link an agent planted included, is written through or replaced.
// A name that is taken gives way to "<stem>-2<suffix>", "<stem>-3<suffix>" and so on (at most
// 100 tries; the suffix starts at the name's last "."), unless giveWayWhenTaken is false, when a
// taken name fails at once. Returns the path of the new file. On a failure nothing is left
// behind. Throws FileSystemError (itemExists when every name tried is taken).
QString copyIntoNewFile(const QString &source, const QString &folder, const QString &name,
                        bool giveWayWhenTaken = true);

// Copies the regular file at source to destination whole or not at all: under a hidden name in
// destination's folder, with the source's permission bits, then moved in without replacing
// anything, so that a copy cut short (a full disk, a crash) never stands under the destination's
// name as if whole. On a failure nothing is left behind. Throws FileSystemError (itemExists when
// the destination is taken).
void copyFileWhole(const QString &source, const QString &destination);

// Moves the item at source to destination in one step, never replacing what is there: rename()
// would overwrite a file that appeared at the destination meanwhile. On a file system without
// RENAME_NOREPLACE a regular file is linked at the destination and then unlinked at the source,
// which refuses a taken name just the same. Throws FileSystemError (itemExists when the
// destination is taken).
void moveItemNoReplace(const QString &source, const QString &destination);

// Writes bytes to path as a private file (mode 0600) of a folder this run made for itself: created,
// or emptied first when the run has already written it, never through a symbolic link at its name.
// Not synced: a working file that goes with its folder when the run ends needs no durability, and
// a sync waits on every other write of the file system. Throws FileSystemError.
void writeWorkingFile(const QString &path, const QByteArray &bytes);

// Makes the folder root/relative and every folder between them, each a real folder: a symbolic
// link in the way is removed (the link itself, never what it points to) and a new folder made in
// its place, so whatever is later created or written below the result stays inside root, which
// an agent working there cannot change. The walk goes through descriptors opened with
// O_NOFOLLOW, so a link swapped in meanwhile is never followed either. `relative` is made of
// plain names ("a/b"; no "." or ".."); any other item in the way (a file) is an error, never
// removed. Returns the folder's path. Throws FileSystemError.
QString makeFolderInside(const QString &root, const QString &relative);

// Makes the folder at path and every missing folder above it (default attributes); a folder, or a
// link to one, already there is fine. Throws FileSystemError with the system's reason for the
// first folder that cannot be made ("Not a directory" where a file stands in the way).
void makeFolders(const QString &path);

// The names in the folder of descriptor `folderFd` ("." and ".." left out), read through that
// descriptor, which stays the caller's for its *at calls; `path` names the folder in errors.
std::vector<QByteArray> entryNamesAt(int folderFd, const QString &path);

// Whether anything (including a dangling symbolic link) exists at path.
bool itemExists(const QString &path);
bool isSymbolicLink(const QString &path);

// The target text of the symbolic link at path, as written; absent when path is no link or
// cannot be read.
std::optional<QString> linkTarget(const QString &path);

// What the item at path is itself: a symbolic link is reported as a link, never followed.
enum class ItemKind { absent, regularFile, directory, symbolicLink, other };
// Throws FileSystemError when the item cannot be examined; a missing item is absent.
ItemKind itemKind(const QString &path);

// The names in the folder at path ("." and ".." left out), sorted by their UTF-16 code units;
// names beginning with "." only when includeHidden. A link to a folder is listed as the folder.
// Throws FileSystemError when the folder cannot be read.
QStringList folderEntryNames(const QString &path, bool includeHidden = false);

// A single path component that cannot step out of its folder: not empty, not "." or "..",
// no "/" and no NUL.
bool isSafeFileName(const QString &name);

// The regular files below a folder at every depth, as the user's file browser shows them: hidden
// entries and the contents of packages left out, links never followed, so the walk neither leaves
// the folder nor loops. A folder that cannot be read is passed over.
QStringList regularFilesBelow(const QString &folder);

} // namespace quorvel::FileOps
