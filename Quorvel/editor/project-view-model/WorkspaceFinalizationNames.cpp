/*
 * Chooses workspace file names for a batch in two steps: a scan collects the names taken in each
 * kind folder, then a second pass picks a name per asset against those sets. The scan's reserved
 * names and its case flag belong together and should reach the second pass as a pair. Claims exist
 * only in the returned values, so nothing on disk is reserved between the two steps.
 */
#include "Quorvel/editor/project-view-model/WorkspaceFinalizationNames.h"

#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "shared/config/AppDataPaths.h"
#include "shared/process/FileExtensionClassifier.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"

#include <QDir>
#include <QFileInfo>

namespace quorvel {

using namespace ProjectViewModelSupport;

namespace {

const QStringList &kindFolders()
{
    static const QStringList folders{QStringLiteral("video"), QStringLiteral("audio"), QStringLiteral("image"),
                                     QStringLiteral("sticker"), QStringLiteral("other")};
    return folders;
}

// The path below `root` (which ends in "/"), lower-cased on a volume that ignores case; empty
// when the path lies outside.
QString relativeKey(const QString &path, const QString &root, bool caseSensitive)
{
    // Cleaning comes first so that ".." parts cannot fake a match: with root "/p/assets/", the
    // path "/p/assets/video/../../x" becomes "/p/x" and gives an empty key. The slash at the end
    // of root likewise keeps "/p/assets2/x" out.
    const QString clean = QDir::cleanPath(path);
    if (!clean.startsWith(root) || clean.size() == root.size())
        return {};
    const QString relative = clean.mid(root.size());
    return caseSensitive ? relative : relative.toLower();
}

} // namespace

WorkspaceFinalizationNames::WorkspaceNameScan
WorkspaceFinalizationNames::scanWorkspaceAssetsDirectory(const QUuid &projectId, const QList<AssetModel> &assets,
                                                         const QList<AssetModel> &projectAssets)
{
    QString folder;
    try {
        folder = AppDataPaths::assetsDirectory(projectId);
    } catch (...) {
        // Without the folder the result is an empty scan with caseSensitive false, so the names of
        // the project's other assets are not reserved either.
        warn(QStringLiteral("workspaceAssetsDir failed: ") + describe(std::current_exception()));
        return {};
    }
    WorkspaceNameScan scan;
    scan.caseSensitive = WorkspaceAssetIdentity::volumeSupportsCaseSensitiveNames(folder);
    QString root = QDir::cleanPath(folder);
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');

    // A batch asset whose file already lies in a kind folder does not reserve its own name.
    QSet<QString> ownPaths;
    QSet<QUuid> batchKeys;
    for (const AssetModel &asset : assets) {
        batchKeys.insert(asset.assetKey);
        if (!WorkspaceAssetIdentity::assetRelativePath(asset.filePath()))
            continue;
        if (const QString key = relativeKey(asset.filePath(), root, scan.caseSensitive); !key.isEmpty())
            ownPaths.insert(key);
    }
    // Each kind gets its set up front, so a folder that is absent or unreadable still appears in
    // the result, with no names from disk.
    for (const QString &kind : kindFolders())
        scan.reservedNames.insert(kind, {});
    for (const QString &kind : kindFolders()) {
        const QString kindPath = root + kind;
        if (!QFileInfo(kindPath).isDir())
            continue;
        QDir listing(kindPath);
        if (!listing.isReadable()) {
            warn(QStringLiteral("contentsOfDirectory failed for ") + kindPath + QStringLiteral(": Permission denied"));
            continue;
        }
        QSet<QString> &taken = scan.reservedNames[kind];
        for (const QString &entry : listing.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
            // The entry gets the same key form as ownPaths, so on a volume that ignores case
            // "video/Clip.MP4" and "video/clip.mp4" meet as one key. The set itself keeps the
            // spelling found on disk.
            const QString key = relativeKey(kindPath + QLatin1Char('/') + entry, root, scan.caseSensitive);
            if (key.isEmpty() || ownPaths.contains(key))
                continue;
            taken.insert(entry);
        }
    }
    // The project's other assets keep a claim on their names even before their files arrive.
    for (const AssetModel &asset : projectAssets) {
        // Batch assets are skipped here because uniqueWorkspaceFileNames() picks their names;
        // reserving them now would make each one collide with itself.
        if (batchKeys.contains(asset.assetKey))
            continue;
        const QString name = asset.displayFileName();
        if (!name.isEmpty())
            scan.reservedNames[AssetUploadPipeline::workspaceSubdirectory(asset.type)].insert(name);
    }
    return scan;
}

QHash<QUuid, QString> WorkspaceFinalizationNames::uniqueWorkspaceFileNames(const QList<AssetModel> &assets,
                                                                           QHash<QString, QSet<QString>> reservedNames,
                                                                           bool caseSensitive)
{
    QHash<QUuid, QString> names;
    for (const AssetModel &asset : assets) {
        // The map is this call's own copy, and the set grows with each name chosen. If two assets
        // of one folder both prefer "clip.mp4", the second is resolved with the first one's name
        // already taken, so list order decides who comes first. A folder absent from the map
        // starts with an empty set.
        QSet<QString> &taken = reservedNames[AssetUploadPipeline::workspaceSubdirectory(asset.type)];
        const QString name = FileExtensionClassifier::destinationFileName(AssetUploadPipeline::preferredFileName(asset),
                                                                          asset.filePath(), taken, caseSensitive);
        taken.insert(name);
        names.insert(asset.assetKey, name);
    }
    return names;
}

} // namespace quorvel
