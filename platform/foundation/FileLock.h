#pragma once

#include "platform/foundation/UniqueFd.h"

#include <QString>

#include <chrono>

#include <sys/types.h>

namespace quorvel {

// An exclusive advisory lock on the sibling "<name>.lock" of a file, held for the life of the
// object. It excludes other processes (flock on the lock file) and other threads of this
// process (an in-process guard keyed by the lock file's identity), and waits at most the
// given bound before throwing FileSystemError::Kind::lockTimedOut. The lock file is created
// on first use (0600), never written to and never deleted, so every process locks the same
// inode. The lock is not re-entrant: a thread that locks a file it already holds waits out the
// bound and gets lockTimedOut. A timeout of zero tries once; untilReleased waits for as long
// as another holder keeps the lock.
class FileLock {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{10000};
    static constexpr std::chrono::milliseconds untilReleased = std::chrono::milliseconds::max();

    explicit FileLock(const QString &filePath, std::chrono::milliseconds timeout = defaultTimeout);
    ~FileLock();
    FileLock(FileLock &&other) noexcept;
    FileLock &operator=(FileLock &&) = delete;
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // "<filePath>.lock".
    static QString lockPathFor(const QString &filePath);
    const QString &lockPath() const { return m_lockPath; }

private:
    QString m_lockPath;
    UniqueFd m_fd;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

} // namespace quorvel
