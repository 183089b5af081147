#pragma once

#include "Quorvel/editor/services/chat-store/ChatThreadRegistry.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>

namespace quorvel {

struct Project;

// The chat's thread registry: one header per thread of the open project, the tabs' order, the
// threads finished out of sight, and the working state of each thread, the active one apart.
// It tells its owner what changed through the observers, in the order the views expect: a
// signal first, then the views that read it. Main thread only.
class ChatThreads {
public:
    struct Observers {
        // A header came, changed or went.
        std::function<void()> headersChanged;
        // The tabs' order changed.
        std::function<void()> orderChanged;
        // The active thread, or its working state, changed.
        std::function<void()> activeThreadChanged;
        // The tabs must be redrawn (headers, order or the unseen set).
        std::function<void()> chromeChanged;
        // The composer, which shows the active thread's input, must be redrawn.
        std::function<void()> composerChanged;
        // The transcript, which shows the active thread's messages, must be redrawn.
        std::function<void()> streamChanged;
    };

    explicit ChatThreads(Observers observers);

    const QHash<QUuid, ThreadHeader> &threadHeaders() const { return m_threadHeaders; }
    const QList<QUuid> &threadOrder() const { return m_threadOrder; }
    const QSet<QUuid> &unseenThreadIds() const { return m_unseenThreadIds; }
    const std::optional<ThreadEphemeralState> &activeThread() const { return m_activeThread; }
    const QHash<QUuid, ThreadEphemeralState> &backgroundThreads() const { return m_backgroundThreads; }
    std::optional<QUuid> activeThreadId() const;
    bool isActiveThreadBusy() const;
    bool isBusy(const QUuid &threadId) const;
    QSet<QUuid> busyThreadIds() const;

    using ThreadChange = std::function<void(ThreadEphemeralState &)>;
    // The one path that changes a thread's working state, wherever it lives now.
    std::optional<ThreadEphemeralState> mutateThreadState(const QUuid &threadId, const ThreadChange &change);
    std::optional<ThreadEphemeralState> ephemeralState(const QUuid &threadId) const;
    // The thread's working state where it lives, for a change too frequent to copy the state
    // (a streamed reply); the caller tells the views itself. None when the thread has none.
    ThreadEphemeralState *stateInPlace(const QUuid &threadId);
    void setActiveThreadChatInput(const QString &text);
    void upsertThreadHeader(const ChatThreadModel &thread, std::optional<bool> isBusy = std::nullopt);
    // Changes the thread and its last change time, then its header; none without its state.
    std::optional<ChatThreadModel> updateThread(const QUuid &threadId, const std::function<void(ChatThreadModel &)> &transform);
    // Records whether a run of the thread is in progress; a thread out of sight whose run ends
    // becomes unseen. False, with a log line, when the thread has no header.
    bool setBusy(const QUuid &threadId, bool isBusy);
    // Gives the header the title; false when it has none or already has that title.
    bool retitleHeader(const QUuid &threadId, const QString &title);
    // False when the thread was already seen.
    bool markSeen(const QUuid &threadId);

    // Makes the thread the active state, from its background state or a fresh one.
    void adoptActiveThread(const ChatThreadModel &thread);
    // The active state, any run still streaming into it, joins the background threads.
    void moveActiveThreadToBackground();
    // Drops every trace of the thread; its owner announces the change.
    void removeThread(const QUuid &threadId);
    // Rebuilds the registry from the project's threads; a busy thread keeps its in-memory copy.
    void rebuild(const Project &project, bool projectChanged);
    // Empties the registry.
    void clear();

    void replaceThreadOrder(QList<QUuid> order);
    // Moves the dragged tab onto the target's place; false when either is no tab or they are one.
    bool moveThread(const QUuid &draggedId, const QUuid &targetId);

private:
    Observers m_observers;
    QHash<QUuid, ThreadHeader> m_threadHeaders;
    QList<QUuid> m_threadOrder;
    QSet<QUuid> m_unseenThreadIds;
    std::optional<ThreadEphemeralState> m_activeThread;
    QHash<QUuid, ThreadEphemeralState> m_backgroundThreads;
};

} // namespace quorvel
