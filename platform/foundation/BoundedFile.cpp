/*
 * Reads regular files under a byte cap: whole, from the end, or piece by piece through one reused
 * buffer. Each path is opened once and then judged through its descriptor, so a file swapped in
 * under the same name later changes nothing. Whole reads, with or without a root folder to stay
 * inside, end in the same capped loop, which trusts the bytes it got over the size the system
 * reported. Failures leave as FileSystemError, except from the one reader that turns them into an
 * empty result.
 */
#include "platform/foundation/BoundedFile.h"

#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/PosixIO.h"
#include "platform/foundation/UniqueFd.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::BoundedFile {

namespace {

FileSystemError tooLarge(const QString &path, qint64 maxBytes)
{
    return FileSystemError(FileSystemError::Kind::tooLarge, path, 0, QString::number(maxBytes));
}

// O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever.
constexpr int readFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

QByteArray readOpened(const UniqueFd &file, const QString &path, qint64 maxBytes, struct ::stat *status);

UniqueFd openForReading(const QString &path)
{
    UniqueFd file(::open(QFile::encodeName(path).constData(), readFlags));
    if (file.get() < 0)
        throw FileSystemError::fromErrno(path, QStringLiteral("open"));
    return file;
}

// The open descriptor's status, once it is known to be a regular file.
struct stat regularFileStatus(const UniqueFd &file, const QString &path)
{
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        throw FileSystemError::fromErrno(path, QStringLiteral("fstat"));
    // The non-blocking open succeeds on a FIFO, so it is this check that turns one away, along
    // with folders and devices.
    if (!S_ISREG(info.st_mode))
        throw FileSystemError(FileSystemError::Kind::notRegularFile, path);
    return info;
}

// A failed openat with O_NOFOLLOW: a link in the way reads as what it is, not as a loop.
FileSystemError openFailure(const QString &path)
{
    // Reads errno, so it has to run straight after the failed openat, before another call can
    // overwrite it.
    if (errno == ELOOP)
        return FileSystemError(FileSystemError::Kind::notRegularFile, path);
    return FileSystemError::fromErrno(path, QStringLiteral("open"));
}

} // namespace

QByteArray read(const QString &path, qint64 maxBytes, struct ::stat *status)
{
    return readOpened(openForReading(path), path, maxBytes, status);
}

