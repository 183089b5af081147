#pragma once

#include "Quorvel/editor/services/progress/CornerNotificationStates.h"
#include "platform/foundation/Clock.h"
#include "shared/workspace/Project.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class AssetSnapshotManager;
class ExportProgressTracker;
class TaskScope;
class VideoExportOperationsServicing;

// The user's export of the edited draft to a video file: the destination asked for, the export
// notice in the editor's corner with its time-based progress, and the HEVC rule that warns about
// (and triples the expected time of) a draft that plays mostly HEVC video. One export at a time.
//
// Main thread only.
class DraftVideoExport {
public:
    // What the export reads of the open project and where its outcome goes.
    struct Host {
        // The draft as the editor shows it, else as the project holds it; none: nothing to export.
        std::function<std::optional<Draft>()> currentDraft;
        std::function<std::optional<Project>()> currentProject;
        std::function<std::shared_ptr<AssetSnapshotManager>()> snapshotManager;
        // Called with the export's failure, or with none when it succeeded.
        std::function<void(std::exception_ptr)> reportOutcome;
        std::function<void()> exportingChanged;
        std::function<void()> notificationChanged;
    };

    // `exporter` (none: this build exports nothing) asks for the file and writes it; the export
    // runs in `tasks`, which outlives this object, and stops being awaited when `tasks` ends.
    DraftVideoExport(std::shared_ptr<VideoExportOperationsServicing> exporter, std::shared_ptr<Clock> clock,
                     TaskScope &tasks, Host host);
    ~DraftVideoExport();
    DraftVideoExport(const DraftVideoExport &) = delete;
    DraftVideoExport &operator=(const DraftVideoExport &) = delete;

    // The edited draft exported to the file the user chooses, with the export notification.
    QCoro::Task<> exportDraftToVideo();
    bool isExportingVideo() const { return m_isExportingVideo; }
    const std::optional<ExportNotificationState> &exportNotification() const { return m_exportNotification; }
    bool isExportNotificationDismissed() const { return m_isExportNotificationDismissed; }
    void setExportNotificationDismissed(bool dismissed) { m_isExportNotificationDismissed = dismissed; }
    ExportProgressTracker &progress() const { return *m_progress; }

    // At least 35 % of the draft's video time, and at least 8 s, plays HEVC files.
    static QCoro::Task<bool> hasSignificantHEVCContent(Draft draft);
    // The file's extension says HEVC ("hevc", "h265", "265"), or ffprobe finds an HEVC video
    // stream; a probe that fails says no.
    static QCoro::Task<bool> isHEVCAsset(AssetModel asset);

private:
    void setExportNotification(std::optional<ExportNotificationState> state);
    void setExportingVideo(bool exporting);

    std::shared_ptr<VideoExportOperationsServicing> m_exporter;
    std::unique_ptr<ExportProgressTracker> m_progress;
    TaskScope &m_tasks;
    Host m_host;
    bool m_isExportingVideo = false;
    std::optional<ExportNotificationState> m_exportNotification;
    bool m_isExportNotificationDismissed = false;
};

} // namespace quorvel
