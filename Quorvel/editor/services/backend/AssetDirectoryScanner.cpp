/*
 * Compares a workspace's assets folder with the project's asset records. A scan indexes the
 * records by their path relative to that folder, walks the fixed type folders one level deep, and
 * looks up each accepted file: one without a record is new, one whose content differs from its
 * stored fingerprint is changed. Records whose file is gone come from missingAssets, a separate
 * check that starts from the records and not from the folder. scan hands the walk to the blocking
 * executor, while missingAssets and scanFolder do their file access on the calling thread.
 */
#include "Quorvel/editor/services/backend/AssetDirectoryScanner.h"

#include "Quorvel/editor/services/asset-ingest/WorkspaceAssetWatcher.h"
#include "Quorvel/editor/services/backend/AssetFingerprint.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "shared/config/AppDataPaths.h"
#include "shared/process/FileExtensionClassifier.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"
#include "shared/timeline-model/AssetModel.h"

#include <QFile>
#include <QHash>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace quorvel::AssetDirectoryScanner {

namespace {

struct TypeFolder {
    const char *name;
    // Without a type, the folder takes whatever kind the file name is classified as.
    std::optional<AssetModelType> type;
};

const TypeFolder kTypeFolders[] = {{"video", AssetModelType::video},
                                   {"audio", AssetModelType::audio},
                                   {"image", AssetModelType::image},
                                   {"sticker", AssetModelType::sticker},
                                   {"other", std::nullopt}};

// The remainder of `path` strictly below `folder`, if any.
std::optional<QString> remainderBelow(const QString &path, const QString &folder)
{
    // The slash makes the match end at a folder boundary. Below "/w/assets",
    // "/w/assets/video/a.mp4" gives "video/a.mp4", while "/w/assets2/a.mp4" gives nothing.
    const QString prefix = folder + QLatin1Char('/');
    if (!path.startsWith(prefix) || path.size() == prefix.size())
        return std::nullopt;
    return path.mid(prefix.size());
}

QString extensionOf(const QString &name)
{
    // "Clip.MP4" gives "mp4" and "a.tar.gz" gives "gz"; a name without a dot, or ending in one,
    // gives an empty string.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// The asset type of an entry of a type folder, or none when the folder does not take it.
std::optional<AssetModelType> entryType(const TypeFolder &folder, const QString &name, const QString &extension)
{
    using namespace FileExtensionClassifier;
    if (!folder.type)
        return assetKind(name); // sticker, video, audio, image: the first set that holds it
    QString bare = extension;
    while (bare.startsWith(QLatin1Char('.')))
        bare.remove(0, 1);
    while (bare.endsWith(QLatin1Char('.')))
        bare.chop(1);
    // A typed folder takes only extensions from its own sets. A file that belongs to another kind
    // is left out, not given that other type.
    switch (*folder.type) {
    case AssetModelType::video: return videoExtensions().contains(bare) ? folder.type : std::nullopt;
    case AssetModelType::audio: return audioExtensions().contains(bare) ? folder.type : std::nullopt;
    case AssetModelType::image: return imageExtensions().contains(bare) ? folder.type : std::nullopt;
    case AssetModelType::sticker:
        return animatedStickerExtensions().contains(extension) || videoStickerExtensions().contains(extension)
                || stickerImageExtensions().contains(extension)
            ? folder.type
            : std::nullopt;
    default: return std::nullopt;
    }
}

// The records by relative key: where their file lies in this workspace, or would lie when the
// record still names another copy of it.
QHash<QString, AssetModel> indexRecords(const QString &assetsFolder, const QList<AssetModel> &assets, bool caseSensitive)
{
    // Where the volume ignores case, "video/A.MP4" and "video/a.mp4" are one file. scanFolder must
    // fold its keys in the same way, or known files would look new.
    const auto keyed = [caseSensitive](const QString &key) { return caseSensitive ? key : key.toLower(); };
    QHash<QString, AssetModel> index;
    for (const AssetModel &asset : assets) {
        const QString path = Paths::standardized(asset.filePath());
        if (const auto relative = WorkspaceAssetIdentity::assetRelativePath(path)) {
            // The part below the record's own assets folder is set under this one, so a record
            // from another copy of the workspace still matches. Of two records with the same key,
            // the later replaces the earlier.
            if (const auto key = WorkspaceAssetIdentity::relativePath(assetsFolder + QLatin1Char('/') + *relative, assetsFolder))
                index.insert(keyed(*key), asset);
        }
        // The plain remainder is a fallback and does not displace a record already indexed under
        // that key.
        if (const auto remainder = remainderBelow(path, assetsFolder)) {
            const QString key = keyed(*remainder);
            if (!index.contains(key))
                index.insert(key, asset);
        }
    }
    return index;
}

StoredWorkspaceFingerprint fingerprintOf(const AssetModel &asset)
{
    StoredWorkspaceFingerprint stored{asset.workspaceContentMD5, asset.workspaceQuickHash, asset.fileSize, std::nullopt};
    if (asset.metadata) {
        bool ok = false;
        const double seconds = asset.metadata->value(QStringLiteral("workspace_mtime_seconds")).toDouble(&ok);
        if (ok)
            stored.modificationTimeSeconds = seconds;
    }
    return stored;
}

// The names in one folder, hidden ones left out; throws when an existing folder cannot be read.
std::optional<QStringList> listFolder(const QString &folder)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        // A type folder that does not exist is normal and is skipped by the caller; other errors
        // throw and end the whole scan.
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw FileSystemError::fromErrno(folder, QStringLiteral("Listing the folder"));
    }
    QStringList names;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        // This also drops the "." and ".." entries that readdir returns.
        if (!name.startsWith(QLatin1Char('.')))
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

// Where the project's media are, looked up: a scan reads the folder and never makes it.
QString workspaceAssetsFolder(const QUuid &projectID)
{
    return Paths::joined(AppDataPaths::workspaceLocation(projectID), QStringLiteral("assets"));
}

} // namespace

