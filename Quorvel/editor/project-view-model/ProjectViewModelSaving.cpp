#include "Quorvel/editor/project-view-model/ProjectViewModel.h"

#include "Quorvel/editor/document/project-yaml/CurrentYAMLStateSerializerService.h"
#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "Quorvel/editor/services/asset-ingest/WorkspaceAssetWatcher.h"
#include "Quorvel/editor/services/backend/GCSFileUploadService.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/Sleep.h"

#include <QTimer>

namespace quorvel {

using namespace ProjectViewModelSupport;
using Category = FeatureFlags::Developer::Logging::Category;

namespace {

QString draftName(const Project &project)
{
    return project.draft.name.isEmpty() ? QStringLiteral("Untitled Draft") : project.draft.name;
}

// The written assets, each with what its live twin knows at run time; live assets the write did
// not contain are not added. A key that occurs twice in the live list takes its first record.
// `keepLiveCloudURI`: `written` is older than `live` (a write that ran while the lifecycle went
// on), so a cloud URI the live record gained meanwhile is kept, and with it the upload.
QList<AssetModel> mergeLiveAssetState(const QList<AssetModel> &written, const QList<AssetModel> &live,
                                      bool keepLiveCloudURI = false)
{
    QHash<QUuid, const AssetModel *> liveByKey;
    for (const AssetModel &asset : live)
        if (!liveByKey.contains(asset.assetKey))
            liveByKey.insert(asset.assetKey, &asset);
    QList<AssetModel> merged;
    merged.reserve(written.size());
    for (const AssetModel &asset : written) {
        const AssetModel *twin = liveByKey.value(asset.assetKey);
        if (!twin) {
            merged.append(asset);
            continue;
        }
        AssetModel base = asset;
        if (keepLiveCloudURI && !base.gcsUri && twin->gcsUri)
            base.gcsUri = twin->gcsUri;
        merged.append(base.carryingRuntimeState(*twin));
    }
    return merged;
}

Project mergeIncomingProject(const Project &incoming, const Project &live)
{
    if (incoming.id != live.id)
        return incoming;
    Project merged = live;
    merged.draft = incoming.draft;
    for (auto it = incoming.deletedAssets.cbegin(); it != incoming.deletedAssets.cend(); ++it)
        if (!merged.deletedAssets.contains(it.key()))
            merged.deletedAssets.insert(it.key(), it.value());
    merged.draft.timeline.assets = mergeLiveAssetState(incoming.draft.timeline.assets, live.draft.timeline.assets);
    return merged;
}

// The fields of a draft that the editor's edits change: its size, frame rate, end and tracks,
// and the time of the edit.
void takeEditedFields(Draft &into, const Draft &from)
{
    into.modifiedAt = from.modifiedAt;
    into.width = from.width;
    into.height = from.height;
    into.fps = from.fps;
    into.frameDuration = from.frameDuration;
    into.duration = from.duration;
    into.timeline.tracks = from.timeline.tracks;
}

bool editedFieldsDiffer(const Draft &a, const Draft &b)
{
    Draft compared = a;
    takeEditedFields(compared, b);
    return !(compared == a);
}

} // namespace

// ---- A cloud restore's hold -------------------------------------------------------------------

// The restore replaces the files the project in memory was read from: until it gives them back,
// nothing of that project may write over them, and while it writes, the project is never handed
// over to the save queue, not even by the view model's teardown.
QCoro::Task<std::function<void()>> ProjectViewModel::holdProjectForWorkspaceRestore()
{
    const bool autosaveWas = m_autosave.autosaveEnabled();
    m_autosave.setAutosaveEnabled(false);
    std::optional<WatcherPauseToken> watcherPause;
    if (m_workspaceAssetWatcher)
        watcherPause = m_workspaceAssetWatcher->pause(QStringLiteral("cloudRestore"));
    co_await m_loading.saveGate().acquire();
    m_workspaceRestoreInFlight = true;
    co_return [this, autosaveWas, watcherPause] {
        m_workspaceRestoreInFlight = false;
        m_loading.saveGate().release();
        if (watcherPause && m_workspaceAssetWatcher)
            m_workspaceAssetWatcher->resume(*watcherPause);
        m_autosave.setAutosaveEnabled(autosaveWas);
    };
}

// ---- Saving ----------------------------------------------------------------------------------

QCoro::Task<> ProjectViewModel::saveCurrentProject()
{
    return m_tasks.run([this] { return saveCurrentProjectInScope(); });
}

QCoro::Task<> ProjectViewModel::saveCurrentProjectInScope()
{
    if (!m_currentProject)
        co_return;
    co_await m_loading.saveGate().acquire();
    const ProjectSaveGate::Hold hold(m_loading.saveGate());
    if (!m_currentProject)
        co_return;
    debug(Category::projectState, QStringLiteral("[ProjectViewModel.saveCurrentProject] Saving project: ") + draftName(*m_currentProject));
    const std::optional<Project> snapshot = saveCandidateProjectForDiskWrite();
    if (!snapshot)
        co_return;
    m_loading.setIsLoading(true);
    const QUuid projectID = snapshot->id;
    const Draft writtenFrom = m_currentProject->draft;
    try {
        QCoro::Task<Project> writing = unlessCancelled(m_saveWorkspaceTruth(*snapshot, m_snapshotManager), m_tasks.token());
        const Project written = co_await std::move(writing);
        reconcileSavedProject(written, projectID, writtenFrom);
    } catch (const CancelledError &) {
        co_return; // the view model goes; the write lands on its own
    } catch (...) {
        const QString description = describe(std::current_exception());
        ProjectViewModelSupport::error(QStringLiteral("SAVE FAILED: ") + description);
        info(QStringLiteral("⚠️ [ProjectViewModel.saveCurrentProject] Save failed — timeline may not persist: ") + description);
        m_errors.setError(std::current_exception());
    }
    m_loading.setIsLoading(false);
}

Draft ProjectViewModel::makeDraft(const EditorOwnedDraftProjection &projection, const QList<AssetModel> &assets,
                                  const std::optional<QDateTime> &modifiedAt)
{
    Draft draft = projection.toDraft(assets);
    draft.modifiedAt = modifiedAt.value_or(projection.modifiedAt);
    return draft;
}

std::optional<Project> ProjectViewModel::saveCandidateProjectForDiskWrite() const
{
    if (!m_currentProject)
        return std::nullopt;
    if (m_skipEditorSync)
        return m_currentProject;
    EditorStore *store = editorStore();
    if (!store) {
        info(QStringLiteral("[ProjectViewModel.saveCandidateProjectForDiskWrite] ⚠️ EditorStore is nil. Saving currentProject without live editor sync."));
        return m_currentProject;
    }
    const Draft draft = makeDraft(store->draft().makeDraftProjection(), m_currentProject->draft.timeline.assets, std::nullopt);
    const qsizetype before = segmentCount(m_currentProject->draft.timeline.tracks);
    const qsizetype after = segmentCount(draft.timeline.tracks);
    if (before != after)
        debug(Category::projectState,
              QStringLiteral("[ProjectViewModel.saveCandidateProjectForDiskWrite] Built save snapshot from EditorStore (segments: %1 → %2)")
                  .arg(before)
                  .arg(after));
    Project snapshot = *m_currentProject;
    snapshot.draft = draft;
    return snapshot;
}

void ProjectViewModel::reconcileSavedProject(const Project &written, const QUuid &projectID, const Draft &writtenFrom)
{
    if (m_currentProject && m_currentProject->id == projectID) {
        const Project &live = *m_currentProject;
        Project merged = written;
        merged.draft.timeline.assets = mergeLiveAssetState(written.draft.timeline.assets, live.draft.timeline.assets, true);
        merged.chatThread = live.chatThread;
        merged.internalAssets = live.internalAssets;
        merged.inactiveChatThreads = live.inactiveChatThreads;
        merged.chatThreadOrder = live.chatThreadOrder;
        merged.starredAssetKeys = live.starredAssetKeys;
        // An edit that reached the draft while the write ran (an undo, an agent's change) is newer
        // than the write and stays for the next save: handing the written timeline back, at its
        // older time, would make the editor page load it over the edit.
        if (editedFieldsDiffer(live.draft, writtenFrom))
            takeEditedFields(merged.draft, live.draft);
        setCurrentProject(merged);
    }
    m_autosave.noteSaved();
}

QCoro::Task<> ProjectViewModel::updateAndSave(Project project)
{
    debug(Category::projectState, QStringLiteral("[ProjectViewModel.updateAndSave] Updating and saving project: ") + draftName(project));
    setCurrentProject(m_currentProject ? mergeIncomingProject(project, *m_currentProject) : project);
    if (m_uploadService) {
        QTimer::singleShot(0, this, [weak = std::weak_ptr<GCSFileUploadService>(m_uploadService)] {
            if (const auto service = weak.lock())
                service->startUploadsForCurrentProject();
        });
    }
    QCoro::Task<> saving = saveCurrentProject();
    co_await std::move(saving);
}

void ProjectViewModel::handOverUnsavedEdits()
{
    const bool pending = m_autosave.hasPendingAutosave() || m_loading.saveInFlight() || !m_queuedMetadataMutations.empty();
    if (!pending || !m_currentProject || m_workspaceRestoreInFlight)
        return;
    std::optional<Project> last = saveCandidateProjectForDiskWrite();
    if (!last)
        return;
    for (const auto &[number, mutation] : m_queuedMetadataMutations)
        mutation(*last);
    debug(Category::projectState, QStringLiteral("[ProjectViewModel] Handing the unsaved edits of %1 to the save queue").arg(draftName(*last)));
    m_handOverSave(std::move(*last));
}

void ProjectViewModel::syncEditorStoreToDraft()
{
    if (m_skipEditorSync)
        return;
    EditorStore *store = editorStore();
    if (store && store->isApplyingYAML())
        return;
    if (!store) {
        info(QStringLiteral("[ProjectViewModel.syncEditorStoreToDraft] ⚠️ EditorStore is nil. Skipping sync to avoid fatal crash."));
        return;
    }
    if (!m_currentProject)
        return;
    Project synced = *m_currentProject;
    synced.draft = makeDraft(store->draft().makeDraftProjection(), m_currentProject->draft.timeline.assets, std::nullopt);
    synced.draft.markEdited(m_clock->wallNowDateTime());
    store->project().noteDraftTakenFromStore(synced.draft);
    const qsizetype before = segmentCount(m_currentProject->draft.timeline.tracks);
    const qsizetype after = segmentCount(synced.draft.timeline.tracks);
    setCurrentProject(synced);
    if (before != after)
        debug(Category::projectState,
              QStringLiteral("[ProjectViewModel.syncEditorStoreToDraft] Synced EditorStore → draft (segments: %1 → %2)").arg(before).arg(after));
}

// ---- Autosave --------------------------------------------------------------------------------

void ProjectViewModel::scheduleAutosave()
{
    m_autosave.scheduleAutosave();
}

// ---- Edit events -----------------------------------------------------------------------------

void ProjectViewModel::editorStoreDidRecordSnapshot(EditorStore &, const ProjectSnapshotEvent &event)
{
    writeCurrentYAMLWorkspaceSnapshot(event.yaml);
    m_agentContext.writeTrackContextSnapshot();
    recordEditorEdit(event.diff.value_or(QString()), event.yaml, event.actionLabel);
}

void ProjectViewModel::writeCurrentYAMLWorkspaceSnapshot(const YAMLText &yaml)
{
    const std::optional<QString> workspace = currentProjectWorkspaceURL();
    if (!workspace) {
        warn(QStringLiteral("Skipping current YAML workspace snapshot because the workspace root could not be resolved."));
        return;
    }
    std::shared_ptr<ProjectFileBase> base = m_currentProject ? m_diskChanges.fileBaseFor(m_currentProject->id) : nullptr;
    m_currentYAMLStateSerializerService->enqueueSnapshot(yaml, *workspace, std::move(base));
}

void ProjectViewModel::recordEditorEdit(const QString &diff, const YAMLText &snapshot, const std::optional<QString> &label)
{
    m_pendingEditorEvent = PendingEditorEvent{diff, snapshot, label};
    if (m_editorEventTask)
        m_editorEventTask->cancel();
    m_editorEventTask.emplace();
    m_tasks.start([this, token = *m_editorEventTask] { return runEditorEventDebounce(token); });
}

QCoro::Task<> ProjectViewModel::runEditorEventDebounce(CancellationToken token)
{
    const std::weak_ptr<ProjectViewModel> weak = weak_from_this();
    try {
        co_await sleep(editorEditDebounce, token, m_clock);
    } catch (const CancelledError &) {
        co_return;
    }
    const auto self = weak.lock();
    if (!self || token.isCancelled() || !m_pendingEditorEvent)
        co_return;
    const std::optional<QString> label = m_pendingEditorEvent->label;
    m_pendingEditorEvent.reset();
    m_editorEventTask.reset();
    debug(Category::opencode, QStringLiteral("[ProjectViewModel.recordEditorEdit] Editor change: ") + label.value_or(QStringLiteral("unknown")));
}

} // namespace quorvel
