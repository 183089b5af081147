/*
 * Builds the diff in two awaited steps: the blocking executor first finds the assets whose files
 * are missing, then the directory scan runs on the assets that are left. The order matters,
 * because the scan's input depends on the first step's answer.
 */
#include "Quorvel/editor/project-view-model/ProjectWorkspaceScanPlanner.h"

#include "Quorvel/editor/services/asset-ingest/WorkspaceAssetWatcher.h"
#include "Quorvel/editor/services/backend/AssetDirectoryScanner.h"
#include "platform/foundation/BlockingExecutor.h"

namespace quorvel::ProjectWorkspaceScanPlanner {

QCoro::Task<ScanDiff> plan(QUuid projectId, QList<AssetModel> assets, std::shared_ptr<WorkspaceAssetWatcher> watcher)
{
    ScanDiff diff;
    // Existence tests are file-system work: never on the calling (main) thread.
    QCoro::Task<QList<AssetModel>> finding = BlockingExecutor::shared().runBlocking(
        [projectId, assets] { return AssetDirectoryScanner::missingAssets(projectId, assets); });
    diff.removedAssets = co_await std::move(finding);
    QSet<QUuid> missingKeys;
    for (const AssetModel &asset : std::as_const(diff.removedAssets))
        missingKeys.insert(asset.assetKey);
    QList<AssetModel> remaining = assets;
    // Removal goes by asset key, so every record that shares a key with a missing one drops out.
    // An asset reported as removed is therefore not handed to the scan for a content comparison as
    // well.
    remaining.removeIf([&missingKeys](const AssetModel &asset) { return missingKeys.contains(asset.assetKey); });

    QCoro::Task<AssetDirectoryScanner::ScanResult> scanning =
        AssetDirectoryScanner::scan(projectId, std::move(remaining), std::move(watcher));
    const AssetDirectoryScanner::ScanResult result = co_await std::move(scanning);
    diff.contentChangedAssets = result.changedAssets;
    for (const auto &[url, type] : result.newFiles)
        diff.newFiles.append({url, type});
    co_return diff;
}

} // namespace quorvel::ProjectWorkspaceScanPlanner
