// The whole-project operations: a new empty project written and opened, a copy made on disk and
// handed back unopened, and the open project closed and removed.
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"

#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/services/backend/GCSFileUploadService.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/UuidText.h"
#include "shared/process/LoggingService.h"

namespace quorvel {

using namespace ProjectViewModelSupport;
using Category = FeatureFlags::Developer::Logging::Category;

namespace {

// For log lines: an id whose text starts with 1B9D6BCD gives "1B9D6BCD...". The logged events
// carry the full id instead.
QString shortProjectID(const QUuid &id)
{
    return uuidText(id).left(8) + QStringLiteral("...");
}

} // namespace

// The new project is written and its workspace prepared before anything of the open project is
// replaced. A failure in either step therefore leaves the open project current, puts the error in
// m_errors and gives nullopt.
QCoro::Task<std::optional<Project>> ProjectViewModel::createProject(QString name)
{
    return m_tasks.run([this, name]() mutable -> QCoro::Task<std::optional<Project>> {
        // Both calls come before the first co_await, so they are done before other work gets a
        // chance to run during the waits below.
        m_loading.supersedeLoads();
        m_autosave.stopAutosave();
        debug(Category::projectState, QStringLiteral("[ProjectViewModel.createProject] Creating new project: '%1'").arg(name));
        m_loading.setIsLoading(true);
        const std::optional<QString> ownerID = m_cloud.currentOwnerID();
        const Project created = Project::newEmpty(name, ownerID);
        try {
            // The project is passed to the save directly, because it isn't the current one yet. If
            // the view model's scope is cancelled during the wait, the CancelledError lands in the
            // catch below and is handled like any other failure.
            QCoro::Task<Project> saving = unlessCancelled(m_saving.saveWorkspaceTruth()(created, nullptr), m_tasks.token());
            co_await std::move(saving);
            const std::shared_ptr<ProjectManagerService> manager = m_projectManager;
            // The blocking call captures the manager and the id but not the view model. The shared
            // pointer keeps the manager alive for the call even if the wait for it ends early.
            QCoro::Task<> preparing =
                BlockingExecutor::shared().runBlocking([manager, id = created.id] { manager->prepareWorkspace(id); },
                                                       m_tasks.token());
            co_await std::move(preparing);
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            ProjectViewModelSupport::error(QStringLiteral("createProject failed: ") + describe(failure));
            m_errors.setError(failure);
            // Autosave was stopped at the top for a project that is still open at this point, so
            // it has to run again. With no project open there is nothing to restart it for.
            if (m_currentProject)
                m_autosave.restartAutosave();
            m_loading.setIsLoading(false);
            co_return std::nullopt;
        }
        // Reached only when both writes succeeded. From here to the end nothing is awaited, so the
        // switch to the new project isn't interleaved with other work on this thread.
        beginNewProjectScope();
        setCurrentProject(created);
        m_assets.resetUploadStatus();
        startWorkspaceAssetWatcher(created.id);
        if (m_uploadService)
            m_uploadService->startUploadsForCurrentProject();
        // Started only after the new project is current, ending the pause that began before the
        // save.
        m_autosave.restartAutosave();
        debug(Category::projectState, QStringLiteral("[ProjectViewModel.createProject] Project created: ") + shortProjectID(created.id));
        // The requested name is logged beside the draft's display name, so the two can be compared
        // when they differ.
        LoggingService::event(QStringLiteral("Project"), QStringLiteral("create_project"), std::nullopt, uuidText(created.id),
                              created.draft.displayName(), {{QStringLiteral("requested_name"), name}});
        m_loading.setIsLoading(false);
        co_return created;
    });
}

// Leaves the current project, its autosave and running loads alone; the one state of the view
// model it changes is the loading flag and, on failure, the error.
QCoro::Task<std::optional<Project>> ProjectViewModel::copyProject(Project source, QString newName)
{
    return m_tasks.run([this, source, newName]() mutable -> QCoro::Task<std::optional<Project>> {
        debug(Category::projectState, QStringLiteral("[ProjectViewModel.copyProject] Copying project '%1' to '%2'")
                                          .arg(source.draft.displayName(), newName));
        m_loading.setIsLoading(true);
        std::optional<Project> copy;
        try {
            // The manager is held until the copy ends. If the view model goes first, only the wait
            // stops: the copying runs on to its own end while this method takes the failure path.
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
        // The catch above returns, so copy holds a value from here on and can be dereferenced.
        debug(Category::projectState, QStringLiteral("[ProjectViewModel.copyProject] ✅ Project copied: ") + shortProjectID(copy->id));
        LoggingService::event(QStringLiteral("Project"), QStringLiteral("copy_project"), std::nullopt, uuidText(source.id),
                              source.draft.displayName(),
                              {{QStringLiteral("dst_project_id"), uuidText(copy->id)},
                               {QStringLiteral("dst_project_name"), copy->draft.displayName()}});
        m_loading.setIsLoading(false);
        co_return copy;
    });
}

QCoro::Task<> ProjectViewModel::deleteCurrentProject()
{
    return m_tasks.run([this]() mutable -> QCoro::Task<> {
        if (!m_currentProject)
            co_return;
        // A copy, because the awaits below let other code run and closeOpenProject comes before
        // the last use of this scope. The delete thus works on the project that was open at the
        // call, whatever m_currentProject holds later.
        const Project doomed = *m_currentProject;
        debug(Category::projectState, QStringLiteral("[ProjectViewModel.deleteCurrentProject] Deleting project: %1 (%2)")
                                          .arg(doomed.draft.displayName(), shortProjectID(doomed.id)));
        m_loading.supersedeLoads();
        m_autosave.stopAutosave();
        // Upload work is wound down before the delete is asked for, so that uploads of this
        // project aren't still running while its files are removed.
        QCoro::Task<> cancelling = m_assets.cancelUploadActivity();
        co_await std::move(cancelling);
        m_loading.setIsLoading(true);
        QCoro::Task<> deleting = untilOwnerGoes(m_projectManager->deleteProject(doomed), m_tasks.token(), m_projectManager);
        co_await std::move(deleting);
        closeOpenProject();
        debug(Category::projectState, QStringLiteral("[ProjectViewModel.deleteCurrentProject] ✅ Project deleted"));
        m_loading.setIsLoading(false);
    });
}

} // namespace quorvel
