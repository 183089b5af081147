// The view model's side of saving: the saves and autosaves it hands to its units, and the edits
// the editor records, written as the workspace's current YAML and logged once they settle.
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"

#include "Quorvel/editor/document/project-yaml/CurrentYAMLStateSerializerService.h"
#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/Sleep.h"

namespace quorvel {

using namespace ProjectViewModelSupport;
using Category = FeatureFlags::Developer::Logging::Category;

// ---- Saving and autosave ---------------------------------------------------------------------

QCoro::Task<> ProjectViewModel::saveCurrentProject()
{
    return m_saving.saveCurrentProject();
}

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
