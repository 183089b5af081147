#pragma once

#include "Quorvel/editor/store/state/EditorStoreTypes.h"
#include "shared/workspace/Project.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class AssetSnapshotManager;

// What the store needs of the project view model that owns the open project.
class EditorProjectHost {
public:
    virtual ~EditorProjectHost() = default;
    virtual std::optional<Project> currentProject() const = 0;
    virtual void scheduleAutosave() = 0;
    virtual void syncEditorStoreToDraft() = 0;
    virtual void writeCurrentYAMLWorkspaceSnapshot(const YAMLText &yaml) = 0;
    // Admits the assets that arrived while agent YAML was being applied.
    virtual void consumePendingEditorAssetSync() = 0;
    // Runs `change` on the current project and saves it; nothing happens without a project.
    virtual void mutateCurrentProject(const std::function<void(Project &)> &change) = 0;
    // Runs `edit` on the current project's internal assets in memory, only while the current
    // project has that id; nothing is saved.
    virtual void mutateInternalAssets(const QUuid &projectID, const std::function<void(QList<AssetModel> &)> &edit) = 0;
    // Move a deleted asset's file back into its type folder under a free name, or into its
    // tombstone folder; each returns the asset with the new file location (unchanged when no file
    // is there) and throws FileSystemError when the move fails.
    virtual AssetModel restoreTombstonedAssetFile(const AssetModel &asset, const Project &project) = 0;
    virtual AssetModel moveAssetFileToDeletedAssets(const AssetModel &asset, const Project &project) = 0;
    // Adds an asset (a finished recording) to the current project; ends once the project holding
    // it is saved, and its upload has been started.
    virtual QCoro::Task<> addAsset(AssetModel asset) = 0;
    // The file of the asset's snapshot, when the project's snapshot manager has one.
    virtual std::optional<QUrl> assetSnapshotURL(const QUuid &assetKey) const
    {
        Q_UNUSED(assetKey);
        return std::nullopt;
    }
    // The project's snapshot manager, when it keeps one.
    virtual std::shared_ptr<AssetSnapshotManager> assetSnapshotManager() const { return nullptr; }
};

// What the store needs of the timeline's host view.
class TimelineHostCoordinator {
public:
    virtual ~TimelineHostCoordinator() = default;
    virtual bool hasActiveTimelineInteraction() const = 0;
    virtual void incrementPendingTrackAutoReorderAnimationCount() = 0;
    virtual void refreshSnapshot() = 0;
    // Cancels any drag or trim in progress in the lanes, leaving the timeline as it was.
    virtual void abortActiveDrag() = 0;
};

class EditorStore;

// Receives the record of every committed edit (not of undo and redo).
class EditorSnapshotDelegate {
public:
    virtual ~EditorSnapshotDelegate() = default;
    virtual void editorStoreDidCommit(EditorStore &store, const ProjectSnapshotEvent &event) = 0;
};

class ClosureSnapshotDelegate : public EditorSnapshotDelegate {
public:
    explicit ClosureSnapshotDelegate(std::function<void(EditorStore &, const ProjectSnapshotEvent &)> handler)
        : handler(std::move(handler))
    {
    }
    void editorStoreDidCommit(EditorStore &store, const ProjectSnapshotEvent &event) override { handler(store, event); }

    std::function<void(EditorStore &, const ProjectSnapshotEvent &)> handler;
};

} // namespace quorvel
