#include "final-cut-agent/workspace/WorkspaceFiles.h"

#include "final-cut-agent/workspace/WorkspaceError.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"

#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::WorkspaceFiles {

void createDirectories(const QString &path)
{
    const QString target = Paths::standardized(path);
    qsizetype position = 0;
    while (position >= 0) {
        position = target.indexOf(QLatin1Char('/'), position + 1);
        const QString prefix = position < 0 ? target : target.left(position);
        if (prefix.isEmpty())
            continue;
        const QByteArray native = prefix.toUtf8();
        if (::mkdir(native.constData(), 0755) == 0)
            continue;
        const int error = errno;
        struct stat info {};
        if (error == EEXIST && ::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        errno = error;
        throw FileSystemError::fromErrno(prefix, QStringLiteral("create folder"));
    }
}

void requireInsideWorkspace(const QString &workspaceRoot, const QString &targetPath)
{
    const QString folder = QFileInfo(Paths::standardized(targetPath)).path();
    if (!Paths::isInside(folder, workspaceRoot))
        throw WorkspaceError::invalidWorkspacePath(targetPath);
}

void writeInsideWorkspace(const QString &workspaceRoot, const QString &targetPath, const QByteArray &bytes)
{
    requireInsideWorkspace(workspaceRoot, targetPath);
    createDirectories(QFileInfo(Paths::standardized(targetPath)).path());
    // The folder may have been swapped for a link while it was created.
    requireInsideWorkspace(workspaceRoot, targetPath);
    AtomicFile::write(targetPath, bytes);
}

QByteArray readWholeFile(const QString &path)
{
    const QByteArray native = path.toUtf8();
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw FileSystemError::fromErrno(path, QStringLiteral("open"));
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            errno = error;
            throw FileSystemError::fromErrno(path, QStringLiteral("read"));
        }
        bytes.append(buffer, count);
    }
    ::close(fd);
    return bytes;
}

} // namespace quorvel::WorkspaceFiles
