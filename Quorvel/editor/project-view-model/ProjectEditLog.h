#pragma once

#include "Quorvel/editor/document/project-yaml/YAMLText.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/Clock.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class TaskScope;

// The log line of the editor's edits: a burst of edits is logged once, by its last label, after
// a quarter second of quiet, so dragging a clip does not write a line per frame.
//
// Main thread only; the quiet period runs in the owner's task scope.
class ProjectEditLog {
public:
    static constexpr auto editorEditDebounce = std::chrono::milliseconds(250);

    // `tasks` outlives this object; `lifetime` answers the owner's lifetime, so a quiet period
    // that wakes after the owner went logs nothing.
    ProjectEditLog(TaskScope &tasks, std::shared_ptr<Clock> clock, std::function<std::weak_ptr<const void>()> lifetime);
    ProjectEditLog(const ProjectEditLog &) = delete;
    ProjectEditLog &operator=(const ProjectEditLog &) = delete;

    // Takes the edit as the burst's last and starts its quiet period again.
    void recordEditorEdit(const QString &diff, const YAMLText &snapshot, const std::optional<QString> &label);
    // The last recorded edit while it waits out its quiet period.
    bool hasPendingEditorEvent() const { return m_pendingEditorEvent.has_value(); }
    // The owner's teardown: the waiting quiet period told to end.
    void cancel();

private:
    struct PendingEditorEvent {
        QString diff;
        YAMLText snapshot;
        std::optional<QString> label;
    };

    QCoro::Task<> runEditorEventDebounce(CancellationToken token);

    TaskScope &m_tasks;
    std::shared_ptr<Clock> m_clock;
    std::function<std::weak_ptr<const void>()> m_lifetime;
    std::optional<PendingEditorEvent> m_pendingEditorEvent;
    std::optional<CancellationToken> m_editorEventTask;
};

} // namespace quorvel
