// Saving the open project behind the save gate: the saves, the saving and metadata mutations, the
// merge of each write back into the live record, the hand-over of unsaved edits to the save queue
// and the hold a cloud restore takes on the project's workspace.
#include "Quorvel/editor/project-view-model/ProjectSaving.h"

#include "Quorvel/editor/document/project-yaml/CurrentYAMLStateSerializerService.h"
#include "Quorvel/editor/document/project-yaml/ProjectFileBase.h"
#include "Quorvel/editor/project-view-model/ProjectAutosave.h"
#include "Quorvel/editor/project-view-model/ProjectDiskChanges.h"
#include "Quorvel/editor/project-view-model/ProjectErrors.h"
#include "Quorvel/editor/project-view-model/ProjectLoading.h"
#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "Quorvel/editor/services/asset-ingest/WorkspaceAssetWatcher.h"
#include "Quorvel/editor/services/backend/GCSFileUploadService.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/TaskScope.h"

#include <QScopeGuard>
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


bool isBlockedEmptyTimelineOverwrite(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CurrentYAMLStateSerializerService::SerializationError &error) {
        return error.kind() == CurrentYAMLStateSerializerService::SerializationError::Kind::blockedEmptyTimelineOverwrite;
    } catch (...) {
        return false;
    }
}

// Asset records compare equal by key alone; a replay must notice a changed record too.
bool sameAssets(const QList<AssetModel> &a, const QList<AssetModel> &b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](const AssetModel &x, const AssetModel &y) {
               return x.assetKey == y.assetKey && x.hasSameContent(y);
           });
}

bool sameAssets(const QHash<QUuid, AssetModel> &a, const QHash<QUuid, AssetModel> &b)
{
    if (a.size() != b.size())
        return false;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        const auto other = b.constFind(it.key());
        if (other == b.cend() || !it->hasSameContent(*other))
            return false;
    }
    return true;
}

// The asset records `after` changed relative to `before`, applied to `current`: records it took
// out go, records it added come in (after the ones already there), and a record it changed takes
// its new fields while keeping the progress the lifecycle made on `current` meanwhile (its
// checkpoints, representations and, unless the change set it, its cloud URI).
QList<AssetModel> replayedAssets(const QList<AssetModel> &before, const QList<AssetModel> &after,
                                 QList<AssetModel> current)
{
    QHash<QUuid, const AssetModel *> was;
    for (const AssetModel &asset : before)
        was.insert(asset.assetKey, &asset);
    QHash<QUuid, const AssetModel *> is;
    for (const AssetModel &asset : after)
        is.insert(asset.assetKey, &asset);
    current.removeIf([&](const AssetModel &asset) { return was.contains(asset.assetKey) && !is.contains(asset.assetKey); });
    QHash<QUuid, qsizetype> position;
    for (qsizetype i = 0; i < current.size(); ++i)
        position.insert(current[i].assetKey, i);
    for (const AssetModel &changed : after) {
        const AssetModel *previous = was.value(changed.assetKey);
        const auto at = position.constFind(changed.assetKey);
        if (!previous) {
            if (at == position.cend())
                current.append(changed);
            continue;
        }
        if (changed.hasSameContent(*previous) || at == position.cend())
            continue;
        AssetModel &live = current[*at];
        AssetModel replayed = changed.carryingRuntimeState(live);
        if (changed.gcsUri == previous->gcsUri)
            replayed.gcsUri = live.gcsUri;
        live = replayed;
    }
    return current;
}

