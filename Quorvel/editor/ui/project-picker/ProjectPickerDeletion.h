#pragma once

// Deleting a local project from its card: the confirmation, then the project manager's delete,
// after which the card goes unless the project is still on disk. The delete itself is the
// service's: a picker that goes only stops waiting for it.

#include "Quorvel/editor/ui/project-picker/ProjectPickerTypes.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace quorvel {

class ProjectManagerService;
class ProjectPickerInventories;
class TaskScope;

class ProjectPickerDeletion {
public:
    using ProjectPickerEntry = ProjectPicker::ProjectPickerEntry;

    // The confirmation is asked over `dialogParent` unless `presentsModalWindows` is off (tests
    // answer it through answerDeleteConfirmation); a deleted project leaves `inventories`;
    // `changed` tells the page's watchers. Every reference outlives this object.
    ProjectPickerDeletion(TaskScope &tasks, std::shared_ptr<ProjectManagerService> projectManager, QWidget &dialogParent,
                          bool presentsModalWindows, ProjectPickerInventories &inventories, std::function<void()> changed);
    ProjectPickerDeletion(const ProjectPickerDeletion &) = delete;
    ProjectPickerDeletion &operator=(const ProjectPickerDeletion &) = delete;

    void requestDeleteLocalProject(const ProjectPickerEntry &entry);
    // The delete confirmation's answer: "Delete" deletes the presented entry.
    void answerDeleteConfirmation(bool deleteProject);
    void deleteLocalProject(const ProjectPickerEntry &entry);
    bool showingDeleteConfirmation() const { return m_showingDeleteConfirmation; }
    const std::optional<ProjectPickerEntry> &projectToDelete() const { return m_projectToDelete; }

private:
    QCoro::Task<> runDelete(ProjectPickerEntry entry);

    TaskScope &m_tasks;
    std::shared_ptr<ProjectManagerService> m_projectManager;
    QWidget &m_dialogParent;
    const bool m_presentsModalWindows;
    ProjectPickerInventories &m_inventories;
    std::function<void()> m_changed;
    bool m_showingDeleteConfirmation = false;
    std::optional<ProjectPickerEntry> m_projectToDelete;
};

} // namespace quorvel
