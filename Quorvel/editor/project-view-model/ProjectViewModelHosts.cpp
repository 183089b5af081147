#include "Quorvel/editor/project-view-model/ProjectViewModel.h"

#include "Quorvel/editor/store/EditorStore.h"

namespace quorvel {

// ---- What the editor store and the agent YAML application ask of the open project ----------

void ProjectViewModel::consumePendingEditorAssetSync()
{
    // Assets that arrive while agent YAML is applied wait in the project itself; the store reads
    // them through assets() once it is told to read again.
    if (EditorStore *store = editorStore())
        store->assetList().invalidateAssets();
}

std::optional<Draft> ProjectViewModel::currentDraftIncludingEditorState() const
{
    const std::optional<Draft> stored = m_currentProject ? std::optional(m_currentProject->draft) : std::nullopt;
    const EditorStore *store = editorStore();
    if (m_skipEditorSync || !store)
        return stored;
    // The editor's own draft (its tracks, size and length) over the project's assets; without a
    // project, the draft the editor shows on its own.
    if (!stored)
        return store->draft().makeDraft();
    return makeDraft(store->draft().makeDraftProjection(), stored->timeline.assets, std::nullopt);
}

void ProjectViewModel::setEditorApplyingYAML(bool applying)
{
    if (EditorStore *store = editorStore())
        store->setApplyingYAML(applying);
}

void ProjectViewModel::abortActiveDrag()
{
    if (EditorStore *store = editorStore())
        store->abortActiveDrag();
}

void ProjectViewModel::applyTimelineToEditor(const Draft &draft, const QString &actionLabel)
{
    if (EditorStore *store = editorStore())
        store->loading().applyTimeline(draft, actionLabel);
}

// ---- What the chat store asks of the open project ------------------------------------------

void ProjectViewModel::observeCurrentProject(QObject *context, std::function<void()> onChange)
{
    connect(this, &ProjectViewModel::currentProjectChanged, context, [onChange = std::move(onChange)] { onChange(); });
}

void ProjectViewModel::startBackgroundUploads()
{
    if (m_currentProject)
        enqueueUploads(m_currentProject->draft.timeline.assets);
}

QCoro::Task<ChatProjectHost::YAMLApplication> ProjectViewModel::applyAIGeneratedYAML(QString yaml)
{
    QCoro::Task<YamlApplicationResult> applying = m_yamlMerging.applyAIGeneratedYAML(std::move(yaml), std::nullopt, false, true);
    const YamlApplicationResult result = co_await std::move(applying);
    YAMLApplication application;
    application.succeeded = result.kind == YamlApplicationResult::Kind::success;
    application.isMergeConflict = result.kind == YamlApplicationResult::Kind::mergeConflict;
    application.resolvedYAML = result.resolvedYAML;
    application.errorMessage = result.errorMessage;
    co_return application;
}

} // namespace quorvel