// The draft fields `after` changed relative to `before`, set on `current`; nothing else of it.
void replayDraft(const Draft &before, const Draft &after, Draft &current)
{
    const auto replay = [](const auto &was, const auto &is, auto &live) {
        if (is != was)
            live = is;
    };
    replay(before.id, after.id, current.id);
    replay(before.name, after.name, current.name);
    replay(before.createdAt, after.createdAt, current.createdAt);
    replay(before.modifiedAt, after.modifiedAt, current.modifiedAt);
    replay(before.width, after.width, current.width);
    replay(before.height, after.height, current.height);
    // A frame duration describes its rate: the two go together, or a replayed rate would keep
    // the frame duration of another (25 fps with 29.97's "1001/30000s", or 29.97 made plain 30).
    if (after.fps != before.fps || after.frameDuration != before.frameDuration) {
        current.fps = after.fps;
        current.frameDuration = after.frameDuration;
    }
    replay(before.duration, after.duration, current.duration);
    replay(before.yamlOrder, after.yamlOrder, current.yamlOrder);
    replay(before.thumbnailData, after.thumbnailData, current.thumbnailData);
    replay(before.timeline.tracks, after.timeline.tracks, current.timeline.tracks);
    if (!sameAssets(after.timeline.assets, before.timeline.assets))
        current.timeline.assets = replayedAssets(before.timeline.assets, after.timeline.assets, current.timeline.assets);
}

// A mutation that sets, on whatever record it gets, the fields that `after` changed relative to
// `before`: the same change, replayed later without the caller's closure, over whatever else
// changed meanwhile (a newer edit, an upload that finished).
ProjectSaving::Mutation fieldReplay(const Project &before, const Project &after)
{
    return [before, after](Project &project) {
        replayDraft(before.draft, after.draft, project.draft);
        if (after.slug != before.slug)
            project.slug = after.slug;
        if (after.modifiedAt != before.modifiedAt)
            project.modifiedAt = after.modifiedAt;
        if (after.chatThread != before.chatThread)
            project.chatThread = after.chatThread;
        if (!sameAssets(after.internalAssets, before.internalAssets))
            project.internalAssets = after.internalAssets;
        if (!sameAssets(after.deletedAssets, before.deletedAssets))
            project.deletedAssets = after.deletedAssets;
        if (after.inactiveChatThreads != before.inactiveChatThreads)
            project.inactiveChatThreads = after.inactiveChatThreads;
        if (after.chatThreadOrder != before.chatThreadOrder)
            project.chatThreadOrder = after.chatThreadOrder;
        if (after.ownerID != before.ownerID)
            project.ownerID = after.ownerID;
        if (after.starredAssetKeys != before.starredAssetKeys)
            project.starredAssetKeys = after.starredAssetKeys;
    };
}

} // namespace

ProjectSaving::ProjectSaving(TaskScope &tasks, ProjectLoading &loading, ProjectAutosave &autosave, ProjectErrors &errors,
                             ProjectDiskChanges &diskChanges, std::shared_ptr<ProjectManagerService> projectManager,
                             ProjectSaver saveWorkspaceTruth, std::shared_ptr<Clock> clock,
                             std::shared_ptr<WorkspaceAssetWatcher> workspaceAssetWatcher,
                             std::shared_ptr<GCSFileUploadService> uploadService, Host host)
    : m_tasks(tasks)
    , m_loading(loading)
    , m_autosave(autosave)
    , m_errors(errors)
    , m_diskChanges(diskChanges)
    , m_clock(std::move(clock))
    , m_workspaceAssetWatcher(std::move(workspaceAssetWatcher))
    , m_uploadService(std::move(uploadService))
    , m_host(std::move(host))
    , m_saveWorkspaceTruth(std::move(saveWorkspaceTruth))
{
    if (m_saveWorkspaceTruth) {
        m_handOverSave = [saver = m_saveWorkspaceTruth](Project project) { (void)saver(std::move(project), nullptr); };
    } else {
        // The write is the save queue's; the owner only waits for it, until it goes. Called only
        // while the owner lives (the hand-over from its destructor), so the base of the project
        // being saved is read from it then.
        // The owner's scope is asked for its token at the call: it is made after this object.
        m_saveWorkspaceTruth = [this, manager = projectManager](Project project,
                                                               std::shared_ptr<const AssetSnapshotManager> snapshots) {
            std::shared_ptr<ProjectFileBase> base = m_diskChanges.fileBaseFor(project.id);
            return manager->saveWorkspaceTruth(std::move(project), std::move(snapshots), m_tasks.token(), std::move(base));
        };
        m_handOverSave = [this, manager = projectManager](Project project) {
            std::shared_ptr<ProjectFileBase> base = m_diskChanges.fileBaseFor(project.id);
            manager->postSaveWorkspaceTruth(std::move(project), std::move(base));
        };
    }
}


