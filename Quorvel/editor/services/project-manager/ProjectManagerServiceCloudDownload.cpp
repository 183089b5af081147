// The local side of downloading a cloud project: a workspace folder that holds no local work, and
// the skeleton project the download then fills.

#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"

#include "Quorvel/editor/services/project-manager/ProjectManagerSupport.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/AppDataPaths.h"
#include "shared/workspace/ProjectWorkspaceMetadata.h"

#include <QFileInfo>

namespace quorvel {

using namespace ProjectManagerSupport;

// Returns a path or throws, and does not create the workspace folder itself: makeProject does that
// with the path it gets back. The checks run from the envelope in "Projects" to the contents of
// the workspace folder, and the first one that finds a local project or local work ends the call.
QString ProjectManagerService::cloudDownloadWorkspaceDirectory(const QUuid &projectID)
{
    const QString id = uuidText(projectID);
    const QString projects = directory(QStringLiteral("Projects"));
    if (FileOps::itemExists(Paths::joined(projects, id + QStringLiteral(".json"))))
        throw PersistenceError::cloudDownloadProjectAlreadyExists(projectID);

    const QString workspace = Paths::joined(directory(QStringLiteral("Workspaces")), id);
    switch (FileOps::itemKind(workspace)) {
    case FileOps::ItemKind::absent: return workspace;
    case FileOps::ItemKind::directory: break;
    // A file or a symbolic link at the workspace path is refused, even a link to a folder that
    // listCandidateProjectIDs would accept.
    default: throw PersistenceError::cloudDownloadWorkspaceAlreadyExists(projectID, workspace);
    }
    // A folder with both truth files is a whole project, so it is reported as an existing project
    // and not as an occupied folder.
    if (hasWorkspaceTruth(workspace))
        throw PersistenceError::cloudDownloadProjectAlreadyExists(projectID);
    for (const QString &name : FileOps::folderEntryNames(workspace, true)) {
        // One entry of local content is enough to refuse. An empty folder passes and is reused.
        if (countsAsLocalWorkspaceContent(Paths::joined(workspace, name)))
            throw PersistenceError::cloudDownloadWorkspaceAlreadyExists(projectID, workspace);
    }
    return workspace;
}

bool ProjectManagerService::countsAsLocalWorkspaceContent(const QString &entryPath)
{
    // Only an entry named "user" can be discounted, and only as a link to the shared user
    // directory; a real folder of that name counts as local work.
    if (QFileInfo(entryPath).fileName() != QLatin1String("user"))
        return true;
    const std::optional<QString> destination = FileOps::linkTarget(entryPath);
    if (!destination)
        return true;
    QString shared;
    try {
        shared = AppDataPaths::sharedUserDirectory();
    } catch (const std::exception &) {
        // Without the shared directory there is nothing to compare the link with, so it counts as
        // local content and the download is refused.
        return true;
    }
    // The link's target may be relative, so it is resolved against the entry before the
    // comparison.
    return AppDataPaths::resolve(*destination, entryPath) != Paths::standardized(shared);
}

Project ProjectManagerService::makeProject(const ProjectWorkspaceMetadata &record,
                                           const std::optional<QString> &ownerID) const
{
    // The folder comes first: if local work is in the way, this throws before a project exists.
    makeFolder(cloudDownloadWorkspaceDirectory(record.projectID));
    Draft skeleton;
    skeleton.width = 1080;
    skeleton.height = 1920;
    skeleton.fps = 30;
    skeleton.duration = 0;
    return record.project({skeleton, ownerID, record.projectSlug});
}

} // namespace quorvel
