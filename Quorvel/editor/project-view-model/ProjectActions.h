#pragma once

#include "shared/workspace/Project.h"

#include <QCoroTask>

#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class GCSFileUploadService;
class ProjectAssets;
class ProjectAutosave;
class ProjectDiskChanges;
class ProjectErrors;
class ProjectLoading;
class ProjectManagerService;
class ProjectSaving;
class TaskScope;

// The whole-project actions of the toolbar and the project sheets: a new empty project written
// and opened, a copy made on disk and handed back unopened, the open project closed and removed,
// and the two answers to another program's write of the open project (reload what is on disk, or
// keep this editor's state as a copy). Each runs in the owner's task scope and ends with it; a
// failure is the owner's error and the action answers none.
//
// Main thread only.
class ProjectActions {
public:
    // What the actions need of the open project's owner.
    struct Host {
        std::function<const std::optional<Project> &()> currentProject;
        std::function<void(const std::optional<Project> &)> setCurrentProject;
        // The signed-in owner a new project is made for; none when signed out.
        std::function<std::optional<QString>()> currentOwnerID;
        // Raises the open project's scope, so work begun for the project before ends its writes.
        std::function<void()> beginNewProjectScope;
        std::function<void(const QUuid &)> startWorkspaceAssetWatcher;
        // No project open any more: its watcher stopped, the editor and the backups list emptied.
        std::function<void()> closeOpenProject;
    };

    // The references outlive this object; `uploadService` may be empty.
    ProjectActions(TaskScope &tasks, std::shared_ptr<ProjectManagerService> projectManager, ProjectLoading &loading,
                   ProjectSaving &saving, ProjectAutosave &autosave, ProjectAssets &assets, ProjectErrors &errors,
                   ProjectDiskChanges &diskChanges, std::shared_ptr<GCSFileUploadService> uploadService, Host host);
    ProjectActions(const ProjectActions &) = delete;
    ProjectActions &operator=(const ProjectActions &) = delete;

    // A new empty project written to disk and opened; none when that failed (the error says why).
    QCoro::Task<std::optional<Project>> createProject(QString name);
    // A copy of the project on disk, not opened; none when copying failed.
    QCoro::Task<std::optional<Project>> copyProject(Project source, QString newName);
    // Closes the open project and removes it from disk, best effort.
    QCoro::Task<> deleteCurrentProject();
    // Drops this editor's unsaved changes and opens what is on disk now.
    QCoro::Task<> reloadProjectFromDisk();
    // Saves this editor's state as a new project named "<name> (My Copy)", which it then shows;
    // the project on disk keeps what the other program wrote. The copy, or none when it failed.
    QCoro::Task<std::optional<Project>> keepOwnProjectAsCopy();

private:
    TaskScope &m_tasks;
    std::shared_ptr<ProjectManagerService> m_projectManager;
    ProjectLoading &m_loading;
    ProjectSaving &m_saving;
    ProjectAutosave &m_autosave;
    ProjectAssets &m_assets;
    ProjectErrors &m_errors;
    ProjectDiskChanges &m_diskChanges;
    std::shared_ptr<GCSFileUploadService> m_uploadService;
    Host m_host;
};

} // namespace quorvel
