#pragma once

// A chat thread of the Final Cut assistant as the workspace's chat threads file stores
// it: the shared thread value paired with the agent it runs with.

#include "shared/protocol/ChatModels.h"

#include <QString>

#include <optional>

namespace quorvel {

// Which coding agent a thread runs with, with the texts the interface shows for it.
// A changed binding is a new value.
struct FCPThreadAgentBinding {
    QString backendIdentifier;
    QString backendDisplayName;
    QString modelId;
    QString modelDisplayName;
    QString modelShortLabel;
    std::optional<QString> reasoningEffort;
    std::optional<QString> reasoningDisplayName;

    template <class C> void code(C &c)
    {
        c.required("backendIdentifier", backendIdentifier);
        c.required("backendDisplayName", backendDisplayName);
        c.required("modelId", modelId);
        c.required("modelDisplayName", modelDisplayName);
        c.required("modelShortLabel", modelShortLabel);
        c.optional("reasoningEffort", reasoningEffort);
        c.optional("reasoningDisplayName", reasoningDisplayName);
    }
    bool operator==(const FCPThreadAgentBinding &) const = default;
};

struct FCPChatThreadRecord {
    ChatThreadModel thread;
    FCPThreadAgentBinding agentBinding;

    template <class C> void code(C &c)
    {
        c.required("thread", thread);
        c.required("agentBinding", agentBinding);
    }
    bool operator==(const FCPChatThreadRecord &) const = default;
};

size_t qHash(const FCPThreadAgentBinding &binding, size_t seed = 0);
size_t qHash(const FCPChatThreadRecord &record, size_t seed = 0);

} // namespace quorvel
