#pragma once

#include "shared/workspace/Project.h"

#include <QCoroTask>

#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class AssetSnapshotManager;
class EditorStore;
class GCSFileUploadService;
class ProjectAssets;
class ProjectAutosave;
class ProjectCloudSync;
class ProjectDiskChanges;
class ProjectErrors;
class ProjectLoading;
class ProjectSaving;
class TaskScope;
class WorkspaceAssetWatcher;

// Opening and closing the editor's project: the project read from its workspace published, its
// snapshot manager, watcher and editor made its own and the resume of its unfinished assets
// started; a failed load reported with the previous project kept; a project a restore rewrote
// adopted; and the open project closed.
//
// Main thread only; the scan an opening awaits runs in the owner's task scope.
class ProjectOpening {
public:
    // What opening needs of the open project's owner.
    struct Host {
        std::function<const std::optional<Project> &()> currentProject;
        std::function<void(const std::optional<Project> &)> setCurrentProject;
        // Raises the open project's scope, so work begun for the project before ends its writes.
        std::function<void()> beginNewProjectScope;
        std::function<EditorStore *()> editorStore;
        // The editor emptied: playback stopped, no timeline, assets, selection or toasts.
        std::function<void()> resetEditorStore;
        std::function<std::shared_ptr<AssetSnapshotManager>()> snapshotManager;
        std::function<void(std::shared_ptr<AssetSnapshotManager>)> setSnapshotManager;
        // The owner's lifetime: a watcher scan that wakes after it went reconciles nothing.
        std::function<std::weak_ptr<const void>()> lifetime;
    };

    // The references outlive this object; `uploadService` may be empty.
    ProjectOpening(TaskScope &tasks, ProjectLoading &loading, ProjectSaving &saving, ProjectAutosave &autosave,
                   ProjectAssets &assets, ProjectErrors &errors, ProjectDiskChanges &diskChanges, ProjectCloudSync &cloud,
                   std::shared_ptr<WorkspaceAssetWatcher> workspaceAssetWatcher,
                   std::shared_ptr<GCSFileUploadService> uploadService, Host host);
    ProjectOpening(const ProjectOpening &) = delete;
    ProjectOpening &operator=(const ProjectOpening &) = delete;

    // Loading's steps after the project record is read; false when a newer load took over
    // while the workspace was scanned.
    QCoro::Task<bool> openLoadedProject(Project project, quint64 load);
    void reportLoadFailure(std::exception_ptr failure);
    // No project open any more: its watcher stopped, the editor and the backups list emptied.
    void closeOpenProject();
    // The open project as a restore left it on disk: published, and the editor's writes go over
    // what was read now.
    void adoptRestoredProject(const Project &project);
    void startWorkspaceAssetWatcher(const QUuid &projectID);
    void stopWorkspaceAssetWatcher();
    WorkspaceAssetWatcher &workspaceAssetWatcher() const { return *m_workspaceAssetWatcher; }

private:
    void fillEditorStore(const Draft &draft);
    void replaceSnapshotManager(const QUuid &projectID);

    TaskScope &m_tasks;
    ProjectLoading &m_loading;
    ProjectSaving &m_saving;
    ProjectAutosave &m_autosave;
    ProjectAssets &m_assets;
    ProjectErrors &m_errors;
    ProjectDiskChanges &m_diskChanges;
    ProjectCloudSync &m_cloud;
    std::shared_ptr<WorkspaceAssetWatcher> m_workspaceAssetWatcher;
    std::shared_ptr<GCSFileUploadService> m_uploadService;
    Host m_host;
};

} // namespace quorvel
