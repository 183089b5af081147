/*
 * Carries a new title to the places that hold one: the tab header, the thread's working state and
 * the saved project. An agent's title comes in through syncTitleFromAgentSession, is mapped from
 * session to thread in applyOpenCodeSessionTitle, and ends in applyThreadTitle, which a user's
 * rename reaches directly. persistThreadTitle and persistThreadOrder write only to the project
 * through its host and leave the registry alone. The host is asked for on each call, so a project
 * bound later is picked up.
 */
#include "Quorvel/editor/services/chat-store/ChatThreadTitles.h"

#include "Quorvel/editor/services/chat-store/AgentWorkHandOff.h"
#include "Quorvel/editor/services/chat-store/ChatProjectHost.h"
#include "Quorvel/editor/services/chat-store/ChatStoreLog.h"
#include "Quorvel/editor/services/chat-store/ChatThreads.h"

#include "platform/foundation/TextUtilities.h"
#include "shared/agents/AgentBackend.h"

namespace quorvel {

namespace {

void titleLog(const QString &reason, const QUuid &threadId)
{
    ChatStoreLog::progress(QStringLiteral("[ChatStore.Title] title_sync.skipped reason=") + reason
                           + QStringLiteral(" thread_id=") + threadIdText(threadId));
}

// Sets the title of the thread with `threadId` in a project; false when it already had it or the
// project does not hold the thread.
bool setProjectThreadTitle(Project &project, const QUuid &threadId, const QString &title, bool *isActive = nullptr)
{
    ChatThreadModel *thread = nullptr;
    // The project keeps its active thread apart from the inactive ones, so both places have to be
    // searched.
    if (project.chatThread.id == threadId) {
        thread = &project.chatThread;
    } else {
        const auto found = project.inactiveChatThreads.find(threadId);
        if (found != project.inactiveChatThreads.end())
            thread = &*found;
    }
    if (!thread || thread->title == title)
        return false;
    thread->title = title;
    thread->updatedAt = QDateTime::currentDateTimeUtc();
    // Written only when the title really changed; after a false result the caller's flag keeps its
    // old value.
    if (isActive)
        *isActive = project.chatThread.id == threadId;
    return true;
}

} // namespace

// The registry and the task scope are kept as references, so both must outlive this object.
ChatThreadTitles::ChatThreadTitles(std::function<ChatProjectHost *()> projectHost, ChatThreads &threads,
                                   MetadataSave saveRunMetadata, const TaskScope &storeTasks)
    : m_projectHost(std::move(projectHost)), m_threads(threads), m_saveRunMetadata(std::move(saveRunMetadata)),
      m_storeTasks(storeTasks)
{
}

// The backend must not be null. The flag is a reference that the coroutine keeps across its wait,
// so the caller's variable has to live until the task ends.
QCoro::Task<> ChatThreadTitles::syncTitleFromAgentSession(QUuid threadId, QString sessionId, std::shared_ptr<AgentBackend> backend,
                                                   bool &agentStopHandedOn)
{
    const QString trimmedId = Text::trimmingWhitespaceAndNewlines(sessionId);
    if (trimmedId.isEmpty()) {
        titleLog(QStringLiteral("invalid_session_id"), threadId);
        co_return;
    }
    if (!backend->isRunning()) {
        titleLog(QStringLiteral("process_not_running"), threadId);
        co_return;
    }
    // The lambda holds its own copy of the id because the agent's call can outlast this coroutine.
    QCoro::Task<std::optional<OpenCodeCreateSessionResponse>> reading = awaitAgentWork<std::optional<OpenCodeCreateSessionResponse>>(
        backend, [trimmedId](AgentBackend &agent) { return agent.sessionInfo(trimmedId); }, m_storeTasks.token(), agentStopHandedOn);
    const auto info = co_await std::move(reading);
    if (!info) {
        titleLog(QStringLiteral("session_info_missing"), threadId);
        co_return;
    }
    const QString title = Text::trimmingWhitespaceAndNewlines(info->title);
    // A generated name such as "New session - 1" must not replace a title the thread already has.
    if (isDefaultAgentTitle(title)) {
        titleLog(QStringLiteral("default_or_empty_title"), threadId);
        co_return;
    }
    ChatStoreLog::progress(QStringLiteral("[ChatStore.Title] title_sync.applied thread_id=") + threadIdText(threadId)
                           + QStringLiteral(" title=") + title);
    co_await applyOpenCodeSessionTitle(trimmedId, title);
}

// Finds the thread by the session id recorded in the project, not by a thread id. A title
// therefore lands on whichever thread has recorded that session, and a session nobody recorded
// changes nothing.
QCoro::Task<> ChatThreadTitles::applyOpenCodeSessionTitle(QString sessionId, QString title)
{
    if (!m_projectHost()) {
        ChatStoreLog::progress(QStringLiteral("[ChatStore.OpenCode] ⚠️ Skipping title update: projectViewModel missing"));
        co_return;
    }
    const QString trimmedId = Text::trimmingWhitespaceAndNewlines(sessionId);
    const QString trimmedTitle = Text::trimmingWhitespaceAndNewlines(title);
    if (trimmedId.isEmpty() || trimmedTitle.isEmpty()) {
        ChatStoreLog::progress(QStringLiteral("[ChatStore.OpenCode] ⚠️ Skipping title update due invalid input (sessionId=")
                               + sessionId + QStringLiteral(", title=") + title + QStringLiteral(")"));
        co_return;
    }
    // Tested here as well as in syncTitleFromAgentSession, since this method can be called on its
    // own.
    if (isDefaultAgentTitle(trimmedTitle)) {
        ChatStoreLog::progress(QStringLiteral("[ChatStore.OpenCode] ℹ️ Ignoring default OpenCode title for session ")
                               + trimmedId + QStringLiteral(": ") + trimmedTitle);
        co_return;
    }
    // This copy serves only to find the thread; the title is written later to the Project that the
    // save passes in.
    const std::optional<Project> project = m_projectHost()->currentProject();
    if (!project) {
        ChatStoreLog::progress(QStringLiteral("[ChatStore.OpenCode] ⚠️ Skipping title update: currentProject missing"));
        co_return;
    }
    // A thread with no recorded session gives an empty optional, which never equals the non-empty
    // trimmedId.
    auto recorded = [](const ChatThreadModel &thread) {
        return nonEmptyTrimmed(thread.openCodeSessionId);
    };
    std::optional<QUuid> match;
    // The active thread is tried first, so it wins if an inactive one has recorded the same
    // session.
    if (recorded(project->chatThread) == trimmedId) {
        match = project->chatThread.id;
    } else {
        for (auto it = project->inactiveChatThreads.constBegin(); it != project->inactiveChatThreads.constEnd(); ++it) {
            if (recorded(*it) == trimmedId) {
                match = it.key();
                break;
            }
        }
    }
    if (!match) {
        ChatStoreLog::progress(QStringLiteral("[ChatStore.OpenCode] ⚠️ Session-title update could not map session ") + trimmedId
                               + QStringLiteral(" to a thread. activeSession=")
                               + recorded(project->chatThread).value_or(QStringLiteral("<nil>"))
                               + QStringLiteral(", inactiveCount=") + QString::number(project->inactiveChatThreads.size())
                               + QStringLiteral(", requestedTitle=") + trimmedTitle);
        co_return;
    }
    co_await applyThreadTitle(*match, trimmedTitle, QStringLiteral("opencode"));
}

// Retitles the in-memory copies first, so the tabs change without waiting for the save. The title
// is used as given; trimming and refusing blank or default titles is up to the callers.
QCoro::Task<> ChatThreadTitles::applyThreadTitle(QUuid threadId, QString title, QString source)
{
    // Without a project host even the in-memory titles stay as they are, so registry and project
    // do not drift apart here.
    if (!m_projectHost())
        co_return;
    // Captured by value because a copy travels inside the change given to m_saveRunMetadata.
    auto logApplied = [source, threadId, title](const QString &target) {
        ChatStoreLog::progress(QStringLiteral("[ChatStore.Title] title_gen.applied source=") + source
                               + QStringLiteral(" thread_id=") + threadIdText(threadId) + QStringLiteral(" title=") + title
                               + QStringLiteral(" target=") + target);
    };
    if (m_threads.retitleHeader(threadId, title))
        logApplied(QStringLiteral("header"));
    const auto state = m_threads.ephemeralState(threadId);
    // An equal title skips the mutation, which for the active thread would notify the observers
    // for nothing; an absent state skips the error that mutateThreadState logs.
    if (state && state->thread.title != title) {
        const auto changed = m_threads.mutateThreadState(threadId, [&](ThreadEphemeralState &s) {
            s.thread.title = title;
            s.thread.updatedAt = QDateTime::currentDateTimeUtc();
        });
        // retitleHeader stamped its own time, so the header is refreshed from the working state to
        // make both carry the same updatedAt.
        if (changed)
            m_threads.upsertThreadHeader(changed->thread);
        logApplied(QStringLiteral("ephemeral"));
    }
    // The save is requested even when both in-memory copies already had the title, since the
    // project may still hold an older one. The thread is looked up again inside the change, and a
    // project without it is left unaltered.
    std::function<void(Project &)> change = [threadId, title, logApplied](Project &project) {
        bool isActive = false;
        if (setProjectThreadTitle(project, threadId, title, &isActive))
            logApplied(isActive ? QStringLiteral("persisted_active") : QStringLiteral("persisted_inactive"));
    };
    QCoro::Task<> saving = m_saveRunMetadata(std::move(change));
    co_await std::move(saving);
}

// "  Fix build " is stored as "Fix build", and a blank title keeps the old one. Default names are
// not refused here, so a user may call a thread "New chat".
QCoro::Task<> ChatThreadTitles::renameThread(QUuid threadId, QString title)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(title);
    if (trimmed.isEmpty())
        co_return;
    co_await applyThreadTitle(threadId, trimmed, QStringLiteral("user_rename"));
}

