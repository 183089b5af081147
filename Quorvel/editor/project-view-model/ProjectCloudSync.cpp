// The open project's cloud work: pushes to a cloud branch, a cloud project downloaded as a new
// local project, the two-step restore behind a safety branch, and the project's backups (a
// backup branch pushed from the open project, the list of its backups, a backup restored into a
// new project beside the open one).

#include "Quorvel/editor/project-view-model/ProjectCloudSync.h"

#include "Quorvel/editor/project-view-model/ProjectViewModelErrors.h"
#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/services/backend/BackendAPIService.h"
#include "Quorvel/editor/services/cloudsync/CloudBackupService.h"
#include "Quorvel/editor/services/cloudsync/CloudBackupWorkers.h"
#include "Quorvel/editor/services/cloudsync/CloudProjectSyncService.h"
#include "Quorvel/editor/services/cloudsync/CloudProjectWorkspaceLinkService.h"
#include "Quorvel/editor/services/cloudsync/CloudSyncEngine.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "platform/foundation/Iso8601.h"
#include "platform/foundation/TaskScope.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/AppDataPaths.h"
#include "shared/config/ErrorText.h"
#include "shared/process/APIError.h"
#include "shared/process/LoggingService.h"
#include "shared/workspace/ProjectWorkspaceMetadata.h"

#include <QFile>

