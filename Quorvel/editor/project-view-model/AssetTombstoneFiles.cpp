#include "Quorvel/editor/project-view-model/AssetTombstoneFiles.h"

#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "shared/process/FileExtensionClassifier.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::AssetTombstoneFiles {

namespace {

QString keyText(const AssetModel &asset)
{
    return asset.assetKey.toString(QUuid::WithoutBraces).toUpper();
}

bool isInside(const QString &path, const QString &folder)
{
    return path.startsWith(folder + QLatin1Char('/'));
}

// Whether anything (a link included) stands at `path`.
bool entryExists(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// The asset's file when it is a regular file whose real location lies inside `allowedRoot` (a
// real folder of the workspace); nothing when no file is there at all.
std::optional<QString> checkedSource(const AssetModel &asset, const QString &allowedRoot)
{
    const QString path = QDir::cleanPath(asset.filePath());
    if (!entryExists(path))
        return std::nullopt;
    const QFileInfo info(path);
    if (info.isSymLink())
        throw FileSystemError(FileSystemError::Kind::unsupportedItem, path, 0,
                              QStringLiteral("Asset files that are symbolic links are never moved"));
    if (!info.isFile())
        throw FileSystemError(FileSystemError::Kind::notRegularFile, path);
    const QString realRoot = QFileInfo(allowedRoot).canonicalFilePath();
    const QString realFolder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (realRoot.isEmpty() || (realFolder != realRoot && !isInside(realFolder, realRoot)))
        throw FileSystemError(FileSystemError::Kind::unsupportedItem, path, 0,
                              QStringLiteral("Only asset files inside the project's workspace are moved"));
    return realFolder + QLatin1Char('/') + info.fileName();
}

void makeFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        throw FileSystemError(FileSystemError::Kind::ioFailed, path, 0, QStringLiteral("Creating the folder"));
}

// The names of the folder's entries, hidden ones skipped, read from the folder itself (a link in
// its place is not listed through); on a failure the warning "contentsOfDirectory failed for
// <what>: <reason>" and none.
std::optional<QSet<QString>> listedNames(const QString &folder, const QString &what)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR *directory = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!directory) {
        const int reason = errno;
        if (fd >= 0)
            ::close(fd);
        ProjectViewModelSupport::warn(QStringLiteral("contentsOfDirectory failed for ") + what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(reason)));
        return std::nullopt;
    }
    QSet<QString> names;
    while (const dirent *entry = ::readdir(directory)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.insert(name);
    }
    ::closedir(directory);
    return names;
}

// Moves `source` into `folder` under `wanted` or, when a file holds that name (listed or not),
// the next free one: nothing at the destination is ever replaced. Hidden names count as taken,
// letter case as the volume compares it. The path the file now has.
QString moveIntoFreeName(const QString &source, const QString &folder, const QString &wanted, const QString &what)
{
    QSet<QString> taken = listedNames(folder, what).value_or(QSet<QString>());
    const bool caseSensitive = WorkspaceAssetIdentity::volumeSupportsCaseSensitiveNames(folder);
    for (int attempt = 0;; ++attempt) {
        const QString name = FileExtensionClassifier::uniqueFileName(wanted, taken, caseSensitive);
        const QString destination = folder + QLatin1Char('/') + name;
        try {
            FileOps::moveItemNoReplace(source, destination);
            return destination;
        } catch (const FileSystemError &error) {
            if (error.kind() != FileSystemError::Kind::itemExists || attempt >= 100)
                throw;
            taken.insert(name);
        }
    }
}

// The same record at its new place: representations found for the old path belong to the file
// that holds that path now, so another path looks its own up again.
AssetModel relocated(const AssetModel &asset, const QString &path)
{
    return asset.reconciled(QUrl::fromLocalFile(path));
}

QString typeFolder(const AssetModel &asset)
{
    return AssetModelTypes::workspaceFolderName(asset.type);
}

} // namespace

QString tombstoneFolder(const QString &workspaceRoot, const AssetModel &asset)
{
    return workspaceRoot + QStringLiteral("/.deletedAssets/") + typeFolder(asset) + QLatin1Char('/') + keyText(asset);
}

AssetModel moveAssetFileToDeletedAssets(const AssetModel &asset, const QString &workspaceRoot)
{
    const std::optional<QString> source = checkedSource(asset, workspaceRoot);
    if (!source)
        return asset;
    // Real folders all the way down (a link in the way is replaced), so the removal below stays
    // inside the workspace.
    const QString folder = FileOps::makeFolderInside(
        workspaceRoot, QStringLiteral(".deletedAssets/") + typeFolder(asset) + QLatin1Char('/') + keyText(asset));
    if (QFileInfo(*source).absolutePath() == QFileInfo(folder).canonicalFilePath())
        return relocated(asset, *source);
    // An older tombstoned file of this asset under the same name belongs to an earlier removal
    // whose record this one replaces: it goes, and this file takes its name. The move itself
    // never replaces, so a file that appears there meanwhile fails the move instead.
    const QString destination = folder + QLatin1Char('/') + QFileInfo(*source).fileName();
    FileOps::removeItem(destination, true);
    FileOps::moveItemNoReplace(*source, destination);
    return relocated(asset, destination);
}

AssetModel restoreTombstonedAssetFile(const AssetModel &asset, const QString &workspaceRoot)
{
    const QString deletedRoot = workspaceRoot + QStringLiteral("/.deletedAssets");
    const std::optional<QString> source = checkedSource(asset, deletedRoot);
    if (!source)
        return asset;
    const QString activeFolder = workspaceRoot + QStringLiteral("/assets/") + typeFolder(asset);
    makeFolder(activeFolder);
    const QString destination =
        moveIntoFreeName(*source, activeFolder, FileExtensionClassifier::sanitizedFileName(QFileInfo(*source).fileName()),
                         QStringLiteral("activeTypeDir"));
    const QFileInfo sourceFolder(QFileInfo(*source).absolutePath());
    if (sourceFolder.fileName().compare(keyText(asset), Qt::CaseInsensitive) == 0) {
        const auto left = listedNames(sourceFolder.absoluteFilePath(), QStringLiteral("tombstone dir"));
        if (left && left->isEmpty())
            QDir().rmdir(sourceFolder.absoluteFilePath()); // a failure leaves it
    }
    return relocated(asset, destination);
}

} // namespace quorvel::AssetTombstoneFiles