// ---- A cloud restore's hold -------------------------------------------------------------------

// The restore replaces the files the project in memory was read from: until it gives them back,
// nothing of that project may write over them, and while it writes, the project is never handed
// over to the save queue, not even by the view model's teardown.
QCoro::Task<std::function<void()>> ProjectSaving::holdProjectForWorkspaceRestore()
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

QCoro::Task<> ProjectSaving::saveCurrentProject()
{
    return m_tasks.run([this] { return saveCurrentProjectInScope(); });
}

QCoro::Task<> ProjectSaving::saveCurrentProjectInScope()
{
    if (!currentProject())
        co_return;
    co_await m_loading.saveGate().acquire();
    const ProjectSaveGate::Hold hold(m_loading.saveGate());
    if (!currentProject())
        co_return;
    debug(Category::projectState, QStringLiteral("[ProjectViewModel.saveCurrentProject] Saving project: ") + draftName(*currentProject()));
    const std::optional<Project> snapshot = saveCandidateProjectForDiskWrite();
    if (!snapshot)
        co_return;
    m_loading.setIsLoading(true);
    const QUuid projectID = snapshot->id;
    const Draft writtenFrom = currentProject()->draft;
    const std::shared_ptr<ProjectFileBase> base = m_diskChanges.fileBaseFor(projectID);
    try {
        QCoro::Task<Project> writing = unlessCancelled(m_saveWorkspaceTruth(*snapshot, m_host.snapshotManager()), m_tasks.token());
        const Project written = co_await std::move(writing);
        reconcileSavedProject(written, projectID, writtenFrom);
    } catch (const CancelledError &) {
        co_return; // the view model goes; the write lands on its own
    } catch (...) {
        const QString description = describe(std::current_exception());
        ProjectViewModelSupport::error(QStringLiteral("SAVE FAILED: ") + description);
        info(QStringLiteral("⚠️ [ProjectViewModel.saveCurrentProject] Save failed — timeline may not persist: ") + description);
        m_errors.setWriteError(std::current_exception(), base);
    }
    m_loading.setIsLoading(false);
}

Draft ProjectSaving::makeDraft(const EditorOwnedDraftProjection &projection, const QList<AssetModel> &assets,
                               const std::optional<QDateTime> &modifiedAt)
{
    Draft draft = projection.toDraft(assets);
    draft.modifiedAt = modifiedAt.value_or(projection.modifiedAt);
    return draft;
}

std::optional<Project> ProjectSaving::saveCandidateProjectForDiskWrite() const
{
    if (!currentProject())
        return std::nullopt;
    if (m_skipEditorSync)
        return currentProject();
    EditorStore *store = m_host.editorStore();
    if (!store) {
        info(QStringLiteral("[ProjectViewModel.saveCandidateProjectForDiskWrite] ⚠️ EditorStore is nil. Saving currentProject without live editor sync."));
        return currentProject();
    }
    const Draft draft = makeDraft(store->draft().makeDraftProjection(), currentProject()->draft.timeline.assets, std::nullopt);
    const qsizetype before = segmentCount(currentProject()->draft.timeline.tracks);
    const qsizetype after = segmentCount(draft.timeline.tracks);
    if (before != after)
        debug(Category::projectState,
              QStringLiteral("[ProjectViewModel.saveCandidateProjectForDiskWrite] Built save snapshot from EditorStore (segments: %1 → %2)")
                  .arg(before)
                  .arg(after));
    Project snapshot = *currentProject();
    snapshot.draft = draft;
    return snapshot;
}

void ProjectSaving::reconcileSavedProject(const Project &written, const QUuid &projectID, const Draft &writtenFrom)
{
    if (currentProject() && currentProject()->id == projectID) {
        const Project &live = *currentProject();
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
        m_host.setCurrentProject(merged);
    }
    m_autosave.noteSaved();
}

