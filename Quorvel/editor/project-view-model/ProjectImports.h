#pragma once

#include "Quorvel/editor/project-view-model/ProjectScope.h"
#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/OneShot.h"
#include "platform/photos/PhotoLibrary.h"
#include "shared/workspace/Project.h"

#include <QCoroTask>

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>

namespace quorvel {

class AssetUploadNotifications;
class EditorStore;
class GCSFileUploadService;
class ProjectErrors;
class TaskScope;
class UploadProgressTracker;

// What the user brings into the open project and the project actions beside it: files and photo
// library items imported (admitted, then run through the asset lifecycle, with their progress
// session ended on every way out), the user-initiated upload batch (one at a time, its work run
// as one task whose start and end are logged, and its cancellation, which keeps only the assets
// of the batch that had become ready), a new project and a copy of the open one.
//
// Main thread only.
class ProjectImports {
public:
    using UploadFlow = AssetUploadPipeline::UploadFlow;
    // Receives overall fractions on this thread; each call finishes before the work goes on.
    using ProgressHandler = std::function<void(double)>;
    // The work of one batch; it ends early once the token is cancelled.
    using UploadOperation = std::function<QCoro::Task<>(CancellationToken)>;
    // The running user-initiated batch.
    struct UserUploadTask {
        CancellationToken cancellation;
        OneShot<> ended;
    };

    // The project machinery an import and a project action run through.
    struct Host {
        std::function<const std::optional<Project> &()> currentProject;
        std::function<std::optional<ProjectScope>()> currentProjectScope;
        std::function<bool(const ProjectScope &)> isCurrent;
        // Step 1: the files copied into the project's storage as records.
        std::function<QCoro::Task<QList<AssetModel>>(QList<QUrl> urls, AssetModel::ImportMethod via,
                                                     ProgressHandler progressHandler, std::optional<QUuid> progressSessionId,
                                                     std::pair<double, double> step1ProgressRange, UploadFlow flow,
                                                     CancellationToken cancellation)>
            admitAssetsFromURLs;
        // The admitted records carried through upload, preprocessing and finalisation.
        std::function<QCoro::Task<QList<AssetModel>>(QList<AssetModel> assets, ProgressHandler progressHandler,
                                                     std::optional<QUuid> progressSessionId, UploadFlow flow,
                                                     bool allowPartialFailures, CancellationToken cancellation)>
            runAssetLifecycle;
        std::function<QCoro::Task<>(AssetModel asset, bool deleteWorkspaceFile)> removeAsset;
        std::function<QCoro::Task<std::optional<Project>>(QString name)> createProject;
        std::function<QCoro::Task<std::optional<Project>>(Project source, QString newName)> copyProject;
        std::function<EditorStore *()> editorStore;
        std::function<void()> resetEditorStore;
        std::function<void()> resetUploadNotificationState;
        // A user upload batch started or ended.
        std::function<void()> userInitiatedAssetUploadChanged;
        std::function<QCoro::Task<>()> clearChat;
    };

    // The work runs in `tasks`, which outlives this object, and stops being awaited when `tasks`
    // ends. `uploadService` (none: nothing to cancel) and `photoLibrary` (none: the user's own)
    // may be empty.
    ProjectImports(TaskScope &tasks, AssetUploadNotifications &notifications, UploadProgressTracker &progress,
                   ProjectErrors &errors, std::shared_ptr<GCSFileUploadService> uploadService,
                   std::shared_ptr<const PhotoLibrary> photoLibrary, Host host);
    ProjectImports(const ProjectImports &) = delete;
    ProjectImports &operator=(const ProjectImports &) = delete;

    // ---- Imports ---------------------------------------------------------------------------------
    // The files admitted and run through the lifecycle; the session ends with "No assets were
    // imported." when nothing could be admitted. Errors end the session and are rethrown.
    QCoro::Task<QList<AssetModel>> importFiles(QList<QUrl> urls, AssetModel::ImportMethod importMethod,
                                               ProgressHandler progressHandler, UploadFlow flow,
                                               bool allowPartialFailures, std::optional<QUuid> progressSessionId,
                                               double progressRangeStart, double progressRangeEnd,
                                               CancellationToken cancellation = {});
    // The items written to files (the first half of step 1), admitted as `photoLibrary` (the
    // second half) and run through the lifecycle.
    QCoro::Task<QList<AssetModel>> admitPhotoLibraryAssetsAndRunLifecycle(QList<PhotoAsset> assets,
                                                                          ProgressHandler progressHandler, UploadFlow flow,
                                                                          std::optional<QUuid> progressSessionId,
                                                                          CancellationToken cancellation = {});
    QCoro::Task<QList<AssetModel>> exportAndAdmitPhotoLibraryAssets(QList<PhotoAsset> assets,
                                                                    std::optional<QUuid> progressSessionId, UploadFlow flow,
                                                                    ProgressHandler exportProgress,
                                                                    ProgressHandler admissionProgress,
                                                                    double progressRangeStart, double progressRangeEnd,
                                                                    CancellationToken cancellation = {});

