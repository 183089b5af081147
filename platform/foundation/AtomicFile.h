#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

#include <sys/types.h>

namespace quorvel::AtomicFile {

// Permission bits of secrets (session snapshots, tokens) and of ordinary per-user files.
inline constexpr mode_t secretMode = 0600;
inline constexpr mode_t defaultMode = 0644;

// Which temporary files of earlier writes, killed part-way, a write clears once it has renamed
// its own: those of its own file, or, for a folder of files that each write names afresh (time
// stamped copies), those of every file there whose name ends as this one's does (".yaml").
enum class Leftovers { ofThisFile, ofThisSuffix };

// Replaces path with bytes in one step: a reader sees the old file or the new one, never a
// half-written one. The temporary file is made in the same folder and given its final mode
// before the first byte is written, so a secret is never readable by others, not even briefly;
// it is synced, then renamed over path, and the folder is synced. With no mode, an existing
// file keeps its mode and a new one gets defaultMode. The folder must exist.
// The temporary file is locked from its creation until its rename, and the write then removes
// the `leftovers` that no live write holds and that were last changed before it began.
// Throws FileSystemError.
void write(const QString &path, const QByteArray &bytes, std::optional<mode_t> mode = std::nullopt,
           Leftovers leftovers = Leftovers::ofThisFile);

// Removes from `folder` the temporary files that writes of this kind left when their process was
// killed: hidden regular files named ".<name>.tmp-XXXXXX", not links, that no live write holds
// and that were last changed more than leftoverAge ago. Nothing else in the folder is looked at,
// nor a folder that is a link. Returns how many went; never throws (a folder that cannot be listed
// holds nothing to remove).
inline constexpr std::chrono::seconds leftoverAge{60};
int removeLeftovers(const QString &folder);

// write() while holding the sibling "<name>.lock" (see FileLock): for files another process reads.
void writeLocked(const QString &path, const QByteArray &bytes, std::optional<mode_t> mode = std::nullopt,
                 std::chrono::milliseconds lockTimeout = std::chrono::seconds(10));

} // namespace quorvel::AtomicFile
