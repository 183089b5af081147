#pragma once

// What the project picker needs of the editor's project owner: the open project, the cloud
// operations with their published state, the cloud inventory, and the bookkeeping of a project
// being opened, which the project-opening sheet reads and cancels. The picker runs against the
// project view model in the application and against the same view model in tests.

#include "Quorvel/editor/project-view-model/ProjectViewModelCloud.h"
#include "Quorvel/editor/services/backend/BackendRecords.h"
#include "Quorvel/editor/ui/project-sheets/ProjectOpeningSheet.h"
#include "shared/workspace/Project.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class ProjectViewModel;

class ProjectPickerHost : public QObject, public ProjectOpeningHost {
    Q_OBJECT
public:
    using QObject::QObject;

    // ---- The open project -------------------------------------------------------------------
    virtual std::optional<Project> currentProject() const = 0;
    // Afterwards the current project is that project when the load succeeded.
    virtual QCoro::Task<> loadProject(QUuid projectID) = 0;
    virtual std::optional<QString> currentProjectWorkspaceURL() const = 0;

    // ---- Cloud ------------------------------------------------------------------------------
    virtual const ProjectViewModelCloudState &cloudState() const = 0;
    // Ends a restore the picker left open (a pending confirmation answered "Cancel").
    virtual void endRestoreOperation() = 0;
    virtual QCoro::Task<bool> syncProjectToCloud(QUuid projectID, QString displayName, QString branch) = 0;
    virtual QCoro::Task<bool> downloadCloudProject(CloudProjectRecord record) = 0;
    virtual QCoro::Task<CloudRestorePreparationResult> prepareCloudRestore(QUuid projectID, QString displayName) = 0;
    virtual QCoro::Task<bool> performCloudRestore(PendingCloudRestoreContext context) = 0;
    // The first page of the cloud inventory; throws when it cannot be listed.
    virtual QCoro::Task<QList<CloudProjectRecord>> listCloudProjects(int limit, int offset) = 0;

    // ---- Opening a project --------------------------------------------------------------------
    // Plain state the picker writes and the opening sheet reads; openingStateChanged follows.
    const QSet<QUuid> &openingProjectIDs() const { return m_openingProjectIDs; }
    void insertOpeningProjectID(const QUuid &projectID);
    void removeOpeningProjectID(const QUuid &projectID) override;
    std::optional<QUuid> projectOpeningProjectID() const override { return m_projectOpeningProjectID; }
    void setProjectOpening(const QUuid &projectID, const QString &name);
    void clearProjectOpeningProjectID() override;
    const QString &projectOpeningName() const { return m_projectOpeningName; }
    bool showProjectOpeningSheet() const { return m_showProjectOpeningSheet; }
    void setShowProjectOpeningSheet(bool shown);
    bool isProjectOpenInProgress() const { return m_isProjectOpenInProgress; }
    void setProjectOpenInProgress(bool inProgress);
    // The running open's cancel; none while no open runs.
    void setProjectOpenTask(std::function<void()> cancel) { m_projectOpenTask = std::move(cancel); }
    bool hasProjectOpenTask() const { return bool(m_projectOpenTask); }
    void cancelProjectOpenTask() override;
    void endProjectOpening() override;

    // ---- The new-project sheet ---------------------------------------------------------------
    bool showNewProjectSheet() const { return m_showNewProjectSheet; }
    void setShowNewProjectSheet(bool shown);

    // The project view model as the picker's host.
    static std::unique_ptr<ProjectPickerHost> forProjectViewModel(std::shared_ptr<ProjectViewModel> model);

signals:
    void currentProjectChanged();
    void cloudStateChanged();
    void openingStateChanged();
    void newProjectSheetChanged();

private:
    QSet<QUuid> m_openingProjectIDs;
    std::optional<QUuid> m_projectOpeningProjectID;
    QString m_projectOpeningName;
    bool m_showProjectOpeningSheet = false;
    bool m_isProjectOpenInProgress = false;
    bool m_showNewProjectSheet = false;
    std::function<void()> m_projectOpenTask;
};

} // namespace quorvel
