#pragma once

#include <QString>

namespace quorvel::Paths {

// name below folder: one "/" between them, none added after a folder that already ends in one
// (the root). Nothing is cleaned up or resolved.
QString joined(const QString &folder, const QString &name);

// Lexical clean-up: "." and ".." resolved textually, repeated and trailing "/" dropped; a
// relative path is taken from the current folder. No file system access.
QString standardized(const QString &path);

// The physical path: symbolic links are followed component by component as far as the items
// exist (a dangling link is followed too), ".." after a link steps out of the link's target as
// the kernel would, and the part that does not exist yet is appended lexically. Loops give up
// after 40 links and keep the rest lexical.
QString resolved(const QString &path);

// Whether path lies inside root after both are resolved; the root itself counts as inside.
// "/a/bc" is not inside "/a/b", and a path that leaves root through a symbolic link is outside.
bool isInside(const QString &path, const QString &root);

// "file://" followed by the percent-encoded absolute path (UTF-8; the characters a URL path
// allows are kept), with a trailing "/" for a folder when isDirectory.
QString fileURLText(const QString &path, bool isDirectory = false);
// The local path of a "file://" URL text, or an empty string for any other text.
QString pathFromFileURLText(const QString &urlText);

// The key that identifies a workspace folder: the standardized path in lower case.
QString workspaceKey(const QString &path);

// The private per-user temporary root "$TMPDIR/quorvel-<uid>-tmp", created 0700 when missing.
// Throws FileSystemError (unsafeTemporaryRoot) when the item there is a symbolic link, not a
// folder, owned by another user, or open to group or others: scratch files never go where
// someone else can read or swap them.
QString privateTemporaryRoot();
// "$TMPDIR/quorvel-<uid>-runs", made and checked as the private root: where running processes
// keep the journals of what they must not leave behind (TrackedPath), apart from their scratch.
QString runJournalRoot();

// A path in the private root named "quorvel-<purpose>-<UUID><suffix>" (upper-case UUID).
// Nothing is created.
QString temporaryItemPath(const QString &purpose, const QString &suffix = {});
// Creates such a folder (0700) and returns its path. Throws FileSystemError.
QString makeTemporaryDirectory(const QString &purpose);

// ---- Sockets ---------------------------------------------------------------------------------
// A Unix socket address holds a path of at most this many bytes (its array less the final NUL),
// so sockets live in a short folder whatever $TMPDIR is.
inline constexpr qsizetype maximumSocketPathBytes = 107;
// The room kept below the runtime folder for our longest socket name ("quorvel/<service>.sock").
inline constexpr qsizetype socketNameAllowance = 64;

// The short private folder every socket lives under: $XDG_RUNTIME_DIR when a socket name of
// socketNameAllowance bytes fits below it, else "/tmp/quorvel-<uid>-run". Nothing is created.
QString socketRuntimeDirectory();
// socketRuntimeDirectory(), with our own /tmp folder created 0700 when missing and checked like
// the private temporary root. Throws FileSystemError (unsafeTemporaryRoot).
QString preparedSocketRuntimeDirectory();
// A new folder (0700) "/tmp/quorvel-<uid>-run/<purpose>-XXXXXX" for the sockets of one run of
// the tests, a benchmark or the demo. Throws FileSystemError.
QString makeSocketScratchDirectory(const QString &purpose);
// Throws FileSystemError (socketPathTooLong) when path does not fit a socket address.
void checkSocketPath(const QString &path);

// A folder that the desktop shows as one document: its contents are never listed. Linux has no
// package flag, so a folder counts as a package by the extensions of the bundle formats this
// system meets (applications, plug-ins, Final Cut libraries, document packages).
bool isPackageDirectoryName(const QString &name);

} // namespace quorvel::Paths
