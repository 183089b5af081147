/*
 * Carries out the actions on a project as a whole, driving the loading, saving, autosave, asset
 * and disk-change parts in a fixed order. Creating and deleting first supersede loads and stop
 * autosave, then do the disk work, and change the open project only once that work has succeeded.
 * Copying leaves the open project alone, and keeping one's own state builds on it before switching
 * the editor to the copy. Create and copy report a failure through the shared error object and
 * answer none. The open project itself belongs to the host and is read and replaced through its
 * callbacks.
 */
#include "Quorvel/editor/project-view-model/ProjectActions.h"

#include "Quorvel/editor/project-view-model/ProjectAssets.h"
#include "Quorvel/editor/project-view-model/ProjectAutosave.h"
#include "Quorvel/editor/project-view-model/ProjectDiskChanges.h"
#include "Quorvel/editor/project-view-model/ProjectErrors.h"
#include "Quorvel/editor/project-view-model/ProjectLoading.h"
#include "Quorvel/editor/project-view-model/ProjectSaving.h"
#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/services/backend/GCSFileUploadService.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/TaskScope.h"
#include "platform/foundation/UuidText.h"
#include "shared/process/LoggingService.h"

namespace quorvel {

using namespace ProjectViewModelSupport;
using Category = FeatureFlags::Developer::Logging::Category;

namespace {

// Shortened for the debug lines; the logged events carry the full id.
QString shortProjectID(const QUuid &id)
{
    return uuidText(id).left(8) + QStringLiteral("...");
}

} // namespace

ProjectActions::ProjectActions(TaskScope &tasks, std::shared_ptr<ProjectManagerService> projectManager,
                               ProjectLoading &loading, ProjectSaving &saving, ProjectAutosave &autosave,
                               ProjectAssets &assets, ProjectErrors &errors, ProjectDiskChanges &diskChanges,
                               std::shared_ptr<GCSFileUploadService> uploadService, Host host)
    : m_tasks(tasks)
    , m_projectManager(std::move(projectManager))
    , m_loading(loading)
    , m_saving(saving)
    , m_autosave(autosave)
    , m_assets(assets)
    , m_errors(errors)
    , m_diskChanges(diskChanges)
    , m_uploadService(std::move(uploadService))
    , m_host(std::move(host))
{
}

QCoro::Task<std::optional<Project>> ProjectActions::createProject(QString name)
{
    return m_tasks.run([this, name]() mutable -> QCoro::Task<std::optional<Project>> {
        // Done before the first suspension, so neither an earlier load nor the old project's
        // autosave carries on while the new project is being written.
        m_loading.supersedeLoads();
        m_autosave.stopAutosave();
        debug(Category::projectState, QStringLiteral("[ProjectViewModel.createProject] Creating new project: '%1'").arg(name));
        m_loading.setIsLoading(true);
        const std::optional<QString> ownerID = m_host.currentOwnerID();
        // Exists only in memory until both steps below succeed; the host learns of it after the
        // try block, so a failure leaves the open project as it was.
        const Project created = Project::newEmpty(name, ownerID);
        try {
            QCoro::Task<Project> saving = unlessCancelled(m_saving.saveWorkspaceTruth()(created, nullptr), m_tasks.token());
            co_await std::move(saving);
            // The job gets its own reference to the manager and a copy of the id instead of this,
            // because it runs on another thread and may still be running when this object is gone.
            const std::shared_ptr<ProjectManagerService> manager = m_projectManager;
            QCoro::Task<> preparing =
                BlockingExecutor::shared().runBlocking([manager, id = created.id] { manager->prepareWorkspace(id); },
                                                       m_tasks.token());
            co_await std::move(preparing);
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            ProjectViewModelSupport::error(QStringLiteral("createProject failed: ") + describe(failure));
            m_errors.setError(failure);
            // Autosave was stopped above; with a project still open it has to run again, or that
            // project's later edits would no longer be saved by it.
            if (m_host.currentProject())
                m_autosave.restartAutosave();
            m_loading.setIsLoading(false);
            co_return std::nullopt;
        }
        // The scope is raised before the project is replaced, so that work begun for the previous
        // project already counts as outdated when the new one appears.
        m_host.beginNewProjectScope();
        m_host.setCurrentProject(created);
        m_assets.resetUploadStatus();
        m_host.startWorkspaceAssetWatcher(created.id);
        // Comes after setCurrentProject because the service starts uploads for whatever project is
        // current at this moment.
        if (m_uploadService)
            m_uploadService->startUploadsForCurrentProject();
        m_autosave.restartAutosave();
        debug(Category::projectState, QStringLiteral("[ProjectViewModel.createProject] Project created: ") + shortProjectID(created.id));
        LoggingService::event(QStringLiteral("Project"), QStringLiteral("create_project"), std::nullopt, uuidText(created.id),
                              created.draft.displayName(), {{QStringLiteral("requested_name"), name}});
        m_loading.setIsLoading(false);
        co_return created;
    });
}

QCoro::Task<std::optional<Project>> ProjectActions::copyProject(Project source, QString newName)
{
    // Autosave, loads and the project scope are left untouched, since the copy is not opened here.
    return m_tasks.run([this, source, newName]() mutable -> QCoro::Task<std::optional<Project>> {
        debug(Category::projectState, QStringLiteral("[ProjectViewModel.copyProject] Copying project '%1' to '%2'")
                                          .arg(source.draft.displayName(), newName));
        m_loading.setIsLoading(true);
        // Declared outside the try block so that it outlives it; past the handler it holds a
        // value, because the handler returns.
        std::optional<Project> copy;
        try {
            QCoro::Task<Project> copying =
                untilOwnerGoes(m_projectManager->copyProject(source, newName), m_tasks.token(), m_projectManager);
            copy = co_await std::move(copying);
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            ProjectViewModelSupport::error(QStringLiteral("copyProject failed: ") + describe(failure));
            m_errors.setError(failure);
            m_loading.setIsLoading(false);
            co_return std::nullopt;
        }
        debug(Category::projectState, QStringLiteral("[ProjectViewModel.copyProject] ✅ Project copied: ") + shortProjectID(copy->id));
        // The event is filed under the source project, with the copy's id and name as attributes.
        LoggingService::event(QStringLiteral("Project"), QStringLiteral("copy_project"), std::nullopt, uuidText(source.id),
                              source.draft.displayName(),
                              {{QStringLiteral("dst_project_id"), uuidText(copy->id)},
                               {QStringLiteral("dst_project_name"), copy->draft.displayName()}});
        m_loading.setIsLoading(false);
        co_return copy;
    });
}

QCoro::Task<> ProjectActions::deleteCurrentProject()
{
    return m_tasks.run([this]() mutable -> QCoro::Task<> {
        if (!m_host.currentProject())
            co_return;
        // Copied rather than referenced: the host's project may be replaced or closed during the
        // awaits below, and the deletion must still concern the project the user asked about.
        const Project doomed = *m_host.currentProject();
        debug(Category::projectState, QStringLiteral("[ProjectViewModel.deleteCurrentProject] Deleting project: %1 (%2)")
                                          .arg(doomed.draft.displayName(), shortProjectID(doomed.id)));
        // Loads, autosave and uploads are ended, and the uploads' end is awaited, before the files
        // are removed, so that they do not work on a project that is being deleted.
        m_loading.supersedeLoads();
        m_autosave.stopAutosave();
        QCoro::Task<> cancelling = m_assets.cancelUploadActivity();
        co_await std::move(cancelling);
        m_loading.setIsLoading(true);
        QCoro::Task<> deleting = untilOwnerGoes(m_projectManager->deleteProject(doomed), m_tasks.token(), m_projectManager);
        co_await std::move(deleting);
        // The editor lets go of the project only after the deletion has been awaited.
        m_host.closeOpenProject();
        debug(Category::projectState, QStringLiteral("[ProjectViewModel.deleteCurrentProject] ✅ Project deleted"));
        m_loading.setIsLoading(false);
    });
}

// ---- Another program's write of the open project ---------------------------------------------

QCoro::Task<> ProjectActions::reloadProjectFromDisk()
{
    const std::optional<Project> &current = m_host.currentProject();
    if (!current)
        co_return;
    // The load takes a fresh base and clears the state (openLoadedProject).
    QCoro::Task<> loading = m_loading.loadProject(current->id);
    co_await std::move(loading);
}

QCoro::Task<std::optional<Project>> ProjectActions::keepOwnProjectAsCopy()
{
    return m_tasks.run([this]() -> QCoro::Task<std::optional<Project>> {
        // Taken before the first await, so the copy holds the editor's state at the moment of the
        // choice; with nothing to save the action ends without an error.
        const std::optional<Project> mine = m_saving.saveCandidateProjectForDiskWrite();
        if (!mine)
            co_return std::nullopt;
        // A project shown as "Trip" becomes "Trip (My Copy)". Loading state and error reporting
        // come from copyProject.
        QCoro::Task<std::optional<Project>> copying =
            copyProject(*mine, mine->draft.displayName() + QStringLiteral(" (My Copy)"));
        const std::optional<Project> copy = co_await std::move(copying);
        if (!copy)
            co_return std::nullopt; // the failure is the owner's error; the choice stays open
        // Reached only with a finished copy. The editor moves to the copy and the changed-on-disk
        // mark is cleared with no await between, so no other main-thread work sees one without the
        // other.
        m_host.setCurrentProject(copy);
        m_diskChanges.setProjectChangedOnDisk(false);
        co_return copy;
    });
}

} // namespace quorvel
