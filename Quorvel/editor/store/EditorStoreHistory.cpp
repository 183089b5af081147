/*
 * Records committed edits as YAML history and carries out undo and redo. Both pop a snapshot from
 * m_editorHistory, mark the step in m_yamlHistoryService and queue a restore, which the event loop
 * later applies to the timeline, the assets and the project host. The two histories must move
 * together, because the undo state is worked out from both. While m_isRestoringFromHistory is set,
 * no edit events are sent.
 */
#include "Quorvel/editor/store/EditorStore.h"

#include "shared/process/LoggingService.h"

#include <QPointer>
#include <QTimer>

namespace quorvel {

namespace {

const QString kOriginLabel = QStringLiteral("Origin Snapshot");

} // namespace

// Takes the text as the current YAML, adds the history entry, and then stores the tracks, assets,
// text and draft size together as the last committed snapshot, so that all of them describe the
// same edit.
void EditorStore::recordYAMLHistory(const QString &actionLabel, const QList<QUuid> &affectedSegmentIDs,
                                    const QMap<QString, QString> &metadata, const QString &yaml)
{
    const std::optional<QString> previous = m_currentYAML;
    m_currentYAML = yaml;
    announce("currentYAML");
    m_yamlHistoryService.record(actionLabel, affectedSegmentIDs, metadata, yaml);
    m_yamlHistory = m_yamlHistoryService.entries();
    announce("yamlHistory");
    m_lastCommittedSnapshot = EditorSnapshot{m_tracks, assets(), yaml, m_draftWidth, m_draftHeight};
    emitEditEvent(actionLabel, affectedSegmentIDs, previous, yaml);
}

void EditorStore::emitEditEvent(const QString &actionLabel, const QList<QUuid> &affectedSegmentIDs,
                                const std::optional<QString> &, const QString &)
{
    // An undo or redo replays an edit that is already recorded, so it is not reported as a new
    // one.
    if (m_isRestoringFromHistory)
        return;
    std::optional<QString> projectID;
    std::optional<QString> projectName;
    if (const auto host = m_projectHost.lock())
        if (const auto project = host->currentProject()) {
            projectID = project->projectID.toString(QUuid::WithoutBraces).toUpper();
            projectName = project->displayName;
        }
    LoggingService::event(QStringLiteral("TimelineEdit"), actionLabel, std::nullopt, projectID, projectName,
                          {{QStringLiteral("affected_segments"), QString::number(affectedSegmentIDs.size())}});
}

// Starts the history afresh from the timeline as it stands. If YAML text can be generated and the
// service holds no entries after its reset, an origin entry listing all segments is recorded
// directly in the service, so no edit event is sent for it. If no text can be generated, the
// published history stays empty.
void EditorStore::resetYAMLHistory()
{
    m_yamlHistoryService.reset();
    m_yamlHistory.clear();
    announce("yamlHistory");
    m_editorHistory.clear();
    if (const std::optional<QString> text = generateYAMLText()) {
        m_currentYAML = *text;
        announce("currentYAML");
        m_lastCommittedSnapshot = EditorSnapshot{m_tracks, assets(), *text, m_draftWidth, m_draftHeight};
        if (m_yamlHistoryService.entries().isEmpty()) {
            QList<QUuid> everySegment;
            for (const TrackRowModel &track : m_tracks)
                for (const SegmentModel &segment : track.segments)
                    everySegment.append(segment.id);
            m_yamlHistoryService.record(kOriginLabel, everySegment, {{QStringLiteral("isOrigin"), QStringLiteral("true")}},
                                        *text);
        }
        m_yamlHistory = m_yamlHistoryService.entries();
        announce("yamlHistory");
    }
    updateUndoRedoState();
}

// Undo needs both a stacked snapshot and more than one YAML entry: with only the origin, size 1,
// it is off, and after one edit, size 2, it is on if the stack has a snapshot. Redo depends on its
// stack alone.
void EditorStore::updateUndoRedoState()
{
    // The origin entry alone is nothing to undo to.
    m_canUndo = !m_editorHistory.undoStack().isEmpty() && m_yamlHistory.size() > 1;
    announce("canUndo");
    m_canRedo = !m_editorHistory.redoStack().isEmpty();
    announce("canRedo");
}

void EditorStore::undo()
{
    if (!guardAgainstYAMLSync())
        return;
    if (m_tabCompletePredictionService)
        m_tabCompletePredictionService->reset();
    std::optional<EditorSnapshot> snapshot = m_editorHistory.popUndo();
    if (!snapshot)
        return;
    // Read before markUndo() so that it gives the entry being undone. redo() does it the other way
    // round: it marks first, and latest() then gives the entry being redone.
    const YAMLHistoryEntry *latest = m_yamlHistoryService.latest();
    const bool isAssetDeletion = latest && latest->actionLabel == assetDeletionLabel;
    m_yamlHistoryService.markUndo();
    // Set here and not only when the restore runs, so that the time spent waiting in the event
    // loop is covered too.
    m_isRestoringFromHistory = true;
    enqueueRestore({std::move(*snapshot), isAssetDeletion, false});
}

void EditorStore::redo()
{
    if (!guardAgainstYAMLSync())
        return;
    if (m_tabCompletePredictionService)
        m_tabCompletePredictionService->reset();
    std::optional<EditorSnapshot> snapshot = m_editorHistory.popRedo();
    if (!snapshot)
        return;
    m_yamlHistoryService.markRedo();
    const YAMLHistoryEntry *latest = m_yamlHistoryService.latest();
    const bool isAssetDeletion = latest && latest->actionLabel == assetDeletionLabel;
    // Counts project assets that the snapshot does not have. With A, B and C in the project and A
    // and B in the snapshot, surplus is 1, which is enough to request the deletion even if the
    // entry's label is a different one.
    qsizetype surplus = 0;
    if (const auto host = m_projectHost.lock())
        if (const auto project = host->currentProject()) {
            QSet<QUuid> kept;
            for (const AssetModel &asset : snapshot->assets)
                kept.insert(asset.assetKey);
            for (const AssetModel &asset : project->draft.timeline.assets)
                surplus += kept.contains(asset.assetKey) ? 0 : 1;
        }
    m_isRestoringFromHistory = true;
    enqueueRestore({std::move(*snapshot), false, surplus > 0 || isAssetDeletion});
}

// Restores run from the event loop, strictly one after another: a second undo waits for the first.
void EditorStore::enqueueRestore(PendingRestore restore)
{
    m_pendingRestores.push_back(std::move(restore));
    // Only the first entry in an idle queue starts a timer. A second undo before the drain makes
    // the size 2 and is handled by the same loop; one queued during a restore is picked up by the
    // loop already running.
    if (m_pendingRestores.size() == 1 && !m_isDrainingRestores)
        QTimer::singleShot(0, this, &EditorStore::drainRestores);
}

void EditorStore::drainRestores()
{
    // Keeps a nested call from starting a restore inside another; the outer loop goes on until the
    // queue is empty.
    if (m_isDrainingRestores)
        return;
    m_isDrainingRestores = true;
    while (!m_pendingRestores.empty()) {
        const PendingRestore next = m_pendingRestores.front();
        m_pendingRestores.pop_front();
        // finishRestore() cleared the flag after the previous entry, so it has to be raised again
        // for each one.
        m_isRestoringFromHistory = true;
        restore(next);
        finishRestore();
    }
    m_isDrainingRestores = false;
}

// The order matters: the timeline is replaced first, then the coordinator refreshes, then assets
// are restored or deleted, and only then does the host sync the draft and the YAML get regenerated
// from the finished state.
void EditorStore::restore(const PendingRestore &pending)
{
    const EditorSnapshot &snapshot = pending.snapshot;
    // Called before applyRestoredTimeline, while the store still holds the old tracks to compare
    // with.
    countReorderAnimation(snapshot.tracks);
    applyRestoredTimeline(snapshot.tracks, snapshot.draftWidth, snapshot.draftHeight);
    if (const auto coordinator = m_timelineCoordinator.lock())
        coordinator->refreshSnapshot();
    if (pending.restoringDeletedAssets && onRestoreDeletedAssets)
        onRestoreDeletedAssets(snapshot.tracks);
    if (pending.deletingAssets && onDeleteAssets)
        onDeleteAssets(snapshot.assets);
    const auto host = m_projectHost.lock();
    if (host)
        host->syncEditorStoreToDraft();
    // The regenerated text wins; a divergence from the recorded one is only reported.
    const std::optional<QString> regenerated = generateYAMLText();
    // If no text can be generated, the text recorded in the snapshot is used, so m_currentYAML has
    // a value either way.
    m_currentYAML = regenerated.value_or(snapshot.yaml);
    announce("currentYAML");
    m_yamlHistory = m_yamlHistoryService.entries();
    announce("yamlHistory");
    m_lastCommittedSnapshot = snapshot;
    if (host && m_currentYAML)
        host->writeCurrentYAMLWorkspaceSnapshot(*m_currentYAML);
}

void EditorStore::applyRestoredTimeline(const QList<TrackRowModel> &tracks, qint64 draftWidth, qint64 draftHeight)
{
    withShimPublisherBatch([&] {
        setTracks(tracks);
        m_draftWidth = draftWidth;
        announce("draftWidth");
        m_draftHeight = draftHeight;
        announce("draftHeight");
    });
}

// Runs after each restore, not once per drain. The undo state is refreshed here because restore()
// has just reloaded m_yamlHistory, on which canUndo depends.
void EditorStore::finishRestore()
{
    m_isRestoringFromHistory = false;
    updateUndoRedoState();
    if (const auto host = m_projectHost.lock())
        host->scheduleAutosave();
}

} // namespace quorvel
