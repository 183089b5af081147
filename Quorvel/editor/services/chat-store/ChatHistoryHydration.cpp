/*
 * Reconciles the current project's chat threads with its OpenCode sessions, on a fresh backend for
 * each run. Start requests pass through startOpenCodeHydration, which remembers one handle and
 * gives the work to runHydration; that awaits hydrateThreadsFromOpenCodeSessions, stops the
 * backend and resumes whoever waits on the handle. Two signals end a run early: the handle's
 * cancellation, raised by a newer run and looked at between waits, and the store scope's token,
 * which breaks the waits themselves with CancelledError.
 */
#include "Quorvel/editor/services/chat-store/ChatHistoryHydration.h"

#include "Quorvel/editor/services/chat-store/AgentWorkHandOff.h"
#include "Quorvel/editor/services/chat-store/ChatModelSelection.h"
#include "Quorvel/editor/services/chat-store/ChatProjectHost.h"
#include "Quorvel/editor/services/chat-store/ChatStoreLog.h"
#include "Quorvel/editor/services/chat-store/ChatTaskHandle.h"
#include "Quorvel/editor/services/chat-store/ChatThreadRegistry.h"

#include "platform/foundation/CancelledError.h"
#include "platform/foundation/TaskScope.h"
#include "shared/agents/AgentBackend.h"
#include "shared/opencode/OpenCodeChatThreadSelfHealService.h"

