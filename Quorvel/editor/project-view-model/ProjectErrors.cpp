/*
 * Sorts failures by type and publishes them with a one-line description. Write failures pass
 * setWriteError() first, which may drop a stale disk-change refusal, then setError(), which hands
 * a current one to the disk-change state and stores the rest. Toolbar failures are stored
 * directly, without that sorting. A null failure clears the stored error and its text, and the
 * callback runs after both are set.
 */
#include "Quorvel/editor/project-view-model/ProjectErrors.h"

#include "Quorvel/editor/document/project-yaml/ProjectFileBase.h"
#include "Quorvel/editor/project-view-model/ProjectDiskChanges.h"
#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"

namespace quorvel {

using ProjectViewModelSupport::describe;

ProjectErrors::ProjectErrors(ProjectDiskChanges &diskChanges, std::function<void()> errorChanged,
                             std::function<void()> toolbarErrorChanged)
    : m_diskChanges(diskChanges)
    , m_errorChanged(std::move(errorChanged))
    , m_toolbarErrorChanged(std::move(toolbarErrorChanged))
{
}

void ProjectErrors::setError(std::exception_ptr failure)
{
    // A save refused over another program's write is not an error of this editor's: the page
    // asks what to keep instead.
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ProjectFileBase::ChangedOnDisk &change) {
        m_diskChanges.setProjectChangedOnDisk(true, change.folderMoved());
        return;
    } catch (...) {
    }
    m_error = failure;
    m_errorDescription = failure ? std::optional(describe(failure)) : std::nullopt;
    if (m_errorChanged)
        m_errorChanged();
}

void ProjectErrors::setWriteError(std::exception_ptr failure, const std::shared_ptr<ProjectFileBase> &checkedAgainst)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ProjectFileBase::ChangedOnDisk &) {
        // Other failure types, and null, skip this check and go on to setError(), so passing null
        // here clears the earlier error.
        if (!m_diskChanges.isCurrentFileBase(checkedAgainst))
            return;
    } catch (...) {
    }
    setError(std::move(failure));
}

void ProjectErrors::setToolbarError(std::exception_ptr failure)
{
    m_toolbarError = failure;
    m_toolbarErrorDescription = failure ? std::optional(describe(failure)) : std::nullopt;
    if (m_toolbarErrorChanged)
        m_toolbarErrorChanged();
}

} // namespace quorvel
