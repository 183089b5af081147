/*
 * Keeps the open project's file base beside the id it was made for, and reduces repeated
 * disk-change reports to one callback per real change of the two flags.
 */
#include "Quorvel/editor/project-view-model/ProjectDiskChanges.h"

#include "Quorvel/editor/document/project-yaml/ProjectFileBase.h"
#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "shared/config/AppDataPaths.h"

namespace quorvel {

ProjectDiskChanges::ProjectDiskChanges(std::function<void()> changed) : m_changed(std::move(changed)) {}

std::shared_ptr<ProjectFileBase> ProjectDiskChanges::fileBaseFor(const QUuid &projectID) const
{
    // With no project adopted the stored id is empty and equals no QUuid, not even a null one.
    return m_fileBaseProjectID == projectID ? m_fileBase : nullptr;
}

void ProjectDiskChanges::adoptFileBase(const std::optional<QUuid> &projectID)
{
    m_fileBaseProjectID = projectID;
    // Adopting the same project again still makes a new object, so a save holding the earlier base
    // fails the pointer comparison in isCurrentFileBase.
    m_fileBase = projectID ? std::make_shared<ProjectFileBase>(ProjectManagerService::lastKnownYAMLDigest(*projectID),
                                                               AppDataPaths::workspaceLocation(*projectID))
                           : nullptr;
}

void ProjectDiskChanges::setProjectChangedOnDisk(bool changed, bool folderMoved)
{
    folderMoved = changed && folderMoved;
    // (true, false) followed by (true, true) gets past this, so a later folder move is still
    // reported.
    if (m_projectChangedOnDisk == changed && m_projectFolderMoved == folderMoved)
        return;
    m_projectChangedOnDisk = changed;
    m_projectFolderMoved = folderMoved;
    if (folderMoved)
        ProjectViewModelSupport::error(QStringLiteral("The project's folder is no longer where it was opened; nothing was saved there."));
    else if (changed)
        ProjectViewModelSupport::error(QStringLiteral("The project's YAML was written by another program; nothing was saved over it."));
    // Runs last, so a listener reads both new flags; clearing them also gets here, without
    // logging.
    if (m_changed)
        m_changed();
}

} // namespace quorvel
