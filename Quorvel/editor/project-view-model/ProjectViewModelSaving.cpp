// The view model's side of saving: the saves and autosaves it hands to its units, and the edits
// the editor records, written as the workspace's current YAML and handed to the edit log.
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"

#include "Quorvel/editor/document/project-yaml/CurrentYAMLStateSerializerService.h"
#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "Quorvel/editor/store/EditorStore.h"

namespace quorvel {

using namespace ProjectViewModelSupport;

// ---- Saving and autosave ---------------------------------------------------------------------

void ProjectViewModel::scheduleAutosave()
{
    m_autosave.scheduleAutosave();
}

// ---- Edit events -----------------------------------------------------------------------------

void ProjectViewModel::editorStoreDidRecordSnapshot(EditorStore &, const ProjectSnapshotEvent &event)
{
    writeCurrentYAMLWorkspaceSnapshot(event.yaml);
    m_agentContext.writeTrackContextSnapshot();
    m_editLog.recordEditorEdit(event.diff.value_or(QString()), event.yaml, event.actionLabel);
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

} // namespace quorvel
