#include "Quorvel/editor/project-view-model/ProjectViewModel.h"

#include "shared/config/AppDataPaths.h"

namespace quorvel {

QString ProjectViewModel::internalAssetsDirectory(const QUuid &projectID)
{
    return AppDataPaths::internalAssetsDirectory(projectID);
}

QString ProjectViewModel::internalAssetsDirectory(const QString &dataRoot, const QUuid &projectID)
{
    return AppDataPaths::internalAssetsDirectory(projectID, dataRoot);
}

QString ProjectViewModel::captionOverlaysDirectory(const QUuid &projectID)
{
    return AppDataPaths::captionOverlaysDirectory(projectID);
}

} // namespace quorvel
