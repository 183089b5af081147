/*
 * Runs the picker's cloud transfers as coroutines in a task scope: syncing a local project up,
 * downloading an unlinked row, restoring a linked one. Each of the three first checks that the
 * owner is free, records the active project or row, renders and starts a task; the task awaits the
 * host, reports the outcome and clears the record. A restore begins with a preparation, which may
 * stop for a confirmation that confirmPendingRestore or cancelPendingRestore answers. After their
 * waits the tasks check the scope before they touch state, as the picker may have gone meanwhile.
 */
#include "Quorvel/editor/ui/project-picker/ProjectPickerCloudOperations.h"

#include "Quorvel/editor/ui/project-picker/ProjectPickerHost.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerInventories.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerNotices.h"

#include "platform/foundation/CancelledError.h"
#include "platform/foundation/TaskScope.h"
#include "shared/ui-kit/ConfirmationDialog.h"

namespace quorvel {

namespace {

const QString pickerFailureSymbol = QStringLiteral("exclamationmark.triangle.fill");
const QString pickerBusySymbol = QStringLiteral("clock.badge.exclamationmark");

// A preparation the picker stopped waiting for (the restore cancelled, or the picker gone) still
// answers later, in the project owner's scope: when it then asks for a confirmation nobody will
// give, the owner's restore is ended here instead of staying open. It reads only the host, which
// outlives the picker, and the restore's own token.
QCoro::Task<CloudRestorePreparationResult> preparationEndingIfAbandoned(QPointer<ProjectPickerHost> host,
                                                                        QCoro::Task<CloudRestorePreparationResult> preparing,
                                                                        CancellationToken restore)
{
    CloudRestorePreparationResult result = co_await std::move(preparing);
    // The result is passed on in any case; only an abandoned restore that wants a confirmation
    // ends the owner's operation. The QPointer reads as null if the host was destroyed during the
    // wait.
    if (restore.isCancelled() && result.kind == CloudRestorePreparationResult::Kind::requiresDestructiveConfirmation &&
        host)
        host->endRestoreOperation();
    co_return result;
}

} // namespace

ProjectPickerCloudOperations::ProjectPickerCloudOperations(TaskScope &tasks, QPointer<ProjectPickerHost> host,
                                                           QWidget &dialogParent, bool presentsModalWindows,
                                                           ProjectPickerInventories &inventories,
                                                           ProjectPickerNotices &notices, std::function<void()> render)
    : m_tasks(tasks), m_host(std::move(host)), m_dialogParent(dialogParent), m_presentsModalWindows(presentsModalWindows),
      m_inventories(inventories), m_notices(notices), m_render(std::move(render))
{
}

// ---- Busy flags -------------------------------------------------------------------------------

bool ProjectPickerCloudOperations::isAnyProjectOpeningOrRestoring() const
{
    return (m_host && !m_host->openingProjectIDs().isEmpty()) || !m_restoringProjectIDs.isEmpty();
}

bool ProjectPickerCloudOperations::isProjectOpening(const QUuid &projectID) const
{
    return (m_host && m_host->openingProjectIDs().contains(projectID)) || m_restoringProjectIDs.contains(projectID);
}

// An upload makes only its own project busy, but one project opening or restoring makes every
// project busy. With A uploading, only A is busy; once B is restoring, A, B and an idle C all are.
bool ProjectPickerCloudOperations::isProjectBusy(const QUuid &projectID) const
{
    return m_uploadingProjectIDs.contains(projectID) || isProjectOpening(projectID) || isAnyProjectOpeningOrRestoring();
}

bool ProjectPickerCloudOperations::isBackupDisabled(const QUuid &projectID) const
{
    return m_uploadingProjectIDs.contains(projectID) ||
           (m_host && (m_host->cloudState().isCreatingBackup || m_host->cloudState().isRestoringBackup));
}

// The active row is matched by its id, which also works for a download that has no local project
// yet. For other rows the linked project's upload, restore or opening counts, and an unlinked row
// has none of these.
bool ProjectPickerCloudOperations::isCloudRowBusy(const CloudProjectRow &row) const
{
    if (m_activeCloudRowID && *m_activeCloudRowID == row.id())
        return true;
    if (!row.linkedLocalProject)
        return false;
    const QUuid id = row.linkedLocalProject->id;
    return m_uploadingProjectIDs.contains(id) || m_restoringProjectIDs.contains(id) ||
           (m_host && m_host->openingProjectIDs().contains(id));
}

QString ProjectPickerCloudOperations::cloudRowActionTitle(const CloudProjectRow &row) const
{
    if (m_activeCloudRowOperation && m_activeCloudRowID && *m_activeCloudRowID == row.id())
        return ProjectPicker::actionLabel(*m_activeCloudRowOperation);
    return row.isLinked() ? QStringLiteral("Restore") : QStringLiteral("Download");
}

// An empty error text counts as no error, so callers can fall back to their own wording.
std::optional<QString> ProjectPickerCloudOperations::viewModelErrorText() const
{
    if (!m_host)
        return std::nullopt;
    const std::optional<QString> &error = m_host->cloudState().lastBackupError;
    return error && !error->isEmpty() ? error : std::nullopt;
}

// ---- Sync -------------------------------------------------------------------------------------

void ProjectPickerCloudOperations::syncLocalProjectToCloud(const ProjectPickerEntry &entry)
{
    // A second press on a project already uploading is dropped without a word; a transfer of
    // another project gets the toast below.
    if (!m_host || m_uploadingProjectIDs.contains(entry.projectID))
        return;
    // The owner marks its operation when it starts and refuses an overlapping one itself.
    if (m_host->cloudState().isCreatingBackup || m_host->cloudState().isRestoringBackup) {
        m_notices.presentPickerToast(QStringLiteral("Cloud sync already in progress"), pickerBusySymbol);
        return;
    }
    m_notices.setCardActionError(std::nullopt);
    // Marked before the task starts, so the card turns busy in the render below and a second press
    // is refused even if the task has not reached the host yet.
    m_uploadingProjectIDs.insert(entry.projectID);
    m_render();
    m_tasks.start([this, entry] { return runCloudSync(entry); });
}

QCoro::Task<> ProjectPickerCloudOperations::runCloudSync(ProjectPickerEntry entry)
{
    const QString name = entry.displayName();
    QCoro::Task<bool> syncing =
        unlessCancelled(m_host->syncProjectToCloud(entry.projectID, name, QStringLiteral("main")), m_tasks.token());
    const bool synced = co_await std::move(syncing);
    if (m_tasks.token().isCancelled() || !m_host)
        co_return;
    // Done after a failure too. The upload mark is removed only after both reloads, so the card
    // stays busy until the lists have been read again.
    m_inventories.reloadLocalProjects();
    QCoro::Task<> inventory = m_inventories.loadCloudInventory();
    co_await std::move(inventory);
    if (m_tasks.token().isCancelled() || !m_host)
        co_return;
    if (synced) {
        m_notices.presentPickerToast(QStringLiteral("Synced ") + name, QStringLiteral("checkmark.icloud.fill"));
    } else {
        const ProjectViewModelCloudState &state = m_host->cloudState();
        // Another project's failure is not this card's.
        m_notices.setCardActionError(viewModelErrorText() && state.lastBackupErrorProjectID == entry.projectID
                                         ? *viewModelErrorText()
                                         : QStringLiteral("Could not sync ") + name + u'.');
        m_notices.presentPickerToast(QStringLiteral("Could not sync ") + name, pickerFailureSymbol);
    }
    m_uploadingProjectIDs.remove(entry.projectID);
    m_render();
}

// ---- Download ---------------------------------------------------------------------------------

void ProjectPickerCloudOperations::performCloudRowPrimaryAction(const CloudProjectRow &row)
{
    if (row.isLinked())
        restoreCloudRow(row);
    else
        downloadCloudRow(row);
}

void ProjectPickerCloudOperations::downloadCloudRow(const CloudProjectRow &row)
{
    if (!m_host)
        return;
    // Untrimmed: an id of blanks goes on to the owner, which refuses it with its own words.
    if (row.cloudProject.projectID.value_or(QString()).isEmpty()) {
        m_notices.setCardActionError(QStringLiteral("Cloud project is missing an ID."));
        m_render();
        return;
    }
    if (m_host->cloudState().isCreatingBackup || m_host->cloudState().isRestoringBackup) {
        m_notices.presentPickerToast(QStringLiteral("Cloud transfer already in progress"), pickerBusySymbol);
        return;
    }
    m_notices.setCardActionError(std::nullopt);
    m_activeCloudRowID = row.id();
    m_activeCloudRowOperation = CloudRowOperation::downloading;
    m_activeCloudRestoreProjectName = row.displayName();
    m_host->setProjectOpenInProgress(false);
    m_render();
    m_tasks.start([this, row] { return runCloudDownload(row); });
}

QCoro::Task<> ProjectPickerCloudOperations::runCloudDownload(CloudProjectRow row)
{
    const QString name = row.displayName();
    QCoro::Task<bool> downloading = unlessCancelled(m_host->downloadCloudProject(row.cloudProject), m_tasks.token());
    const bool downloaded = co_await std::move(downloading);
    if (m_tasks.token().isCancelled() || !m_host)
        co_return;
    // The name goes at once, but the row's id and operation stay until reportTransferOutcome is
    // done with its reload, so the row keeps its busy look till then.
    m_activeCloudRestoreProjectName.reset();
    QCoro::Task<bool> reporting = reportTransferOutcome(downloaded, QStringLiteral("Downloaded "),
                                                        QStringLiteral("arrow.down.circle.fill"), QStringLiteral("download"), name);
    if (!co_await std::move(reporting))
        co_return;
    clearActiveCloudRow(row);
}

// The result tells whether the caller may go on, not whether the transfer succeeded: a reported
// failure gives true, and false comes only when the scope was cancelled by the end of the reload.
// The texts are joined from the parts: if the owner has no error text, a failed restore of Trip
// reads "Could not restore Trip." on the card, and the toast says the same without the full stop.
QCoro::Task<bool> ProjectPickerCloudOperations::reportTransferOutcome(bool succeeded, QString successToast, QString successSymbol,
                                                           QString failureVerb, QString name)
{
    if (succeeded) {
        m_notices.presentPickerToast(successToast + name, successSymbol);
        m_inventories.reloadLocalProjects();
        QCoro::Task<> inventory = m_inventories.loadCloudInventory();
        co_await std::move(inventory);
        co_return !m_tasks.token().isCancelled();
    }
    // The owner's text names the failure, whatever project it is about.
    m_notices.setCardActionError(viewModelErrorText().value_or(QStringLiteral("Could not ") + failureVerb + u' ' + name + u'.'));
    m_notices.presentPickerToast(QStringLiteral("Could not ") + failureVerb + u' ' + name, pickerFailureSymbol);
    co_return true;
}

void ProjectPickerCloudOperations::clearActiveCloudRow(const CloudProjectRow &row)
{
    if (m_activeCloudRowID == row.id()) {
        m_activeCloudRowID.reset();
        m_activeCloudRowOperation.reset();
    }
    m_render();
}

// ---- Restore ----------------------------------------------------------------------------------

void ProjectPickerCloudOperations::restoreCloudRow(const CloudProjectRow &row)
{
    if (!m_host || !row.linkedLocalProject)
        return;
    if (m_host->cloudState().isCreatingBackup || m_host->cloudState().isRestoringBackup) {
        m_notices.presentPickerToast(QStringLiteral("Cloud restore already in progress"), pickerBusySymbol);
        return;
    }
    const Project project = *row.linkedLocalProject;
    m_notices.setCardActionError(std::nullopt);
    m_restoringProjectIDs.insert(project.id);
    m_activeCloudRowID = row.id();
    m_activeCloudRowOperation = CloudRowOperation::restoring;
    m_activeCloudRestoreProjectID = project.id;
    m_activeCloudRestoreProjectName = row.displayName();
    // Two handles for one task: the id tells finishCloudRestoreTask whether the task is still the
    // current one, and the cancellation token stops it. The token is copied into both the member
    // and the task, and cancelling one copy has to reach the other.
    const QUuid token = QUuid::createUuid();
    CancellationToken cancel;
    m_activeCloudRestoreTaskToken = token;
    m_activeCloudRestoreTask = cancel;
    m_render();
    m_tasks.start([this, token, cancel, project, row] { return runCloudRestorePreparation(token, cancel, project, row); });
}

QCoro::Task<> ProjectPickerCloudOperations::runCloudRestorePreparation(QUuid token, CancellationToken cancel, Project project,
                                                            CloudProjectRow row)
{
    // Passes a cancelled scope on to this restore's own token for as long as the coroutine lives.
    // The waits below listen to the restore's token alone, so without this they would not notice
    // the picker going.
    CancellationRegistration teardown(m_tasks.token(), [cancel]() mutable { cancel.cancel(); });
    // Stays true for a failed or cancelled preparation. Where the restore goes on or waits for an
    // answer, other methods clear the state, and clearing it here as well would wipe the marks of
    // a restore that has just been confirmed.
    bool clearsRestoreState = true;
    const QString name = row.displayName();
    std::optional<CloudRestorePreparationResult> result;
    // A cancelled restore throws out of the wait. It is caught so that the result stays empty and
    // the code still reaches finishCloudRestoreTask.
    try {
        QCoro::Task<CloudRestorePreparationResult> preparing = unlessCancelled(
            preparationEndingIfAbandoned(m_host, m_host->prepareCloudRestore(project.id, name), cancel), cancel);
        result = co_await std::move(preparing);
    } catch (const CancelledError &) {
    }
    if (m_tasks.token().isCancelled())
        co_return;
    if (result && !cancel.isCancelled()) {
        switch (result->kind) {
        case CloudRestorePreparationResult::Kind::ready:
            clearsRestoreState = false;
            if (result->context) {
                QCoro::Task<> performing = performPreparedCloudRestore(*result->context, cancel);
                co_await std::move(performing);
                if (m_tasks.token().isCancelled())
                    co_return;
            }
            break;
        case CloudRestorePreparationResult::Kind::requiresDestructiveConfirmation:
            clearsRestoreState = false;
            // Kept for confirmPendingRestore, which needs it to go on, and cancelPendingRestore;
            // the row stays marked as restoring meanwhile. Without modal windows this task ends
            // with the question still open, and the answer comes through a later call.
            m_pendingCloudRestoreContext = result->context;
            m_isDestructiveRestoreConfirmationPresented = true;
            m_render();
            if (m_presentsModalWindows) {
                auto config = std::make_shared<ConfirmationDialogConfig>(
                    QStringLiteral("Restore Local Project?"),
                    QStringLiteral("Your local project is ahead of main. Restoration would be a destructive action. Are you "
                                   "certain you want to continue?"),
                    QStringLiteral("Restore"), QStringLiteral("Cancel"),
                    ConfirmationDialogConfigProtocol::ButtonRole::destructive);
                // Read straight after present returns, so this relies on present returning only
                // once the dialog is answered. Unless the confirm callback ran it stays false, and
                // the restore is cancelled.
                bool confirmed = false;
                ConfirmationDialogModifier(config, &m_isDestructiveRestoreConfirmationPresented,
                                           [&confirmed] { confirmed = true; })
                    .present(&m_dialogParent);
                // confirmPendingRestore stores a new task id before finishCloudRestoreTask runs
                // below. If this task is A and the confirmed one B, the stored id is B by then, so
                // the end of A does not drop B's handle.
                if (confirmed)
                    confirmPendingRestore();
                else
                    cancelPendingRestore();
            }
            break;
        case CloudRestorePreparationResult::Kind::failed:
            m_notices.setCardActionError(viewModelErrorText().value_or(QStringLiteral("Could not restore ") + name + u'.'));
            m_notices.presentPickerToast(QStringLiteral("Could not prepare restore for ") + name, pickerFailureSymbol);
            break;
        }
    }
    finishCloudRestoreTask(token, clearsRestoreState, project.id);
}

QCoro::Task<> ProjectPickerCloudOperations::performPreparedCloudRestore(PendingCloudRestoreContext context, CancellationToken cancel)
{
    const QUuid projectID = context.project.id;
    const QString name = context.projectDisplayName;
    bool restored = false;
    // Cancellation is caught so that the marks can still be cleared below. restored stays false
    // then, but no failure is reported, since the cancelled case returns before the report.
    try {
        QCoro::Task<bool> restoring = unlessCancelled(m_host->performCloudRestore(context), cancel);
        restored = co_await std::move(restoring);
    } catch (const CancelledError &) {
    }
    // The scope is asked first: if it has ended, nothing more is touched, whereas a restore
    // cancelled on its own still has its marks cleared.
    if (m_tasks.token().isCancelled())
        co_return;
    if (cancel.isCancelled()) {
        clearCloudRestoreState(projectID);
        co_return;
    }
    QCoro::Task<bool> reporting = reportTransferOutcome(restored, QStringLiteral("Restored "),
                                                        QStringLiteral("arrow.counterclockwise.circle.fill"),
                                                        QStringLiteral("restore"), name);
    if (!co_await std::move(reporting))
        co_return;
    clearCloudRestoreState(projectID);
}

void ProjectPickerCloudOperations::finishCloudRestoreTask(const QUuid &token, bool clearsRestoreState, const QUuid &projectID)
{
    // A task replaced by a newer one leaves the newer one's handle alone.
    if (m_activeCloudRestoreTaskToken == token) {
        m_activeCloudRestoreTask.reset();
        m_activeCloudRestoreTaskToken.reset();
    }
    if (clearsRestoreState)
        clearCloudRestoreState(projectID);
    m_render();
}

void ProjectPickerCloudOperations::confirmPendingRestore()
{
    // Taking the context out makes an answer count once: a second call finds none and starts
    // nothing.
    std::optional<PendingCloudRestoreContext> context = std::exchange(m_pendingCloudRestoreContext, std::nullopt);
    m_isDestructiveRestoreConfirmationPresented = false;
    if (!context)
        return;
    const QUuid token = QUuid::createUuid();
    CancellationToken cancel;
    m_activeCloudRestoreTaskToken = token;
    m_activeCloudRestoreTask = cancel;
    m_render();
    m_tasks.start([this, token, cancel, context = *context] { return runConfirmedCloudRestore(token, cancel, context); });
}

QCoro::Task<> ProjectPickerCloudOperations::runConfirmedCloudRestore(QUuid token, CancellationToken cancel,
                                                          PendingCloudRestoreContext context)
{
    CancellationRegistration teardown(m_tasks.token(), [cancel]() mutable { cancel.cancel(); });
    // Stays true only if the restore was cancelled before this task got to run; otherwise
    // performPreparedCloudRestore sees to the state.
    bool clearsRestoreState = true;
    if (!cancel.isCancelled()) {
        clearsRestoreState = false;
        QCoro::Task<> performing = performPreparedCloudRestore(context, cancel);
        co_await std::move(performing);
        if (m_tasks.token().isCancelled())
            co_return;
    }
    if (m_activeCloudRestoreTaskToken == token) {
        m_activeCloudRestoreTask.reset();
        m_activeCloudRestoreTaskToken.reset();
    }
    if (clearsRestoreState) {
        clearCloudRestoreState(context.project.id);
        // The preparation left the owner's restore open for this confirmation.
        if (m_host)
            m_host->endRestoreOperation();
    }
    m_render();
}

void ProjectPickerCloudOperations::cancelPendingRestore()
{
    std::optional<PendingCloudRestoreContext> context = std::exchange(m_pendingCloudRestoreContext, std::nullopt);
    m_isDestructiveRestoreConfirmationPresented = false;
    // Without a stored context the active restore's project is used, so its restoring mark is
    // still removed.
    clearCloudRestoreState(context ? std::optional(context->project.id) : m_activeCloudRestoreProjectID);
    if (m_host)
        m_host->endRestoreOperation();
    m_render();
}

void ProjectPickerCloudOperations::cancelActiveCloudRestore()
{
    // Copied first, as the members are reset below and the name is still needed for the toast at
    // the end.
    const std::optional<CancellationToken> task = m_activeCloudRestoreTask;
    const QString name = m_activeCloudRestoreProjectName.value_or(QStringLiteral("cloud project"));
    const std::optional<QUuid> projectID = m_activeCloudRestoreProjectID;
    const bool confirmationPending = m_pendingCloudRestoreContext || m_isDestructiveRestoreConfirmationPresented;
    if (task)
        CancellationToken(*task).cancel();
    // With no restore active there is nothing to cancel. A download sets a row and a name but no
    // task handle or project id, so on its own it ends up here, runs on and brings no toast.
    if (!task && !projectID && !confirmationPending)
        return;
    if (confirmationPending) {
        // Only an open question is ended at the owner here. A preparation still under way is left
        // to preparationEndingIfAbandoned, which ends it if it comes back asking for a
        // confirmation.
        m_pendingCloudRestoreContext.reset();
        m_isDestructiveRestoreConfirmationPresented = false;
        if (m_host)
            m_host->endRestoreOperation();
    }
    m_activeCloudRestoreTask.reset();
    m_activeCloudRestoreTaskToken.reset();
    clearCloudRestoreState(projectID);
    if (m_host)
        m_host->setProjectOpenInProgress(false);
    m_notices.presentPickerToast(QStringLiteral("Canceled restore for ") + name, QStringLiteral("xmark.circle.fill"));
}

// Without an id no restoring mark is removed, but the active row, its operation and the name are
// cleared all the same.
void ProjectPickerCloudOperations::clearCloudRestoreState(const std::optional<QUuid> &projectID)
{
    if (projectID)
        m_restoringProjectIDs.remove(*projectID);
    m_activeCloudRowID.reset();
    m_activeCloudRowOperation.reset();
    m_activeCloudRestoreProjectID.reset();
    m_activeCloudRestoreProjectName.reset();
    m_render();
}

// Drops only what is shown of the transfer. The task, its handle and the restoring marks stay, so
// the transfer goes on and a restoring project remains busy. Nothing is rendered here, so the
// change shows with the next render.
void ProjectPickerCloudOperations::forgetShownTransfer()
{
    m_activeCloudRowID.reset();
    m_activeCloudRowOperation.reset();
    m_activeCloudRestoreProjectID.reset();
    m_activeCloudRestoreProjectName.reset();
}

// Tells the owner alone; the pending fields and the view are left as they are.
void ProjectPickerCloudOperations::endUnansweredConfirmation()
{
    if ((m_pendingCloudRestoreContext || m_isDestructiveRestoreConfirmationPresented) && m_host)
        m_host->endRestoreOperation();
}

} // namespace quorvel
