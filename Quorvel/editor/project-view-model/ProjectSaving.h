#pragma once

#include "shared/workspace/Project.h"

#include <QCoroTask>

#include <QUuid>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QObject;

namespace quorvel {

class AssetSnapshotManager;
class Clock;
class EditorStore;
struct EditorOwnedDraftProjection;
class GCSFileUploadService;
class ProjectAutosave;
class ProjectDiskChanges;
class ProjectErrors;
class ProjectLoading;
class ProjectManagerService;
class TaskScope;
class WorkspaceAssetWatcher;

// The open project written to its workspace behind the save gate, which lets one
// read-modify-write of the record run at a time across its awaited write: saves, saving
// mutations and metadata mutations are served strictly in arrival order. After each write the
// written record is merged back into the live one, keeping what changed meanwhile in the chat
// threads, internal assets, thread order, starred assets and the assets' runtime state.
//
// Each write belongs to the project manager's save queue and lands whoever waits for it; an edit
// whose save had not yet started when the owner goes is handed to that queue as its last save
// (handOverUnsavedEdits), so no edit is lost with it.
//
// Main thread only; the work runs in the owner's task scope and ends with it.
class ProjectSaving {
public:
    using Mutation = std::function<void(Project &)>;
    // Writes a project's workspace truth and answers the project as written.
    using ProjectSaver = std::function<QCoro::Task<Project>(Project, std::shared_ptr<const AssetSnapshotManager>)>;

    // The open project and the editor the saves read and publish through.
    struct Host {
        std::function<const std::optional<Project> &()> currentProject;
        // Publishes the record as the open project, with every side effect of a change.
        std::function<void(const std::optional<Project> &)> setCurrentProject;
        std::function<EditorStore *()> editorStore;
        std::function<std::shared_ptr<AssetSnapshotManager>()> snapshotManager;
        // The object the deferred start of uploads after updateAndSave belongs to.
        QObject *context = nullptr;
    };

    // The collaborators outlive this object. `saveWorkspaceTruth` writes through `projectManager`'s
    // save queue, over the file base `diskChanges` keeps, when empty.
    ProjectSaving(TaskScope &tasks, ProjectLoading &loading, ProjectAutosave &autosave, ProjectErrors &errors,
                  ProjectDiskChanges &diskChanges, std::shared_ptr<ProjectManagerService> projectManager,
                  ProjectSaver saveWorkspaceTruth, std::shared_ptr<Clock> clock,
                  std::shared_ptr<WorkspaceAssetWatcher> workspaceAssetWatcher,
                  std::shared_ptr<GCSFileUploadService> uploadService, Host host);
    ProjectSaving(const ProjectSaving &) = delete;
    ProjectSaving &operator=(const ProjectSaving &) = delete;

    // ---- Saving ----------------------------------------------------------------------------------
    QCoro::Task<> saveCurrentProject();
    // The same save, run in the caller's own task (an autosave's).
    QCoro::Task<> saveCurrentProjectInScope();
    // The open project with the editor's live timeline folded in, ready to write.
    std::optional<Project> saveCandidateProjectForDiskWrite() const;
    // The project's draft as the editor has it: the editor's projection over the project's assets,
    // at `modifiedAt` when given (else the projection's time), without a thumbnail.
    static Draft makeDraft(const EditorOwnedDraftProjection &projection, const QList<AssetModel> &assets,
                           const std::optional<QDateTime> &modifiedAt);
    // Takes a finished write back into the open project; `writtenFrom` is the open project's draft
    // when the write's record was taken.
    void reconcileSavedProject(const Project &written, const QUuid &projectID, const Draft &writtenFrom);
    // The project taken in over the open one (the live assets' runtime state kept) and saved.
    QCoro::Task<> updateAndSave(Project project);
    // The open project's writer, for a project the owner writes before it is opened.
    const ProjectSaver &saveWorkspaceTruth() const { return m_saveWorkspaceTruth; }
    // The owner's teardown's last save: the open project with every edit not yet saved, handed to
    // the save queue when an autosave, a save or a saving mutation was still pending.
    void handOverUnsavedEdits();
    // Autosave off, the watcher paused and the save gate held while a cloud restore writes the
    // open project's workspace; answers what gives them back.
    QCoro::Task<std::function<void()>> holdProjectForWorkspaceRestore();

    // ---- Mutations -------------------------------------------------------------------------------
    // Applies the mutation to the open project, publishes it and saves it; a mutation whose
    // project was closed or replaced before it got the gate is dropped.
    QCoro::Task<> mutateCurrentProjectAndSave(Mutation mutation);
    // Applies the mutation to the save snapshot, carries only its chat threads, thread order and
    // starred assets into the open project, and saves the snapshot.
    QCoro::Task<> mutateProjectMetadata(Mutation mutation);
    // Applies the mutation in memory only; the next save writes it.
    void mutateProjectInMemory(const Mutation &mutation);
    // Starts mutateCurrentProjectAndSave and returns; the change is in the open project when this
    // returns (the caller's mutation may refer to its own locals, so it never runs later).
    void mutateCurrentProject(const Mutation &change);

    // ---- The editor's timeline -------------------------------------------------------------------
    // The editor's timeline folded into the open project, unless skipped or agent YAML is applied.
    void syncEditorStoreToDraft();
    // While set (a load fills the editor), the editor's timeline is not folded into the project.
    bool skipEditorSync() const { return m_skipEditorSync; }
    void setSkipEditorSync(bool skip) { m_skipEditorSync = skip; }

private:
    QCoro::Task<> mutateCurrentProjectAndSaveInScope(Mutation mutation);
    QCoro::Task<> mutateProjectMetadataInScope(Mutation mutation);
    // Starts mutateCurrentProjectAndSave, whose first steps run before this returns.
    void startMutationAndSave(Mutation mutation);
    const std::optional<Project> &currentProject() const { return m_host.currentProject(); }

    TaskScope &m_tasks;
    ProjectLoading &m_loading;
    ProjectAutosave &m_autosave;
    ProjectErrors &m_errors;
    ProjectDiskChanges &m_diskChanges;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<WorkspaceAssetWatcher> m_workspaceAssetWatcher;
    std::shared_ptr<GCSFileUploadService> m_uploadService;
    Host m_host;
    ProjectSaver m_saveWorkspaceTruth;
    // Hands a save over to an owner that outlives this object; returns at once.
    std::function<void(Project)> m_handOverSave;

    // The metadata mutations waiting for the gate, oldest first, each with its number.
    std::deque<std::pair<quint64, Mutation>> m_queuedMetadataMutations;
    quint64 m_nextMetadataMutation = 0;
    bool m_skipEditorSync = false;
    // A cloud restore holds the gate and writes the open project's workspace.
    bool m_workspaceRestoreInFlight = false;
};

} // namespace quorvel
