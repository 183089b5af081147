#include "Quorvel/editor/project-view-model/ProjectViewModel.h"

#include "Quorvel/editor/store/EditorStore.h"

namespace quorvel {

// ---- What the editor store and the agent YAML application ask of the open project ----------

void ProjectViewModel::consumePendingEditorAssetSync()
{
    // Assets that arrive while agent YAML is applied wait in the project itself; the store reads
    // them through assets() once it is told to read again.
    if (EditorStore *store = editorStore())
        store->invalidateAssets();
}

void ProjectViewModel::addAsset(const AssetModel &asset)
{
    mutateCurrentProject([asset](Project &project) {
        QList<AssetModel> &assets = project.draft.timeline.assets;
        const QString path = asset.filePath();
        const bool present = std::any_of(assets.begin(), assets.end(), [&](const AssetModel &existing) {
            return existing.assetKey == asset.assetKey || (!path.isEmpty() && existing.filePath() == path);
        });
        if (!present)
            assets.append(asset);
    });
}

std::optional<Draft> ProjectViewModel::currentDraftIncludingEditorState() const
{
    if (!m_currentProject)
        return std::nullopt;
    Draft draft = m_currentProject->draft;
    if (const EditorStore *store = editorStore()) {
        draft.timeline.tracks = store->tracks();
        draft.width = store->draftWidth();
        draft.height = store->draftHeight();
        draft.fps = store->draftFPS();
    }
    return draft;
}

void ProjectViewModel::setEditorApplyingYAML(bool applying)
{
    if (EditorStore *store = editorStore())
        store->setApplyingYAML(applying);
}

void ProjectViewModel::abortActiveDrag()
{
    // Drags live in the timeline view, which is not part of this build's editor; nothing to end.
}

void ProjectViewModel::applyTimelineToEditor(const Draft &draft, const QString &actionLabel)
{
    if (EditorStore *store = editorStore())
        store->applyTimeline(draft, actionLabel);
}

} // namespace quorvel
