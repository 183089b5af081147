#include "platform/foundation/BoundedFile.h"

#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/PosixIO.h"
#include "platform/foundation/UniqueFd.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::BoundedFile {

namespace {

FileSystemError tooLarge(const QString &path, qint64 maxBytes)
{
    return FileSystemError(FileSystemError::Kind::tooLarge, path, 0, QString::number(maxBytes));
}

} // namespace

QByteArray read(const QString &path, qint64 maxBytes, struct ::stat *status)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever.
    const UniqueFd file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0)
        throw FileSystemError::fromErrno(path, QStringLiteral("open"));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        throw FileSystemError::fromErrno(path, QStringLiteral("fstat"));
    if (status)
        *status = info;
    if (!S_ISREG(info.st_mode))
        throw FileSystemError(FileSystemError::Kind::notRegularFile, path);
    if (info.st_size > maxBytes)
        throw tooLarge(path, maxBytes);

    // The size may change between fstat and the reads (and files under /proc report none), so
    // the loop reads up to one byte past the cap and judges what it got.
    const qint64 limit = maxBytes + 1;
    QByteArray bytes;
    bytes.resize(qsizetype(std::min<qint64>(limit, std::max<qint64>(info.st_size + 1, 4096))));
    qint64 total = 0;
    for (;;) {
        if (total == bytes.size())
            bytes.resize(qsizetype(std::min<qint64>(limit, qint64(bytes.size()) * 2)));
        const ssize_t got = PosixIO::read(file.get(), bytes.data() + total, size_t(bytes.size() - total));
        if (got == 0)
            break;
        if (got < 0)
            throw FileSystemError::fromErrno(path, QStringLiteral("read"));
        total += got;
        if (total > maxBytes)
            throw tooLarge(path, maxBytes);
    }
    bytes.truncate(qsizetype(total));
    return bytes;
}

std::optional<QByteArray> readIfReadable(const QString &path, qint64 maxBytes)
{
    try {
        return read(path, maxBytes);
    } catch (const FileSystemError &) {
        return std::nullopt;
    }
}

} // namespace quorvel::BoundedFile
