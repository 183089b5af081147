#include "shared/config/PrivateFiles.h"

#include "platform/foundation/FileSystemError.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::PrivateFiles {

void prepareDirectory(const QString &folder)
{
    if (!QDir().mkpath(folder))
        throw FileSystemError(FileSystemError::Kind::ioFailed, folder, EACCES, QStringLiteral("Creating the folder"));
    if (::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        throw FileSystemError::fromErrno(folder, QStringLiteral("chmod"));
}

std::optional<QByteArray> read(const QString &path, qint64 maxBytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw FileSystemError::fromErrno(path, QStringLiteral("open"));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxBytes) {
        ::close(fd);
        throw FileSystemError(FileSystemError::Kind::unsupportedItem, path);
    }
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const auto error = FileSystemError::fromErrno(path, QStringLiteral("read"));
            ::close(fd);
            throw error;
        }
        if (got == 0)
            break;
        done += got;
    }
    ::close(fd);
    bytes.truncate(done);
    return bytes;
}

} // namespace quorvel::PrivateFiles