QByteArray readInside(const QString &root, const QString &relative, qint64 maxBytes)
{
    const QString path = root + QLatin1Char('/') + relative;
    // Empty and "." parts vanish, so "/a//./b" is walked as a, then b, below the root; a leading
    // slash does not make it absolute.
    QStringList names = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    names.removeAll(QStringLiteral("."));
    // Any ".." is refused, even one that would stay inside, as in "a/../b".
    if (names.isEmpty() || names.contains(QStringLiteral("..")))
        throw FileSystemError(FileSystemError::Kind::notRegularFile, path);
    // The root itself may be a link; only the names below it are opened with O_NOFOLLOW.
    UniqueFd folder(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        throw FileSystemError::fromErrno(path, QStringLiteral("open"));
    // O_NOFOLLOW guards only the last name of a path, so each folder is opened on its own,
    // relative to the one before. For "a/b/c.txt" the loop opens a and b, and c.txt is opened
    // after it.
    for (qsizetype i = 0; i + 1 < names.size(); ++i) {
        UniqueFd next(::openat(folder.get(), QFile::encodeName(names[i]).constData(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0)
            throw openFailure(path);
        folder = std::move(next);
    }
    const UniqueFd file(::openat(folder.get(), QFile::encodeName(names.last()).constData(), readFlags | O_NOFOLLOW));
    if (file.get() < 0)
        throw openFailure(path);
    return readOpened(file, path, maxBytes, nullptr);
}

namespace {

QByteArray readOpened(const UniqueFd &file, const QString &path, qint64 maxBytes, struct ::stat *status)
{
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        throw FileSystemError::fromErrno(path, QStringLiteral("fstat"));
    // Filled before the checks below, so the caller has it even when the file is refused as too
    // large or not regular.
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
    // One byte more than the reported size leaves room for the read that finds the end: 10000
    // bytes get a buffer of 10001, and no growth is needed.
    bytes.resize(qsizetype(std::min<qint64>(limit, std::max<qint64>(info.st_size + 1, 4096))));
    qint64 total = 0;
    for (;;) {
        // A full buffer here is still below the limit, since reaching the limit throws below.
        // Growth therefore makes room, and a read of 0 can only mean the end. With a cap of 10000
        // and no reported size, the buffer goes 4096, 8192, 10001.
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

} // namespace

// A piece size below 1 is raised to 1: a read into an empty buffer returns 0, which would pass for
// the end of the file.
PieceReader::PieceReader(const QString &path, qint64 pieceBytes)
    : m_path(path), m_file(openForReading(path)), m_buffer(qsizetype(std::max<qint64>(pieceBytes, 1)), Qt::Uninitialized)
{
    regularFileStatus(m_file, path);
}

// The view points into the reader's buffer, so the next call overwrites it. An empty view means
// the end; a short one does not.
QByteArrayView PieceReader::next()
{
    const ssize_t got = PosixIO::read(m_file.get(), m_buffer.data(), size_t(m_buffer.size()));
    if (got < 0)
        throw FileSystemError::fromErrno(m_path, QStringLiteral("read"));
    return QByteArrayView(m_buffer.constData(), qsizetype(got));
}

QByteArray readTail(const QString &path, qint64 maxBytes, qint64 *fileBytes)
{
    const UniqueFd file = openForReading(path);
    const struct stat info = regularFileStatus(file, path);
    // A file of 1000 bytes with a cap of 300 starts at 700; a file within the cap starts at 0.
    const qint64 start = std::max<qint64>(0, qint64(info.st_size) - maxBytes);
    if (start > 0 && ::lseek(file.get(), off_t(start), SEEK_SET) < 0)
        throw FileSystemError::fromErrno(path, QStringLiteral("lseek"));
    QByteArray bytes(qsizetype(std::min<qint64>(maxBytes, info.st_size)), Qt::Uninitialized);
    qint64 total = 0;
    // Bytes appended after the fstat are not read, and a file that shrank ends the loop early.
    while (total < bytes.size()) {
        const ssize_t got = PosixIO::read(file.get(), bytes.data() + total, size_t(bytes.size() - total));
        if (got == 0)
            break;
        if (got < 0)
            throw FileSystemError::fromErrno(path, QStringLiteral("read"));
        total += got;
    }
    bytes.truncate(qsizetype(total));
    // The offset reached, not the size from fstat, so this less the returned length is exactly the
    // number of bytes skipped.
    if (fileBytes)
        *fileBytes = start + total;
    return bytes;
}

QString readOutputText(const QString &path, qint64 maxBytes)
{
    qint64 fileBytes = 0;
    const QByteArray bytes = readTail(path, maxBytes, &fileBytes);
    qint64 leftOut = fileBytes - bytes.size();
    if (leftOut == 0)
        return QString::fromUtf8(bytes).trimmed();
    // Start at a whole character: the bytes that continue one cut at the front go too.
    qsizetype from = 0;
    // A UTF-8 character has at most three continuation bytes (10xxxxxx). If the cut falls after
    // the first byte of E2 82 AC, the remaining two are dropped and join the count of bytes left
    // out.
    while (from < 3 && from < bytes.size() && (static_cast<unsigned char>(bytes[from]) & 0xC0) == 0x80)
        ++from;
    leftOut += from;
    return QStringLiteral("[the first %1 bytes of this output were left out]\n").arg(leftOut)
        + QString::fromUtf8(bytes.mid(from)).trimmed();
}

// A piece is valid only during its callback. A read error can be thrown after earlier pieces have
// already been handed over.
void readPieces(const QString &path, qint64 pieceBytes, const std::function<bool(QByteArrayView)> &piece)
{
    PieceReader reader(path, pieceBytes);
    for (QByteArrayView bytes = reader.next(); !bytes.isEmpty(); bytes = reader.next()) {
        if (!piece(bytes))
            return;
    }
}

// An empty file gives an empty array, not an empty optional. Errors other than FileSystemError
// still pass through.
std::optional<QByteArray> readIfReadable(const QString &path, qint64 maxBytes)
{
    try {
        return read(path, maxBytes);
    } catch (const FileSystemError &) {
        return std::nullopt;
    }
}

} // namespace quorvel::BoundedFile
