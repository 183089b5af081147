/*
 * Files are created, renamed and removed relative to one folder descriptor, which below() obtains
 * by walking from the root one component at a time. New content goes into a partial file from
 * newPartialFile(), and publish() then gives it its final name in a single step. writeNewFile()
 * takes that route each time, while moveIn() tries a plain rename first and copies only when the
 * rename cannot be done. The stored path serves error texts and callers; the folder itself is
 * reached through the descriptor.
 */
#include "platform/foundation/OpenFolder.h"

#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/PosixIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

constexpr int noFollowFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

QByteArray openFolderEntryName(const QString &name, const QString &folder)
{
    // The *at calls resolve whatever they are given as a path, not just as one entry, so a name is
    // checked here before it is encoded for them.
    if (!FileOps::isSafeFileName(name))
        throw FileSystemError(FileSystemError::Kind::unsupportedItem, folder + QLatin1Char('/') + name);
    return QFile::encodeName(name);
}

} // namespace

OpenFolder OpenFolder::below(const QString &root, const QString &relative, bool make)
{
    QString path = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    // The root is opened without O_NOFOLLOW, so it may itself be reached through a link; only the
    // components below it are held to the stricter flags.
    UniqueFd folder(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isValid())
        throw FileSystemError::fromErrno(path, QStringLiteral("Opening the folder"));
    for (const QString &name : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QByteArray encoded = openFolderEntryName(name, path);
        path += QLatin1Char('/') + name;
        // EEXIST is accepted because the folder may already be there or be made by another process
        // meanwhile. It does not prove that the item is a folder: the openat that follows decides
        // that.
        if (make && ::mkdirat(folder.get(), encoded.constData(), 0777) != 0 && errno != EEXIST)
            throw FileSystemError::fromErrno(path, QStringLiteral("Creating the folder"));
        // A link here gives ELOOP (or ENOTDIR): refused, whatever it points to.
        folder = UniqueFd(::openat(folder.get(), encoded.constData(), noFollowFolderFlags));
        if (!folder.isValid())
            throw FileSystemError::fromErrno(path, QStringLiteral("Opening the folder"));
    }
    return OpenFolder(std::move(folder), path);
}

QString OpenFolder::pathOf(const QString &name) const
{
    return m_path + QLatin1Char('/') + name;
}

