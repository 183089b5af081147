#include "platform/foundation/FileLock.h"

#include "platform/foundation/FileSystemError.h"

#include <QFile>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

using LockClock = std::chrono::steady_clock;
using Identity = std::pair<dev_t, ino_t>;

// Lock files held by threads of this process. flock alone would also exclude them (each
// FileLock opens its own description), but the guard lets them wait on a condition instead of
// polling, and keeps the rule true if a descriptor is ever shared.
class InProcessLocks {
public:
    // Without a deadline it waits until the holder lets go.
    bool acquire(const Identity &identity, std::optional<LockClock::time_point> deadline)
    {
        std::unique_lock guard(m_mutex);
        const auto isFree = [&] { return !m_held.count(identity); };
        bool free = true;
        if (deadline)
            free = m_released.wait_until(guard, *deadline, isFree);
        else
            m_released.wait(guard, isFree);
        if (free)
            m_held.insert(identity);
        return free;
    }
    void release(const Identity &identity)
    {
        {
            const std::lock_guard guard(m_mutex);
            m_held.erase(identity);
        }
        m_released.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    std::set<Identity> m_held;
};

InProcessLocks &inProcessLocks()
{
    // Never destroyed: worker threads may still be waiting on it when the process exits, and
    // destroying a condition variable with waiters blocks until each wait has timed out.
    static auto *locks = new InProcessLocks;
    return *locks;
}

bool flockUntil(int fd, std::optional<LockClock::time_point> deadline)
{
    if (!deadline) {
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR)
                return false;
        }
        return true;
    }
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        const auto now = LockClock::now();
        if (now >= *deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(std::min<LockClock::duration>(pause, *deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

} // namespace

QString FileLock::lockPathFor(const QString &filePath)
{
    return filePath + QStringLiteral(".lock");
}

FileLock::FileLock(const QString &filePath, std::chrono::milliseconds timeout)
    : m_lockPath(lockPathFor(filePath))
{
    const std::optional<LockClock::time_point> deadline =
        timeout == untilReleased ? std::nullopt : std::optional(LockClock::now() + timeout);
    const QByteArray encoded = QFile::encodeName(m_lockPath);
    // A throw below closes the descriptor with the member that holds it.
    m_fd.reset(::open(encoded.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!m_fd.isValid())
        throw FileSystemError::fromErrno(m_lockPath, QStringLiteral("Opening the lock file"));
    struct stat info {};
    if (::fstat(m_fd.get(), &info) != 0)
        throw FileSystemError::fromErrno(m_lockPath, QStringLiteral("fstat"));
    m_device = info.st_dev;
    m_inode = info.st_ino;
    if (!inProcessLocks().acquire({m_device, m_inode}, deadline))
        throw FileSystemError(FileSystemError::Kind::lockTimedOut, m_lockPath);
    if (!flockUntil(m_fd.get(), deadline)) {
        const int error = errno;
        inProcessLocks().release({m_device, m_inode});
        if (error == EWOULDBLOCK)
            throw FileSystemError(FileSystemError::Kind::lockTimedOut, m_lockPath);
        throw FileSystemError(FileSystemError::Kind::ioFailed, m_lockPath, error, QStringLiteral("flock"));
    }
}

FileLock::FileLock(FileLock &&other) noexcept
    : m_lockPath(std::move(other.m_lockPath))
    , m_fd(std::move(other.m_fd))
    , m_device(other.m_device)
    , m_inode(other.m_inode)
{
}

FileLock::~FileLock()
{
    if (!m_fd.isValid())
        return;
    ::flock(m_fd.get(), LOCK_UN);
    m_fd.reset();
    inProcessLocks().release({m_device, m_inode});
}

} // namespace quorvel
