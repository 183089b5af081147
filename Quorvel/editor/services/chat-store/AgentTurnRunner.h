#pragma once

#include "platform/foundation/CancellationToken.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <memory>

namespace quorvel {

class AgentBackend;
class ChatStore;
class OpenCodeSSEBridge;

// What one agent run of a thread is given by its send.
struct AgentTurnInputs {
    std::shared_ptr<AgentBackend> backend;
    QUuid threadId;
    std::shared_ptr<OpenCodeSSEBridge> bridge;
    QString workspaceURL;
    QString prompt;
    QUuid runToken;
    // Cancelled when a newer send replaces this one.
    CancellationToken cancellation;
};

// One agent run of a chat thread: brings the thread's agent up, obtains its session, sends the
// prompt, streams the events into the thread, applies the reply and recovers a broken stream
// once on the same session. Never throws; returns whether a reply was applied.
class AgentTurnRunner {
public:
    static QCoro::Task<bool> run(ChatStore &store, AgentTurnInputs inputs);
};

} // namespace quorvel
