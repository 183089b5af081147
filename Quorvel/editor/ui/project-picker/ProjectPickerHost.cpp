#include "Quorvel/editor/ui/project-picker/ProjectPickerHost.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/backend/BackendAPIService.h"
#include "shared/runtimes/UserFacingError.h"

namespace quorvel {

void ProjectPickerHost::insertOpeningProjectID(const QUuid &projectID)
{
    m_openingProjectIDs.insert(projectID);
    emit openingStateChanged();
}

void ProjectPickerHost::removeOpeningProjectID(const QUuid &projectID)
{
    m_openingProjectIDs.remove(projectID);
    emit openingStateChanged();
}

void ProjectPickerHost::setProjectOpening(const QUuid &projectID, const QString &name)
{
    m_projectOpeningProjectID = projectID;
    m_projectOpeningName = name;
    emit openingStateChanged();
}

void ProjectPickerHost::clearProjectOpeningProjectID()
{
    m_projectOpeningProjectID.reset();
    emit openingStateChanged();
}

void ProjectPickerHost::setShowProjectOpeningSheet(bool shown)
{
    m_showProjectOpeningSheet = shown;
    emit openingStateChanged();
}

void ProjectPickerHost::setProjectOpenInProgress(bool inProgress)
{
    m_isProjectOpenInProgress = inProgress;
    emit openingStateChanged();
}

void ProjectPickerHost::cancelProjectOpenTask()
{
    if (auto cancel = std::exchange(m_projectOpenTask, {}))
        cancel();
}

void ProjectPickerHost::endProjectOpening()
{
    m_isProjectOpenInProgress = false;
    m_showProjectOpeningSheet = false;
    emit openingStateChanged();
}

void ProjectPickerHost::setShowNewProjectSheet(bool shown)
{
    m_showNewProjectSheet = shown;
    emit newProjectSheetChanged();
}

namespace {

class NoCloudInventoryError : public UserFacingError {
public:
    NoCloudInventoryError() : UserFacingError(QStringLiteral("Cloud projects are not available without a backend.")) {}
    bool descriptionIsUserFacing() const override { return true; }
};

// Each call holds the view model for as long as its work runs, so a picker that stops waiting
// leaves the work whole.
class ProjectViewModelPickerHost : public ProjectPickerHost {
public:
    explicit ProjectViewModelPickerHost(std::shared_ptr<ProjectViewModel> model) : m_model(std::move(model))
    {
        connect(m_model.get(), &ProjectViewModel::currentProjectChanged, this, &ProjectPickerHost::currentProjectChanged);
        connect(m_model.get(), &ProjectViewModel::cloudStateChanged, this, &ProjectPickerHost::cloudStateChanged);
    }

    std::optional<Project> currentProject() const override { return m_model->currentProject(); }
    QCoro::Task<> loadProject(QUuid projectID) override
    {
        return [](std::shared_ptr<ProjectViewModel> model, QUuid id) -> QCoro::Task<> {
            co_await model->loadProject(id);
        }(m_model, projectID);
    }
    QCoro::Task<> clearCurrentProject() override
    {
        return [](std::shared_ptr<ProjectViewModel> model) -> QCoro::Task<> { co_await model->clearCurrentProject(); }(m_model);
    }
    std::optional<QString> currentProjectWorkspaceURL() const override { return m_model->currentProjectWorkspaceURL(); }

    const ProjectViewModelCloudState &cloudState() const override { return m_model->cloud(); }
    void endRestoreOperation() override
    {
        m_model->setActiveCloudBackupProjectDisplayName(std::nullopt);
        m_model->setRestoringBackup(false);
    }
    QCoro::Task<bool> syncProjectToCloud(QUuid projectID, QString displayName, QString branch) override
    {
        return [](std::shared_ptr<ProjectViewModel> model, QUuid id, QString name, QString branch) -> QCoro::Task<bool> {
            co_return co_await model->syncProjectToCloud(id, name, branch);
        }(m_model, projectID, std::move(displayName), std::move(branch));
    }
    QCoro::Task<bool> downloadCloudProject(CloudProjectRecord record) override
    {
        return [](std::shared_ptr<ProjectViewModel> model, CloudProjectRecord record) -> QCoro::Task<bool> {
            co_return co_await model->downloadCloudProject(std::move(record));
        }(m_model, std::move(record));
    }
    QCoro::Task<CloudRestorePreparationResult> prepareCloudRestore(QUuid projectID, QString displayName) override
    {
        return [](std::shared_ptr<ProjectViewModel> model, QUuid id, QString name) -> QCoro::Task<CloudRestorePreparationResult> {
            co_return co_await model->prepareCloudRestore(id, name);
        }(m_model, projectID, std::move(displayName));
    }
    QCoro::Task<bool> performCloudRestore(PendingCloudRestoreContext context) override
    {
        return [](std::shared_ptr<ProjectViewModel> model, PendingCloudRestoreContext context) -> QCoro::Task<bool> {
            co_return co_await model->performCloudRestore(std::move(context));
        }(m_model, std::move(context));
    }
    QCoro::Task<QList<CloudProjectRecord>> listCloudProjects(int limit, int offset) override
    {
        return [](std::shared_ptr<ProjectViewModel> model, int limit, int offset) -> QCoro::Task<QList<CloudProjectRecord>> {
            std::shared_ptr<BackendAPIService> backend = model->cloud().backendAPIService;
            if (backend)
                co_return co_await backend->listCloudProjects(limit, offset);
            if (BackendAPIService *own = model->backendAPIService())
                co_return co_await own->listCloudProjects(limit, offset);
            throw NoCloudInventoryError();
        }(m_model, limit, offset);
    }

private:
    std::shared_ptr<ProjectViewModel> m_model;
};

} // namespace

std::unique_ptr<ProjectPickerHost> ProjectPickerHost::forProjectViewModel(std::shared_ptr<ProjectViewModel> model)
{
    return std::make_unique<ProjectViewModelPickerHost>(std::move(model));
}

} // namespace quorvel
