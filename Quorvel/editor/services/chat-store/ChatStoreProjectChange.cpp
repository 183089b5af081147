/*
 * Turns changes of the open project, and two application-wide notifications, into work on the chat
 * store. A delivered project runs through handleCurrentProjectChange(), which idles the old runs
 * through abandonActiveRuns() when threads are busy, resyncs the threads and starts or cancels
 * hydration; only then does deliverCurrentProject() refresh mentions and the composer state. A
 * finished backup restore starts hydration again, and a document notification refreshes the
 * mentions, each only when it concerns the project open at that moment. Since the store can go
 * during any await, the coroutines keep a copy of the m_alive flag and test it before touching
 * members again.
 */
#include "Quorvel/editor/services/chat-store/AgentWorkHandOff.h"
#include "Quorvel/editor/services/chat-store/ChatProjectHost.h"
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/services/chat-store/ChatStoreLog.h"
#include "Quorvel/editor/services/chat-store/ChatTaskHandle.h"

#include "platform/foundation/CancelledError.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "shared/agents/AgentBackend.h"
#include "shared/opencode/OpenCodeChatThreadSelfHealService.h"
#include "shared/timeline-model/TimelineModel.h"

#include <QMetaObject>

// The store holds the chat of exactly one project: when the open project changes, every run of
// the old one is abandoned before anything is awaited, and the new project's threads are rebuilt
// from its agent sessions once.
namespace quorvel {

namespace {

QString shortId(const std::optional<QUuid> &id)
{
    return id ? threadIdText(*id).left(8) : QStringLiteral("nil");
}

QString fullId(const std::optional<QUuid> &id)
{
    return id ? threadIdText(*id) : QStringLiteral("nil");
}

QString quotedList(const QStringList &items)
{
    // Two items come out as ["a", "b"], and an empty list as [], so the log line still shows that
    // there were none.
    QStringList quoted;
    for (const QString &item : items)
        quoted.append(QLatin1Char('"') + item + QLatin1Char('"'));
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

std::optional<QUuid> uuidValue(const QVariant &value)
{
    // Accepts an id stored as a QUuid or as text. Another type leaves `id` null, and
    // QUuid::fromString() gives a null id for malformed text, so missing, wrong and unreadable
    // values all end as nullopt and callers need one check.
    QUuid id;
    if (value.metaType() == QMetaType::fromType<QUuid>())
        id = value.value<QUuid>();
    else if (value.metaType() == QMetaType::fromType<QString>())
        id = QUuid::fromString(value.toString());
    return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
}

const QObject *notificationObject(const QVariantMap &userInfo)
{
    // The type must be exactly QObject *: a sender stored as a pointer to a derived class, or no
    // sender at all, gives nullptr.
    const QVariant sender = userInfo.value(notificationSenderKey);
    return sender.metaType() == QMetaType::fromType<QObject *>() ? sender.value<QObject *>() : nullptr;
}

// Only the bound view model's own notifications count: the sender is compared by identity.
bool isSentBy(const QVariantMap &userInfo, const ChatProjectHost &host)
{
    const QObject *sender = notificationObject(userInfo);
    return sender && sender == host.notificationSender();
}

// The project view model a notification names as its object, if it names one. Asked while the
// notification is posted, when its poster is alive; the answer is only compared afterwards.
const ChatProjectHost *postingProjectHost(const QVariantMap &userInfo)
{
    return dynamic_cast<const ChatProjectHost *>(notificationObject(userInfo));
}

} // namespace

void ChatStore::observeProjectViewModel()
{
    // One context object carries the three subscriptions below. Replacing it destroys the one of
    // an earlier binding, and Qt drops calls still queued to a destroyed receiver.
    m_projectViewModelSubscriptions = std::make_unique<QObject>();
    QObject *context = m_projectViewModelSubscriptions.get();
    const std::weak_ptr<bool> weakAlive = m_alive;
    // The project is read when the change is announced and travels with the task, so the handling
    // works on that value even if another project is opened before it ends.
    auto deliver = [this] {
        std::optional<Project> project = m_projectViewModel ? m_projectViewModel->currentProject() : std::nullopt;
        m_tasks.start([this, project = std::move(project)] { return deliverCurrentProject(project); });
    };
    m_projectViewModel->observeCurrentProject(context, deliver);

    // Observers run on the posting thread; the store's work always hops to its own.
    auto onMainThread = [context](std::function<void()> work) {
        QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
    };
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(
        projectDidCompleteCloudBackupRestoreNotification,
        [this, weakAlive, onMainThread](const QString &, const QVariantMap &userInfo) {
            onMainThread([this, weakAlive, userInfo] {
                // The flag is held weakly, so a queued call does not keep it alive; a failed lock
                // or a false value means the store is no longer there to be called.
                if (const auto alive = weakAlive.lock(); alive && *alive)
                    handleCloudBackupRestoreNotification(userInfo);
            });
        },
        context);
    center.addObserver(
        WorkspaceDocumentMentionNotificationUserInfoKey::notificationName(),
        [this, weakAlive, onMainThread](const QString &, const QVariantMap &userInfo) {
            const ChatProjectHost *poster = postingProjectHost(userInfo);
            onMainThread([this, weakAlive, userInfo, poster] {
                const auto alive = weakAlive.lock();
                if (alive && *alive && shouldHandleWorkspaceDocumentMentionRefresh(userInfo, poster))
                    m_workspaceMentions.refresh(true);
            });
        },
        context);
    // The value open at binding is delivered at once, as every later one.
    deliver();
}

QCoro::Task<> ChatStore::deliverCurrentProject(std::optional<Project> project)
{
    // This copy outlives the store, so it can still be read after the await, when `this` may be
    // gone. The order in the test matters: m_tasks is a member and may be read only once the flag
    // says the store exists.
    const auto alive = m_alive;
    QCoro::Task<> handling = handleCurrentProjectChange(std::move(project));
    co_await std::move(handling);
    if (!*alive || m_tasks.token().isCancelled())
        co_return;
    // These follow the change handling because they show its result: before it, the threads and
    // mentions would still be those of the previous project.
    m_workspaceMentions.refresh(false);
    syncThreadChrome();
    syncComposerStateIncludingMentions();
    syncStreamState();
    syncAttachmentState();
}

QCoro::Task<> ChatStore::handleCurrentProjectChange(std::optional<Project> project)
{
    const std::optional<QUuid> newId = project ? std::optional<QUuid>(project->id) : std::nullopt;
    // The new id is recorded before the first await. A second delivery of the same project while
    // the old runs are still being stopped therefore finds equal ids and takes the short path
    // below, instead of abandoning runs and hydrating twice.
    const std::optional<QUuid> oldId = std::exchange(m_lastObservedProjectId, newId);
    // Equal ids, including none before and none now, mean the project was only edited, so runs and
    // hydration are left alone.
    if (oldId == newId) {
        syncThreads(false);
        co_return;
    }
    const QSet<QUuid> busy = m_threads.busyThreadIds();
    ChatStoreLog::progress(QStringLiteral("[DIAG.ChatStore.handleCurrentProjectChange] PROJECT ID CHANGED old=") + shortId(oldId)
                           + QStringLiteral(" new=") + shortId(newId) + QStringLiteral(" busyThreads=") + QString::number(busy.size()));
    auto alive = m_alive;
    if (!busy.isEmpty()) {
        co_await abandonActiveRuns(oldId, newId);
        if (!*alive)
            co_return;
    }
    // Reached at once when nothing was busy, otherwise only after the old runs have been waited
    // for. Per-thread model choices and mentions belong to the old project and are dropped before
    // hydration starts for the new one.
    syncThreads(true);
    m_workspaceMentions.reset();
    m_models.forgetAllThreads();
    if (!newId) {
        m_hydration.cancel();
    } else {
        m_hydration.startHydrationForCurrentProject(false);
    }
}

QCoro::Task<> ChatStore::abandonActiveRuns(std::optional<QUuid> previousProjectId, std::optional<QUuid> newProjectId)
{
    const QList<QUuid> busy = m_threads.busyThreadIds().values();
    if (busy.isEmpty())
        co_return;
    // Request ids are gathered before endRun() touches the states, as they are needed for the
    // cancels at the very end. A busy thread without a request id yet adds nothing, so this list
    // can be shorter than busyIds.
    QStringList requestIds;
    QStringList busyIds;
    for (const QUuid &id : busy) {
        busyIds.append(threadIdText(id));
        if (const auto state = m_threads.ephemeralState(id); state && state->currentRequestId)
            requestIds.append(*state->currentRequestId);
    }
    ChatStoreLog::verbose(QStringLiteral("[ChatStore] ⚠️ Abandoning active chat run due to project change"));
    ChatStoreLog::verbose(QStringLiteral("  - previousProjectId: ") + fullId(previousProjectId));
    ChatStoreLog::verbose(QStringLiteral("  - newProjectId: ") + fullId(newProjectId));
    ChatStoreLog::verbose(QStringLiteral("  - requestIds: ") + quotedList(requestIds));
    ChatStoreLog::verbose(QStringLiteral("  - busyThreadIds: ") + quotedList(busyIds));

    // No suspension until every thread is idle: nothing else on the main thread ever sees a
    // reset thread that is still busy, and a queued follow-up is dropped before it could start.
    for (const QUuid &id : busy) {
        m_threads.mutateThreadState(id, [](ThreadEphemeralState &state) {
            state.endRun();
            state.queuedMessage.reset();
        });
        setThreadBusy(id, false);
    }

    // The store's teardown ends these waits; the runs and the agents' stops go on by themselves.
    auto alive = m_alive;
    const CancellationToken teardown = m_tasks.token();
    // For each thread the send is cancelled and waited for first, then a cancel already under way,
    // and the agent is stopped last, when neither uses it any more. take() empties each entry
    // before its wait, so code running meanwhile does not find the old task or backend. Removing
    // the run token first makes the waiting runAgentMessage() see a null id instead of its own,
    // and leave the maps alone.
    for (const QUuid &id : busy) {
        m_openCodeStreamingRunTokens.remove(id);
        if (const auto streaming = m_openCodeStreamingTasks.take(id)) {
            streaming->cancellation.cancel();
            co_await streaming->finished.wait(teardown);
            if (!*alive)
                co_return;
        }
        if (const auto cancel = m_openCodeCancelTasks.take(id)) {
            co_await cancel->finished.wait(teardown);
            if (!*alive)
                co_return;
        }
        if (std::shared_ptr<AgentBackend> agent = m_openCodeManagersByThreadId.take(id)) {
            QCoro::Task<> stopping = unlessCancelled(stopAgentHeld(std::move(agent)), teardown);
            co_await std::move(stopping);
            if (!*alive)
                co_return;
        }
    }
    // Sent from the local list, since the thread states no longer describe these runs.
    for (const QString &requestId : std::as_const(requestIds))
        sendBackendCancel(requestId, false);
}

// ---- History hydration ------------------------------------------------------------------------

void ChatStore::handleCloudBackupRestoreNotification(const QVariantMap &userInfo)
{
    // The notification was queued, so another project may be open by now. The sender must be the
    // bound view model, and the id it names must still be that of the open project; otherwise the
    // restore is ignored.
    if (!m_projectViewModel || !isSentBy(userInfo, *m_projectViewModel))
        return;
    const std::optional<QUuid> projectId = uuidValue(userInfo.value(QStringLiteral("projectId")));
    const std::optional<Project> project = m_projectViewModel->currentProject();
    if (!projectId || !project || project->id != *projectId)
        return;
    m_hydration.startHydrationForCurrentProject(true);
}

bool ChatStore::shouldHandleWorkspaceDocumentMentionRefresh(const QVariantMap &userInfo) const
{
    // Casts the sender here, so it must still be alive during this call. Queued work passes a
    // poster found earlier to the other overload, which only compares the pointer.
    return shouldHandleWorkspaceDocumentMentionRefresh(userInfo, postingProjectHost(userInfo));
}

bool ChatStore::shouldHandleWorkspaceDocumentMentionRefresh(const QVariantMap &userInfo, const ChatProjectHost *poster) const
{
    namespace Key = WorkspaceDocumentMentionNotificationUserInfoKey;
    // Any poster may announce new documents (the document browser, an import); only another
    // open project's view model speaks for a different project.
    if (!m_projectViewModel || (poster && poster != m_projectViewModel))
        return false;
    // Having no open project or no workspace is an ordinary state and is refused silently; a
    // notification lacking its own fields is logged below.
    const std::optional<Project> project = m_projectViewModel->currentProject();
    const std::optional<QString> workspace = project ? m_projectViewModel->currentProjectWorkspaceURL() : std::nullopt;
    if (!workspace)
        return false;
    const std::optional<QUuid> projectId = uuidValue(userInfo.value(Key::projectId()));
    if (!projectId) {
        ChatStoreLog::warn(QStringLiteral("ChatStore"), QStringLiteral("Workspace document mention refresh notification missing projectId."));
        return false;
    }
    // The workspace may arrive as a QUrl or as a plain path string. A URL that is not a local file
    // gives an empty path from toLocalFile(), and so counts as missing.
    const QVariant url = userInfo.value(Key::workspaceURL());
    const QString path = url.metaType() == QMetaType::fromType<QUrl>() ? url.toUrl().toLocalFile() : url.toString();
    if (path.isEmpty()) {
        ChatStoreLog::warn(QStringLiteral("ChatStore"), QStringLiteral("Workspace document mention refresh notification missing workspaceURL."));
        return false;
    }
    // Both the id and the folder must match. Standardizing both sides keeps two spellings of one
    // path from comparing as different.
    return *projectId == project->id && Paths::standardized(path) == Paths::standardized(*workspace);
}

} // namespace quorvel
