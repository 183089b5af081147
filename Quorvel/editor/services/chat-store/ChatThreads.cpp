/*
 * Holds the chat's threads in memory: a header for each tab, and working states split between one
 * active slot and a background table. Changes go through the methods here, which update the data
 * and then call the observers for the parts the views show; background states change without a
 * state notification. The busy flag lives only in the headers, and it decides whether a stored
 * thread may replace the one in memory. rebuild matches everything to a Project, while switching
 * threads takes moveActiveThreadToBackground followed by adoptActiveThread.
 */
#include "Quorvel/editor/services/chat-store/ChatThreads.h"

#include "Quorvel/editor/services/chat-store/ChatStoreLog.h"
#include "shared/workspace/Project.h"

#include <algorithm>
#include <utility>

namespace quorvel {

ChatThreads::ChatThreads(Observers observers)
    : m_observers(std::move(observers))
{
}

std::optional<QUuid> ChatThreads::activeThreadId() const
{
    if (!m_activeThread)
        return std::nullopt;
    return m_activeThread->thread.id;
}

bool ChatThreads::isBusy(const QUuid &threadId) const
{
    const auto header = m_threadHeaders.constFind(threadId);
    // A thread without a header counts as idle.
    return header != m_threadHeaders.constEnd() && header->isBusy;
}

bool ChatThreads::isActiveThreadBusy() const
{
    const auto id = activeThreadId();
    return id && isBusy(*id);
}

QSet<QUuid> ChatThreads::busyThreadIds() const
{
    QSet<QUuid> ids;
    for (const ThreadHeader &header : m_threadHeaders) {
        if (header.isBusy)
            ids.insert(header.id);
    }
    return ids;
}

// ---- Working states ---------------------------------------------------------------------------

std::optional<ThreadEphemeralState> ChatThreads::mutateThreadState(const QUuid &threadId, const ThreadChange &change)
{
    if (m_activeThread && m_activeThread->thread.id == threadId) {
        // The change runs on a copy that is then stored whole, so the slot never holds a half-made
        // change. The returned copy is the state as the change left it, whatever the observers do
        // afterwards.
        ThreadEphemeralState copy = *m_activeThread;
        change(copy);
        m_activeThread = copy;
        m_observers.activeThreadChanged();
        m_observers.composerChanged();
        m_observers.streamChanged();
        return copy;
    }
    // A background state is edited in place and no observer is called. In neither branch is the
    // header updated, so a caller that alters the title or times must follow with
    // upsertThreadHeader, as updateThread does.
    const auto found = m_backgroundThreads.find(threadId);
    if (found != m_backgroundThreads.end()) {
        change(*found);
        return *found;
    }
    // With no state found, the change is not run and the caller gets an empty result.
    ChatStoreLog::error(QStringLiteral("chat.thread.missing"),
                        QStringLiteral("[ChatStore.mutateThreadState] Missing thread state for thread_id=") + threadIdText(threadId));
    return std::nullopt;
}

std::optional<ThreadEphemeralState> ChatThreads::ephemeralState(const QUuid &threadId) const
{
    if (m_activeThread && m_activeThread->thread.id == threadId)
        return m_activeThread;
    const auto found = m_backgroundThreads.constFind(threadId);
    if (found == m_backgroundThreads.constEnd())
        return std::nullopt;
    return *found;
}

// Points into the registry's own storage, so the pointer must not be kept across a thread switch,
// removal or rebuild. Edits made through it reach no observer by themselves.
ThreadEphemeralState *ChatThreads::stateInPlace(const QUuid &threadId)
{
    if (m_activeThread && m_activeThread->thread.id == threadId)
        return &*m_activeThread;
    const auto found = m_backgroundThreads.find(threadId);
    return found == m_backgroundThreads.end() ? nullptr : &*found;
}

void ChatThreads::setActiveThreadChatInput(const QString &text)
{
    if (!m_activeThread)
        return;
    m_activeThread->chatInput = text;
    m_observers.activeThreadChanged();
    m_observers.composerChanged();
}

// Leaving isBusy out keeps the stored flag, or false for a new thread, so refreshing a title in
// the middle of a run does not mark the thread idle.
void ChatThreads::upsertThreadHeader(const ChatThreadModel &thread, std::optional<bool> isBusy)
{
    const auto stored = m_threadHeaders.constFind(thread.id);
    const bool busy = isBusy.value_or(stored != m_threadHeaders.constEnd() && stored->isBusy);
    const ThreadHeader header{thread.id, thread.title, thread.createdAt, thread.updatedAt, busy};
    // The stored iterator must not be used after the insert, which may move the table's entries.
    if (stored == m_threadHeaders.constEnd() || *stored != header) {
        m_threadHeaders.insert(thread.id, header);
        m_observers.headersChanged();
    }
    // Called even when the header is unchanged: adoptActiveThread relies on it to redraw the strip
    // when only the active tab differs.
    m_observers.chromeChanged();
}

// The time is stamped after the transform, overriding any updatedAt it set. The header is synced
// last, from the changed state, so the tab shows the same title and times.
std::optional<ChatThreadModel> ChatThreads::updateThread(const QUuid &threadId,
                                                         const std::function<void(ChatThreadModel &)> &transform)
{
    const auto changed = mutateThreadState(threadId, [&](ThreadEphemeralState &state) {
        transform(state.thread);
        state.thread.updatedAt = QDateTime::currentDateTimeUtc();
    });
    if (!changed)
        return std::nullopt;
    upsertThreadHeader(changed->thread);
    return changed->thread;
}

bool ChatThreads::setBusy(const QUuid &threadId, bool isBusy)
{
    const auto header = m_threadHeaders.find(threadId);
    if (header == m_threadHeaders.end()) {
        ChatStoreLog::warn(QStringLiteral("Chat"),
                           QStringLiteral("[ChatStore.setThreadBusy] Missing thread header for thread_id=") + threadIdText(threadId));
        return false;
    }
    if (header->isBusy != isBusy) {
        header->isBusy = isBusy;
        m_observers.headersChanged();
    }
    // A thread that goes idle while another is active gets the unseen mark. With no active thread
    // the empty id differs from every thread id, so the mark is set then too.
    if (!isBusy && activeThreadId() != threadId)
        m_unseenThreadIds.insert(threadId);
    return true;
}

// False means either that there is no such header or that the title was already the same. The
// working state keeps its title; ChatThreadTitles::applyThreadTitle updates that separately.
bool ChatThreads::retitleHeader(const QUuid &threadId, const QString &title)
{
    const auto header = m_threadHeaders.find(threadId);
    if (header == m_threadHeaders.end() || header->title == title)
        return false;
    header->title = title;
    header->updatedAt = QDateTime::currentDateTimeUtc();
    m_observers.headersChanged();
    m_observers.chromeChanged();
    return true;
}

bool ChatThreads::markSeen(const QUuid &threadId)
{
    // The result tells whether a mark was there to remove.
    return m_unseenThreadIds.remove(threadId);
}

// ---- Active and background threads ------------------------------------------------------------

void ChatThreads::adoptActiveThread(const ChatThreadModel &thread)
{
    // Read before anything moves, as it decides below which copy of the thread is kept.
    const bool busy = isBusy(thread.id);
    ThreadEphemeralState state = ThreadEphemeralState::fresh(thread);
    // Reusing the background state keeps the typed input, queued message and streamed text. It is
    // erased there so that the thread lives in only one place.
    if (const auto background = m_backgroundThreads.find(thread.id); background != m_backgroundThreads.end()) {
        state = std::move(*background);
        m_backgroundThreads.erase(background);
        // A busy thread keeps its own copy: its run is still streaming into it.
        if (!busy)
            state.thread = thread;
    }
    // This overwrites the slot, so a previous active thread must already have gone through
    // moveActiveThreadToBackground or its working state is lost. The tab order and unseen marks
    // are not touched here.
    m_activeThread = std::move(state);
    m_observers.activeThreadChanged();
    upsertThreadHeader(m_activeThread->thread, busy);
    m_observers.composerChanged();
    m_observers.streamChanged();
}

void ChatThreads::moveActiveThreadToBackground()
{
    if (!m_activeThread)
        return;
    // The id is copied out first because the exchange on the next line empties the slot it comes
    // from. No observer is called; the adoptActiveThread that follows in a switch does that.
    const QUuid previous = m_activeThread->thread.id;
    m_backgroundThreads.insert(previous, *std::exchange(m_activeThread, std::nullopt));
}

// Leaves the active slot alone and calls no observer, so it suits a background thread, with the
// caller announcing the change.
void ChatThreads::removeThread(const QUuid &threadId)
{
    m_backgroundThreads.remove(threadId);
    m_threadHeaders.remove(threadId);
    m_threadOrder.removeAll(threadId);
    m_unseenThreadIds.remove(threadId);
}

void ChatThreads::clear()
{
    // Everything is emptied before the first observer runs, so none of them sees a partly cleared
    // registry.
    m_backgroundThreads.clear();
    m_threadHeaders.clear();
    m_threadOrder.clear();
    m_unseenThreadIds.clear();
    m_activeThread.reset();
    m_observers.headersChanged();
    m_observers.orderChanged();
    m_observers.activeThreadChanged();
}

void ChatThreads::rebuild(const Project &project, bool projectChanged)
{
    const QHash<QUuid, ThreadHeader> previousHeaders = m_threadHeaders;
    // The pool gathers the old states, active one included, so a thread keeps its input when it
    // changes sides. If A was active and the project now has B active, B's state moves to the slot
    // and A's to the background.
    QHash<QUuid, ThreadEphemeralState> pool = m_backgroundThreads;
    if (m_activeThread)
        pool.insert(m_activeThread->thread.id, *m_activeThread);

    // A busy thread keeps its in-memory copy: its run streams into it.
    auto takeState = [&](const ChatThreadModel &stored, bool busy) {
        const auto found = pool.find(stored.id);
        if (found == pool.end())
            return ThreadEphemeralState::fresh(stored);
        ThreadEphemeralState state = *found;
        // Each state is handed out once. Those left in the pool belong to threads the project no
        // longer holds and vanish with it.
        pool.erase(found);
        if (!busy)
            state.thread = stored;
        return state;
    };
    auto wasBusy = [&](const QUuid &id) {
        const auto header = previousHeaders.constFind(id);
        return header != previousHeaders.constEnd() && header->isBusy;
    };
    auto headerOf = [](const ThreadEphemeralState &state, bool busy) {
        return ThreadHeader{state.thread.id, state.thread.title, state.thread.createdAt, state.thread.updatedAt, busy};
    };

    const QUuid activeId = project.chatThread.id;
    const bool activeBusy = wasBusy(activeId);
    ThreadEphemeralState newActive = takeState(project.chatThread, activeBusy);
    QHash<QUuid, ThreadHeader> headers;
    QHash<QUuid, ThreadEphemeralState> background;
    headers.insert(activeId, headerOf(newActive, activeBusy));
    for (auto it = project.inactiveChatThreads.constBegin(); it != project.inactiveChatThreads.constEnd(); ++it) {
        const bool busy = wasBusy(it.key());
        ThreadEphemeralState state = takeState(it.value(), busy);
        headers.insert(it.key(), headerOf(state, busy));
        background.insert(it.key(), std::move(state));
    }

    // States and headers are swapped in together before the observers run, so the active thread
    // always has its header. The tab order follows below with its own notification.
    m_backgroundThreads = std::move(background);
    m_threadHeaders = std::move(headers);
    m_activeThread = std::move(newActive);
    m_observers.headersChanged();
    m_observers.activeThreadChanged();

    QList<QUuid> order;
    auto appendMissing = [&] {
        for (auto it = m_threadHeaders.constBegin(); it != m_threadHeaders.constEnd(); ++it) {
            if (!order.contains(it.key()))
                order.append(it.key());
        }
    };
    // A saved order comes first, without unknown ids and with missing threads appended: saved C,
    // X, A with threads A, B, C gives C, A, B. With none saved, a changed project or an empty
    // current order sorts by creation time, and otherwise the current order is kept and filled up
    // the same way.
    if (!project.chatThreadOrder.isEmpty()) {
        for (const QUuid &id : project.chatThreadOrder) {
            if (m_threadHeaders.contains(id))
                order.append(id);
        }
        appendMissing();
    } else if (m_threadOrder.isEmpty() || projectChanged) {
        order = m_threadHeaders.keys();
        std::stable_sort(order.begin(), order.end(), [&](const QUuid &a, const QUuid &b) {
            const auto &x = m_threadHeaders[a];
            const auto &y = m_threadHeaders[b];
            if (x.createdAt != y.createdAt)
                return x.createdAt < y.createdAt;
            // Hash keys come in no fixed order, so equal creation times need the id as a
            // tie-breaker to give the same order each time.
            return a.toString() < b.toString();
        });
    } else {
        for (const QUuid &id : std::as_const(m_threadOrder)) {
            if (m_threadHeaders.contains(id))
                order.append(id);
        }
        appendMissing();
    }
    replaceThreadOrder(std::move(order));

    // Drops marks of threads that are gone. erase returns the next position, so the iterator is
    // advanced only when the mark stays.
    for (auto it = m_unseenThreadIds.begin(); it != m_unseenThreadIds.end();) {
        if (m_threadHeaders.contains(*it))
            ++it;
        else
            it = m_unseenThreadIds.erase(it);
    }
}

// ---- Order ------------------------------------------------------------------------------------

void ChatThreads::replaceThreadOrder(QList<QUuid> order)
{
    if (m_threadOrder == order)
        return;
    m_threadOrder = std::move(order);
    m_observers.orderChanged();
}

// Changes the order in memory only; saving it is a separate step,
// ChatThreadTitles::persistThreadOrder. False means nothing moved, either because both ids are the
// same or because one is not in the order.
bool ChatThreads::moveThread(const QUuid &draggedId, const QUuid &targetId)
{
    if (draggedId == targetId)
        return false;
    const qsizetype from = m_threadOrder.indexOf(draggedId);
    const qsizetype to = m_threadOrder.indexOf(targetId);
    if (from < 0 || to < 0)
        return false;
    QList<QUuid> order = m_threadOrder;
    order.removeAt(from);
    // Looked up again because the removal shifts later tabs. In A, B, C, D, dragging A onto C
    // leaves B, C, D with C at 1, and inserting at 2 gives B, C, A, D. Dragging D onto B inserts
    // at 1 and gives A, D, B, C.
    const qsizetype target = order.indexOf(targetId);
    // Dropped on a tab to its right it lands after that tab, on one to its left before it.
    order.insert(from < to ? target + 1 : target, draggedId);
    replaceThreadOrder(std::move(order));
    m_observers.chromeChanged();
    return true;
}

} // namespace quorvel
