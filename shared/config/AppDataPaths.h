#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>
#include <QStringList>
#include <QUuid>

// Where the application's data lives: the data root "Quorvel" in Application Support (the
// Movies folder when that cannot be made), one workspace per project under "Workspaces", the
// older per-project folders under "Projects", and the shared "User" folder that every workspace
// reaches through its "user" link. Every operation that returns a folder of the data root
// creates it (with its parents) first, except the lookups, which compute a path and create
// nothing; nothing is cached, each call asks the file system again.
// File-system failures are thrown as FileSystemError, unchanged.
namespace quorvel::AppDataPaths {

// A real file or folder stands where a workspace's "user" link belongs.
class AppDataPathsError : public QuorvelError {
public:
    explicit AppDataPathsError(QString userPath);

    static QString domain() { return QStringLiteral("AppDataPaths"); }
    int code() const { return 1; }
    const QString &userPath() const { return m_userPath; }
    QString description() const;

private:
    QString m_userPath;
};

// The data root, created. Falls back to the Movies folder (logging why) when the Application
// Support root cannot be made; throws the Movies root's error when neither can.
QString applicationSupportDirectory();
// The possible data roots, Application Support first, without creating or testing them.
QStringList applicationSupportCandidates();

// ROOT/Workspaces/<ID>, created (nothing inside it).
QString workspaceDirectory(const QUuid &projectID);
// root/Workspaces/<ID>, computed only.
QString workspaceDirectory(const QUuid &projectID, const QString &root);
// A lookup of the project's workspace that creates nothing: Workspaces/<ID> under the first
// data root holding that folder, else under the first data root that exists, else under the
// Application Support root. Reading a project must leave no folder behind it.
QString workspaceLocation(const QUuid &projectID);
// ROOT/Projects/<identifier text>, created.
QString projectsDirectory(const QString &projectIdentifier);
// The workspace's "assets" and ".deletedAssets" folders with their kind folders "video",
// "audio", "image", "sticker", "other" (created in this order), and ".asset-staging".
QString assetsDirectory(const QUuid &projectID);
QString deletedAssetsDirectory(const QUuid &projectID);
QString assetStagingDirectory(const QUuid &projectID);
// ROOT/User, created. Every process uses this one folder (the background agent included).
QString sharedUserDirectory();

// A project's internal assets (rendered caption overlays, the list thumbnail) live in
// "InternalAssets/<ID>" of the Application Support root, never of the Movies fallback.
// The folder, created with its parents.
QString internalAssetsDirectory(const QUuid &projectID);
// root/InternalAssets/<ID>, computed only.
QString internalAssetsDirectory(const QUuid &projectID, const QString &root);
// The project's "CaptionOverlays" folder inside its internal-assets folder, created.
QString captionOverlaysDirectory(const QUuid &projectID);

// Makes <workspace>/user a symbolic link to the shared user folder: a right link is kept, a
// wrong or dangling one replaced, a real file or folder refused with AppDataPathsError and left
// untouched. A link created meanwhile by another process with the same target counts as success.
void ensureWorkspaceUserLink(const QString &workspaceDirectory);

// A link's destination text made absolute against the folder holding the link, then
// standardized ("." and ".." removed textually, links not followed).
QString resolve(const QString &path, const QString &relativeTo);

} // namespace quorvel::AppDataPaths
