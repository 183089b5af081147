#pragma once

#include "shared/protocol/FCPThreadRecords.h"
#include "shared/protocol/FinalCutChatRunState.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>

namespace quorvel {

// The values below are the chat coordinator's own bookkeeping; nothing outside it uses them.

// The local state of one chat thread.
struct FCPChatThreadLocalState {
    QString draftText;
    std::optional<QString> queuedMessage;
    QList<FCPChatMessage> localMessages;
    qint64 generation = 0;
    std::optional<FCPChatThreadRunState> runState;
    QString streamingThoughtText;
    QString currentTurnStatusText;

    friend bool operator==(const FCPChatThreadLocalState &, const FCPChatThreadLocalState &) = default;
};

// Record lists compare in order; the unseen set by membership; the maps by key set and values.
struct FCPChatThreadStateStore {
    QList<FCPChatThreadRecord> threadRecords;
    std::optional<QUuid> activeThreadID;
    QSet<QUuid> unseenThreadIDs;
    QHash<QUuid, FCPChatThreadLocalState> localStatesByThreadID;
    QHash<QUuid, qint64> knownAssistantMessageCountsByThreadID;

    friend bool operator==(const FCPChatThreadStateStore &, const FCPChatThreadStateStore &) = default;
};

// One running unit of work of a thread, and how to cancel it (on the main thread). No comparison.
struct FCPChatRunHandle {
    qint64 generation = 0;
    std::shared_ptr<QCoro::Task<>> task;
    std::function<QCoro::Task<>()> cancel;
};

struct FCPChatRunRegistry {
    QHash<QUuid, FCPChatRunHandle> handlesByThreadID;
};

// The chat coordinator of the panel: per-thread state and run bookkeeping. Observers hear
// objectWillChange() before it changes; its fields announce nothing by themselves. Releasing it
// releases its values only: no handle is cancelled.
class FCPChatCoordinator : public QObject {
    Q_OBJECT

public:
    explicit FCPChatCoordinator(QObject *parent = nullptr);

    FCPChatThreadStateStore stateStore;
    FCPChatRunRegistry runRegistry;

signals:
    void objectWillChange();
};

} // namespace quorvel
