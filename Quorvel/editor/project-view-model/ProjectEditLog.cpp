/*
 * Turns a burst of editor edits into one debug line. Each edit replaces the stored one, cancels
 * the wait before it and starts a new 250 ms wait in the task scope. The wait that runs out
 * undisturbed logs the stored label and empties both fields: edits at 0, 100 and 200 ms give one
 * line at about 450 ms.
 */
#include "Quorvel/editor/project-view-model/ProjectEditLog.h"

#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/Sleep.h"
#include "platform/foundation/TaskScope.h"

namespace quorvel {

using Category = FeatureFlags::Developer::Logging::Category;

ProjectEditLog::ProjectEditLog(TaskScope &tasks, std::shared_ptr<Clock> clock,
                               std::function<std::weak_ptr<const void>()> lifetime)
    : m_tasks(tasks)
    , m_clock(std::move(clock))
    , m_lifetime(std::move(lifetime))
{
}

void ProjectEditLog::recordEditorEdit(const QString &diff, const YAMLText &snapshot, const std::optional<QString> &label)
{
    m_pendingEditorEvent = PendingEditorEvent{diff, snapshot, label};
    if (m_editorEventTask)
        m_editorEventTask->cancel();
    m_editorEventTask.emplace();
    m_tasks.start([this, token = *m_editorEventTask] { return runEditorEventDebounce(token); });
}

void ProjectEditLog::cancel()
{
    if (m_editorEventTask)
        m_editorEventTask->cancel();
}

QCoro::Task<> ProjectEditLog::runEditorEventDebounce(CancellationToken token)
{
    const std::weak_ptr<const void> weak = m_lifetime();
    try {
        co_await sleep(editorEditDebounce, token, m_clock);
    } catch (const CancelledError &) {
        co_return;
    }
    // The owner is locked before a member is read again, and held to the end, because this object
    // may be gone once the wait is over.
    const auto owner = weak.lock();
    if (!owner || token.isCancelled() || !m_pendingEditorEvent)
        co_return;
    const std::optional<QString> label = m_pendingEditorEvent->label;
    m_pendingEditorEvent.reset();
    m_editorEventTask.reset();
    ProjectViewModelSupport::debug(Category::opencode, QStringLiteral("[ProjectViewModel.recordEditorEdit] Editor change: ")
                                                           + label.value_or(QStringLiteral("unknown")));
}

} // namespace quorvel