QCoro::Task<> ProjectSaving::updateAndSave(Project project)
{
    debug(Category::projectState, QStringLiteral("[ProjectViewModel.updateAndSave] Updating and saving project: ") + draftName(project));
    m_host.setCurrentProject(currentProject() ? mergeIncomingProject(project, *currentProject()) : project);
    if (m_uploadService) {
        QTimer::singleShot(0, m_host.context, [weak = std::weak_ptr<GCSFileUploadService>(m_uploadService)] {
            if (const auto service = weak.lock())
                service->startUploadsForCurrentProject();
        });
    }
    QCoro::Task<> saving = saveCurrentProject();
    co_await std::move(saving);
}

void ProjectSaving::handOverUnsavedEdits()
{
    const bool pending = m_autosave.hasPendingAutosave() || m_loading.saveInFlight() || !m_queuedMetadataMutations.empty();
    if (!pending || !currentProject() || m_workspaceRestoreInFlight)
        return;
    std::optional<Project> last = saveCandidateProjectForDiskWrite();
    if (!last)
        return;
    for (const auto &[number, mutation] : m_queuedMetadataMutations)
        mutation(*last);
    debug(Category::projectState, QStringLiteral("[ProjectViewModel] Handing the unsaved edits of %1 to the save queue").arg(draftName(*last)));
    m_handOverSave(std::move(*last));
}

void ProjectSaving::syncEditorStoreToDraft()
{
    if (m_skipEditorSync)
        return;
    EditorStore *store = m_host.editorStore();
    if (store && store->isApplyingYAML())
        return;
    if (!store) {
        info(QStringLiteral("[ProjectViewModel.syncEditorStoreToDraft] ⚠️ EditorStore is nil. Skipping sync to avoid fatal crash."));
        return;
    }
    if (!currentProject())
        return;
    Project synced = *currentProject();
    synced.draft = makeDraft(store->draft().makeDraftProjection(), currentProject()->draft.timeline.assets, std::nullopt);
    synced.draft.markEdited(m_clock->wallNowDateTime());
    store->project().noteDraftTakenFromStore(synced.draft);
    const qsizetype before = segmentCount(currentProject()->draft.timeline.tracks);
    const qsizetype after = segmentCount(synced.draft.timeline.tracks);
    m_host.setCurrentProject(synced);
    if (before != after)
        debug(Category::projectState,
              QStringLiteral("[ProjectViewModel.syncEditorStoreToDraft] Synced EditorStore → draft (segments: %1 → %2)").arg(before).arg(after));
}

QCoro::Task<> ProjectSaving::mutateCurrentProjectAndSave(Mutation mutation)
{
    return m_tasks.run([this, mutation = std::move(mutation)] { return mutateCurrentProjectAndSaveInScope(mutation); });
}

QCoro::Task<> ProjectSaving::mutateCurrentProjectAndSaveInScope(Mutation mutation)
{
    const std::optional<QUuid> intendedProject = currentProject() ? std::optional(currentProject()->id) : std::nullopt;
    co_await m_loading.saveGate().acquire();
    const ProjectSaveGate::Hold hold(m_loading.saveGate());
    // A mutation meant for a project that was closed or replaced while it waited is dropped:
    // applying it to another project would write one project's change into another.
    if (!currentProject() || currentProject()->id != intendedProject)
        co_return;
    syncEditorStoreToDraft();
    if (!currentProject() || currentProject()->id != intendedProject)
        co_return;
    Project changed = *currentProject();
    mutation(changed);
    m_host.setCurrentProject(changed);
    const std::shared_ptr<ProjectFileBase> base = m_diskChanges.fileBaseFor(changed.id);
    try {
        QCoro::Task<Project> writing = unlessCancelled(m_saveWorkspaceTruth(changed, m_host.snapshotManager()), m_tasks.token());
        const Project written = co_await std::move(writing);
        reconcileSavedProject(written, changed.id, changed.draft);
    } catch (const CancelledError &) {
        co_return; // the view model goes; the write lands on its own
    } catch (...) {
        ProjectViewModelSupport::error(QStringLiteral("mutateCurrentProject SAVE FAILED: ") + describe(std::current_exception()));
        m_errors.setWriteError(std::current_exception(), base);
    }
}