bool OpenFolder::contains(const QString &name) const
{
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW examines the entry itself, which is how a dangling link counts as
    // present. Any failure of fstatat, not just a missing entry, gives false.
    return ::fstatat(m_fd.get(), openFolderEntryName(name, m_path).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

std::pair<UniqueFd, QByteArray> OpenFolder::newPartialFile(const QString &name) const
{
    // The name is cut to 64 UTF-16 units to keep the result within the usual 255-byte limit: at
    // most 192 bytes of UTF-8, plus 42 for the dots, the 32-digit id and "partial", make 234.
    const QByteArray partial = QFile::encodeName(QStringLiteral(".%1.%2.partial")
                                                     .arg(name.left(64), QUuid::createUuid().toString(QUuid::Id128)));
    UniqueFd file(::openat(m_fd.get(), partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.isValid())
        throw FileSystemError::fromErrno(pathOf(name), QStringLiteral("create"));
    return {std::move(file), partial};
}

void OpenFolder::publish(const QByteArray &partial, const QString &name, Existing existing) const
{
    const QByteArray target = openFolderEntryName(name, m_path);
    if (existing == Existing::replace) {
        if (::renameat(m_fd.get(), partial.constData(), m_fd.get(), target.constData()) == 0)
            return;
        // unlinkat can overwrite errno, so the rename's own error is kept aside and put back for
        // fromErrno.
        const int failure = errno;
        ::unlinkat(m_fd.get(), partial.constData(), 0);
        errno = failure;
        throw FileSystemError::fromErrno(pathOf(name), QStringLiteral("rename"));
    }
    if (::renameat2(m_fd.get(), partial.constData(), m_fd.get(), target.constData(), RENAME_NOREPLACE) == 0)
        return;
    int failure = errno;
    // A file system without RENAME_NOREPLACE: a hard link refuses a taken name just the same.
    if (failure == EINVAL || failure == ENOSYS)
        failure = ::linkat(m_fd.get(), partial.constData(), m_fd.get(), target.constData(), 0) == 0 ? 0 : errno;
    ::unlinkat(m_fd.get(), partial.constData(), 0);
    // After a successful link the file had two names for a moment, and the unlink above dropped
    // the hidden one. If renameat2 gives EINVAL and linkat then EEXIST, failure holds EEXIST and
    // the name is reported as taken.
    if (failure == 0)
        return;
    if (failure == EEXIST)
        throw FileSystemError(FileSystemError::Kind::itemExists, pathOf(name), EEXIST);
    errno = failure;
    throw FileSystemError::fromErrno(pathOf(name), QStringLiteral("rename"));
}

void OpenFolder::writeNewFile(const QString &name, const QByteArray &bytes, Existing existing) const
{
    // This early look only saves writing bytes in vain. Another process can still take the name
    // afterwards, so the no-replace rename in publish() has the final say.
    if (existing == Existing::keep && contains(name))
        throw FileSystemError(FileSystemError::Kind::itemExists, pathOf(name), EEXIST);
    auto [file, partial] = newPartialFile(name);
    // The fsync comes before the rename so that the final name does not appear ahead of the data
    // it stands for.
    if (!PosixIO::writeAll(file.get(), bytes) || ::fsync(file.get()) != 0) {
        const int failure = errno;
        ::unlinkat(m_fd.get(), partial.constData(), 0);
        errno = failure;
        throw FileSystemError::fromErrno(pathOf(name), QStringLiteral("write"));
    }
    file.reset();
    publish(partial, name, existing);
}

void OpenFolder::moveIn(const QString &source, const QString &name, Existing existing) const
{
    const QByteArray target = openFolderEntryName(name, m_path);
    const QByteArray from = QFile::encodeName(source);
    const int moved = existing == Existing::replace
                          ? ::renameat(AT_FDCWD, from.constData(), m_fd.get(), target.constData())
                          : ::renameat2(AT_FDCWD, from.constData(), m_fd.get(), target.constData(), RENAME_NOREPLACE);
    if (moved == 0)
        return;
    if (errno == EEXIST)
        throw FileSystemError(FileSystemError::Kind::itemExists, pathOf(name), EEXIST);
    // These three errors mean that the rename cannot be done this way here, so the copy below
    // takes over; any other error is final.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS)
        throw FileSystemError::fromErrno(pathOf(name), QStringLiteral("rename"));
    // Another file system (the private temporary folder often is): copied in, then published.
    const UniqueFd input(::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!input.isValid() || ::fstat(input.get(), &info) != 0)
        throw FileSystemError::fromErrno(source, QStringLiteral("open"));
    // The rename above moves any kind of item, but only a regular file can be copied. O_NONBLOCK
    // lets a FIFO without a writer open at once instead of hanging, so that it gets as far as this
    // refusal.
    if (!S_ISREG(info.st_mode))
        throw FileSystemError(FileSystemError::Kind::notRegularFile, source);
    auto [file, partial] = newPartialFile(name);
    char buffer[64 * 1024];
    for (;;) {
        // With full reads, a file of 150,000 bytes arrives as 65,536, 65,536 and 18,928 bytes, and
        // a read of 0 then ends the loop.
        const ssize_t got = PosixIO::read(input.get(), buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0 || !PosixIO::writeAll(file.get(), buffer, size_t(got))) {
            const int failure = errno;
            ::unlinkat(m_fd.get(), partial.constData(), 0);
            errno = failure;
            throw FileSystemError::fromErrno(pathOf(name), QStringLiteral("copy"));
        }
    }
    file.reset();
    // publish() throws when the name cannot be taken, so the source is removed only once its copy
    // stands under the final name.
    publish(partial, name, existing);
    ::unlink(from.constData());
}

QString OpenFolder::moveInUnderFreeName(const QString &source, const QString &name) const
{
    // A dot at position 0 starts no suffix: ".profile" becomes ".profile-2", while "clip.tar.gz"
    // becomes "clip.tar-2.gz".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const QString candidate = attempt == 1 ? name : stem + QLatin1Char('-') + QString::number(attempt) + suffix;
        try {
            // The move itself tests whether the name is free. Asking contains() first would leave
            // a gap in which another process could take it.
            moveIn(source, candidate);
            return candidate;
        } catch (const FileSystemError &error) {
            if (error.kind() != FileSystemError::Kind::itemExists)
                throw;
        }
    }
    throw FileSystemError(FileSystemError::Kind::itemExists, pathOf(name), EEXIST);
}

} // namespace quorvel
