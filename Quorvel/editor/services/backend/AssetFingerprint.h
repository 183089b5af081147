#pragma once

#include <QString>

#include <optional>

namespace quorvel {

// What was recorded for a workspace file when it last entered the project.
struct StoredWorkspaceFingerprint {
    std::optional<QString> contentMD5;
    std::optional<QString> quickHash;
    std::optional<quint64> fileSizeBytes;
    std::optional<double> modificationTimeSeconds; // since 1970
};

// Identifies asset files by their content and tells cheaply whether a workspace file still holds
// what was recorded for it. Every function is synchronous, may be called from any thread, and
// never throws: a file that cannot be examined gives an absent result and a warning under
// "AssetFingerprint". Files are read only when they are regular files reached without following
// a final symbolic link (an agent may plant a link to a private file in a workspace).
namespace AssetFingerprint {

// MD5 of every byte, 32 lower-case hexadecimal characters, read 1 MiB at a time.
std::optional<QString> contentMD5(const QString &path);
// MD5 of the first 64 KiB and, for larger files, of the last 64 KiB; absent for an empty file.
std::optional<QString> quickHash(const QString &path);
std::optional<double> modificationTime(const QString &path);
std::optional<quint64> fileSize(const QString &path);

// Whether the file's full MD5 was found equal to the recorded one at its current modification time.
bool matchesVerifiedModificationTime(const QString &path);

// Whether the file's content differs from the recorded fingerprint, deciding by the cheapest
// test that can: recorded time, size, quick hash, the verified times, and only then the full MD5.
// `changedWhenUnreadable` answers when the full MD5 is needed and cannot be computed.
bool hasContentChanged(const QString &path, const StoredWorkspaceFingerprint &stored, bool changedWhenUnreadable);

inline constexpr qint64 chunkBytes = 1024 * 1024;
inline constexpr qint64 quickWindowBytes = 64 * 1024;

} // namespace AssetFingerprint

} // namespace quorvel
