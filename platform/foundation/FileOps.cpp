/*
 * Creates, copies, moves, removes, lists and classifies files and folders through POSIX calls,
 * turning a failed call into a FileSystemError or, in the yes-or-no queries, into a plain answer.
 * The recursive helpers work on a parent descriptor plus a raw byte name, so each step stays in
 * the folder already opened; the QString paths passed beside them serve error messages. Public
 * entry points reach them through openParent, which splits a path into those two parts.
 * FileSystemError::fromErrno reads errno, so nothing that could change errno may come between a
 * failing call and the throw; code that must do more work first saves errno and puts it back.
 */
#include "platform/foundation/FileOps.h"

#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PosixIO.h"
#include "platform/foundation/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace quorvel::FileOps {

namespace {

// The decoded path is for messages and for the paths of deeper levels; the system calls keep using
// the raw bytes of name, which a decode and encode round trip might not give back.
QString childPath(const QString &folder, const QByteArray &name)
{
    return folder + QLatin1Char('/') + QFile::decodeName(name);
}

// Depth first: a folder's entries go before the folder itself, because rmdir accepts only an empty
// one. Each level of nesting keeps one more descriptor open until its subtree is gone.
void removeAt(int parentFd, const QByteArray &name, const QString &path)
{
    struct stat info {};
    // The item itself is examined, so a link to a folder is not S_ISDIR here and goes through the
    // plain unlink below.
    if (::fstatat(parentFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        throw FileSystemError::fromErrno(path, QStringLiteral("lstat"));
    if (!S_ISDIR(info.st_mode)) {
        if (::unlinkat(parentFd, name.constData(), 0) != 0)
            throw FileSystemError::fromErrno(path, QStringLiteral("unlink"));
        return;
    }
    // O_NOFOLLOW covers the time since the check above: if the folder has been replaced by a link,
    // the open fails instead of entering the target.
    const UniqueFd folder(::openat(parentFd, name.constData(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0)
        throw FileSystemError::fromErrno(path, QStringLiteral("Opening the folder"));
    // The names are all collected before the first removal, so deleting entries cannot disturb the
    // directory read.
    for (const QByteArray &entry : entryNamesAt(folder.get(), path))
        removeAt(folder.get(), entry, childPath(path, entry));
    if (::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) != 0)
        throw FileSystemError::fromErrno(path, QStringLiteral("rmdir"));
}

// Copies from the current offset of each descriptor until read reports the end. Errors of both the
// reading and the writing side carry the one path given.
void copyFileContents(int sourceFd, int destinationFd, const QString &path)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = PosixIO::read(sourceFd, buffer, sizeof buffer);
        if (got == 0)
            return;
        if (got < 0)
            throw FileSystemError::fromErrno(path, QStringLiteral("read"));
        // Writes the count just read, not the buffer size. With full reads a 100,000 byte file
        // goes through as 65,536 and then 34,464 bytes, and the third read returns 0 and ends the
        // loop.
        if (!PosixIO::writeAll(destinationFd, buffer, size_t(got)))
            throw FileSystemError::fromErrno(path, QStringLiteral("write"));
    }
}

// Copies one item, recursing for folders. Links are recreated rather than followed, and pipes,
// sockets and devices are refused. Each branch creates its destination with a call that fails on a
// taken name, so an item that appears after copyItem's check is not overwritten.
void copyAt(int sourceParent, const QByteArray &sourceName, int destinationParent,
            const QByteArray &destinationName, const QString &sourcePath, const QString &destinationPath)
{
    struct stat info {};
    if (::fstatat(sourceParent, sourceName.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        throw FileSystemError::fromErrno(sourcePath, QStringLiteral("lstat"));
    // Keeps the setuid, setgid and sticky bits along with the nine permission bits.
    const mode_t permissions = info.st_mode & 07777;

    if (S_ISLNK(info.st_mode)) {
        // The link's size gives the target length, and some file systems report 0 for it, hence
        // the 4096 fallback. For the 8 byte target "../lib/a" the buffer is 9 bytes, readlinkat
        // returns 8 without a terminating NUL, and truncate cuts the array to those 8.
        QByteArray target(qsizetype(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
        const ssize_t length = ::readlinkat(sourceParent, sourceName.constData(), target.data(), size_t(target.size()));
        if (length < 0)
            throw FileSystemError::fromErrno(sourcePath, QStringLiteral("readlink"));
        target.truncate(length);
        if (::symlinkat(target.constData(), destinationParent, destinationName.constData()) != 0)
            throw FileSystemError::fromErrno(destinationPath, QStringLiteral("symlink"));
    } else if (S_ISREG(info.st_mode)) {
        const UniqueFd source(::openat(sourceParent, sourceName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (source.get() < 0)
            throw FileSystemError::fromErrno(sourcePath, QStringLiteral("open"));
        // Created 0600 so that other users cannot open the copy while it is being filled; the
        // source's bits follow once the contents are in.
        const UniqueFd destination(::openat(destinationParent, destinationName.constData(),
                                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (destination.get() < 0)
            throw FileSystemError::fromErrno(destinationPath, QStringLiteral("create"));
        copyFileContents(source.get(), destination.get(), destinationPath);
        // fchmod is not subject to the umask, unlike the mode given to openat, so the bits arrive
        // exactly as the source has them.
        if (::fchmod(destination.get(), permissions) != 0)
            throw FileSystemError::fromErrno(destinationPath, QStringLiteral("fchmod"));
    } else if (S_ISDIR(info.st_mode)) {
        const UniqueFd source(::openat(sourceParent, sourceName.constData(),
                                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (source.get() < 0)
            throw FileSystemError::fromErrno(sourcePath, QStringLiteral("Opening the folder"));
        // The owner needs write and search permission to fill the folder. A source of mode 0555
        // copied with its own mode at once would refuse its first entry, so the real mode is set
        // after the loop.
        if (::mkdirat(destinationParent, destinationName.constData(), 0700) != 0)
            throw FileSystemError::fromErrno(destinationPath, QStringLiteral("mkdir"));
        const UniqueFd destination(::openat(destinationParent, destinationName.constData(),
                                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (destination.get() < 0)
            throw FileSystemError::fromErrno(destinationPath, QStringLiteral("Opening the folder"));
        for (const QByteArray &entry : entryNamesAt(source.get(), sourcePath))
            copyAt(source.get(), entry, destination.get(), entry, childPath(sourcePath, entry),
                   childPath(destinationPath, entry));
        if (::fchmod(destination.get(), permissions) != 0)
            throw FileSystemError::fromErrno(destinationPath, QStringLiteral("fchmod"));
    } else {
        throw FileSystemError(FileSystemError::Kind::unsupportedItem, sourcePath);
    }
}

// The parent folder of path, opened, and the last component's name.
std::pair<UniqueFd, QByteArray> openParent(const QString &path)
{
    // Made absolute and cleaned textually first, so "a/b/../c/" gives the parent "<current
    // folder>/a" and the name "c". The root folder has no last component and is rejected by the
    // name check.
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (!isSafeFileName(info.fileName()))
        throw FileSystemError(FileSystemError::Kind::unsupportedItem, path);
    // There is no O_NOFOLLOW here: links among the parents are followed, and just the last
    // component is treated as the item itself.
    UniqueFd fd(::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isValid())
        throw FileSystemError::fromErrno(path, QStringLiteral("Opening the parent folder"));
    return {std::move(fd), QFile::encodeName(info.fileName())};
}

// Opens the folder `name` below parentFd, making it when missing and replacing a link there.
UniqueFd openOrMakeFolderAt(int parentFd, const QByteArray &name, const QString &path)
{
    // Each round either opens the folder or clears the way for the next; three always suffice
    // unless someone keeps swapping items in, which then fails rather than looping.
    for (int round = 0; round < 3; ++round) {
        // The longest undisturbed case uses all three rounds: a link in the way is unlinked in the
        // first, the folder is made in the second and opened in the third.
        UniqueFd folder(::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.isValid())
            return folder;
        if (errno == ENOENT) {
            // EEXIST means that someone else put an item there first; the next round finds out
            // whether it is a folder.
            if (::mkdirat(parentFd, name.constData(), 0777) != 0 && errno != EEXIST)
                throw FileSystemError::fromErrno(path, QStringLiteral("Creating the folder"));
            continue;
        }
        // ENOTDIR can stand for a link as well as for a plain file, so the lstat below decides
        // between removing the item and giving up.
        if (errno != ELOOP && errno != ENOTDIR)
            throw FileSystemError::fromErrno(path, QStringLiteral("Opening the folder"));
        struct stat info {};
        if (::fstatat(parentFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone meanwhile: the next round makes it
        // The error number is passed by hand because the fstatat just before succeeded and errno
        // no longer describes the problem.
        if (!S_ISLNK(info.st_mode))
            throw FileSystemError(FileSystemError::Kind::ioFailed, path, ENOTDIR, QStringLiteral("Creating the folder"));
        if (::unlinkat(parentFd, name.constData(), 0) != 0 && errno != ENOENT)
            throw FileSystemError::fromErrno(path, QStringLiteral("Removing the link in place of the folder"));
    }
    // No single call failed here, so EAGAIN stands for a name that kept changing through all the
    // rounds.
    throw FileSystemError(FileSystemError::Kind::ioFailed, path, EAGAIN, QStringLiteral("Creating the folder"));
}

} // namespace

// Returns raw bytes in directory order, unsorted. The duplicate shares its read offset with
// folderFd, so a descriptor should be read once from its start; removeAt and copyAt both pass one
// they have just opened.
std::vector<QByteArray> entryNamesAt(int folderFd, const QString &path)
{
    // fdopendir owns a duplicate so the caller keeps its descriptor for the *at calls.
    const int duplicate = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0)
        throw FileSystemError::fromErrno(path, QStringLiteral("dup"));
    // On success the stream owns the duplicate and closedir closes it; on failure it is still ours
    // to close.
    DIR *dir = ::fdopendir(duplicate);
    if (!dir) {
        ::close(duplicate);
        throw FileSystemError::fromErrno(path, QStringLiteral("Reading the folder"));
    }
    std::vector<QByteArray> names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}


// Two phases: root and its parents are made by makeFolders, which accepts links, and then each
// name of relative is opened or made below the previous folder without following links. An empty
// relative returns the cleaned root.
QString makeFolderInside(const QString &root, const QString &relative)
{
    const QString base = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    // Empty parts are dropped, so "a//b/" walks "a" and then "b".
    const QStringList names = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // All names are checked before anything is created, so a bad one leaves no half-made chain
    // behind.
    for (const QString &name : names)
        if (!isSafeFileName(name))
            throw FileSystemError(FileSystemError::Kind::unsupportedItem, base + QLatin1Char('/') + relative);
    try {
        makeFolders(base);
    } catch (const FileSystemError &error) {
        // The system's own reason, in the words the rest of this walk uses.
        throw FileSystemError(error.kind(), error.path(), error.errorNumber(), QStringLiteral("Creating the folder"));
    }
    UniqueFd folder(::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isValid())
        throw FileSystemError::fromErrno(base, QStringLiteral("Opening the folder"));
    QString path = base;
    for (const QString &name : names) {
        path += QLatin1Char('/') + name;
        // The next folder is opened through the current descriptor before the assignment replaces
        // it, so the walk does not resolve the path from the top again.
        folder = openOrMakeFolderAt(folder.get(), QFile::encodeName(name), path);
    }
    return path;
}

void removeItem(const QString &path, bool missingOk)
{
    // The check uses lstat, so a dangling link counts as present and is removed.
    if (missingOk && !itemExists(path))
        return;
    const auto [parent, name] = openParent(path);
    removeAt(parent.get(), name, path);
}

// Swallows FileSystemError alone; other exceptions still pass. This lets copyFileWhole call it
// inside a catch block without a failed cleanup replacing the original error.
void discardItem(const QString &path)
{
    try {
        removeItem(path, true);
    } catch (const FileSystemError &) {
    }
}

void copyItem(const QString &source, const QString &destination)
{
    // Reports a taken destination before anything is opened; the exclusive creation in copyAt
    // covers one that appears later.
    if (itemExists(destination))
        throw FileSystemError(FileSystemError::Kind::itemExists, destination, EEXIST);
    const auto [sourceParent, sourceName] = openParent(source);
    const auto [destinationParent, destinationName] = openParent(destination);
    copyAt(sourceParent.get(), sourceName, destinationParent.get(), destinationName, source, destination);
}

QString copyIntoNewFile(const QString &source, const QString &folder, const QString &name, bool giveWayWhenTaken)
{
    if (!isSafeFileName(name))
        throw FileSystemError(FileSystemError::Kind::unsupportedItem, folder + QLatin1Char('/') + name);
    // Opened without blocking and refused unless it is a regular file: a named pipe or a device
    // at the source would otherwise stall or never end the copy.
    const UniqueFd input(::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!input.isValid())
        throw FileSystemError::fromErrno(source, QStringLiteral("open"));
    // Examines the opened descriptor rather than the path, so the item checked is the very one
    // that is read.
    struct stat sourceStatus {};
    if (::fstat(input.get(), &sourceStatus) != 0)
        throw FileSystemError::fromErrno(source, QStringLiteral("fstat"));
    if (!S_ISREG(sourceStatus.st_mode))
        throw FileSystemError(FileSystemError::Kind::notRegularFile, source);
    const UniqueFd folderFd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.isValid())
        throw FileSystemError::fromErrno(folder, QStringLiteral("Opening the folder"));
    // "report.tar.gz" splits into "report.tar" and ".gz", so its second try is "report.tar-2.gz".
    // A dot at position 0 does not start a suffix: ".profile" becomes ".profile-2".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    const int attempts = giveWayWhenTaken ? 100 : 1;
    // Only a taken name leads to another try. Once a file is created the copy either returns or
    // throws, so input is read at most once and needs no rewinding.
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        const QString candidate = attempt == 1 ? name : stem + QLatin1Char('-') + QString::number(attempt) + suffix;
        const QByteArray encoded = QFile::encodeName(candidate);
        const QString path = folder + QLatin1Char('/') + candidate;
        const UniqueFd output(::openat(folderFd.get(), encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!output.isValid()) {
            if (errno == EEXIST)
                continue;
            throw FileSystemError::fromErrno(path, QStringLiteral("create"));
        }
        // Any exception removes the file made by this attempt, through the folder's descriptor,
        // and then goes on to the caller unchanged.
        try {
            copyFileContents(input.get(), output.get(), path);
        } catch (...) {
            ::unlinkat(folderFd.get(), encoded.constData(), 0);
            throw;
        }
        return path;
    }
    throw FileSystemError(FileSystemError::Kind::itemExists, folder + QLatin1Char('/') + name, EEXIST);
}

void copyFileWhole(const QString &source, const QString &destination)
{
    const QFileInfo target(destination);
    // Placed beside the destination so that the final move stays within one folder. The leading
    // dot keeps it out of regularFilesBelow and of folderEntryNames without includeHidden. The
    // random name needs no alternatives, hence false.
    const QString partial = copyIntoNewFile(
        source, target.path(), u'.' + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("-copy"), false);
    try {
        // Set before the move, so the file does not appear under its final name first and change
        // its mode afterwards.
        QFile::setPermissions(partial, QFile::permissions(source));
        moveItemNoReplace(partial, destination);
    } catch (...) {
        discardItem(partial);
        throw;
    }
}

void moveItemNoReplace(const QString &source, const QString &destination)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return;
    // EINVAL is how a file system without the flag answers, and ENOSYS a kernel without the call.
    // Other errors, such as a destination on another file system, are final.
    if (errno != EINVAL && errno != ENOSYS)
        throw FileSystemError::fromErrno(destination, QStringLiteral("rename"));
    // link fails with EEXIST on a taken name, which keeps the no-replace rule. Linking before
    // unlinking means that a stop between the two leaves the file under both names rather than
    // none.
    if (::link(from.constData(), to.constData()) != 0)
        throw FileSystemError::fromErrno(destination, QStringLiteral("link"));
    if (::unlink(from.constData()) != 0)
        throw FileSystemError::fromErrno(source, QStringLiteral("unlink"));
}

namespace {

// stat follows links, so a link to a folder passes and a dangling one does not.
bool isFolderOrLinkToOne(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir's own errno for path, 0 when the folder is made or a folder is already there.
int madeFolder(const QString &path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0)
        return 0;
    // Saved at once, because the stat made by the check below can overwrite errno.
    const int error = errno;
    return error == EEXIST && isFolderOrLinkToOne(path) ? 0 : error;
}

} // namespace

// Tries the folder itself first and climbs only on ENOENT. With just "/a" present, "/a/b/c" fails,
// the recursion makes "/a/b", and the second attempt makes "/a/b/c". The climb ends where a path
// is its own parent, as "/" and "." are.
void makeFolders(const QString &path)
{
    int error = madeFolder(path);
    const QString parent = QFileInfo(path).path();
    // The parents are made only when one is missing, so that an item in the way is reported for
    // the folder asked for, with its own reason.
    if (error == ENOENT && !parent.isEmpty() && parent != path) {
        makeFolders(parent);
        error = madeFolder(path);
    }
    if (error != 0) {
        // fromErrno takes its number from errno, which the calls since the failed mkdir may have
        // changed.
        errno = error;
        throw FileSystemError::fromErrno(path, QStringLiteral("create folder"));
    }
}

// False for any lstat failure, not just a missing item; itemKind throws where the difference
// matters.
bool itemExists(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool isSymbolicLink(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::optional<QString> linkTarget(const QString &path)
{
    QByteArray buffer(PATH_MAX + 1, Qt::Uninitialized);
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer.data(), size_t(buffer.size()));
    // readlink cuts a long target without an error, so a completely filled buffer may hold just
    // part of it and is treated as unreadable.
    if (length < 0 || length >= buffer.size())
        return std::nullopt;
    return QFile::decodeName(buffer.left(length));
}

ItemKind itemKind(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        // ENOTDIR means that a component above is not a folder, so nothing can exist at path.
        if (errno == ENOENT || errno == ENOTDIR)
            return ItemKind::absent;
        throw FileSystemError::fromErrno(path, QStringLiteral("lstat"));
    }
    if (S_ISREG(info.st_mode))
        return ItemKind::regularFile;
    if (S_ISDIR(info.st_mode))
        return ItemKind::directory;
    if (S_ISLNK(info.st_mode))
        return ItemKind::symbolicLink;
    return ItemKind::other;
}

QStringList folderEntryNames(const QString &path, bool includeHidden)
{
    DIR *folder = ::opendir(QFile::encodeName(path).constData());
    if (!folder)
        throw FileSystemError::fromErrno(path, QStringLiteral("Reading the folder"));
    QStringList names;
    // readdir returns null both at the end and on an error; errno cleared beforehand tells the two
    // apart.
    errno = 0;
    while (const dirent *entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == ".." || (!includeHidden && name.startsWith('.')))
            continue;
        names.append(QFile::decodeName(name));
    }
    // Taken before closedir, which may set errno itself, and put back below for fromErrno.
    const int readError = errno;
    ::closedir(folder);
    if (readError != 0) {
        errno = readError;
        throw FileSystemError::fromErrno(path, QStringLiteral("Reading the folder"));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The 0600 applies when the file is created; one that already exists is emptied and keeps its
// mode.
void writeWorkingFile(const QString &path, const QByteArray &bytes)
{
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.isValid())
        throw FileSystemError::fromErrno(path, QStringLiteral("open"));
    if (!PosixIO::writeAll(fd.get(), bytes))
        throw FileSystemError::fromErrno(path, QStringLiteral("write"));
    // Closed explicitly to see the result, since some file systems report a failed write only at
    // close.
    if (::close(fd.release()) != 0)
        throw FileSystemError::fromErrno(path, QStringLiteral("close"));
}

// A NUL matters because system calls stop at it: "a", NUL, "b" would act on "a". Names such as
// "..." or "a..b" are accepted.
bool isSafeFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// Walks with an explicit stack instead of recursion. A folder's own files come before those of its
// subfolders, and the subfolder added last is visited first: with "a", "b" and "c.txt" the result
// is "c.txt", then the files of "b", then those of "a". The starting folder itself is not tested
// for being a package.
QStringList regularFilesBelow(const QString &folder)
{
    QStringList files;
    QStringList pending{folder};
    while (!pending.isEmpty()) {
        const QString current = pending.takeLast();
        for (const QFileInfo &entry :
             QDir(current).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
            // Must come before isDir and isFile, which follow links; otherwise a link to a parent
            // folder would make the walk loop.
            if (entry.isSymLink())
                continue;
            if (entry.isDir()) {
                if (!Paths::isPackageDirectoryName(entry.fileName()))
                    pending.append(entry.filePath());
            } else if (entry.isFile()) {
                files.append(entry.filePath());
            }
        }
    }
    return files;
}

} // namespace quorvel::FileOps
