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
    // Cancelled when the store goes: every wait of the run ends then.
    CancellationToken storeGone;
};

// How one agent run ended.
struct AgentTurnOutcome {
    bool replied = false;
    // The store went while a call on the agent was under way: that call stops the agent once it
    // has ended, and nobody else may stop it beside it.
    bool agentStopHandedOn = false;
};

// One agent run of a chat thread: brings the thread's agent up, obtains its session, sends the
// prompt, streams the events into the thread, applies the reply and recovers a broken stream
// once on the same session. Never throws. When the store goes, the run ends at once: a call on
// the agent then under way goes on by itself and stops the agent after it.
class AgentTurnRunner {
public:
    static QCoro::Task<AgentTurnOutcome> run(ChatStore &store, AgentTurnInputs inputs);
};

} // namespace quorvel
