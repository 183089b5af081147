#include "Quorvel/editor/project-view-model/ProjectViewModel.h"

#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/UuidText.h"

#include <QDir>

#include <cerrno>

namespace quorvel {

namespace {

QString createdFolder(const QString &path)
{
    errno = 0;
    if (!QDir().mkpath(path)) {
        // mkpath leaves the errno of the mkdir that failed; a file in the way gives none.
        if (errno == 0 || errno == EEXIST)
            errno = ENOTDIR;
        throw FileSystemError::fromErrno(path, QStringLiteral("create folder"));
    }
    return path;
}

} // namespace

QString ProjectViewModel::internalAssetsDirectory(const QUuid &projectID)
{
    return createdFolder(internalAssetsDirectory(PlatformPaths::quorvelSupportDirectory(), projectID));
}

QString ProjectViewModel::internalAssetsDirectory(const QString &dataRoot, const QUuid &projectID)
{
    return QDir::cleanPath(dataRoot + QStringLiteral("/InternalAssets/") + uuidText(projectID));
}

QString ProjectViewModel::captionOverlaysDirectory(const QUuid &projectID)
{
    return createdFolder(internalAssetsDirectory(projectID) + QStringLiteral("/CaptionOverlays"));
}

} // namespace quorvel
