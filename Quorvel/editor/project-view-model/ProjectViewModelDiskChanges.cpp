// The open project's YAML written by another program (a second editor, the agent): this editor
// writes nothing over it, says so, and lets the user reload or keep its own state as a copy.

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"

namespace quorvel {

QCoro::Task<> ProjectViewModel::reloadProjectFromDisk()
{
    if (!m_currentProject)
        co_return;
    // The load takes a fresh base and clears the state (openLoadedProject).
    QCoro::Task<> loading = m_loading.loadProject(m_currentProject->id);
    co_await std::move(loading);
}

QCoro::Task<std::optional<Project>> ProjectViewModel::keepOwnProjectAsCopy()
{
    return m_tasks.run([this]() -> QCoro::Task<std::optional<Project>> {
        const std::optional<Project> mine = m_saving.saveCandidateProjectForDiskWrite();
        if (!mine)
            co_return std::nullopt;
        QCoro::Task<std::optional<Project>> copying =
            copyProject(*mine, mine->draft.displayName() + QStringLiteral(" (My Copy)"));
        const std::optional<Project> copy = co_await std::move(copying);
        if (!copy)
            co_return std::nullopt; // the failure is the view model's error; the choice stays open
        setCurrentProject(copy);
        m_diskChanges.setProjectChangedOnDisk(false);
        co_return copy;
    });
}

} // namespace quorvel
