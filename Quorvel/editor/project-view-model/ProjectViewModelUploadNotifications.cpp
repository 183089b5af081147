// The teardown of a project's upload work: its batches cancelled, fresh limiters, the
// notification and the progress sessions reset.
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"

#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/services/backend/GCSFileUploadService.h"
#include "Quorvel/editor/services/progress/UploadProgressTracker.h"
#include "Quorvel/editor/store/EditorStore.h"

namespace quorvel {

using namespace ProjectViewModelSupport;

// Everything is told to stop first, and only then is the user batch waited for. The resets come
// last, so that a batch still unwinding can't write into state that was just reset.
QCoro::Task<> ProjectViewModel::cancelUploadActivity()
{
    return m_tasks.run([this]() mutable -> QCoro::Task<> {
        // A copy, since the batch clears the stored task in its end step; the copy still has the
        // signal waited on below.
        std::optional<ProjectImports::UserUploadTask> userTask = m_imports.userInitiatedAssetUploadTask();
        if (userTask)
            userTask->cancellation.cancel();
        if (m_uploadService) {
            QCoro::Task<> cancelling = untilOwnerGoes(m_uploadService->cancelAllUploads(), m_tasks.token(), m_uploadService);
            co_await std::move(cancelling);
        }
        m_assets.rehydration().cancelRehydratedAssetLifecycleTask();
        if (userTask) {
            QCoro::Task<> unwinding = userTask->ended.wait(m_tasks.token());
            co_await std::move(unwinding);
        }
        m_assets.resetPermitLimiters();
        resetUploadNotificationState();
    });
}

void ProjectViewModel::resetUploadNotificationState()
{
    m_uploadNotifications.reset();
    m_assets.setAssetsReadyRetryContext(std::nullopt);
    m_globalUploadProgress->reset();
    resetUploadStatus();
}

// The snapshot is dropped in either case, but uploadStatusChanged is emitted only if there were
// entries to clear, so listeners aren't woken for nothing.
void ProjectViewModel::resetUploadStatus()
{
    m_lastAssetSnapshot.clear();
    if (m_uploadStatus.isEmpty())
        return;
    m_uploadStatus.clear();
    emit uploadStatusChanged();
}

// Playback is stopped before the empty content is loaded, and the playhead goes to 0 last. Without
// an editor store it does nothing.
void ProjectViewModel::resetEditorStore()
{
    EditorStore *store = editorStore();
    if (!store)
        return;
    store->playback().stopPlayback();
    store->loading().load({}, std::nullopt, {}, {}, true);
    store->assetList().setAssets({});
    store->selection().setSelectedTimelineElement(std::nullopt);
    store->toasts().clear();
    store->setPlayhead(0);
}

} // namespace quorvel
