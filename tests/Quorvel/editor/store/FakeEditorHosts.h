/*
 * Stands in for the project side of the editor in tests, keeping one project in memory and
 * counting or recording the calls made to it. Timeline state passes both ways: a sync copies
 * tracks, size and fps from the store into the project's draft, and an applied draft goes to the
 * store's loading code. Project and store may each be absent, and the calls then do only what is
 * possible without them. Moves of deleted asset files are real and touch the disk under
 * `workspaceRoot`, so a test sets that first.
 */
#pragma once

#include "Quorvel/editor/document/project-yaml/YamlMerging.h"
#include "Quorvel/editor/project-view-model/AssetTombstoneFiles.h"
#include "Quorvel/editor/store/EditorStore.h"

#include <QStringList>

namespace quorvel::testing {

// The project view model as the store and the YAML application see it: one project held in
// memory, the editor store it feeds, and the real tombstone file moves inside `workspaceRoot`.
class FakeProjectHost : public EditorProjectHost, public YAMLApplicationHost {
public:
    std::optional<Project> project;
    // Not owned: the test keeps the store alive for as long as this host may be called.
    EditorStore *store = nullptr;
    QString workspaceRoot;
    int autosaves = 0;
    int syncs = 0;
    int pendingAssetSyncs = 0;
    int abortedDrags = 0;
    int mutations = 0;
    QStringList workspaceSnapshots;
    QList<AssetModel> addedAssets;
    // The editor's applying state, each time it is set.
    QList<bool> applyingStates;

    // ---- EditorProjectHost --------------------------------------------------------------------
    std::optional<Project> currentProject() const override { return project; }
    void scheduleAutosave() override { ++autosaves; }
    void syncEditorStoreToDraft() override
    {
        // Counted before the check, so a sync without a project or store still shows up in the
        // count.
        ++syncs;
        if (project && store) {
            project->draft.timeline.tracks = store->tracks();
            project->draft.width = store->draftWidth();
            project->draft.height = store->draftHeight();
            project->draft.fps = store->draftFPS();
        }
    }
    void writeCurrentYAMLWorkspaceSnapshot(const YAMLText &yaml) override { workspaceSnapshots.append(yaml.toString()); }
    void consumePendingEditorAssetSync() override { ++pendingAssetSyncs; }
    void mutateCurrentProject(const std::function<void(Project &)> &change) override
    {
        // Without a project the change is neither run nor counted, so `mutations` holds only
        // changes that were made.
        if (!project)
            return;
        ++mutations;
        change(*project);
    }
    void mutateInternalAssets(const QUuid &projectID, const std::function<void(QList<AssetModel> &)> &edit) override
    {
        if (project && project->id == projectID)
            edit(project->internalAssets);
    }
    AssetModel restoreTombstonedAssetFile(const AssetModel &asset, const Project &) override
    {
        return AssetTombstoneFiles::restoreTombstonedAssetFile(asset, workspaceRoot);
    }
    AssetModel moveAssetFileToDeletedAssets(const AssetModel &asset, const Project &) override
    {
        return AssetTombstoneFiles::moveAssetFileToDeletedAssets(asset, workspaceRoot);
    }

    QCoro::Task<> addAsset(AssetModel asset) override
    {
        addedAssets.append(asset);
        if (project)
            project->draft.timeline.assets.append(asset);
        // Nothing is awaited here; this statement is what makes the function a coroutine, and
        // without it the body would have to return a task itself.
        co_return;
    }

    // ---- YAMLApplicationHost ------------------------------------------------------------------
    std::optional<Draft> currentDraftIncludingEditorState() const override
    {
        if (!project)
            return std::nullopt;
        // Works on a copy: the store's state is laid over it and the project's own draft stays as
        // it was, unlike in a sync.
        Draft draft = project->draft;
        if (store) {
            draft.timeline.tracks = store->tracks();
            draft.width = store->draftWidth();
            draft.height = store->draftHeight();
            draft.fps = store->draftFPS();
        }
        return draft;
    }
    void setEditorApplyingYAML(bool applying) override
    {
        applyingStates.append(applying);
        if (store)
            store->setApplyingYAML(applying);
    }
    void abortActiveDrag() override { ++abortedDrags; }
    void applyTimelineToEditor(const Draft &draft, const QString &actionLabel) override
    {
        if (store)
            store->loading().applyTimeline(draft, actionLabel);
    }
};

} // namespace quorvel::testing
