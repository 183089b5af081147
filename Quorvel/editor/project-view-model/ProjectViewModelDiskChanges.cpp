// The open project's YAML written by another program (a second editor, the agent): this editor
// writes nothing over it, says so, and lets the user reload or keep its own state as a copy.

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"

#include "Quorvel/editor/document/project-yaml/ProjectFileBase.h"
#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "shared/config/AppDataPaths.h"

namespace quorvel {

std::shared_ptr<ProjectFileBase> ProjectViewModel::fileBaseFor(const QUuid &projectID) const
{
    return m_fileBaseProjectID == projectID ? m_fileBase : nullptr;
}

void ProjectViewModel::adoptFileBase(const std::optional<QUuid> &projectID)
{
    m_fileBaseProjectID = projectID;
    m_fileBase = projectID ? std::make_shared<ProjectFileBase>(ProjectManagerService::lastKnownYAMLDigest(*projectID),
                                                               AppDataPaths::workspaceLocation(*projectID))
                           : nullptr;
}

void ProjectViewModel::setProjectChangedOnDisk(bool changed, bool folderMoved)
{
    folderMoved = changed && folderMoved;
    if (m_projectChangedOnDisk == changed && m_projectFolderMoved == folderMoved)
        return;
    m_projectChangedOnDisk = changed;
    m_projectFolderMoved = folderMoved;
    if (folderMoved)
        ProjectViewModelSupport::error(QStringLiteral("The project's folder is no longer where it was opened; nothing was saved there."));
    else if (changed)
        ProjectViewModelSupport::error(QStringLiteral("The project's YAML was written by another program; nothing was saved over it."));
    emit projectChangedOnDiskChanged();
}

QCoro::Task<> ProjectViewModel::reloadProjectFromDisk()
{
    if (!m_currentProject)
        co_return;
    // The load takes a fresh base and clears the state (openLoadedProject).
    QCoro::Task<> loading = loadProject(m_currentProject->id);
    co_await std::move(loading);
}

QCoro::Task<std::optional<Project>> ProjectViewModel::keepOwnProjectAsCopy()
{
    return m_tasks.run([this]() -> QCoro::Task<std::optional<Project>> {
        const std::optional<Project> mine = saveCandidateProjectForDiskWrite();
        if (!mine)
            co_return std::nullopt;
        QCoro::Task<std::optional<Project>> copying =
            copyProject(*mine, mine->draft.displayName() + QStringLiteral(" (My Copy)"));
        const std::optional<Project> copy = co_await std::move(copying);
        if (!copy)
            co_return std::nullopt; // the failure is the view model's error; the choice stays open
        setCurrentProject(copy);
        setProjectChangedOnDisk(false);
        co_return copy;
    });
}

} // namespace quorvel
