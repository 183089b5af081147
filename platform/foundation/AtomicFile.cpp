#include "platform/foundation/AtomicFile.h"

#include "platform/foundation/FileLock.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/PosixIO.h"
#include "platform/foundation/UniqueFd.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::AtomicFile {

namespace {

// Closes the descriptor and removes the temporary file unless the rename took it over.
class TemporaryFile {
public:
    explicit TemporaryFile(QByteArray pattern) : m_path(std::move(pattern))
    {
        m_fd = mkostemp(m_path.data(), O_CLOEXEC);
        m_created = m_fd >= 0;
        // Held until the descriptor closes: a later clean-up leaves a file that a live write holds.
        if (m_created)
            ::flock(m_fd, LOCK_EX);
    }
    ~TemporaryFile()
    {
        closeDescriptor();
        if (m_created && !m_committed)
            ::unlink(m_path.constData());
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    const QByteArray &path() const { return m_path; }
    int closeDescriptor()
    {
        int result = 0;
        if (m_fd >= 0)
            result = ::close(m_fd);
        m_fd = -1;
        return result;
    }
    void markCommitted() { m_committed = true; }

private:
    QByteArray m_path;
    int m_fd = -1;
    bool m_created = false;
    bool m_committed = false;
};

mode_t modeFor(const QByteArray &path, std::optional<mode_t> requested)
{
    if (requested)
        return *requested & 07777;
    struct stat existing {};
    if (::stat(path.constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        return existing.st_mode & 07777;
    return defaultMode;
}

void syncFolder(const QByteArray &folder)
{
    // Best effort: the rename is already visible; this only makes it durable across a crash.
    const UniqueFd fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.isValid())
        ::fsync(fd.get());
}

QByteArray temporaryPattern(const QByteArray &folder, const QString &fileName)
{
    return folder + "/." + QFile::encodeName(fileName) + ".tmp-XXXXXX";
}

bool isLeftoverName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.tmp-[A-Za-z0-9]{6}$"));
    return pattern.match(name).hasMatch();
}

// Whether the file at `path` (not followed if a link) is a regular file of ours, old enough, that
// no live write holds; the caller removes it only then.
bool isAbandoned(const QByteArray &path)
{
    const UniqueFd fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (!fd.isValid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    const auto changed = std::chrono::system_clock::time_point(std::chrono::seconds(info.st_mtim.tv_sec));
    if (std::chrono::system_clock::now() - changed < leftoverAge)
        return false;
    // Released with our descriptor; a writer never opens its temporary file again by name.
    return ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

} // namespace

int removeLeftovers(const QString &folder)
{
    int removed = 0;
    // Through a link the folder would be someone else's.
    if (QFileInfo(folder).isSymLink())
        return removed;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (!isLeftoverName(name))
            continue;
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        if (isAbandoned(path) && ::unlink(path.constData()) == 0)
            ++removed;
    }
    return removed;
}

void write(const QString &path, const QByteArray &bytes, std::optional<mode_t> mode)
{
    const QByteArray target = QFile::encodeName(path);
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.path());
    const mode_t finalMode = modeFor(target, mode);

    TemporaryFile temporary(temporaryPattern(folder, info.fileName()));
    if (!temporary.isOpen())
        throw FileSystemError::fromErrno(path, QStringLiteral("Creating a temporary file"));
    // mkostemp creates 0600; the final mode is set before any content exists.
    if (::fchmod(temporary.fd(), finalMode) != 0)
        throw FileSystemError::fromErrno(path, QStringLiteral("fchmod"));
    if (!PosixIO::writeAll(temporary.fd(), bytes))
        throw FileSystemError::fromErrno(path, QStringLiteral("write"));
    if (::fsync(temporary.fd()) != 0)
        throw FileSystemError::fromErrno(path, QStringLiteral("fsync"));
    if (temporary.closeDescriptor() != 0)
        throw FileSystemError::fromErrno(path, QStringLiteral("close"));
    if (::rename(temporary.path().constData(), target.constData()) != 0)
        throw FileSystemError::fromErrno(path, QStringLiteral("rename"));
    temporary.markCommitted();
    syncFolder(folder);
}

void writeLocked(const QString &path, const QByteArray &bytes, std::optional<mode_t> mode,
                 std::chrono::milliseconds lockTimeout)
{
    const FileLock lock(path, lockTimeout);
    write(path, bytes, mode);
}

} // namespace quorvel::AtomicFile
