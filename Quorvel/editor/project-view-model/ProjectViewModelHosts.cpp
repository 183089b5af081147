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

std::optional<Draft> ProjectViewModel::currentDraftIncludingEditorState() const
{
    if (!m_currentProject)
        return std::nullopt;
    Draft draft = m_currentProject->draft;
    if (m_skipEditorSync)
        return draft;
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