namespace quorvel {

using ProjectViewModelSupport::untilOwnerGoes;

namespace {

using IntegrationError = CloudProjectSyncIntegrationError;
using BackupError = CloudBackupIntegrationError;

// The branch a download starts from, and the one a restore compares with and brings back.
const QString mainBranch = QStringLiteral("main");
const QString untitledDraft = QStringLiteral("Untitled Draft");

QString cloudIntegrationDescription(IntegrationError::Case errorCase)
{
    switch (errorCase) {
    case IntegrationError::Case::serviceNotConfigured: return QStringLiteral("Cloud sync service is not configured.");
    case IntegrationError::Case::projectUnavailable: return QStringLiteral("No active project is loaded.");
    case IntegrationError::Case::operationAlreadyInProgress:
        return QStringLiteral("A cloud sync operation is already running.");
    case IntegrationError::Case::projectChangedDuringSync:
        return QStringLiteral("The active project changed while syncing. Retry the sync.");
    case IntegrationError::Case::cloudProjectUnavailable:
        return QStringLiteral("The local project is not linked to a cloud project.");
    case IntegrationError::Case::cloudBranchUnavailable: return QStringLiteral("Cloud branch is missing.");
    case IntegrationError::Case::handleNotClaimed:
        return QStringLiteral("Claim a Quorvel handle on dovrel.com before opening a Dovrel link.");
    }
    return {};
}

// Wraps an error that was never thrown, so that it can go to recordCloudBackupFailure in the same
// form as a caught one.
std::exception_ptr integrationFailure(IntegrationError::Case errorCase)
{
    return std::make_exception_ptr(IntegrationError(errorCase));
}

// Only an empty name is replaced; one made of spaces is shown as it is.
QString draftDisplayName(const Project &project)
{
    return project.draft.name.isEmpty() ? untitledDraft : project.draft.name;
}

// Without a cloud project ID the existing project link is left untouched and only the branch
// marker is written. With one, the project link goes first, so a failure to write it throws before
// the branch marker changes.
void writeLinks(const QUuid &projectID, const std::optional<QString> &cloudProjectID, const QString &branch)
{
    const QString workspace = AppDataPaths::workspaceDirectory(projectID);
    if (cloudProjectID)
        CloudProjectWorkspaceLinkService::writeLink(*cloudProjectID, CloudSyncEngine::cloudProjectMarker(), workspace);
    CloudProjectWorkspaceLinkService::writeLink(branch, CloudSyncEngine::cloudBranchMarker(), workspace);
}

// The cloud identifier a workspace holds under the first data root that has one.
std::optional<QString> storedCloudProjectID(const QUuid &projectID)
{
    for (const QString &root : AppDataPaths::applicationSupportCandidates()) {
        if (auto value = CloudSyncEngine::readCloudProjectID(AppDataPaths::workspaceDirectory(projectID, root)))
            return value;
    }
    return std::nullopt;
}

// Treats null, empty and all-space text alike as no value, and trims the rest: " abc " gives
// "abc".
std::optional<QString> nonBlank(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

// The backup ID is the branch name itself, which restoreCloudBackup later parses for its time and
// downloads from. The archive field carries the branch's commit ID, and a missing owner becomes an
// empty user ID.
ProjectBackupRecord backupRecord(const Project &project, const CloudBackupBranch &backup, const std::optional<QString> &owner)
{
    ProjectBackupRecord record;
    record.backupID = backup.branch;
    record.userID = owner.value_or(QString());
    record.projectID = project.id.toString(QUuid::WithoutBraces);
    record.archiveSHA256 = backup.commitID;
    record.createdAt = iso8601Text(backup.createdAt);
    return record;
}

} // namespace

// The user-facing text is settled at construction from the case, so whoever catches the error can
// show it without knowing the cases.
CloudProjectSyncIntegrationError::CloudProjectSyncIntegrationError(Case errorCase)
    : UserFacingError(cloudIntegrationDescription(errorCase)), m_case(errorCase)
{
}

ProjectCloudSync::ProjectCloudSync(std::shared_ptr<ProjectManagerService> projectManager, TaskScope &tasks, Host host)
    : m_projectManager(std::move(projectManager)), m_tasks(tasks), m_host(std::move(host))
{
}

// The name of the notification restoreCloudBackup posts once the new project is complete;
// observers must use this same text.
QString ProjectCloudSync::projectDidCompleteCloudBackupRestore()
{
    return QStringLiteral("ProjectViewModel.projectDidCompleteCloudBackupRestore");
}

// Joins a fixed prefix, the first 8 characters of the project ID in lower case, the date and the
// time. An ID starting 3F2A9C1B at 07:08:09 UTC gives a name that starts
// "restore-safety-3f2a9c1b-" and ends "-070809".
QString ProjectCloudSync::makeRestoreSafetyBranchName(const QUuid &projectID, const QDateTime &now)
{
    // Digits written by hand in UTC: no locale or calendar can change the name.
    const QDateTime utc = now.toUTC();
    const QDate date = utc.date();
    const QTime time = utc.time();
    // Pads to two digits, so 7 becomes "07" and each part of the name keeps a fixed width.
    const auto two = [](int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("restore-safety-") + uuidText(projectID).left(8).toLower() + QLatin1Char('-') +
           QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0')) + two(date.month()) + two(date.day()) +
           QLatin1Char('-') + two(time.hour()) + two(time.minute()) + two(time.second());
}

// The single place where a cloud failure becomes visible: it is logged, kept as the last error
// and, on request, shown in the toolbar. Passing no project also clears the project of an earlier
// failure, so the new error is not tied to the wrong one. Where an operation was begun, it has to
// be ended before this call, so observers woken here find it over.
void ProjectCloudSync::recordCloudBackupFailure(std::exception_ptr failure, bool setToolbarError,
                                                std::optional<QUuid> projectID)
{
    const QString description = errorText(failure);
    const QString suffix = projectID ? QStringLiteral(" (project=") + uuidText(*projectID) + QLatin1Char(')') : QString();
    LoggingService::write(LoggingService::LogLevel::error, QStringLiteral("CloudSync"),
                          QStringLiteral("Cloud backup operation failed") + suffix + QStringLiteral(": ") + description);
    lastBackupError = description;
    lastBackupErrorProjectID = projectID;
    m_host.stateChanged();
    if (setToolbarError)
        m_host.setToolbarError(failure);
}

// Takes the preferred name if it is not empty, then the open project's name if the ID matches. For
// a project that is not open the answer is null, and callers fall back to the name of the project
// they load.
std::optional<QString> ProjectCloudSync::cloudBackupDisplayName(const QUuid &projectID,
                                                                const std::optional<QString> &preferred) const
{
    if (preferred && !preferred->isEmpty())
        return preferred;
    if (currentProject() && currentProject()->id == projectID)
        return draftDisplayName(*currentProject());
    return std::nullopt;
}

// Changes only the flag and tells the host; unlike beginCloudOperation it keeps the last error and
// the display name.
void ProjectCloudSync::setRestoringBackup(bool restoring)
{
    isRestoringBackup = restoring;
    m_host.stateChanged();
}

void ProjectCloudSync::setActiveCloudBackupProjectDisplayName(std::optional<QString> name)
{
    activeCloudBackupProjectDisplayName = std::move(name);
    m_host.stateChanged();
}

void ProjectCloudSync::clearBackupList()
{
    recentCloudBackups.clear();
    lastBackupError.reset();
    m_host.stateChanged();
}

std::optional<QString> ProjectCloudSync::currentOwnerID() const
{
    return currentOwnerIDProvider ? currentOwnerIDProvider() : std::nullopt;
}

// The open project is saved first, so what is sent to the cloud includes its latest edits. Any
// other project is looked up among the stored ones. Throws when the project is neither open nor
// stored.
QCoro::Task<Project> ProjectCloudSync::resolveProjectForCloudSync(QUuid projectID)
{
    if (currentProject() && currentProject()->id == projectID) {
        QCoro::Task<> saving = m_host.saveCurrentProject();
        co_await std::move(saving);
        // The save suspends, so another project may be open by now; returning that one would push
        // the wrong project.
        if (!currentProject() || currentProject()->id != projectID)
            throw IntegrationError(IntegrationError::Case::projectChangedDuringSync);
        co_return *currentProject();
    }
    QCoro::Task<QList<Project>> listing = untilOwnerGoes(m_projectManager->loadPickerProjects(), m_tasks.token(), m_projectManager);
    const QList<Project> stored = co_await std::move(listing);
    for (const Project &project : stored) {
        if (project.id == projectID)
            co_return project;
    }
    throw IntegrationError(IntegrationError::Case::projectUnavailable);
}

// Failures are already recorded here, toolbar included, so a caller that gets null just returns
// and must not report again.
QCoro::Task<std::optional<Project>> ProjectCloudSync::claimProjectForCloudOperation(QUuid projectID)
{
    try {
        QCoro::Task<Project> resolving = resolveProjectForCloudSync(projectID);
        // The operation check comes after this wait and not before it, because another cloud
        // operation may begin while the project is being saved or looked up.
        Project project = co_await std::move(resolving);
        // No suspension between this check and the caller's beginCloudOperation.
        ensureNoCloudOperationInProgress();
        co_return project;
    } catch (...) {
        recordCloudBackupFailure(std::current_exception(), true, projectID);
    }
    co_return std::nullopt;
}

// Backups and restores exclude each other through these two flags. Loading the backup list has a
// flag of its own and is not held back by them.
void ProjectCloudSync::ensureNoCloudOperationInProgress() const
{
    if (isCreatingBackup || isRestoringBackup)
        throw IntegrationError(IntegrationError::Case::operationAlreadyInProgress);
}

// Clears the previous failure, then names and flags the new operation before a single change
// notice. The end call must be given the same isRestore value, or the flag raised here stays up
// and later operations are refused.
void ProjectCloudSync::beginCloudOperation(const QString &displayName, bool isRestore)
{
    lastBackupError.reset();
    lastBackupErrorProjectID.reset();
    activeCloudBackupProjectDisplayName = displayName;
    (isRestore ? isRestoringBackup : isCreatingBackup) = true;
    m_host.stateChanged();
}

void ProjectCloudSync::endCloudOperation(bool isRestore)
{
    activeCloudBackupProjectDisplayName.reset();
    (isRestore ? isRestoringBackup : isCreatingBackup) = false;
    m_host.stateChanged();
}

// Saves and claims the project, pushes it to the branch, then writes the links into its workspace.
// True means the push and the link writes both succeeded; on false the failure has already been
// recorded.
QCoro::Task<bool> ProjectCloudSync::syncProjectToCloud(QUuid projectID, std::optional<QString> projectDisplayName,
                                                       QString branch)
{
    return m_tasks.run([this, projectID, projectDisplayName, branch]() mutable -> QCoro::Task<bool> {
        const std::optional<QString> name = projectDisplayName ? projectDisplayName : cloudBackupDisplayName(projectID, {});
        // A local owner keeps the service alive across the suspensions below, even if the member
        // is replaced meanwhile.
        const std::shared_ptr<CloudProjectSyncing> service = cloudProjectSyncService;
        if (!service) {
            recordCloudBackupFailure(integrationFailure(IntegrationError::Case::serviceNotConfigured), true, projectID);
            co_return false;
        }
        QCoro::Task<std::optional<Project>> claiming = claimProjectForCloudOperation(projectID);
        const std::optional<Project> project = co_await std::move(claiming);
        if (!project)
            co_return false;
        // The name found before the claim wins; it is empty only if the caller gave none and the
        // project was not the open one, and then the claimed project supplies it.
        beginCloudOperation(name.value_or(draftDisplayName(*project)), false);
        try {
            QCoro::Task<CloudProjectSyncOutcome> pushing = untilOwnerGoes(service->push(*project, branch), m_tasks.token(), service);
            const CloudProjectSyncOutcome outcome = co_await std::move(pushing);
            // The pushed branch first: a link to the cloud copy that cannot be written still
            // leaves the workspace following the branch it was pushed to.
            CloudProjectWorkspaceLinkService::writeLink(branch, CloudSyncEngine::cloudBranchMarker(),
                                                        AppDataPaths::workspaceDirectory(project->id));
            // A blank ID in the outcome leaves the link that is already in the workspace as it
            // was.
            if (const std::optional<QString> cloudProjectID = nonBlank(outcome.cloudProjectId))
                CloudProjectWorkspaceLinkService::writeLink(*cloudProjectID, CloudSyncEngine::cloudProjectMarker(),
                                                            AppDataPaths::workspaceDirectory(project->id));
        } catch (...) {
            // Ended on both paths; an exception from a link write lands here too and is reported
            // like a failed push.
            endCloudOperation(false);
            recordCloudBackupFailure(std::current_exception(), true, projectID);
            co_return false;
        }
        endCloudOperation(false);
        co_return true;
    });
}

// Fetches the cloud project's metadata, makes a local project from it, links it and then fills its
// workspace from "main". On failure the new local project is deleted again, unless the wait was
// ended by teardown.
QCoro::Task<bool> ProjectCloudSync::downloadCloudProject(CloudProjectRecord record)
{
    return m_tasks.run([this, record]() mutable -> QCoro::Task<bool> {
        const QString cloudProjectID = record.projectID.value_or(QString()).trimmed();
        if (cloudProjectID.isEmpty()) {
            recordCloudBackupFailure(integrationFailure(IntegrationError::Case::cloudProjectUnavailable), true, std::nullopt);
            co_return false;
        }
        // Used for the progress display alone; the local project is made from the fetched
        // metadata.
        const QString name = nonBlank(record.name).value_or(QStringLiteral("Cloud Project"));
        const std::shared_ptr<CloudProjectSyncing> service = cloudProjectSyncService;
        const std::shared_ptr<BackendAPIService> backend = backendAPIService;
        try {
            if (!service || !backend)
                throw IntegrationError(IntegrationError::Case::serviceNotConfigured);
            // No suspension lies between this check and beginCloudOperation below, so two
            // downloads cannot both pass it.
            ensureNoCloudOperationInProgress();
        } catch (...) {
            recordCloudBackupFailure(std::current_exception(), true, std::nullopt);
            co_return false;
        }
        // A download runs under the restore flag, which also blocks backups and pushes while it
        // lasts.
        beginCloudOperation(name, true);
        const std::optional<QString> ownerID =
            currentOwnerID();
        // Declared outside the try so the cleanup below can tell whether a local project was made
        // before the failure.
        std::optional<Project> created;
        // Kept for later because the cleanup has to await, and co_await is not allowed inside a
        // catch block.
        std::exception_ptr failure;
        try {
            QCoro::Task<ProjectWorkspaceMetadata> fetching =
                untilOwnerGoes(backend->fetchCloudProjectFile(cloudProjectID, mainBranch), m_tasks.token(), backend);
            const ProjectWorkspaceMetadata metadata = co_await std::move(fetching);
            created = m_projectManager->makeProject(metadata, ownerID);
            writeLinks(created->id, cloudProjectID, mainBranch);
            QCoro::Task<CloudProjectSyncOutcome> bootstrapping =
                untilOwnerGoes(service->bootstrap(*created, mainBranch), m_tasks.token(), service);
            co_await std::move(bootstrapping);
            const Project local = *created;
            // The current owner comes first; without one, the owner recorded in the new project is
            // kept.
            const std::optional<QString> owner = ownerID ? ownerID : local.ownerID;
            // Comes after the bootstrap, so it works on the metadata as it stands in the workspace
            // once the download is in place.
            CloudBackupService::updateWorkspaceMetadata(
                AppDataPaths::workspaceDirectory(local.id),
                [&](ProjectWorkspaceMetadata &stored) { return CloudBackupService::syncWorkspaceMetadata(stored, local, owner); });
        } catch (...) {
            failure = std::current_exception();
        }
        endCloudOperation(true);
        if (!failure)
            co_return true;
        // A download the view model's teardown stopped waiting for goes on by itself: what it
        // writes is left in place.
        if (m_tasks.token().isCancelled())
            co_return false;
        // Empty when the fetch itself failed, in which case there is nothing to delete.
        if (created) {
            // Nothing half-downloaded stays behind as a local project.
            QCoro::Task<> deleting = untilOwnerGoes(m_projectManager->deleteProject(*created), m_tasks.token(), m_projectManager);
            co_await std::move(deleting);
        }
        recordCloudBackupFailure(failure, true, std::nullopt);
        co_return false;
    });
}

// First half of a restore: pushes the local state to a new safety branch, then compares it with
// "main". Nothing local is replaced yet. The result carries all that performCloudRestore needs,
// the safety branch's name included.
QCoro::Task<CloudRestorePreparationResult> ProjectCloudSync::prepareCloudRestore(
    QUuid projectID, std::optional<QString> projectDisplayName)
{
    return m_tasks.run([this, projectID, projectDisplayName]() mutable -> QCoro::Task<CloudRestorePreparationResult> {
        const std::optional<QString> name = projectDisplayName ? projectDisplayName : cloudBackupDisplayName(projectID, {});
        const std::shared_ptr<CloudProjectSyncing> service = cloudProjectSyncService;
        const std::shared_ptr<BackendAPIService> backend = backendAPIService;
        // The default-made result is the answer on each failing path; its reason has already been
        // recorded.
        const CloudRestorePreparationResult failed;
        if (!service || !backend) {
            recordCloudBackupFailure(integrationFailure(IntegrationError::Case::serviceNotConfigured), true, projectID);
            co_return failed;
        }
        QCoro::Task<std::optional<Project>> claiming = claimProjectForCloudOperation(projectID);
        const std::optional<Project> project = co_await std::move(claiming);
        if (!project)
            co_return failed;
        const QString finalName = name.value_or(draftDisplayName(*project));
        beginCloudOperation(finalName, true);
        try {
            // The safety branch starts from "main": the push creates a missing branch from the linked one.
            writeLinks(project->id, std::nullopt, mainBranch);
            const QString safetyBranch = makeRestoreSafetyBranchName(project->id);
            QCoro::Task<CloudProjectSyncOutcome> pushing = untilOwnerGoes(service->push(*project, safetyBranch), m_tasks.token(), service);
            const CloudProjectSyncOutcome outcome = co_await std::move(pushing);
            // The ID from this push comes first, then the one stored in the workspace. With
            // neither there is no cloud project to compare or restore from, and the preparation
            // fails.
            const std::optional<QString> cloudProjectID =
                nonBlank(outcome.cloudProjectId) ? nonBlank(outcome.cloudProjectId) : storedCloudProjectID(project->id);
            if (!cloudProjectID)
                throw IntegrationError(IntegrationError::Case::cloudProjectUnavailable);
            CloudProjectWorkspaceLinkService::writeLink(*cloudProjectID, CloudSyncEngine::cloudProjectMarker(),
                                                        AppDataPaths::workspaceDirectory(project->id));
            // The safety branch has just received the local state, so a difference from "main" is
            // local content the restore would replace.
            QCoro::Task<CloudProjectDiffResponse> comparing = untilOwnerGoes(
                backend->fetchCloudProjectDiff(*cloudProjectID, mainBranch, safetyBranch, std::nullopt), m_tasks.token(), backend);
            const CloudProjectDiffResponse diff = co_await std::move(comparing);
            CloudRestorePreparationResult result;
            result.context = PendingCloudRestoreContext{*project, *cloudProjectID, finalName, safetyBranch};
            // No difference means nothing to confirm: the operation ends here, and
            // performCloudRestore begins one of its own. Otherwise it is left running, which keeps
            // other cloud operations out until the user has answered and performCloudRestore takes
            // it over.
            if (diff.diffs.isEmpty()) {
                endCloudOperation(true);
                result.kind = CloudRestorePreparationResult::Kind::ready;
            } else {
                // The restore flags stay set while the user is asked.
                result.kind = CloudRestorePreparationResult::Kind::requiresDestructiveConfirmation;
            }
            co_return result;
        } catch (...) {
            endCloudOperation(true);
            recordCloudBackupFailure(std::current_exception(), true, projectID);
            co_return failed;
        }
    });
}

// Second half of a restore. It either takes over the operation that prepareCloudRestore left
// running or begins a new one, and in both cases ends it through endCloudRestore.
QCoro::Task<bool> ProjectCloudSync::performCloudRestore(PendingCloudRestoreContext context)
{
    return m_tasks.run([this, context]() mutable -> QCoro::Task<bool> {
        // A restore flag that is already set is read as the one left up by the preparation that
        // asked for confirmation, so the in-progress check must be skipped; it would refuse the
        // very restore it belongs to.
        const bool takenOver = isRestoringBackup;
        // Copied now because the context is moved away before the ID is needed for the final
        // report.
        const QUuid projectID = context.project.id;
        if (!cloudProjectSyncService) {
            const std::exception_ptr failure = integrationFailure(IntegrationError::Case::serviceNotConfigured);
            // A taken-over operation has to be ended as well as reported; otherwise the restore
            // flag would stay set. In the other case nothing has begun yet, so recording is
            // enough.
            if (takenOver)
                co_return endCloudRestore(failure, projectID);
            recordCloudBackupFailure(failure, true, projectID);
            co_return false;
        }
        if (!takenOver) {
            try {
                ensureNoCloudOperationInProgress();
            } catch (...) {
                recordCloudBackupFailure(std::current_exception(), true, projectID);
                co_return false;
            }
            beginCloudOperation(context.projectDisplayName, true);
        }
        std::exception_ptr failure;
        try {
            QCoro::Task<> restoring = restoreWorkspaceFromCloud(std::move(context));
            co_await std::move(restoring);
        } catch (...) {
            failure = std::current_exception();
        }
        co_return endCloudRestore(failure, projectID);
    });
}

bool ProjectCloudSync::endCloudRestore(const std::exception_ptr &failure, const QUuid &projectID)
{
    // Ended before it is reported, as every cloud operation's failure is: whoever reads the
    // failure finds the restore over.
    endCloudOperation(true);
    // A null exception pointer stands for success, so performCloudRestore can use one closing path
    // for both outcomes.
    if (!failure)
        return true;
    recordCloudBackupFailure(failure, true, projectID);
    return false;
}

// The restore proper. While it replaces the open project's workspace, the project's autosave is
// off, its watcher paused and the save gate held, so the project still in memory can never write
// over the restored files; the gate is released only once the project has been reloaded.
QCoro::Task<> ProjectCloudSync::restoreWorkspaceFromCloud(PendingCloudRestoreContext context)
{
    const QUuid projectID = context.project.id;
    // Starts as a function that does nothing, so the calls below need not ask whether the project
    // was open and held.
    std::function<void()> releaseHolds = [] {};
    // Only the open project has a copy in memory that could be written over the restored files;
    // one that is not open needs no hold.
    if (currentProject() && currentProject()->id == projectID) {
        QCoro::Task<std::function<void()>> holding = m_host.holdOpenProjectForRestore();
        releaseHolds = co_await std::move(holding);
    }

    const std::optional<QString> ownerID = currentOwnerID();
    try {
        // Points the workspace at the chosen cloud project and "main" before the service restores
        // it.
        writeLinks(projectID, context.cloudProjectID, mainBranch);
        const std::shared_ptr<CloudProjectSyncing> service = cloudProjectSyncService;
        QCoro::Task<CloudProjectSyncOutcome> restoring =
            untilOwnerGoes(service->restore(context.project, mainBranch), m_tasks.token(), service);
        co_await std::move(restoring);
        // Written again after the restore, so the workspace follows "main" whatever branch marker
        // the restored files left there.
        writeLinks(projectID, std::nullopt, mainBranch);
        // With no current owner the owner stamp in the restored files is left as it is.
        if (ownerID)
            CloudBackupService::stampWorkspaceOwnerID(AppDataPaths::workspaceDirectory(projectID), *ownerID);
    } catch (...) {
        // The holds must be let go before the error travels on, or the save gate and the paused
        // watcher would stay held after a failed restore.
        releaseHolds();
        throw;
    }

    // Asked again because the user may have opened another project during the restore; then there
    // is nothing in memory to reload.
    if (currentProject() && currentProject()->id == projectID) {
        try {
            QCoro::Task<Project> loading =
                untilOwnerGoes(m_projectManager->loadProject(projectID, false, ownerID), m_tasks.token(), m_projectManager);
            const Project reloaded = co_await std::move(loading);
            // The load suspended as well, so the restored project is adopted only if its older
            // copy is still the open one.
            if (currentProject() && currentProject()->id == projectID) {
                m_host.adoptRestoredProject(reloaded);
            }
        } catch (...) {
            // The restored files are in place; a failed reload is the load's own business.
            LoggingService::write(LoggingService::LogLevel::error, QStringLiteral("ProjectVM"),
                                  QStringLiteral("Failed to reload the restored project: ") +
                                      errorText(std::current_exception()));
        }
    }
    // Reached after a failed reload too, as the catch above swallows that error. On success it
    // comes after the adoption, so the next save writes the restored project and not the old one.
    releaseHolds();
}

// Saves the open project and pushes it to a new branch named after the current time. On success it
// returns the record, which is also put at the head of the recent backups; on failure it returns
// null with the error recorded.
QCoro::Task<std::optional<ProjectBackupRecord>> ProjectCloudSync::createCloudBackup()
{
    return m_tasks.run([this]() mutable -> QCoro::Task<std::optional<ProjectBackupRecord>> {
        const std::shared_ptr<CloudProjectSyncing> service = cloudProjectSyncService;
        // Taken once at the start: failures are recorded against it, and the check after the save
        // compares with it.
        const std::optional<QUuid> projectID = currentProject() ? std::optional(currentProject()->id) : std::nullopt;
        try {
            if (!service)
                throw BackupError(BackupError::Case::serviceNotConfigured);
            if (!projectID)
                throw BackupError(BackupError::Case::projectUnavailable);
            // The same test as ensureNoCloudOperationInProgress, made here so that the error is of
            // the backup kind.
            if (isCreatingBackup || isRestoringBackup)
                throw BackupError(BackupError::Case::operationAlreadyInProgress);
        } catch (...) {
            recordCloudBackupFailure(std::current_exception(), true, projectID);
            co_return std::nullopt;
        }
        // Begun before the save, so another cloud operation is refused while the save is still
        // running. The open project is known to exist, since nothing has suspended since the check
        // above.
        beginCloudOperation(draftDisplayName(*currentProject()), false);
        const std::optional<QString> owner = currentOwnerID();
        std::optional<ProjectBackupRecord> created;
        try {
            QCoro::Task<> saving = m_host.saveCurrentProject();
            co_await std::move(saving);
            // The save suspends; if the user switched projects meanwhile, a push would back up a
            // different project from the one asked for.
            if (!currentProject() || currentProject()->id != *projectID)
                throw BackupError(BackupError::Case::projectChangedDuringBackup);
            const Project project = *currentProject();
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
            // The time is read back from the branch name and not taken from the clock value, so
            // the record agrees with what the name says. This relies on backupTime accepting the
            // names that branchName makes.
            created = backupRecord(project, {branch, *CloudBackupNaming::backupTime(branch), {}}, owner);
        } catch (...) {
            endCloudOperation(false);
            recordCloudBackupFailure(std::current_exception(), true, projectID);
            co_return std::nullopt;
        }
        // Put at the front before the operation ends, so the change notice sent by
        // endCloudOperation covers the new entry too.
        recentCloudBackups.prepend(*created);
        endCloudOperation(false);
        co_return created;
    });
}

// Reads the open project's backups and replaces the recent list with them. It uses its own loading
// flag, which is cleared on both the failing and the normal path, with a notice each time.
QCoro::Task<bool> ProjectCloudSync::loadCloudBackups()
{
    return m_tasks.run([this]() mutable -> QCoro::Task<bool> {
        const std::shared_ptr<BackendAPIService> backend = backendAPIService;
        const std::optional<Project> project = currentProject();
        try {
            if (!backend)
                throw BackupError(BackupError::Case::serviceNotConfigured);
            if (!project)
                throw BackupError(BackupError::Case::projectUnavailable);
        } catch (...) {
            recordCloudBackupFailure(std::current_exception(), true, std::nullopt);
            co_return false;
        }
        // Null for a workspace with no cloud link; the load then succeeds with an empty list and
        // asks the backend nothing.
        const std::optional<QString> cloudProjectID = storedCloudProjectID(project->id);
        const std::optional<QString> owner = currentOwnerID();
        QList<ProjectBackupRecord> records;
        isLoadingBackups = true;
        m_host.stateChanged();
        try {
            if (cloudProjectID) { // a project never pushed has no backups yet
                QCoro::Task<QList<CloudBackupBranch>> listing =
                    untilOwnerGoes(CloudBackupCreateWorker::listBackups(backend, *cloudProjectID), m_tasks.token());
                for (const CloudBackupBranch &backup : co_await std::move(listing))
                    records.append(backupRecord(*project, backup, owner));
            }
        } catch (...) {
            isLoadingBackups = false;
            m_host.stateChanged();
            recordCloudBackupFailure(std::current_exception(), true, project->id);
            co_return false;
        }
        isLoadingBackups = false;
        // If another project was opened during the listing, the result is dropped so its list does
        // not show foreign backups. The call still returns true.
        if (currentProject() && currentProject()->id == project->id)
            recentCloudBackups = records;
        m_host.stateChanged();
        co_return true;
    });
}

// Restores a backup into a new project beside the open one, which stays unchanged. The checks up
// to beginCloudOperation do not suspend, so what they establish still holds when the operation
// begins.
QCoro::Task<std::optional<Project>> ProjectCloudSync::restoreCloudBackup(ProjectBackupRecord record)
{
    return m_tasks.run([this, record]() mutable -> QCoro::Task<std::optional<Project>> {
        const std::shared_ptr<CloudProjectSyncing> service = cloudProjectSyncService;
        // QUuid::fromString gives a null ID for text it cannot parse, which the first check turns
        // into an error that names the text.
        const QUuid sourceID = QUuid::fromString(record.projectID);
        std::optional<QString> cloudProjectID;
        std::optional<QDateTime> backupTime;
        try {
            if (sourceID.isNull())
                throw BackupError::invalidBackupProjectID(record.projectID);
            if (!service)
                throw BackupError(BackupError::Case::serviceNotConfigured);
            // The backup's project must be the open one, because its metadata is the pattern for
            // the new project.
            if (!currentProject() || currentProject()->id != sourceID)
                throw BackupError(BackupError::Case::projectUnavailable);
            if (isCreatingBackup || isRestoringBackup)
                throw BackupError(BackupError::Case::operationAlreadyInProgress);
            // The backup ID is a branch name; if no time can be read from it, it is not a backup
            // branch and is refused before anything is created.
            backupTime = CloudBackupNaming::backupTime(record.backupID);
            if (!backupTime)
                throw APIError::invalidArgument(QStringLiteral("Not a cloud backup: ") + record.backupID.left(200));
            cloudProjectID = storedCloudProjectID(sourceID);
            if (!cloudProjectID)
                throw CloudProjectSyncIntegrationError(CloudProjectSyncIntegrationError::Case::cloudProjectUnavailable);
        } catch (...) {
            // A null ID identifies no project, so the failure is then recorded without one.
            recordCloudBackupFailure(std::current_exception(), true, sourceID.isNull() ? std::nullopt : std::optional(sourceID));
            co_return std::nullopt;
        }
        const Project source = *currentProject();
        // A project called "Trip" becomes "Trip (backup ... UTC)" with the backup's date and time
        // in the middle, which tells the copy from the original in a list.
        const QString name = draftDisplayName(source) + QStringLiteral(" (backup ") +
                             backupTime->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC)");
        beginCloudOperation(name, true);
        const std::optional<QString> owner = currentOwnerID();
        std::optional<Project> created;
        std::exception_ptr failure;
        try {
            // Starts from the open project's metadata, then takes new project and draft IDs so
            // that the copy does not share its identity. The chat threads and their order are
            // dropped, so the open project's conversations stay with it alone.
            ProjectWorkspaceMetadata metadata = ProjectWorkspaceMetadata::of(source);
            metadata.projectID = QUuid::createUuid();
            metadata.draftID = QUuid::createUuid();
            metadata.draftName = name;
            metadata.activeChatThread.reset();
            metadata.inactiveChatThreads.clear();
            metadata.chatThreadOrder.clear();
            created = m_projectManager->makeProject(metadata, owner ? owner : source.ownerID);
            const auto worker = std::make_shared<CloudBackupRestoreWorker>(service);
            // The source ID and cloud project ID say where the backup comes from; the created
            // project says where it goes.
            QCoro::Task<CloudProjectSyncOutcome> downloading =
                untilOwnerGoes(worker->restoreBackup(sourceID, *created, *cloudProjectID, record.backupID), m_tasks.token(), worker);
            co_await std::move(downloading);
            const QString workspace = AppDataPaths::workspaceDirectory(created->id);
            const Project local = *created;
            // Runs after the download on the metadata stored by then, bringing it in line with the
            // new project and its owner.
            CloudBackupService::updateWorkspaceMetadata(
                workspace, [&](ProjectWorkspaceMetadata &stored) { return CloudBackupService::syncWorkspaceMetadata(stored, local, local.ownerID); });
            // The copy is a project of its own: a later push must not land on the original's cloud copy.
            QFile::remove(workspace + u'/' + CloudSyncEngine::cloudProjectMarker());
            QFile::remove(workspace + u'/' + CloudSyncEngine::cloudBranchMarker());
        } catch (...) {
            // Only stored here, since deleting the half-made project needs a co_await, which a
            // catch block does not allow.
            failure = std::current_exception();
        }
        // Comes before the notification and the cleanup, so whoever reacts to either finds no
        // restore running.
        endCloudOperation(true);
        if (!failure) {
            // The chat store refreshes what it shows of a restored workspace it has open.
            NotificationCenter::defaultCenter().post(
                projectDidCompleteCloudBackupRestore(),
                {{QStringLiteral("object"), QVariant::fromValue<QObject *>(m_host.notificationSender)},
                 {QStringLiteral("projectId"), QVariant::fromValue(created->id)},
                 {QStringLiteral("workspaceURL"), QUrl::fromLocalFile(AppDataPaths::workspaceDirectory(created->id))}});
            co_return created;
        }
        // A restore the view model's teardown stopped waiting for goes on by itself: what it
        // writes is left in place.
        if (m_tasks.token().isCancelled())
            co_return std::nullopt;
        // Still empty if making the project itself failed; then only the failure is recorded.
        if (created) {
            // Nothing half-restored stays behind as a local project.
            QCoro::Task<> deleting = untilOwnerGoes(m_projectManager->deleteProject(*created), m_tasks.token(), m_projectManager);
            co_await std::move(deleting);
        }
        recordCloudBackupFailure(failure, true, sourceID);
        co_return std::nullopt;
    });
}

} // namespace quorvel
