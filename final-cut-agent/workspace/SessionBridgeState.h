#pragma once

#include "platform/foundation/Coding.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

// The record of a thread's session bridge file (and of the older single-session file): the
// agent session the thread resumes, and the agent that made it.
struct LegacyFCPChatSessionState {
    static constexpr const char *codingTypeName = "LegacyFCPChatSessionState";
    qint64 schemaVersion = 1;
    QString openCodeSessionId;
    std::optional<QString> backendIdentifier;
    QString modelId;
    std::optional<QString> reasoningEffort;
    QDateTime updatedAt;

    template <class C>
    void code(C &c)
    {
        c.required("schemaVersion", schemaVersion);
        c.required("openCodeSessionId", openCodeSessionId);
        c.optional("backendIdentifier", backendIdentifier);
        c.required("modelId", modelId);
        c.optional("reasoningEffort", reasoningEffort);
        c.required("updatedAt", updatedAt);
    }
    bool operator==(const LegacyFCPChatSessionState &) const = default;
};

// The same record as the session bridge file of a thread, which the turn drivers and the per-job
// runtime read and write: one record, one format.
using SessionBridgeState = LegacyFCPChatSessionState;

struct FCPThreadAgentBinding;

// The record of a session made for a binding: its backend, model and effort.
SessionBridgeState sessionBridgeState(const QString &sessionID, const FCPThreadAgentBinding &binding,
                                      const QDateTime &updatedAt);

// ".quorvel/fcp-chat-threads/<thread id in lower case>/runtime-state.json" of the standardized
// workspace folder. No file system access.
QString sessionBridgeStateURL(const QString &workspacePath, const QUuid &threadID);

} // namespace quorvel
