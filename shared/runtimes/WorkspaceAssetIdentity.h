#pragma once

#include "shared/process/AssetModelType.h"

#include <QString>
#include <QUuid>

#include <optional>

// The identity of a workspace asset, computed from where its file lies so that every part of the
// application agrees on it without a database. Pure path computations: no disk access, no failure.
namespace quorvel::WorkspaceAssetIdentity {

// "/__quorvel_cloud_workspace__": the virtual root under which the cloud copy of a workspace is
// addressed; its assets lie in its "assets" subfolder.
QString cloudWorkspaceRoot();

// The UUID made of the 16 bytes of MD5("<NAMESPACE UPPER-CASE>:<path>"), the path lower-cased
// unless the volume is case-sensitive. No version or variant bits are set.
QUuid assetID(const QUuid &namespaceID, const QString &relativePath, bool caseSensitive);

// The standardized path of `filePath` below the cloud workspace's "assets" folder, if not empty.
std::optional<QString> cloudWorkspaceAssetPath(const QString &filePath);
// The path below the cloud workspace's assets, else the components after the last component
// named exactly "assets", joined with "/"; absent when there is none or nothing follows it.
std::optional<QString> assetRelativePath(const QString &filePath);
// The standardized path of the file below the standardized folder (compared exactly, with a
// trailing "/"); absent when the file is not below it or nothing remains.
std::optional<QString> relativePath(const QString &filePath, const QString &folderPath);

// Whether names on the volume of `path` differ by letter case: false on FAT, exFAT and NTFS
// volumes and in ext4 folders with case folding. A path that cannot be read logs a warning
// under "AssetIdentity" and answers false.
bool volumeSupportsCaseSensitiveNames(const QString &path);

// "video", "audio", "image", "sticker" in any letter case name their types; other names none.
std::optional<AssetModelType> assetType(const QString &folderName);

} // namespace quorvel::WorkspaceAssetIdentity
