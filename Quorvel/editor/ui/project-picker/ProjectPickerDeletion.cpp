/*
 * Takes a local project from the delete request through confirmation to the service's delete, and
 * drops its card once the project is gone from disk. The request stores the entry as pending, and
 * the answer clears it and, if confirmed, starts runDelete() in the task scope.
 * deleteLocalProject() can also be called directly, which skips the confirmation.
 */
#include "Quorvel/editor/ui/project-picker/ProjectPickerDeletion.h"

#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerInventories.h"

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/TaskScope.h"
#include "shared/ui-kit/ConfirmationDialog.h"

namespace quorvel {

ProjectPickerDeletion::ProjectPickerDeletion(TaskScope &tasks, std::shared_ptr<ProjectManagerService> projectManager,
                                             QWidget &dialogParent, bool presentsModalWindows,
                                             ProjectPickerInventories &inventories, std::function<void()> changed)
    : m_tasks(tasks), m_projectManager(std::move(projectManager)), m_dialogParent(dialogParent),
      m_presentsModalWindows(presentsModalWindows), m_inventories(inventories),
      m_changed(std::move(changed))
{
}

void ProjectPickerDeletion::requestDeleteLocalProject(const ProjectPickerEntry &entry)
{
    // Entry and flag are both set before the notification, so a watcher that reads them sees a
    // complete request.
    m_projectToDelete = entry;
    m_showingDeleteConfirmation = true;
    m_changed();
    if (!m_presentsModalWindows)
        return;
    auto config = std::make_shared<ConfirmationDialogConfig>(
        QStringLiteral("Delete Local Project"),
        QStringLiteral("Delete local project data for '") + entry.displayName() +
            QStringLiteral("'? Cloud data will not be deleted."),
        QStringLiteral("Delete"), QStringLiteral("Cancel"), ConfirmationDialogConfigProtocol::ButtonRole::destructive);
    // Confirming is the one path that sets this; a dialog closed otherwise is answered as
    // "Cancel".
    bool deleting = false;
    ConfirmationDialogModifier(config, &m_showingDeleteConfirmation, [&deleting] { deleting = true; }).present(&m_dialogParent);
    answerDeleteConfirmation(deleting);
}

void ProjectPickerDeletion::answerDeleteConfirmation(bool deleteProject)
{
    m_showingDeleteConfirmation = false;
    // Empties the member before acting, so a repeated answer has no entry left to delete.
    std::optional<ProjectPickerEntry> entry = std::exchange(m_projectToDelete, std::nullopt);
    if (deleteProject && entry)
        deleteLocalProject(*entry);
    m_changed();
}

void ProjectPickerDeletion::deleteLocalProject(const ProjectPickerEntry &entry)
{
    // runDelete() takes the entry by value, so the copy lives in the coroutine's own frame and not
    // in this closure.
    m_tasks.start([this, entry] { return runDelete(entry); });
}

QCoro::Task<> ProjectPickerDeletion::runDelete(ProjectPickerEntry entry)
{
    // The deletion is the service's; a picker that goes stops only waiting for it. Whether the
    // project is still on disk is read afterwards, off the main thread.
    QCoro::Task<bool> deleting = unlessCancelled(
        [](std::shared_ptr<ProjectManagerService> service, Project project) -> QCoro::Task<bool> {
            // Service and project are parameters of a lambda without captures, so this inner
            // coroutine owns both and can go on without the picker.
            co_await service->deleteProject(project);
            QCoro::Task<bool> checking = BlockingExecutor::shared().runBlocking(
                [id = project.id] { return ProjectManagerService::listCandidateProjectIDs().contains(id); });
            // True means the id is still among the candidates on disk, that is, the project was
            // not fully removed.
            co_return co_await std::move(checking);
        }(m_projectManager, entry.localProject),
        m_tasks.token());
    const bool stillOnDisk = co_await std::move(deleting);
    // Checked before the inventories are touched, because the scope may have been cancelled by the
    // time the wait ends.
    if (m_tasks.token().isCancelled())
        co_return;
    // A project still on disk stays listed: taking its card away would say it went. The service
    // has logged what it could not remove.
    if (!stillOnDisk)
        m_inventories.forgetDeletedProject(entry.projectID);
}

} // namespace quorvel