    // ---- Project actions -------------------------------------------------------------------------
    // A new project with one untyped track "track"; failures in the toolbar.
    QCoro::Task<> startNewProject(QString name);
    // The open project copied into a new one, which stays closed; failures in the toolbar.
    QCoro::Task<std::optional<Project>> copyCurrentProjectAsNewProject(QString name);

    // ---- User-initiated uploads ------------------------------------------------------------------
    bool isUserInitiatedAssetUploadInProgress() const;
    void startUserInitiatedAssetUpload(QList<QUrl> urls, AssetModel::ImportMethod via);
    void startUserInitiatedPhotoLibraryUpload(QList<PhotoAsset> assets);
    // One batch at a time: a second one is refused with UserAssetUploadError in the toolbar.
    bool startUserInitiatedUploadOperation(const QString &label, UploadOperation operation);
    // Stops the batch, hides its notification, waits for it and removes from the project every
    // asset of it that was not ready.
    QCoro::Task<> cancelCurrentUserInitiatedAssetUpload();
    const std::optional<UserUploadTask> &userInitiatedAssetUploadTask() const { return m_userInitiatedAssetUploadTask; }
    std::optional<QUuid> userInitiatedAssetUploadBatchId() const { return m_userInitiatedAssetUploadBatchId; }
    std::optional<QString> userInitiatedAssetUploadLabel() const { return m_userInitiatedAssetUploadLabel; }
    // The assets of the running batch not yet ready, as admission and the lifecycle track them.
    const QList<AssetModel> &userInitiatedPendingAssets() const { return m_userInitiatedPendingAssets; }
    void setUserInitiatedPendingAssets(QList<AssetModel> assets) { m_userInitiatedPendingAssets = std::move(assets); }
    // A diagnostic line of the user-upload flow, written only with the "assets" debug category. It
    // ends with the calling function's name and line; a call from a lambda names the function the
    // lambda is written in.
    void logUserAssetUpload(const QString &message, std::source_location caller = std::source_location::current()) const;
    void logUserAssetUpload(const QString &message, const char *function, int line) const;
    QString userAssetUploadStateSummary() const;

private:
    // A handler that ignores its fraction and hands on the session's overall progress (none
    // without a handler).
    ProgressHandler overallProgressReporter(ProgressHandler handler) const;
    // An import's admission, then its lifecycle run, with the session ended on every way out.
    using AdmitStep = std::function<QCoro::Task<QList<AssetModel>>()>;
    QCoro::Task<QList<AssetModel>> runImport(AdmitStep admit, std::optional<QUuid> session, ProgressHandler progressHandler,
                                             UploadFlow flow, bool allowPartialFailures, QString successLine,
                                             CancellationToken cancellation);
    // Fails (or, cancelled, marks cancelled) the user's session a failed batch left working.
    void endUnfinishedUserUploadSession(std::exception_ptr failure, const CancellationToken &cancellation);
    // Keeps the batch's ready assets and removes the others; `started` is when the cancel began.
    QCoro::Task<> cleanUpCancelledUserBatch(QList<AssetModel> pendingSnapshot, QSet<QUuid> keys, QUuid batchID,
                                            std::chrono::steady_clock::time_point started);
    std::optional<AssetModel> projectAsset(const QUuid &assetKey) const;

    TaskScope &m_tasks;
    AssetUploadNotifications &m_uploadNotifications;
    UploadProgressTracker &m_globalUploadProgress;
    ProjectErrors &m_errors;
    std::shared_ptr<GCSFileUploadService> m_uploadService;
    std::shared_ptr<const PhotoLibrary> m_photoLibrary;
    Host m_host;

    std::optional<UserUploadTask> m_userInitiatedAssetUploadTask;
    std::optional<QUuid> m_userInitiatedAssetUploadBatchId;
    std::optional<QString> m_userInitiatedAssetUploadLabel;
    QList<AssetModel> m_userInitiatedPendingAssets;
};

} // namespace quorvel
