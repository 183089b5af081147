#pragma once

#include "shared/timeline-model/AssetModel.h"

#include <QList>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace quorvel {

class WorkspaceAssetWatcher;

// The comparison of a project's workspace asset folders with its asset records, made off the
// main thread on copies of the records; it changes nothing.
namespace ProjectWorkspaceScanPlanner {

// A file of a kind folder that no asset claims and the application did not write itself.
struct ScanCandidateFile {
    QUrl url;
    std::optional<AssetModelType> detectedType; // its folder's kind, or its extension's in "other"
};

struct ScanDiff {
    QList<AssetModel> removedAssets;        // media assets whose workspace file is gone, in list order
    QList<AssetModel> contentChangedAssets; // assets whose workspace file holds other content now
    QList<ScanCandidateFile> newFiles;      // in the scan's order
};

// Throws the scanner's errors (the assets folder cannot be made, a kind folder not listed).
QCoro::Task<ScanDiff> plan(QUuid projectId, QList<AssetModel> assets, std::shared_ptr<WorkspaceAssetWatcher> watcher);

} // namespace ProjectWorkspaceScanPlanner
} // namespace quorvel
