// The view model's cloud backups: a backup branch pushed from the open project, the list of its
// backups, and a backup restored into a new project beside the open one.

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"

#include "Quorvel/editor/project-view-model/ProjectViewModelErrors.h"
#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/services/cloudsync/CloudBackupService.h"
#include "Quorvel/editor/services/cloudsync/CloudBackupWorkers.h"
#include "Quorvel/editor/services/cloudsync/CloudProjectWorkspaceLinkService.h"
#include "Quorvel/editor/services/cloudsync/CloudSyncEngine.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "platform/foundation/Iso8601.h"
#include "platform/foundation/NotificationCenter.h"
#include "shared/config/AppDataPaths.h"
#include "shared/process/APIError.h"
#include "shared/workspace/ProjectWorkspaceMetadata.h"

#include <QFile>

namespace quorvel {

using ProjectViewModelSupport::untilOwnerGoes;

namespace {

using BackupError = CloudBackupIntegrationError;

// Only an empty name counts as unnamed; a name made of spaces is kept. The result labels the
// running operation and is also the base of a restored copy's name.
QString backupDisplayName(const Project &project)
{
    return project.draft.name.isEmpty() ? QStringLiteral("Untitled Draft") : project.draft.name;
}

// The cloud copy a workspace is linked to, under the first data root that holds a link.
std::optional<QString> linkedCloudProject(const QUuid &projectID)
{
    // The roots are tried in the order given and the first one that yields a value ends the
    // search. The callers treat an unlinked project differently: loadCloudBackups takes it as
    // having no backups, restoreCloudBackup as an error.
    for (const QString &root : AppDataPaths::applicationSupportCandidates()) {
        if (auto value = CloudSyncEngine::readCloudProjectID(AppDataPaths::workspaceDirectory(projectID, root)))
            return value;
    }
    return std::nullopt;
}

// Turns a backup branch into the record that views get. The branch name serves as backupID, which
// restoreCloudBackup later parses for its time and passes on as the branch to download.
// archiveSHA256 carries the branch's commit ID, not the hash of an archive, and has no value for a
// backup just created, because createCloudBackup passes an empty one.
ProjectBackupRecord backupRecord(const Project &project, const CloudBackupBranch &backup, const std::optional<QString> &owner)
{
    ProjectBackupRecord record;
    record.backupID = backup.branch;
    record.userID = owner.value_or(QString());
    // restoreCloudBackup reads this text back with QUuid::fromString, which accepts the form
    // without braces.
    record.projectID = project.id.toString(QUuid::WithoutBraces);
    record.archiveSHA256 = backup.commitID;
    record.createdAt = iso8601Text(backup.createdAt);
    return record;
}

} // namespace

// Checks the preconditions, saves the project, pushes it to a new branch and publishes the
// resulting record. A failure in these steps is recorded in the cloud state and answered with
// nullopt instead of being thrown to the caller.
QCoro::Task<std::optional<ProjectBackupRecord>> ProjectViewModel::createCloudBackup()
{
    return m_tasks.run([this]() mutable -> QCoro::Task<std::optional<ProjectBackupRecord>> {
        // The service and the project's ID are taken before the first suspension: the copied
        // pointer keeps the service alive during the push, and the ID lets the code below notice
        // that another project was opened meanwhile.
        const std::shared_ptr<CloudProjectSyncing> service = m_cloud.cloudProjectSyncService;
        const std::optional<QUuid> projectID = m_currentProject ? std::optional(m_currentProject->id) : std::nullopt;
        try {
            if (!service)
                throw BackupError(BackupError::Case::serviceNotConfigured);
            if (!projectID)
                throw BackupError(BackupError::Case::projectUnavailable);
            // No suspension lies between this check and beginCloudOperation, so no other operation
            // on this thread can slip in between them.
            if (m_cloud.isCreatingBackup || m_cloud.isRestoringBackup)
                throw BackupError(BackupError::Case::operationAlreadyInProgress);
        } catch (...) {
            // This path returns before beginCloudOperation and so must not call endCloudOperation,
            // which would end an operation that another call is still running.
            recordCloudBackupFailure(std::current_exception(), true, projectID);
            co_return std::nullopt;
        }
        // The second argument tells a backup (false) from a restore (true); the endCloudOperation
        // call on each way out has to pass the same value.
        beginCloudOperation(backupDisplayName(*m_currentProject), false);
        const std::optional<QString> owner = m_cloud.currentOwnerIDProvider ? m_cloud.currentOwnerIDProvider() : std::nullopt;
        std::optional<ProjectBackupRecord> created;
        try {
            QCoro::Task<> saving = saveCurrentProject();
            co_await std::move(saving);
            // The user may have closed or switched the project while the save was awaited. Without
            // this check the push would take whatever project is open now.
            if (!m_currentProject || m_currentProject->id != *projectID)
                throw BackupError(BackupError::Case::projectChangedDuringBackup);
            // Copied after the save and the check, so the push, the link and the record all
            // describe one state even if the open project is edited during the upload.
            const Project project = *m_currentProject;
            const QDateTime now = QDateTime::currentDateTimeUtc();
            const QString branch = CloudBackupNaming::branchName(now);
            const auto worker = std::make_shared<CloudBackupCreateWorker>(service);
            QCoro::Task<CloudProjectSyncOutcome> pushing =
                untilOwnerGoes(worker->createBackup(project, branch), m_tasks.token(), worker);
            const CloudProjectSyncOutcome outcome = co_await std::move(pushing);
            // The push links a first-time project to its new cloud copy; the branch marker stays on the
            // branch the project syncs with, not on the backup.
            if (outcome.cloudProjectId && !outcome.cloudProjectId->trimmed().isEmpty())
                CloudProjectWorkspaceLinkService::writeLink(outcome.cloudProjectId->trimmed(), CloudSyncEngine::cloudProjectMarker(),
                                                            AppDataPaths::workspaceDirectory(project.id));
            // The time is parsed back from the branch name instead of taken from the clock reading
            // above, so the record shows exactly the time that its name holds.
            created = backupRecord(project, {branch, *CloudBackupNaming::backupTime(branch), {}}, owner);
        } catch (...) {
            endCloudOperation(false);
            recordCloudBackupFailure(std::current_exception(), true, projectID);
            co_return std::nullopt;
        }
        m_cloud.recentCloudBackups.prepend(*created);
        endCloudOperation(false);
        co_return created;
    });
}

// Replaces the published list with the backups of the open project. A project without a cloud link
// gives an empty list and true; false means that a precondition or the listing failed. It uses a
// loading flag of its own and does not look at the busy flags, so it can run beside a push or a
// restore.
QCoro::Task<bool> ProjectViewModel::loadCloudBackups()
{
    return m_tasks.run([this]() mutable -> QCoro::Task<bool> {
        const std::shared_ptr<BackendAPIService> backend = m_cloud.backendAPIService;
        const std::optional<Project> project = m_currentProject;
        try {
            if (!backend)
                throw BackupError(BackupError::Case::serviceNotConfigured);
            if (!project)
                throw BackupError(BackupError::Case::projectUnavailable);
        } catch (...) {
            recordCloudBackupFailure(std::current_exception(), true, std::nullopt);
            co_return false;
        }
        const std::optional<QString> cloudProjectID = linkedCloudProject(project->id);
        const std::optional<QString> owner = m_cloud.currentOwnerIDProvider ? m_cloud.currentOwnerIDProvider() : std::nullopt;
        // Records are gathered here first, so a listing that fails leaves the published list as it
        // was.
        QList<ProjectBackupRecord> records;
        m_cloud.isLoadingBackups = true;
        emit cloudStateChanged();
        try {
            if (cloudProjectID) { // a project never pushed has no backups yet
                QCoro::Task<QList<CloudBackupBranch>> listing =
                    untilOwnerGoes(CloudBackupCreateWorker::listBackups(backend, *cloudProjectID), m_tasks.token());
                for (const CloudBackupBranch &backup : co_await std::move(listing))
                    records.append(backupRecord(*project, backup, owner));
            }
        } catch (...) {
            m_cloud.isLoadingBackups = false;
            emit cloudStateChanged();
            recordCloudBackupFailure(std::current_exception(), true, project->id);
            co_return false;
        }
        m_cloud.isLoadingBackups = false;
        // Another project may have been opened while the listing ran. Its list must not show these
        // backups, so they are dropped, though the call still returns true.
        if (m_currentProject && m_currentProject->id == project->id)
            m_cloud.recentCloudBackups = records;
        emit cloudStateChanged();
        co_return true;
    });
}

// Restores a backup into a newly made project and leaves the open one untouched. The record is
// taken by value and copied into the task, because the coroutine can outlive the caller's own
// record.
QCoro::Task<std::optional<Project>> ProjectViewModel::restoreCloudBackup(ProjectBackupRecord record)
{
    return m_tasks.run([this, record]() mutable -> QCoro::Task<std::optional<Project>> {
        const std::shared_ptr<CloudProjectSyncing> service = m_cloud.cloudProjectSyncService;
        // Text that is not a UUID gives a null ID. That is checked first, and such a failure is
        // recorded without a project.
        const QUuid sourceID = QUuid::fromString(record.projectID);
        std::optional<QString> cloudProjectID;
        std::optional<QDateTime> backupTime;
        try {
            if (sourceID.isNull())
                throw BackupError::invalidBackupProjectID(record.projectID);
            if (!service)
                throw BackupError(BackupError::Case::serviceNotConfigured);
            // Only a backup of the open project can be restored, since that project supplies the
            // metadata for the copy.
            if (!m_currentProject || m_currentProject->id != sourceID)
                throw BackupError(BackupError::Case::projectUnavailable);
            if (m_cloud.isCreatingBackup || m_cloud.isRestoringBackup)
                throw BackupError(BackupError::Case::operationAlreadyInProgress);
            // A backup ID that holds no backup time is refused before anything is created locally.
            // The message quotes at most 200 characters of it.
            backupTime = CloudBackupNaming::backupTime(record.backupID);
            if (!backupTime)
                throw APIError::invalidArgument(QStringLiteral("Not a cloud backup: ") + record.backupID.left(200));
            cloudProjectID = linkedCloudProject(sourceID);
            if (!cloudProjectID)
                throw CloudProjectSyncIntegrationError(CloudProjectSyncIntegrationError::Case::cloudProjectUnavailable);
        } catch (...) {
            recordCloudBackupFailure(std::current_exception(), true, sourceID.isNull() ? std::nullopt : std::optional(sourceID));
            co_return std::nullopt;
        }
        const Project source = *m_currentProject;
        // The time tells copies of different backups apart: a draft named Trip becomes "Trip
        // (backup ... UTC)". toString converts no time zone, so the UTC label depends on
        // backupTime returning UTC.
        const QString name = backupDisplayName(source) + QStringLiteral(" (backup ") +
                             backupTime->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC)");
        beginCloudOperation(name, true);
        const std::optional<QString> owner = m_cloud.currentOwnerIDProvider ? m_cloud.currentOwnerIDProvider() : std::nullopt;
        std::optional<Project> created;
        std::exception_ptr failure;
        try {
            // The copy starts from the source's metadata. Fresh project and draft IDs make it a
            // separate project, and clearing the threads keeps the source's conversations out of
            // it.
            ProjectWorkspaceMetadata metadata = ProjectWorkspaceMetadata::of(source);
            metadata.projectID = QUuid::createUuid();
            metadata.draftID = QUuid::createUuid();
            metadata.draftName = name;
            metadata.activeChatThread.reset();
            metadata.inactiveChatThreads.clear();
            metadata.chatThreadOrder.clear();
            // The current owner wins, and the source's owner is used when there is none. Setting
            // created before the download tells the cleanup below that there is a project to
            // delete.
            created = m_projectManager->makeProject(metadata, owner ? owner : source.ownerID);
            const auto worker = std::make_shared<CloudBackupRestoreWorker>(service);
            QCoro::Task<CloudProjectSyncOutcome> downloading =
                untilOwnerGoes(worker->restoreBackup(sourceID, *created, *cloudProjectID, record.backupID), m_tasks.token(), worker);
            co_await std::move(downloading);
            const QString workspace = AppDataPaths::workspaceDirectory(created->id);
            const Project local = *created;
            CloudBackupService::updateWorkspaceMetadata(
                workspace, [&](ProjectWorkspaceMetadata &stored) { return CloudBackupService::syncWorkspaceMetadata(stored, local, local.ownerID); });
            // The copy is a project of its own: a later push must not land on the original's cloud copy.
            QFile::remove(workspace + u'/' + CloudSyncEngine::cloudProjectMarker());
            // QFile::remove returns false for an absent file and does not throw, so a missing
            // marker does not fail the restore.
            QFile::remove(workspace + u'/' + CloudSyncEngine::cloudBranchMarker());
        } catch (...) {
            // The exception is only stored here because C++ allows no co_await inside a catch
            // handler, and the cleanup has to await deleteProject.
            failure = std::current_exception();
        }
        // Runs for success and failure alike, and before the notification, so that its receivers
        // no longer find the restore marked as running.
        endCloudOperation(true);
        if (!failure) {
            // The chat store refreshes what it shows of a restored workspace it has open.
            NotificationCenter::defaultCenter().post(
                projectDidCompleteCloudBackupRestore(),
                {{QStringLiteral("object"), QVariant::fromValue<QObject *>(this)},
                 {QStringLiteral("projectId"), QVariant::fromValue(created->id)},
                 {QStringLiteral("workspaceURL"), QUrl::fromLocalFile(AppDataPaths::workspaceDirectory(created->id))}});
            co_return created;
        }
        // A restore the view model's teardown stopped waiting for goes on by itself: what it
        // writes is left in place.
        if (m_tasks.token().isCancelled())
            co_return std::nullopt;
        // Empty when the failure came before or in makeProject; then there is nothing to delete.
        if (created) {
            // Nothing half-restored stays behind as a local project.
            QCoro::Task<> deleting = untilOwnerGoes(m_projectManager->deleteProject(*created), m_tasks.token(), m_projectManager);
            co_await std::move(deleting);
        }
        // Recorded against the source project, not the copy, with the error that stopped the
        // restore.
        recordCloudBackupFailure(failure, true, sourceID);
        co_return std::nullopt;
    });
}

} // namespace quorvel
