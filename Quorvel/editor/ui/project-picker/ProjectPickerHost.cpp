/*
 * Holds the state of a project being opened and adapts the project view model to the interface the
 * picker uses. The setters write plain members and then emit a change signal, without comparing
 * old and new values, so listeners may be told of a write that changed nothing. The adapter relays
 * the view model's signals and passes calls on to its loading and cloud parts. It is local to this
 * unit and reached through forProjectViewModel().
 */
#include "Quorvel/editor/ui/project-picker/ProjectPickerHost.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/backend/BackendAPIService.h"
#include "shared/runtimes/UserFacingError.h"

namespace quorvel {

void ProjectPickerHost::insertOpeningProjectID(const QUuid &projectID)
{
    // The ids form a set: inserting one twice keeps a single entry, and one removal clears it.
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
    // Id and name are both written before the one signal, so a listener cannot see the new id with
    // the previous name.
    m_projectOpeningProjectID = projectID;
    m_projectOpeningName = name;
    emit openingStateChanged();
}

void ProjectPickerHost::clearProjectOpeningProjectID()
{
    // The name is left as it was until the next setProjectOpening(); the empty id is what says
    // that no project is named as opening.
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
    // The callback is moved out before it runs, so a second cancel, or one made from inside the
    // callback, finds nothing to call. No signal is emitted here.
    if (auto cancel = std::exchange(m_projectOpenTask, {}))
        cancel();
}

void ProjectPickerHost::endProjectOpening()
{
    // Both flags fall before the single signal. The opening ids, the named project and the cancel
    // callback are left alone and have their own calls.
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
    bool descriptionIsUserFacing() const override { return false; }
};

// The view model runs each operation in its own task scope: a load, a sync, a download or a
// restore the picker stopped waiting for goes on there to its end, and ends with the view model.
// The calls only forward; none holds the view model past the picker.
class ProjectViewModelPickerHost : public ProjectPickerHost {
public:
    explicit ProjectViewModelPickerHost(std::shared_ptr<ProjectViewModel> model) : m_model(std::move(model))
    {
        // Signals are connected to signals, so a change in the view model is emitted again by this
        // host. Qt drops the connections when either object is destroyed.
        connect(m_model.get(), &ProjectViewModel::currentProjectChanged, this, &ProjectPickerHost::currentProjectChanged);
        connect(m_model.get(), &ProjectViewModel::cloudStateChanged, this, &ProjectPickerHost::cloudStateChanged);
    }

    std::optional<Project> currentProject() const override { return m_model->currentProject(); }
    QCoro::Task<> loadProject(QUuid projectID) override { return m_model->loading().loadProject(projectID); }
    QCoro::Task<> clearCurrentProject() override { return m_model->loading().clearCurrentProject(); }
    std::optional<QString> currentProjectWorkspaceURL() const override { return m_model->currentProjectWorkspaceURL(); }

    // The reference points into the view model, which this host keeps alive through its shared
    // pointer; it must not be kept longer than that.
    const ProjectViewModelCloudState &cloudState() const override { return m_model->cloud(); }
    void endRestoreOperation() override
    {
        // Name and flag are reset together, so no project name remains published for a restore
        // that has ended.
        m_model->cloud().setActiveCloudBackupProjectDisplayName(std::nullopt);
        m_model->cloud().setRestoringBackup(false);
    }
    QCoro::Task<bool> syncProjectToCloud(QUuid projectID, QString displayName, QString branch) override
    {
        return m_model->cloud().syncProjectToCloud(projectID, std::move(displayName), std::move(branch));
    }
    QCoro::Task<bool> downloadCloudProject(CloudProjectRecord record) override
    {
        return m_model->cloud().downloadCloudProject(std::move(record));
    }
    QCoro::Task<CloudRestorePreparationResult> prepareCloudRestore(QUuid projectID, QString displayName) override
    {
        return m_model->cloud().prepareCloudRestore(projectID, std::move(displayName));
    }
    QCoro::Task<bool> performCloudRestore(PendingCloudRestoreContext context) override
    {
        return m_model->cloud().performCloudRestore(std::move(context));
    }
    // A listing reads nothing of the view model once asked: it holds the backend it asks, and
    // goes on to its end with it when the picker stops waiting.
    QCoro::Task<QList<CloudProjectRecord>> listCloudProjects(int limit, int offset) override
    {
        // The cloud part's own backend comes first and the shared one is the fallback. If both are
        // null, listThrough() turns that into an error.
        std::shared_ptr<BackendAPIService> backend = m_model->cloud().backendAPIService;
        if (!backend)
            backend = m_model->sharedBackendAPIService();
        // The helper is static and takes the pointer by value, so its coroutine frame owns the
        // backend and holds no pointer to this host.
        return listThrough(std::move(backend), limit, offset);
    }

private:
    static QCoro::Task<QList<CloudProjectRecord>> listThrough(std::shared_ptr<BackendAPIService> backend, int limit,
                                                              int offset)
    {
        // Thrown inside a coroutine, so the error is stored in the task and reaches the caller
        // when it awaits the listing, not when it asks for it.
        if (!backend)
            throw NoCloudInventoryError();
        QCoro::Task<QList<CloudProjectRecord>> listing = backend->listCloudProjects(limit, offset);
        co_return co_await std::move(listing);
    }

    std::shared_ptr<ProjectViewModel> m_model;
};

} // namespace

std::unique_ptr<ProjectPickerHost> ProjectPickerHost::forProjectViewModel(std::shared_ptr<ProjectViewModel> model)
{
    // The model must not be null: the host's methods use it without checking.
    return std::make_unique<ProjectViewModelPickerHost>(std::move(model));
}

} // namespace quorvel
