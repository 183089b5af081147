#include "platform/foundation/AtomicFile.h"

#include "platform/foundation/FileLock.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/PosixIO.h"
#include "platform/foundation/UniqueFd.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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

} // namespace

void write(const QString &path, const QByteArray &bytes, std::optional<mode_t> mode)
{
    const QByteArray target = QFile::encodeName(path);
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.path());
    const mode_t finalMode = modeFor(target, mode);

    TemporaryFile temporary(folder + "/." + QFile::encodeName(info.fileName()) + ".tmp-XXXXXX");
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
