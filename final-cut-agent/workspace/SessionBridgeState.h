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

// ".quorvel/fcp-chat-threads/<thread id in lower case>/runtime-state.json" of the standardized
// workspace folder. No file system access.
QString sessionBridgeStateURL(const QString &workspacePath, const QUuid &threadID);

} // namespace quorvel
