#include "Quorvel/editor/ui/project-picker/ProjectPickerDeletion.h"

#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerInventories.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerNotices.h"

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/TaskScope.h"
#include "shared/process/LoggingService.h"
#include "shared/ui-kit/ConfirmationDialog.h"

namespace quorvel {

ProjectPickerDeletion::ProjectPickerDeletion(TaskScope &tasks, std::shared_ptr<ProjectManagerService> projectManager,
                                             QWidget &dialogParent, bool presentsModalWindows,
                                             ProjectPickerInventories &inventories, ProjectPickerNotices &notices,
                                             std::function<void()> changed)
    : m_tasks(tasks), m_projectManager(std::move(projectManager)), m_dialogParent(dialogParent),
      m_presentsModalWindows(presentsModalWindows), m_inventories(inventories), m_notices(notices),
      m_changed(std::move(changed))
{
}

void ProjectPickerDeletion::requestDeleteLocalProject(const ProjectPickerEntry &entry)
{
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
    bool deleting = false;
    ConfirmationDialogModifier(config, &m_showingDeleteConfirmation, [&deleting] { deleting = true; }).present(&m_dialogParent);
    answerDeleteConfirmation(deleting);
}

void ProjectPickerDeletion::answerDeleteConfirmation(bool deleteProject)
{
    m_showingDeleteConfirmation = false;
    std::optional<ProjectPickerEntry> entry = std::exchange(m_projectToDelete, std::nullopt);
    if (deleteProject && entry)
        deleteLocalProject(*entry);
    m_changed();
}

void ProjectPickerDeletion::deleteLocalProject(const ProjectPickerEntry &entry)
{
    m_tasks.start([this, entry] { return runDelete(entry); });
}

QCoro::Task<> ProjectPickerDeletion::runDelete(ProjectPickerEntry entry)
{
    // The deletion is the service's; a picker that goes stops only waiting for it. Whether the
    // project is still on disk is read afterwards, off the main thread.
    QCoro::Task<bool> deleting = unlessCancelled(
        [](std::shared_ptr<ProjectManagerService> service, Project project) -> QCoro::Task<bool> {
            co_await service->deleteProject(project);
            QCoro::Task<bool> checking = BlockingExecutor::shared().runBlocking(
                [id = project.id] { return ProjectManagerService::listCandidateProjectIDs().contains(id); });
            co_return co_await std::move(checking);
        }(m_projectManager, entry.localProject),
        m_tasks.token());
    const bool stillOnDisk = co_await std::move(deleting);
    if (m_tasks.token().isCancelled())
        co_return;
    if (stillOnDisk) {
        // The project is still there: it stays listed, and the user learns that it did not go.
        LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("ProjectPickerView"),
                              QStringLiteral("Failed to delete local project ") + entry.projectID.toString(QUuid::WithoutBraces));
        m_notices.presentPickerToast(QStringLiteral("Could not delete ") + entry.displayName(),
                                     QStringLiteral("exclamationmark.triangle.fill"));
        co_return;
    }
    m_inventories.forgetDeletedProject(entry.projectID);
}

} // namespace quorvel
