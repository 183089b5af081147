/*
 * Moves a library's earlier workspace folder to its nested place without replacing anything there.
 * moveEarlierLibraryWorkspace() works out both paths and settles the cases with nothing to move;
 * moveFolder() then tries a rename and turns to copyVerifyRemove() only when the two paths lie on
 * different file systems. renameWithoutReplacing() reports the reason for a failure through errno,
 * so its callers must read errno before another call can change it.
 */
#include "QuorvelDazovUreZezazadi/host/FCPWorkspaceLayoutMigration.h"

#include "QuorvelDazovUreZezazadi/host/FCPSensorCore.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UuidText.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::FCPWorkspaceLayoutMigration {

namespace {

// rename(2) that never replaces what is at the destination (an empty folder there would be). A
// file system without the flag gets a check just before a plain rename.
bool renameWithoutReplacing(const QString &source, const QString &destination)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL is the answer of a file system without the flag; another error, such as EEXIST or
    // EXDEV, goes to the caller in errno.
    if (errno != EINVAL)
        return false;
    if (FileOps::itemExists(destination)) {
        errno = EEXIST;
        return false;
    }
    return std::rename(from.constData(), to.constData()) == 0;
}

bool isRealFolder(const QString &path)
{
    // lstat() looks at the link itself, so a link to a folder gives false, as does a missing path.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A symbolic link's own target text, as written (not resolved).
QString linkText(const QString &path)
{
    QByteArray target(4096, '\0');
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target.data(), size_t(target.size()));
    return length < 0 ? QString() : QFile::decodeName(target.left(length));
}

// Every entry below a folder, by relative path: its kind and size, or a link's target. Links are
// listed, never entered.
QMap<QString, QString> treeListing(const QString &root)
{
    QMap<QString, QString> listing;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QString entry;
        // Tested first because isDir() follows a link and would report a link to a folder as a
        // folder.
        if (info.isSymLink())
            entry = QStringLiteral("link ") + linkText(path);
        else if (info.isDir())
            entry = QStringLiteral("folder");
        else
            entry = QStringLiteral("file %1").arg(info.size());
        listing.insert(QDir(root).relativeFilePath(path), entry);
    }
    return listing;
}

} // namespace

void copyVerifyRemove(const QString &source, const QString &destination)
{
    if (FileOps::itemExists(destination))
        throw FileSystemError(FileSystemError::Kind::itemExists, destination, EEXIST);
    // A sibling of the destination normally shares its file system, so the final rename need not
    // cross one; the fresh UUID keeps the name clear of remains from earlier attempts.
    const QString staging = destination + QStringLiteral(".moving-") + uuidText(QUuid::createUuid());
    try {
        FileOps::copyItem(source, staging);
        if (treeListing(staging) != treeListing(source))
            throw FileSystemError(FileSystemError::Kind::ioFailed, staging, EIO, QStringLiteral("Verifying the copy"));
        if (!renameWithoutReplacing(staging, destination))
            throw FileSystemError::fromErrno(destination, QStringLiteral("Renaming the verified copy"));
    } catch (const FileSystemError &) {
        FileOps::removeItem(staging, true);
        throw;
    }
    // Stands outside the try block because the copy already has its final name, so a failure here
    // has no staging folder to clean up.
    FileOps::removeItem(source);
}

void moveFolder(const QString &source, const QString &destination)
{
    if (renameWithoutReplacing(source, destination))
        return;
    if (errno != EXDEV)
        throw FileSystemError::fromErrno(source, QStringLiteral("Moving the folder"));
    copyVerifyRemove(source, destination);
}

Outcome moveEarlierLibraryWorkspace(const QString &libraryPath, const QString &rootPath)
{
    const QString workspaces = Paths::joined(Paths::standardized(rootPath), QStringLiteral("FinalCutWorkspaces"));
    const QString folderName = FCPSensorCore::libraryWorkspaceFolderName(libraryPath);
    // For the folder name Film-0123456789ab this is Film-0123456789ab_library, and the destination
    // below is Film-0123456789ab/_library.
    const QString earlier = Paths::joined(workspaces, folderName + QStringLiteral("_library"));
    // An empty name would turn the earlier path into plain "_library" directly below the
    // workspaces folder. After a successful move, this test also ends a repeated call early.
    if (folderName.isEmpty() || !isRealFolder(earlier))
        return Outcome::nothingToMove;
    const QString folder = Paths::joined(workspaces, folderName);
    const QString current = Paths::joined(folder, QStringLiteral("_library"));
    if (FileOps::itemExists(current)) {
        LogSink::warning(QStringLiteral("QuorvelFCPSensor"),
                         QStringLiteral("Both %1 and %2 exist; the earlier workspace folder is left as it is.").arg(earlier, current));
        return Outcome::bothExist;
    }
    // mkpath() also succeeds when the path is a link to a folder, so the second test keeps the
    // workspace from being moved through that link.
    if (!QDir().mkpath(folder) || !isRealFolder(folder))
        throw FileSystemError(FileSystemError::Kind::ioFailed, folder, EEXIST, QStringLiteral("Creating the workspace folder"));
    moveFolder(earlier, current);
    LogSink::info(QStringLiteral("QuorvelFCPSensor"), QStringLiteral("Moved the workspace folder %1 to %2").arg(earlier, current));
    return Outcome::moved;
}

} // namespace quorvel::FCPWorkspaceLayoutMigration
