#pragma once

#include <QString>
#include <QUuid>

namespace quorvel {

// The editor's project view model. Its folder rules for a project's internal assets are those of
// AppDataPaths, below the project manager that the view model calls.
class ProjectViewModel {
public:
    // "<Application Support>/Quorvel/InternalAssets/<PROJECT ID>", created with its parents.
    // Throws FileSystemError when a folder cannot be made.
    static QString internalAssetsDirectory(const QUuid &projectID);
    // "<root>/InternalAssets/<PROJECT ID>", computed only.
    static QString internalAssetsDirectory(const QString &dataRoot, const QUuid &projectID);
    // The project's "CaptionOverlays" folder inside its internal-assets folder, created.
    static QString captionOverlaysDirectory(const QUuid &projectID);
};

} // namespace quorvel
