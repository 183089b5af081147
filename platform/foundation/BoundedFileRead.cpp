/*
 * Reads a whole file through one descriptor: open, check by fstat, then loop until end of file.
 * Each failure gives an absent value, while an empty regular file gives an empty array.
 */
#include "platform/foundation/BoundedFileRead.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::BoundedFileRead {

std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes)
{
    const QByteArray nativePath = QFile::encodeName(path);
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct CloseOnExit {
        int fd;
        ~CloseOnExit() { ::close(fd); }
    } closer{fd};

    // Checking the descriptor rather than the path means the file judged is the one read, even if
    // the name is replaced meanwhile. A file of exactly maxBytes passes.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > maxBytes)
        return std::nullopt;

    QByteArray content;
    content.reserve(static_cast<qsizetype>(status.st_size));
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            // A signal interrupted the read before any bytes arrived, so it is simply tried again.
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (count == 0)
            break;
        // The file may grow while it is read; the cap holds for what is read too.
        if (content.size() + count > maxBytes)
            return std::nullopt;
        content.append(buffer, static_cast<qsizetype>(count));
    }
    return content;
}

} // namespace quorvel::BoundedFileRead
