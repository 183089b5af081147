#pragma once

#include "Quorvel/editor/store/state/EditorStoreTypes.h"
#include "shared/timeline-model/TimelineModel.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class EditorStore;
class WorkspaceContextWriterService;

// The coding agents' context files in the open project's workspace: "tracks/" (the timeline as
// per-track YAML), "active_segment" (the selected segment) and "playhead_time" (in edit mode).
// They are written only while a terminal agent other than "shell" works; each write is the
// writer service's, which keeps the latest text per file.
//
// Main thread only.
class AgentContextFiles {
public:
    using WorkspaceFolder = std::function<std::optional<QString>()>;
    using EditorStoreLookup = std::function<EditorStore *()>;

    // `workspace` gives the open project's workspace folder (none: nothing is written);
    // `editorStore` the attached editor (none: nothing is written).
    AgentContextFiles(std::shared_ptr<WorkspaceContextWriterService> writer, WorkspaceFolder workspace,
                      EditorStoreLookup editorStore);
    AgentContextFiles(const AgentContextFiles &) = delete;
    AgentContextFiles &operator=(const AgentContextFiles &) = delete;

    // Follows the attached editor's selection and playhead (later values only), replacing the
    // earlier observers; none while the context is off or without an editor.
    void startEditorContextObservers();
    void stopEditorContextObservers();
    void writeTrackContextSnapshot();
    void writeActiveSegmentContext(const std::optional<TimelineSelection> &selection);
    void writePlayheadTimeContext(double seconds);

    // The "active_segment" text of a segment, resolving its asset in `assets`.
    static QString activeSegmentContextSummary(const SegmentModel &segment, const QList<AssetModel> &assets);
    static QString yamlQuotedScalar(const QString &text);
    // Terminal mode is on and its agent is not "shell".
    static bool isWorkspaceContextEnabled();

private:
    std::shared_ptr<WorkspaceContextWriterService> m_writer;
    WorkspaceFolder m_workspace;
    EditorStoreLookup m_editorStore;
    QList<QMetaObject::Connection> m_observers;
    // The receiver of the editor's signals: an observer never outlives this object.
    QObject m_context;
};

} // namespace quorvel