// Returns true when no host is bound and nothing was handed over, and false once the wait has
// ended, including a wait cut short by the store's teardown.
QCoro::Task<bool> ChatThreadTitles::persistThreadTitle(QString title, QUuid threadId)
{
    if (!m_projectHost())
        co_return true;
    // Id and title are captured by value because the write can run after this coroutine has ended.
    std::function<void(Project &)> change = [threadId, title](Project &project) {
        ChatThreadModel *thread = project.chatThread.id == threadId ? &project.chatThread : nullptr;
        if (!thread) {
            const auto found = project.inactiveChatThreads.find(threadId);
            if (found == project.inactiveChatThreads.end())
                return;
            thread = &*found;
        }
        // Unlike setProjectThreadTitle, this stamps updatedAt even when the title is the same.
        thread->title = title;
        thread->updatedAt = QDateTime::currentDateTimeUtc();
    };
    // The write belongs to the view model's scope and lands with the store gone too; the store's
    // teardown only ends this wait.
    QCoro::Task<> saving = unlessCancelled(m_projectHost()->mutateProjectMetadata(std::move(change)), m_storeTasks.token());
    co_await std::move(saving);
    co_return false;
}

QCoro::Task<> ChatThreadTitles::persistThreadOrder(QList<QUuid> order)
{
    if (!m_projectHost())
        co_return;
    // Replaces the saved order as a whole. ChatThreads::rebuild later prefers this list and takes
    // an empty one to mean that no order was saved.
    std::function<void(Project &)> change = [order](Project &project) { project.chatThreadOrder = order; };
    co_await m_projectHost()->mutateProjectMetadata(std::move(change));
}

} // namespace quorvel
