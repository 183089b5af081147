/*
 * Adapts the editor's project view model to the interface the project sheets work against. Calls
 * are forwarded to the part of the view model that does the work, such as saving, imports,
 * loading, errors or assets, and its change signal is passed on as the interface's own. The
 * adapter adds two things itself: a photo library chosen at construction, and a delayed discard
 * that runs in its own task scope. Callers get the adapter through the factory at the end and see
 * just the abstract type.
 */
#include "Quorvel/editor/ui/project-sheets/ProjectSheetsModel.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "platform/foundation/TaskScope.h"

namespace quorvel {

namespace {

class ProjectViewModelSheets : public ProjectSheetsModel {
public:
    // A null photo library is replaced by the system one, so photoLibrary() hands out the caller's
    // library or that default.
    ProjectViewModelSheets(std::shared_ptr<ProjectViewModel> model, std::shared_ptr<const PhotoLibrary> photoLibrary)
        : m_model(std::move(model))
        , m_photoLibrary(photoLibrary ? std::move(photoLibrary) : PhotoLibrary::system())
    {
        // Signal to signal: a change in the view model is re-emitted by the adapter, and Qt drops
        // the connection when either object is destroyed.
        connect(m_model.get(), &ProjectViewModel::currentProjectChanged, this, &ProjectSheetsModel::currentProjectChanged);
    }

    std::optional<Project> currentProject() const override { return m_model->currentProject(); }
    UploadProgressTracker &uploadProgress() const override { return m_model->assets().globalUploadProgress(); }
    void setSkipEditorSync(bool skip) override { m_model->saving().setSkipEditorSync(skip); }
    bool skipEditorSync() const override { return m_model->saving().skipEditorSync(); }
    void dismissUploadNotification() override { m_model->assets().uploadNotifications().dismissUploadNotification(); }
    bool hasUploadNotification() const override { return m_model->assets().uploadNotifications().uploadNotification().has_value(); }
    QCoro::Task<> startNewProject(QString name) override { return m_model->imports().startNewProject(std::move(name)); }
    QCoro::Task<std::optional<Project>> copyCurrentProject(QString newName) override
    {
        return m_model->imports().copyCurrentProjectAsNewProject(std::move(newName));
    }
    std::exception_ptr toolbarError() const override { return m_model->errors().toolbarError(); }
    QCoro::Task<> saveCurrentProject() override { return m_model->saving().saveCurrentProject(); }
    QCoro::Task<> clearCurrentProject() override { return m_model->loading().clearCurrentProject(); }
    void discardProjectIfCurrent(QUuid projectID) override
    {
        // The call returns without waiting for the deletion. The id is captured by value and
        // passed by value into the coroutine, so it outlives this call's argument.
        m_tasks.start([this, projectID] { return discard(projectID); });
    }
    QCoro::Task<> updateAndSave(Project project) override { return m_model->saving().updateAndSave(std::move(project)); }
    std::optional<Draft> currentDraftIncludingEditorState() const override { return m_model->currentDraftIncludingEditorState(); }
    QCoro::Task<QList<AssetModel>> importFiles(QList<QUrl> files, AssetModel::ImportMethod method,
                                               std::optional<QUuid> progressSessionId, double progressRangeStart,
                                               double progressRangeEnd, CancellationToken cancellation) override
    {
        // The sheets choose the files, method, progress range and cancellation; the upload flow is
        // fixed here to the user's own.
        return m_model->imports().importFiles(std::move(files), method, {}, ProjectViewModel::UploadFlow::user, true, progressSessionId,
                                    progressRangeStart, progressRangeEnd, std::move(cancellation));
    }
    QCoro::Task<QList<AssetModel>> importPhotoAssets(QList<PhotoAsset> assets, std::optional<QUuid> progressSessionId,
                                                     CancellationToken cancellation) override
    {
        return m_model->imports().admitPhotoLibraryAssetsAndRunLifecycle(std::move(assets), {}, ProjectViewModel::UploadFlow::user,
                                                               progressSessionId, std::move(cancellation));
    }
    std::shared_ptr<const PhotoLibrary> photoLibrary() const override { return m_photoLibrary; }
    BackendAPIService *backendAPIService() const override { return m_model->backendAPIService(); }

private:
    QCoro::Task<> discard(QUuid projectID)
    {
        // The current project is looked up when the task runs, not when the discard was asked for.
        // If A was to be discarded and B is current by then, the ids differ and nothing is
        // deleted; the same holds when no project is open.
        const std::optional<Project> &current = m_model->project();
        // Another project opened meanwhile is the user's: it is never deleted for this one.
        if (!current || current->id != projectID)
            co_return;
        // The deletion is the view model's own work: going first, the adapter stops only its wait.
        QCoro::Task<> deleting = unlessCancelled(m_model->projectActions().deleteCurrentProject(), m_tasks.token());
        co_await std::move(deleting);
    }

    // Shared ownership keeps the view model alive as long as the adapter. Members are destroyed in
    // reverse order, so m_tasks goes first, while the model its tasks use still exists.
    std::shared_ptr<ProjectViewModel> m_model;
    std::shared_ptr<const PhotoLibrary> m_photoLibrary;
    // Last: a deletion still running ends with the adapter.
    TaskScope m_tasks{QStringLiteral("ProjectViewModelSheets")};
};

} // namespace

std::unique_ptr<ProjectSheetsModel> ProjectSheetsModel::forProjectViewModel(std::shared_ptr<ProjectViewModel> model,
                                                                           std::shared_ptr<const PhotoLibrary> photoLibrary)
{
    return std::make_unique<ProjectViewModelSheets>(std::move(model), std::move(photoLibrary));
}

} // namespace quorvel
