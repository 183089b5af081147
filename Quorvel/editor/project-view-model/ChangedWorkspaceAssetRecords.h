#pragma once

#include "shared/timeline-model/TimelineModel.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace quorvel {

// The records of a workspace file whose content changed, as its in-place refresh derives them from
// the old record and the file admitted again: both keep the old identity (key, type, variable
// name) and take the new content's facts. Stateless; safe on any thread.
class ChangedWorkspaceAssetRecords {
public:
    // The copy that runs through the lifecycle: the fresh file, without the old cloud copy or
    // face answer, which belonged to the old content.
    static AssetModel readmittedCopy(const AssetModel &old, const AssetModel &fresh);
    // The record the project keeps meanwhile: the old file, cloud copy and face answer.
    static AssetModel refreshedRecord(const AssetModel &old, const AssetModel &fresh);
    // The asset's standardized path when it lies inside `folder` and below the workspace's assets.
    static std::optional<QString> standardizedPathIfInside(const AssetModel &asset, const QString &folder);
    // "<key>|<assets-relative or standardized path>|<MD5>|<quick hash>|<size>".
    static QString assetSignature(const AssetModel &asset);
    // The file's path with "." and ".." resolved, as records are compared by it.
    static QString standardized(const QUrl &url);
    // The folder's standardized path ending in "/", so that a prefix test matches whole names.
    static QString folderRoot(const QString &folder);
};

} // namespace quorvel
