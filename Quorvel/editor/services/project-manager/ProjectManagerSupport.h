#pragma once

#include "shared/timeline-model/AssetModel.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <memory>
#include <mutex>
#include <optional>

// Helpers the project manager's source files share; not part of its interface.
namespace quorvel::ProjectManagerSupport {

// Log categories of the service's warnings.
inline QString managerCategory() { return QStringLiteral("ProjectManager"); }
inline QString persistenceCategory() { return QStringLiteral("ProjectPersistence"); }

// A progress line ("✓ …") of the service: info under "ProjectManagerService", written only while
// DEBUG logging of "project-state" is on.
void progress(const QString &line);
// An info line under "ProjectManagerService" whatever the DEBUG setting.
void info(const QString &line);
void warn(const QString &category, const QString &message);

// Creates the folder and its parents; an existing folder is fine. Throws FileSystemError.
void makeFolder(const QString &path);

// `name`, or "Untitled Draft" when it is empty.
QString draftDisplayName(const QString &name);

// Whether the entry is a regular file itself (a link is not followed). An entry that cannot be
// examined is passed over with a warning under "ProjectManager".
bool isRegularFileEntry(const QString &path);

// A record holding only what an asset stores (runtime state at its defaults), ready for
// AssetModel::make and a merge with the asset it was taken from.
AssetModel storedFields(const AssetModel &asset);

// The asset file's path below the project's own assets folder, when the path
// WorkspaceAssetIdentity derives from its last "assets" component leads there: a file in another
// workspace or any folder named "assets" elsewhere is not one of this project's files.
std::optional<QString> ownAssetRelativePath(const QString &filePath, const QString &assetsDirectory);

// What one project's deletion and its background thumbnail writes share, so a thumbnail that ends
// after the project was deleted cannot bring its internal-assets folder back. One per project: no
// other project's file work ever waits on its mutex.
struct ProjectFolderState {
    std::mutex mutex;
    bool deleted = false;  // set by a deletion, cleared by the next save of the project
    std::optional<QByteArray> yamlDigest; // of the YAML as this process last read or wrote it
};
std::shared_ptr<ProjectFolderState> projectFolderState(const QUuid &projectID);
// Notes the YAML bytes this process just read or wrote for the project.
void rememberYAMLDigest(const QUuid &projectID, const QByteArray &yaml);

// The text of the "QUORVEL_SPEC.md" guide's file name.
inline QString specFileName() { return QStringLiteral("QUORVEL_SPEC.md"); }

} // namespace quorvel::ProjectManagerSupport
