#pragma once

// Request records of the intents that ask for the panel's view, prepare a workspace,
// run a chat turn, queue follow-up messages and manage chat threads. Each one is the
// "_0" payload of an FCPIntent case. Paths are kept exactly as the panel sent them:
// the handlers that act on them resolve and confine them.

#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

struct FCPViewRequest {
    QString workspacePath;
    std::optional<QString> libraryPath;
    std::optional<QUuid> threadID;

    template <class C> void code(C &c)
    {
        c.required("workspacePath", workspacePath);
        c.optional("libraryPath", libraryPath);
        c.optional("threadID", threadID);
    }
    bool operator==(const FCPViewRequest &) const = default;
};

// Payload of pressRefresh and analyzeAssets.
struct FCPPrepRequest {
    QUuid jobID;
    QString workspacePath;
    std::optional<QString> libraryPath;
    std::optional<QString> assetScope;

    template <class C> void code(C &c)
    {
        c.required("jobID", jobID);
        c.required("workspacePath", workspacePath);
        c.optional("libraryPath", libraryPath);
        c.optional("assetScope", assetScope);
    }
    bool operator==(const FCPPrepRequest &) const = default;
};

struct FCPTurnRequest {
    QUuid jobID;
    std::optional<QUuid> threadID;
    QString workspacePath;
    std::optional<QString> libraryPath;
    QString prompt;
    // The text recorded and shown for the user's message when it differs from prompt.
    std::optional<QString> displayPrompt;

    template <class C> void code(C &c)
    {
        c.required("jobID", jobID);
        c.optional("threadID", threadID);
        c.required("workspacePath", workspacePath);
        c.optional("libraryPath", libraryPath);
        c.required("prompt", prompt);
        c.optional("displayPrompt", displayPrompt);
    }
    bool operator==(const FCPTurnRequest &) const = default;
};

struct FCPQueueMessageRequest {
    QString workspacePath;
    QUuid threadID;
    QString text;

    template <class C> void code(C &c)
    {
        c.required("workspacePath", workspacePath);
        c.required("threadID", threadID);
        c.required("text", text);
    }
    bool operator==(const FCPQueueMessageRequest &) const = default;
};

// The workspace and one of its chat threads: the whole payload of three intents. The tag
// keeps the three records distinct types while they share one shape.
enum class FCPThreadReferenceKind { queueClear, threadDelete, threadActivate };

template <FCPThreadReferenceKind>
struct FCPThreadReferenceRequest {
    QString workspacePath;
    QUuid threadID;

    template <class C> void code(C &c)
    {
        c.required("workspacePath", workspacePath);
        c.required("threadID", threadID);
    }
    bool operator==(const FCPThreadReferenceRequest &) const = default;
};

using FCPQueueClearRequest = FCPThreadReferenceRequest<FCPThreadReferenceKind::queueClear>;
using FCPThreadDeleteRequest = FCPThreadReferenceRequest<FCPThreadReferenceKind::threadDelete>;
using FCPThreadActivateRequest = FCPThreadReferenceRequest<FCPThreadReferenceKind::threadActivate>;

struct FCPThreadCreateRequest {
    QString workspacePath;
    std::optional<QString> title;
    std::optional<QString> backendIdentifier;
    std::optional<QString> modelID;
    std::optional<QString> reasoningEffort;
    QUuid threadID; // chosen by the sender

    template <class C> void code(C &c)
    {
        c.required("workspacePath", workspacePath);
        c.optional("title", title);
        c.optional("backendIdentifier", backendIdentifier);
        c.optional("modelID", modelID);
        c.optional("reasoningEffort", reasoningEffort);
        c.required("threadID", threadID);
    }
    bool operator==(const FCPThreadCreateRequest &) const = default;
};

struct FCPThreadRenameRequest {
    QString workspacePath;
    QUuid threadID;
    QString title;

    template <class C> void code(C &c)
    {
        c.required("workspacePath", workspacePath);
        c.required("threadID", threadID);
        c.required("title", title);
    }
    bool operator==(const FCPThreadRenameRequest &) const = default;
};

// Unlike thread creation, changing a thread's agent names the model. setThreadAgent and
// setAgentOption carry the same five keys and are handled alike.
enum class FCPAgentSelectionKind { threadAgent, agentOption };

template <FCPAgentSelectionKind>
struct FCPAgentSelectionRequest {
    QString workspacePath;
    QUuid threadID;
    std::optional<QString> backendIdentifier;
    QString modelID;
    std::optional<QString> reasoningEffort;

    template <class C> void code(C &c)
    {
        c.required("workspacePath", workspacePath);
        c.required("threadID", threadID);
        c.optional("backendIdentifier", backendIdentifier);
        c.required("modelID", modelID);
        c.optional("reasoningEffort", reasoningEffort);
    }
    bool operator==(const FCPAgentSelectionRequest &) const = default;
};

using FCPThreadAgentRequest = FCPAgentSelectionRequest<FCPAgentSelectionKind::threadAgent>;
using FCPAgentOptionRequest = FCPAgentSelectionRequest<FCPAgentSelectionKind::agentOption>;

} // namespace quorvel