QList<AssetModel> missingAssets(const QUuid &projectID, const QList<AssetModel> &assets)
{
    return missingAssets(Paths::standardized(workspaceAssetsFolder(projectID)), assets);
}

QList<AssetModel> missingAssets(const QString &assetsFolder, const QList<AssetModel> &assets)
{
    const QString folder = Paths::standardized(assetsFolder);
    QList<AssetModel> missing;
    for (const AssetModel &asset : assets) {
        // Records of other types are not expected to have a media file here, so they are not
        // reported.
        if (asset.type != AssetModelType::video && asset.type != AssetModelType::audio
            && asset.type != AssetModelType::image && asset.type != AssetModelType::sticker)
            continue;
        const QString path = Paths::standardized(asset.filePath());
        // Only records that point into this very folder are judged; a path in another workspace
        // copy says nothing about this one.
        if (!WorkspaceAssetIdentity::assetRelativePath(path) || !remainderBelow(path, folder))
            continue;
        // Followed to its end: a link whose file is gone leaves the record without a file.
        struct stat status {};
        if (::stat(QFile::encodeName(path).constData(), &status) != 0)
            missing.append(asset);
    }
    return missing;
}

ScanResult scanFolder(const QString &assetsFolder, const QList<AssetModel> &assets, WorkspaceAssetWatcher *watcher)
{
    const QString folder = Paths::standardized(assetsFolder);
    // Old suppressions are dropped before the walk, so that an expired one cannot hide a file from
    // it.
    if (watcher)
        watcher->dropSuppressionsNotAfter(QDateTime::currentDateTimeUtc().addSecs(-suppressionLifetimeSeconds));
    // Asked once, so the index and the lookups below use the same kind of key.
    const bool caseSensitive = WorkspaceAssetIdentity::volumeSupportsCaseSensitiveNames(folder);
    const QHash<QString, AssetModel> records = indexRecords(folder, assets, caseSensitive);
    ScanResult result;
    for (const TypeFolder &typeFolder : kTypeFolders) {
        const QString typePath = folder + QLatin1Char('/') + QLatin1String(typeFolder.name);
        const std::optional<QStringList> names = listFolder(typePath);
        if (!names)
            continue;
        for (const QString &name : *names) {
            const QString path = typePath + QLatin1Char('/') + name;
            struct stat status {};
            // lstat does not follow links, unlike the stat in missingAssets, so a link is seen as
            // a link and skipped by the next test. A file deleted since the listing is logged and
            // passed over without ending the scan.
            if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
                LoggingService::error(QStringLiteral("AssetScanner"), QStringLiteral("Failed to read resourceValues for ")
                                                                          + path + QStringLiteral(": ")
                                                                          + QString::fromLocal8Bit(std::strerror(errno)));
                continue;
            }
            // Subfolders are dropped here too, which keeps the walk one level deep.
            if (!S_ISREG(status.st_mode))
                continue;
            const std::optional<AssetModelType> type = entryType(typeFolder, name, extensionOf(name));
            if (!type)
                continue;
            const std::optional<QString> remainder = remainderBelow(path, folder);
            if (!remainder)
                continue;
            const QString key = caseSensitive ? *remainder : remainder->toLower();
            // A suppressed file is reported neither as new nor as changed. The test comes after
            // the type filters, so entries they refuse do not reach consumeSuppression.
            if (watcher && watcher->consumeSuppression(path))
                continue;
            const auto record = records.constFind(key);
            if (record == records.cend()) {
                // The type comes from the folder, or from the file name for "other".
                result.newFiles.append({QUrl::fromLocalFile(path), *type});
                continue;
            }
            if (AssetFingerprint::hasContentChanged(path, fingerprintOf(*record), false)) {
                LoggingService::warn(QStringLiteral("AssetDirectoryScanner"),
                                     QStringLiteral("scanner.content_changed key=%1 asset_key=%2 workspace_file=%3")
                                         .arg(key, record->assetKey.toString(QUuid::WithoutBraces).toUpper().left(8), path));
                // The record is passed on as it was, still with its old fingerprint; nothing here
                // updates it.
                result.changedAssets.append(*record);
            }
        }
    }
    return result;
}

QCoro::Task<ScanResult> scan(QUuid projectID, QList<AssetModel> assets, std::shared_ptr<WorkspaceAssetWatcher> watcher)
{
    const QString folder = workspaceAssetsFolder(projectID);
    // The lambda holds its own copies, and its shared pointer keeps the watcher alive until the
    // scan ends, even if the caller lets go of it.
    auto scanning = BlockingExecutor::shared().runBlocking(
        [folder, assets, watcher] { return scanFolder(folder, assets, watcher.get()); });
    co_return co_await std::move(scanning);
}

} // namespace quorvel::AssetDirectoryScanner
