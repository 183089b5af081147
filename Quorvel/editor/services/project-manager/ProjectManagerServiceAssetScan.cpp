// The media of a workspace's "assets" kind folders: counted for the picker, scanned into asset
// records for the editor.

#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"

#include "Quorvel/editor/services/backend/WorkspaceAssetRecordBuilder.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerSupport.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/Paths.h"
#include "shared/config/AppDataPaths.h"
#include "shared/config/ErrorText.h"
#include "shared/process/FileExtensionClassifier.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"

#include <stdexcept>

namespace quorvel {

using namespace ProjectManagerSupport;

namespace {

const QStringList kKindFolders = {QStringLiteral("video"), QStringLiteral("audio"), QStringLiteral("image"),
                                  QStringLiteral("sticker"), QStringLiteral("other")};

// The kind a file of the folder becomes, or none when the folder does not take its extension.
std::optional<AssetModelType> scannedKind(const QString &folder, const QString &fileName)
{
    namespace Classifier = FileExtensionClassifier;
    const QString extension = Classifier::pathExtension(fileName).toLower();
    if (folder == QLatin1String("other"))
        return Classifier::assetKind(fileName);
    const AssetModelType kind = *WorkspaceAssetIdentity::assetType(folder);
    if (Classifier::isSupported(extension, kind))
        return kind;
    return std::nullopt;
}

struct ScanEntry {
    QString path;
    QString fileName;
    AssetModelType kind;
    QUuid identity;
};

// The regular files the scan turns into assets, in folder and name order. A folder that cannot
// be listed ends the scan.
QList<ScanEntry> scanEntries(const QUuid &projectID)
{
    const QString assets = AppDataPaths::assetsDirectory(projectID);
    const bool caseSensitive = WorkspaceAssetIdentity::volumeSupportsCaseSensitiveNames(assets);
    QList<ScanEntry> entries;
    for (const QString &folder : kKindFolders) {
        const QString folderPath = Paths::joined(assets, folder);
        if (!FileOps::itemExists(folderPath))
            continue;
        for (const QString &name : FileOps::folderEntryNames(folderPath)) {
            const QString path = Paths::joined(folderPath, name);
            // A link is no regular file: a workspace never imports what a planted link points at.
            if (!isRegularFileEntry(path))
                continue;
            const auto kind = scannedKind(folder, name);
            if (!kind)
                continue;
            const QUuid identity =
                WorkspaceAssetIdentity::assetID(projectID, folder + QLatin1Char('/') + name, caseSensitive);
            entries.append({path, name, *kind, identity});
        }
    }
    return entries;
}

} // namespace

int ProjectManagerService::countWorkspaceAssetFiles(const QUuid &projectID)
{
    // A count for the picker: it looks, and makes no folder.
    const QString assets = Paths::joined(AppDataPaths::workspaceLocation(projectID), QStringLiteral("assets"));
    if (!FileOps::itemExists(assets))
        return 0;
    int count = 0;
    for (const QString &folder : kKindFolders) {
        // A kind folder not made yet holds nothing: it counts 0, as an empty one would.
        const QString kindFolder = Paths::joined(assets, folder);
        if (!FileOps::itemExists(kindFolder))
            continue;
        try {
            count += int(FileOps::folderEntryNames(kindFolder).size());
        } catch (const std::exception &error) {
            warn(managerCategory(), QStringLiteral("contentsOfDirectory failed for %1: %2").arg(folder, errorText(error)));
        }
    }
    return count;
}

QCoro::Task<ProjectManagerService::ScannedAssets> ProjectManagerService::scanWorkspaceAssets(QUuid projectID) const
{
    QCoro::Task<QList<ScanEntry>> listing = BlockingExecutor::shared().runBlocking([projectID] {
        return scanEntries(projectID);
    });
    const QList<ScanEntry> entries = co_await std::move(listing);
    if (!entries.isEmpty() && !m_dependencies.assetPipeline)
        throw std::runtime_error("Workspace media cannot be loaded: the asset ingestion pipeline is not available.");

    ScannedAssets scanned;
    for (const ScanEntry &entry : entries) {
        const QUrl fileURL = QUrl::fromLocalFile(entry.path);
        QCoro::Task<AssetModel> building = makeWorkspaceAssetModel(*m_dependencies.assetPipeline, fileURL, entry.kind,
                                                                   entry.fileName, AssetModel::ImportMethod::workspace);
        const AssetModel record = co_await std::move(building);
        // The key follows from the file's place, so the same file keeps it from scan to scan.
        AssetModel fields = storedFields(record);
        fields.assetKey = entry.identity;
        fields.type = entry.kind;
        scanned.media.append(AssetModel::make(fields).merged(record));
    }
    QCoro::Task<QList<AssetModel>> hydration = hydrateAssetCacheMetadata(std::move(scanned.media));
    scanned.media = co_await std::move(hydration);
    QCoro::Task<QList<AssetModel>> overlays = BlockingExecutor::shared().runBlocking([projectID] {
        return captionOverlayAssets(projectID);
    });
    scanned.captionOverlays = co_await std::move(overlays);
    co_return scanned;
}

} // namespace quorvel
