#pragma once

#include "Quorvel/editor/project-view-model/ProjectViewModelCloud.h"

#include <QCoroTask>

#include <QDateTime>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace quorvel {

class ProjectManagerService;
class TaskScope;

// The open project's cloud work: a push to a cloud branch, a cloud project downloaded as a new
// local project, the two-step restore behind a safety branch, and the project's backups. It is
// its published state (the base): the busy flags keep these operations one at a time, and the
// last failure is shown beside them.
//
// The operations never throw: they answer false (or failed, or none) and report the failure
// through recordCloudBackupFailure.
//
// Main thread only.
class ProjectCloudSync : public ProjectViewModelCloudState {
public:
    // What the cloud work reads of the open project and where its outcome goes.
    struct Host {
        std::function<const std::optional<Project> &()> currentProject;
        // The open project written to its workspace behind the save gate.
        std::function<QCoro::Task<>()> saveCurrentProject;
        // Keeps the open project from writing over its workspace while a restore replaces it;
        // answers what gives the project its writes back.
        std::function<QCoro::Task<std::function<void()>>()> holdOpenProjectForRestore;
        // The open project as the restore left it on disk, taken in as read now.
        std::function<void(const Project &)> adoptRestoredProject;
        std::function<void(std::exception_ptr)> setToolbarError;
        std::function<void()> stateChanged;
        // The object the restore-completed notification names as its sender.
        QObject *notificationSender = nullptr;
    };

    // The operations run in `tasks`, which outlives this object, and stop being awaited when
    // `tasks` ends.
    ProjectCloudSync(std::shared_ptr<ProjectManagerService> projectManager, TaskScope &tasks, Host host);
    ProjectCloudSync(const ProjectCloudSync &) = delete;
    ProjectCloudSync &operator=(const ProjectCloudSync &) = delete;

    QCoro::Task<bool> syncProjectToCloud(QUuid projectID, std::optional<QString> projectDisplayName, QString branch);
    QCoro::Task<bool> downloadCloudProject(CloudProjectRecord record);
    QCoro::Task<CloudRestorePreparationResult> prepareCloudRestore(QUuid projectID,
                                                                   std::optional<QString> projectDisplayName);
    QCoro::Task<bool> performCloudRestore(PendingCloudRestoreContext context);
    // "restore-safety-<first 8 of the id, lower case>-<yyyyMMdd-HHmmss in UTC>".
    static QString makeRestoreSafetyBranchName(const QUuid &projectID,
                                               const QDateTime &now = QDateTime::currentDateTimeUtc());
    void recordCloudBackupFailure(std::exception_ptr failure, bool setToolbarError, std::optional<QUuid> projectID);

    // The open project, saved first, pushed to a new backup branch of its cloud copy; the record
    // is put first in recentCloudBackups.
    QCoro::Task<std::optional<ProjectBackupRecord>> createCloudBackup();
    // The open project's backups, newest first, into recentCloudBackups.
    QCoro::Task<bool> loadCloudBackups();
    // One of the open project's backups restored into a new local project beside it (never over
    // it), named after the project and the backup's time and linked to no cloud copy; the open
    // project and its workspace are left as they are. The new project, which stays closed.
    QCoro::Task<std::optional<Project>> restoreCloudBackup(ProjectBackupRecord record);
    std::optional<QString> cloudBackupDisplayName(const QUuid &projectID, const std::optional<QString> &preferred) const;
    // The backups list and its last failure emptied, when another project (or none) opens.
    void clearBackupList();
    // The signed-in owner, when a provider says one.
    std::optional<QString> currentOwnerID() const;

    // What a caller sets itself when the user declines a restore that awaits confirmation.
    void setRestoringBackup(bool restoring);
    void setActiveCloudBackupProjectDisplayName(std::optional<QString> name);
    // "ProjectViewModel.projectDidCompleteCloudBackupRestore", with "projectId" and "workspaceURL".
    static QString projectDidCompleteCloudBackupRestore();

private:
    QCoro::Task<Project> resolveProjectForCloudSync(QUuid projectID);
    // The resolved project with no other cloud operation running; otherwise the failure reported.
    QCoro::Task<std::optional<Project>> claimProjectForCloudOperation(QUuid projectID);
    void ensureNoCloudOperationInProgress() const;
    void beginCloudOperation(const QString &displayName, bool isRestore);
    void endCloudOperation(bool isRestore);
    QCoro::Task<> restoreWorkspaceFromCloud(PendingCloudRestoreContext context);
    // The restore's end, restored or failed: the operation over, then any failure reported.
    // Whether it restored.
    bool endCloudRestore(const std::exception_ptr &failure, const QUuid &projectID);
    const std::optional<Project> &currentProject() const { return m_host.currentProject(); }

    std::shared_ptr<ProjectManagerService> m_projectManager;
    TaskScope &m_tasks;
    Host m_host;
};

} // namespace quorvel
