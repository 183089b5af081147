#pragma once

#include "shared/workspace/Project.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace quorvel {

class AssetSnapshotManager;

// The user's export of the edited draft to a video file, as the project view model uses it: the
// save dialog and the export itself. The view model starts the export; this service owns it.
class VideoExportOperationsServicing {
public:
    struct ExportRequest {
        Draft draft;
        QString destination;
        bool draftMode = false;
        int parallelWorkers = 4; // in-process workers of the parallel export
        bool plainExport = false; // the export without parallel workers
        std::shared_ptr<AssetSnapshotManager> snapshotManager;
    };

    virtual ~VideoExportOperationsServicing() = default;
    // The file the user chose, or none when they cancelled (always none in a test run).
    virtual QCoro::Task<std::optional<QString>> chooseExportDestination() = 0;
    // Replaces a file at the destination and gives the written file's URL. Throws when the export
    // fails ("Video export failed.", "Parallel video export failed.").
    virtual QCoro::Task<QUrl> exportVideo(ExportRequest request) = 0;
};

} // namespace quorvel