void ProjectSaving::mutateCurrentProject(const std::function<void(Project &)> &change)
{
    if (!m_loading.saveInFlight()) {
        // The gate is free: the saving path takes it and applies the change before it returns.
        startMutationAndSave(change);
        return;
    }
    // The gate is held, and the caller's change may refer to its own locals: it is applied now,
    // and the fields it changed are replayed onto the record once the gate comes round.
    if (!currentProject())
        return;
    syncEditorStoreToDraft();
    if (!currentProject())
        return;
    const Project before = *currentProject();
    Project after = before;
    change(after);
    m_host.setCurrentProject(after);
    startMutationAndSave(fieldReplay(before, after));
}

void ProjectSaving::startMutationAndSave(Mutation mutation)
{
    // Awaited by a child of its own, so that a teardown also ends the wait nobody else holds.
    m_tasks.start([this, mutation = std::move(mutation)]() -> QCoro::Task<> {
        QCoro::Task<> saving = mutateCurrentProjectAndSave(mutation);
        co_await std::move(saving);
    });
}

QCoro::Task<> ProjectSaving::mutateProjectMetadata(Mutation mutation)
{
    return m_tasks.run([this, mutation = std::move(mutation)] { return mutateProjectMetadataInScope(mutation); });
}

QCoro::Task<> ProjectSaving::mutateProjectMetadataInScope(Mutation mutation)
{
    // Kept where the teardown finds it while it waits, so that it is saved even if the view
    // model goes before the gate comes round.
    const quint64 number = m_nextMetadataMutation++;
    m_queuedMetadataMutations.emplace_back(number, mutation);
    const auto dequeue = qScopeGuard([this, number] {
        std::erase_if(m_queuedMetadataMutations, [number](const auto &queued) { return queued.first == number; });
    });
    co_await m_loading.saveGate().acquire();
    const ProjectSaveGate::Hold hold(m_loading.saveGate());
    std::erase_if(m_queuedMetadataMutations, [number](const auto &queued) { return queued.first == number; });
    if (!currentProject())
        co_return;
    const std::optional<Project> snapshot = saveCandidateProjectForDiskWrite();
    if (!snapshot)
        co_return;
    Project working = *snapshot;
    mutation(working);
    if (currentProject() && currentProject()->id == working.id) {
        Project live = *currentProject();
        live.chatThread = working.chatThread;
        live.inactiveChatThreads = working.inactiveChatThreads;
        live.chatThreadOrder = working.chatThreadOrder;
        live.starredAssetKeys = working.starredAssetKeys;
        m_host.setCurrentProject(live);
    }
    const QUuid projectID = working.id;
    const Draft writtenFrom = currentProject()->draft;
    const std::shared_ptr<ProjectFileBase> base = m_diskChanges.fileBaseFor(projectID);
    try {
        QCoro::Task<Project> writing = unlessCancelled(m_saveWorkspaceTruth(working, nullptr), m_tasks.token());
        const Project written = co_await std::move(writing);
        reconcileSavedProject(written, projectID, writtenFrom);
    } catch (const CancelledError &) {
        co_return; // the view model goes; the write lands on its own
    } catch (...) {
        if (isBlockedEmptyTimelineOverwrite(std::current_exception()))
            co_return;
        ProjectViewModelSupport::error(QStringLiteral("mutateProjectMetadata SAVE FAILED: ") + describe(std::current_exception()));
        m_errors.setWriteError(std::current_exception(), base);
    }
}

void ProjectSaving::mutateProjectInMemory(const Mutation &mutation)
{
    if (!currentProject())
        return;
    Project changed = *currentProject();
    mutation(changed);
    m_host.setCurrentProject(changed);
}

} // namespace quorvel
