// The view model's cloud operations: push a project to its cloud branch, download a cloud project
// as a new local project, and the two-step restore behind a safety branch; with the cloud state
// they share (busy flags, the last failure).

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"

#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/services/asset-ingest/WorkspaceAssetWatcher.h"
#include "Quorvel/editor/services/backend/BackendAPIService.h"
#include "Quorvel/editor/services/cloudsync/CloudBackupService.h"
#include "Quorvel/editor/services/cloudsync/CloudProjectSyncService.h"
#include "Quorvel/editor/services/cloudsync/CloudProjectWorkspaceLinkService.h"
#include "Quorvel/editor/services/cloudsync/CloudSyncEngine.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/AppDataPaths.h"
#include "shared/config/ErrorText.h"
#include "shared/process/LoggingService.h"
#include "shared/workspace/ProjectWorkspaceMetadata.h"

namespace quorvel {

using ProjectViewModelSupport::untilOwnerGoes;

namespace {

using IntegrationError = CloudProjectSyncIntegrationError;

// Downloads and restores read from this branch. A plain push does not use it and goes to the
// branch its caller names.
const QString mainBranch = QStringLiteral("main");
const QString untitledDraft = QStringLiteral("Untitled Draft");

// There is no default label, so a compiler that checks switches over enums can point out a newly
// added case. The return after the switch gives an empty text for a value outside the listed
// cases.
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

// Makes the failure without throwing it, for checks that stand outside a try block and hand it
// straight to recordCloudBackupFailure, which takes an exception pointer.
std::exception_ptr integrationFailure(IntegrationError::Case errorCase)
{
    return std::make_exception_ptr(IntegrationError(errorCase));
}

QString draftDisplayName(const Project &project)
{
    return project.draft.name.isEmpty() ? untitledDraft : project.draft.name;
}

// Without a cloud project identifier only the branch marker is written and an existing project
// link stays as it is. The restore relies on this to point a workspace at "main" without touching
// which cloud project it belongs to.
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
    // The order of the candidates decides when more than one root holds an identifier.
    // prepareCloudRestore falls back on this when the push outcome names no cloud project.
    for (const QString &root : AppDataPaths::applicationSupportCandidates()) {
        if (auto value = CloudSyncEngine::readCloudProjectID(AppDataPaths::workspaceDirectory(projectID, root)))
            return value;
    }
    return std::nullopt;
}

// Treats blank text like missing text and trims the rest: "  abc " gives "abc", while three spaces
// give no value. A blank identifier from the service is therefore not written as a link.
std::optional<QString> nonBlank(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

} // namespace

// The base class gets the readable text, and the case is kept beside it so that code can tell
// failures apart without comparing messages.
CloudProjectSyncIntegrationError::CloudProjectSyncIntegrationError(Case errorCase)
    : UserFacingError(cloudIntegrationDescription(errorCase)), m_case(errorCase)
{
}

QString ProjectViewModel::projectDidCompleteCloudBackupRestore()
{
    return QStringLiteral("ProjectViewModel.projectDidCompleteCloudBackupRestore");
}

// The name joins the first eight characters of the project's identifier, in lower case, with the
// UTC date and time down to the second. Numbers are padded with zeros, so 9:05:02 becomes "090502"
// and names of one project sort by time.
QString ProjectViewModel::makeRestoreSafetyBranchName(const QUuid &projectID, const QDateTime &now)
{
    // Digits written by hand in UTC: no locale or calendar can change the name.
    const QDateTime utc = now.toUTC();
    const QDate date = utc.date();
    const QTime time = utc.time();
    const auto two = [](int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("restore-safety-") + uuidText(projectID).left(8).toLower() + QLatin1Char('-') +
           QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0')) + two(date.month()) + two(date.day()) +
           QLatin1Char('-') + two(time.hour()) + two(time.minute()) + two(time.second());
}

// The one place where a cloud failure is logged, stored and announced; the toolbar error is
// optional. Downloads pass no project, since their failure belongs to no local project the user
// already has. The stored failure stays until the next beginCloudOperation clears it.
void ProjectViewModel::recordCloudBackupFailure(std::exception_ptr failure, bool setToolbarError,
                                                std::optional<QUuid> projectID)
{
    const QString description = errorText(failure);
    const QString suffix = projectID ? QStringLiteral(" (project=") + uuidText(*projectID) + QLatin1Char(')') : QString();
    LoggingService::write(LoggingService::LogLevel::error, QStringLiteral("CloudSync"),
                          QStringLiteral("Cloud backup operation failed") + suffix + QStringLiteral(": ") + description);
    m_cloud.lastBackupError = description;
    m_cloud.lastBackupErrorProjectID = projectID;
    emit cloudStateChanged();
    if (setToolbarError)
        m_errors.setToolbarError(failure);
}

// Answers from the given name or the project in memory and loads nothing. For a project that is
// not open the result is empty, and callers then use the name of the project they have claimed.
std::optional<QString> ProjectViewModel::cloudBackupDisplayName(const QUuid &projectID,
                                                                const std::optional<QString> &preferred) const
{
    if (preferred && !preferred->isEmpty())
        return preferred;
    if (m_currentProject && m_currentProject->id == projectID)
        return draftDisplayName(*m_currentProject);
    return std::nullopt;
}

// Clearing the flag here also lifts the refusal in ensureNoCloudOperationInProgress, which matters
// after prepareCloudRestore has left it set for a confirmation. The display name is not touched.
void ProjectViewModel::setRestoringBackup(bool restoring)
{
    m_cloud.isRestoringBackup = restoring;
    emit cloudStateChanged();
}

void ProjectViewModel::setActiveCloudBackupProjectDisplayName(std::optional<QString> name)
{
    m_cloud.activeCloudBackupProjectDisplayName = std::move(name);
    emit cloudStateChanged();
}

// The open project is saved first and returned from memory, so the cloud operation works on its
// current state. Another project is looked up in the stored list, and one that is not there raises
// projectUnavailable.
QCoro::Task<Project> ProjectViewModel::resolveProjectForCloudSync(QUuid projectID)
{
    if (m_currentProject && m_currentProject->id == projectID) {
        QCoro::Task<> saving = saveCurrentProject();
        co_await std::move(saving);
        // Saving suspends, and the user may have opened another project meanwhile; returning the
        // current one unchecked would sync the wrong project.
        if (!m_currentProject || m_currentProject->id != projectID)
            throw IntegrationError(IntegrationError::Case::projectChangedDuringSync);
        co_return *m_currentProject;
    }
    QCoro::Task<QList<Project>> listing = untilOwnerGoes(m_projectManager->loadPickerProjects(), m_tasks.token(), m_projectManager);
    const QList<Project> stored = co_await std::move(listing);
    for (const Project &project : stored) {
        if (project.id == projectID)
            co_return project;
    }
    throw IntegrationError(IntegrationError::Case::projectUnavailable);
}

// Turns a failure into a recorded error and an empty result, so the caller has only to return. The
// claim does not set the busy flag itself: the caller must call beginCloudOperation before it next
// suspends, or two operations could both pass the check.
QCoro::Task<std::optional<Project>> ProjectViewModel::claimProjectForCloudOperation(QUuid projectID)
{
    try {
        QCoro::Task<Project> resolving = resolveProjectForCloudSync(projectID);
        // Resolving may take long and suspends, so it comes before the busy check; a check made
        // earlier could be out of date by the time the project is there.
        Project project = co_await std::move(resolving);
        // No suspension between this check and the caller's beginCloudOperation.
        ensureNoCloudOperationInProgress();
        co_return project;
    } catch (...) {
        recordCloudBackupFailure(std::current_exception(), true, projectID);
    }
    co_return std::nullopt;
}

// The two flags act as one lock: a push refuses a restore or download, and the reverse. This only
// tests and throws, it takes nothing.
void ProjectViewModel::ensureNoCloudOperationInProgress() const
{
    if (m_cloud.isCreatingBackup || m_cloud.isRestoringBackup)
        throw IntegrationError(IntegrationError::Case::operationAlreadyInProgress);
}

// Pairs with endCloudOperation called with the same isRestore. Downloads count as restores here.
// The signal comes after all fields are set, so a listener sees the name, the flag and the cleared
// failure together.
void ProjectViewModel::beginCloudOperation(const QString &displayName, bool isRestore)
{
    m_cloud.lastBackupError.reset();
    m_cloud.lastBackupErrorProjectID.reset();
    m_cloud.activeCloudBackupProjectDisplayName = displayName;
    (isRestore ? m_cloud.isRestoringBackup : m_cloud.isCreatingBackup) = true;
    emit cloudStateChanged();
}

// Lowers only the flag of its own kind and leaves lastBackupError alone, so a failure recorded
// before this call is still there to show afterwards.
void ProjectViewModel::endCloudOperation(bool isRestore)
{
    m_cloud.activeCloudBackupProjectDisplayName.reset();
    (isRestore ? m_cloud.isRestoringBackup : m_cloud.isCreatingBackup) = false;
    emit cloudStateChanged();
}

// Answers true only when the push went through and the links were written; a failure is recorded
// and gives false.
QCoro::Task<bool> ProjectViewModel::syncProjectToCloud(QUuid projectID, std::optional<QString> projectDisplayName,
                                                       QString branch)
{
    return m_tasks.run([this, projectID, projectDisplayName, branch]() mutable -> QCoro::Task<bool> {
        const std::optional<QString> name = projectDisplayName ? projectDisplayName : cloudBackupDisplayName(projectID, {});
        // The local pointer shares ownership, so the service lives through the waits below even if
        // the view model is given another one.
        const std::shared_ptr<CloudProjectSyncing> service = m_cloud.cloudProjectSyncService;
        if (!service) {
            recordCloudBackupFailure(integrationFailure(IntegrationError::Case::serviceNotConfigured), true, projectID);
            co_return false;
        }
        QCoro::Task<std::optional<Project>> claiming = claimProjectForCloudOperation(projectID);
        const std::optional<Project> project = co_await std::move(claiming);
        // The claim has already recorded the reason, so recording again here would report one
        // failure twice.
        if (!project)
            co_return false;
        beginCloudOperation(name.value_or(draftDisplayName(*project)), false);
        try {
            QCoro::Task<CloudProjectSyncOutcome> pushing = untilOwnerGoes(service->push(*project, branch), m_tasks.token(), service);
            const CloudProjectSyncOutcome outcome = co_await std::move(pushing);
            // The pushed branch first: a link to the cloud copy that cannot be written still
            // leaves the workspace following the branch it was pushed to.
            CloudProjectWorkspaceLinkService::writeLink(branch, CloudSyncEngine::cloudBranchMarker(),
                                                        AppDataPaths::workspaceDirectory(project->id));
            // An outcome without a usable identifier leaves the link the workspace already has.
            if (const std::optional<QString> cloudProjectID = nonBlank(outcome.cloudProjectId))
                CloudProjectWorkspaceLinkService::writeLink(*cloudProjectID, CloudSyncEngine::cloudProjectMarker(),
                                                            AppDataPaths::workspaceDirectory(project->id));
        } catch (...) {
            // Also reached when the push succeeded but a link could not be written. The busy flag
            // is lowered before the failure is announced, so a retry from a listener is not
            // refused as already running.
            endCloudOperation(false);
            recordCloudBackupFailure(std::current_exception(), true, projectID);
            co_return false;
        }
        endCloudOperation(false);
        co_return true;
    });
}

// Fetches the project's metadata, makes a local project from it, links the workspace, lets the
// service fill it and then brings the workspace metadata in line. If a step fails, the local
// project made on the way is deleted again, except when the view model is being torn down.
QCoro::Task<bool> ProjectViewModel::downloadCloudProject(CloudProjectRecord record)
{
    return m_tasks.run([this, record]() mutable -> QCoro::Task<bool> {
        const QString cloudProjectID = record.projectID.value_or(QString()).trimmed();
        if (cloudProjectID.isEmpty()) {
            recordCloudBackupFailure(integrationFailure(IntegrationError::Case::cloudProjectUnavailable), true, std::nullopt);
            co_return false;
        }
        const QString name = nonBlank(record.name).value_or(QStringLiteral("Cloud Project"));
        const std::shared_ptr<CloudProjectSyncing> service = m_cloud.cloudProjectSyncService;
        const std::shared_ptr<BackendAPIService> backend = m_cloud.backendAPIService;
        try {
            // Thrown inside the try so that a missing service and a running operation are reported
            // the same way. Nothing suspends between these checks and beginCloudOperation.
            if (!service || !backend)
                throw IntegrationError(IntegrationError::Case::serviceNotConfigured);
            ensureNoCloudOperationInProgress();
        } catch (...) {
            recordCloudBackupFailure(std::current_exception(), true, std::nullopt);
            co_return false;
        }
        beginCloudOperation(name, true);
        // The owner is asked for once, before the waits, so the new project and its workspace
        // metadata get the same one even if the signed-in user changes during the download.
        const std::optional<QString> ownerID =
            m_cloud.currentOwnerIDProvider ? m_cloud.currentOwnerIDProvider() : std::nullopt;
        std::optional<Project> created;
        // The failure is carried out of the handler because C++ does not allow co_await inside a
        // catch block, and the cleanup has to wait for deleteProject. The project is declared out
        // here too, so the cleanup can tell whether one was made.
        std::exception_ptr failure;
        try {
            QCoro::Task<ProjectWorkspaceMetadata> fetching =
                untilOwnerGoes(backend->fetchCloudProjectFile(cloudProjectID, mainBranch), m_tasks.token(), backend);
            const ProjectWorkspaceMetadata metadata = co_await std::move(fetching);
            created = m_projectManager->makeProject(metadata, ownerID);
            // The links are in place before bootstrap runs, so the workspace already names its
            // cloud project and branch when the service starts on it.
            writeLinks(created->id, cloudProjectID, mainBranch);
            QCoro::Task<CloudProjectSyncOutcome> bootstrapping =
                untilOwnerGoes(service->bootstrap(*created, mainBranch), m_tasks.token(), service);
            co_await std::move(bootstrapping);
            const Project local = *created;
            const std::optional<QString> owner = ownerID ? ownerID : local.ownerID;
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
        // Empty when fetching the metadata or making the project failed, and then there is nothing
        // to delete.
        if (created) {
            // Nothing half-downloaded stays behind as a local project.
            QCoro::Task<> deleting = untilOwnerGoes(m_projectManager->deleteProject(*created), m_tasks.token(), m_projectManager);
            co_await std::move(deleting);
        }
        recordCloudBackupFailure(failure, true, std::nullopt);
        co_return false;
    });
}

// First step of a restore: it pushes the local state to a new safety branch and compares that with
// "main". No difference gives ready; a difference means the restore would replace local work, so
// the user has to confirm. The returned context is what performCloudRestore needs to go on.
QCoro::Task<CloudRestorePreparationResult> ProjectViewModel::prepareCloudRestore(
    QUuid projectID, std::optional<QString> projectDisplayName)
{
    return m_tasks.run([this, projectID, projectDisplayName]() mutable -> QCoro::Task<CloudRestorePreparationResult> {
        const std::optional<QString> name = projectDisplayName ? projectDisplayName : cloudBackupDisplayName(projectID, {});
        const std::shared_ptr<CloudProjectSyncing> service = m_cloud.cloudProjectSyncService;
        const std::shared_ptr<BackendAPIService> backend = m_cloud.backendAPIService;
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
            // The identifier from the push is preferred; the one stored in the workspace serves
            // when the outcome has none. Without either there is nothing to compare or restore
            // from.
            const std::optional<QString> cloudProjectID =
                nonBlank(outcome.cloudProjectId) ? nonBlank(outcome.cloudProjectId) : storedCloudProjectID(project->id);
            if (!cloudProjectID)
                throw IntegrationError(IntegrationError::Case::cloudProjectUnavailable);
            CloudProjectWorkspaceLinkService::writeLink(*cloudProjectID, CloudSyncEngine::cloudProjectMarker(),
                                                        AppDataPaths::workspaceDirectory(project->id));
            QCoro::Task<CloudProjectDiffResponse> comparing = untilOwnerGoes(
                backend->fetchCloudProjectDiff(*cloudProjectID, mainBranch, safetyBranch, std::nullopt), m_tasks.token(), backend);
            const CloudProjectDiffResponse diff = co_await std::move(comparing);
            CloudRestorePreparationResult result;
            result.context = PendingCloudRestoreContext{*project, *cloudProjectID, finalName, safetyBranch};
            if (diff.diffs.isEmpty()) {
                // Ending the operation here means performCloudRestore finds the flag down and
                // begins an operation of its own. On the other path it finds the flag up and takes
                // this one over.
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

// Second step of a restore, working from the context that prepareCloudRestore returned. It owns
// the busy state around restoreWorkspaceFromCloud, which does the work and records its own
// failures.
QCoro::Task<bool> ProjectViewModel::performCloudRestore(PendingCloudRestoreContext context)
{
    return m_tasks.run([this, context]() mutable -> QCoro::Task<bool> {
        // A flag already up on entry is read as the operation prepareCloudRestore left open for
        // the confirmation, so it is adopted without a check; calling
        // ensureNoCloudOperationInProgress then would refuse the very restore it belongs to.
        const bool takenOver = m_cloud.isRestoringBackup;
        const QUuid projectID = context.project.id;
        if (!m_cloud.cloudProjectSyncService) {
            // An adopted operation must be closed on this early exit too, or later cloud
            // operations would be refused.
            if (takenOver)
                endCloudOperation(true);
            recordCloudBackupFailure(integrationFailure(IntegrationError::Case::serviceNotConfigured), true, projectID);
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
        QCoro::Task<bool> restoring = restoreWorkspaceFromCloud(std::move(context));
        const bool restored = co_await std::move(restoring);
        // Reached after success and after a failed sync alike, since restoreWorkspaceFromCloud
        // answers the latter with false instead of throwing.
        endCloudOperation(true);
        co_return restored;
    });
}

// The restore proper. While it replaces the open project's workspace, the project's autosave is
// off, its watcher paused and the save gate held, so the project still in memory can never write
// over the restored files; the gate is released only once the project has been reloaded.
QCoro::Task<bool> ProjectViewModel::restoreWorkspaceFromCloud(PendingCloudRestoreContext context)
{
    const QUuid projectID = context.project.id;
    // Decided once, so that releaseHolds gives back what was taken here even if another project is
    // opened during the restore.
    const bool restoresOpenProject = m_currentProject && m_currentProject->id == projectID;
    const bool autosaveWas = m_autosaveEnabled;
    std::optional<WatcherPauseToken> watcherPause;
    if (restoresOpenProject) {
        // Switched off before waiting for the save gate, so autosave stays off during the wait.
        // The former setting is put back at the end, not simply turned on.
        m_autosaveEnabled = false;
        if (m_workspaceAssetWatcher)
            watcherPause = m_workspaceAssetWatcher->pause(QStringLiteral("cloudRestore"));
        co_await acquireSaveGate();
        // While the restore writes the workspace, the project in memory is never handed over
        // to the save queue, not even by the view model's teardown.
        m_workspaceRestoreInFlight = true;
    }
    // Runs on both ways out: right after a failed sync, and after the reload on success. It does
    // nothing when the project was not open at the start, as no hold was taken then.
    const auto releaseHolds = [&] {
        if (!restoresOpenProject)
            return;
        // Lowered before the gate is released, so a save that was waiting at the gate does not
        // find the restore still marked as running.
        m_workspaceRestoreInFlight = false;
        releaseSaveGate();
        if (watcherPause && m_workspaceAssetWatcher)
            m_workspaceAssetWatcher->resume(*watcherPause);
        m_autosaveEnabled = autosaveWas;
    };

    const std::optional<QString> ownerID =
        m_cloud.currentOwnerIDProvider ? m_cloud.currentOwnerIDProvider() : std::nullopt;
    try {
        writeLinks(projectID, context.cloudProjectID, mainBranch);
        const std::shared_ptr<CloudProjectSyncing> service = m_cloud.cloudProjectSyncService;
        QCoro::Task<CloudProjectSyncOutcome> restoring =
            untilOwnerGoes(service->restore(context.project, mainBranch), m_tasks.token(), service);
        co_await std::move(restoring);
        // Points the workspace at "main" once more now that the restore has written it; the
        // project link was set above and is left alone.
        writeLinks(projectID, std::nullopt, mainBranch);
        if (ownerID)
            CloudBackupService::stampWorkspaceOwnerID(AppDataPaths::workspaceDirectory(projectID), *ownerID);
    } catch (...) {
        // The project in memory was not replaced, so after a failed sync it stays open and the
        // holds can go without a reload.
        releaseHolds();
        recordCloudBackupFailure(std::current_exception(), true, projectID);
        co_return false;
    }

    // Asks again which project is open instead of using restoresOpenProject, because the restore
    // suspended and the user may have opened or left this project since.
    if (m_currentProject && m_currentProject->id == projectID) {
        try {
            QCoro::Task<Project> loading =
                untilOwnerGoes(m_projectManager->loadProject(projectID, false, ownerID), m_tasks.token(), m_projectManager);
            const Project reloaded = co_await std::move(loading);
            // Loading suspends as well; without this second check the restored project could
            // replace another one opened in the meantime.
            if (m_currentProject && m_currentProject->id == projectID) {
                setCurrentProject(reloaded);
                // The restore wrote the project's files: the editor's writes go over what it read now.
                m_diskChanges.adoptFileBase(projectID);
                // Memory now matches the files, so the change on disk that the restore itself made
                // needs no notice.
                m_diskChanges.setProjectChangedOnDisk(false);
            }
        } catch (...) {
            // The restored files are in place; a failed reload is the load's own business.
            LoggingService::write(LoggingService::LogLevel::error, QStringLiteral("ProjectVM"),
                                  QStringLiteral("Failed to reload the restored project: ") +
                                      errorText(std::current_exception()));
        }
    }
    // Comes after the reload, whether that worked or not. A failed reload still counts as a
    // restore that succeeded, because the files were replaced.
    releaseHolds();
    co_return true;
}

} // namespace quorvel
