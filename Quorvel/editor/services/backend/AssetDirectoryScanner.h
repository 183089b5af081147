#pragma once

#include "shared/process/AssetModelType.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <memory>
#include <utility>

namespace quorvel {

struct AssetModel;
class WorkspaceAssetWatcher;

// Compares a project's workspace "assets" folder with its asset records: records whose file is
// gone, files no record claims, and records whose file now holds other content. It changes no
// record and no file. Entries are taken as they are on disk: only regular files count, and a
// symbolic link is never followed (an agent may have planted it).
namespace AssetDirectoryScanner {

struct ScanResult {
    QList<std::pair<QUrl, AssetModelType>> newFiles; // in discovery order
    QList<AssetModel> changedAssets;
};

// The records of media types whose file lies below the assets folder and exists no more.
QList<AssetModel> missingAssets(const QUuid &projectID, const QList<AssetModel> &assets);
QList<AssetModel> missingAssets(const QString &assetsFolder, const QList<AssetModel> &assets);

// Scans the five type folders ("video", "audio", "image", "sticker", "other"), off the calling
// thread. Files the watcher says the application wrote within the last 30 minutes are skipped
// once. Throws the error of a type folder that exists and cannot be listed (FileSystemError).
QCoro::Task<ScanResult> scan(QUuid projectID, QList<AssetModel> assets, std::shared_ptr<WorkspaceAssetWatcher> watcher);
ScanResult scanFolder(const QString &assetsFolder, const QList<AssetModel> &assets, WorkspaceAssetWatcher *watcher);

inline constexpr int suppressionLifetimeSeconds = 30 * 60;

} // namespace AssetDirectoryScanner

} // namespace quorvel