namespace quorvel {

namespace {

// A call on a hydration's own backend, which keeps the backend alive while the call goes on
// unawaited after the store has gone.
template <typename T>
QCoro::Task<T> hydrationCallHolding(std::shared_ptr<AgentBackend> backend, QCoro::Task<T> call)
{
    (void)backend;
    co_return co_await std::move(call);
}

} // namespace

ChatHistoryHydration::ChatHistoryHydration(std::function<ChatProjectHost *()> projectHost, AgentBackend *prototype,
                                           ChatModelSelection &models, Sessions sessions, std::shared_ptr<const bool> storeAlive,
                                           TaskScope &storeTasks)
    : m_projectHost(std::move(projectHost)), m_prototype(prototype), m_models(models), m_sessions(std::move(sessions)),
      m_storeAlive(std::move(storeAlive)), m_storeTasks(storeTasks)
{
}

// Keeps naming the project after its run has ended, failed runs included, since only cancel()
// empties the slot.
std::optional<QUuid> ChatHistoryHydration::hydratedProjectId() const
{
    return m_selfHealTask ? std::optional<QUuid>(m_selfHealTask->first) : std::nullopt;
}

// Without a project or a workspace there is nothing to hydrate, so a run left over from an earlier
// project is cancelled instead.
void ChatHistoryHydration::startHydrationForCurrentProject(bool force)
{
    const std::optional<Project> project = m_projectHost() ? m_projectHost()->currentProject() : std::nullopt;
    const std::optional<QString> workspace = project ? m_projectHost()->currentProjectWorkspaceURL() : std::nullopt;
    if (project && workspace) {
        startOpenCodeHydration(project->id, *workspace, force);
        return;
    }
    cancel();
}

void ChatHistoryHydration::cancel()
{
    // Raises a flag only: the run carries on until its next check after a wait, then stops its own
    // backend. A replaced run can therefore overlap its successor for a while.
    if (m_selfHealTask)
        m_selfHealTask->second->cancellation.cancel();
    // With the slot empty, the next start for the same project is not taken for a repeat.
    m_selfHealTask.reset();
}

std::shared_ptr<ChatTaskHandle> ChatHistoryHydration::startOpenCodeHydration(const QUuid &projectId, const QString &workspace, bool force)
{
    // The handle is reused even when its run has finished. After a run for project A, an unforced
    // call for A returns the same handle and starts nothing, while a forced call, or one for
    // project B, cancels and begins anew.
    if (!force && m_selfHealTask && m_selfHealTask->first == projectId)
        return m_selfHealTask->second;
    // Comes before the check below, so a request that ends in a null handle still ends the earlier
    // run.
    cancel();
    if (!m_projectHost() || !m_prototype)
        return nullptr;
    auto task = std::make_shared<ChatTaskHandle>();
    m_selfHealTask = std::make_pair(projectId, task);
    runHydration(task, projectId, workspace);
    return task;
}

void ChatHistoryHydration::runHydration(std::shared_ptr<ChatTaskHandle> task, QUuid projectId, QString workspace)
{
    // The backend belongs to this hydration alone and is stopped on every path.
    std::shared_ptr<AgentBackend> backend(m_prototype->makeFreshInstance());
    // Captures nothing and takes its state as parameters: those are copied into the coroutine
    // frame and outlive the first suspension, whereas captures live in the closure object, which
    // may be gone by then.
    const auto hydrate = [](ChatHistoryHydration *hydration, std::shared_ptr<ChatTaskHandle> task, std::shared_ptr<AgentBackend> backend,
                            QUuid projectId, QString workspace) -> QCoro::Task<> {
        // Outcomes are noted here and acted on after the handlers, because C++ forbids co_await
        // inside a catch block.
        std::optional<QString> failure;
        bool storeGone = false;
        try {
            QCoro::Task<> hydrating = hydration->hydrateThreadsFromOpenCodeSessions(projectId, workspace, backend, task);
            co_await std::move(hydrating);
        } catch (const CancelledError &) {
            storeGone = true;
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        // The stop is awaited before the waiters are resumed, so on this path they continue only
        // once the backend has stopped. Teardown during that wait switches to the branch below.
        if (!storeGone) {
            try {
                QCoro::Task<> stopping = unlessCancelled(stopAgentHeld(backend), hydration->m_storeTasks.token());
                co_await std::move(stopping);
            } catch (const CancelledError &) {
                storeGone = true;
            }
        }
        if (storeGone) {
            // The store goes: the backend stops by itself, and whoever waits is told it ended.
            stopAgentHeld(std::move(backend));
            task->finished.resume();
            co_return;
        }
        if (failure) {
            ChatStoreLog::error(QStringLiteral("ChatHydration"), QStringLiteral("OpenCode session hydration failed — project_id=")
                                                                     + threadIdText(projectId).left(8) + QStringLiteral(" workspace=")
                                                                     + workspace + QStringLiteral(" error=\"") + *failure
                                                                     + QStringLiteral("\""));
        }
        task->finished.resume();
    };
    m_storeTasks.start([hydrate, this, task = std::move(task), backend = std::move(backend), projectId,
                   workspace = std::move(workspace)] { return hydrate(this, task, backend, projectId, workspace); });
}

QCoro::Task<> ChatHistoryHydration::hydrateThreadsFromOpenCodeSessions(QUuid projectId, QString workspace,
                                                            std::shared_ptr<AgentBackend> backend, std::shared_ptr<ChatTaskHandle> task)
{
    // A copy of the shared flag stays readable in this frame even when the store has gone.
    auto alive = m_storeAlive;
    // Asked again after waits, as the user may have switched projects meanwhile. The flag is
    // tested first, before `this` is used, and a different project id counts as no project.
    auto currentProject = [this, alive, projectId]() -> std::optional<Project> {
        if (!*alive || !m_projectHost())
            return std::nullopt;
        std::optional<Project> project = m_projectHost()->currentProject();
        if (!project || project->id != projectId)
            return std::nullopt;
        return project;
    };
    const std::optional<Project> project = currentProject();
    if (!project)
        co_return;
    const QUuid activeId = project->chatThread.id;
    const std::optional<QString> sessionId = m_sessions.storedSessionId(activeId);
    m_sessions.prepareWorkspace(workspace);
    // The store's teardown ends these waits; the calls on the hydration's backend go on holding it.
    const CancellationToken teardown = m_storeTasks.token();
    QCoro::Task<> starting = unlessCancelled(hydrationCallHolding(backend, backend->start(workspace, sessionId)), teardown);
    co_await std::move(starting);
    // The session write below goes through a member, so the flag is tested before it.
    if (!*alive)
        co_return;
    QCoro::Task<> persisting = m_sessions.persistSessionId(backend->currentSessionId(), activeId);
    co_await std::move(persisting);
    // The start and the session write may have taken long enough for a newer run or another
    // project to take over; healing would then work on the wrong project.
    if (task->cancellation.isCancelled() || !currentProject())
        co_return;

    // Dereferencing currentProject() relies on the check just above, with no wait in between. It
    // also hands over the project as it is now, not the copy read before the backend started.
    QCoro::Task<OpenCodeChatThreadSelfHealService::SelfHealResult> healing = unlessCancelled(
        hydrationCallHolding(backend, OpenCodeChatThreadSelfHealService::heal(*backend, *currentProject(), workspace)),
        teardown);
    const auto result = co_await std::move(healing);
    // Checked again before saving, because the save goes to whichever project is current.
    if (task->cancellation.isCancelled() || !currentProject())
        co_return;
    // A hydration that found nothing new writes nothing.
    if (result.createdThreadCount > 0 || result.refreshedThreadCount > 0) {
        // The write belongs to the view model's scope and lands whether or not the store waits.
        QCoro::Task<> saving = unlessCancelled(m_projectHost()->mutateCurrentProjectAndSave(result.applyToProject), teardown);
        co_await std::move(saving);
        // Only the store's life matters here: the save is done, so a cancelled run still reports
        // it and passes its models on.
        if (!*alive)
            co_return;
        ChatStoreLog::progress(QStringLiteral("[ChatStore] OpenCode hydration complete: created=") + QString::number(result.createdThreadCount)
                               + QStringLiteral(" refreshed=") + QString::number(result.refreshedThreadCount)
                               + QStringLiteral(" promoted=") + QString::number(result.promotedRestoredThread ? 1 : 0)
                               + QStringLiteral(" skipped_empty=") + QString::number(result.skippedEmptySessionCount)
                               + QStringLiteral(" model_slug_entries=") + QString::number(result.modelSlugsByThreadId.size())
                               + QStringLiteral(" project=") + threadIdText(projectId).left(8));
    }
    // Runs even when nothing was created or refreshed, so model slugs found for known threads are
    // still merged.
    m_models.mergeThreadModelSlugs(result.modelSlugsByThreadId);
    // The project is read afresh, since another may have been opened during the save; the model
    // applied is that of the thread open now. Merging comes first so that the lookup can find the
    // new slugs.
    if (const std::optional<Project> open = m_projectHost() ? m_projectHost()->currentProject() : std::nullopt)
        m_models.applyStoredModel(open->chatThread.id);
    OpenCodeChatThreadSelfHealService::warningDescriptions(result.warnings);
}

} // namespace quorvel
