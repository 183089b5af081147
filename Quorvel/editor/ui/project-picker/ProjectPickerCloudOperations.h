#pragma once

// The picker's cloud operations on a card or a row: sync a local project to the cloud, download
// a cloud project, restore a linked one (with the destructive-restore confirmation) and stop a
// running restore. The work is the project owner's; this unit keeps which projects and which row
// are busy, refuses a second operation where the owner would, and reports the outcome.

#include "Quorvel/editor/project-view-model/ProjectViewModelCloud.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerTypes.h"

#include "platform/foundation/CancellationToken.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

class QWidget;

namespace quorvel {

class ProjectPickerHost;
class ProjectPickerInventories;
class ProjectPickerNotices;
class TaskScope;

class ProjectPickerCloudOperations {
public:
    using ProjectPickerEntry = ProjectPicker::ProjectPickerEntry;
    using CloudProjectRow = ProjectPicker::CloudProjectRow;
    using CloudRowOperation = ProjectPicker::CloudRowOperation;

    // The confirmation is asked over `dialogParent` unless `presentsModalWindows` is off (tests
    // answer it through confirmPendingRestore and cancelPendingRestore); a finished transfer
    // reloads `inventories`; outcomes go to `notices`; `render` draws the page again. Every
    // reference outlives this object.
    ProjectPickerCloudOperations(TaskScope &tasks, QPointer<ProjectPickerHost> host, QWidget &dialogParent,
                                 bool presentsModalWindows, ProjectPickerInventories &inventories,
                                 ProjectPickerNotices &notices, std::function<void()> render);
    ProjectPickerCloudOperations(const ProjectPickerCloudOperations &) = delete;
    ProjectPickerCloudOperations &operator=(const ProjectPickerCloudOperations &) = delete;

    // ---- Busy flags --------------------------------------------------------------------------
    bool isProjectBusy(const QUuid &projectID) const;
    bool isProjectOpening(const QUuid &projectID) const;
    bool isAnyProjectOpeningOrRestoring() const;
    bool isBackupDisabled(const QUuid &projectID) const;
    bool isCloudRowBusy(const CloudProjectRow &row) const;
    QString cloudRowActionTitle(const CloudProjectRow &row) const;
    const QSet<QUuid> &uploadingProjectIDs() const { return m_uploadingProjectIDs; }
    const QSet<QUuid> &restoringProjectIDs() const { return m_restoringProjectIDs; }
    const std::optional<QString> &activeCloudRowID() const { return m_activeCloudRowID; }
    const std::optional<CloudRowOperation> &activeCloudRowOperation() const { return m_activeCloudRowOperation; }
    const std::optional<QUuid> &activeCloudRestoreProjectID() const { return m_activeCloudRestoreProjectID; }
    const std::optional<QString> &activeCloudRestoreProjectName() const { return m_activeCloudRestoreProjectName; }
    bool hasActiveCloudRestoreTask() const { return m_activeCloudRestoreTaskToken.has_value(); }
    const std::optional<PendingCloudRestoreContext> &pendingCloudRestoreContext() const { return m_pendingCloudRestoreContext; }
    bool isDestructiveRestoreConfirmationPresented() const { return m_isDestructiveRestoreConfirmationPresented; }

    // ---- Operations --------------------------------------------------------------------------
    void syncLocalProjectToCloud(const ProjectPickerEntry &entry);
    void performCloudRowPrimaryAction(const CloudProjectRow &row);
    void downloadCloudRow(const CloudProjectRow &row);
    void restoreCloudRow(const CloudProjectRow &row);
    // The destructive-restore alert's answers.
    void confirmPendingRestore();
    void cancelPendingRestore();
    // The progress card's "Cancel download".
    void cancelActiveCloudRestore();
    void clearCloudRestoreState(const std::optional<QUuid> &projectID);
    // The page was hidden: no row or restore is shown busy any more.
    void forgetShownTransfer();
    // The picker goes: a confirmation nobody will answer any more must not keep the owner's
    // restore open.
    void endUnansweredConfirmation();

private:
    QCoro::Task<> runCloudSync(ProjectPickerEntry entry);
    QCoro::Task<> runCloudDownload(CloudProjectRow row);
    QCoro::Task<> runCloudRestorePreparation(QUuid token, CancellationToken cancel, Project project, CloudProjectRow row);
    QCoro::Task<> runConfirmedCloudRestore(QUuid token, CancellationToken cancel, PendingCloudRestoreContext context);
    QCoro::Task<> performPreparedCloudRestore(PendingCloudRestoreContext context, CancellationToken cancel);
    QCoro::Task<bool> reportTransferOutcome(bool succeeded, QString successToast, QString successSymbol,
                                            QString failureVerb, QString name);
    void finishCloudRestoreTask(const QUuid &token, bool clearsRestoreState, const QUuid &projectID);
    void clearActiveCloudRow(const CloudProjectRow &row);
    std::optional<QString> viewModelErrorText() const;

    TaskScope &m_tasks;
    QPointer<ProjectPickerHost> m_host;
    QWidget &m_dialogParent;
    const bool m_presentsModalWindows;
    ProjectPickerInventories &m_inventories;
    ProjectPickerNotices &m_notices;
    std::function<void()> m_render;

    QSet<QUuid> m_uploadingProjectIDs;
    QSet<QUuid> m_restoringProjectIDs;
    std::optional<QString> m_activeCloudRowID;
    std::optional<CloudRowOperation> m_activeCloudRowOperation;
    std::optional<QUuid> m_activeCloudRestoreProjectID;
    std::optional<QString> m_activeCloudRestoreProjectName;
    std::optional<CancellationToken> m_activeCloudRestoreTask;
    std::optional<QUuid> m_activeCloudRestoreTaskToken;
    std::optional<PendingCloudRestoreContext> m_pendingCloudRestoreContext;
    bool m_isDestructiveRestoreConfirmationPresented = false;
};

} // namespace quorvel
