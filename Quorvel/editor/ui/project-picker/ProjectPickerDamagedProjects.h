#pragma once

// The picker's damaged projects: the cards of the projects on this computer that cannot be read,
// above the grid, and what the user can still do with them: show the folder, copy it beside
// itself, or (once confirmed) delete the project from disk.

#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"

#include <QList>

#include <functional>
#include <optional>

class QWidget;

namespace quorvel {

class DamagedProjectCard;
class ProjectPickerInventories;
class ProjectPickerNotices;
class TaskScope;

class ProjectPickerDamagedProjects {
public:
    using DamagedProject = ProjectManagerService::DamagedProject;

    // The damaged projects are `inventories`', which a delete reloads; the slot lies on `page`,
    // the confirmation over it unless `presentsModalWindows` is off (tests answer it through
    // answerDamagedDeleteConfirmation); `revealFolder` shows a folder (the desktop's file
    // manager, off the main thread, when empty); `changed` tells the page's watchers. Every
    // reference outlives this object.
    ProjectPickerDamagedProjects(TaskScope &tasks, QWidget &page, bool presentsModalWindows,
                                 std::function<void(const QString &)> revealFolder, ProjectPickerInventories &inventories,
                                 ProjectPickerNotices &notices, std::function<void()> changed);
    ProjectPickerDamagedProjects(const ProjectPickerDamagedProjects &) = delete;
    ProjectPickerDamagedProjects &operator=(const ProjectPickerDamagedProjects &) = delete;

    // The slot above the grid, made once with the page; hidden while it has no card.
    QWidget *buildSlot();
    // The cards follow the damaged projects, shown in the This Mac section once loaded.
    void render();
    QList<DamagedProjectCard *> damagedCards() const;

    void revealDamagedProject(const DamagedProject &project);
    void duplicateDamagedProject(const DamagedProject &project);
    void requestDeleteDamagedProject(const DamagedProject &project);
    void answerDamagedDeleteConfirmation(bool deleteProject);
    const std::optional<DamagedProject> &damagedProjectToDelete() const { return m_damagedProjectToDelete; }

private:
    TaskScope &m_tasks;
    QWidget &m_page;
    const bool m_presentsModalWindows;
    std::function<void(const QString &)> m_revealFolder;
    ProjectPickerInventories &m_inventories;
    ProjectPickerNotices &m_notices;
    std::function<void()> m_changed;
    QWidget *m_slot = nullptr;
    std::optional<DamagedProject> m_damagedProjectToDelete;
    bool m_showingDamagedDeleteConfirmation = false;
};

} // namespace quorvel
