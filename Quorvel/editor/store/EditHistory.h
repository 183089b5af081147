#pragma once

#include "Quorvel/editor/document/project-yaml/YAMLHistoryService.h"
#include "Quorvel/editor/store/state/EditorHistoryManager.h"
#include "Quorvel/editor/store/state/EditorStoreHosts.h"
#include "shared/workspace/Project.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <deque>
#include <memory>
#include <optional>

namespace quorvel {

class EditorStore;

// The store's undo history: the YAML text after each committed edit (its entries, kept on disk
// per project), the snapshots undo and redo go back and forth between, and their restore, which
// runs from the event loop one restore after another. Owned by the store.
class EditHistory {
public:
    explicit EditHistory(EditorStore &store);

    // The text after the last commit or restore, made into one string on each call.
    std::optional<QString> currentYAML() const;
    const std::optional<YAMLText> &currentYAMLText() const { return m_currentYAML; }
    const QList<YAMLHistoryEntry> &yamlHistory() const { return m_yamlHistory; }
    bool canUndo() const { return m_canUndo; }
    bool canRedo() const { return m_canRedo; }
    const EditorHistoryManager &editorHistory() const { return m_editorHistory; }
    YAMLHistoryService &yamlHistoryService() { return m_yamlHistoryService; }
    const std::optional<EditorSnapshot> &lastCommittedSnapshot() const { return m_lastCommittedSnapshot; }
    bool isRestoringFromHistory() const { return m_isRestoringFromHistory; }
    // Receives the record of each committed edit; held strongly.
    void setSnapshotDelegate(std::shared_ptr<EditorSnapshotDelegate> delegate) { m_snapshotDelegate = std::move(delegate); }
    // The history's snapshot files go to the project's "yaml-history" folder, else nowhere.
    void configureYAMLHistoryPersistence(const std::optional<Project> &project);
    // The new text itself without a previous one; "[YAMLStatus] no changes"; or one line per
    // changed line of a minimal line difference: removals by descending line, then insertions.
    // Pieces both texts share at their start and end are counted, not compared line by line.
    static QString yamlStatusDiff(const std::optional<YAMLText> &previous, const YAMLText &next);

    // Records a committed edit as one undo step from `before` to `after`.
    void commit(const QString &actionLabel, const QList<QUuid> &affectedSegmentIDs, const QMap<QString, QString> &metadata,
                const EditorSnapshot &before, const EditorSnapshot &after);
    void recordYAMLHistory(const QString &actionLabel, const QList<QUuid> &affectedSegmentIDs,
                           const QMap<QString, QString> &metadata, const YAMLText &yaml);
    void resetYAMLHistory();
    void updateUndoRedoState();
    // Both return at once; the restore runs from the event loop, one restore after another.
    void undo();
    void redo();

private:
    struct PendingRestore {
        EditorSnapshot snapshot;
        bool restoringDeletedAssets = false;
        bool deletingAssets = false;
    };
    void emitEditEvent(const QString &actionLabel, const QMap<QString, QString> &metadata,
                       const QList<QUuid> &affectedSegmentIDs, const std::optional<YAMLText> &previous,
                       const YAMLText &next);
    void enqueueRestore(PendingRestore restore);
    void drainRestores();
    void restore(const PendingRestore &pending);
    void finishRestore();
    // Undoing an asset deletion brings back the assets the restored tracks show, their files out
    // of the tombstone folder; redoing it tombstones the assets the snapshot lacks again.
    void restoreDeletedAssetsFromSnapshot(const QList<TrackRowModel> &tracks);
    void deleteAssetsFromSnapshot(const QList<AssetModel> &assets);

    EditorStore &m_store;
    std::optional<YAMLText> m_currentYAML;
    QList<YAMLHistoryEntry> m_yamlHistory;
    bool m_canUndo = false;
    bool m_canRedo = false;
    YAMLHistoryService m_yamlHistoryService;
    EditorHistoryManager m_editorHistory;
    std::optional<EditorSnapshot> m_lastCommittedSnapshot;
    bool m_isRestoringFromHistory = false;
    std::deque<PendingRestore> m_pendingRestores;
    bool m_isDrainingRestores = false;
    std::shared_ptr<EditorSnapshotDelegate> m_snapshotDelegate;
};

} // namespace quorvel
