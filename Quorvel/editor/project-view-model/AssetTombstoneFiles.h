#pragma once

#include "shared/timeline-model/AssetModel.h"

#include <QString>

// Moving a deleted asset's file into the workspace's tombstone folder and back. Only regular
// files that really lie inside the workspace move (no symbolic link is followed, no file outside
// is touched), and each move stays between the type's own folders:
// "assets/<type folder>" and ".deletedAssets/<type folder>/<ASSET KEY>".
namespace quorvel::AssetTombstoneFiles {

// "<workspace>/.deletedAssets/<type folder>/<ASSET KEY>", computed only.
QString tombstoneFolder(const QString &workspaceRoot, const AssetModel &asset);

// The asset with its file moved into its tombstone folder (a file of the same name there is
// removed first). Unchanged when no file is at its location. Throws FileSystemError when the
// file is a link, not a regular file, outside the workspace, or cannot be moved.
AssetModel moveAssetFileToDeletedAssets(const AssetModel &asset, const QString &workspaceRoot);

// The asset with its tombstoned file moved back into "assets/<type folder>" under a free,
// sanitised name; an emptied tombstone folder named after the key is removed. Unchanged when no
// file is at its location. Throws FileSystemError like the move above, also for a file that is
// not inside the workspace's ".deletedAssets".
AssetModel restoreTombstonedAssetFile(const AssetModel &asset, const QString &workspaceRoot);

} // namespace quorvel::AssetTombstoneFiles
